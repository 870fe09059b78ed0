// The "CbY'CrY'" writer kernels of both targets against their scalar
// references: every slot, depth, visible column count and height, both pitch
// signs, random and extreme samples, guard bytes around the buffer.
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
#include "support/reference422.h"
#include "support/test_support.h"
#include "writers/422/kernels422.h"

namespace {

using vintrel_test::GuardedImage;
using vintrel_test::MakeView;
using vintrel_test::Reference422Params;
using vintrel_test::SampleArithmetic;

// The depths under test. At 8 bits a sample takes one byte, and the tests use `bits >= 9 ? 2 : 1`
// to give the other three depths two bytes per sample.
constexpr uint32_t kDepths[] = {8, 10, 15, 16};

// What each slot's kernel takes: size reduction and sample type.
struct SlotShape {
    // A slot's macroblock is 16 >> downscaleLog2 pixels on each side: 16, 8, 4 or 2. Its DCT-sized
    // blocks shrink with it, which is why this value also sizes Blocks.
    unsigned downscaleLog2;
    bool int16Input;
};
// Indexed from 0, while the failure messages print slot + 1. Slots 1 to 4 read the int16 planes of
// Blocks and the other four read the float planes, so an entry here must agree with what the
// writer puts in that slot.
constexpr SlotShape kSlots[8] = {{0, false}, {0, true}, {1, true},  {2, true},
                                 {3, true},  {1, false}, {2, false}, {3, false}};

// Target numbers are 0 for SSE2 and 1 for AVX2. On a CPU without the AVX2 path the list is just
// {0}, so the comparisons between targets have to tolerate a single result.
std::vector<int> Targets() {
    std::vector<int> t{0};
    if (vintrel::hasAVX2Path()) t.push_back(1);
    return t;
}

// Sample blocks of one macroblock at one size, sized exactly so that a read
// past them is caught by the address sanitizer.
struct Blocks {
    std::vector<float> yf, cbf, crf;
    std::vector<int16_t> yi, cbi, cri;
    // One block holds 64 >> (2 * s) samples: 64, 16, 4 or 1 for s from 0 to 3. A 4:2:2 macroblock
    // has four Y' blocks but two each of Cb and Cr, since chroma is halved across and not down. At
    // s = 1 that makes 64 + 32 + 32 samples.
    Blocks(unsigned s) {
        const size_t n = size_t(64) >> (2 * s);
        yf.resize(4 * n);
        cbf.resize(2 * n);
        crf.resize(2 * n);
        yi.resize(4 * n);
        cbi.resize(2 * n);
        cri.resize(2 * n);
    }
    // Both branches are cast to `const void*` because the conditional operator finds no common
    // type for an int16_t pointer and a float pointer. The flag must match the slot's int16Input,
    // as the kernel receives no type information with the pointer.
    const void* y(bool i16) const { return i16 ? (const void*)yi.data() : (const void*)yf.data(); }
    const void* cb(bool i16) const {
        return i16 ? (const void*)cbi.data() : (const void*)cbf.data();
    }
    const void* cr(bool i16) const {
        return i16 ? (const void*)cri.data() : (const void*)crf.data();
    }
};

// Besides the clamp edges around -256 and 255, this holds values that do not fit a 32-bit integer
// (2147483648 is 2^31), subnormals such as 1e-40f, and both signs of zero, infinity and NaN.
const float kExtremeFloats[] = {
    std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
    std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
    std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(), 1e30f, -1e30f,
    2147483648.0f, -2147483648.0f, 4294967296.0f, 3e9f, -3e9f, 16777216.0f, 65535.0f,
    -256.0f, -256.5f, -257.0f, -258.0f, 256.0f, 255.75f, 255.5f, 255.0f, 254.0f, 0.0f, -0.0f,
    0.2f, 0.25f, -1.0f, 1.0f, 1e-40f, -1e-40f, 32767.0f, -32768.0f, 512.0f, -255.99f};
// 32511 matters because 32511 + 256 = 32767 is the largest sum that still fits int16_t, so from
// 32512 up a plain 16-bit addition of the 256 offset would wrap. -257 to -255 and 254 to 257
// surround the clamp edges.
const int16_t kExtremeInts[] = {-32768, 32767, 32766, 32511, 32510, -258, -257, -256, -255,
                                -1,     0,     1,     254,   255,   256,   257,  1023, -1024};

// Fills the blocks: 0 = typical reconstructed samples with fractions,
// 1 = extreme values (huge, infinite, NaN, the clamp edges), 2 = a mixture.
void Fill(Blocks& b, int kind, std::mt19937& rng) {
    std::uniform_real_distribution<float> typical(-300.0f, 300.0f);
    std::uniform_int_distribution<int> anyInt(-32768, 32767);
    std::uniform_int_distribution<int> nearInt(-300, 300);
    std::uniform_int_distribution<size_t> pickF(0, std::size(kExtremeFloats) - 1);
    std::uniform_int_distribution<size_t> pickI(0, std::size(kExtremeInts) - 1);
    std::uniform_int_distribution<int> coin(0, 3);
    auto floats = [&](std::vector<float>& v) {
        for (float& x : v) {
            // In a mixture about one sample in four is extreme, so ordinary and extreme values
            // share the same vector registers and a lane that disturbs its neighbours shows up.
            const bool extreme = kind == 1 || (kind == 2 && coin(rng) == 0);
            x = extreme ? kExtremeFloats[pickF(rng)] : typical(rng);
        }
    };
    auto ints = [&](std::vector<int16_t>& v) {
        for (int16_t& x : v) {
            // For kind 2 the draw splits the integers: 0 picks an extreme, 1 any 16-bit value, and
            // 2 or 3 a value near the visible range. Kind 0 ends up in the near range whatever is
            // drawn.
            const int c = coin(rng);
            if (kind == 1 || (kind == 2 && c == 0)) x = kExtremeInts[pickI(rng)];
            else x = int16_t(kind == 2 && c == 1 ? anyInt(rng) : nearInt(rng));
        }
    };
    floats(b.yf);
    floats(b.cbf);
    floats(b.crf);
    ints(b.yi);
    ints(b.cbi);
    ints(b.cri);
}

// The default coding is the one that makes the writer fill slots 5 to 7 at the deeper depths. With
// another coding those slots are null there and RunSlot would report no kernel.
PixelBuffer ViewFor(GuardedImage& img, size_t width, size_t height, uint32_t bits, unsigned s,
                    uint32_t coding = YCbCr422ReducedDeep) {
    return MakeView(img.base(), img.rowBytes(), width, height, 2, bits, coding, 1, 1080, s);
}

// Runs slot `slot` of the Target writer built on `view` for one macroblock.
// Returns false when the slot holds no kernel.
template <int Target>
bool RunSlot(const PixelBuffer& view, int slot, uint32_t mb, const Blocks& b) {
    // A new writer is built for each call, so no state passes from one run to the next. The kernel
    // gets the writer itself as its first argument and reads its settings through it, hence the
    // view must describe the same buffer the caller checks afterwards.
    vintrel::Slice422MacroblockWriter<Target, float> w(view);
    if (!w.kernels[slot]) return false;
    const bool i16 = kSlots[slot].int16Input;
    w.kernels[slot](&w, mb, b.y(i16), b.cb(i16), b.cr(i16), nullptr);
    return true;
}
bool RunSlotOn(int target, const PixelBuffer& view, int slot, uint32_t mb, const Blocks& b) {
    // Every target other than 0 is taken as 1, so callers should pass numbers from Targets() to
    // keep AVX2 kernels off a CPU that cannot run them.
    return target == 0 ? RunSlot<0>(view, slot, mb, b) : RunSlot<1>(view, slot, mb, b);
}

// The clamp limits and the scale come from the SSE2 writer for both targets, so a wrong constant
// there would reach kernel and reference alike. The literal values in
// ConstantSamplesStoreTheDocumentedValues guard against that. Only the arithmetic depends on the
// target: SSE2 rounds after the multiplication and again after the addition, the fused form rounds
// once.
Reference422Params ParamsFor(const PixelBuffer& view, int target) {
    vintrel::Slice422MacroblockWriter<0, float> w(view);
    return Reference422Params{view, w.minSample, w.maxSample, w.ycbcrScale,
                              target == 0 ? SampleArithmetic::TwoRoundings
                                          : SampleArithmetic::Fused};
}

// Rows are addressed through row(), which makes the comparison independent of the pitch sign.
// Callers pass the full row width, so bytes that neither side wrote are compared too and both
// images must start with equal contents.
bool SameRows(const GuardedImage& a, const GuardedImage& b, size_t bytes, size_t rows) {
    for (size_t r = 0; r < rows; ++r)
        if (std::memcmp(a.row(r), b.row(r), bytes) != 0) return false;
    return true;
}

// The harness: for every target, depth and slot with a kernel, every visible
// column count (including none), every height, two macroblock positions, both
// pitch signs and three kinds of samples, the kernel's image must equal its
// reference's, nothing outside the macroblock's visible rectangle may change,
// and the two targets must store the same bytes.
TEST(Writers422, EveryKernelMatchesItsReferenceOverCutsPitchesAndSamples) {
    // The fixed seed makes a failing case come back on the next run. Adding or reordering loops or
    // draws changes the samples of every later case.
    std::mt19937 rng(422);
    const std::vector<int> targets = Targets();
    for (uint32_t bits : kDepths) {
        const size_t bps = bits >= 9 ? 2 : 1;
        for (int slot = 0; slot < 8; ++slot) {
            const unsigned s = kSlots[slot].downscaleLog2;
            const size_t m = 16u >> s;
            Blocks blocks(s);
            // Becomes true once some target has run a kernel for this depth and slot. The
            // expectation after the loops uses it to notice a slot that is unexpectedly empty,
            // which the `continue` below would otherwise pass over in silence.
            bool any = false;
            for (uint32_t mb : {0u, 1u, 3u}) {
                // The row ends exactly with the macroblock under test, with two samples per pixel.
                // For mb = 3 at full size and 16 bits that is 4 * 16 * 2 * 2 = 256 bytes, so a
                // write past the last column runs into the guard bytes.
                const size_t rowBytes = (mb + 1) * m * 2 * bps;
                // Zero columns means the image ends where this macroblock begins, and the kernel
                // must then write nothing. For mb = 0 that would be an image of width 0, so the
                // count starts at 1 there.
                for (size_t columns = (mb ? 0 : 1); columns <= m; ++columns) {
                    for (size_t height = 1; height <= m; ++height) {
                        for (bool negative : {false, true}) {
                            for (int kind = 0; kind < 3; ++kind) {
                                // Filled once, before the loop over targets, because the
                                // comparison of out[0] with out[1] only means something when both
                                // targets read identical samples.
                                Fill(blocks, kind, rng);
                                const size_t width = mb * m + columns;
                                std::vector<GuardedImage> out;
                                for (int t : targets) {
                                    GuardedImage img(rowBytes, m, negative);
                                    GuardedImage ref(rowBytes, m, negative);
                                    const PixelBuffer v = ViewFor(img, width, height, bits, s);
                                    if (!RunSlotOn(t, v, slot, mb, blocks)) continue;
                                    any = true;
                                    // The reference draws into its own image with the same
                                    // geometry, using the rounding that belongs to target t.
                                    Reference422Params p =
                                        ParamsFor(ViewFor(ref, width, height, bits, s), t);
                                    vintrel_test::Reference422Macroblock(
                                        p, s, kSlots[slot].int16Input, mb,
                                        blocks.y(kSlots[slot].int16Input),
                                        blocks.cb(kSlots[slot].int16Input),
                                        blocks.cr(kSlots[slot].int16Input));
                                    const std::string where =
                                        "target " + std::to_string(t) + " bits " +
                                        std::to_string(bits) + " slot " + std::to_string(slot + 1) +
                                        " mb " + std::to_string(mb) + " columns " +
                                        std::to_string(columns) + " height " +
                                        std::to_string(height) + (negative ? " negative" : "") +
                                        " kind " + std::to_string(kind);
                                    ASSERT_TRUE(SameRows(img, ref, rowBytes, m)) << where;
                                    // This width also covers the macroblocks to the left, so the
                                    // guard checks say nothing about stray writes there. The
                                    // comparison with the reference image catches those.
                                    const size_t written = width * 2 * bps;
                                    ASSERT_TRUE(img.untouchedOutside(written, height)) << where;
                                    // The reference is held to the same bounds, since a stray
                                    // write made by both kernel and reference would pass the
                                    // comparison of rows.
                                    ASSERT_TRUE(ref.untouchedOutside(written, height)) << where;
                                    out.push_back(std::move(img));
                                }
                                // True when both targets ran a kernel. The SSE2 and AVX2 results
                                // come from different rounding, so equal bytes here are a separate
                                // requirement from each matching its own reference.
                                if (out.size() == 2) {
                                    ASSERT_TRUE(SameRows(out[0], out[1], rowBytes, m))
                                        << "targets differ: bits " << bits << " slot " << slot + 1
                                        << " columns " << columns << " height " << height;
                                }
                            }
                        }
                    }
                }
            }
            // Slots 1 and 2 always hold a kernel; 3-5 only at 8 bits, 6-8 only deeper.
            EXPECT_EQ(any, slot < 2 || (slot < 5) == (bits == 8)) << bits << " " << slot;
        }
    }
}

// Every signed 16-bit value through every kernel from 16-bit samples, at
// every depth, on both targets, against the reference (the 8-bit integer
// form of the AVX2 kernels included).
TEST(Writers422, EverySixteenBitInputConvertsLikeTheFloatSteps) {
    const std::vector<int> targets = Targets();
    for (uint32_t bits : kDepths) {
        // Slots 1 to 4 are those with int16Input. Slot 1 runs at every depth, and the reduced ones
        // run at 8 bits and are skipped at the others by the `continue` below.
        for (int slot = 1; slot < 5; ++slot) {
            const unsigned s = kSlots[slot].downscaleLog2;
            const size_t m = 16u >> s, bps = bits >= 9 ? 2 : 1;
            Blocks blocks(s);
            // Eight blocks in all: 512, 128, 32 or 8 samples. Each count divides 65536, so the
            // steps cover every value exactly once per slot. A given value therefore lands in one
            // plane and one position, not in Y', Cb and Cr in turn.
            const size_t perBlock = blocks.yi.size() + blocks.cbi.size() + blocks.cri.size();
            for (size_t first = 0; first < 65536; first += perBlock) {
                // The counter runs on from Y' through Cb to Cr. Going through uint16_t turns 32768
                // to 65535 into -32768 to -1.
                size_t i = first;
                for (auto* plane : {&blocks.yi, &blocks.cbi, &blocks.cri})
                    for (int16_t& x : *plane) x = int16_t(uint16_t(i++ & 0xFFFF));
                std::vector<GuardedImage> out;
                for (int t : targets) {
                    GuardedImage img(m * 2 * bps, m, false);
                    GuardedImage ref(m * 2 * bps, m, false);
                    if (!RunSlotOn(t, ViewFor(img, m, m, bits, s), slot, 0, blocks)) continue;
                    vintrel_test::Reference422Macroblock(ParamsFor(ViewFor(ref, m, m, bits, s), t),
                                                         s, true, 0, blocks.y(true),
                                                         blocks.cb(true), blocks.cr(true));
                    ASSERT_TRUE(SameRows(img, ref, m * 2 * bps, m))
                        << "target " << t << " bits " << bits << " slot " << slot + 1 << " from "
                        << first;
                    out.push_back(std::move(img));
                }
                if (out.size() == 2) {
                    ASSERT_TRUE(SameRows(out[0], out[1], m * 2 * bps, m));
                }
            }
        }
    }
}

// Stored values for constant input, at each depth: every sample of a whole
// macroblock of every kernel that serves the depth on each target.
TEST(Writers422, ConstantSamplesStoreTheDocumentedValues) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The expected numbers follow from (v + 256) * scale + 0.5, rounded down and then limited to
    // the sample range. At 16 bits the scale is 128, so 0 gives 32768, and 256 gives 65536 which
    // is held to 65535. At 8 bits it is 0.5, so -1 gives 127.5 + 0.5 = 128, the same as 0, while 1
    // gives 129.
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
    for (int t : Targets()) {
        for (const Case& c : cases) {
            for (int slot = 0; slot < 8; ++slot) {
                const bool i16 = kSlots[slot].int16Input;
                // Integer slots take just the cases an int16_t can hold. 0.25 differs from its
                // floor, NaN differs from everything including itself, and the infinities equal
                // their floor but fail the magnitude test. -32768 passes.
                if (i16 && (c.v != std::floor(c.v) || std::fabs(c.v) > 32768)) continue;
                const unsigned s = kSlots[slot].downscaleLog2;
                const size_t m = 16u >> s, bps = c.bits >= 9 ? 2 : 1;
                Blocks b(s);
                for (auto* p : {&b.yf, &b.cbf, &b.crf}) std::fill(p->begin(), p->end(), c.v);
                for (auto* p : {&b.yi, &b.cbi, &b.cri})
                    std::fill(p->begin(), p->end(), int16_t(c.v));
                GuardedImage img(m * 2 * bps, m, false);
                if (!RunSlotOn(t, ViewFor(img, m, m, c.bits, s), slot, 0, b)) continue;
                for (size_t r = 0; r < m; ++r) {
                    for (size_t i = 0; i < 2 * m; ++i) {
                        uint32_t got;
                        if (bps == 1) {
                            got = img.row(r)[i];
                        } else {
                            // Deeper samples are copied out with memcpy, which avoids reading the
                            // byte buffer through a uint16_t pointer.
                            uint16_t w;
                            std::memcpy(&w, img.row(r) + 2 * i, 2);
                            got = w;
                        }
                        ASSERT_EQ(got, c.expected) << "target " << t << " bits " << c.bits
                                                   << " v " << c.v << " slot " << slot + 1;
                    }
                }
                // The shared per-sample recipe agrees on the same value.
                if (!std::isnan(c.v) && std::fabs(c.v) < 1e6f) {
                    vintrel::Slice422MacroblockWriter<0, float> w(ViewFor(img, m, m, c.bits, s));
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
    // Tags count on through Y', Cb and Cr, so each sample of the macroblock has its own. At 16
    // bits the highest is 511, stored as 65408. At 8 bits tags must stay below 256, which holds
    // for the reduced sizes (128 samples at half size) but not for the 512 of full size.
    Tagged(unsigned s, uint32_t bitsPerSample) : b(s), bits(bitsPerSample) {
        unsigned k = 0;
        for (auto* p : {&b.yf, &b.cbf, &b.crf})
            for (float& x : *p) x = float(k++) - 256.0f;
        k = 0;
        // Only the integer planes follow the depth. The float planes always carry k - 256, so an
        // 8-bit check with Tagged needs a slot that reads int16 samples.
        for (auto* p : {&b.yi, &b.cbi, &b.cri})
            for (int16_t& x : *p) x = int16_t(bits == 8 ? 2 * int(k++) - 256 : int(k++) - 256);
    }
    // The tag of Y sample i, Cb sample i, Cr sample i.
    uint32_t y(size_t i) const { return uint32_t(i); }
    // Cb tags begin after the four Y' blocks and Cr tags after the two Cb blocks: at 256 and 384
    // for full size.
    uint32_t cb(size_t i) const { return uint32_t(b.yf.size() + i); }
    uint32_t cr(size_t i) const { return uint32_t(b.yf.size() + b.cbf.size() + i); }
};

// Undoes the encoding of Tagged. `sample` counts stored samples, not pixels: each pair of pixels
// is stored as Cb, Y', Cr, Y', so pixel p has its chroma at 2 * p and its Y' at 2 * p + 1.
uint32_t TagAt(const GuardedImage& img, size_t row, size_t sample, uint32_t bits) {
    if (bits == 8) return img.row(row)[sample];
    uint16_t w;
    std::memcpy(&w, img.row(row) + 2 * sample, 2);
    return w / 128u;
}

TEST(Writers422, SamplesLandWhereTheLayoutPutsThem) {
    for (int t : Targets()) {
        SCOPED_TRACE("target " + std::to_string(t));
        {   // Full size, width 1919: the last macroblock has 15 columns.
            Tagged tg(0, 16);
            GuardedImage img(1920 * 4, 16, false);
            ASSERT_TRUE(RunSlotOn(t, ViewFor(img, 1919, 16, 16, 0), 0, 119, tg.b));
            EXPECT_TRUE(img.untouchedOutside(1919 * 4, 16));
            // Macroblock 119 starts at pixel 1904, which is sample 119 * 32. Pixel 14 is the last
            // visible one and takes Cb and Y' of its pair. The Cr and second Y' belong to pixel 15
            // and must not be stored, although the row has room for them.
            const size_t x0 = 119 * 32;
            EXPECT_EQ(TagAt(img, 0, x0 + 28, 16), tg.cb(7));       // Cb of chroma column 7
            EXPECT_EQ(TagAt(img, 0, x0 + 29, 16), tg.y(64 + 6));   // Y' of pixel 14
            EXPECT_EQ(TagAt(img, 15, x0 + 26, 16), tg.cr(64 + 56 + 6));
            EXPECT_EQ(TagAt(img, 15, x0 + 27, 16), tg.y(192 + 56 + 5));
        }
        {   // Full size, 1 and 9 visible columns, 5 rows, negative pitch.
            Tagged tg(0, 16);
            // One column stores half a pair, Cb and Y', in 4 bytes. Nine columns step just past
            // the first 8-pixel block, so pixel 8 has to come from the second Y' block and from
            // chroma column 4.
            GuardedImage one(64, 16, true), nine(64, 16, true);
            ASSERT_TRUE(RunSlotOn(t, ViewFor(one, 1, 5, 16, 0), 0, 0, tg.b));
            ASSERT_TRUE(RunSlotOn(t, ViewFor(nine, 9, 5, 16, 0), 0, 0, tg.b));
            EXPECT_TRUE(one.untouchedOutside(4, 5));
            EXPECT_TRUE(nine.untouchedOutside(36, 5));
            // Confirms that the image really runs upwards in memory, without which the checks
            // below would not exercise a negative pitch.
            EXPECT_LT(one.row(1), one.row(0));
            for (size_t r = 0; r < 5; ++r) {
                EXPECT_EQ(TagAt(one, r, 0, 16), tg.cb(r * 8));
                EXPECT_EQ(TagAt(one, r, 1, 16), tg.y(r * 8));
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
                // The blocks are 4x4 here, so the row picks the upper or lower block and the row
                // within it. For r = 5 these are 1 and 1, giving Cb sample 22 and Y' sample 52,
                // the first column of the fourth Y' block.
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
            const uint32_t row2[8] = {tg.cb(4), tg.y(8), tg.cr(4), tg.y(9),
                                      tg.cb(5), tg.y(12), tg.cr(5), tg.y(13)};
            for (size_t i = 0; i < 8; ++i) EXPECT_EQ(TagAt(img, 2, i, 16), row2[i]) << i;
        }
        for (uint32_t bits : {8u, 16u}) {  // Eighth size, both rows; one column; none.
            // The two slots serve the eighth size at different depths: slot 4 reads int16 samples
            // for 8 bits and slot 7 reads floats for 16 bits.
            const int slot = bits == 8 ? 4 : 7;
            Tagged tg(3, bits);
            GuardedImage img(12, 2, true);
            ASSERT_TRUE(RunSlotOn(t, ViewFor(img, 2, 2, bits, 3), slot, 0, tg.b));
            const uint32_t row1[4] = {tg.cb(1), tg.y(2), tg.cr(1), tg.y(3)};
            for (size_t i = 0; i < 4; ++i) EXPECT_EQ(TagAt(img, 1, i, bits), row1[i]) << i;
            const size_t bps = bits == 8 ? 1 : 2;
            GuardedImage one(4 * bps * 2, 2, false);
            // Width 3 leaves one visible column to macroblock 1, whose samples start at index 4.
            // Its Cb and Y' must be stored and the remaining two samples of the row left alone.
            ASSERT_TRUE(RunSlotOn(t, ViewFor(one, 3, 2, bits, 3), slot, 1, tg.b));
            EXPECT_TRUE(one.untouchedOutside(4 * bps + 2 * bps, 2));
            EXPECT_EQ(TagAt(one, 0, 4, bits), tg.cb(0));
            EXPECT_EQ(TagAt(one, 1, 5, bits), tg.y(2));
            GuardedImage none(4 * bps * 2, 2, false);
            ASSERT_TRUE(RunSlotOn(t, ViewFor(none, 2, 2, bits, 3), slot, 1, tg.b));
            // Width 2 ends before macroblock 1, and an allowed area of 0 by 0 demands that the
            // whole buffer keep its contents.
            EXPECT_TRUE(none.untouchedOutside(0, 0));
        }
    }
}

// The kernel in each slot, by depth and coding, on both targets.
template <int Target, typename K>
void ExpectSlots(const K& names, uint32_t bits, uint32_t coding) {
    // The slots are merely compared and no kernel is called, so one row of storage is enough for a
    // view that describes 16. Running a kernel on this view would need the other rows too.
    static uint8_t dummy[64];
    const PixelBuffer v = MakeView(dummy, 64, 16, 16, 2, bits, coding);
    vintrel::Slice422MacroblockWriter<Target, float> w(v);
    // The first five slots depend on depth alone. The reduced kernels for deeper samples also need
    // the coding, so with another coding slots 5 to 7 are null.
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

template <int Target>
struct Names {
    // The tables below are initialized by position, so the order of these members must match the
    // order of the kernels listed there. Members of one type can be swapped without a compile
    // error.
    vintrel::MacroblockKernel<Target> u16, u8, u16i, u8i, half8, quarter8, eighth8, half16,
        quarter16, eighth16;
};

TEST(Writers422, EachSlotHoldsTheKernelOfItsDepthAndCoding) {
    namespace s = vintrel::sse2;
    namespace a = vintrel::avx2;
    const Names<0> sse2{s::Write422CbYCrYU16,
                        s::Write422CbYCrYU8,
                        s::Write422CbYCrYU16FromInt16,
                        s::Write422CbYCrYU8FromInt16,
                        s::Write422HalfCbYCrYU8FromInt16,
                        s::Write422QuarterCbYCrYU8FromInt16,
                        s::Write422EighthCbYCrYU8FromInt16,
                        s::Write422HalfCbYCrYU16,
                        s::Write422QuarterCbYCrYU16,
                        s::Write422EighthCbYCrYU16};
    const Names<1> avx2{a::Write422CbYCrYU16,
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
            ExpectSlots<0>(sse2, bits, coding);
            // Runs without asking Targets(), since the AVX2 kernels are compared by address and
            // not executed.
            ExpectSlots<1>(avx2, bits, coding);
        }
    }
}

}  // namespace

namespace {

// At 15 bits (ycbcrScale 64.001953125) the fused and the two-rounding forms
// of (v + 256) * ycbcrScale + 0.5 must round down to the same integer. The
// samples sit within a few units in the last place of every product k - 0.5,
// where the two forms could part.
TEST(Writers422, FusedAndTwoRoundingFormsAgreeNearEveryRoundingEdgeAt15Bits) {
    const float scale = 64.001953125f;
    Blocks blocks(0);
    std::vector<float> samples;
    for (int k = 1; k <= 32769; k += 1) {
        // The value of v + 256 at which the formula reaches k, computed in double and then rounded
        // to float. For k = 16385 it is 16384.5 / 64.001953125 = 256, so v = 0 lies right on an
        // edge.
        const float a = static_cast<float>((k - 0.5) / double(scale));
        float lo = a, hi = a;
        // Four steps each way give nine neighbouring floats per edge, or 32769 * 9 = 294921
        // samples in total.
        for (int u = 0; u < 4; ++u) {
            lo = std::nextafter(lo, -1.0f);
            hi = std::nextafter(hi, 1e9f);
        }
        for (float x = lo; x <= hi; x = std::nextafter(x, 1e9f)) samples.push_back(x - 256.0f);
    }
    const std::vector<int> targets = Targets();
    // 512 is the sample count of Blocks(0). The total is no multiple of it: the last batch has 9
    // samples of its own, and the modulo below fills the rest from the start of the list.
    for (size_t first = 0; first < samples.size(); first += 512) {
        size_t i = first;
        for (auto* plane : {&blocks.yf, &blocks.cbf, &blocks.crf})
            for (float& x : *plane) x = samples[i++ % samples.size()];
        std::vector<GuardedImage> out;
        for (int t : targets) {
            GuardedImage img(64, 16, false), ref(64, 16, false);
            ASSERT_TRUE(RunSlotOn(t, ViewFor(img, 16, 16, 15, 0), 0, 0, blocks));
            // `1 - t` swaps the arithmetic, so the SSE2 kernel is compared with the fused form and
            // the AVX2 kernel with two roundings. The two forms are thus compared even where only
            // SSE2 can run.
            vintrel_test::Reference422Macroblock(ParamsFor(ViewFor(ref, 16, 16, 15, 0), 1 - t), 0,
                                                 false, 0, blocks.y(false), blocks.cb(false),
                                                 blocks.cr(false));
            // Each target against the other target's arithmetic.
            ASSERT_TRUE(SameRows(img, ref, 64, 16)) << "target " << t << " from " << first;
            out.push_back(std::move(img));
        }
        if (out.size() == 2) {
            ASSERT_TRUE(SameRows(out[0], out[1], 64, 16));
        }
    }
}

}  // namespace
