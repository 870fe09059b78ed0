// The full-size kernels of the 4:4:4 writer (frames without alpha), both
// operations (float and 16-bit samples), once per target: the documented
// example values; (Writer444FullCrossTarget) how far the two targets may
// differ; the kernel choice; and the calls that write nothing. The sweeps
// against the references are in writers444_full_test.cpp. Where a test draws
// random samples for both targets from one generator, each target's instance
// draws the whole sequence and runs its own share, so every target sees the
// samples it saw when one test ran both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/writer.h"
#include "platform/cpu.h"
#include "support/kernel_harness.h"
#include "support/reference444_full.h"
#include "support/test_support.h"
#include "writers/444/kernels444.h"
#include "support/full444_harness.h"

using namespace vintrel_test::full444;

namespace {

// --- documented example values ---------------------------------------------------

using vintrel_test::kOnAVX2;
using vintrel_test::kOnBoth;
using vintrel_test::kOnSSE2;
// Bit flags: an example can ask for one operation or for both, and the test masks them one at a
// time.
enum Ops { kFloat = 1, kInt16 = 2, kBothOps = 3 };

// One input colour with the codes it must store. Every pixel of the macroblock gets the same three
// samples, so the expected values hold at every visible position, and only the path taken, chosen
// through columns, can change them.
struct Example {
    // A set of targets, tested with inSet, because some results differ between SSE2 and AVX2.
    int targets;
    int ops;
    uint32_t bits, coding, matrix;
    uint32_t columns;  // 16: eight-pixel runs only; 5: cut half-rows only
    float vY, vCb, vCr;
    uint32_t c0, c1, c2;  // expected R, G, B or Y', Cb, Cr
};

// Marks a depth without a documented value. No stored sample can equal it, as the widest ones have
// 16 bits.
constexpr uint32_t kNone = 0xFFFFFFFFu;

std::vector<Example> Examples() {
    std::vector<Example> e;
    // Y'CbCr: one value per depth for v in every component, the same on both
    // targets, both paths and both operations (whole numbers only for int16).
    const struct {
        // At 8, 10 and 16 bits the rows are (v + 256) times 1/2, 2 and 128, halves rounded up,
        // then clamped: -255 gives 0.5, 2 and 128, stored as 1, 2 and 128. At 15 bits the factor
        // is 64, with one added from 16384 upwards, so -1 stores 16320 but 0 stores 16385.
        float v;
        uint32_t at[4];  // 8, 10, 15, 16 bits
    } ycc[] = {{-300, {0, 0, 0, 0}},           {-256, {0, 0, 0, 0}},
               {-255, {1, 2, 64, 128}},        {-1, {128, 510, 16320, 32640}},
               {0, {128, 512, 16385, 32768}},  {1, {129, 514, 16449, 32896}},
               {255, {255, 1022, 32705, 65408}}, {256, {255, 1023, 32768, 65535}},
               {252, {254, kNone, kNone, kNone}}, {253, {255, kNone, kNone, kNone}},
               {1000000, {255, 1023, 32768, 65535}}, {-1000000, {0, 0, 0, 0}},
               {32767, {255, 1023, 32768, 65535}}, {-32768, {0, 0, 0, 0}}};
    for (const auto& y : ycc)
        for (int d = 0; d < 4; ++d)
            for (uint32_t cols : {16u, 5u}) {
                if (y.at[d] == kNone) continue;
                // The table holds whole numbers only, so the range alone decides whether a row can
                // also run from 16-bit samples; the rows of plus and minus 1000000 are float only.
                const bool whole16 = std::fabs(y.v) <= 32768;
                e.push_back({kOnBoth, whole16 ? kBothOps : kFloat, kDepths[d], YCbCr, 1, cols, y.v,
                             y.v, y.v, y.at[d], y.at[d], y.at[d]});
            }
    // Grey ARGB (zero chroma): both targets where they agree.
    const struct {
        // Grey scales (vY + 224) / 438, which runs from 0 at -224 to 1 at 214. For vY = 0 at 8
        // bits, full range gives 224 / 438 * 255 = 130.4, stored as 130, and video range 16 + 219
        // * 224 / 438 = 128. Video range is clamped to the whole code range, not to 16..235, which
        // is why 1000000 stores 255.
        float vY;
        uint32_t coding;
        uint32_t at[4];
    } grey[] = {{-224, FullRangeARGB, {0, 0, 0, 0}},
                {-224, VideoRangeARGB, {16, 64, 2048, 4096}},
                {214, FullRangeARGB, {255, 1023, 32768, 65535}},
                {214, VideoRangeARGB, {235, 940, 30081, 60160}},
                {0, FullRangeARGB, {130, 523, 16758, 33516}},
                {1000000, FullRangeARGB, {255, 1023, 32768, 65535}},
                {1000000, VideoRangeARGB, {255, 1023, 32768, 65535}},
                {-1000000, VideoRangeARGB, {0, 0, 0, 0}}};
    for (const auto& g : grey)
        for (int d = 0; d < 4; ++d)
            for (uint32_t cols : {16u, 5u})
                e.push_back({kOnBoth, kFloat, kDepths[d], g.coding, 1, cols, g.vY, 0, 0, g.at[d],
                             g.at[d], g.at[d]});
    // Adds a grey example: with zero chroma R, G and B are equal, so one expected value serves all
    // three.
    auto greyAt = [&](int targets, int ops, uint32_t bits, uint32_t coding, uint32_t cols, float vY,
                      uint32_t v) { e.push_back({targets, ops, bits, coding, 1, cols, vY, 0, 0, v, v, v}); };
    // Where the AVX2 paths split: eight-pixel runs (16) and cut half-rows (5).
    greyAt(kOnAVX2, kFloat, 15, VideoRangeARGB, 16, 0, 16384);
    // Same input and depth as the line above but one code higher, so an expected value can depend
    // on the number of columns as well as on the colour.
    greyAt(kOnAVX2, kFloat, 15, VideoRangeARGB, 5, 0, 16385);
    // The other depths store the same mid-grey on both paths; 15 bits is skipped because its two
    // values are listed above.
    for (int d = 0; d < 4; ++d)
        if (kDepths[d] != 15)
            for (uint32_t cols : {16u, 5u})
                greyAt(kOnAVX2, kFloat, kDepths[d], VideoRangeARGB, cols, 0,
                       kDepths[d] == 8 ? 128 : kDepths[d] == 10 ? 512 : 32768);
    // vY = -5 is exactly half of full range: 219 / 438. That makes 127.5 at 8 bits, 511.5 at 10
    // and 32767.5 at 16, where rounding decides the code, but a whole 16384 at 15 bits. The two
    // paths round the 10-bit and 16-bit halves differently and the 8-bit one alike.
    greyAt(kOnAVX2, kFloat, 8, FullRangeARGB, 16, -5, 127);
    greyAt(kOnAVX2, kFloat, 8, FullRangeARGB, 5, -5, 127);
    greyAt(kOnAVX2, kFloat, 10, FullRangeARGB, 16, -5, 511);
    greyAt(kOnAVX2, kFloat, 10, FullRangeARGB, 5, -5, 512);
    greyAt(kOnAVX2, kFloat, 15, FullRangeARGB, 16, -5, 16384);
    greyAt(kOnAVX2, kFloat, 15, FullRangeARGB, 5, -5, 16384);
    greyAt(kOnAVX2, kFloat, 16, FullRangeARGB, 16, -5, 32767);
    greyAt(kOnAVX2, kFloat, 16, FullRangeARGB, 5, -5, 32768);
    for (uint32_t cols : {16u, 5u}) {
        // Only the 8-bit value is a half: 16 + 219 * 223 / 438 = 127.5, which goes down to 127
        // here. The deeper ones are whole numbers, such as 64 + 876 * 223 / 438 = 510.
        greyAt(kOnAVX2, kFloat, 8, VideoRangeARGB, cols, -1, 127);
        greyAt(kOnAVX2, kFloat, 10, VideoRangeARGB, cols, -1, 510);
        greyAt(kOnAVX2, kFloat, 15, VideoRangeARGB, cols, -1, 16320);
        greyAt(kOnAVX2, kFloat, 16, VideoRangeARGB, cols, -1, 32640);
    }
    // The SSE2 kernels, float and 16-bit samples alike.
    for (uint32_t cols : {16u, 5u}) {
        greyAt(kOnSSE2, kBothOps, 8, FullRangeARGB, cols, 0, 130);
        greyAt(kOnSSE2, kBothOps, 10, FullRangeARGB, cols, 0, 523);
        greyAt(kOnSSE2, kBothOps, 16, FullRangeARGB, cols, 0, 33516);
        greyAt(kOnSSE2, kBothOps, 8, VideoRangeARGB, cols, 0, 128);
        greyAt(kOnSSE2, kBothOps, 10, VideoRangeARGB, cols, 0, 512);
        greyAt(kOnSSE2, kBothOps, 16, VideoRangeARGB, cols, 0, 32768);
        // The next three are exact halves that SSE2 rounds up: 127.5 to 128, 42.5 to 43 (vY + 224
        // = 73, a sixth of 438) and, in video range, 125.5 to 126. The AVX2 rows below use the
        // same inputs and go down.
        greyAt(kOnSSE2, kBothOps, 8, FullRangeARGB, cols, -5, 128);
        greyAt(kOnSSE2, kBothOps, 8, FullRangeARGB, cols, -151, 43);
        greyAt(kOnSSE2, kBothOps, 8, VideoRangeARGB, cols, -5, 126);
        // 8 bits from 16-bit samples on AVX2: mid-grey halves often round down.
        greyAt(kOnAVX2, kInt16, 8, FullRangeARGB, cols, -5, 127);
        greyAt(kOnAVX2, kInt16, 8, FullRangeARGB, cols, -151, 42);
        greyAt(kOnAVX2, kInt16, 8, VideoRangeARGB, cols, -5, 125);
        // The ends of the range are whole codes, so no rounding is involved and both targets must
        // agree.
        greyAt(kOnBoth, kInt16, 8, FullRangeARGB, cols, -224, 0);
        greyAt(kOnBoth, kInt16, 8, FullRangeARGB, cols, 214, 255);
        greyAt(kOnBoth, kInt16, 8, VideoRangeARGB, cols, -224, 16);
        greyAt(kOnBoth, kInt16, 8, VideoRangeARGB, cols, 214, 235);
        // 16-bit output from 16-bit samples, one arithmetic for every pixel.
        for (int targets : {kOnSSE2, kOnAVX2}) {
            greyAt(targets, kInt16, 10, FullRangeARGB, cols, -224, 0);
            greyAt(targets, kInt16, 10, FullRangeARGB, cols, 0, 523);
            greyAt(targets, kInt16, 10, FullRangeARGB, cols, 214, 1023);
            greyAt(targets, kInt16, 10, VideoRangeARGB, cols, -224, 64);
            // Video-range mid-grey is also a whole number at these depths, 64 + 876 * 224 / 438 =
            // 512 at 10 bits.
            greyAt(targets, kInt16, 10, VideoRangeARGB, cols, 0, 512);
            greyAt(targets, kInt16, 10, VideoRangeARGB, cols, 214, 940);
            greyAt(targets, kInt16, 16, VideoRangeARGB, cols, -224, 4096);
            greyAt(targets, kInt16, 16, VideoRangeARGB, cols, 0, 32768);
            greyAt(targets, kInt16, 16, VideoRangeARGB, cols, 214, 60160);
            greyAt(targets, kInt16, 15, FullRangeARGB, cols, 214, 32768);
        }
        // Full-range BT.709 colours at 8 bits, vY = 0.
        e.push_back({kOnSSE2, kBothOps, 8, FullRangeARGB, 1, cols, 0, 224, 0, 130, 107, 255});
        // Now B keeps the grey level and R is clamped; G is 130.4 - 0.4681 * 0.5 * 255 = 70.7,
        // stored as 71.
        e.push_back({kOnSSE2, kBothOps, 8, FullRangeARGB, 1, cols, 0, 0, 224, 255, 71, 130});
        // BT.709: the one-pixel path of the AVX2 8-bit kernel orders G's terms
        // the other way.
        e.push_back({kOnSSE2, kBothOps, 8, FullRangeARGB, 1, cols, 50, -181, 65, 218, 162, 0});
        // G comes to 159.52 + 19.30 - 17.32, almost exactly 161.5, so the rounding error of the
        // float additions picks the code and their order matters: 162 in the eight-pixel runs, 161
        // in the cut half-rows.
        e.push_back({kOnAVX2, kBothOps, 8, FullRangeARGB, 1, cols, 50, -181, 65, 218,
                     cols == 16 ? 162u : 161u, 0});
        // 16-bit extremes never wrap.
        e.push_back({kOnBoth, kInt16, 8, FullRangeARGB, 1, cols, 32767, 32767, 32767, 255, 255, 255});
        e.push_back({kOnBoth, kInt16, 8, FullRangeARGB, 1, cols, -32768, -32768, -32768, 0, 0, 0});
    }
    return e;
}

// Runs each example through the kernel and through the reference and compares both with the
// written-down numbers, not with each other. An error that kernel and reference share would
// therefore still fail.
TEST_P(Writer444Full, DocumentedExampleValues) {
    for (const Example& x : Examples()) {
        {
            const OptimizationTarget path = target();
            if (!vintrel_test::inSet(x.targets, target())) continue;
            for (bool fromInt16 : {false, true}) {
                if (!(x.ops & (fromInt16 ? kInt16 : kFloat))) continue;
                const Config c{path, fromInt16, x.bits, x.coding, x.matrix};
                Samples s;
                // Fills all 256 samples of each component, so no pixel can pick up a different
                // value wherever the kernel reads it from.
                for (int k = 0; k < 256; ++k) {
                    s.f[0][k] = x.vY;
                    s.f[1][k] = x.vCb;
                    s.f[2][k] = x.vCr;
                    s.i[0][k] = int16_t(x.vY);
                    s.i[1][k] = int16_t(x.vCb);
                    s.i[2][k] = int16_t(x.vCr);
                }
                // The row always has room for 16 pixels of four samples, even when only 5 are
                // visible, so writes into the hidden columns can be detected.
                const size_t rowBytes = 16 * 4 * BytesPerSample(x.bits);
                GuardedImage got(rowBytes, 16, false, 16);
                GuardedImage want(rowBytes, 16, false, 16);
                RunKernel(c, got, x.columns, 16, 0, s);
                RunReference(c, want, x.columns, 16, 0, s);
                // The expected alpha, checked as sample 0 of every pixel: opaque is the largest
                // code of the depth, and at 15 bits that is 32768, not 32767.
                const uint32_t maxSample = x.bits == 8 ? 255 : x.bits == 10 ? 1023 : x.bits == 15 ? 32768 : 65535;
                for (size_t r = 0; r < 16; ++r)
                    for (size_t col = 0; col < x.columns; ++col) {
                        for (const GuardedImage* img : {&got, &want}) {
                            const char* who = img == &got ? "kernel" : "reference";
                            ASSERT_EQ(Stored(*img, x.bits, r, col, 0), maxSample) << Describe(c) << " " << who;
                            ASSERT_EQ(Stored(*img, x.bits, r, col, 1), x.c0)
                                << Describe(c) << " " << who << " cols " << x.columns << " v " << x.vY
                                << " " << x.vCb << " " << x.vCr;
                            ASSERT_EQ(Stored(*img, x.bits, r, col, 2), x.c1)
                                << Describe(c) << " " << who << " cols " << x.columns << " v " << x.vY
                                << " " << x.vCb << " " << x.vCr;
                            ASSERT_EQ(Stored(*img, x.bits, r, col, 3), x.c2)
                                << Describe(c) << " " << who << " cols " << x.columns << " v " << x.vY
                                << " " << x.vCb << " " << x.vCr;
                        }
                    }
                // With 5 columns at 8 bits, only the first 20 bytes of each row may have changed.
                EXPECT_TRUE(got.untouchedOutside(x.columns * 4 * BytesPerSample(x.bits), 16));
            }
        }
    }
}

// Video-range grey ramp at 8 bits from 16-bit samples: every level with
// vY + 224 odd lies exactly on a half; the SSE2 kernel rounds all 219 up, the
// AVX2 kernel 78 of them down.
TEST(Writer444FullCrossTarget, AVX2AndSSE2RoundVideoRangeGreyRampHalvesAsListed) {
    // This test and the next compare the two targets within one body, so they are plain TESTs
    // rather than instances per target, and need AVX2 present.
    VINTREL_REQUIRE_AVX2();
    int sse2Up = 0, avx2Down = 0, halves = 0;
    for (int vY = -224; vY <= 214; ++vY) {
        // Value-initialized, so both chroma components are zero and each level is a pure grey.
        Samples s{};
        for (int k = 0; k < 256; ++k) s.i[0][k] = int16_t(vY);
        uint32_t got[2];
        for (int t = 0; t < 2; ++t) {
            GuardedImage img(64, 1, false, 16);
            RunKernel({t ? AVX2 : SSE2, true, 8, VideoRangeARGB}, img, 16, 1, 0, s);
            got[t] = Stored(img, 8, 0, 0, 1);
            // Compares R of the first pixel with G of the last: a grey must not depend on the
            // component or on the position in the row.
            ASSERT_EQ(got[t], Stored(img, 8, 0, 15, 2));
        }
        // An even vY + 224 makes 219 * (vY + 224) / 438 a whole number, so there is nothing to
        // round and the targets must match.
        if ((vY + 224) % 2 == 0) {
            EXPECT_EQ(got[0], got[1]) << vY;
            continue;
        }
        ++halves;
        // The integer division drops the half, 16 is the black level, and the final 1 rounds up.
        // For vY = -5 it is 219 * 219 / 438 = 109 (from 109.5), so up is 126; SSE2 stores that and
        // AVX2 may store 125.
        const uint32_t up = uint32_t((219 * (vY + 224) / 438) + 16 + 1);  // 219 * odd / 438 = k + 1/2
        sse2Up += got[0] == up;
        avx2Down += got[1] == up - 1;
        EXPECT_TRUE(got[1] == up || got[1] == up - 1) << vY;
    }
    // The 439 levels from -224 to 214 split into 219 odd and 220 even offsets, so this also
    // confirms that the loop covered the whole ramp.
    EXPECT_EQ(halves, 219);
    EXPECT_EQ(sse2Up, 219);
    // An exact count, not a bound: a change to the order of the AVX2 arithmetic that moves even
    // one half will show up here.
    EXPECT_EQ(avx2Down, 78);
}

// --- the two targets ---------------------------------------------------------------

// AY'CbCr kernels store the same values on both targets; ARGB kernels may
// differ by one code value, never more. The differing samples are counted.
TEST(Writer444FullCrossTarget, AVX2AgreesWithSSE2WithinOneCodeValue) {
    VINTREL_REQUIRE_AVX2();
    // The fixed seed makes the samples, and so the printed counts, repeatable. The generator runs
    // on through all the loops, so adding or removing a case changes the samples of the cases
    // after it.
    std::mt19937 rng(2020);
    for (bool fromInt16 : {false, true})
        for (uint32_t bits : kDepths)
            for (uint32_t coding : kCodings)
                for (uint32_t matrix : {1u, 6u, 9u}) {
                    // The matrix matters only for the conversion to R'G'B', so the other codings
                    // are run once, with matrix 1.
                    if (!vintrel::IsARGBCoding(coding) && matrix != 1) continue;
                    long samples = 0, differ = 0;
                    int worst = 0;
                    for (int rep = 0; rep < 24; ++rep) {
                        // Every third repetition covers the full 16 columns and the others a cut
                        // width: rep 1 gives 2, rep 2 gives 3 and rep 16 gives 1. Both the
                        // eight-pixel runs and the cut half-rows are thus compared.
                        const size_t cut = rep % 3 == 0 ? 16 : size_t(1 + rep % 16);
                        Samples s;
                        Fill(s, rng, false);
                        const size_t rowBytes = 16 * 4 * BytesPerSample(bits);
                        GuardedImage a(rowBytes, 16, false, 16), b(rowBytes, 16, false, 16);
                        // Both targets read the same samples at the same width, so any difference
                        // comes from the kernels.
                        RunKernel({SSE2, fromInt16, bits, coding, matrix}, a, cut, 16, 0, s);
                        RunKernel({AVX2, fromInt16, bits, coding, matrix}, b, cut, 16, 0, s);
                        for (size_t r = 0; r < 16; ++r)
                            for (size_t col = 0; col < cut; ++col)
                                for (int k = 0; k < 4; ++k) {
                                    // The codes are unsigned, so they are converted before
                                    // subtracting; otherwise a difference of -1 would wrap.
                                    const int d = int(Stored(a, bits, r, col, k)) - int(Stored(b, bits, r, col, k));
                                    ++samples;
                                    differ += d != 0;
                                    worst = std::max(worst, std::abs(d));
                                }
                    }
                    const Config c{AVX2, fromInt16, bits, coding, matrix};
                    // For ARGB only the largest difference is a requirement. How many samples
                    // differ is printed for information and can't fail the test.
                    if (vintrel::IsARGBCoding(coding)) {
                        EXPECT_LE(worst, 1) << Describe(c);
                        std::cout << "[ count    ] " << (fromInt16 ? "int16" : "float") << " ARGB bits "
                                  << bits << " coding " << coding << " matrix " << matrix << ": "
                                  << differ << " of " << samples << " samples differ by one\n";
                    } else {
                        EXPECT_EQ(differ, 0) << Describe(c);
                    }
                }
}

// --- kernel choice and calls that write nothing --------------------------------------

TEST_P(Writer444Full, KernelChoiceForBothOperations) {
    // Only an address for the view; the test looks at the kernel pointers and runs none.
    uint8_t dummy[8];
    for (uint32_t bits : kDepths)
        for (uint32_t coding : kCodings) {
            const PixelBuffer v = MakeView(dummy, 64, 1, 1, 4, bits, coding);
            // Either ARGB range leads to the same kernel, so the expected choice depends on just
            // two facts, ARGB or not and more than 8 bits or not.
            const bool argb = coding == FullRangeARGB || coding == VideoRangeARGB;
            const bool deep = bits >= 9;
            if (target() == SSE2) {
                vintrel::Slice444MacroblockWriter<SSE2, float> s(v);
                // Slot 0 holds the kernel for float samples.
                EXPECT_EQ(s.kernels[0], deep ? (argb ? vintrel::sse2::Write444ARGBU16 : vintrel::sse2::Write444AYCbCrU16)
                                             : (argb ? vintrel::sse2::Write444ARGBU8 : vintrel::sse2::Write444AYCbCrU8))
                    << bits << " " << coding;
                // Slot 1 holds the kernel for 16-bit samples, chosen by the same two conditions.
                EXPECT_EQ(s.kernels[1], deep ? (argb ? vintrel::sse2::Write444ARGBU16FromInt16
                                                     : vintrel::sse2::Write444AYCbCrU16FromInt16)
                                             : (argb ? vintrel::sse2::Write444ARGBU8FromInt16
                                                     : vintrel::sse2::Write444AYCbCrU8FromInt16))
                    << bits << " " << coding;
            } else {
                vintrel::Slice444MacroblockWriter<AVX2, float> a(v);
                EXPECT_EQ(a.kernels[0], deep ? (argb ? vintrel::avx2::Write444ARGBU16 : vintrel::avx2::Write444AYCbCrU16)
                                             : (argb ? vintrel::avx2::Write444ARGBU8 : vintrel::avx2::Write444AYCbCrU8))
                    << bits << " " << coding;
                EXPECT_EQ(a.kernels[1], deep ? (argb ? vintrel::avx2::Write444ARGBU16FromInt16
                                                     : vintrel::avx2::Write444AYCbCrU16FromInt16)
                                             : (argb ? vintrel::avx2::Write444ARGBU8FromInt16
                                                     : vintrel::avx2::Write444AYCbCrU8FromInt16))
                    << bits << " " << coding;
            }
        }
}

TEST_P(Writer444Full, CallsOutsideTheViewWriteNothing) {
    std::mt19937 rng(1);
    for (OptimizationTarget path : vintrel_test::kTargets)
        for (bool fromInt16 : {false, true})
            for (uint32_t bits : kDepths)
                for (uint32_t coding : {YCbCr, FullRangeARGB}) {
                    Samples s;
                    Fill(s, rng, false);
                    // Has to stay after Fill: a target that isn't run still uses up its share of
                    // the generator, and skipping earlier would change the samples of every later
                    // case.
                    if (!runs(path)) continue;
                    // The rows hold 32 pixels while the view shows 16, so macroblock 1 would land
                    // inside the buffer and a stray write would be seen.
                    const size_t rowBytes = 32 * 4 * BytesPerSample(bits);
                    GuardedImage img(rowBytes, 16, false, 16);
                    const Config c{path, fromInt16, bits, coding};
                    // a macroblock starting at the view's width, and one past it
                    RunKernel(c, img, 16, 16, 1, s);
                    // Macroblock 2 starts at pixel 32, beyond the view and the pixels the row has
                    // room for.
                    RunKernel(c, img, 16, 16, 2, s);
                    // A visible area of zero by zero means that every byte of the image must be
                    // unchanged.
                    EXPECT_TRUE(img.untouchedOutside(0, 0)) << Describe(c);
                    // the operation from 16-bit samples on a reduced-size writer
                    if (fromInt16) {
                        // Macroblock 0 lies fully inside the view, so here only the reduced size,
                        // the final 1, can be what keeps the kernel from writing.
                        RunKernel(c, img, 16, 16, 0, s, 1);
                        EXPECT_TRUE(img.untouchedOutside(0, 0)) << Describe(c);
                    }
                }
}

}  // namespace
