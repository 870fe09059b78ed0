// SPDX-License-Identifier: BSD-2-Clause
// Half-, quarter- and eighth-size kernels of the 4:4:4 writer for frames
// without alpha: for each kernel of the list and each target
// (Writer444ReducedKernel.*/<kernel>_<target>), the kernel against its scalar
// reference, exactly, over every visible width and height, both pitch signs,
// every depth and coding the kernel can meet, random and extreme samples, with
// guard bytes around the macroblock, and calls far past the edge; per target
// (Writer444Reduced.*/<target>) example values and the kernel choice of the
// reduced-size operations; the SSE2 pixel pair and the writer's operations
// (Writer444ReducedHelper); and the two targets against each other
// (Writer444ReducedCrossTarget).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/kernel_harness.h"
#include "support/reference444_reduced.h"
#include "support/test_support.h"
#include "writers/444/kernels444.h"
#include "writers/444/reduced444.h"

using namespace vintrel_test;
using vintrel::Slice444MacroblockWriter;
using vintrel::WriterOperation;

namespace {

// --- the kernels, their settings and samples ------------------------------------------

struct KernelEntry {
    // The text of the enumerator, produced by the macro below, so that the name and the id of an
    // entry cannot disagree.
    const char* name;
    Reduced444Kernel id;
    // The two pointers have different types, because each kernel takes a writer of its own target.
    // Code that picks one has to know the target at compile time or branch around complete calls.
    vintrel::MacroblockKernel<SSE2> sse2;
    vintrel::MacroblockKernel<AVX2> avx2;
};

// The parameter called name is the kernel function, which exists under the same name in both
// target namespaces. The entry's string comes from id instead.
#define VINTREL_ENTRY(id, name) \
    { #id, Reduced444Kernel::id, vintrel::sse2::name, vintrel::avx2::name }
// RunExample indexes this table with the numeric value of Reduced444Kernel, so the entries have to
// stay in the order of the enumerators. A new kernel in the wrong place would make the examples
// run another kernel than the one they name.
const KernelEntry kKernels[] = {
    VINTREL_ENTRY(HalfARGBU8, Write444HalfARGBU8FromInt16),
    VINTREL_ENTRY(HalfAYCbCrU8, Write444HalfAYCbCrU8FromInt16),
    VINTREL_ENTRY(HalfARGBU16, Write444HalfARGBU16FromInt16),
    VINTREL_ENTRY(HalfAYCbCrU16FromInt16, Write444HalfAYCbCrU16FromInt16),
    VINTREL_ENTRY(QuarterARGBU8, Write444QuarterARGBU8FromInt16),
    VINTREL_ENTRY(QuarterAYCbCrU8, Write444QuarterAYCbCrU8FromInt16),
    VINTREL_ENTRY(EighthARGBU8, Write444EighthARGBU8FromInt16),
    VINTREL_ENTRY(EighthAYCbCrU8, Write444EighthAYCbCrU8FromInt16),
    VINTREL_ENTRY(HalfAYCbCrU16, Write444HalfAYCbCrU16),
    VINTREL_ENTRY(QuarterAYCbCrU16, Write444QuarterAYCbCrU16),
    VINTREL_ENTRY(EighthAYCbCrU16, Write444EighthAYCbCrU16),
};
#undef VINTREL_ENTRY

// Writer settings: depth, coding, colour matrix and frame height (the matrix
// fallback), and the view's reduction.
struct WriterSetup {
    uint32_t bits, coding, matrix;
    // Matters for matrix code 2, where the writer falls back on the height to choose a matrix.
    // SetupsFor therefore uses 576 and 577 with that code.
    size_t frameHeight;
};

// Builds the part of a failure message that identifies the settings, such as "bits 8 coding 1
// matrix 2/576", where the last number is the frame height.
std::string Describe(const WriterSetup& s) {
    return "bits " + std::to_string(s.bits) + " coding " + std::to_string(s.coding) + " matrix " +
           std::to_string(s.matrix) + "/" + std::to_string(s.frameHeight);
}

// Every depth and coding a kernel can be called with: the 8-bit kernels at 8
// bits, the 16-bit ones at 10, 15 and 16; the Y'CbCr codings, both ARGB
// codings and an unknown value, the ARGB ones under every colour matrix
// (and the height fallback of an unknown matrix code on both sides of 577).
std::vector<WriterSetup> SetupsFor(const Reduced444Info& info) {
    // The list has 14 settings per depth: five for each of the two ARGB codings and one for each
    // of the four other values. An 8-bit kernel thus gets 14 and a 16-bit kernel 42.
    std::vector<WriterSetup> out;
    const std::vector<uint32_t> depths =
        info.u16Output ? std::vector<uint32_t>{10, 15, 16} : std::vector<uint32_t>{8};
    // Codings are not filtered by the kind of kernel, so an ARGB kernel also runs with the Y'CbCr
    // codings and the other way round. The tests call kernels directly, without the choice the
    // writer would make.
    const uint32_t codings[] = {
        YCbCr, FullRangeARGB, VideoRangeARGB, YCbCr444ReducedDeep, YCbCr422ReducedDeep, 9};
    for (uint32_t bits : depths)
        for (uint32_t coding : codings) {
            if (coding == FullRangeARGB || coding == VideoRangeARGB) {
                out.push_back({bits, coding, 1, 1080});
                out.push_back({bits, coding, 6, 1080});
                out.push_back({bits, coding, 9, 1080});
                out.push_back({bits, coding, 2, 576});
                out.push_back({bits, coding, 2, 577});
            } else {
                // One matrix is enough here, since Y'CbCr output is only an offset, a scale and a
                // limit per sample, with no mixing of components.
                out.push_back({bits, coding, 1, 1080});
            }
        }
    return out;
}

// One macroblock's samples for all three components, raw aligned storage of
// int16_t or float.
struct Samples {
    // Each array has room for 64 floats, which is 256 bytes. With int16_t samples only the first
    // 128 bytes are used. 256 is a multiple of 32, so all three arrays start on a 32-byte
    // boundary, as aligned AVX loads require.
    alignas(32) unsigned char y[64 * 4], cb[64 * 4], cr[64 * 4];
};

// Besides the limits of the type, the table holds the neighbours of each point where a result
// changes: -224 and 214 are the ends of nominal luma, -256 and 253 are where 8-bit Y'CbCr reaches
// 0 and 255, and -151 and -5 give exact halves in grey ARGB.
const int16_t kEdgeInt16[] = {-32768, 32767, -4096, 4096, -1024, 1023, -512, 511, -257, -256,
                              -255,   -225,  -224,  -223, -151,  -5,   -2,   -1,  0,    1,
                              213,    214,   252,   253,  254,   255,  256,  257, -364, -235};

// Covers NaN, infinities, denormals, both zeros and values around the limits of a 32-bit integer.
// At 10 bits the scale is 2, so 1e9 becomes 2e9 and still fits an int32_t, while 2e9 becomes 4e9
// and does not. The small values sit on or beside the rounding and limiting points.
const float kExtremeFloat[] = {std::numeric_limits<float>::quiet_NaN(),
                               -std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::max(),
                               -std::numeric_limits<float>::max(),
                               1e30f,
                               -1e30f,
                               2e9f,
                               -2e9f,
                               1e9f,
                               -1e9f,
                               1e8f,
                               -1e8f,
                               1e-40f,
                               -1e-40f,
                               -0.0f,
                               0.0f,
                               -256.0f,
                               -255.75f,
                               -256.5f,
                               -1.0f,
                               255.0f,
                               255.25f,
                               255.5f,
                               255.75f,
                               255.9921875f,
                               256.0f,
                               256.25f,
                               127.999992f,
                               -0.25f,
                               0.5f,
                               0.25f};

// Sample set kinds: random in the coded range, random over the whole type,
// and extreme values cycled across the macroblock.
enum class Fill { Typical, Wide, Extreme };

// Fills all three components with 64 samples each, as float or int16_t. It draws from the caller's
// engine, so the order of calls is part of what makes a run repeatable: an extra draw here changes
// each later sample set.
void FillSamples(Samples& s, bool isFloat, Fill fill, std::mt19937& rng) {
    unsigned char* comps[3] = {s.y, s.cb, s.cr};
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < 64; ++i) {
            if (isFloat) {
                float v;
                // About 15 percent of these samples lie outside -256 to 256, so both limits are
                // met along with ordinary values. The int16_t range of -600 to 600 does the same
                // with a larger share.
                if (fill == Fill::Typical)
                    v = std::uniform_real_distribution<float>(-300.0f, 300.0f)(rng);
                else if (fill == Fill::Wide)
                    v = static_cast<float>(std::uniform_int_distribution<int>(-300, 300)(rng)) +
                        0.25f * static_cast<float>(std::uniform_int_distribution<int>(0, 3)(rng));
                else
                    v = kExtremeFloat[(i * 7 + c * 5 + rng() % 3) %
                                      (sizeof kExtremeFloat / sizeof kExtremeFloat[0])];
                // The storage is raw bytes, so values go in through memcpy with a step of 4 bytes
                // for float and 2 for int16_t.
                std::memcpy(comps[c] + 4 * i, &v, 4);
            } else {
                int16_t v;
                if (fill == Fill::Typical)
                    v = static_cast<int16_t>(std::uniform_int_distribution<int>(-600, 600)(rng));
                else if (fill == Fill::Wide)
                    v = static_cast<int16_t>(
                        std::uniform_int_distribution<int>(-32768, 32767)(rng));
                else
                    v = kEdgeInt16[(i * 7 + c * 5 + rng() % 3) %
                                   (sizeof kEdgeInt16 / sizeof kEdgeInt16[0])];
                // For the extreme set the step of 7 shares no factor with the table sizes of 30
                // and 33, so neighbouring samples come from distant entries and the walk can reach
                // the whole table. The component adds 5 per step, so Y, Cb and Cr of one pixel
                // combine different extremes; without the random part, sample 1 of Y takes entry
                // 7, and sample 0 of Cb takes entry 5.
                std::memcpy(comps[c] + 2 * i, &v, 2);
            }
        }
    }
}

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
    // Qualified with its namespace, as this file has a Describe of its own for WriterSetup.
    const Reduced444Info info = vintrel_test::Describe(k.id);
    const uint32_t n = 16u >> info.downscaleLog2;
    const uint32_t pixelBytes = info.u16Output ? 8 : 4;
    // First view column of the macroblock: at half size, index 3 starts at column 24.
    const uint32_t firstCol = n * mb;
    // The image holds the view from its column 0 to the end of this macroblock.
    const uint32_t imageCols = firstCol + n;
    // Equal to firstCol because column 0 of the image is also column 0 of the view. The columns to
    // its left belong to other macroblocks and have to stay untouched.
    const uint32_t imageOrigin = firstCol;  // image column of the macroblock's column 0
    // At least n rows, even for a shorter view. A kernel that ignores the view's height then
    // writes into image rows that the loop below examines.
    const uint32_t imageRows = viewHeight > n ? viewHeight : n;
    GuardedImage image(imageCols * pixelBytes, imageRows, negativePitch);
    uint8_t* viewBase = static_cast<uint8_t*>(image.base());
    const PixelBuffer view =
        MakeView(viewBase, image.rowBytes(), viewWidth, viewHeight, 4, setup.bits, setup.coding,
                 setup.matrix, setup.frameHeight, info.downscaleLog2);
    Slice444MacroblockWriter<Target, float> w(view);
    vintrel::MacroblockKernel<Target> kernel;
    // The branch has to be resolved at compile time, because kernel has the pointer type of one
    // target and the other member would not convert to it.
    if constexpr (Target == SSE2)
        kernel = k.sse2;
    else
        kernel = k.avx2;
    // The kernel is called directly, so it is tested with settings for which the writer might have
    // installed another one.
    kernel(&w, mb, s.y, s.cb, s.cr, nullptr);

    const WriterFields f = FieldsOf(w);
    const OptimizationTarget path = Target;
    // The comparison comes before the subtraction because the values are unsigned: a view that
    // ends before firstCol would otherwise give a huge width. For example, n = 8, index 3 and a
    // view width of 29 leave 29 - 24 = 5 visible columns, and a width of 40 is cut to 8.
    const uint32_t visibleCols =
        viewWidth > firstCol ? (viewWidth - firstCol < n ? viewWidth - firstCol : n) : 0;
    const uint32_t visibleRows = viewHeight < n ? viewHeight : n;
    const uint32_t sampleBytes = info.u16Output ? 2 : 1;
    // Goes through the whole image and not just the visible part, so one pass finds both wrong
    // values and stray writes.
    for (uint32_t r = 0; r < imageRows; ++r) {
        const uint8_t* row = image.row(r);
        for (uint32_t c = 0; c < imageCols; ++c) {
            const uint8_t* px = row + c * pixelBytes;
            const bool inside =
                c >= imageOrigin && c - imageOrigin < visibleCols && r < visibleRows;
            // All bytes of the pixel are compared with the guard value, since a store that is too
            // wide may touch just the first few bytes of the next pixel.
            if (!inside) {
                for (uint32_t b = 0; b < pixelBytes; ++b)
                    if (px[b] != GuardedImage::kGuard) {
                        ADD_FAILURE() << context << ": byte " << b << " of pixel (" << r << ", "
                                      << c << ") outside the visible part was written";
                        // Returns at the first difference, so one faulty view gives one message.
                        // The loops in CheckKernel go on with the next view.
                        return;
                    }
                continue;
            }
            // Row and column are counted within the macroblock, and visibleCols tells the
            // reference whether a block row is complete, which can change the last bit of G.
            const RefPixel want = ReferenceReduced444Pixel(k.id, path, f, s.y, s.cb, s.cr, r,
                                                           c - imageOrigin, visibleCols);
            for (int i = 0; i < 4; ++i) {
                const uint32_t got = sampleAt(px, sampleBytes, size_t(i));
                if (got != want.s[i]) {
                    ADD_FAILURE() << context << ": pixel (" << r << ", " << c - imageOrigin
                                  << ") sample " << i << " is " << got << ", want " << want.s[i];
                    return;
                }
            }
        }
    }
    // The loop above ends at the image's edges; this call covers the guard bytes around it.
    EXPECT_TRUE(image.untouchedOutside(imageCols * pixelBytes, imageRows)) << context;
}

// Runs CheckOne over all combinations of settings, samples, macroblock index, pitch sign and view
// shape. For an 8-bit half-size kernel that is 14 settings, 3 fills and 2 pitch signs with 74
// shapes at index 0 and 75 at index 3, together 12516 runs.
template <OptimizationTarget Target>
void CheckKernel(const KernelEntry& k) {
    const Reduced444Info info = vintrel_test::Describe(k.id);
    const uint32_t n = 16u >> info.downscaleLog2;
    // The seed depends on the kernel but not on the target, so both paths of a kernel are tested
    // with the same samples and their failures can be compared.
    std::mt19937 rng(1234u + static_cast<unsigned>(k.id));
    for (const WriterSetup& setup : SetupsFor(info)) {
        for (Fill fill : {Fill::Typical, Fill::Wide, Fill::Extreme}) {
            Samples s;
            // Samples are drawn once per setting and fill and then shared by all view shapes. If
            // only some widths fail, the cause lies in the handling of the edge and not in the
            // values.
            FillSamples(s, info.floatInput, fill, rng);
            // Index 0 starts at the view's left edge. Index 3 also tests the offset of the
            // macroblock and leaves three untouched macroblocks to its left.
            for (uint32_t mb : {0u, 3u}) {
                for (bool negative : {false, true}) {
                    const std::string base = std::string(info.name) + " " + targetName(Target) +
                                             " " + Describe(setup) + " fill " +
                                             std::to_string(int(fill)) + " mb " +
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

// Turns the target, known only at run time, into a template argument, which CheckOne needs to
// select the writer and kernel types.
TEST_P(Writer444ReducedKernel, MatchesItsReference) {
    if (target() == SSE2)
        CheckKernel<SSE2>(param());
    else
        CheckKernel<AVX2>(param());
}

// A macroblock index whose start n * mbIndex overflows 32 bits lies far past
// the view's edge: nothing is written (a 32-bit product would wrap to column 0).
TEST_P(Writer444ReducedKernel, MacroblockFarPastTheEdgeWritesNothing) {
    const KernelEntry& k = param();
    const Reduced444Info info = vintrel_test::Describe(k.id);
    const uint32_t n = 16u >> info.downscaleLog2;
    const uint32_t pixelBytes = info.u16Output ? 8 : 4;
    Samples s;
    std::mt19937 rng(7);
    FillSamples(s, info.floatInput, Fill::Typical, rng);
    // At half size this is 2^32 / 8 = 536870912, and 8 times that is exactly 2^32. Since n is a
    // power of two, the division leaves no remainder and the product truncated to 32 bits is
    // exactly 0 for each size.
    const uint32_t wrapping = static_cast<uint32_t>((uint64_t(1) << 32) / n);
    GuardedImage image(n * pixelBytes, n, false);
    // The view shows the complete macroblock 0, so a start wrapped to column 0 would find n
    // visible columns and overwrite the image.
    const PixelBuffer view =
        MakeView(image.base(), image.rowBytes(), n, n, 4, info.u16Output ? 16 : 8,
                 info.argb ? FullRangeARGB : YCbCr444ReducedDeep, 1, 1080, info.downscaleLog2);
    if (target() == SSE2) {
        Slice444MacroblockWriter<SSE2, float> w(view);
        k.sse2(&w, wrapping, s.y, s.cb, s.cr, nullptr);
        // The largest index is a second case: 8 * 0xFFFFFFFF truncated to 32 bits is 2^32 - 8,
        // where adding a width of 8 would wrap to 0.
        k.sse2(&w, 0xFFFFFFFFu, s.y, s.cb, s.cr, nullptr);
    } else {
        Slice444MacroblockWriter<AVX2, float> w(view);
        k.avx2(&w, wrapping, s.y, s.cb, s.cr, nullptr);
        k.avx2(&w, 0xFFFFFFFFu, s.y, s.cb, s.cr, nullptr);
    }
    // An allowed area of zero bytes and zero rows means that the whole image has to keep the guard
    // value.
    EXPECT_TRUE(image.untouchedOutside(0, 0)) << info.name << " " << target();
}

// Per target.
class Writer444Reduced : public TargetTest {};
VINTREL_INSTANTIATE_TARGETS(Writer444Reduced);

// The SSE2 pixel pair: eight bytes, each pixel from its own samples.
TEST(Writer444ReducedHelper, SSE2PixelPair) {
    // This test uses the SSE2 path alone, so it is a plain TEST and is not repeated per target.
    std::mt19937 rng(5);
    for (uint32_t coding : {FullRangeARGB, VideoRangeARGB})
        for (uint32_t matrix : {1u, 6u, 9u}) {
            uint8_t dummy[4];
            Slice444MacroblockWriter<SSE2, float> w(
                MakeView(dummy, 16, 4, 4, 4, 8, coding, matrix, 1080, 2));
            const WriterFields f = FieldsOf(w);
            for (int round = 0; round < 2000; ++round) {
                int16_t y[2], cb[2], cr[2];
                for (int i = 0; i < 2; ++i) {
                    // Each component is drawn separately, so in the edge rounds a pixel can
                    // combine, say, the smallest Y with the largest Cr. Such sums exceed 16 bits
                    // if they are not widened first.
                    auto pick = [&]() -> int16_t {
                        if (round % 5 == 4)
                            return kEdgeInt16[rng() % (sizeof kEdgeInt16 / sizeof kEdgeInt16[0])];
                        return static_cast<int16_t>(
                            std::uniform_int_distribution<int>(-1100, 1100)(rng));
                    };
                    y[i] = pick();
                    cb[i] = pick();
                    cr[i] = pick();
                }
                uint8_t out[24];
                std::memset(out, 0xA5, sizeof out);
                // Y, Cb and Cr each hold two values, one per pixel, and the destination is eight
                // bytes into out so that both neighbours can be checked.
                vintrel::sse2::Write444ARGBPixelPairU8FromInt16(&w, y, cb, cr, out + 8);
                for (int i = 0; i < 8; ++i) {
                    ASSERT_EQ(out[i], 0xA5);
                    ASSERT_EQ(out[16 + i], 0xA5);
                }
                // The two pixels have different samples, so a kernel that swaps them or uses one
                // pixel's chroma for both would be noticed.
                for (int p = 0; p < 2; ++p) {
                    const RefPixel want = ReferenceARGBU8SSE2(f, y[p], cb[p], cr[p]);
                    for (int i = 0; i < 4; ++i)
                        ASSERT_EQ(out[8 + 4 * p + i], want.s[i])
                            << "pixel " << p << " sample " << i << " y " << y[p] << " cb " << cb[p]
                            << " cr " << cr[p];
                }
            }
        }
}

// Pixel (row, col) of a macroblock whose samples are all (vy, vcb, vcr), as
// one path's kernel stores it in a view `cols` wide (and as its reference says).
struct Example {
    Reduced444Kernel kernel;
    // Only the test instance of this target runs the example.
    OptimizationTarget target;
    uint32_t bits, coding, matrix;
    float vy, vcb, vcr;
    // May exceed the macroblock's own width: 16 stands for a complete macroblock at each of the
    // three sizes.
    uint32_t cols;     // visible width of the macroblock
    uint32_t want[4];  // kAny: not checked
};
// Used where R and B do not matter to an example about the order of additions in G.
constexpr uint32_t kAny = 0xFFFFFFFFu;

// Takes an example through the kernel and through the reference and compares both with the literal
// values. Only pixel (0, 0) is examined; MatchesItsReference covers the other positions.
void RunExample(const Example& e) {
    const Reduced444Info info = vintrel_test::Describe(e.kernel);
    const uint32_t n = 16u >> info.downscaleLog2;
    const uint32_t pixelBytes = info.u16Output ? 8 : 4;
    Samples s;
    for (int i = 0; i < 64; ++i) {
        // The input kind comes from the kernel's description, not from the example, so the same
        // fields serve both kinds. For an integer kernel the fraction of a value would be cut off.
        if (info.floatInput) {
            std::memcpy(s.y + 4 * i, &e.vy, 4);
            std::memcpy(s.cb + 4 * i, &e.vcb, 4);
            std::memcpy(s.cr + 4 * i, &e.vcr, 4);
        } else {
            const int16_t a = static_cast<int16_t>(e.vy), b = static_cast<int16_t>(e.vcb),
                          c = static_cast<int16_t>(e.vcr);
            std::memcpy(s.y + 2 * i, &a, 2);
            std::memcpy(s.cb + 2 * i, &b, 2);
            std::memcpy(s.cr + 2 * i, &c, 2);
        }
    }
    GuardedImage image(n * pixelBytes, n, false);
    const PixelBuffer view = MakeView(image.base(), image.rowBytes(), e.cols, n, 4, e.bits,
                                      e.coding, e.matrix, 1080, info.downscaleLog2);
    WriterFields f;
    if (e.target == SSE2) {
        Slice444MacroblockWriter<SSE2, float> w(view);
        // Index 0 puts the macroblock at the view's left edge, so e.cols is the number of visible
        // columns, up to n.
        kKernels[static_cast<int>(e.kernel)].sse2(&w, 0, s.y, s.cb, s.cr, nullptr);
        // The fields are read while the writer still exists, because each writer ends with its
        // branch and the reference runs afterwards.
        f = FieldsOf(w);
    } else {
        Slice444MacroblockWriter<AVX2, float> w(view);
        kKernels[static_cast<int>(e.kernel)].avx2(&w, 0, s.y, s.cb, s.cr, nullptr);
        f = FieldsOf(w);
    }
    const RefPixel ref =
        ReferenceReduced444Pixel(e.kernel, e.target, f, s.y, s.cb, s.cr, 0, 0, e.cols);
    for (int i = 0; i < 4; ++i) {
        // Skips the comparison for the reference as well as for the kernel.
        if (e.want[i] == kAny) continue;
        const uint32_t got = sampleAt(image.row(0), info.u16Output ? 2 : 1, size_t(i));
        EXPECT_EQ(got, e.want[i]) << info.name << " " << e.target << " v (" << e.vy << ", " << e.vcb
                                  << ", " << e.vcr << ") sample " << i;
        EXPECT_EQ(ref.s[i], e.want[i]) << "reference " << info.name << " sample " << i;
    }
}

TEST_P(Writer444Reduced, ExampleValues) {
    using K = Reduced444Kernel;
    // The list is built in full for each target and filtered at the end, so tables that hold for
    // both paths need to be written only once.
    std::vector<Example> examples;
    // 8-bit AY'CbCr, every size and both paths: (v + 257) >> 1 limited to 0..255.
    const struct {
        // The formula rounds halves up: (v + 256) / 2 is 127.5 for -1 and is stored as 128, while
        // -2 gives exactly 127.
        int v;
        uint32_t out;
    } ycc[] = {{-32768, 0}, {-257, 0}, {-256, 0},  {-255, 1},  {-2, 127},  {-1, 128},
               {0, 128},    {1, 129},  {252, 254}, {253, 255}, {254, 255}, {32767, 255}};
    for (K k : {K::HalfAYCbCrU8, K::QuarterAYCbCrU8, K::EighthAYCbCrU8})
        for (OptimizationTarget t : kTargets)
            for (uint32_t cols : {1u, 16u})
                for (const auto& c : ycc) {
                    const uint32_t o = c.out;
                    // The conversions to float are written out because braces do not allow an int
                    // variable to be narrowed to float.
                    examples.push_back({k,
                                        t,
                                        8,
                                        YCbCr,
                                        1,
                                        float(c.v),
                                        float(c.v),
                                        float(c.v),
                                        cols,
                                        {255, o, o, o}});
                }
    // Grey ARGB (Cb = Cr = 0): the SSE2 path normalises in double precision,
    // the AVX2 path in single precision, so exact halves round differently.
    const struct {
        // At -5, full range gives 219 * 255 / 438 = 127.5, which SSE2 stores as 128 and AVX2 as
        // 127. Video range gives 251 / 2 = 125.5, and AVX2 stores 125. Values away from a half,
        // such as -224 and 214, are the same on both paths.
        OptimizationTarget target;
        uint32_t coding;
        int v;
        uint32_t out;
    } grey[] = {{SSE2, FullRangeARGB, -224, 0},   {SSE2, FullRangeARGB, -223, 1},
                {SSE2, FullRangeARGB, 0, 130},    {SSE2, FullRangeARGB, 213, 254},
                {SSE2, FullRangeARGB, 214, 255},  {SSE2, FullRangeARGB, 255, 255},
                {SSE2, FullRangeARGB, -151, 43},  {SSE2, FullRangeARGB, -5, 128},
                {SSE2, VideoRangeARGB, -256, 0},  {SSE2, VideoRangeARGB, -224, 16},
                {SSE2, VideoRangeARGB, 0, 128},   {SSE2, VideoRangeARGB, 213, 235},
                {SSE2, VideoRangeARGB, 214, 235}, {SSE2, VideoRangeARGB, 255, 255},
                {SSE2, VideoRangeARGB, -151, 53}, {SSE2, VideoRangeARGB, -1024, 0},
                {AVX2, FullRangeARGB, -224, 0},   {AVX2, FullRangeARGB, 214, 255},
                {AVX2, FullRangeARGB, -151, 42},  {AVX2, FullRangeARGB, -5, 127},
                {AVX2, VideoRangeARGB, -224, 16}, {AVX2, VideoRangeARGB, 214, 235},
                {AVX2, VideoRangeARGB, -151, 52}, {AVX2, VideoRangeARGB, -5, 125},
                {AVX2, VideoRangeARGB, -1024, 0}, {SSE2, FullRangeARGB, 1023, 255},
                {SSE2, FullRangeARGB, -1024, 0}};
    for (K k : {K::HalfARGBU8, K::QuarterARGBU8, K::EighthARGBU8})
        for (uint32_t cols : {1u, 16u})
            for (const auto& g : grey) {
                const uint32_t o = g.out;
                examples.push_back(
                    {k, g.target, 8, g.coding, 1, float(g.v), 0, 0, cols, {255, o, o, o}});
            }
    // Colours under BT.709, full range (SSE2).
    for (K k : {K::HalfARGBU8, K::QuarterARGBU8, K::EighthARGBU8}) {
        examples.push_back({k, SSE2, 8, FullRangeARGB, 1, 0, 0, 200, 16, {255, 255, 77, 130}});
        // Cb = 200 lowers G by about 21.3 from 130.4 to 109 and leaves R at 130. In the next
        // example both terms change sign, so G rises to 205 while R and B fall below 0 and are
        // limited.
        examples.push_back({k, SSE2, 8, FullRangeARGB, 1, 0, 200, 0, 16, {255, 130, 109, 255}});
        examples.push_back({k, SSE2, 8, FullRangeARGB, 1, 0, -200, -200, 16, {255, 0, 205, 0}});
    }
    // AVX2 8-bit ARGB: a complete half-size block row sums G as
    // y + fma(gFromCr, cr, gFromCb * cb), a cut one and the smaller sizes as
    // fma(gFromCr, cr, fma(gFromCb, cb, y)); these samples tell them apart.
    examples.push_back(
        {K::HalfARGBU8, AVX2, 8, FullRangeARGB, 1, -154, 63, -13, 8, {255, kAny, 38, kAny}});
    // Same samples as the example before, but only 3 of the first 4 pixels are visible. A change
    // that sends cut rows through the code for complete ones, or the reverse, shows up here as a
    // difference of one.
    examples.push_back(
        {K::HalfARGBU8, AVX2, 8, FullRangeARGB, 1, -154, 63, -13, 3, {255, kAny, 37, kAny}});
    examples.push_back(
        {K::HalfARGBU8, AVX2, 8, FullRangeARGB, 1, -107, 272, -69, 16, {255, kAny, 57, kAny}});
    examples.push_back(
        {K::HalfARGBU8, AVX2, 8, FullRangeARGB, 1, -107, 272, -69, 1, {255, kAny, 58, kAny}});
    examples.push_back(
        {K::HalfARGBU8, AVX2, 8, VideoRangeARGB, 1, 84, 206, 29, 4, {255, kAny, 145, kAny}});
    examples.push_back(
        {K::HalfARGBU8, AVX2, 8, VideoRangeARGB, 1, 84, 206, 29, 2, {255, kAny, 144, kAny}});
    // At these sizes even a view of 16 columns gives the sum of the cut form, so the expected G
    // values are 37 and 144 and not 38 and 145.
    for (K k : {K::QuarterARGBU8, K::EighthARGBU8}) {
        examples.push_back(
            {k, AVX2, 8, FullRangeARGB, 1, -154, 63, -13, 16, {255, kAny, 37, kAny}});
        examples.push_back(
            {k, AVX2, 8, VideoRangeARGB, 1, 84, 206, 29, 16, {255, kAny, 144, kAny}});
    }
    // Deep half size from 16-bit samples.
    for (OptimizationTarget t : kTargets) {
        // Half-size kernels with int16_t input scale by 2, 64 or 128 after adding 256. The 15-bit
        // codes above 0 are one higher than the plain product: 255 gives 511 * 64 = 32704 and is
        // stored as 32705, so that the top code is 32768.
        const struct {
            uint32_t bits;
            int v;
            uint32_t out;
        } deep[] = {{10, -256, 0},    {10, 0, 512},     {10, 255, 1022},  {10, 256, 1023},
                    {15, -256, 0},    {15, 255, 32705}, {15, 256, 32768}, {16, -256, 0},
                    {16, 255, 65408}, {16, 256, 65535}, {10, -32768, 0},  {16, 32767, 65535}};
        for (const auto& d : deep) {
            // The full-scale code of the depth, which is what opaque alpha is stored as.
            const uint32_t a = d.bits == 10 ? 1023 : d.bits == 15 ? 32768 : 65535;
            examples.push_back({K::HalfAYCbCrU16FromInt16,
                                t,
                                d.bits,
                                YCbCr,
                                1,
                                float(d.v),
                                float(d.v),
                                float(d.v),
                                8,
                                {a, d.out, d.out, d.out}});
        }
        // Grey 16-bit ARGB: -224 and 214 give the range's ends.
        examples.push_back(
            {K::HalfARGBU16, t, 16, VideoRangeARGB, 1, -224, 0, 0, 8, {65535, 4096, 4096, 4096}});
        // Both ends follow from (v + 256) * 128: 32 * 128 = 4096 and 470 * 128 = 60160.
        examples.push_back(
            {K::HalfARGBU16, t, 16, VideoRangeARGB, 1, 214, 0, 0, 8, {65535, 60160, 60160, 60160}});
        examples.push_back(
            {K::HalfARGBU16, t, 10, VideoRangeARGB, 1, 214, 0, 0, 8, {1023, 940, 940, 940}});
        // 470 * 64 = 30080, and the 15-bit scale with its top code of 32768 adds one.
        examples.push_back(
            {K::HalfARGBU16, t, 15, VideoRangeARGB, 1, 214, 0, 0, 8, {32768, 30081, 30081, 30081}});
        examples.push_back(
            {K::HalfARGBU16, t, 15, FullRangeARGB, 1, 214, 0, 0, 8, {32768, 32768, 32768, 32768}});
    }
    // SSE2 16-bit ARGB: a complete block row sums G's chroma terms first.
    examples.push_back(
        {K::HalfARGBU16, SSE2, 16, FullRangeARGB, 1, -235, -512, -364, 8, {65535, 0, 37310, 0}});
    // With 3 columns the block row is cut and G is added up in the other order, which changes the
    // code from 37310 to 37311. R and B are limited to 0 in both cases and do not show the
    // difference.
    examples.push_back(
        {K::HalfARGBU16, SSE2, 16, FullRangeARGB, 1, -235, -512, -364, 3, {65535, 0, 37311, 0}});
    // Deep float samples at every size and both paths.
    const struct {
        // Large values test that limiting happens before a conversion to integer could overflow:
        // 1e8 * 128 is far beyond 32 bits and still has to give 65535. NaN compares false with
        // everything, so the result of 0 depends on the order of operands in the limiting step.
        uint32_t bits;
        float v;
        uint32_t out;
    } deepFloat[] = {{10, -256.0f, 0},
                     {10, -255.75f, 1},
                     {10, -1.0f, 510},
                     {10, 0.0f, 512},
                     {10, 255.0f, 1022},
                     {10, 255.25f, 1023},
                     {10, 256.0f, 1023},
                     {15, -256.0f, 0},
                     {15, 0.0f, 16385},
                     {15, 255.5f, 32737},
                     {15, 255.75f, 32753},
                     {15, 255.9921875f, 32768},
                     {15, 256.0f, 32768},
                     {16, -256.0f, 0},
                     {16, -1.0f, 32640},
                     {16, 0.0f, 32768},
                     {16, 255.5f, 65472},
                     {16, 255.9921875f, 65535},
                     {16, 256.0f, 65535},
                     {10, 1e8f, 1023},
                     {15, 1e8f, 32768},
                     {16, 1e8f, 65535},
                     {16, 2e9f, 65535},
                     {10, -1e8f, 0},
                     {16, -1e8f, 0},
                     {16, std::numeric_limits<float>::quiet_NaN(), 0},
                     {16, std::numeric_limits<float>::infinity(), 65535},
                     {10, -std::numeric_limits<float>::infinity(), 0}};
    for (K k : {K::HalfAYCbCrU16, K::QuarterAYCbCrU16, K::EighthAYCbCrU16})
        for (OptimizationTarget t : kTargets)
            for (uint32_t cols : {1u, 16u})
                for (const auto& d : deepFloat) {
                    // Alpha does not depend on the samples, so it has to be opaque even where the
                    // colour samples are NaN or infinite.
                    const uint32_t a = d.bits == 10 ? 1023 : d.bits == 15 ? 32768 : 65535;
                    examples.push_back({k,
                                        t,
                                        d.bits,
                                        YCbCr444ReducedDeep,
                                        1,
                                        d.v,
                                        d.v,
                                        d.v,
                                        cols,
                                        {a, d.out, d.out, d.out}});
                }
    for (const Example& e : examples) {
        // Examples of the other target are skipped, so an SSE2 run does not execute AVX2 kernels.
        if (e.target != target()) continue;
        RunExample(e);
    }
}

// The reduced-size operations of both writers: the 8-bit kernels at 8 bits
// (ARGB only for the two ARGB codings), the deep half-size kernels of
// WriteHalfMacroblockInt16 at 10, 15 and 16 bits, and the float operations
// only for YCbCr444ReducedDeep deeper than 8 bits.
TEST_P(Writer444Reduced, KernelChoiceOfTheReducedSizeOperations) {
    // The order has to match want0 and want1 below: the three int16_t operations first, then the
    // three float ones, each as half, quarter and eighth size.
    const WriterOperation ops[6] = {
        WriterOperation::WriteHalfMacroblockInt16,   WriterOperation::WriteQuarterMacroblockInt16,
        WriterOperation::WriteEighthMacroblockInt16, WriterOperation::WriteHalfMacroblock,
        WriterOperation::WriteQuarterMacroblock,     WriterOperation::WriteEighthMacroblock};
    namespace s = vintrel::sse2;
    namespace a = vintrel::avx2;
    uint8_t dummy[8];
    for (uint32_t bits : {8u, 10u, 15u, 16u})
        for (uint32_t coding : {0u, 1u, 2u, 3u, 4u, 5u, 9u}) {
            const PixelBuffer view = MakeView(dummy, 8, 1, 1, 4, bits, coding);
            const bool argb = coding == FullRangeARGB || coding == VideoRangeARGB;
            const bool deep = bits > 8;
            // YCbCr444ReducedDeep at 8 bits counts as an ordinary Y'CbCr coding: it gets the three
            // 8-bit kernels and no float kernels.
            const bool reducedDeep = deep && coding == YCbCr444ReducedDeep;
            const Slice444MacroblockWriter<SSE2, float> w0(view);
            const Slice444MacroblockWriter<AVX2, float> w1(view);
            // At 8 bits the first three entries are set and the last three null. Deeper output
            // keeps only the first, and YCbCr444ReducedDeep adds the last three. A null entry is
            // expected as such, so an operation that gains a kernel by mistake fails too.
            const vintrel::MacroblockKernel<SSE2> want0[6] = {
                deep ? (argb ? s::Write444HalfARGBU16FromInt16 : s::Write444HalfAYCbCrU16FromInt16)
                     : (argb ? s::Write444HalfARGBU8FromInt16 : s::Write444HalfAYCbCrU8FromInt16),
                deep ? nullptr
                     : (argb ? s::Write444QuarterARGBU8FromInt16
                             : s::Write444QuarterAYCbCrU8FromInt16),
                deep ? nullptr
                     : (argb ? s::Write444EighthARGBU8FromInt16
                             : s::Write444EighthAYCbCrU8FromInt16),
                reducedDeep ? s::Write444HalfAYCbCrU16 : nullptr,
                reducedDeep ? s::Write444QuarterAYCbCrU16 : nullptr,
                reducedDeep ? s::Write444EighthAYCbCrU16 : nullptr};
            const vintrel::MacroblockKernel<AVX2> want1[6] = {
                deep ? (argb ? a::Write444HalfARGBU16FromInt16 : a::Write444HalfAYCbCrU16FromInt16)
                     : (argb ? a::Write444HalfARGBU8FromInt16 : a::Write444HalfAYCbCrU8FromInt16),
                deep ? nullptr
                     : (argb ? a::Write444QuarterARGBU8FromInt16
                             : a::Write444QuarterAYCbCrU8FromInt16),
                deep ? nullptr
                     : (argb ? a::Write444EighthARGBU8FromInt16
                             : a::Write444EighthAYCbCrU8FromInt16),
                reducedDeep ? a::Write444HalfAYCbCrU16 : nullptr,
                reducedDeep ? a::Write444QuarterAYCbCrU16 : nullptr,
                reducedDeep ? a::Write444EighthAYCbCrU16 : nullptr};
            for (int i = 0; i < 6; ++i) {
                // Both writers are built in each run, but only the pointers of the current target
                // are compared.
                if (target() == SSE2)
                    EXPECT_EQ(kernelOf(w0, ops[i]), want0[i])
                        << "SSE2 " << ops[i] << " bits " << bits << " coding " << coding;
                else
                    EXPECT_EQ(kernelOf(w1, ops[i]), want1[i])
                        << "AVX2 " << ops[i] << " bits " << bits << " coding " << coding;
            }
        }
}

// The writer's operations reach the installed kernels unchanged.
TEST(Writer444ReducedHelper, OperationsForwardToTheirKernels) {
    Samples s;
    std::mt19937 rng(3);
    FillSamples(s, false, Fill::Typical, rng);
    GuardedImage image(8 * 4, 8, true);
    // Matrix code 6 and video range differ from the settings most examples use, so the call also
    // shows that the operation hands its own writer to the kernel.
    const PixelBuffer view =
        MakeView(image.base(), image.rowBytes(), 7, 8, 4, 8, VideoRangeARGB, 6, 480, 1);
    Slice444MacroblockWriter<SSE2, float> w(view);
    // The operation takes typed pointers while Samples stores bytes, hence the casts. Index 0 and
    // a view of 7 columns cut the second block row of each line.
    w.WriteHalfMacroblockInt16(0, reinterpret_cast<const int16_t*>(s.y),
                               reinterpret_cast<const int16_t*>(s.cb),
                               reinterpret_cast<const int16_t*>(s.cr), nullptr);
    const WriterFields f = FieldsOf(w);
    for (uint32_t r = 0; r < 8; ++r)
        for (uint32_t c = 0; c < 7; ++c) {
            const RefPixel want = ReferenceReduced444Pixel(Reduced444Kernel::HalfARGBU8, SSE2, f,
                                                           s.y, s.cb, s.cr, r, c, 7);
            for (int i = 0; i < 4; ++i) ASSERT_EQ(image.row(r)[4 * c + i], want.s[i]);
        }
    // The eighth column lies inside the image but outside the view and has to keep its guard
    // bytes, as does everything around the image.
    EXPECT_TRUE(image.untouchedOutside(7 * 4, 8));
}

// The two paths on the same samples: AY'CbCr output identical (at 15 bits the
// fused and separate float forms may differ by one code), ARGB within one code
// value per colour sample, alpha identical.
TEST(Writer444ReducedCrossTarget, AVX2AgreesWithSSE2) {
    // Both paths run within this one test, so it needs a CPU with AVX2, unlike the other tests
    // that are not split by target.
    VINTREL_REQUIRE_AVX2();
    for (const KernelEntry& k : kKernels) {
        const Reduced444Info info = vintrel_test::Describe(k.id);
        const uint32_t n = 16u >> info.downscaleLog2;
        const uint32_t pixelBytes = info.u16Output ? 8 : 4;
        std::mt19937 rng(99u + static_cast<unsigned>(k.id));
        for (const WriterSetup& setup : SetupsFor(info)) {
            // At 15 bits the float kernels may differ by one, and so may ARGB at each depth. For
            // all other Y'CbCr output the tolerance is 0, so any difference fails.
            const uint32_t tolerance =
                info.argb ? 1 : (info.floatInput && setup.bits == 15 ? 1 : 0);
            for (int round = 0; round < 40; ++round) {
                Samples s;
                // Each fourth round uses extreme values, 10 of the 40. Those rounds have odd
                // numbers, so they run with all n columns.
                FillSamples(s, info.floatInput, round % 4 == 3 ? Fill::Extreme : Fill::Typical,
                            rng);
                // Even rounds cut the macroblock at a random width from 1 to n, which brings in
                // the code for incomplete block rows on both paths.
                const uint32_t cols = round % 2 ? n : 1 + rng() % n;
                // Both images are filled with the same guard value and only the visible columns
                // are compared, as the tests against the reference already check the bytes outside
                // them.
                GuardedImage a(n * pixelBytes, n, false), b(n * pixelBytes, n, false);
                Slice444MacroblockWriter<SSE2, float> wa(
                    MakeView(a.base(), a.rowBytes(), cols, n, 4, setup.bits, setup.coding,
                             setup.matrix, setup.frameHeight, info.downscaleLog2));
                Slice444MacroblockWriter<AVX2, float> wb(
                    MakeView(b.base(), b.rowBytes(), cols, n, 4, setup.bits, setup.coding,
                             setup.matrix, setup.frameHeight, info.downscaleLog2));
                // Each path writes to an image of its own from the same samples, so neither can
                // pick up the other's output.
                k.sse2(&wa, 0, s.y, s.cb, s.cr, nullptr);
                k.avx2(&wb, 0, s.y, s.cb, s.cr, nullptr);
                for (uint32_t r = 0; r < n; ++r)
                    for (uint32_t c = 0; c < cols; ++c)
                        for (uint32_t i = 0; i < 4; ++i) {
                            const size_t bytes = info.u16Output ? 2 : 1;
                            const uint32_t x = storedSample(a, r, c, i, bytes);
                            const uint32_t y = storedSample(b, r, c, i, bytes);
                            // The larger value comes first because the codes are unsigned; a plain
                            // difference of 0 and 1 would wrap to a huge number.
                            const uint32_t d = x > y ? x - y : y - x;
                            // Sample 0 is alpha and has to be identical regardless of the
                            // tolerance.
                            ASSERT_LE(d, i == 0 ? 0u : tolerance)
                                << info.name << " " << Describe(setup) << " pixel (" << r << ", "
                                << c << ") sample " << i << ": SSE2 " << x << " AVX2 " << y;
                        }
            }
        }
    }
}

}  // namespace
