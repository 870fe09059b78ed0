// The "CbY'CrY'" writer kernels of each target: the documented values of
// constant samples, where each sample lands in the layout, and the kernel each
// slot holds for its depth and coding. The tests run once per target
// (".../SSE2", ".../AVX2"). The sweeps against the references are in
// writers422_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/writer.h"
#include "platform/cpu.h"
#include "support/kernel_harness.h"
#include "support/reference422.h"
#include "support/test_support.h"
#include "writers/422/kernels422.h"
#include "support/writer422_harness.h"

using namespace vintrel_test::writer422;

namespace {

// Stored values for constant input, at each depth: every sample of a whole
// macroblock of every kernel that serves the depth on each target.
TEST_P(Writer422, ConstantSamplesStoreTheDocumentedValues) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Finite values at 8, 10 and 16 bits follow (v + 256) times 1/2, 2 and 128, with halves
    // rounded up and the result clamped to the code range. At 10 bits 0.25 gives 512.5 and stores
    // 513; at 8 bits -1 gives 127.5 and stores 128, while 255 gives 255.5, rounds to 256 and is
    // clamped to 255. The 15-bit rows don't fit a plain factor of 64: the middle is 16385 and the
    // top is 32768, not 32767. NaN has to end at 0.
    struct Case {
        uint32_t bits;
        float v;
        uint32_t expected;
    } cases[] = {
        {8, 0, 128},      {8, -1, 128},      {8, 1, 129},       {8, -256, 0},
        {8, -258, 0},     {8, 254, 255},     {8, 255, 255},     {8, 256, 255},
        {8, 32767, 255},  {8, -32768, 0},    {10, 0, 512},      {10, 0.2f, 512},
        {10, 0.25f, 513}, {10, 255.75f, 1023}, {10, -256, 0},   {10, 255, 1022},
        {10, 256, 1023},  {15, 0, 16385},    {15, 256, 32768},  {15, -256, 0},
        {15, 32767, 32768}, {16, 0, 32768},  {16, 256, 65535},  {16, -256, 0},
        {16, 32767, 65535}, {16, -32768, 0},
        // Beyond any 32-bit integer, infinite or NaN: clamped in float first.
        {8, 3e9f, 255},   {10, 1e30f, 1023}, {15, inf, 32768},  {16, 4294967296.0f, 65535},
        {16, -3e9f, 0},   {10, -inf, 0},     {8, nan, 0},       {16, nan, 0},
    };
    {
        const OptimizationTarget t = target();
        for (const Case& c : cases) {
            for (int slot = 0; slot < 8; ++slot) {
                const bool i16 = kSlots[slot].int16Input;
                // Slots that read 16-bit samples can't represent fractions or large values, so
                // those rows run on the float slots only. NaN is dropped by the first test, since
                // it never equals its own floor, and infinity by the second.
                if (i16 && (c.v != std::floor(c.v) || std::fabs(c.v) > 32768)) continue;
                const unsigned s = kSlots[slot].downscaleLog2;
                // m is the side of the reduced macroblock in pixels: 16, 8, 4 or 2 for s = 0 to 3.
                const size_t m = 16u >> s, bps = c.bits >= 9 ? 2 : 1;
                Blocks b(s);
                for (auto* p : {&b.yf, &b.cbf, &b.crf}) std::fill(p->begin(), p->end(), c.v);
                for (auto* p : {&b.yi, &b.cbi, &b.cri})
                    std::fill(p->begin(), p->end(), int16_t(c.v));
                // 4:2:2 stores two samples per pixel, one chroma and one Y', hence m * 2 samples
                // in a row.
                GuardedImage img(m * 2 * bps, m, false);
                // A false result means this slot has nothing to check at this depth, so the case
                // is skipped rather than failed.
                if (!RunSlotOn(t, ViewFor(img, m, m, c.bits, s), slot, 0, b)) continue;
                for (size_t r = 0; r < m; ++r) {
                    for (size_t i = 0; i < 2 * m; ++i) {
                        uint32_t got;
                        if (bps == 1) {
                            got = img.row(r)[i];
                        } else {
                            // memcpy reads the 16-bit sample without an aligned or aliased pointer
                            // cast into the byte buffer.
                            uint16_t w;
                            std::memcpy(&w, img.row(r) + 2 * i, 2);
                            got = w;
                        }
                        ASSERT_EQ(got, c.expected) << vintrel_test::targetName(t) << " bits " << c.bits
                                                   << " v " << c.v << " slot " << slot + 1;
                    }
                }
                // The shared per-sample recipe agrees on the same value.
                if (!std::isnan(c.v) && std::fabs(c.v) < 1e6f) {
                    // The recipe is taken from the SSE2 float writer whichever target is under
                    // test. NaN and magnitudes from 1e6 up are left out above, so those rows are
                    // checked through the kernels alone.
                    vintrel::Slice422MacroblockWriter<SSE2, float> w(ViewFor(img, m, m, c.bits, s));
                    EXPECT_EQ(uint32_t(vintrel::ScaleYCbCrSample(w, c.v)), c.expected);
                }
            }
        }
    }
}

// Where the samples of a macroblock land, checked on the kernels themselves
// with samples that identify their source: at 16 bits v = k - 256 stores
// 128 k, at 8 bits v = 2 k - 256 stores k.
struct Tagged {
    Blocks b;
    uint32_t bits;
    // One counter runs through Y', Cb and Cr in that order, so no two samples of a set share a tag
    // and a misplaced sample reveals where it came from. A change to the order must be matched in
    // y(), cb() and cr().
    Tagged(unsigned s, uint32_t bitsPerSample) : b(s), bits(bitsPerSample) {
        unsigned k = 0;
        for (auto* p : {&b.yf, &b.cbf, &b.crf})
            for (float& x : *p) x = float(k++) - 256.0f;
        // The 16-bit samples restart from tag 0 so that both sets carry the same tags. Only this
        // set has the 8-bit spacing: the tests below use 8 bits with slots that read 16-bit
        // samples, so the float set keeps k - 256 at either depth. An 8-bit code can hold tags up
        // to 255 only.
        k = 0;
        for (auto* p : {&b.yi, &b.cbi, &b.cri})
            for (int16_t& x : *p) x = int16_t(bits == 8 ? 2 * int(k++) - 256 : int(k++) - 256);
    }
    // The tag of Y sample i, Cb sample i, Cr sample i.
    uint32_t y(size_t i) const { return uint32_t(i); }
    uint32_t cb(size_t i) const { return uint32_t(b.yf.size() + i); }
    uint32_t cr(size_t i) const { return uint32_t(b.yf.size() + b.cbf.size() + i); }
};

// Undoes the scaling of the tagged samples. At 16 bits tag 300 is v = 44, stored as (44 + 256) *
// 128 = 38400, and 38400 / 128 gives 300 again. At 8 bits the stored byte is the tag itself.
uint32_t TagAt(const GuardedImage& img, size_t row, size_t sample, uint32_t bits) {
    if (bits == 8) return img.row(row)[sample];
    uint16_t w;
    std::memcpy(&w, img.row(row) + 2 * sample, 2);
    return w / 128u;
}

// In each case pixel x owns samples 2x (chroma) and 2x + 1 (Y'). Even pixels carry Cb and odd ones
// Cr, both from chroma column x / 2, so a row cut after an even pixel ends with a Cb that has no
// Cr.
TEST_P(Writer422, SamplesLandWhereTheLayoutPutsThem) {
    {
        const OptimizationTarget t = target();
        {   // Full size, width 1919: the last macroblock has 15 columns.
            Tagged tg(0, 16);
            // The rows have room for 1920 pixels at 4 bytes each, one more than the view shows, so
            // a write to the hidden sixteenth column lands in the image and is noticed.
            GuardedImage img(1920 * 4, 16, false);
            ASSERT_TRUE(RunSlotOn(t, ViewFor(img, 1919, 16, 16, 0), 0, 119, tg.b));
            EXPECT_TRUE(img.untouchedOutside(1919 * 4, 16));
            // Macroblock 119 starts at pixel 1904, which is sample 3808; pixels 1904 to 1918 are
            // the 15 visible ones.
            const size_t x0 = 119 * 32;
            EXPECT_EQ(TagAt(img, 0, x0 + 28, 16), tg.cb(7));       // Cb of chroma column 7
            EXPECT_EQ(TagAt(img, 0, x0 + 29, 16), tg.y(64 + 6));   // Y' of pixel 14
            // Samples 26 and 27 belong to pixel 13, an odd one, so it holds Cr of chroma column 6.
            // Row 15 is row 7 of the lower blocks: 64 + 56 + 6 in Cr, and 192 + 56 + 5 in the
            // fourth Y' block.
            EXPECT_EQ(TagAt(img, 15, x0 + 26, 16), tg.cr(64 + 56 + 6));
            EXPECT_EQ(TagAt(img, 15, x0 + 27, 16), tg.y(192 + 56 + 5));
        }
        {   // Full size, 1 and 9 visible columns, 5 rows, negative pitch.
            Tagged tg(0, 16);
            GuardedImage one(64, 16, true), nine(64, 16, true);
            ASSERT_TRUE(RunSlotOn(t, ViewFor(one, 1, 5, 16, 0), 0, 0, tg.b));
            ASSERT_TRUE(RunSlotOn(t, ViewFor(nine, 9, 5, 16, 0), 0, 0, tg.b));
            EXPECT_TRUE(one.untouchedOutside(4, 5));
            EXPECT_TRUE(nine.untouchedOutside(36, 5));
            // Confirms that the image really is bottom-up: the second row lies at a lower address.
            EXPECT_LT(one.row(1), one.row(0));
            for (size_t r = 0; r < 5; ++r) {
                EXPECT_EQ(TagAt(one, r, 0, 16), tg.cb(r * 8));
                EXPECT_EQ(TagAt(one, r, 1, 16), tg.y(r * 8));
                // Pixel 8 is the first one fed by the second Y' block, hence the offset of 64,
                // while its Cb comes from column 4 of the same chroma block.
                EXPECT_EQ(TagAt(nine, r, 16, 16), tg.cb(r * 8 + 4));
                EXPECT_EQ(TagAt(nine, r, 17, 16), tg.y(64 + r * 8));
                EXPECT_EQ(TagAt(nine, r, 14, 16), tg.cr(r * 8 + 3));
            }
        }
        {   // Half size, 5 visible columns: column 4 is Cb r'*4+2 and right Y' r'*4.
            Tagged tg(1, 8);
            GuardedImage img(16, 8, false);
            ASSERT_TRUE(RunSlotOn(t, ViewFor(img, 5, 8, 8, 1), 2, 0, tg.b));
            EXPECT_TRUE(img.untouchedOutside(10, 8));
            for (size_t r = 0; r < 8; ++r) {
                // Half-size blocks are 4x4, so blk picks the upper or lower block and rr the row
                // in it. Row 6 gives blk 1 and rr 2: Cb sample 26 and Y' sample 56, in the fourth
                // Y' block.
                const size_t blk = r / 4, rr = r % 4;
                EXPECT_EQ(TagAt(img, r, 8, 8), tg.cb(blk * 16 + rr * 4 + 2)) << r;
                EXPECT_EQ(TagAt(img, r, 9, 8), tg.y((2 * blk + 1) * 16 + rr * 4)) << r;
            }
        }
        {   // Quarter size, 3 rows: row 2 from row 0 of the bottom blocks.
            Tagged tg(2, 16);
            GuardedImage img(16, 4, false);
            ASSERT_TRUE(RunSlotOn(t, ViewFor(img, 4, 3, 16, 2), 6, 0, tg.b));
            EXPECT_TRUE(img.untouchedOutside(16, 3));
            // Blocks are 2x2 here, so the lower Y' blocks start at samples 8 and 12 and the lower
            // chroma block at 4. Their second rows fall on row 3, which must stay unwritten.
            const uint32_t row2[8] = {tg.cb(4), tg.y(8), tg.cr(4), tg.y(9),
                                      tg.cb(5), tg.y(12), tg.cr(5), tg.y(13)};
            for (size_t i = 0; i < 8; ++i) EXPECT_EQ(TagAt(img, 2, i, 16), row2[i]) << i;
        }
        for (uint32_t bits : {8u, 16u}) {  // Eighth size, both rows; one column; none.
            const int slot = bits == 8 ? 4 : 7;
            Tagged tg(3, bits);
            GuardedImage img(12, 2, true);
            ASSERT_TRUE(RunSlotOn(t, ViewFor(img, 2, 2, bits, 3), slot, 0, tg.b));
            // Each block has shrunk to one sample, so the lower row is simply Y' samples 2 and 3
            // with the second Cb and Cr.
            const uint32_t row1[4] = {tg.cb(1), tg.y(2), tg.cr(1), tg.y(3)};
            for (size_t i = 0; i < 4; ++i) EXPECT_EQ(TagAt(img, 1, i, bits), row1[i]) << i;
            const size_t bps = bits == 8 ? 1 : 2;
            GuardedImage one(4 * bps * 2, 2, false);
            ASSERT_TRUE(RunSlotOn(t, ViewFor(one, 3, 2, bits, 3), slot, 1, tg.b));
            // Macroblock 1 starts at pixel 2 of a view 3 pixels wide: one column, samples 4 and 5,
            // is visible. The limit is counted from the start of the row, so it is six samples.
            EXPECT_TRUE(one.untouchedOutside(4 * bps + 2 * bps, 2));
            EXPECT_EQ(TagAt(one, 0, 4, bits), tg.cb(0));
            EXPECT_EQ(TagAt(one, 1, 5, bits), tg.y(2));
            // With a width of 2 the same macroblock starts right at the edge. The kernel is still
            // run, as the true result requires, but must leave the whole buffer alone.
            GuardedImage none(4 * bps * 2, 2, false);
            ASSERT_TRUE(RunSlotOn(t, ViewFor(none, 2, 2, bits, 3), slot, 1, tg.b));
            EXPECT_TRUE(none.untouchedOutside(0, 0));
        }
    }
}

// The kernel in each slot, by depth and coding, on both targets.
template <OptimizationTarget Target, typename K>
void ExpectSlots(const K& names, uint32_t bits, uint32_t coding) {
    // The view only needs an address here: this function compares kernel pointers and calls none
    // of them.
    static uint8_t dummy[64];
    const PixelBuffer v = MakeView(dummy, 64, 16, 16, 2, bits, coding);
    vintrel::Slice422MacroblockWriter<Target, float> w(v);
    // Depth alone decides slots 0 to 4, but slots 5 to 7 also need the reduced-deep coding. At 10
    // bits with another coding, only the two full-size slots are filled; at 8 bits slots 5 to 7
    // are null whatever the coding.
    const bool deep = bits != 8, reducedDeep = deep && coding == YCbCr422ReducedDeep;
    EXPECT_EQ(w.kernels[0], deep ? names.u16 : names.u8);
    EXPECT_EQ(w.kernels[1], deep ? names.u16i : names.u8i);
    EXPECT_EQ(w.kernels[2], deep ? nullptr : names.half8);
    EXPECT_EQ(w.kernels[3], deep ? nullptr : names.quarter8);
    EXPECT_EQ(w.kernels[4], deep ? nullptr : names.eighth8);
    EXPECT_EQ(w.kernels[5], reducedDeep ? names.half16 : nullptr);
    EXPECT_EQ(w.kernels[6], reducedDeep ? names.quarter16 : nullptr);
    EXPECT_EQ(w.kernels[7], reducedDeep ? names.eighth16 : nullptr);
}

template <OptimizationTarget Target>
struct Names {
    // Filled by position in the test below, so the order here must match both initializer lists.
    // It isn't the slot order: u16 and u8 compete for slot 0, and u16i and u8i for slot 1. The
    // members share one type, so the compiler wouldn't notice a swap.
    vintrel::MacroblockKernel<Target> u16, u8, u16i, u8i, half8, quarter8, eighth8, half16,
        quarter16, eighth16;
};

TEST_P(Writer422, EachSlotHoldsTheKernelOfItsDepthAndCoding) {
    namespace s = vintrel::sse2;
    namespace a = vintrel::avx2;
    const Names<SSE2> sse2{s::Write422CbYCrYU16,
                        s::Write422CbYCrYU8,
                        s::Write422CbYCrYU16FromInt16,
                        s::Write422CbYCrYU8FromInt16,
                        s::Write422HalfCbYCrYU8FromInt16,
                        s::Write422QuarterCbYCrYU8FromInt16,
                        s::Write422EighthCbYCrYU8FromInt16,
                        s::Write422HalfCbYCrYU16,
                        s::Write422QuarterCbYCrYU16,
                        s::Write422EighthCbYCrYU16};
    const Names<AVX2> avx2{a::Write422CbYCrYU16,
                        a::Write422CbYCrYU8,
                        a::Write422CbYCrYU16FromInt16,
                        a::Write422CbYCrYU8FromInt16,
                        a::Write422HalfCbYCrYU8FromInt16,
                        a::Write422QuarterCbYCrYU8FromInt16,
                        a::Write422EighthCbYCrYU8FromInt16,
                        a::Write422HalfCbYCrYU16,
                        a::Write422QuarterCbYCrYU16,
                        a::Write422EighthCbYCrYU16};
    for (uint32_t bits : kDepths) {
        for (uint32_t coding : {0u, 3u, 4u, 7u}) {
            SCOPED_TRACE(std::to_string(bits) + " bits, coding " + std::to_string(coding));
            // The writer takes its target as a template argument, so the run-time target has to be
            // turned into one of two instantiations.
            if (target() == SSE2)
                ExpectSlots<SSE2>(sse2, bits, coding);
            else
                ExpectSlots<AVX2>(avx2, bits, coding);
        }
    }
}

}  // namespace
