// The full-size 4:4:4:4 kernels of the two code paths against each other:
// AY'CbCr colour identical, ARGB colour within one code value, alpha equal
// in cut block rows and, in complete block rows, higher by one exactly where
// the AVX2 group conversion rounds the alpha to nearest.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/full4444_harness.h"
#include "support/kernel_harness.h"
#include "support/reference4444_avx2.h"
#include "support/test_support.h"
#include "writers/4444/kernels4444.h"

namespace {

using vintrel_test::GuardedImage;
using vintrel_test::MakeView;
using namespace vintrel_test::full4444;
namespace ref = vintrel_test::ref::avx2;

// Reads sample s (0 is alpha, 1 to 3 colour) of a pixel, widened to 32 bits. Sample 2 of pixel 3
// is byte 14 of an 8-bit row and bytes 28 and 29 of a deep one; memcpy reads the word without
// demanding an aligned address.
uint32_t Sample(const GuardedImage& img, bool deep, uint32_t row, size_t pixel, int s) {
    if (!deep) return img.row(row)[4 * pixel + s];
    uint16_t v;
    std::memcpy(&v, img.row(row) + 8 * pixel + 2 * s, 2);
    return v;
}

// Runs AVX2 code: skipped on a processor without it.
class Writer4444FullCrossTarget : public ::testing::TestWithParam<size_t> {
protected:
    void SetUp() override { VINTREL_REQUIRE_AVX2(); }
};

TEST_P(Writer4444FullCrossTarget, AVX2AgreesWithSSE2WhereTheConversionsAllow) {
    const KernelEntry& k = Kernels()[GetParam()];
    // The seed depends on the kernel's index alone, so a kernel gets the same samples when its
    // test is run by itself.
    std::mt19937 rng(1444 + static_cast<unsigned>(GetParam()));
    {
        for (const Config& c : ConfigsFor(k)) {
            const std::string name = Describe(k, c);
            const size_t bpp = k.kind.deep ? 8 : 4;
            for (uint32_t cols = 1; cols <= 16; ++cols) {
                // Trials alternate between macroblock 0 and macroblock 1 with the image's negative
                // flag set. The first two use 16 rows, the last two a height from 1 to 16: cols 3
                // in trial 2 gives 23 % 16 + 1 = 8 rows, which leaves out the bottom blocks.
                for (int trial = 0; trial < 4; ++trial) {
                    const uint32_t mb = static_cast<uint32_t>(trial % 2);
                    const uint32_t height = trial < 2 ? 16u : 1u + (cols * 7 + trial) % 16;
                    const bool negative = trial == 1 || trial == 3;
                    const uint32_t width = 16 * mb + cols;
                    // The image is whole macroblocks wide and 16 rows high while the view ends at
                    // width and height, so a store into the cut columns or rows lands in memory
                    // that the checks below can inspect.
                    const size_t rowUsed = 16 * (mb + 1) * bpp;
                    const size_t stride = 16 * (mb + 1);

                    Blocks b;
                    for (int i = 0; i < 256; ++i) {
                        b.y[i] = RandomSample(rng, trial == 3);
                        b.cb[i] = RandomSample(rng, trial == 3);
                        b.cr[i] = RandomSample(rng, trial == 3);
                    }
                    std::vector<uint16_t> plane(stride * 16);
                    for (auto& a : plane) a = RandomAlpha(rng, k.kind.alpha16, false);

                    GuardedImage out0(rowUsed, 16, negative), out1(rowUsed, 16, negative);
                    const uint32_t alphaType = k.kind.alpha16 ? 2 : 1;
                    const PixelBuffer v0 = MakeView(out0.base(), out0.rowBytes(), width, height, 4,
                                                    c.depth, c.coding, c.matrix, 1080, 0, alphaType);
                    const PixelBuffer v1 = MakeView(out1.base(), out1.rowBytes(), width, height, 4,
                                                    c.depth, c.coding, c.matrix, 1080, 0, alphaType);
                    vintrel::Slice4444MacroblockWriter<SSE2, float> w0(v0, AlphaBits(k), stride);
                    vintrel::Slice4444MacroblockWriter<AVX2, float> w1(v1, AlphaBits(k), stride);
                    // A writer that picked another kernel could still give plausible output, so
                    // both choices are pinned before any sample is compared.
                    ASSERT_EQ(w0.kernels[0], k.sse2) << name;
                    ASSERT_EQ(w1.kernels[0], k.avx2) << name;
                    w0.WriteMacroblock(mb, b.y, b.cb, b.cr, plane.data());
                    w1.WriteMacroblock(mb, b.y, b.cb, b.cr, plane.data());

                    if (out0.untouchedOutside(0, 0))
                        GTEST_SKIP() << k.name << ": the SSE2 kernel stores nothing yet";
                    ASSERT_TRUE(out0.untouchedOutside(width * bpp, height)) << name;
                    ASSERT_TRUE(out1.untouchedOutside(width * bpp, height)) << name;

                    const ref::Fields f = ref::FieldsOf(w1);
                    bool ok = true;
                    for (uint32_t r = 0; r < height && ok; ++r) {
                        for (uint32_t col = 0; col < cols && ok; ++col) {
                            const size_t px = 16 * mb + col;
                            // The group conversion needs all eight columns of a block row. With
                            // cols 12, columns 0 to 7 go through it and 8 to 11 are converted one
                            // by one; the right half becomes a group only at cols 16.
                            const bool group = col < 8 ? cols >= 8 : cols == 16;
                            const uint16_t a = plane[r * stride + px];
                            // The SSE2 kernels scale alpha exactly; the AVX2
                            // group conversion rounds to nearest instead.
                            const uint32_t exact = k.kind.alpha16 ? vintrel::ScaleAlpha16(w0, a)
                                                                  : vintrel::ScaleAlpha8(w0, a);
                            // For 16-bit alpha 32768 at 10 bits the quotient is 511.508, so exact
                            // is 511, rounding to nearest gives 512 and step is 1. The subtraction
                            // is unsigned; a smaller group value would wrap, and a0 + step would
                            // wrap back to it.
                            const uint32_t step =
                                group ? ref::GroupAlpha(f, k.kind, a) - exact : 0;
                            const uint32_t a0 = Sample(out0, k.kind.deep, r, px, 0);
                            const uint32_t a1 = Sample(out1, k.kind.deep, r, px, 0);
                            EXPECT_EQ(a0, exact) << name << " alpha " << a;
                            EXPECT_EQ(a1, a0 + step) << name << " alpha " << a
                                                     << (group ? " group" : " per pixel");
                            // EXPECT_EQ records a failure and carries on, so ok is what stops the
                            // pixel loops and the colour check below.
                            ok = a1 == a0 + step && a0 == exact;
                            // Luma blocks are numbered across and then down, chroma blocks down
                            // and then across. Row 9, column 3 is in luma block 2 but chroma block
                            // 1, at offset 1 * 8 + 3 = 11 in both: y[139], cb[75], cr[75].
                            const size_t yb = 2 * (r >= 8) + (col >= 8);
                            const size_t cbk = (r >= 8) + 2 * (col >= 8);
                            const size_t in = (r % 8) * 8 + (col % 8);
                            for (int s = 1; s < 4 && ok; ++s) {
                                // Both samples turn signed before the subtraction, so an AVX2
                                // value one below the SSE2 one gives -1 and not a huge unsigned
                                // number.
                                const int d = static_cast<int>(Sample(out1, k.kind.deep, r, px, s)) -
                                              static_cast<int>(Sample(out0, k.kind.deep, r, px, s));
                                const int allowed = k.kind.argb ? 1 : 0;
                                if (std::abs(d) > allowed) {
                                    ADD_FAILURE() << name << " row " << r << " col " << col
                                                  << " sample " << s << " AVX2 - SSE2 = " << d
                                                  << " y " << b.y[64 * yb + in] << " cb "
                                                  << b.cb[64 * cbk + in] << " cr "
                                                  << b.cr[64 * cbk + in];
                                    ok = false;
                                }
                            }
                        }
                    }
                    // The first bad pixel ends this kernel's test; going on would bury the useful
                    // message under thousands alike.
                    if (!ok) return;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernel, Writer4444FullCrossTarget,
                         ::testing::Range<size_t>(0, Kernels().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             // GoogleTest builds the test's name from this string, so kernel names
                             // must be unique and made of letters, digits and underscores.
                             return std::string(Kernels()[info.param].name);
                         });

}  // namespace
