// Half-, quarter- and eighth-size kernels of the 4:4:4 writer for frames
// without alpha: for each kernel of the list and each target
// (Writer444ReducedKernel.*/<kernel>_<target>), the kernel against its scalar
// reference, exactly, over every visible width and height, both pitch signs,
// every depth and coding the kernel can meet, random and extreme samples, with
// guard bytes around the macroblock, and calls far past the edge; the two
// targets against each other (Writer444ReducedCrossTarget). The kernel choice,
// example values and helpers are in writers444_reduced_examples_test.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/cpu.h"
#include "support/kernel_harness.h"
#include "support/reference444_reduced.h"
#include "support/test_support.h"
#include "writers/444/kernels444.h"
#include "writers/444/reduced444.h"
#include "support/reduced444_cases.h"

using namespace vintrel_test;
using vintrel::Slice444MacroblockWriter;
using namespace vintrel_test::reduced444;

namespace {

// For each kernel of the list, on each target.
class Writer444ReducedKernel : public TargetCaseTest<KernelEntry> {};
VINTREL_INSTANTIATE_TARGET_CASES(Writer444ReducedKernel, KernelEntry, kKernels);


// Runs one kernel on one path for one macroblock index and one view shape and
// checks every byte of the image: the visible pixels against the reference,
// everything else (other macroblocks' columns, rows below the view, the guard
// around the image) untouched.
template <OptimizationTarget Target>
void CheckOne(const KernelEntry& k, const WriterSetup& setup, const Samples& s, uint32_t mb,
              uint32_t viewWidth, uint32_t viewHeight, bool negativePitch,
              const std::string& context) {
    const Reduced444Info info = vintrel_test::Describe(k.id);
    const uint32_t n = 16u >> info.downscaleLog2;
    const uint32_t pixelBytes = info.u16Output ? 8 : 4;
    const uint32_t firstCol = n * mb;
    // The image holds the view from its column 0 to the end of this macroblock.
    const uint32_t imageCols = firstCol + n;
    const uint32_t imageOrigin = firstCol;  // image column of the macroblock's column 0
    const uint32_t imageRows = viewHeight > n ? viewHeight : n;
    GuardedImage image(imageCols * pixelBytes, imageRows, negativePitch);
    uint8_t* viewBase = static_cast<uint8_t*>(image.base());
    const PixelBuffer view =
        MakeView(viewBase, image.rowBytes(), viewWidth, viewHeight, 4, setup.bits, setup.coding,
                 setup.matrix, setup.frameHeight, info.downscaleLog2);
    Slice444MacroblockWriter<Target, float> w(view);
    vintrel::MacroblockKernel<Target> kernel;
    if constexpr (Target == SSE2) kernel = k.sse2; else kernel = k.avx2;
    kernel(&w, mb, s.y, s.cb, s.cr, nullptr);

    const WriterFields f = FieldsOf(w);
    const OptimizationTarget path = Target;
    const uint32_t visibleCols =
        viewWidth > firstCol ? (viewWidth - firstCol < n ? viewWidth - firstCol : n) : 0;
    const uint32_t visibleRows = viewHeight < n ? viewHeight : n;
    const uint32_t sampleBytes = info.u16Output ? 2 : 1;
    for (uint32_t r = 0; r < imageRows; ++r) {
        const uint8_t* row = image.row(r);
        for (uint32_t c = 0; c < imageCols; ++c) {
            const uint8_t* px = row + c * pixelBytes;
            const bool inside = c >= imageOrigin && c - imageOrigin < visibleCols && r < visibleRows;
            if (!inside) {
                for (uint32_t b = 0; b < pixelBytes; ++b)
                    if (px[b] != GuardedImage::kGuard) {
                        ADD_FAILURE() << context << ": byte " << b << " of pixel (" << r << ", "
                                      << c << ") outside the visible part was written";
                        return;
                    }
                continue;
            }
            const RefPixel want = ReferenceReduced444Pixel(k.id, path, f, s.y, s.cb, s.cr, r,
                                                           c - imageOrigin, visibleCols);
            for (int i = 0; i < 4; ++i) {
                const uint32_t got = ReadSample(px + i * sampleBytes, info.u16Output);
                if (got != want.s[i]) {
                    ADD_FAILURE() << context << ": pixel (" << r << ", " << c - imageOrigin
                                  << ") sample " << i << " is " << got << ", want " << want.s[i];
                    return;
                }
            }
        }
    }
    EXPECT_TRUE(image.untouchedOutside(imageCols * pixelBytes, imageRows)) << context;
}

template <OptimizationTarget Target>
void CheckKernel(const KernelEntry& k) {
    const Reduced444Info info = vintrel_test::Describe(k.id);
    const uint32_t n = 16u >> info.downscaleLog2;
    std::mt19937 rng(1234u + static_cast<unsigned>(k.id));
    for (const WriterSetup& setup : SetupsFor(info)) {
        for (Fill fill : {Fill::Typical, Fill::Wide, Fill::Extreme}) {
            Samples s;
            FillSamples(s, info.floatInput, fill, rng);
            for (uint32_t mb : {0u, 3u}) {
                for (bool negative : {false, true}) {
                    const std::string base = std::string(info.name) +
                                             (Target ? " AVX2 " : " SSE2 ") + Describe(setup) +
                                             " fill " + std::to_string(int(fill)) + " mb " +
                                             std::to_string(mb) + (negative ? " pitch<0" : "");
                    // Every visible width 0..n, every height 1..n.
                    for (uint32_t cols = 0; cols <= n; ++cols)
                        for (uint32_t rows = 1; rows <= n; ++rows)
                            CheckOne<Target>(k, setup, s, mb, n * mb + cols, rows, negative,
                                             base + " cols " + std::to_string(cols) + " rows " +
                                                 std::to_string(rows));
                    // A view wider than the macroblock reaches: still n columns.
                    CheckOne<Target>(k, setup, s, mb, n * mb + n + 5, n, negative, base + " wide");
                    // A view taller than one macroblock: still n rows.
                    CheckOne<Target>(k, setup, s, mb, n * mb + n, n + 3, negative, base + " tall");
                    // A macroblock that starts past the view's right edge.
                    if (mb)
                        CheckOne<Target>(k, setup, s, mb, n * mb - 1, n, negative, base + " past");
                }
            }
        }
    }
}

}  // namespace

TEST_P(Writer444ReducedKernel, MatchesItsReference) {
    if (target() == SSE2)
        CheckKernel<SSE2>(param());
    else
        CheckKernel<AVX2>(param());
}

// A macroblock index whose start n * mbIndex overflows 32 bits lies far past
// the view's edge: nothing is written (a 32-bit product would wrap to column 0).
TEST_P(Writer444ReducedKernel, MacroblockFarPastTheEdgeWritesNothing) {
    {
        const KernelEntry& k = param();
        const Reduced444Info info = vintrel_test::Describe(k.id);
        const uint32_t n = 16u >> info.downscaleLog2;
        const uint32_t pixelBytes = info.u16Output ? 8 : 4;
        Samples s;
        std::mt19937 rng(7);
        FillSamples(s, info.floatInput, Fill::Typical, rng);
        const uint32_t wrapping = static_cast<uint32_t>((uint64_t(1) << 32) / n);
        {
            const int target = int(this->target());
            GuardedImage image(n * pixelBytes, n, false);
            const PixelBuffer view =
                MakeView(image.base(), image.rowBytes(), n, n, 4, info.u16Output ? 16 : 8,
                         info.argb ? FullRangeARGB : YCbCr444ReducedDeep, 1, 1080,
                         info.downscaleLog2);
            if (target == 0) {
                Slice444MacroblockWriter<SSE2, float> w(view);
                k.sse2(&w, wrapping, s.y, s.cb, s.cr, nullptr);
                k.sse2(&w, 0xFFFFFFFFu, s.y, s.cb, s.cr, nullptr);
            } else {
                Slice444MacroblockWriter<AVX2, float> w(view);
                k.avx2(&w, wrapping, s.y, s.cb, s.cr, nullptr);
                k.avx2(&w, 0xFFFFFFFFu, s.y, s.cb, s.cr, nullptr);
            }
            EXPECT_TRUE(image.untouchedOutside(0, 0)) << info.name << " target " << target;
        }
    }
}

// The two paths on the same samples: AY'CbCr output identical (at 15 bits the
// fused and separate float forms may differ by one code), ARGB within one code
// value per colour sample, alpha identical.
TEST(Writer444ReducedCrossTarget, AVX2AgreesWithSSE2) {
    VINTREL_REQUIRE_AVX2();
    for (const KernelEntry& k : kKernels) {
        const Reduced444Info info = vintrel_test::Describe(k.id);
        const uint32_t n = 16u >> info.downscaleLog2;
        const uint32_t pixelBytes = info.u16Output ? 8 : 4;
        std::mt19937 rng(99u + static_cast<unsigned>(k.id));
        for (const WriterSetup& setup : SetupsFor(info)) {
            const uint32_t tolerance = info.argb ? 1 : (info.floatInput && setup.bits == 15 ? 1 : 0);
            for (int round = 0; round < 40; ++round) {
                Samples s;
                FillSamples(s, info.floatInput, round % 4 == 3 ? Fill::Extreme : Fill::Typical, rng);
                const uint32_t cols = round % 2 ? n : 1 + rng() % n;
                GuardedImage a(n * pixelBytes, n, false), b(n * pixelBytes, n, false);
                Slice444MacroblockWriter<SSE2, float> wa(MakeView(a.base(), a.rowBytes(), cols, n, 4,
                                                               setup.bits, setup.coding, setup.matrix,
                                                               setup.frameHeight, info.downscaleLog2));
                Slice444MacroblockWriter<AVX2, float> wb(MakeView(b.base(), b.rowBytes(), cols, n, 4,
                                                               setup.bits, setup.coding, setup.matrix,
                                                               setup.frameHeight, info.downscaleLog2));
                k.sse2(&wa, 0, s.y, s.cb, s.cr, nullptr);
                k.avx2(&wb, 0, s.y, s.cb, s.cr, nullptr);
                for (uint32_t r = 0; r < n; ++r)
                    for (uint32_t c = 0; c < cols; ++c)
                        for (uint32_t i = 0; i < 4; ++i) {
                            const uint32_t step = info.u16Output ? 2 : 1;
                            const uint32_t x = ReadSample(a.row(r) + c * pixelBytes + i * step, info.u16Output);
                            const uint32_t y = ReadSample(b.row(r) + c * pixelBytes + i * step, info.u16Output);
                            const uint32_t d = x > y ? x - y : y - x;
                            ASSERT_LE(d, i == 0 ? 0u : tolerance)
                                << info.name << " " << Describe(setup) << " pixel (" << r << ", "
                                << c << ") sample " << i << ": SSE2 " << x << " AVX2 " << y;
                        }
            }
        }
    }
}
