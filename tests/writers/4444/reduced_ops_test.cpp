// The half-, quarter- and eighth-size kernels of the 4:4:4:4 writer (frames
// with alpha), per target (.../SSE2, .../AVX2): the kernel each slot holds,
// the pixel-pair operations on their own, values worked out by hand, and
// calls for macroblocks past the view's width. The sweeps against the
// references are in writers4444_reduced_test.cpp.
// Where a test draws random samples for both targets from one generator, each
// target's instance draws the whole sequence and runs its own share.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "core/writer.h"
#include "platform/cpu.h"
#include "support/cases4444_reduced.h"
#include "support/kernel_harness.h"
#include "support/reference4444_reduced.h"
#include "support/test_support.h"
#include "writers/4444/kernels4444.h"
#include "writers/4444/pixelpair4444.h"

using namespace vintrel;
using vintrel_test::GuardedImage;
using vintrel_test::MakeView;
using vintrel_test::RefKind;
using vintrel_test::RefWriter;
using vintrel_test::RefWriterOf;
using namespace vintrel_test::reduced4444;

namespace {


// The per-target suites.
class Writer4444ReducedSlots : public vintrel_test::TargetTest {};
class Writer4444ReducedPixelPair : public vintrel_test::TargetTest {};
class Writer4444ReducedExamples : public vintrel_test::TargetTest {};
class Writer4444ReducedOperations : public vintrel_test::TargetTest {};
VINTREL_INSTANTIATE_TARGETS(Writer4444ReducedSlots);
VINTREL_INSTANTIATE_TARGETS(Writer4444ReducedPixelPair);
VINTREL_INSTANTIATE_TARGETS(Writer4444ReducedExamples);
VINTREL_INSTANTIATE_TARGETS(Writer4444ReducedOperations);

// ---------------------------------------------------------------------------
// The kernel each writer installs in slots 3 to 8, by depth, coding and
// stream alpha depth, on both targets.

template <OptimizationTarget Target>
struct Expected;
// One macro body serves both targets because the kernels carry the same names in the sse2 and avx2
// namespaces. k[0] to k[5] stand for slots 3 to 8 and start as null, so a setting without a kernel
// expects an empty slot. Alpha depth counts as 16 or not 16: depths 0 and 3 expect the A8 kernels,
// as 8 does. Codings that are neither of the two ARGB ones expect AY'CbCr at 8 bits.
// YCbCr444ReducedDeep fills the last three slots at any depth, so at 8 bits it fills all six,
// while YCbCr gets them only at 16 bits.
#define VINTREL_EXPECTED(ns, T)                                                                   \
    template <>                                                                                   \
    struct Expected<T> {                                                                          \
        static void fill(uint32_t bits, uint32_t coding, unsigned alphaBits, MacroblockKernel<T>* k) { \
            using namespace ns;                                                                   \
            const bool argb = coding == FullRangeARGB || coding == VideoRangeARGB;                 \
            const bool a16 = alphaBits == 16;                                                     \
            for (int i = 0; i < 6; ++i) k[i] = nullptr;                                           \
            if (bits == 8) {                                                                      \
                k[0] = argb ? (a16 ? Write4444HalfARGBU8A16FromInt16 : Write4444HalfARGBU8A8FromInt16) \
                            : (a16 ? Write4444HalfAYCbCrU8A16FromInt16                            \
                                   : Write4444HalfAYCbCrU8A8FromInt16);                           \
                k[1] = argb ? (a16 ? Write4444QuarterARGBU8A16FromInt16                           \
                                   : Write4444QuarterARGBU8A8FromInt16)                           \
                            : Write4444QuarterAYCbCrU8FromInt16;                                  \
                k[2] = argb ? Write4444EighthARGBU8FromInt16 : Write4444EighthAYCbCrU8FromInt16;  \
            }                                                                                     \
            if (coding == YCbCr444ReducedDeep || (coding == YCbCr && bits == 16)) {               \
                k[3] = Write4444HalfAYCbCrU16;                                                    \
                k[4] = Write4444QuarterAYCbCrU16;                                                 \
                k[5] = Write4444EighthAYCbCrU16;                                                  \
            }                                                                                     \
        }                                                                                         \
    };
VINTREL_EXPECTED(sse2, SSE2)
VINTREL_EXPECTED(avx2, AVX2)
#undef VINTREL_EXPECTED

template <OptimizationTarget Target>
void checkSlots() {
    // Eight bytes hold one pixel of four 16-bit samples, the largest this view can describe. The
    // kernels are compared by address and not called, so the contents don't matter.
    uint8_t pixel[8];
    // The codings are given as plain numbers so that values beyond the named constants, such as
    // 99, are tried too, and the alpha depths include two that are neither 8 nor 16. Every
    // combination needs a defined set of slots, including the empty ones.
    for (uint32_t bits : {8u, 10u, 15u, 16u})
        for (uint32_t coding : {0u, 1u, 2u, 3u, 4u, 5u, 99u})
            for (unsigned alphaBits : {8u, 16u, 0u, 3u}) {
                const PixelBuffer view = MakeView(pixel, 8, 1, 1, 4, bits, coding, 1, 1080, 1);
                Slice4444MacroblockWriter<Target, float> w(view, alphaBits, 16);
                MacroblockKernel<Target> want[6];
                Expected<Target>::fill(bits, coding, alphaBits, want);
                // Slots count from 1 in the writer's table and from 3 in the expected one: slot 3
                // is kernels[2] and want[0], slot 8 is kernels[7] and want[5].
                for (int slot = 3; slot <= 8; ++slot)
                    EXPECT_EQ(w.kernels[slot - 1], want[slot - 3])
                        << "target " << Target << " slot " << slot << " bits " << bits << " coding "
                        << coding << " alphaBits " << alphaBits;
            }
}

// The parameter is known only at run time while the writer's target is a template argument, so the
// test branches once to the matching instance.
TEST_P(Writer4444ReducedSlots, EachSlotHoldsTheKernelOfItsSettings) {
    if (target() == SSE2)
        checkSlots<SSE2>();
    else
        checkSlots<AVX2>();
}

// ---------------------------------------------------------------------------
// The pixel-pair operations on their own: any alpha pair, random samples.

// The random pair i: samples and alpha values.
void drawPair(int i, std::mt19937& rng, int16_t (&y)[2], int16_t (&cb)[2], int16_t (&cr)[2],
              uint16_t (&alpha)[2]) {
    // Every third pair spans the whole int16_t range to reach the clamps, and the others stay
    // within -256 to 255, where most results are not clamped flat. Alpha keeps the low 16 bits of
    // a generator word, so the 8-bit kernels also see values above 255. The order of the draws is
    // part of the sequence: changing it changes every later sample of the test.
    for (int j = 0; j < 2; ++j) {
        const bool wide = i % 3 == 0;
        std::uniform_int_distribution<int> d(wide ? -32768 : -256, wide ? 32767 : 255);
        y[j] = static_cast<int16_t>(d(rng));
        cb[j] = static_cast<int16_t>(d(rng));
        cr[j] = static_cast<int16_t>(d(rng));
        alpha[j] = static_cast<uint16_t>(rng());
    }
}

// checkPairs and skipPairs must both run this many pairs. If their counts differed, the two
// instances would no longer agree on where a setting's samples begin.
constexpr int kPairsPerSetting = 4000;

// Draws the pairs of one setting without running anything.
void skipPairs(std::mt19937& rng) {
    // The skipped pairs are really drawn and thrown away. A uniform_int_distribution may take a
    // varying number of generator words per value, so a fixed rng.discard count could leave the
    // generator at another place than checkPairs does.
    int16_t y[2], cb[2], cr[2];
    uint16_t alpha[2];
    for (int i = 0; i < kPairsPerSetting; ++i) drawPair(i, rng, y, cb, cr, alpha);
}

// Runs one setting's pairs through the kernel and through the reference and compares the bytes. It
// leaves rng just after the last pair, which is where the next setting, or the other target's
// share, starts.
template <OptimizationTarget Target>
void checkPairs(bool alpha16, uint32_t coding, uint32_t matrix, std::mt19937& rng) {
    void (*pair)(const SliceMacroblockWriter<Target, float>*, const uint16_t*, const int16_t*,
                 const int16_t*, const int16_t*, uint8_t*);
    // The branch has to be if constexpr: the pointer type names the writer of this Target, so
    // assigning the other namespace's function would not compile.
    if constexpr (Target == SSE2)
        pair = alpha16 ? sse2::Write4444ARGBPixelPairU8A16FromInt16 : sse2::Write4444ARGBPixelPairU8A8FromInt16;
    else
        pair = alpha16 ? avx2::Write4444ARGBPixelPairU8A16FromInt16 : avx2::Write4444ARGBPixelPairU8A8FromInt16;
    // The frame only backs the view from which the writer takes its settings. The pairs themselves
    // are stored into got and want.
    uint8_t frame[16];
    const PixelBuffer view = MakeView(frame, 16, 4, 1, 4, 8, coding, matrix, 1080, 2, alpha16 ? 2 : 1);
    Slice4444MacroblockWriter<Target, float> w(view, alpha16 ? 16 : 8, 4);
    // The reference gets its parameters from the writer under test, so this comparison covers the
    // pair arithmetic and not how the constructor derived those parameters.
    const RefWriter fields = RefWriterOf(w);
    for (int i = 0; i < kPairsPerSetting; ++i) {
        int16_t y[2], cb[2], cr[2];
        uint16_t alpha[2];
        drawPair(i, rng, y, cb, cr, alpha);
        // Two pixels of four bytes take got[1] to got[8], which leaves one guard byte at each end.
        // Both buffers begin with the same fill and all ten bytes are compared, so a store that
        // spills to either side shows up as a mismatch.
        uint8_t got[10], want[10];
        std::memset(got, 0xA5, sizeof got);
        std::memset(want, 0xA5, sizeof want);
        pair(&w, alpha, y, cb, cr, got + 1);
        vintrel_test::RefARGBPixelPair(Target, alpha16, fields,
                                       alpha, y, cb, cr, want + 1);
        // The assertion returns from this helper at the first mismatch, which keeps one broken
        // setting from printing thousands of failures. The message holds both sample triples and
        // both alpha values, enough to replay the pair alone.
        ASSERT_EQ(0, std::memcmp(got, want, sizeof got))
            << "target " << Target << " alpha16 " << alpha16 << " coding " << coding << " pair ("
            << y[0] << "," << cb[0] << "," << cr[0] << ") (" << y[1] << "," << cb[1] << "," << cr[1]
            << ") alpha " << alpha[0] << "," << alpha[1];
    }
}

// The settings take turns: the SSE2 pairs of a setting, then its AVX2 pairs.
TEST_P(Writer4444ReducedPixelPair, MatchesReferenceForAnyAlphaAndSamples) {
    // The seed is fixed, so a failure repeats. The twelve settings each consume two shares of
    // kPairsPerSetting pairs, and the nesting of the loops decides which samples a setting gets.
    std::mt19937 rng(77);
    for (bool alpha16 : {true, false})
        for (uint32_t coding : {FullRangeARGB, VideoRangeARGB})
            for (uint32_t matrix : {1u, 6u, 9u}) {
                if (target() == SSE2) {
                    checkPairs<SSE2>(alpha16, coding, matrix, rng);
                    // The second share belongs to the AVX2 instance. Passing over it keeps the
                    // next setting's SSE2 samples the same as if both targets had run in one loop.
                    skipPairs(rng);
                } else {
                    skipPairs(rng);
                    checkPairs<AVX2>(alpha16, coding, matrix, rng);
                }
            }
}

// Checks the alpha bytes alone, with values small enough to follow by hand.
TEST_P(Writer4444ReducedPixelPair, ScalesTheStreamAlpha) {
    struct Case {
        bool alpha16;
        uint16_t alpha;
        uint8_t want;
    };
    // A 16-bit alpha of 32768 scales to 32768 * 255 / 65535 = 127.502, and the expected 127 means
    // the fraction is dropped: rounding to nearest, or taking the high byte, would give 128. An
    // 8-bit alpha of 128 passes unchanged, and 65535, which is beyond the 8-bit range, must still
    // store 255.
    const Case cases[] = {{true, 32768, 127}, {true, 65535, 255}, {false, 128, 128}, {false, 65535, 255}};
    uint8_t frame[16];
    for (const Case& c : cases) {
        const PixelBuffer view = MakeView(frame, 16, 4, 1, 4, 8, FullRangeARGB, 1, 1080, 2);
        const uint16_t alpha[2] = {c.alpha, c.alpha};
        // Colour plays no part here. Alpha is the first byte of each four-byte pixel, so out[0]
        // and out[4] are the two results.
        const int16_t zero[2] = {0, 0};
        uint8_t out[8];
        if (target() == SSE2) {
            // The writer is built for 16-bit alpha even in the 8-bit cases. The pair function is
            // called directly, so the case and not the writer's slot selects the variant, and the
            // expected values hold with this one setting.
            Slice4444MacroblockWriter<SSE2, float> w0(view, 16, 4);
            (c.alpha16 ? sse2::Write4444ARGBPixelPairU8A16FromInt16
                       : sse2::Write4444ARGBPixelPairU8A8FromInt16)(&w0, alpha, zero, zero, zero, out);
            EXPECT_EQ(out[0], c.want);
            EXPECT_EQ(out[4], c.want);
            continue;
        }
        Slice4444MacroblockWriter<AVX2, float> w1(view, 16, 4);
        (c.alpha16 ? avx2::Write4444ARGBPixelPairU8A16FromInt16 : avx2::Write4444ARGBPixelPairU8A8FromInt16)(
            &w1, alpha, zero, zero, zero, out);
        EXPECT_EQ(out[0], c.want);
        EXPECT_EQ(out[4], c.want);
    }
}

// ---------------------------------------------------------------------------
// Values worked out by hand: one sample triple fills every block, and pixel
// (0, 0) is checked in a view of `columns` columns (4 or 8: whole block rows;
// 3: a cut block row).

struct ExampleCase {
    // Slots 3 to 5 take int16_t samples and store bytes, slots 6 to 8 take floats and store 16-bit
    // samples. runExample relies on that split at slot 6.
    int slot;
    // Together with the slot this picks the kernel from kCases. It has to agree with coding, which
    // sets up the view and the writer.
    bool argb;
    uint32_t bits;
    uint32_t coding;
    uint32_t columns;
    float y, cb, cr;
    // The targets have their own expectations because they may differ by one on exact ties, such
    // as the sample -5 in half-size full-range ARGB.
    int sse2[3];  // Y', Cb, Cr or R, G, B
    int avx2[3];
};

void fillAll(std::vector<int16_t>& v, float x) { for (auto& e : v) e = static_cast<int16_t>(x); }
void fillAll(std::vector<float>& v, float x) { for (auto& e : v) e = x; }

template <OptimizationTarget Target>
void runExample(const ExampleCase& c, MacroblockKernel<Target> kernel, const int (&want)[3]) {
    // A macroblock has four blocks per component, and 4:4:4 gives the three components equal
    // counts. At half size, with s = 1, a block is 4 by 4 and count is 4 * 4 * 4 = 64; at eighth
    // size it is 4 * 1 * 1 = 4.
    const uint32_t s = sizeLog2(c.slot);
    const bool deep = c.slot >= 6;
    const size_t count = 4u * (8u >> s) * (8u >> s);
    Samples smp;
    for (int i = 0; i < 3; ++i) {
        smp.i16[i].resize(count);
        smp.f32[i].resize(count);
    }
    fillAll(smp.i16[0], c.y), fillAll(smp.i16[1], c.cb), fillAll(smp.i16[2], c.cr);
    fillAll(smp.f32[0], c.y), fillAll(smp.f32[1], c.cb), fillAll(smp.f32[2], c.cr);
    // Four samples per pixel, of two bytes or one. The image is eight pixels by eight rows
    // whatever the slot, while the view covers one row and c.columns columns of it.
    const size_t bpp = deep ? 8 : 4;
    GuardedImage img(8 * bpp, 8, false);
    const PixelBuffer view =
        MakeView(img.base(), img.rowBytes(), c.columns, 1, 4, c.bits, c.coding, 1, 1080, s, 2);
    Slice4444MacroblockWriter<Target, float> w(view, 16, 16);
    // The kernel is called directly for macroblock 0 with no alpha plane. A null plane stands for
    // opaque, which is why the stored alpha is expected to equal the writer's maxSample below.
    kernel(&w, 0, smp.ptr(deep, 0), smp.ptr(deep, 1), smp.ptr(deep, 2), nullptr);
    int got[4];
    for (int i = 0; i < 4; ++i) {
        if (deep) {
            // The 16-bit samples are read in the machine's byte order, and memcpy avoids any
            // demand on the alignment of the row. The stored order is alpha first, then the three
            // values of want.
            uint16_t v;
            std::memcpy(&v, img.row(0) + 2 * i, 2);
            got[i] = v;
        } else {
            got[i] = img.row(0)[i];
        }
    }
    EXPECT_EQ(got[0], w.maxSample) << "alpha, target " << Target;
    EXPECT_EQ(got[1], want[0]) << "target " << Target << " slot " << c.slot << " bits " << c.bits
                               << " sample " << c.y << "," << c.cb << "," << c.cr;
    EXPECT_EQ(got[2], want[1]) << "target " << Target << " slot " << c.slot << " sample " << c.y << ","
                               << c.cb << "," << c.cr;
    EXPECT_EQ(got[3], want[2]) << "target " << Target << " slot " << c.slot << " sample " << c.y << ","
                               << c.cb << "," << c.cr;
}

TEST_P(Writer4444ReducedExamples, StoreTheWorkedValues) {
    const uint32_t F = FullRangeARGB, V = VideoRangeARGB, Y = YCbCr, D = YCbCr444ReducedDeep;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // In the ARGB rows luma -224 is black and 214 is white, 438 steps apart. Full range gives (y +
    // 224) * 255 / 438, so 0 becomes 130.4, stored as 130, and -5 becomes exactly 127.5, the tie
    // on which the half-size AVX2 kernel gives 127 for whole rows and 128 for a cut one. Video
    // range gives y / 2 + 128: 214 becomes 235, and -253 becomes the tie 1.5. In the deep rows 0
    // is the middle, 10 bits gives 2 * v + 512, and 15 bits tops out at 32768. NaN is expected to
    // store 0, infinities the nearest end.
    std::vector<ExampleCase> cases = {
        // Half-size ARGB (BT.709), whole block rows and a cut block row.
        {3, true, 8, F, 8, -224, 0, 0, {0, 0, 0}, {0, 0, 0}},
        {3, true, 8, V, 8, -224, 0, 0, {16, 16, 16}, {16, 16, 16}},
        {3, true, 8, F, 8, 214, 0, 0, {255, 255, 255}, {255, 255, 255}},
        {3, true, 8, V, 8, 214, 0, 0, {235, 235, 235}, {235, 235, 235}},
        {3, true, 8, F, 8, 1023, 0, 0, {255, 255, 255}, {255, 255, 255}},
        {3, true, 8, V, 8, -1024, 0, 0, {0, 0, 0}, {0, 0, 0}},
        {3, true, 8, F, 8, -5, 0, 0, {128, 128, 128}, {127, 127, 127}},
        {3, true, 8, F, 3, -5, 0, 0, {128, 128, 128}, {128, 128, 128}},
        // Quarter-size ARGB (BT.709).
        {4, true, 8, F, 4, -224, 0, 0, {0, 0, 0}, {0, 0, 0}},
        {4, true, 8, F, 4, 214, 0, 0, {255, 255, 255}, {255, 255, 255}},
        {4, true, 8, F, 4, 0, 0, 0, {130, 130, 130}, {130, 130, 130}},
        {4, true, 8, F, 4, 255, 0, 0, {255, 255, 255}, {255, 255, 255}},
        {4, true, 8, F, 1, -256, 0, 0, {0, 0, 0}, {0, 0, 0}},
        {4, true, 8, F, 4, 0, 255, 255, {255, 35, 255}, {255, 35, 255}},
        {4, true, 8, F, 1, 0, -256, -256, {0, 226, 0}, {0, 226, 0}},
        {4, true, 8, V, 4, -224, 0, 0, {16, 16, 16}, {16, 16, 16}},
        {4, true, 8, V, 4, 214, 0, 0, {235, 235, 235}, {235, 235, 235}},
        {4, true, 8, V, 4, 0, 0, 0, {128, 128, 128}, {128, 128, 128}},
        {4, true, 8, V, 3, 255, 0, 0, {255, 255, 255}, {255, 255, 255}},
        {4, true, 8, V, 4, -256, 0, 0, {0, 0, 0}, {0, 0, 0}},
        {4, true, 8, V, 4, -253, 0, 0, {2, 2, 2}, {1, 1, 1}},
        {4, true, 8, V, 1, -253, 0, 0, {2, 2, 2}, {1, 1, 1}},
        // Eighth-size ARGB (BT.709).
        {5, true, 8, F, 2, -224, 0, 0, {0, 0, 0}, {0, 0, 0}},
        {5, true, 8, F, 2, 214, 0, 0, {255, 255, 255}, {255, 255, 255}},
        {5, true, 8, F, 2, 0, 0, 0, {130, 130, 130}, {130, 130, 130}},
        {5, true, 8, F, 2, 0, 224, 0, {130, 107, 255}, {130, 107, 255}},
        {5, true, 8, F, 2, 0, 0, 224, {255, 71, 130}, {255, 71, 130}},
        {5, true, 8, V, 2, -224, 0, 0, {16, 16, 16}, {16, 16, 16}},
        {5, true, 8, V, 2, 214, 0, 0, {235, 235, 235}, {235, 235, 235}},
        {5, true, 8, V, 2, 0, 0, 0, {128, 128, 128}, {128, 128, 128}},
        {5, true, 8, V, 2, 0, 224, 0, {128, 107, 255}, {128, 107, 255}},
        {5, true, 8, V, 1, 0, 0, 224, {255, 77, 128}, {255, 77, 128}},
        {5, true, 8, F, 2, -32768, -32768, -32768, {0, 0, 0}, {0, 0, 0}},
        {5, true, 8, V, 2, 32767, 32767, 32767, {255, 255, 255}, {255, 255, 255}},
        // 16-bit depths.
        {6, false, 16, D, 8, -256, -256.5f, 0, {0, 0, 32768}, {0, 0, 32768}},
        {6, false, 16, Y, 3, 256, 0, -256, {65535, 32768, 0}, {65535, 32768, 0}},
        {6, false, 10, D, 8, 0, 255.5f, 255.75f, {512, 1023, 1023}, {512, 1023, 1023}},
        {6, false, 15, D, 5, -256, 0, 256, {0, 16385, 32768}, {0, 16385, 32768}},
        {6, false, 16, D, 8, 1e30f, -1e30f, nan, {65535, 0, 0}, {65535, 0, 0}},
        {7, false, 10, D, 4, -256, 0, 255.5f, {0, 512, 1023}, {0, 512, 1023}},
        {7, false, 10, D, 3, 255.75f, 0, 0, {1023, 512, 512}, {1023, 512, 512}},
        {7, false, 16, Y, 4, -256, 0, 255.99f, {0, 32768, 65535}, {0, 32768, 65535}},
        {7, false, 15, D, 1, 0, 255.99f, -inf, {16385, 32768, 0}, {16385, 32768, 0}},
        {8, false, 15, D, 2, inf, 0, 255.99f, {32768, 16385, 32768}, {32768, 16385, 32768}},
        {8, false, 10, D, 1, -3e9f, 3e9f, 0, {0, 1023, 512}, {0, 1023, 512}},
    };
    // Half-, quarter- and eighth-size AY'CbCr bytes of single samples.
    const struct {
        // The byte is v / 2 + 128 with halves rounded up, then clamped to 0 to 255: -255 gives 0.5
        // and stores 1, -1 gives 127.5 and stores 128, and 254 is the first sample to reach 255
        // without rounding. Both targets share these values.
        int v, want;
    } ycc[] = {{-1024, 0}, {-256, 0}, {-255, 1}, {-1, 128}, {0, 128}, {1, 129}, {253, 255},
               {254, 255}, {255, 255}, {1023, 255}, {-32768, 0}, {32767, 255}};
    // 8 >> (slot - 3) is the macroblock's width at that size, 8, 4 or 2 columns, so the samples go
    // through the path for whole rows. One column takes them through the cut one.
    for (int slot : {3, 4, 5})
        for (uint32_t columns : {8u >> (slot - 3), 1u})
            for (const auto& e : ycc) {
                const float v = static_cast<float>(e.v);
                cases.push_back({slot, false, 8, Y, columns, v, v, v, {e.want, e.want, e.want},
                                 {e.want, e.want, e.want}});
            }

    for (const ExampleCase& c : cases) {
        const KernelCase* k = nullptr;
        // The first entry with this slot and colour kind is enough. Kernels that differ only in
        // their alpha depth would serve equally, since runExample passes no alpha plane.
        for (const KernelCase& kc : kCases)
            if (kc.slot == c.slot && isARGB(kc.kind) == c.argb) {
                k = &kc;
                break;
            }
        // Stops before the null pointer is used if the table has no kernel for the case.
        ASSERT_NE(k, nullptr);
        if (target() == SSE2)
            runExample<SSE2>(c, k->sse2, c.sse2);
        else
            runExample<AVX2>(c, k->avx2, c.avx2);
    }
}

// ---------------------------------------------------------------------------
// Through the writer's operations: a macroblock whose first column lies at or
// past the view's width writes nothing, whatever its index.

template <OptimizationTarget Target>
void checkPastWidth(uint32_t bits, uint32_t coding, uint32_t s) {
    // The macroblock's width and height in pixels at this size: 8, 4 or 2 for s of 1, 2 or 3.
    const uint32_t n = 16u >> s;
    const size_t bpp = bits == 8 ? 4 : 8;
    // 64 samples per component fit the half size, four blocks of 16, and the smaller sizes need
    // fewer. The 32-byte alignment suits AVX2 loads.
    alignas(32) int16_t i16[3][64] = {};
    alignas(32) float f32[3][64] = {};
    // The first index is the width divided by n, rounded up: with n = 8 and width 17 it is 3,
    // which starts at column 24, while macroblock 2 still covers column 16. The two huge indices
    // test the position arithmetic: times 8, both become 0xFFFFFFF8 in 32 bits, which would read
    // as -8 if taken as signed and so pass for a column inside the view.
    for (uint32_t width : {1u, n, 2 * n + 1})
        for (uint32_t mb : {width / n + (width % n ? 1u : 0u), width / n + 7, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
            // The image is four macroblocks wide, more than the widest view of 2 * n + 1 columns.
            // The first macroblock past the width therefore still lies inside the image, and a
            // wrong store there is caught.
            GuardedImage img(4 * n * bpp, n, false);
            const PixelBuffer view = MakeView(img.base(), img.rowBytes(), width, n, 4, bits, coding, 1, 1080, s, 2);
            Slice4444MacroblockWriter<Target, float> w(view, 16, 4 * n);
            const uint16_t* garbage = alphaPlaneFor(1);
            // 8-bit views go through the int16_t operations and deeper ones through the float
            // operations, with s choosing the size. Calling the operation instead of the kernel
            // puts the writer's own handling of the index under test as well.
            if (bits == 8) {
                if (s == 1) w.WriteHalfMacroblockInt16(mb, i16[0], i16[1], i16[2], garbage);
                if (s == 2) w.WriteQuarterMacroblockInt16(mb, i16[0], i16[1], i16[2], garbage);
                if (s == 3) w.WriteEighthMacroblockInt16(mb, i16[0], i16[1], i16[2], garbage);
            } else {
                if (s == 1) w.WriteHalfMacroblock(mb, f32[0], f32[1], f32[2], garbage);
                if (s == 2) w.WriteQuarterMacroblock(mb, f32[0], f32[1], f32[2], garbage);
                if (s == 3) w.WriteEighthMacroblock(mb, f32[0], f32[1], f32[2], garbage);
            }
            // The area allowed to change is empty, so a single altered byte fails, even one inside
            // the view.
            EXPECT_TRUE(img.untouchedOutside(0, 0))
                << "target " << Target << " bits " << bits << " coding " << coding << " size " << s
                << " width " << width << " mb " << mb;
        }
}

template <OptimizationTarget Target>
void checkPastWidthEverywhere() {
    // These are settings for which the Expected table has a kernel at each size: 8 bits with any
    // of the four codings, the deep coding at 10, 15 and 16 bits, and YCbCr at 16 bits. A setting
    // with an empty slot would not exercise a kernel's width check.
    for (uint32_t s = 1; s <= 3; ++s) {
        for (uint32_t coding : {YCbCr, FullRangeARGB, VideoRangeARGB, YCbCr444ReducedDeep})
            checkPastWidth<Target>(8, coding, s);
        for (uint32_t bits : {10u, 15u, 16u}) checkPastWidth<Target>(bits, YCbCr444ReducedDeep, s);
        checkPastWidth<Target>(16, YCbCr, s);
    }
}

TEST_P(Writer4444ReducedOperations, MacroblockPastTheViewWidthWritesNothing) {
    if (target() == SSE2)
        checkPastWidthEverywhere<SSE2>();
    else
        checkPastWidthEverywhere<AVX2>();
}

}  // namespace
