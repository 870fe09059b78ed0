// The SSE2 full-size kernels of the 4:4:4:4 writer (frames with alpha): worked
// values through every kernel they apply to, the summing order of green, and
// the kernel choice of the SSE2 writer. The kernels against their references
// are in writers4444_sse2_test.cpp.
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
#include "writers/choosers.h"
#include "support/sse2_4444_cases.h"

using namespace vintrel_test::sse2_4444;

namespace {

// --- Worked values ---------------------------------------------------------

constexpr int kAny = -1;  // not checked
// A NaN sample is expected to come out as 0, in the word rows and in the byte rows.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// One row: a pixel format, one sample triple with its alpha, and the four stored samples expected
// for it. The triple fills a whole macroblock, so a row needs no pixel position.
struct Example {
    // Both flags pick the kernels a row runs on, so they must agree with the format fields: argb
    // is true for F and V and false for Y, words is false at 8 bits and true above. WorkedValues
    // asserts that the writer built from bits and coding chose the same kernel, so a row that
    // mixes them up stops the test.
    bool argb, words;
    unsigned alphaBits;  // 0: both alpha depths
    uint32_t bits, coding, matrix;
    // In the ARGB rows with zero chroma, vY -224 is black and 214 is white: 0 and 1023 for F at 10
    // bits, 64 and 940 for V. V keeps values beyond that range until the sample type ends, so at 8
    // bits 177 gives 217 but 300 gives 255.
    float vY, vCb, vCr;
    // The expected alpha is scaled to the output maximum and truncated, not rounded. From 16 to 10
    // bits, 65 * 1023 / 65535 = 1.01 gives 1 and 64 gives 0; 65534 gives 1022, so only 65535
    // reaches 1023. At 15 bits the maximum is 32768, not 32767.
    uint16_t alpha;
    // Expected samples in stored order: alpha, then Y', Cb, Cr or R, G, B. They are int so that
    // kAny stays distinct; in a uint16_t, -1 would turn into 65535, which is a real expected value
    // here.
    int a, c1, c2, c3;
};

// Short names that keep the table rows on one line. Y rows expect A, Y', Cb, Cr output; F and V
// rows expect A, R, G, B.
constexpr uint32_t Y = ::YCbCr, F = ::FullRangeARGB, V = ::VideoRangeARGB;

// The Y'CbCr words at 16 bits follow (sample + 256) * 128, held to 0..65535: 255 gives 511 * 128 =
// 65408, 256 would give 65536 and is held to 65535, and -300 gives 0. At 10 bits the factor is 2,
// so 255 gives 1022 and 256 is held to 1023. The fractional inputs lie a hair below a rounding
// boundary: -127.75 - 1/131072 comes to just under 256.5 and is still expected as 257, so a change
// in the float arithmetic shows up there.
const Example kExamples[] = {
    // A, Y', Cb, Cr words.
    {false, true, 0, 10, Y, 1, -256, -300, 0, 0, kAny, 0, 0, 512},
    {false, true, 0, 15, Y, 1, -256, -300, 0, 0, kAny, 0, 0, 16385},
    {false, true, 0, 16, Y, 1, -256, -300, 0, 0, kAny, 0, 0, 32768},
    {false, true, 0, 10, Y, 1, 255, 256, 1e9f, 0, kAny, 1022, 1023, 1023},
    {false, true, 0, 15, Y, 1, 255, 256, 1e9f, 0, kAny, 32705, 32768, 32768},
    {false, true, 0, 16, Y, 1, 255, 256, 1e9f, 0, kAny, 65408, 65535, 65535},
    {false, true, 0, 16, Y, 1, -1e9f, kNaN, -16776705.0f / 131072.0f, 0, kAny, 0, 0, 16385},
    {false, true, 0, 10, Y, 1, -127.75f - 1.0f / 131072.0f, 0, 0, 0, kAny, 257, 512, 512},
    {false, true, 0, 15, Y, 1, -16220689.0f / 65536.0f, 0, 0, 0, kAny, 544, 16385, 16385},
    // 16-bit alpha at 10, 15, 16 bits.
    {false, true, 16, 10, Y, 1, 0, 0, 0, 0, 0, kAny, kAny, kAny},
    {false, true, 16, 10, Y, 1, 0, 0, 0, 64, 0, kAny, kAny, kAny},
    {false, true, 16, 10, Y, 1, 0, 0, 0, 65, 1, kAny, kAny, kAny},
    {false, true, 16, 10, Y, 1, 0, 0, 0, 32768, 511, kAny, kAny, kAny},
    {true, true, 16, 10, F, 1, 0, 0, 0, 65534, 1022, kAny, kAny, kAny},
    {true, true, 16, 10, V, 1, 0, 0, 0, 65535, 1023, kAny, kAny, kAny},
    {false, true, 16, 15, Y, 1, 0, 0, 0, 32768, 16384, kAny, kAny, kAny},
    {false, true, 16, 15, Y, 1, 0, 0, 0, 65534, 32767, kAny, kAny, kAny},
    {true, true, 16, 15, F, 1, 0, 0, 0, 65535, 32768, kAny, kAny, kAny},
    {false, true, 16, 16, Y, 1, 0, 0, 0, 32769, 32769, kAny, kAny, kAny},
    {true, true, 16, 16, V, 1, 0, 0, 0, 65535, 65535, kAny, kAny, kAny},
    // 8-bit alpha at 10, 15, 16 bits; a value above 255 is scaled unclamped.
    {false, true, 8, 10, Y, 1, 0, 0, 0, 1, 4, kAny, kAny, kAny},
    {false, true, 8, 15, Y, 1, 0, 0, 0, 1, 128, kAny, kAny, kAny},
    {true, true, 8, 16, F, 1, 0, 0, 0, 1, 257, kAny, kAny, kAny},
    {false, true, 8, 10, Y, 1, 0, 0, 0, 128, 513, kAny, kAny, kAny},
    {true, true, 8, 15, V, 1, 0, 0, 0, 128, 16448, kAny, kAny, kAny},
    {false, true, 8, 16, Y, 1, 0, 0, 0, 128, 32896, kAny, kAny, kAny},
    {true, true, 8, 15, F, 1, 0, 0, 0, 255, 32768, kAny, kAny, kAny},
    {false, true, 8, 10, Y, 1, 0, 0, 0, 256, 1027, kAny, kAny, kAny},
    {false, true, 8, 16, Y, 1, 0, 0, 0, 256, (256 * 257) & 0xFFFF, kAny, kAny, kAny},
    // A, R, G, B words, grey samples.
    {true, true, 0, 10, V, 1, -224, 0, 0, 0, kAny, 64, 64, 64},
    {true, true, 0, 10, F, 1, -224, 0, 0, 0, kAny, 0, 0, 0},
    {true, true, 0, 10, V, 1, 214, 0, 0, 0, kAny, 940, 940, 940},
    {true, true, 0, 10, F, 1, 214, 0, 0, 0, kAny, 1023, 1023, 1023},
    {true, true, 0, 16, F, 1, -224, 0, 0, 0, kAny, 0, 0, 0},
    {true, true, 0, 16, F, 1, 214, 0, 0, 0, kAny, 65535, 65535, 65535},
    {true, true, 0, 15, V, 1, 1e9f, 0, 0, 0, kAny, 32768, 32768, 32768},
    {true, true, 0, 15, F, 1, -1e9f, 0, 0, 0, kAny, 0, 0, 0},
    // 8-bit output with 16-bit alpha.
    {false, false, 16, 8, Y, 1, 0, 0, 0, 256, 0, kAny, kAny, kAny},
    {false, false, 16, 8, Y, 1, 0, 0, 0, 257, 1, kAny, kAny, kAny},
    {true, false, 16, 8, F, 1, 0, 0, 0, 32768, 127, kAny, kAny, kAny},
    {true, false, 16, 8, V, 1, 0, 0, 0, 65278, 254, kAny, kAny, kAny},
    {false, false, 16, 8, Y, 1, 0, 0, 0, 65534, 254, kAny, kAny, kAny},
    {false, false, 16, 8, Y, 1, 0, 0, 0, 65535, 255, kAny, kAny, kAny},
    // 8-bit output with 8-bit alpha: the byte is the plane value's low 8 bits.
    {false, false, 8, 8, Y, 1, 0, 0, 0, 0, 0, 128, 128, 128},
    {false, false, 8, 8, Y, 1, 0, 0, 0, 1, 1, kAny, kAny, kAny},
    {true, false, 8, 8, F, 1, 0, 0, 0, 128, 128, kAny, kAny, kAny},
    {false, false, 8, 8, Y, 1, 0, 0, 0, 255, 255, kAny, kAny, kAny},
    {false, false, 8, 8, Y, 1, 0, 0, 0, 256, 0, kAny, kAny, kAny},
    {true, false, 8, 8, V, 1, 0, 0, 0, 300, 44, kAny, kAny, kAny},
    {false, false, 8, 8, Y, 1, 0, 0, 0, 65535, 255, kAny, kAny, kAny},
    // A, Y', Cb, Cr bytes.
    {false, false, 0, 8, Y, 1, -300, -256, -255, 0, kAny, 0, 0, 1},
    {false, false, 0, 8, Y, 1, -2, -1, 0, 0, kAny, 127, 128, 128},
    {false, false, 0, 8, Y, 1, 1, 0.99999994f, 253, 0, kAny, 129, 129, 255},
    {false, false, 0, 8, Y, 1, 1e6f, -1e6f, kNaN, 0, kAny, 255, 0, 0},
    // A, R, G, B bytes, grey samples.
    {true, false, 0, 8, F, 1, -224, 0, 0, 0, kAny, 0, 0, 0},
    {true, false, 0, 8, F, 1, 0, 0, 0, 0, kAny, 130, 130, 130},
    {true, false, 0, 8, F, 1, 214, 0, 0, 0, kAny, 255, 255, 255},
    {true, false, 0, 8, F, 1, -151, 0, 0, 0, kAny, 43, 43, 43},
    {true, false, 0, 8, F, 1, -5, 0, 0, 0, kAny, 128, 128, 128},
    {true, false, 0, 8, V, 1, -224, 0, 0, 0, kAny, 16, 16, 16},
    {true, false, 0, 8, V, 1, 0, 0, 0, 0, kAny, 128, 128, 128},
    {true, false, 0, 8, V, 1, 214, 0, 0, 0, kAny, 235, 235, 235},
    {true, false, 0, 8, V, 1, -151, 0, 0, 0, kAny, 53, 53, 53},
    {true, false, 0, 8, V, 1, -5, 0, 0, 0, kAny, 126, 126, 126},
    {true, false, 0, 8, V, 1, 177, 0, 0, 0, kAny, 217, 217, 217},
    {true, false, 0, 8, V, 1, 300, 0, 0, 0, kAny, 255, 255, 255},
    {true, false, 0, 8, V, 1, -300, 0, 0, 0, kAny, 0, 0, 0},
    {true, false, 0, 8, V, 1, -256, 0, 0, 0, kAny, 0, 0, 0},
    {true, false, 0, 8, V, 1, 255, 0, 0, 0, kAny, 255, 255, 255},
    {true, false, 0, 8, F, 1, 1e6f, 0, 0, 0, kAny, 255, 255, 255},
    {true, false, 0, 8, F, 1, -1e6f, 0, 0, 0, kAny, 0, 0, 0},
    // A, R, G, B bytes with the weights of matrix 1.
    {true, false, 0, 8, F, 1, -224, 0, 224, 0, kAny, 201, 0, 0},
    {true, false, 0, 8, V, 1, -224, 0, 224, 0, kAny, 188, 0, 16},
    {true, false, 0, 8, F, 1, -197, -158, 4, 0, kAny, 19, 32, 0},
};

// Each worked value through every kernel it applies to, with the macroblock
// whole and cut (16 and 5 visible columns): every visible pixel carries it.
TEST(Writer4444FullSSE2Value, WorkedValues) {
    for (const Example& e : kExamples) {
        for (const KernelCase& k : kKernels) {
            if (k.argb != e.argb || k.words != e.words) continue;
            // A row with alphaBits 0 runs on the kernels of both alpha depths, which must then
            // give the same colour samples.
            if (e.alphaBits != 0 && e.alphaBits != k.alphaBits) continue;
            const size_t pixelBytes = k.words ? 8 : 4;
            // With 16 columns both eight-pixel halves of a row are whole; with 5 the first half is
            // cut and the second has no visible pixel.
            for (uint32_t cols : {16u, 5u}) {
                Blocks b;
                // Constant planes make the result independent of how the 256 samples are arranged
                // in blocks, so one expected value holds for every pixel. Sample placement is not
                // tested here.
                for (int i = 0; i < 256; ++i) {
                    b.y[i] = e.vY;
                    b.cb[i] = e.vCb;
                    b.cr[i] = e.vCr;
                }
                std::vector<uint16_t> alpha(256, e.alpha);
                // The image is only as wide as the visible columns, so a kernel that stores all 16
                // pixels of a 5-column view writes outside the area that untouchedOutside allows
                // at the end.
                GuardedImage img(cols * pixelBytes, 16, false);
                const PixelBuffer v = MakeView(img.base(), img.rowBytes(), cols, 16, 4, e.bits,
                                               e.coding, e.matrix, 1080, 0,
                                               k.alphaBits == 16 ? 2 : 1);
                const Writer4444 w(v, k.alphaBits, 16);
                // The kernel is reached through the writer and not called directly, so this ties
                // the values below to the kernel named in the failure message.
                ASSERT_EQ(w.kernels[0], k.kernel);
                w.WriteMacroblock(0, b.y, b.cb, b.cr, alpha.data());
                const int expected[4] = {e.a, e.c1, e.c2, e.c3};
                for (uint32_t r = 0; r < 16; ++r) {
                    for (uint32_t c = 0; c < cols; ++c) {
                        for (int i = 0; i < 4; ++i) {
                            if (expected[i] == kAny) continue;
                            // ASSERT stops at the first wrong sample; a broken kernel would
                            // otherwise report up to 16 * 16 * 4 failures for a single row.
                            ASSERT_EQ(SampleAt(img.row(r) + c * pixelBytes, k.words, i),
                                      uint32_t(expected[i]))
                                << k.name << " bits " << e.bits << " coding " << e.coding
                                << " samples " << e.vY << ' ' << e.vCb << ' ' << e.vCr
                                << " alpha " << e.alpha << " sample " << i << " cols " << cols;
                        }
                    }
                }
                ASSERT_TRUE(img.untouchedOutside(cols * pixelBytes, 16));
            }
        }
    }
}

// The ARGB word kernels add G's terms in two orders: chroma terms first in a
// block row whose eight pixels are all visible, the Cb term to y first in a
// cut one. The byte kernels always add the Cb term first.
TEST(Writer4444FullSSE2Value, GreenSummingOrderFollowsTheBlockRow) {
    // No pixel is written through this view, so it needs no memory. The probe only serves as the
    // writer argument of the reference conversion.
    const PixelBuffer probeView = MakeView(nullptr, 0, 16, 16, 4, 16, ::FullRangeARGB, 1);
    const Writer4444 probe(probeView, 16, 16);
    // The seed fixes the generator's output, but the standard leaves the algorithm of
    // uniform_real_distribution open, so the triple found can differ between standard libraries.
    // Nothing below may rely on its exact values.
    std::mt19937 rng(2024);
    float s[3] = {0, 0, 0};
    int32_t whole[3], cut[3];
    bool found = false;
    // The two orders differ only in float rounding, which seldom changes the final integer, hence
    // the long search. The loop tests found before it draws again, so s still holds the separating
    // triple on exit.
    for (int i = 0; i < 1000000 && !found; ++i) {
        for (float& x : s) x = std::uniform_real_distribution<float>(-250.0f, 250.0f)(rng);
        // The flag selects the order: false adds the chroma terms first, true adds the Cb term to
        // y first. Index 1 of the result is G.
        ref::sse2::ConvertRGB(probe, s[0], s[1], s[2], false, whole);
        ref::sse2::ConvertRGB(probe, s[0], s[1], s[2], true, cut);
        found = whole[1] != cut[1];
    }
    // Without a separating triple whole[1] equals cut[1], and the checks below would pass for
    // either order.
    ASSERT_TRUE(found) << "no sample triple separates the two orders";

    Blocks b;
    for (int i = 0; i < 256; ++i) {
        b.y[i] = s[0];
        b.cb[i] = s[1];
        b.cr[i] = s[2];
    }
    std::vector<uint16_t> alpha(256, 65535);
    struct Case {
        uint32_t cols, column;
        bool wholeOrder;
    };
    // The order depends on the eight-pixel block row that holds the column, not on the whole image
    // row. At 12 columns, columns 0-7 are whole and 8-11 belong to a cut block row, so one image
    // row uses both orders. 8 and 9 columns are the edges: column 7 of 8 is still whole, and
    // column 8 of 9 stands alone in a cut block row.
    const Case cases[] = {{16, 0, true}, {16, 15, true}, {12, 0, true},  {12, 8, false},
                          {12, 11, false}, {5, 0, false}, {8, 7, true},  {9, 8, false}};
    for (const Case& c : cases) {
        GuardedImage img(c.cols * 8, 16, true);
        const PixelBuffer v =
            MakeView(img.base(), img.rowBytes(), c.cols, 16, 4, 16, ::FullRangeARGB, 1);
        const Writer4444 w(v, 16, 16);
        w.WriteMacroblock(0, b.y, b.cb, b.cr, alpha.data());
        // One row from the upper and one from the lower half of the macroblock, so that both rows
        // of blocks are covered.
        for (uint32_t r : {0u, 9u}) {
            // Sample 2 is G, since a stored pixel is A, R, G, B, while index 1 of the reference
            // result is G because that array has no alpha.
            EXPECT_EQ(SampleAt(img.row(r) + c.column * 8, true, 2),
                      uint32_t(c.wholeOrder ? whole[1] : cut[1]))
                << "cols " << c.cols << " column " << c.column << " row " << r;
        }
    }

    // Bytes: the worked triple whose G is 32 in this order and 31 in any other,
    // in a whole macroblock.
    for (int i = 0; i < 256; ++i) {
        // The same triple ends kExamples, where all three colours are checked: R 19, G 32, B 0.
        b.y[i] = -197;
        b.cb[i] = -158;
        b.cr[i] = 4;
    }
    for (unsigned alphaBits : {8u, 16u}) {
        GuardedImage img(16 * 4, 16, false);
        const PixelBuffer v =
            MakeView(img.base(), img.rowBytes(), 16, 16, 4, 8, ::FullRangeARGB, 1);
        const Writer4444 w(v, alphaBits, 16);
        // Alpha is not checked here, so 255 serves both alpha depths although it is a tiny value
        // on the 16-bit scale.
        std::vector<uint16_t> a8(256, 255);
        w.WriteMacroblock(0, b.y, b.cb, b.cr, a8.data());
        for (uint32_t c : {0u, 8u, 15u}) EXPECT_EQ(img.row(3)[c * 4 + 2], 32) << c;
    }
}

// --- Kernel choice of the SSE2 writer ---------------------------------------

// The expected kernel of each slot, from the choice tables: ARGB kernels only
// for the two ARGB codings (in every slot), A16 only for 16-bit stream alpha,
// 16-bit word kernels at 10 bits and more, reduced-size kernels of slots 3-5
// at 8 bits only, slots 6-8 for YCbCr444ReducedDeep or YCbCr at 16 bits.
void ExpectedSlots(uint32_t bits, uint32_t coding, unsigned alphaBits, Kernel out[8]) {
    using namespace vintrel::sse2;
    const bool argb = coding == ::FullRangeARGB || coding == ::VideoRangeARGB;
    // An exact comparison: any other alpha depth, even 0 or 32, is expected to get the A8 kernels.
    const bool a16 = alphaBits == 16;
    const bool deep = bits >= 9;
    const bool eight = bits == 8;
    if (argb) {
        out[0] = deep ? (a16 ? Write4444ARGBU16A16 : Write4444ARGBU16A8)
                      : (a16 ? Write4444ARGBU8A16 : Write4444ARGBU8A8);
        out[1] = deep ? (a16 ? Write4444ARGBU16A16FromInt16 : Write4444ARGBU16A8FromInt16)
                      : (a16 ? Write4444ARGBU8A16FromInt16 : Write4444ARGBU8A8FromInt16);
        out[2] = !eight ? nullptr : a16 ? Write4444HalfARGBU8A16FromInt16 : Write4444HalfARGBU8A8FromInt16;
        out[3] = !eight ? nullptr
                        : a16 ? Write4444QuarterARGBU8A16FromInt16 : Write4444QuarterARGBU8A8FromInt16;
        // Unlike the half and quarter ARGB slots, this one has a single kernel for both alpha
        // depths.
        out[4] = !eight ? nullptr : Write4444EighthARGBU8FromInt16;
    } else {
        out[0] = deep ? (a16 ? Write4444AYCbCrU16A16 : Write4444AYCbCrU16A8)
                      : (a16 ? Write4444AYCbCrU8A16 : Write4444AYCbCrU8A8);
        out[1] = deep ? (a16 ? Write4444AYCbCrU16A16FromInt16 : Write4444AYCbCrU16A8FromInt16)
                      : (a16 ? Write4444AYCbCrU8A16FromInt16 : Write4444AYCbCrU8A8FromInt16);
        out[2] = !eight ? nullptr
                        : a16 ? Write4444HalfAYCbCrU8A16FromInt16 : Write4444HalfAYCbCrU8A8FromInt16;
        // Here the quarter size already shares one kernel between the alpha depths, whereas the
        // ARGB branch still has two.
        out[3] = !eight ? nullptr : Write4444QuarterAYCbCrU8FromInt16;
        out[4] = !eight ? nullptr : Write4444EighthAYCbCrU8FromInt16;
    }
    // YCbCr444ReducedDeep qualifies at every depth, so at 8 bits slots 3-5 and 6-8 are all filled.
    // YCbCr qualifies only at 16 bits, where slots 3-5 are empty. Alpha depth plays no part.
    const bool reducedDeep =
        coding == ::YCbCr444ReducedDeep || (coding == ::YCbCr && bits == 16);
    out[5] = reducedDeep ? Write4444HalfAYCbCrU16 : nullptr;
    out[6] = reducedDeep ? Write4444QuarterAYCbCrU16 : nullptr;
    out[7] = reducedDeep ? Write4444EighthAYCbCrU16 : nullptr;
}

// Compares the select functions and the kernel table stored in a constructed writer with
// ExpectedSlots, so a writer that fills its slots in the wrong order fails even when each select
// function is right.
TEST(Writer4444FullSSE2Choice, EverySlotForEveryDepthCodingAndAlphaDepth) {
    using namespace vintrel::sse2;
    for (uint32_t bits : {8u, 10u, 15u, 16u}) {
        // The list goes beyond the named codings, up to 0xFFFFFFFF: a value that is neither ARGB
        // coding is expected to get the AYCbCr kernels, not an empty slot 1 or 2.
        for (uint32_t coding : {0u, 1u, 2u, 3u, 4u, 7u, 0xFFFFFFFFu}) {
            for (unsigned alphaBits : {8u, 16u, 0u, 1u, 2u, 32u}) {
                const PixelBuffer v = MakeView(nullptr, 0, 16, 16, 4, bits, coding);
                Kernel expected[8];
                ExpectedSlots(bits, coding, alphaBits, expected);
                // The select functions count slots from 1 and the arrays from 0, so Kernel1
                // belongs at index 0.
                const Kernel chosen[8] = {
                    SelectSlice4444Kernel1(v, alphaBits), SelectSlice4444Kernel2(v, alphaBits),
                    SelectSlice4444Kernel3(v, alphaBits), SelectSlice4444Kernel4(v, alphaBits),
                    SelectSlice4444Kernel5(v, alphaBits), SelectSlice4444Kernel6(v, alphaBits),
                    SelectSlice4444Kernel7(v, alphaBits), SelectSlice4444Kernel8(v, alphaBits)};
                const Writer4444 w(v, alphaBits, 16);
                for (int slot = 0; slot < 8; ++slot) {
                    EXPECT_EQ(chosen[slot], expected[slot])
                        << "slot " << slot + 1 << " bits " << bits << " coding " << coding
                        << " alphaBits " << alphaBits;
                    EXPECT_EQ(w.kernels[slot], expected[slot]) << "writer slot " << slot + 1;
                }
            }
        }
    }
    // Rows named by the choice tables.
    const PixelBuffer argb8 = MakeView(nullptr, 0, 16, 16, 4, 8, ::FullRangeARGB);
    // These rows are written out by hand and do not go through ExpectedSlots, so a mistake shared
    // by that helper and the select functions can still show up.
    EXPECT_EQ(SelectSlice4444Kernel1(argb8, 16), Write4444ARGBU8A16);
    EXPECT_EQ(SelectSlice4444Kernel5(argb8, 16), Write4444EighthARGBU8FromInt16);
    EXPECT_EQ(SelectSlice4444Kernel6(argb8, 16), nullptr);
    const PixelBuffer ycc8 = MakeView(nullptr, 0, 16, 16, 4, 8, ::YCbCr);
    EXPECT_EQ(SelectSlice4444Kernel1(ycc8, 8), Write4444AYCbCrU8A8);
    // Slot 4 must not depend on alpha depth for YCbCr at 8 bits.
    EXPECT_EQ(SelectSlice4444Kernel4(ycc8, 8), SelectSlice4444Kernel4(ycc8, 16));
    const PixelBuffer deep444 = MakeView(nullptr, 0, 16, 16, 4, 8, ::YCbCr444ReducedDeep);
    EXPECT_EQ(SelectSlice4444Kernel1(deep444, 16), Write4444AYCbCrU8A16);
    EXPECT_EQ(SelectSlice4444Kernel3(deep444, 16), Write4444HalfAYCbCrU8A16FromInt16);
    EXPECT_EQ(SelectSlice4444Kernel6(deep444, 16), Write4444HalfAYCbCrU16);
    // The 4:2:2 coding gets word kernels at full size because of its 10 bits, but slots 6-8 stay
    // empty: only the 4:4:4 reduced coding, or YCbCr at 16 bits, fills them.
    const PixelBuffer deep422 = MakeView(nullptr, 0, 16, 16, 4, 10, ::YCbCr422ReducedDeep);
    EXPECT_EQ(SelectSlice4444Kernel1(deep422, 8), Write4444AYCbCrU16A8);
    EXPECT_EQ(SelectSlice4444Kernel6(deep422, 8), nullptr);
}

}  // namespace
