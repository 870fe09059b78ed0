// SPDX-License-Identifier: BSD-2-Clause
// The full-size kernels of the 4:4:4 writer (frames without alpha), both
// operations (WriteMacroblock from float samples, WriteMacroblockInt16 from
// 16-bit samples), once per target (Writer444Full.*/SSE2, .../AVX2): against
// their per-path scalar references over every cut width and height, both
// pitch signs, guard bytes, every depth, coding and matrix; the references
// against the writer's recipes (Writer444FullRecipe); the documented example
// values; huge and NaN samples; the 16-bit operation against the float one;
// the kernel choice and the calls that write nothing; and how far the two
// targets may differ (Writer444FullCrossTarget).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "writers/writer.h"
#include "support/kernel_harness.h"
#include "support/reference444_full.h"
#include "support/test_support.h"
#include "writers/444/kernels444.h"

namespace {

using vintrel::WriterOperation;
using vintrel_test::GuardedImage;
using vintrel_test::MakeView;
using vintrel_test::maxSampleOf;
using vintrel_test::storedAt;

// --- the harness --------------------------------------------------------------------

struct Samples {
    // Planes are in the order Y', Cb, Cr, 256 samples each for one 16 x 16 macroblock. The 32-byte
    // alignment is the width of an AVX2 register.
    alignas(32) float f[3][256];
    // Fill draws these apart from the float planes, so f and i hold different numbers unless a
    // test copies one into the other, as SixteenBitSamplesMatchFloatSamples does.
    alignas(32) int16_t i[3][256];
    // The untyped pointer lets one call site serve both operations. The caller must pass the same
    // fromInt16 that chose the kernel, because nothing else tells the kernel which element type it
    // is given.
    const void* plane(bool fromInt16, int c) const {
        return fromInt16 ? static_cast<const void*>(i[c]) : static_cast<const void*>(f[c]);
    }
};

// One kernel configuration: target, operation (WriteMacroblockInt16 when
// fromInt16, else WriteMacroblock), depth, coding and matrix.
struct Config {
    OptimizationTarget target;
    bool fromInt16;
    uint32_t bits;
    uint32_t coding;
    uint32_t matrix = 1;
    // Matters only for matrix codes that are chosen by frame height. The defaults here and for
    // matrix let shorter initialisers such as {target, fromInt16, bits, coding} leave both out.
    size_t frameHeight = 1080;
    WriterOperation operation() const {
        return fromInt16 ? WriterOperation::WriteMacroblockInt16 : WriterOperation::WriteMacroblock;
    }
};

// Names the configuration in failure messages and in the report built by FirstDifference. A new
// field in Config should be added here too, or two different failing cases will print the same
// text.
std::string Describe(const Config& c) {
    std::ostringstream s;
    s << c.target << " " << c.operation() << " bits " << c.bits << " coding " << c.coding
      << " matrix " << c.matrix << " frameHeight " << c.frameHeight;
    return s.str();
}

// Tests on this fixture run once per target and read it through target(). Tests that need both
// targets at once are plain TESTs further down.
class Writer444Full : public vintrel_test::TargetTest {};
VINTREL_INSTANTIATE_TARGETS(Writer444Full);

using vintrel_test::kOutputDepths;
// The bare 7 is there to see how a coding given only as a number is handled:
// KernelChoiceForBothOperations expects the AY'CbCr kernels for every coding other than the two
// ARGB ones.
const uint32_t kCodings[] = {YCbCr, FullRangeARGB, VideoRangeARGB, YCbCr444ReducedDeep, 7};

// Runs the writer's kernel of the configuration on a view of `width` x
// `height` pixels written into `image`.
void RunKernel(const Config& c, GuardedImage& image, size_t width, size_t height, uint32_t mb,
               const Samples& s, uint32_t downscaleLog2 = 0) {
    // The view may be narrower or shorter than the image behind it. That is how the tests cut a
    // macroblock while still owning the bytes beyond the cut.
    const PixelBuffer view = MakeView(image.base(), image.rowBytes(), width, height, 4, c.bits,
                                      c.coding, c.matrix, c.frameHeight, downscaleLog2);
    // Generic because the two writers are different types. The writer passed in is a temporary
    // that lives until the call returns, which is long enough for the kernel that receives its
    // address.
    auto run = [&](const auto& w) {
        // The kernel is taken from the writer itself instead of being named here, so each
        // comparison also goes through the writer's own choice for this depth, coding and
        // operation.
        vintrel_test::kernelOf(w, c.operation())(&w, mb, s.plane(c.fromInt16, 0),
                                                 s.plane(c.fromInt16, 1), s.plane(c.fromInt16, 2),
                                                 nullptr);
    };
    if (c.target == SSE2)
        run(vintrel::Slice444MacroblockWriter<SSE2, float>(view));
    else
        run(vintrel::Slice444MacroblockWriter<AVX2, float>(view));
}

void RunReference(const Config& c, GuardedImage& image, size_t width, size_t height, uint32_t mb,
                  const Samples& s) {
    // Must describe the same view as RunKernel does, or the reference would be cut or scaled
    // differently. There is no reduced-size argument here, so reduced-size calls are checked
    // without a reference.
    const PixelBuffer view = MakeView(image.base(), image.rowBytes(), width, height, 4, c.bits,
                                      c.coding, c.matrix, c.frameHeight);
    // The writer fields are the same on both targets.
    vintrel::Slice444MacroblockWriter<SSE2, float> w(view);
    // c.target still selects whose arithmetic is imitated, although the fields come from an SSE2
    // writer. Expected values can therefore differ between targets, as the entries in Examples
    // show.
    vintrel_test::ReferenceMacroblock444(vintrel_test::FieldsOf(w), c.target, c.fromInt16, mb,
                                         s.plane(c.fromInt16, 0), s.plane(c.fromInt16, 1),
                                         s.plane(c.fromInt16, 2));
}

// First differing byte of the used rows, or "" (the harness's report).
std::string FirstDifference(const GuardedImage& got, const GuardedImage& want, size_t rowBytes,
                            size_t rows, const Config& c, const std::string& geometry) {
    // The whole of rowBytes x rows is compared, including bytes neither side should have written.
    // This relies on both images starting with the same contents.
    return vintrel_test::firstDifference(got, want, rowBytes, rows,
                                         {Describe(c), c.target, geometry, "random"},
                                         vintrel::BytesPerSample(c.bits), 4);
}

// 3e9 and the larger magnitudes do not fit a signed 32-bit integer (at most 2147483647), so a
// kernel that converts to integer before clamping would give a wrong value. NaN appears with both
// signs because its sign bit may differ while it stays unordered in comparisons.
const float kHuge[] = {1e12f,
                       -1e12f,
                       std::numeric_limits<float>::quiet_NaN(),
                       -std::numeric_limits<float>::quiet_NaN(),
                       std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity(),
                       std::numeric_limits<float>::max(),
                       -std::numeric_limits<float>::max(),
                       3e9f,
                       -3e9f,
                       1e30f};

// Samples around the coded range: whole numbers, multiples of 1/8 (exact
// halves after scaling are common in flat areas), arbitrary floats; with
// `extremes`, about one sample in twelve huge, infinite or NaN.
void Fill(Samples& s, std::mt19937& rng, bool extremes) {
    // Wider than the -256 to 256 span that the Y'CbCr example table maps onto the full output
    // range, so ordinary samples reach both clamps even without extremes.
    std::uniform_real_distribution<float> wide(-320.0f, 320.0f);
    std::uniform_int_distribution<int> pick(0, 11);
    std::uniform_int_distribution<int> whole(-300, 300);
    std::uniform_int_distribution<int> any16(-32768, 32767);
    std::uniform_int_distribution<int> hugeIndex(0, int(sizeof(kHuge) / sizeof(kHuge[0])) - 1);
    for (int c = 0; c < 3; ++c) {
        for (int k = 0; k < 256; ++k) {
            // Of twelve equally likely kinds, 0 to 3 give whole numbers, 4 to 6 multiples of 1/8,
            // and 7 to 10 arbitrary floats. Kind 11 is huge with extremes and arbitrary without.
            const int kind = pick(rng);
            float v;
            if (kind < 4) {
                v = float(whole(rng));
            } else if (kind < 7) {
                // A draw of 4 adds 0.5 and a draw of 11 adds 3/8, since 11 % 8 is 3. Fractions
                // below one half are drawn twice as often as the others because pick has twelve
                // outcomes.
                v = float(whole(rng)) + float(pick(rng) % 8) / 8.0f;
            } else if (kind == 11 && extremes) {
                v = kHuge[hugeIndex(rng)];
            } else {
                v = wide(rng);
            }
            s.f[c][k] = v;
            // Drawn even when one of the next two lines replaces it. Adding or removing a draw
            // anywhere in this loop changes all later samples of a seeded run.
            int16_t iv = int16_t(whole(rng));
            if (extremes && kind == 11) iv = int16_t(any16(rng));
            // With extremes, kind 10 gives the two ends of the 16-bit range, where sums in 16-bit
            // arithmetic would overflow. Kind 11 gives a value from the whole range.
            if (extremes && kind == 10) iv = pick(rng) < 6 ? int16_t(-32768) : int16_t(32767);
            s.i[c][k] = iv;
        }
    }
}

// --- against the references -----------------------------------------------------------

// Every cut width 1..16 and height 1..16, both pitch signs, the macroblock at
// index 0 or 1 of its slice, against the reference, with guard bytes.
void SweepAgainstReference(const Config& c, std::mt19937& rng, bool extremes, int* failures) {
    // Each of the 512 geometries gets fresh samples and two fresh images, one for the kernel and
    // one for the reference. Failures are added to the caller's counter, so the limit holds across
    // configurations.
    const size_t bytes = vintrel::BytesPerSample(c.bits);
    for (size_t h = 1; h <= 16; ++h) {
        for (size_t cut = 1; cut <= 16; ++cut) {
            for (int neg = 0; neg < 2; ++neg) {
                // Alternates with the parity of height, cut and pitch sign, so both macroblock
                // positions occur without doubling the loop. For h = 1 and cut = 1 the positive
                // pitch uses index 0 and the negative pitch index 1.
                const uint32_t mb = uint32_t((h + cut + neg) % 2);
                // At index 1 the view also covers the 16 columns of the macroblock before it. The
                // kernel must leave those alone, and the comparison with the reference shows
                // whether it did.
                const size_t width = mb * 16 + cut;
                // Rows always hold whole macroblocks, whatever the cut: at 16 bits and index 1
                // that is 2 * 16 * 4 * 2 = 256 bytes. A write past the cut therefore lands in
                // compared memory.
                const size_t rowBytes = (mb + 1) * 16 * 4 * bytes;
                Samples s;
                Fill(s, rng, extremes);
                GuardedImage got(rowBytes, 16, neg != 0, 32);
                GuardedImage want(rowBytes, 16, neg != 0, 32);
                RunKernel(c, got, width, h, mb, s);
                RunReference(c, want, width, h, mb, s);
                // All 16 rows are compared, not just h, so a stray write below the cut shows up as
                // a difference too.
                const std::string diff = FirstDifference(
                    got, want, rowBytes, 16, c,
                    "width " + std::to_string(cut) + " height " + std::to_string(h));
                // Checks rows from h onwards and the guard bytes without trusting the reference.
                // Columns to the right of the cut count as used here, so they are covered only by
                // the comparison above.
                const bool guardsOk = got.untouchedOutside(rowBytes, h);
                if (!diff.empty() || !guardsOk) {
                    ADD_FAILURE() << Describe(c) << " width " << cut << " (mb " << mb << ") height "
                                  << h << (neg ? " negative pitch" : "") << ": "
                                  << (diff.empty() ? "write outside the view" : diff);
                    // Leaves on the eleventh failure, to keep a broken kernel from flooding the
                    // log.
                    if (++*failures > 10) return;
                }
            }
        }
    }
}

TEST_P(Writer444Full, EveryKernelMatchesItsReferenceOverEveryCut) {
    std::mt19937 rng(444);
    int failures = 0;
    for (bool fromInt16 : {false, true})
        for (uint32_t bits : kOutputDepths)
            for (uint32_t coding : kCodings) {
                const Config c{target(), fromInt16, bits, coding};
                SweepAgainstReference(c, rng, /*extremes=*/true, &failures);
                // The sweep's own return ends only one configuration, so the shared count is
                // tested again here to end the whole test.
                if (failures > 10) return;
            }
}

TEST_P(Writer444Full, EveryMatrixMatchesTheReference) {
    // 1, 6 and 9 by code; any other code by frame height (576: BT.601, 577: BT.709).
    const struct {
        // The last row, code 1 at height 480, checks that a code with its own matrix ignores the
        // height. Codes 2 and 0 cover the choice by height, including both sides of its limit at
        // 576.
        uint32_t matrix;
        size_t frameHeight;
    } matrices[] = {{1, 1080}, {6, 1080}, {9, 1080}, {2, 576}, {2, 577}, {0, 480}, {1, 480}};
    std::mt19937 rng(601);
    int failures = 0;
    for (bool fromInt16 : {false, true})
        for (uint32_t bits : kOutputDepths)
            for (uint32_t coding : {FullRangeARGB, VideoRangeARGB})
                for (const auto& m : matrices) {
                    const Config c{target(), fromInt16, bits, coding, m.matrix, m.frameHeight};
                    // Widths chosen by how they split into eight-pixel runs: 16 is two runs, 8 is
                    // one, 13 is one run and five pixels left over, and 5 has no full run.
                    for (size_t cut : {16u, 13u, 8u, 5u}) {
                        // The four repetitions alternate the pitch sign, and only the last one
                        // mixes in extreme samples, so a failure in the first three points to
                        // ordinary arithmetic.
                        for (int rep = 0; rep < 4; ++rep) {
                            Samples s;
                            Fill(s, rng, rep == 3);
                            const size_t rowBytes = 16 * 4 * vintrel::BytesPerSample(bits);
                            GuardedImage got(rowBytes, 16, rep % 2 == 1, 32);
                            GuardedImage want(rowBytes, 16, rep % 2 == 1, 32);
                            RunKernel(c, got, cut, 16, 0, s);
                            RunReference(c, want, cut, 16, 0, s);
                            const std::string diff = FirstDifference(
                                got, want, rowBytes, 16, c, "width " + std::to_string(cut));
                            // All 16 rows at full width count as used here, so this second test
                            // sees only the guard bytes. Writes past the cut are caught by the
                            // difference.
                            if (!diff.empty() || !got.untouchedOutside(rowBytes, 16)) {
                                ADD_FAILURE() << Describe(c) << " width " << cut << ": " << diff;
                                if (++failures > 10) return;
                            }
                        }
                    }
                }
}

// The writer's recipes and the SSE2 reference agree sample for sample, so the
// reference is the recipe the SSE2 kernels must follow.
TEST(Writer444FullRecipe, SSE2ReferenceIsTheWritersRecipe) {
    std::mt19937 rng(7);
    for (uint32_t bits : kOutputDepths)
        for (uint32_t coding : {YCbCr, FullRangeARGB, VideoRangeARGB}) {
            // Only gives the view an address. The writer is built for its fields, and no kernel is
            // run on this memory.
            uint8_t dummy[8];
            vintrel::Slice444MacroblockWriter<SSE2, float> w(
                MakeView(dummy, 64, 1, 1, 4, bits, coding, 6, 1080));
            const auto f = vintrel_test::FieldsOf(w);
            for (int rep = 0; rep < 20; ++rep) {
                Samples s;
                Fill(s, rng, true);
                for (int k = 0; k < 256; ++k) {
                    const float y = s.f[0][k], cb = s.f[1][k], cr = s.f[2][k];
                    const auto p = vintrel_test::ReferencePixel444(f, SSE2, false, true, y, cb, cr);
                    if (coding == YCbCr) {
                        // Only the first component is compared for Y'CbCr, while ARGB compares all
                        // three because each colour has its own formula.
                        EXPECT_EQ(p.c0, uint32_t(vintrel::ScaleYCbCrSample(w, y))) << y;
                    } else {
                        const auto rgb = vintrel::ConvertYCbCrToRGB(w, y, cb, cr);
                        EXPECT_EQ(p.c0, uint32_t(rgb.r)) << y << " " << cb << " " << cr;
                        EXPECT_EQ(p.c1, uint32_t(rgb.g)) << y << " " << cb << " " << cr;
                        EXPECT_EQ(p.c2, uint32_t(rgb.b)) << y << " " << cb << " " << cr;
                    }
                }
            }
        }
}

// --- documented example values ----------------------------------------------------

using vintrel_test::kOnAVX2;
using vintrel_test::kOnBoth;
using vintrel_test::kOnSSE2;
// Bit flags, so that an example can apply to either operation or to both. DocumentedExampleValues
// tests them with &.
enum Ops { kFloat = 1, kInt16 = 2, kBothOps = 3 };

struct Example {
    // A set of targets built from kOnSSE2, kOnAVX2 or kOnBoth and tested with inSet, since the
    // targets round some values differently.
    int targets;
    int ops;
    uint32_t bits, coding, matrix;
    uint32_t columns;  // 16: eight-pixel runs only; 5: cut half-rows only
    // Held as floats even for the 16-bit operation, which receives them converted. Entries meant
    // for that operation must be whole numbers from -32768 to 32767.
    float vY, vCb, vCr;
    uint32_t c0, c1, c2;  // expected R, G, B or Y', Cb, Cr
};

// Marks a depth for which no value is listed. It cannot clash with a real sample, since stored
// values go no higher than 65535.
constexpr uint32_t kNone = 0xFFFFFFFFu;

// Builds the table in blocks, from values shared by both targets to those where targets or paths
// differ. Blocks run at 16 and at 5 columns so that both the eight-pixel runs and the cut
// half-rows are pinned.
std::vector<Example> Examples() {
    std::vector<Example> e;
    // Y'CbCr: one value per depth for v in every component, the same on both
    // targets, both paths and both operations (whole numbers only for int16).
    const struct {
        // The 8, 10 and 16-bit columns follow (v + 256) / 2, * 2 and * 128, with halves rounded up
        // and the result clamped. At 8 bits v = 253 gives 254.5, stored as 255, and v = 252 gives
        // exactly 254. At 16 bits v = 256 gives 65536, clamped to 65535.
        float v;
        uint32_t at[4];  // 8, 10, 15, 16 bits
    } ycc[] = {{-300, {0, 0, 0, 0}},
               {-256, {0, 0, 0, 0}},
               {-255, {1, 2, 64, 128}},
               {-1, {128, 510, 16320, 32640}},
               {0, {128, 512, 16385, 32768}},
               {1, {129, 514, 16449, 32896}},
               {255, {255, 1022, 32705, 65408}},
               {256, {255, 1023, 32768, 65535}},
               {252, {254, kNone, kNone, kNone}},
               {253, {255, kNone, kNone, kNone}},
               {1000000, {255, 1023, 32768, 65535}},
               {-1000000, {0, 0, 0, 0}},
               {32767, {255, 1023, 32768, 65535}},
               {-32768, {0, 0, 0, 0}}};
    for (const auto& y : ycc)
        for (int d = 0; d < 4; ++d)
            for (uint32_t cols : {16u, 5u}) {
                if (y.at[d] == kNone) continue;
                // Values such as 1000000 do not fit 16 bits, so they are listed for the float
                // operation alone.
                const bool whole16 = std::fabs(y.v) <= 32768;
                e.push_back({kOnBoth, whole16 ? kBothOps : kFloat, kOutputDepths[d], YCbCr, 1, cols,
                             y.v, y.v, y.v, y.at[d], y.at[d], y.at[d]});
            }
    // Grey ARGB (zero chroma): both targets where they agree.
    const struct {
        // Luma -224 is black and 214 is white, a span of 438. Full range at 8 bits gives (0 + 224)
        // * 255 / 438 = 130.4, stored as 130. Video range maps the same span onto 16 to 235.
        // Values far outside clamp to the limits of the sample, 0 and 255, not to 16 and 235.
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
                e.push_back({kOnBoth, kFloat, kOutputDepths[d], g.coding, 1, cols, g.vY, 0, 0,
                             g.at[d], g.at[d], g.at[d]});
    // With zero chroma the three colours are equal, so a single expected value v serves R, G and
    // B. The matrix is fixed at 1.
    auto greyAt = [&](int targets, int ops, uint32_t bits, uint32_t coding, uint32_t cols, float vY,
                      uint32_t v) {
        e.push_back({targets, ops, bits, coding, 1, cols, vY, 0, 0, v, v, v});
    };
    // Where the AVX2 paths split: eight-pixel runs (16) and cut half-rows (5).
    greyAt(kOnAVX2, kFloat, 15, VideoRangeARGB, 16, 0, 16384);
    // The same input ends one code value higher than in the eight-pixel runs of the entry above.
    // Merging the two entries would lose the check on one path.
    greyAt(kOnAVX2, kFloat, 15, VideoRangeARGB, 5, 0, 16385);
    // At the other depths both paths store the same mid-grey, so one value per depth is enough.
    // Depth 15 is left out because its two values are listed above.
    for (int d = 0; d < 4; ++d)
        if (kOutputDepths[d] != 15)
            for (uint32_t cols : {16u, 5u})
                greyAt(kOnAVX2, kFloat, kOutputDepths[d], VideoRangeARGB, cols, 0,
                       kOutputDepths[d] == 8    ? 128
                       : kOutputDepths[d] == 10 ? 512
                                                : 32768);
    // Luma -5 is exactly half of the span: 219 * 255 / 438 = 127.5. At 10 and 16 bits the products
    // are 511.5 and 32767.5, where the runs round down and the cut half-rows round up. At 15 bits
    // the product is exactly 16384, so the paths agree.
    greyAt(kOnAVX2, kFloat, 8, FullRangeARGB, 16, -5, 127);
    greyAt(kOnAVX2, kFloat, 8, FullRangeARGB, 5, -5, 127);
    greyAt(kOnAVX2, kFloat, 10, FullRangeARGB, 16, -5, 511);
    greyAt(kOnAVX2, kFloat, 10, FullRangeARGB, 5, -5, 512);
    greyAt(kOnAVX2, kFloat, 15, FullRangeARGB, 16, -5, 16384);
    greyAt(kOnAVX2, kFloat, 15, FullRangeARGB, 5, -5, 16384);
    greyAt(kOnAVX2, kFloat, 16, FullRangeARGB, 16, -5, 32767);
    greyAt(kOnAVX2, kFloat, 16, FullRangeARGB, 5, -5, 32768);
    for (uint32_t cols : {16u, 5u}) {
        // At 8 bits this is another exact half, 16 + 223 * 219 / 438 = 127.5, and here both AVX2
        // paths round it down. At 10 bits the result is the whole number 64 + 223 * 2 = 510.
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
        greyAt(kOnSSE2, kBothOps, 8, FullRangeARGB, cols, -5, 128);
        // An exact half again, 73 * 255 / 438 = 42.5, which goes up to 43 on SSE2. The AVX2 entry
        // for 16-bit samples below expects 42 for the same luma.
        greyAt(kOnSSE2, kBothOps, 8, FullRangeARGB, cols, -151, 43);
        // 16 + 219 * 219 / 438 = 125.5, stored as 126 here and as 125 by the AVX2 kernel for
        // 16-bit samples.
        greyAt(kOnSSE2, kBothOps, 8, VideoRangeARGB, cols, -5, 126);
        // 8 bits from 16-bit samples on AVX2: mid-grey halves often round down.
        greyAt(kOnAVX2, kInt16, 8, FullRangeARGB, cols, -5, 127);
        greyAt(kOnAVX2, kInt16, 8, FullRangeARGB, cols, -151, 42);
        greyAt(kOnAVX2, kInt16, 8, VideoRangeARGB, cols, -5, 125);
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
            greyAt(targets, kInt16, 10, VideoRangeARGB, cols, 0, 512);
            greyAt(targets, kInt16, 10, VideoRangeARGB, cols, 214, 940);
            greyAt(targets, kInt16, 16, VideoRangeARGB, cols, -224, 4096);
            greyAt(targets, kInt16, 16, VideoRangeARGB, cols, 0, 32768);
            greyAt(targets, kInt16, 16, VideoRangeARGB, cols, 214, 60160);
            greyAt(targets, kInt16, 15, FullRangeARGB, cols, 214, 32768);
        }
        // Full-range BT.709 colours at 8 bits, vY = 0.
        e.push_back({kOnSSE2, kBothOps, 8, FullRangeARGB, 1, cols, 0, 224, 0, 130, 107, 255});
        // Cr does not enter B, so B keeps the grey value 130 while R clamps at 255 and G drops. In
        // the entry before it, Cb does the same with R and B exchanged.
        e.push_back({kOnSSE2, kBothOps, 8, FullRangeARGB, 1, cols, 0, 0, 224, 255, 71, 130});
        // BT.709: the one-pixel path of the AVX2 8-bit kernel orders G's terms
        // the other way.
        e.push_back({kOnSSE2, kBothOps, 8, FullRangeARGB, 1, cols, 50, -181, 65, 218, 162, 0});
        // Floating-point addition depends on order, so adding G's terms the other way can move a
        // sum across a rounding limit. Sixteen columns use no one-pixel path and give 162, while
        // five columns give 161.
        e.push_back({kOnAVX2, kBothOps, 8, FullRangeARGB, 1, cols, 50, -181, 65, 218,
                     cols == 16 ? 162u : 161u, 0});
        // 16-bit extremes never wrap.
        e.push_back(
            {kOnBoth, kInt16, 8, FullRangeARGB, 1, cols, 32767, 32767, 32767, 255, 255, 255});
        // Chroma is subtracted in G, so large negative chroma pushes G up. The negative luma still
        // outweighs it, and G clamps to 0 like R and B.
        e.push_back({kOnBoth, kInt16, 8, FullRangeARGB, 1, cols, -32768, -32768, -32768, 0, 0, 0});
    }
    return e;
}

TEST_P(Writer444Full, DocumentedExampleValues) {
    // Runs the kernel and the reference on the same input and holds both to the table. A mistake
    // shared by the two, which the sweeps could not see, fails here.
    for (const Example& x : Examples()) {
        if (!vintrel_test::inSet(x.targets, target())) continue;
        for (bool fromInt16 : {false, true}) {
            if (!(x.ops & (fromInt16 ? kInt16 : kFloat))) continue;
            const Config c{target(), fromInt16, x.bits, x.coding, x.matrix};
            Samples s;
            // Flat planes make every pixel equal, so one expected value covers all positions in
            // both the runs and the cut part.
            for (int k = 0; k < 256; ++k) {
                s.f[0][k] = x.vY;
                s.f[1][k] = x.vCb;
                s.f[2][k] = x.vCr;
                s.i[0][k] = int16_t(x.vY);
                s.i[1][k] = int16_t(x.vCb);
                s.i[2][k] = int16_t(x.vCr);
            }
            const size_t rowBytes = 16 * 4 * vintrel::BytesPerSample(x.bits);
            GuardedImage got(rowBytes, 16, false, 16);
            GuardedImage want(rowBytes, 16, false, 16);
            RunKernel(c, got, x.columns, 16, 0, s);
            RunReference(c, want, x.columns, 16, 0, s);
            // The first stored sample of each pixel is the opaque alpha, or its unused counterpart
            // for Y'CbCr, at the largest value of the depth. The three components follow it.
            const uint32_t expected[4] = {maxSampleOf(x.bits), x.c0, x.c1, x.c2};
            for (size_t r = 0; r < 16; ++r)
                for (size_t col = 0; col < x.columns; ++col)
                    for (const GuardedImage* img : {&got, &want})
                        for (int k = 0; k < 4; ++k)
                            ASSERT_EQ(storedAt(*img, x.bits, r, col, k), expected[k])
                                << Describe(c) << (img == &got ? " kernel" : " reference")
                                << " cols " << x.columns << " sample " << k << " v " << x.vY << " "
                                << x.vCb << " " << x.vCr;
            // The used width is the cut itself, so columns past it are checked directly and not
            // through the reference: five columns at 16 bits leave 40 used bytes in each row.
            EXPECT_TRUE(got.untouchedOutside(x.columns * 4 * vintrel::BytesPerSample(x.bits), 16));
        }
    }
}

// --- clamping of samples far outside the range ---------------------------------

TEST_P(Writer444Full, HugeAndNaNSamplesClamp) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (uint32_t bits : kOutputDepths)
        for (uint32_t coding : {YCbCr, FullRangeARGB, VideoRangeARGB})
            for (uint32_t cols : {16u, 13u, 5u})
                for (float v : {1e12f, -1e12f, nan}) {
                    const Config c{target(), false, bits, coding};
                    Samples s{};
                    for (int k = 0; k < 256; ++k) {
                        s.f[0][k] = v;
                        // ARGB: grey, so only the luma decides
                        s.f[1][k] = s.f[2][k] = coding == YCbCr ? v : 0.0f;
                    }
                    const size_t rowBytes = 16 * 4 * vintrel::BytesPerSample(bits);
                    // The negative pitch adds the clamping cases to bottom-up images, which
                    // DocumentedExampleValues does not use.
                    GuardedImage img(rowBytes, 16, true, 16);
                    RunKernel(c, img, cols, 16, 0, s);
                    // The comparison is false for NaN, so NaN is expected to be stored as 0, like
                    // a huge negative sample. In SSE and AVX the min and max instructions return
                    // their second operand when either is NaN, so swapping operands in a kernel
                    // can break this.
                    const uint32_t want = v > 0 ? maxSampleOf(bits) : 0;
                    // Only stored samples 1 to 3 are checked, because sample 0 is always the
                    // maximum and does not depend on the input.
                    for (size_t r = 0; r < 16; ++r)
                        for (size_t col = 0; col < cols; ++col)
                            for (int k = 1; k < 4; ++k)
                                ASSERT_EQ(storedAt(img, bits, r, col, k), want)
                                    << Describe(c) << " v " << v << " cols " << cols;
                    EXPECT_TRUE(img.untouchedOutside(cols * 4 * vintrel::BytesPerSample(bits), 16));
                }
}

// The operation from 16-bit samples stores what the float operation stores for
// the same whole numbers, wherever both use the same arithmetic: on SSE2 every
// kernel; on AVX2 the AY'CbCr kernels and 8-bit ARGB.
TEST_P(Writer444Full, SixteenBitSamplesMatchFloatSamples) {
    std::mt19937 rng(16);
    const OptimizationTarget t = target();
    for (uint32_t bits : kOutputDepths)
        for (uint32_t coding : kCodings) {
            // Here the float kernels round differently in runs and cut half-rows, for example 511
            // against 512 for luma -5 at 10 bits, while the 16-bit operation uses one arithmetic
            // for all pixels. The two cannot match everywhere.
            if (t == AVX2 && bits >= 9 && vintrel::IsARGBCoding(coding)) continue;
            for (size_t cut : {16u, 12u, 7u, 1u}) {
                Samples s;
                Fill(s, rng, true);
                // Overwrites the float planes that Fill drew. Every 16-bit integer is exact in a
                // float, so both operations start from the same numbers.
                for (int c = 0; c < 3; ++c)
                    for (int k = 0; k < 256; ++k) s.f[c][k] = float(s.i[c][k]);
                const size_t rowBytes = 16 * 4 * vintrel::BytesPerSample(bits);
                GuardedImage a(rowBytes, 16, false, 16), b(rowBytes, 16, false, 16);
                RunKernel({t, false, bits, coding}, a, cut, 16, 0, s);
                RunKernel({t, true, bits, coding}, b, cut, 16, 0, s);
                // The float result takes the place of the reference, so a report shows the 16-bit
                // operation as the one that is wrong.
                EXPECT_EQ(FirstDifference(b, a, rowBytes, 16, {t, true, bits, coding},
                                          "cut " + std::to_string(cut)),
                          "")
                    << Describe({t, true, bits, coding}) << " cut " << cut;
            }
        }
}

// --- kernel choice and calls that write nothing --------------------------------------

TEST_P(Writer444Full, KernelChoiceForBothOperations) {
    namespace s = vintrel::sse2;
    namespace a = vintrel::avx2;
    uint8_t dummy[8];
    for (uint32_t bits : kOutputDepths)
        for (uint32_t coding : kCodings) {
            const PixelBuffer v = MakeView(dummy, 64, 1, 1, 4, bits, coding);
            // Spelled out instead of calling IsARGBCoding, so that the expectation does not depend
            // on the writer's own helper.
            const bool argb = coding == FullRangeARGB || coding == VideoRangeARGB;
            // Depths 10, 15 and 16 take the U16 kernels, and 8 takes the U8 ones.
            const bool deep = bits >= 9;
            // The arguments are positional: four float kernels and then four for 16-bit samples,
            // each group in the order ARGB deep, AY'CbCr deep, ARGB 8-bit, AY'CbCr 8-bit. Swapping
            // two at a call site would test the wrong pairing. Function addresses are compared and
            // no kernel is run.
            auto expect = [&](const auto& w, auto u16, auto ycc16, auto u8, auto ycc8, auto u16i,
                              auto ycc16i, auto u8i, auto ycc8i) {
                EXPECT_EQ(vintrel_test::kernelOf(w, WriterOperation::WriteMacroblock),
                          deep ? (argb ? u16 : ycc16) : (argb ? u8 : ycc8))
                    << target() << " " << bits << " " << coding;
                EXPECT_EQ(vintrel_test::kernelOf(w, WriterOperation::WriteMacroblockInt16),
                          deep ? (argb ? u16i : ycc16i) : (argb ? u8i : ycc8i))
                    << target() << " " << bits << " " << coding;
            };
            if (target() == SSE2)
                expect(vintrel::Slice444MacroblockWriter<SSE2, float>(v), s::Write444ARGBU16,
                       s::Write444AYCbCrU16, s::Write444ARGBU8, s::Write444AYCbCrU8,
                       s::Write444ARGBU16FromInt16, s::Write444AYCbCrU16FromInt16,
                       s::Write444ARGBU8FromInt16, s::Write444AYCbCrU8FromInt16);
            else
                expect(vintrel::Slice444MacroblockWriter<AVX2, float>(v), a::Write444ARGBU16,
                       a::Write444AYCbCrU16, a::Write444ARGBU8, a::Write444AYCbCrU8,
                       a::Write444ARGBU16FromInt16, a::Write444AYCbCrU16FromInt16,
                       a::Write444ARGBU8FromInt16, a::Write444AYCbCrU8FromInt16);
        }
}

TEST_P(Writer444Full, CallsOutsideTheViewWriteNothing) {
    std::mt19937 rng(1);
    for (bool fromInt16 : {false, true})
        for (uint32_t bits : kOutputDepths)
            for (uint32_t coding : {YCbCr, FullRangeARGB}) {
                Samples s;
                Fill(s, rng, false);
                // The rows are 32 pixels long while the view is 16 wide. A wrongly written
                // macroblock 1 would land inside the image, where the check can see it.
                const size_t rowBytes = 32 * 4 * vintrel::BytesPerSample(bits);
                GuardedImage img(rowBytes, 16, false, 16);
                const Config c{target(), fromInt16, bits, coding};
                // a macroblock starting at the view's width, and one past it
                RunKernel(c, img, 16, 16, 1, s);
                // Macroblock 2 starts at pixel 32, the end of the row and well past the view. A
                // test for equality with the width would catch index 1 but miss this one.
                RunKernel(c, img, 16, 16, 2, s);
                // With zero used bytes and rows, the whole image counts as outside, so a single
                // changed byte fails the test.
                EXPECT_TRUE(img.untouchedOutside(0, 0)) << Describe(c);
                // the operation from 16-bit samples on a reduced-size writer
                if (fromInt16) {
                    // Macroblock 0 lies inside the view and would normally be written, so only the
                    // downscale argument of 1 can make this call write nothing.
                    RunKernel(c, img, 16, 16, 0, s, 1);
                    EXPECT_TRUE(img.untouchedOutside(0, 0)) << Describe(c);
                }
            }
}

// --- the two targets ---------------------------------------------------------------

// Video-range grey ramp at 8 bits from 16-bit samples: every level with
// vY + 224 odd lies exactly on a half; the SSE2 kernel rounds all 219 up, the
// AVX2 kernel 78 of them down.
TEST(Writer444FullCrossTarget, AVX2AndSSE2RoundVideoRangeGreyRampHalvesAsListed) {
    VINTREL_REQUIRE_AVX2();
    int sse2Up = 0, avx2Down = 0, halves = 0;
    // Covers every whole luma level from black to white, 439 in all: 220 with an even vY + 224 and
    // 219 with an odd one.
    for (int vY = -224; vY <= 214; ++vY) {
        Samples s{};
        for (int k = 0; k < 256; ++k) s.i[0][k] = int16_t(vY);
        uint32_t got[2];
        for (int t = 0; t < 2; ++t) {
            GuardedImage img(64, 1, false, 16);
            // got[0] is read below as SSE2 and got[1] as AVX2, so the counts depend on the order
            // of kTargets.
            RunKernel({vintrel_test::kTargets[t], true, 8, VideoRangeARGB}, img, 16, 1, 0, s);
            got[t] = storedAt(img, 8, 0, 0, 1);
            // Compares R of the first pixel with G of the last, so one stored value can stand for
            // the whole grey row.
            ASSERT_EQ(got[t], storedAt(img, 8, 0, 15, 2));
        }
        // An even vY + 224 halves to a whole number, so no rounding takes place and the targets
        // must agree exactly.
        if ((vY + 224) % 2 == 0) {
            EXPECT_EQ(got[0], got[1]) << vY;
            continue;
        }
        ++halves;
        // The integer division drops the half and the last 1 rounds it up. For vY = -5 it is 219 *
        // 219 / 438 = 109, plus 16 and 1 gives 126, where the exact value is 125.5.
        const uint32_t up =
            uint32_t((219 * (vY + 224) / 438) + 16 + 1);  // 219 * odd / 438 = k + 1/2
        sse2Up += got[0] == up;
        avx2Down += got[1] == up - 1;
        // The counters alone would not notice a value further away, so each half must also be one
        // of its two neighbours.
        EXPECT_TRUE(got[1] == up || got[1] == up - 1) << vY;
    }
    EXPECT_EQ(halves, 219);
    EXPECT_EQ(sse2Up, 219);
    // An exact count, not a limit. A change to the constants or the order of operations in the
    // AVX2 kernel can move it even when each value stays within one code value.
    EXPECT_EQ(avx2Down, 78);
}

// AY'CbCr kernels store the same values on both targets; ARGB kernels may
// differ by one code value, never more. The differing samples are counted.
TEST(Writer444FullCrossTarget, AVX2AgreesWithSSE2WithinOneCodeValue) {
    VINTREL_REQUIRE_AVX2();
    std::mt19937 rng(2020);
    for (bool fromInt16 : {false, true})
        for (uint32_t bits : kOutputDepths)
            for (uint32_t coding : kCodings)
                for (uint32_t matrix : {1u, 6u, 9u}) {
                    // The matrix applies to the conversion to RGB only, so other codings are run
                    // once, not three times with the same meaning.
                    if (!vintrel::IsARGBCoding(coding) && matrix != 1) continue;
                    long samples = 0, differ = 0;
                    int worst = 0;
                    for (int rep = 0; rep < 24; ++rep) {
                        // Every third repetition uses the full width and the others a cut, for
                        // example 6 columns at repetition 5 and 2 at repetition 17.
                        const size_t cut = rep % 3 == 0 ? 16 : size_t(1 + rep % 16);
                        Samples s;
                        Fill(s, rng, false);
                        const size_t rowBytes = 16 * 4 * vintrel::BytesPerSample(bits);
                        GuardedImage a(rowBytes, 16, false, 16), b(rowBytes, 16, false, 16);
                        RunKernel({SSE2, fromInt16, bits, coding, matrix}, a, cut, 16, 0, s);
                        RunKernel({AVX2, fromInt16, bits, coding, matrix}, b, cut, 16, 0, s);
                        for (size_t r = 0; r < 16; ++r)
                            for (size_t col = 0; col < cut; ++col)
                                for (int k = 0; k < 4; ++k) {
                                    // Converted to int before subtracting, because an unsigned
                                    // difference would wrap when the AVX2 value is the larger one.
                                    const int d = int(storedAt(a, bits, r, col, k)) -
                                                  int(storedAt(b, bits, r, col, k));
                                    // Counts all four stored samples of a pixel, alpha included,
                                    // so the printed share of differing samples is lower than the
                                    // share among colours alone.
                                    ++samples;
                                    differ += d != 0;
                                    worst = std::max(worst, std::abs(d));
                                }
                    }
                    const Config c{AVX2, fromInt16, bits, coding, matrix};
                    if (vintrel::IsARGBCoding(coding)) {
                        // Only the size of the difference is a requirement for ARGB. The number of
                        // differing samples is printed for information and cannot fail the test.
                        EXPECT_LE(worst, 1) << Describe(c);
                        std::cout << "[ count    ] " << (fromInt16 ? "int16" : "float")
                                  << " ARGB bits " << bits << " coding " << coding << " matrix "
                                  << matrix << ": " << differ << " of " << samples
                                  << " samples differ by one\n";
                    } else {
                        EXPECT_EQ(differ, 0) << Describe(c);
                    }
                }
}

}  // namespace
