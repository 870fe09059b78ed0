// The SSE2 full-size kernels of the 4:4:4:4 writer (frames with alpha),
// reached through a real writer's WriteMacroblock, against their plain scalar
// references: every cut width and height, both pitch signs, every depth and
// coding family, random and extreme samples, every alpha value, guard bytes
// around the slice's rectangle. The worked values and the kernel choice of the
// SSE2 writer are in writers4444_sse2_values_test.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/writer.h"
#include "support/reference4444_full.h"
#include "support/test_support.h"
#include "writers/4444/kernels4444.h"
#include "support/sse2_4444_cases.h"

using namespace vintrel_test::sse2_4444;

namespace {

// Runs the kernel through the writer and the reference on an identical image;
// true when both images are identical and nothing outside the view changed.
bool RunAgainstReference(const KernelCase& k, uint32_t bits, uint32_t coding, const Geometry& g,
                         const Blocks& b, const std::vector<uint16_t>& alpha) {
    const size_t pixelBytes = k.words ? 8 : 4;
    const size_t width = 16 * size_t(g.mb) + g.cols;
    const size_t rowBytes = width * pixelBytes;
    GuardedImage got(rowBytes, g.height, g.negativePitch);
    GuardedImage want(rowBytes, g.height, g.negativePitch);
    const uint32_t alphaType = k.alphaBits == 16 ? 2 : 1;
    const PixelBuffer viewGot = MakeView(got.base(), got.rowBytes(), width, g.height, 4, bits,
                                         coding, g.matrix, 1080, 0, alphaType);
    const PixelBuffer viewWant = MakeView(want.base(), want.rowBytes(), width, g.height, 4, bits,
                                          coding, g.matrix, 1080, 0, alphaType);
    const Writer4444 wGot(viewGot, k.alphaBits, 16 * g.mbCount);
    const Writer4444 wWant(viewWant, k.alphaBits, 16 * g.mbCount);
    if (wGot.kernels[0] != k.kernel) {
        ADD_FAILURE() << Describe(k, bits, coding, g) << ": the writer chose another kernel";
        return false;
    }
    wGot.WriteMacroblock(g.mb, b.y, b.cb, b.cr, alpha.data());
    k.reference(&wWant, g.mb, b.y, b.cb, b.cr, alpha.data());

    for (uint32_t r = 0; r < g.height; ++r) {
        if (std::memcmp(got.row(r), want.row(r), rowBytes) == 0) continue;
        for (size_t c = 0; c < width; ++c) {
            const uint8_t* pg = got.row(r) + c * pixelBytes;
            const uint8_t* pw = want.row(r) + c * pixelBytes;
            if (std::memcmp(pg, pw, pixelBytes) == 0) continue;
            std::ostringstream s;
            s << Describe(k, bits, coding, g) << ": pixel row " << r << " column " << c
              << " got";
            for (int i = 0; i < 4; ++i) s << ' ' << SampleAt(pg, k.words, i);
            s << " want";
            for (int i = 0; i < 4; ++i) s << ' ' << SampleAt(pw, k.words, i);
            const size_t mc = c - 16 * g.mb;
            if (c >= 16 * g.mb) {
                const unsigned yb = 2 * (r >= 8) + (mc >= 8), cbk = (r >= 8) + 2 * (mc >= 8);
                const unsigned si = (r % 8) * 8 + (mc % 8);
                s << " from samples " << b.y[yb * 64 + si] << ' ' << b.cb[cbk * 64 + si] << ' '
                  << b.cr[cbk * 64 + si] << " alpha "
                  << alpha[16 * g.mb + r * 16 * g.mbCount + mc];
            }
            ADD_FAILURE() << s.str();
            return false;
        }
    }
    if (!got.untouchedOutside(rowBytes, g.height)) {
        ADD_FAILURE() << Describe(k, bits, coding, g) << ": a byte outside the view changed";
        return false;
    }
    return true;
}

class Writer4444FullSSE2 : public ::testing::TestWithParam<KernelCase> {};

// Every cut width 1..16 (the whole and the cut block-row paths of both
// quarters), every height 1..16 (with and without the bottom blocks), both
// pitch signs, macroblocks 0 to 2 of slices up to 4 macroblocks wide.
TEST_P(Writer4444FullSSE2, MatchesReferenceOverEveryCut) {
    const KernelCase& k = GetParam();
    static const uint32_t kMatrices[] = {1, 6, 9, 2};
    std::mt19937 rng(0x4444u + k.alphaBits * 7 + k.words * 3 + k.argb);
    Blocks b;
    int failures = 0;
    for (uint32_t bits : DepthsOf(k)) {
        for (uint32_t coding : CodingsOf(k)) {
            for (uint32_t cols = 1; cols <= 16; ++cols) {
                for (uint32_t height = 1; height <= 16; ++height) {
                    for (int neg = 0; neg < 2; ++neg) {
                        Geometry g;
                        g.mb = (cols + height + neg) % 3;
                        g.cols = cols;
                        g.height = height;
                        g.negativePitch = neg != 0;
                        g.mbCount = g.mb + 1 + (cols * height + neg) % 3;
                        g.matrix = kMatrices[(cols + 3 * height + coding) % 4];
                        FillBlocks(b, rng);
                        // Exactly the plane's rows: a read past its end is caught
                        // by the address sanitizer.
                        std::vector<uint16_t> alpha(16 * g.mbCount * height);
                        for (auto& a : alpha) a = RandomAlpha(rng, k.alphaBits);
                        if (!RunAgainstReference(k, bits, coding, g, b, alpha) && ++failures > 5)
                            return;
                    }
                }
            }
        }
    }
}

// Every 16-bit plane value at every depth, in whole and cut block rows; the
// alpha sample is also checked against the closed formula floor(a * max / D)
// (its low 16 or 8 bits), independently of the reference.
TEST_P(Writer4444FullSSE2, AlphaExactForEveryPlaneValue) {
    const KernelCase& k = GetParam();
    const uint32_t divisor = k.alphaBits == 16 ? 65535 : 255;
    const size_t pixelBytes = k.words ? 8 : 4;
    std::mt19937 rng(99 + k.alphaBits);
    Blocks b;
    FillBlocks(b, rng);
    for (uint32_t bits : DepthsOf(k)) {
        const uint32_t maxSample = bits == 8 ? 255 : bits == 10 ? 1023 : bits == 15 ? 32768 : 65535;
        for (uint32_t chunk = 0; chunk < 256; ++chunk) {
            Geometry g{0, chunk % 2 ? 16u : 13u, 16, chunk % 4 >= 2, 1, 1};
            std::vector<uint16_t> alpha(256);
            for (uint32_t i = 0; i < 256; ++i) alpha[i] = static_cast<uint16_t>(chunk * 256 + i);
            const uint32_t coding = CodingsOf(k)[chunk % CodingsOf(k).size()];
            ASSERT_TRUE(RunAgainstReference(k, bits, coding, g, b, alpha));

            GuardedImage img(g.cols * pixelBytes, 16, false);
            const PixelBuffer v = MakeView(img.base(), img.rowBytes(), g.cols, 16, 4, bits, coding,
                                           1, 1080, 0, k.alphaBits == 16 ? 2 : 1);
            const Writer4444 w(v, k.alphaBits, 16);
            w.WriteMacroblock(0, b.y, b.cb, b.cr, alpha.data());
            for (uint32_t r = 0; r < 16; ++r) {
                for (uint32_t c = 0; c < g.cols; ++c) {
                    const uint32_t a = alpha[r * 16 + c];
                    const uint32_t full = a * maxSample / divisor;
                    const uint32_t expected = k.words ? (full & 0xFFFF) : (full & 0xFF);
                    ASSERT_EQ(SampleAt(img.row(r) + c * pixelBytes, k.words, 0), expected)
                        << k.name << " bits " << bits << " alpha " << a;
                }
            }
        }
    }
}

// A macroblock that starts at the view's right edge stores nothing.
TEST_P(Writer4444FullSSE2, MacroblockAtTheRightEdgeWritesNothing) {
    const KernelCase& k = GetParam();
    const size_t pixelBytes = k.words ? 8 : 4;
    Blocks b;
    std::mt19937 rng(5);
    FillBlocks(b, rng);
    std::vector<uint16_t> alpha(32 * 16, 7);
    GuardedImage img(16 * pixelBytes, 16, false);
    const PixelBuffer v = MakeView(img.base(), img.rowBytes(), 16, 16, 4, DepthsOf(k)[0],
                                   CodingsOf(k)[0], 1, 1080, 0, k.alphaBits == 16 ? 2 : 1);
    const Writer4444 w(v, k.alphaBits, 32);
    w.WriteMacroblock(1, b.y, b.cb, b.cr, alpha.data());
    EXPECT_TRUE(img.untouchedOutside(0, 0));
}

INSTANTIATE_TEST_SUITE_P(Kernel, Writer4444FullSSE2, ::testing::ValuesIn(kKernels),
                         [](const ::testing::TestParamInfo<KernelCase>& info) {
                             return std::string(info.param.name) + "_SSE2";
                         });

}  // namespace
