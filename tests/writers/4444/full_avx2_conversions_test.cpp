// The AVX2 full-size kernels of the 4:4:4:4 writer (frames with alpha): the
// tables of values that tell the group and per-pixel conversions apart, for
// alpha, Y'CbCr and R'G'B'. The kernels against their references are in
// writers4444_avx2_test.cpp. Every suite here runs AVX2 code and skips on a
// processor without it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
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
// Every test here runs AVX2 code: the suites skip on a processor without it.
using Writer4444FullAVX2Alpha = vintrel_test::AVX2Test;
using Writer4444FullAVX2YCbCr = vintrel_test::AVX2Test;
using Writer4444FullAVX2RGB = vintrel_test::AVX2Test;
using AvxWriter = vintrel::Slice4444MacroblockWriter<AVX2, float>;

// --- alpha: group versus per-pixel -------------------------------------------

struct AlphaExample {
    // Width of the alpha samples the row is meant for: true scales from 0..65535, false from
    // 0..255. A row is only tried on kernels of the same width, because the same a means a
    // different opacity in each.
    bool alpha16;
    uint32_t depth;
    uint16_t a;
    // The per-pixel result is the quotient a * maxSample / 65535 (or / 255) with the fraction
    // dropped, while the group result may round up. For 16-bit alpha 32768 at depth 10 the
    // quotient is 511.5, so pixel is 511 and group is 512. Group is not exact rounding either:
    // 45772 gives 714.49998, yet its group value is 715.
    uint32_t pixel, group;
};

// Values the two conversions store, for alpha values of the stream's range
// and for 8-bit plane values above 255 that only malformed data leave.
const AlphaExample kAlphaExamples[] = {
    {true, 10, 33, 0, 1},          {true, 10, 32768, 511, 512},   {true, 10, 45772, 714, 715},
    {true, 10, 65534, 1022, 1023}, {true, 10, 65535, 1023, 1023}, {true, 10, 0, 0, 0},
    {true, 15, 1, 0, 1},           {true, 15, 3, 1, 2},           {true, 15, 32769, 16384, 16385},
    {true, 15, 65408, 32704, 32705}, {true, 15, 65534, 32767, 32768},
    {true, 15, 65535, 32768, 32768}, {true, 16, 0, 0, 0},          {true, 16, 32769, 32769, 32769},
    {true, 16, 65535, 65535, 65535}, {false, 10, 1, 4, 4},         {false, 10, 43, 172, 173},
    {false, 10, 128, 513, 514},    {false, 10, 255, 1023, 1023},  {false, 15, 1, 128, 129},
    {false, 15, 43, 5525, 5526},   {false, 15, 128, 16448, 16448}, {false, 15, 254, 32639, 32640},
    {false, 15, 255, 32768, 32768}, {false, 16, 1, 257, 257},      {false, 16, 255, 65535, 65535},
    // 8-bit planes, values above 255: the per-pixel quotient keeps its low 16
    // bits, the group result is limited to maxSample.
    {false, 10, 256, 1027, 1023},  {false, 15, 300, 38550, 32768}, {false, 16, 300, 11564, 65535},
    // 8-bit output.
    {true, 8, 0, 0, 0},            {true, 8, 128, 0, 0},          {true, 8, 257, 1, 1},
    {true, 8, 65535, 255, 255},    {true, 8, 129, 0, 1},          {true, 8, 386, 1, 2},
    {true, 8, 32768, 127, 128},    {true, 8, 254 * 257 + 129, 254, 255},
    {false, 8, 0, 0, 0},           {false, 8, 1, 1, 1},           {false, 8, 128, 128, 128},
    {false, 8, 255, 255, 255},     {false, 8, 256, 0, 0},         {false, 8, 300, 44, 44},
    {false, 8, 65535, 255, 255},
};

// Runs each row on every kernel that matches its alpha width and sample size. Colour is held at
// zero, and only sample 0 of the probe, which is A, is compared.
TEST_F(Writer4444FullAVX2Alpha, ExamplesOfBothConversions) {
    for (const auto& k : Kernels()) {
        for (const AlphaExample& e : kAlphaExamples) {
            // Depths 10, 15 and 16 all go to the deep kernels, which learn the actual depth from
            // the Config, so one such kernel takes the rows of three depths.
            if (e.alpha16 != k.kind.alpha16 || (e.depth != 8) != k.kind.deep) continue;
            const Config c{e.depth, k.kind.argb ? ::FullRangeARGB : ::YCbCr, 1};
            const Probe p = ProbeAVX2(k, c, 0.0f, 0.0f, 0.0f, e.a);
            EXPECT_EQ(p.pixel[0], e.pixel) << Describe(k, c) << " alpha " << e.a;
            EXPECT_EQ(p.group[0], e.group) << Describe(k, c) << " alpha " << e.a;
        }
    }
}

// A of every alpha value of the stream's range by each conversion: group from
// complete macroblocks, per-pixel from a macroblock 7 columns wide.
struct AlphaSweep {
    // Both vectors are indexed by the alpha value itself, so group[a] and pixel[a] can be compared
    // directly.
    std::vector<uint32_t> group, pixel;
};

// Lays consecutive alpha values over macroblocks, runs the kernel on each block and reads A back.
// Pass 0 uses 16 columns to reach the group conversion, pass 1 uses 7 to reach the per-pixel one.
// The colour blocks stay zero since only A is read.
AlphaSweep SweepAlpha(const KernelEntry& k, const Config& c) {
    const uint32_t count = k.kind.alpha16 ? 65536 : 256;
    AlphaSweep out;
    out.group.resize(count);
    out.pixel.resize(count);
    // Four samples per pixel, of two bytes each in deep output and one byte each otherwise.
    const size_t bpp = k.kind.deep ? 8 : 4;
    Blocks b = {};
    for (int pass = 0; pass < 2; ++pass) {
        const uint32_t cols = pass == 0 ? 16 : 7;
        std::vector<uint32_t>& dst = pass == 0 ? out.group : out.pixel;
        // A block holds cols * 16 values: 256 in pass 0, which divides both counts evenly, and 112
        // in pass 1, which does not. For 65536 values the last narrow block starts at 65520 and
        // has only 16 new ones.
        for (uint32_t first = 0; first < count; first += cols * 16) {
            std::vector<uint16_t> plane(16 * 16);
            // The alpha plane keeps a stride of 16 even when 7 columns are visible; the unused
            // columns stay zero. The modulo wraps the surplus of the last narrow block back to 0
            // so that its values stay within the plane's range.
            for (uint32_t r = 0; r < 16; ++r)
                for (uint32_t col = 0; col < cols; ++col)
                    plane[16 * r + col] = static_cast<uint16_t>((first + r * cols + col) % count);
            // The image always has room for 16 pixels a row; only the width given to the view
            // shrinks to 7 in pass 1, and that is what makes the macroblock incomplete.
            GuardedImage img(16 * bpp, 16, false, 0);
            const PixelBuffer view = MakeView(img.base(), img.rowBytes(), cols, 16, 4, c.depth,
                                              c.coding, c.matrix);
            AvxWriter w(view, AlphaBits(k), 16);
            k.avx2(&w, 0, b.y, b.cb, b.cr, plane.data());
            for (uint32_t r = 0; r < 16; ++r)
                for (uint32_t col = 0; col < cols; ++col) {
                    // Must mirror the formula that filled the plane, but without the modulo:
                    // wrapped positions then give a >= count and are dropped instead of being
                    // written past the end of dst.
                    const uint32_t a = first + r * cols + col;
                    if (a < count) dst[a] = ReadSample(img, k.kind.deep, r, col, 0);
                }
        }
    }
    return out;
}

struct AlphaCount {
    bool alpha16;
    uint32_t depth;
    uint32_t groupHigher;  // values whose group A is one above the per-pixel A
};
// The count is zero where the quotient has no fraction: 16-bit alpha to depth 16 is a itself,
// 8-bit alpha to depth 16 is a * 257. For 16-bit alpha to 8 bits, group is one higher when a % 257
// is 129 or more. That is 128 values in each of 255 runs of 257, so 32640.
const AlphaCount kAlphaCounts[] = {
    {true, 10, 32767}, {true, 15, 32831}, {true, 16, 0},  {false, 10, 126},
    {false, 15, 128},  {false, 16, 0},    {true, 8, 32640}, {false, 8, 0},
};

// Checks every alpha value against integer arithmetic, then the total of raised values against the
// table. The video range coding is used for R'G'B' kernels on purpose of no narrower limit: alpha
// still spans 0 to maxSample.
TEST_F(Writer4444FullAVX2Alpha, GroupIsAtMostOneAboveTheExactQuotient) {
    for (const auto& k : Kernels()) {
        for (const AlphaCount& e : kAlphaCounts) {
            if (e.alpha16 != k.kind.alpha16 || (e.depth != 8) != k.kind.deep) continue;
            const Config c{e.depth, k.kind.argb ? ::VideoRangeARGB : ::YCbCr, 1};
            const AlphaSweep s = SweepAlpha(k, c);
            const uint32_t maxSample = e.depth == 8    ? 255
                                       : e.depth == 10 ? 1023
                                       : e.depth == 15 ? 32768
                                                       : 65535;
            const uint64_t divisor = k.kind.alpha16 ? 65535 : 255;
            uint32_t higher = 0;
            bool ok = true;
            // The sweep stops at the first bad value so a broken kernel does not print thousands
            // of failures. The count is then partial, so the comparison after the loop can fail as
            // well.
            for (uint32_t a = 0; a < s.group.size() && ok; ++a) {
                const uint32_t exact = static_cast<uint32_t>(uint64_t(a) * maxSample / divisor);
                // The limit matters at the top end, where exact is already maxSample and exact + 1
                // would leave the range, or wrap to 0 in an 8-bit or 16-bit sample.
                ok = s.pixel[a] == exact && (s.group[a] == exact || s.group[a] == exact + 1) &&
                     s.group[a] <= maxSample;
                if (!ok)
                    ADD_FAILURE() << Describe(k, c) << " alpha " << a << ": per-pixel "
                                  << s.pixel[a] << " group " << s.group[a] << " exact " << exact;
                // For this pair the group result is known exactly: the quotient a / 257 rounded to
                // nearest. Alpha 128 gives 256 / 257 = 0 and 129 gives 257 / 257 = 1.
                if (e.depth == 8 && k.kind.alpha16 && s.group[a] != (a + 128) / 257) {
                    ADD_FAILURE() << Describe(k, c) << " alpha " << a << ": group " << s.group[a];
                    ok = false;
                }
                higher += s.group[a] != exact;
            }
            EXPECT_EQ(higher, e.groupHigher) << Describe(k, c);
        }
    }
}

// --- Y'CbCr -------------------------------------------------------------------

struct YCbCrExample {
    // The value given to Y', Cb and Cr alike, centred on zero; -256 maps to the lowest code and
    // 256 is just past the highest.
    float v;
    uint32_t at8, at10, at15, at16;
};
// The 16-bit column is (v + 256) * 128 limited to 65535, so 254 gives 65280. The 10-bit column is
// (v + 256) * 2 and the 8-bit one (v + 256) / 2, halves going up: -255 gives 0.5 and is stored as
// 1. In 8 bits 0.99999994 gives 129 because v + 256 rounds to 257 in float. The 15-bit column runs
// to 32768, and its midpoint is 16385 rather than 16384. NaN is stored as 0.
const YCbCrExample kYCbCrExamples[] = {
    {-1e12f, 0, 0, 0, 0},
    {-1e6f, 0, 0, 0, 0},
    {-300.0f, 0, 0, 0, 0},
    {-256.0f, 0, 0, 0, 0},
    {-255.75f, 0, 1, 16, 32},
    {-255.0f, 1, 2, 64, 128},
    {-1.0f, 128, 510, 16320, 32640},
    {-0.25f, 128, 512, 16369, 32736},
    {0.0f, 128, 512, 16385, 32768},
    {0.25f, 128, 513, 16401, 32800},
    {0.99999994f, 129, 514, 16449, 32896},
    {254.0f, 255, 1020, 32641, 65280},
    {255.0f, 255, 1022, 32705, 65408},
    {255.5f, 255, 1023, 32737, 65472},
    {255.9921875f, 255, 1023, 32768, 65535},
    {256.0f, 255, 1023, 32768, 65535},
    {1e6f, 255, 1023, 32768, 65535},
    {1e12f, 255, 1023, 32768, 65535},
    {std::numeric_limits<float>::infinity(), 255, 1023, 32768, 65535},
    {-std::numeric_limits<float>::infinity(), 0, 0, 0, 0},
    {std::numeric_limits<float>::quiet_NaN(), 0, 0, 0, 0},
};

// Unlike alpha and R'G'B', Y'CbCr has one expected value for both conversions, so a change to the
// rounding of just one of them fails here.
TEST_F(Writer4444FullAVX2YCbCr, BothConversionsStoreTheSameWords) {
    for (const auto& k : Kernels()) {
        if (k.kind.argb) continue;
        for (const Config& c : ConfigsFor(k)) {
            for (const YCbCrExample& e : kYCbCrExamples) {
                const uint32_t want = c.depth == 8    ? e.at8
                                      : c.depth == 10 ? e.at10
                                      : c.depth == 15 ? e.at15
                                                      : e.at16;
                const Probe p = ProbeAVX2(k, c, e.v, e.v, e.v, 0);
                // Sample 0 is A and is left out. The other three received the same v, so their
                // order within the pixel does not matter.
                for (int s = 1; s < 4; ++s) {
                    EXPECT_EQ(p.group[s], want) << Describe(k, c) << " v " << e.v << " sample " << s;
                    EXPECT_EQ(p.pixel[s], want) << Describe(k, c) << " v " << e.v << " sample " << s;
                }
            }
        }
    }
}

// --- R'G'B': group versus per-pixel on grey samples ---------------------------

struct GreyExample {
    // Luma with Cb and Cr at zero, which makes R, G and B equal. Black is -224 and white is 214.
    float vY;
    uint32_t depth, coding;
    uint32_t pixel, group;
};
// Full range scales (vY + 224) / 438 to the top code. At depth 10, vY -151 gives 73 * 1023 / 438 =
// 170.5, stored as 171 per pixel and 170 by the group. Video range in 8 bits is (vY + 256) / 2, so
// -163 gives 46.5 and splits into 47 and 46. Rows that do not land near a half agree.
const GreyExample kGreyExamples[] = {
    {-224, 10, ::FullRangeARGB, 0, 0},
    {-151, 10, ::FullRangeARGB, 171, 170},
    {-5, 10, ::FullRangeARGB, 512, 511},
    {214, 10, ::FullRangeARGB, 1023, 1023},
    {-224, 10, ::VideoRangeARGB, 64, 64},
    {214, 10, ::VideoRangeARGB, 940, 940},
    {-256, 10, ::VideoRangeARGB, 0, 0},
    {300, 10, ::VideoRangeARGB, 1023, 1023},
    {0, 15, ::VideoRangeARGB, 16385, 16384},
    {-224, 15, ::VideoRangeARGB, 2048, 2048},
    {214, 15, ::FullRangeARGB, 32768, 32768},
    {-151, 16, ::FullRangeARGB, 10923, 10922},
    {-5, 16, ::FullRangeARGB, 32768, 32767},
    {214, 16, ::FullRangeARGB, 65535, 65535},
    {0, 16, ::VideoRangeARGB, 32768, 32768},
    {214, 16, ::VideoRangeARGB, 60160, 60160},
    {-224, 16, ::VideoRangeARGB, 4096, 4096},
    {-224, 8, ::FullRangeARGB, 0, 0},
    {-163, 8, ::FullRangeARGB, 36, 36},
    {-151, 8, ::FullRangeARGB, 43, 42},
    {-5, 8, ::FullRangeARGB, 128, 127},
    {0, 8, ::FullRangeARGB, 130, 130},
    {214, 8, ::FullRangeARGB, 255, 255},
    {-224, 8, ::VideoRangeARGB, 16, 16},
    {-163, 8, ::VideoRangeARGB, 47, 46},
    {-151, 8, ::VideoRangeARGB, 53, 52},
    {-5, 8, ::VideoRangeARGB, 126, 125},
    {0, 8, ::VideoRangeARGB, 128, 128},
    {214, 8, ::VideoRangeARGB, 235, 235},
    {-256, 8, ::VideoRangeARGB, 0, 0},
    {255, 8, ::VideoRangeARGB, 255, 255},
};

// Depths 10, 15 and 16 share one kernel per alpha width; only 8-bit output has its own. The
// strings have to match the names in the kernel table that Find searches.
const KernelEntry& ARGBKernelFor(uint32_t depth, bool alpha16) {
    if (depth == 8) return Find(alpha16 ? "Write4444ARGBU8A16" : "Write4444ARGBU8A8");
    return Find(alpha16 ? "Write4444ARGBU16A16" : "Write4444ARGBU16A8");
}

TEST_F(Writer4444FullAVX2RGB, GreyExamplesOfBothConversions) {
    for (const GreyExample& e : kGreyExamples) {
        for (int a16 = 0; a16 < 2; ++a16) {
            // With zero chroma the matrix coefficients multiply nothing, so one expected value has
            // to hold for all three matrices.
            for (uint32_t matrix : {1u, 6u, 9u}) {
                const KernelEntry& k = ARGBKernelFor(e.depth, a16 != 0);
                const Config c{e.depth, e.coding, matrix};
                const Probe p = ProbeAVX2(k, c, e.vY, 0.0f, 0.0f, 0);
                for (int s = 1; s < 4; ++s) {
                    EXPECT_EQ(p.pixel[s], e.pixel) << Describe(k, c) << " vY " << e.vY;
                    EXPECT_EQ(p.group[s], e.group) << Describe(k, c) << " vY " << e.vY;
                }
            }
        }
    }
}

// Over the grey samples with integer vY from -256 to 255, the values of vY at
// which the group byte or word is one below the per-pixel one.
struct GreyDifferences {
    uint32_t depth, coding;
    // Must be in ascending order, since it is compared whole with a list built by counting vY
    // upwards. The marker -1000 lies outside the scanned range and cannot be taken for a real vY.
    std::vector<int> where;  // empty: none; {-1000}: count only
    int count;
};

// Scans all 512 integer values of vY, so it catches a new difference as well as a lost one. A half
// is needed but is not enough: in 8-bit full range vY 141 gives 365 * 255 / 438 = 212.5, yet it is
// not listed because both conversions agree there.
TEST_F(Writer4444FullAVX2RGB, GreyDifferencesAreExactlyTheListedOnes) {
    const GreyDifferences cases[] = {
        {10, ::FullRangeARGB, {-151, -5}, 2},
        {16, ::FullRangeARGB, {-151, -5}, 2},
        {15, ::VideoRangeARGB, {0}, 1},
        {10, ::VideoRangeARGB, {}, 0},
        {15, ::FullRangeARGB, {}, 0},
        {16, ::VideoRangeARGB, {}, 0},
        {8, ::FullRangeARGB, {-151, -5}, 2},
        {8, ::VideoRangeARGB, {-1000}, 87},
    };
    for (const GreyDifferences& g : cases) {
        const KernelEntry& k = ARGBKernelFor(g.depth, true);
        const Config c{g.depth, g.coding, 1};
        std::vector<int> found;
        for (int vY = -256; vY <= 255; ++vY) {
            const Probe p = ProbeAVX2(k, c, static_cast<float>(vY), 0.0f, 0.0f, 0);
            if (p.group[1] == p.pixel[1]) continue;
            // The direction is fixed too: where the two differ, the group is the lower one, by
            // exactly one code.
            EXPECT_EQ(p.group[1] + 1, p.pixel[1]) << Describe(k, c) << " vY " << vY;
            // Here the result is (vY + 256) / 2, a whole number for even vY, which leaves nothing
            // to round. Only odd values end in .5, and 87 of those 256 differ.
            if (g.coding == ::VideoRangeARGB && g.depth == 8) {
                EXPECT_NE(vY % 2, 0) << "even vY " << vY << " differs";
            }
            found.push_back(vY);
        }
        EXPECT_EQ(static_cast<int>(found.size()), g.count) << Describe(k, c);
        // An empty list is still compared, which demands that nothing was found. Only the marker
        // skips the comparison and leaves the count as the check.
        if (g.where.empty() || g.where[0] != -1000) {
            EXPECT_EQ(found, g.where) << Describe(k, c);
        }
    }
}

// Colour far outside the range has to end at 0 or the top code. The magnitudes matter: 1e6 scaled
// to 16 bits still fits a 32-bit integer, 1e8 does not. The AVX2 float to integer conversion turns
// such a value into the most negative integer, so limiting only afterwards would store 0 instead
// of the top code.
TEST_F(Writer4444FullAVX2RGB, FarOutOfRangeColourClampsInBothConversions) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const auto& k : Kernels()) {
        if (!k.kind.argb) continue;
        for (const Config& c : ConfigsFor(k)) {
            const uint32_t top = c.depth == 8    ? 255
                                 : c.depth == 10 ? 1023
                                 : c.depth == 15 ? 32768
                                                 : 65535;
            // No stored sample can equal this marker, as the largest top code is 65535.
            const uint32_t any = ~0u;  // a component the case does not settle
            struct {
                float y, cb, cr;
                // In the order R, G, B. Cb does not enter R and Cr does not enter B, so with only
                // one of them extreme the other component stays at the grey of vY 0, which depends
                // on the coding: 130 in 8-bit full range, 128 in video range. In the last case the
                // chroma factors of R and B exceed 1 and outweigh the luma, giving 0, while both
                // negative chroma terms raise G.
                uint32_t rgb[3];
            } const cases[] = {
                {1e8f, 0, 0, {top, top, top}},    {-1e8f, 0, 0, {0, 0, 0}},
                {1e6f, 0, 0, {top, top, top}},    {-1e6f, 0, 0, {0, 0, 0}},
                {3e38f, 0, 0, {top, top, top}},   {-3e38f, 0, 0, {0, 0, 0}},
                {inf, 0, 0, {top, top, top}},     {-inf, 0, 0, {0, 0, 0}},
                {nan, 0, 0, {0, 0, 0}},           {0, nan, nan, {0, 0, 0}},
                {0, 1e30f, 0, {any, 0, top}},     {0, -1e30f, 0, {any, top, 0}},
                {0, 0, 1e30f, {top, 0, any}},     {0, 0, -1e30f, {0, top, any}},
                {1e30f, -1e30f, -1e30f, {0, top, 0}},
            };
            for (const auto& t : cases) {
                const Probe p = ProbeAVX2(k, c, t.y, t.cb, t.cr, 0);
                // Sample 0 is A, so colour sample s is matched with rgb[s - 1].
                for (int s = 1; s < 4; ++s) {
                    if (t.rgb[s - 1] == any) continue;
                    EXPECT_EQ(p.group[s], t.rgb[s - 1]) << Describe(k, c) << " y " << t.y
                                                        << " cb " << t.cb << " cr " << t.cr
                                                        << " sample " << s;
                    EXPECT_EQ(p.pixel[s], t.rgb[s - 1]) << Describe(k, c) << " y " << t.y
                                                        << " cb " << t.cb << " cr " << t.cr
                                                        << " sample " << s;
                }
            }
        }
    }
}

}  // namespace
