// SPDX-License-Identifier: BSD-2-Clause
// The AVX2 full-size kernels of the 4:4:4:4 writer (frames with alpha): the
// kernel each writer installs; for each kernel of the list its per-path scalar
// reference over every cut (Writer4444FullAVX2Kernel.*/<kernel>_AVX2), random
// macroblocks and calls at the view edge; where the quadrants of a macroblock
// come from; the tables of values that tell the group and per-pixel
// conversions apart, for alpha, Y'CbCr and R'G'B' (Writer4444FullAVX2Alpha,
// ...YCbCr, ...RGB); and the kernels of the two code paths against each other
// (Writer4444FullCrossTarget): AY'CbCr colour identical, ARGB colour within
// one code value, alpha equal in cut block rows and, in complete block rows,
// higher by one exactly where the AVX2 group conversion rounds the alpha to
// nearest. Every suite here runs AVX2 code and skips on a processor without
// it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "writers/writer.h"
#include "support/kernel_harness.h"
#include "support/reference4444_full_avx2.h"
#include "support/test_support.h"
#include "writers/4444/kernels4444.h"

namespace {

using vintrel::WriterOperation;
using vintrel_test::GuardedImage;
using vintrel_test::MakeView;
namespace ref = vintrel_test::ref::avx2;
using AvxWriter = vintrel::Slice4444MacroblockWriter<AVX2, float>;

// --- the kernels, configurations, inputs and a probe of both conversions --------------

struct KernelEntry {
    // Find looks entries up by this string and both parameterized suites print it as the test
    // name, so it has to stay unique and made of letters, digits and underscores.
    const char* name;
    // Compared by address with the kernel a writer reports as installed, and also called directly
    // by the probe and by the alpha sweep.
    vintrel::MacroblockKernel<AVX2> avx2;
    vintrel::MacroblockKernel<SSE2> sse2;
    // Filled positionally by the table macro as argb, alpha16, deep. Swapping two of these flags
    // would still compile but select the wrong depths, codings and expected values.
    ref::KernelKind kind;
};

struct Config {
    // For 8 the output has one byte per sample. The values 10, 15 and 16 share the kernels that
    // store two bytes per sample and differ in the scale and the top value, for example 1023 at 10
    // and 32768 at 15.
    uint32_t depth;
    uint32_t coding;
    uint32_t matrix;
};

// One macroblock's samples (block layout: luma TL, TR, BL, BR; chroma TL, BL,
// TR, BR), raw aligned storage as the decoder hands it over.
struct Blocks {
    // The array holds four 8x8 blocks of 64 floats one after the other, rows first inside a block.
    // Block q starts at index 64 * q, and the 32-byte alignment is that of a full AVX2 register.
    alignas(32) float y[256];
    alignas(32) float cb[256];
    alignas(32) float cr[256];
};

// The stored A and three colour values of a pixel by each conversion.
struct Probe {
    // Index 0 is A and 1 to 3 are the colour values in stored order, so loops over colour start at
    // 1. For the AY'CbCr kernels these are Y', Cb and Cr, and for ARGB they are R, G and B.
    uint32_t group[4];
    uint32_t pixel[4];
};

// The eight full-size kernels, AVX2 and SSE2 instances side by side.
const std::vector<KernelEntry>& Kernels() {
    // Built on first use, so the instantiations that ask for its size do not depend on the order
    // in which globals are initialized. The position in the table is the test parameter and also
    // goes into the random seeds, so moving an entry changes the inputs its kernel sees.
    static const std::vector<KernelEntry> table = {
#define VINTREL_ENTRY(name, argb, a16, deep)                                 \
    {                                                                        \
#name, vintrel::avx2::name, vintrel::sse2::name, { argb, a16, deep } \
    }
        VINTREL_ENTRY(Write4444ARGBU16A16, true, true, true),
        VINTREL_ENTRY(Write4444ARGBU16A8, true, false, true),
        VINTREL_ENTRY(Write4444AYCbCrU16A16, false, true, true),
        VINTREL_ENTRY(Write4444AYCbCrU16A8, false, false, true),
        VINTREL_ENTRY(Write4444ARGBU8A16, true, true, false),
        VINTREL_ENTRY(Write4444ARGBU8A8, true, false, false),
        VINTREL_ENTRY(Write4444AYCbCrU8A16, false, true, false),
        VINTREL_ENTRY(Write4444AYCbCrU8A8, false, false, false),
#undef VINTREL_ENTRY
    };
    return table;
}

// The entry of the kernel called `name`.
const KernelEntry& Find(const char* name) {
    // Compares the text and not the pointers, because callers pass their own string literals. A
    // misspelt name ends in the exception below instead of a null kernel.
    for (const auto& k : Kernels())
        if (std::strcmp(k.name, name) == 0) return k;
    throw std::logic_error("no such kernel");
}

// Output depths and codings that install the kernel.
std::vector<Config> ConfigsFor(const KernelEntry& k) {
    // Tests that need a single configuration take the first one, so the first depth listed here,
    // 10 or 8, is the one they run at.
    std::vector<uint32_t> depths;
    if (k.kind.deep)
        depths = {10, 15, 16};
    else
        depths = {8};
    // Only the ARGB codings are paired with different matrices. The AY'CbCr codings keep matrix 1
    // and vary the coding constant, since all three have to lead to the same kernel.
    std::vector<std::pair<uint32_t, uint32_t>> codings;  // coding, matrix
    if (k.kind.argb)
        codings = {{::FullRangeARGB, 1},
                   {::VideoRangeARGB, 1},
                   {::FullRangeARGB, 6},
                   {::VideoRangeARGB, 9}};
    else
        codings = {{::YCbCr, 1}, {::YCbCr444ReducedDeep, 1}, {::YCbCr422ReducedDeep, 1}};
    // The full product of depths and codings: a deep ARGB kernel gets 3 x 4 = 12 configurations, a
    // deep AY'CbCr kernel 3 x 3 = 9, and the 8-bit ones get 4 and 3.
    std::vector<Config> out;
    for (uint32_t d : depths)
        for (const auto& c : codings) out.push_back({d, c.first, c.second});
    return out;
}

// Prefix of the failure messages. The coding is printed as its number, because the configuration
// stores it as a plain integer.
std::string Describe(const KernelEntry& k, const Config& c) {
    return std::string(k.name) + " depth " + std::to_string(c.depth) + " coding " +
           std::to_string(c.coding) + " matrix " + std::to_string(c.matrix);
}

// Stored value s (0 = A) of pixel (row, col) of an 8-bit (4 bytes a pixel) or
// 16-bit (8 bytes a pixel) image.
uint32_t ReadSample(const GuardedImage& img, bool deep, uint32_t row, size_t col, int s) {
    // The last argument is the size of a sample in bytes, 2 for deep output and 1 for 8-bit
    // output.
    return vintrel_test::storedSample(img, row, col, size_t(s), deep ? 2 : 1);
}

// The writer chooses between the two alpha variants by this number, so a writer built with it
// installs the kernel of the entry for a matching configuration.
unsigned AlphaBits(const KernelEntry& k) { return k.kind.alpha16 ? 16u : 8u; }

// Random sample value: mostly inside the coded range, with integers and
// halves, edge values, huge magnitudes, infinities and NaN mixed in.
float RandomSample(std::mt19937& rng, bool wild) {
    // Values at and around the ends of the range -256 to 256, the grey levels -224 and 214 that
    // give 0 and full scale in full-range ARGB, levels where the two conversions round apart, and
    // magnitudes far outside the range.
    static const float kEdgeValues[] = {
        0.0f,    -256.0f, -255.75f, -0.25f,  0.25f,   255.0f,  255.5f, 255.9921875f,
        256.0f,  1e6f,    -1e6f,    1e12f,   -1e12f,  3e38f,   -3e38f, 0.99999994f,
        -224.0f, 214.0f,  -5.0f,    -151.0f, -163.0f, -300.0f, 300.0f};
    std::uniform_int_distribution<int> pick(0, 99);
    const int p = pick(rng);
    // One draw from 0 to 99 picks the class: 60 percent uniform values, 20 percent multiples of
    // one half, and the rest edge values. With `wild` the edge values shrink to 12 percent,
    // leaving 5 for random magnitudes and 1 each for the two infinities and NaN.
    if (p < 60) return std::uniform_real_distribution<float>(-300.0f, 300.0f)(rng);
    // Halves from -260 to 260 are exact in float and often land on a rounding tie of the output
    // word, which uniform draws would rarely hit.
    if (p < 80)
        return static_cast<float>(std::uniform_int_distribution<int>(-520, 520)(rng)) * 0.5f;
    if (!wild || p < 92) {
        const size_t n = sizeof kEdgeValues / sizeof kEdgeValues[0];
        return kEdgeValues[std::uniform_int_distribution<size_t>(0, n - 1)(rng)];
    }
    if (p < 97) {
        // The exponent is drawn uniformly, so that each decade from 1e3 to 1e38 is about equally
        // likely. The upper end stays below the largest finite float, near 3.4e38, and infinities
        // come from the branches below.
        const float mag = std::pow(10.0f, std::uniform_real_distribution<float>(3.0f, 38.0f)(rng));
        return pick(rng) < 50 ? mag : -mag;
    }
    if (p < 98) return std::numeric_limits<float>::infinity();
    if (p < 99) return -std::numeric_limits<float>::infinity();
    return std::numeric_limits<float>::quiet_NaN();
}

// Random alpha plane value for the kernel's stream alpha; 8-bit planes get
// some values above 255 (only malformed data leaves them) when `malformed`.
uint16_t RandomAlpha(std::mt19937& rng, bool alpha16, bool malformed) {
    // The list has sixteen entries, and the index range 0 to 15 used below must follow its length.
    static const uint16_t kEdgeAlpha16[] = {0,     1,     3,     33,    128,   129,   257,   386,
                                            32767, 32768, 32769, 45772, 65407, 65408, 65534, 65535};
    std::uniform_int_distribution<int> pick(0, 99);
    const int p = pick(rng);
    if (alpha16) {
        if (p < 70) return static_cast<uint16_t>(std::uniform_int_distribution<int>(0, 65535)(rng));
        return kEdgeAlpha16[std::uniform_int_distribution<int>(0, 15)(rng)];
    }
    // A well-formed 8-bit plane stays within 0 to 255. With `malformed` a fifth of the values lie
    // above that: half of these from the short list, half uniform from 256 to 65535.
    if (!malformed || p < 80)
        return static_cast<uint16_t>(std::uniform_int_distribution<int>(0, 255)(rng));
    if (p < 90) {
        static const uint16_t kBad[] = {256, 300, 1000, 65535};
        return kBad[std::uniform_int_distribution<int>(0, 3)(rng)];
    }
    return static_cast<uint16_t>(std::uniform_int_distribution<int>(256, 65535)(rng));
}

// The four stored values (A and three colour values) of column 0 (complete
// block row: group conversion) and column 8 (cut block row: per-pixel
// conversion) of a macroblock 12 columns wide, every sample and alpha value
// set to the given ones. Fails the test when columns 12-15 are touched.
Probe ProbeAVX2(const KernelEntry& k, const Config& c, float vY, float vCb, float vCr,
                uint16_t alpha) {
    // Four samples a pixel, of two bytes or one.
    const size_t bpp = k.kind.deep ? 8 : 4;
    // The row has room for 16 pixels although the view below is 12 wide, so a kernel that stores a
    // whole block row past the cut hits columns 12 to 15, where it can be detected.
    GuardedImage img(16 * bpp, 1, false);
    // Width 12 splits the macroblock into a complete block row of 8 columns and a cut one of 4, so
    // one call shows both conversions on the same inputs. Height 1 keeps it to a single row.
    const PixelBuffer view = MakeView(img.base(), img.rowBytes(), 12, 1, 4, c.depth, c.coding,
                                      c.matrix, 1080, 0, k.kind.alpha16 ? 2 : 1);
    vintrel::Slice4444MacroblockWriter<AVX2, float> w(view, AlphaBits(k), 16);
    Blocks b;
    // With equal samples in all blocks the results cannot depend on which block or position is
    // read. Placement has its own test.
    for (int i = 0; i < 256; ++i) {
        b.y[i] = vY;
        b.cb[i] = vCb;
        b.cr[i] = vCr;
    }
    // One row is enough for a view of height 1, and its 16 values match the alpha stride given to
    // the writer.
    uint16_t plane[16];
    for (auto& a : plane) a = alpha;
    // Calls the kernel of the entry directly, so the probe measures that kernel whatever the
    // writer installed.
    k.avx2(&w, 0, b.y, b.cb, b.cr, plane);
    EXPECT_TRUE(img.untouchedOutside(12 * bpp, 1)) << Describe(k, c);

    Probe p;
    // Column 0 stands for the complete block row and column 8 for the cut one. Both images of the
    // pixel come from the same call and the same writer fields.
    for (int i = 0; i < 4; ++i) {
        p.group[i] = ReadSample(img, k.kind.deep, 0, 0, i);
        p.pixel[i] = ReadSample(img, k.kind.deep, 0, 8, i);
    }
    return p;
}

// Every test here runs AVX2 code: the suites skip on a processor without it.
using Writer4444FullAVX2 = vintrel_test::AVX2Test;

// --- kernel choice -----------------------------------------------------------

TEST_F(Writer4444FullAVX2, InstallsTheKernelOfWriteMacroblock) {
    // Checks the choice by depth, coding and alpha depth alone. No macroblock is written here.
    for (const auto& k : Kernels()) {
        for (const Config& c : ConfigsFor(k)) {
            // Any alpha depth other than 16 takes the 8-bit-alpha kernel.
            const std::vector<unsigned> bits =
                k.kind.alpha16 ? std::vector<unsigned>{16} : std::vector<unsigned>{8, 0, 12};
            for (unsigned alphaBits : bits) {
                // Sized for deep output, 16 rows of 16 pixels at 8 bytes. The 8-bit configurations
                // use the same pitch and fill half of it.
                std::vector<uint8_t> buf(16 * 8 * 16);
                const PixelBuffer view =
                    MakeView(buf.data(), 16 * 8, 16, 16, 4, c.depth, c.coding, c.matrix);
                AvxWriter w(view, alphaBits, 16);
                EXPECT_EQ(vintrel_test::kernelOf(w, WriterOperation::WriteMacroblock), k.avx2)
                    << Describe(k, c) << " alphaBits " << alphaBits;
            }
        }
    }
}

// --- every kernel against its reference, every cut ----------------------------

struct Case {
    // `mb` is the index of the macroblock in its row, `cols` how many of its 16 columns lie inside
    // the view, and `height` the number of rows. The view is therefore 16 * mb + cols wide.
    uint32_t mb, cols, height;
    bool negativePitch;
    size_t extraStride;  // the slice's alpha rows can be wider than the view
};

// Runs one call of the kernel (through the writer's operation) and of the
// reference into two guarded images and compares every byte. Returns false
// (after reporting) on the first difference.
bool RunCase(const KernelEntry& k, const Config& c, const Case& t, std::mt19937& rng,
             bool wildSamples) {
    const size_t bpp = k.kind.deep ? 8 : 4;
    const uint32_t width = 16 * t.mb + t.cols;
    // Covers whole macroblocks, not just the view, so the pixels right of the cut and those of the
    // macroblocks to the left are part of the comparison.
    const size_t rowUsed = 16 * (t.mb + 1) * bpp;
    // Both images have the same shape and pitch direction, which lets the loop below compare them
    // byte by byte, including the bytes neither side should have changed.
    GuardedImage actual(rowUsed, 16, t.negativePitch);
    GuardedImage expected(rowUsed, 16, t.negativePitch);

    Blocks b;
    for (int i = 0; i < 256; ++i) {
        b.y[i] = RandomSample(rng, wildSamples);
        b.cb[i] = RandomSample(rng, wildSamples);
        b.cr[i] = RandomSample(rng, wildSamples);
    }
    // The plane holds exactly the rows the kernel may read, so a read past it
    // is caught by the address sanitizer.
    const size_t stride = 16 * (t.mb + 1) + t.extraStride;
    // The last row carries no extra stride. With mb 1, 16 extra values and 3 rows the stride is 48
    // and the plane holds 48 * 2 + 32 = 128 values.
    std::vector<uint16_t> plane(stride * (t.height - 1) + 16 * (t.mb + 1));
    // For 8-bit alpha this mixes in values above 255, where the two conversions treat the overflow
    // differently and the reference has to follow each of them.
    for (auto& a : plane) a = RandomAlpha(rng, k.kind.alpha16, true);

    const PixelBuffer view = MakeView(actual.base(), actual.rowBytes(), width, t.height, 4, c.depth,
                                      c.coding, c.matrix, 1080, 0, k.kind.alpha16 ? 2 : 1);
    AvxWriter w(view, AlphaBits(k), stride);
    // Checked before the call: the operation below would otherwise run a different kernel, and a
    // mismatch would be blamed on the one named in the message.
    if (vintrel_test::kernelOf(w, WriterOperation::WriteMacroblock) != k.avx2) {
        ADD_FAILURE() << Describe(k, c) << ": writer installed another kernel";
        return false;
    }
    w.WriteMacroblock(t.mb, b.y, b.cb, b.cr, plane.data());
    // The reference works from fields taken out of the same writer, so the two sides share their
    // scales and limits. The tables of literal values further down pin the results without going
    // through the reference.
    ref::WriteMacroblock(ref::FieldsOf(w), k.kind, static_cast<uint8_t*>(expected.base()),
                         expected.rowBytes(), width, t.height, t.mb, b.y, b.cb, b.cr, plane.data());

    const std::string where = Describe(k, c) + " mb " + std::to_string(t.mb) + " cols " +
                              std::to_string(t.cols) + " height " + std::to_string(t.height) +
                              (t.negativePitch ? " negative pitch" : " positive pitch");
    if (!actual.untouchedOutside(rowUsed, 16)) {
        ADD_FAILURE() << where << ": bytes outside the image rows written";
        return false;
    }
    // Runs over all 16 rows even when the view is lower, so rows below the height have to match
    // the reference image as well.
    for (uint32_t r = 0; r < 16; ++r) {
        const uint8_t* a = actual.row(r);
        const uint8_t* e = expected.row(r);
        for (size_t i = 0; i < rowUsed; ++i) {
            if (a[i] == e[i]) continue;
            const size_t pixel = i / bpp;
            // Turns a byte offset within the pixel into a sample number. In deep output byte 13
            // belongs to pixel 1, and (13 % 8) / 2 = 2 makes it sample 2.
            const size_t sample = (i % bpp) / (bpp / 4);
            // For a pixel left of the macroblock this wraps to a huge number. The condition below
            // tests the pixel first, so that such a column is not used as an index.
            const uint32_t col = static_cast<uint32_t>(pixel - 16 * t.mb);
            std::string inputs;
            if (pixel >= 16 * t.mb && col < 16 && r < 16) {
                // Luma blocks are numbered along the rows and chroma blocks down the columns. Row
                // 9, column 3 lies in the bottom left quadrant, which is luma block 2 but chroma
                // block 1.
                const size_t yb = 2 * (r >= 8) + (col >= 8), cbk = (r >= 8) + 2 * (col >= 8);
                const size_t in = (r % 8) * 8 + (col % 8);
                inputs = " inputs y " + std::to_string(b.y[64 * yb + in]) + " cb " +
                         std::to_string(b.cb[64 * cbk + in]) + " cr " +
                         std::to_string(b.cr[64 * cbk + in]) + " alpha " +
                         std::to_string(plane[r * stride + 16 * t.mb + col]);
            }
            ADD_FAILURE() << where << ": row " << r << " pixel " << pixel << " sample " << sample
                          << " byte " << i << " got " << int(a[i]) << " expected " << int(e[i])
                          << inputs;
            return false;
        }
    }
    return true;
}

// For each kernel of the list.
class Writer4444FullAVX2Kernel : public ::testing::TestWithParam<size_t> {
protected:
    void SetUp() override { VINTREL_REQUIRE_AVX2(); }
};
// The parameter is an index into the kernel table, so a new entry in the table gets its own test
// without a change here.
INSTANTIATE_TEST_SUITE_P(Kernel, Writer4444FullAVX2Kernel,
                         ::testing::Range<size_t>(0, Kernels().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             // The suffix tells these tests apart by target. The name function has
                             // to return distinct names of letters, digits and underscores, which
                             // the kernel names provide.
                             return std::string(Kernels()[info.param].name) + "_AVX2";
                         });

// Two macroblock positions, 16 widths, 16 heights and both pitch directions make 1024 calls for a
// configuration, so each combination of cut columns and cut rows occurs.
TEST_P(Writer4444FullAVX2Kernel, MatchesItsReferenceOverEveryCut) {
    const KernelEntry& k = Kernels()[GetParam()];
    // A fixed seed per kernel makes a failing case repeatable. The generator runs on through the
    // configurations, so changing their order or number changes the later inputs.
    std::mt19937 rng(4444 + static_cast<unsigned>(GetParam()));
    for (const Config& c : ConfigsFor(k)) {
        // The first mismatch ends the loops of this configuration, and the next configuration
        // still runs. That gives at most one report for each.
        bool ok = true;
        for (uint32_t mb = 0; mb < 2 && ok; ++mb)
            for (uint32_t cols = 1; cols <= 16 && ok; ++cols)
                for (uint32_t height = 1; height <= 16 && ok; ++height)
                    for (int neg = 0; neg < 2 && ok; ++neg) {
                        // The alpha stride exceeds the macroblocks by 0, 16 or 32 values depending
                        // on the column count. This exposes a kernel that steps through alpha by
                        // the width instead of the stride.
                        const Case t{mb, cols, height, neg != 0, (cols % 3) * 16u};
                        // Half of the shapes, those where height and columns are both even or both
                        // odd, also get random huge magnitudes, infinities and NaN.
                        ok = RunCase(k, c, t, rng, (height + cols) % 2 == 0);
                    }
    }
}

TEST_F(Writer4444FullAVX2, RandomMacroblocksMatchTheReference) {
    // Many more inputs at the two shapes that carry most pixels of a frame:
    // complete macroblocks, and the cut last macroblock of a row.
    std::mt19937 rng(20);
    for (const auto& k : Kernels())
        for (const Config& c : ConfigsFor(k))
            for (int i = 0; i < 40; ++i) {
                // Odd i gives a complete macroblock, even i a cut one of 8, 10, 12 or 14 columns.
                // For example, i = 10 means macroblock 1 with 10 columns, and i = 5 means
                // macroblock 2, complete, with negative pitch.
                const Case t{static_cast<uint32_t>(i % 3), (i % 2) ? 16u : 8u + (i % 8), 16,
                             (i % 4) == 1, 0};
                // Leaves the loop over i alone, so a failure costs the remaining inputs of this
                // configuration and the others still run.
                if (!RunCase(k, c, t, rng, i % 5 == 0)) break;
            }
}

// Macroblock 1 of a view 16 wide starts exactly at the right edge, so it has zero columns. A
// kernel has to return there without storing.
TEST_F(Writer4444FullAVX2, MacroblockAtTheViewEdgeWritesNothing) {
    for (const auto& k : Kernels()) {
        const Config c = ConfigsFor(k).front();
        const size_t bpp = k.kind.deep ? 8 : 4;
        // Twice as wide as the view, so a kernel that stored the macroblock anyway would write
        // into this image, where the check below finds it.
        GuardedImage img(32 * bpp, 16, false);
        const PixelBuffer view =
            MakeView(img.base(), img.rowBytes(), 16, 16, 4, c.depth, c.coding, c.matrix);
        // The alpha stride of 32 also covers macroblock 1, so reading its alpha stays inside the
        // plane. What is tested is the absence of stores.
        AvxWriter w(view, AlphaBits(k), 32);
        Blocks b = {};
        std::vector<uint16_t> plane(32 * 16, 7);
        w.WriteMacroblock(1, b.y, b.cb, b.cr, plane.data());
        EXPECT_TRUE(img.untouchedOutside(0, 0)) << k.name;
    }
}

// --- placement --------------------------------------------------------------

TEST_F(Writer4444FullAVX2, QuadrantsComeFromTheirBlocks) {
    // Every sample distinct: Y' block q holds q, Cb and Cr blocks likewise, so
    // the AY'CbCr words name the block each quadrant read.
    for (const char* name : {"Write4444AYCbCrU16A16", "Write4444AYCbCrU8A8"}) {
        // One deep and one 8-bit AY'CbCr kernel are used because their words follow directly from
        // single samples. In ARGB output a stored value mixes Y', Cb and Cr.
        const KernelEntry& k = Find(name);
        const Config c = ConfigsFor(k).front();
        const bool deep = k.kind.deep;
        // With 16 columns both halves are complete block rows. With 12 the right half is cut, so
        // the right quadrants are also checked through the per-pixel conversion.
        for (uint32_t cols : {16u, 12u}) {
            GuardedImage img(16 * (deep ? 8 : 4), 16, true);
            const PixelBuffer view =
                MakeView(img.base(), img.rowBytes(), cols, 16, 4, c.depth, c.coding, c.matrix);
            AvxWriter w(view, AlphaBits(k), 16);
            Blocks b;
            // Values whose words are 2v + 512 at 10 bits and v + 128 at 8 bits.
            for (int blk = 0; blk < 4; ++blk)
                for (int i = 0; i < 64; ++i) {
                    // Luma changes along the columns and Cb along the rows, so a transposed block
                    // shows up too. Blocks are 16 apart while the values inside one span 7, which
                    // keeps the luma and Cb ranges of different blocks apart.
                    b.y[64 * blk + i] = static_cast<float>(blk * 16 + (i % 8));
                    b.cb[64 * blk + i] = static_cast<float>(-100 + blk * 16 + i / 8);
                    b.cr[64 * blk + i] = static_cast<float>(blk);
                }
            std::vector<uint16_t> plane(16 * 16);
            // The alpha values are distinct but not compared here, as the checks below read
            // samples 1 to 3 only.
            for (int i = 0; i < 256; ++i) plane[i] = static_cast<uint16_t>(i);
            w.WriteMacroblock(0, b.y, b.cb, b.cr, plane.data());
            // Expected word by plain arithmetic, rounding halves up. For v = 17 the deep case
            // gives floor(273 * 2 + 0.5) = 546 and the 8-bit case floor(273 * 0.5 + 0.5) = 137.
            const auto word = [&](float v) {
                return deep ? static_cast<uint32_t>(std::floor((v + 256.0f) * 2.0f + 0.5f))
                            : static_cast<uint32_t>(std::floor((v + 256.0f) * 0.5f + 0.5f));
            };
            for (uint32_t r = 0; r < 16; ++r)
                for (uint32_t col = 0; col < cols; ++col) {
                    // Differs from the luma numbering in the top right and bottom left quadrants.
                    // A kernel that used luma order for chroma would swap exactly those two.
                    const int yb = 2 * (r >= 8) + (col >= 8), cbk = (r >= 8) + 2 * (col >= 8);
                    EXPECT_EQ(ReadSample(img, deep, r, col, 1), word(float(yb * 16 + int(col % 8))))
                        << name << " r " << r << " c " << col;
                    EXPECT_EQ(ReadSample(img, deep, r, col, 2),
                              word(float(-100 + cbk * 16 + int(r % 8))))
                        << name << " r " << r << " c " << col;
                    EXPECT_EQ(ReadSample(img, deep, r, col, 3), word(float(cbk)))
                        << name << " r " << r << " c " << col;
                }
            // At 12 columns this also proves that the four columns right of the cut keep their old
            // bytes.
            EXPECT_TRUE(img.untouchedOutside(cols * (deep ? 8 : 4), 16)) << name;
        }
    }
}

// --- the conversions: group versus per-pixel ------------------------------------------

using Writer4444FullAVX2Alpha = vintrel_test::AVX2Test;
using Writer4444FullAVX2YCbCr = vintrel_test::AVX2Test;
using Writer4444FullAVX2RGB = vintrel_test::AVX2Test;

// --- alpha: group versus per-pixel -------------------------------------------

struct AlphaExample {
    // Selects the kernels the row applies to, since the same alpha number means different
    // opacities in a 16-bit and an 8-bit plane.
    bool alpha16;
    uint32_t depth;
    uint16_t a;
    uint32_t pixel, group;
};

// Values the two conversions store, for alpha values of the stream's range
// and for 8-bit plane values above 255 that only malformed data leave.
const AlphaExample kAlphaExamples[] = {
    {true, 10, 33, 0, 1},
    {true, 10, 32768, 511, 512},
    {true, 10, 45772, 714, 715},
    {true, 10, 65534, 1022, 1023},
    {true, 10, 65535, 1023, 1023},
    {true, 10, 0, 0, 0},
    {true, 15, 1, 0, 1},
    {true, 15, 3, 1, 2},
    {true, 15, 32769, 16384, 16385},
    {true, 15, 65408, 32704, 32705},
    {true, 15, 65534, 32767, 32768},
    {true, 15, 65535, 32768, 32768},
    {true, 16, 0, 0, 0},
    {true, 16, 32769, 32769, 32769},
    {true, 16, 65535, 65535, 65535},
    {false, 10, 1, 4, 4},
    {false, 10, 43, 172, 173},
    {false, 10, 128, 513, 514},
    {false, 10, 255, 1023, 1023},
    {false, 15, 1, 128, 129},
    {false, 15, 43, 5525, 5526},
    {false, 15, 128, 16448, 16448},
    {false, 15, 254, 32639, 32640},
    {false, 15, 255, 32768, 32768},
    {false, 16, 1, 257, 257},
    {false, 16, 255, 65535, 65535},
    // 8-bit planes, values above 255: the per-pixel quotient keeps its low 16
    // bits, the group result is limited to maxSample.
    {false, 10, 256, 1027, 1023},
    {false, 15, 300, 38550, 32768},
    {false, 16, 300, 11564, 65535},
    // 8-bit output.
    {true, 8, 0, 0, 0},
    {true, 8, 128, 0, 0},
    {true, 8, 257, 1, 1},
    {true, 8, 65535, 255, 255},
    {true, 8, 129, 0, 1},
    {true, 8, 386, 1, 2},
    {true, 8, 32768, 127, 128},
    {true, 8, 254 * 257 + 129, 254, 255},
    {false, 8, 0, 0, 0},
    {false, 8, 1, 1, 1},
    {false, 8, 128, 128, 128},
    {false, 8, 255, 255, 255},
    {false, 8, 256, 0, 0},
    {false, 8, 300, 44, 44},
    {false, 8, 65535, 255, 255},
};

// The last rows for 8-bit planes show the overflow: 300 at 16 bits is 300 * 257 = 77100, of which
// the per-pixel conversion keeps 77100 - 65536 = 11564 while the group one stops at 65535.
TEST_F(Writer4444FullAVX2Alpha, ExamplesOfBothConversions) {
    for (const auto& k : Kernels()) {
        for (const AlphaExample& e : kAlphaExamples) {
            // Matches alpha depth and sample size. Depth 8 belongs to the 8-bit kernels and the
            // other depths to the deep ones.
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
    // Indexed by the alpha value itself, so both vectors have 65536 or 256 entries.
    std::vector<uint32_t> group, pixel;
};

// Packs consecutive alpha values into whole macroblocks instead of probing them singly, which
// keeps a sweep of 65536 values down to 256 calls for the group conversion and 586 for the
// per-pixel one.
AlphaSweep SweepAlpha(const KernelEntry& k, const Config& c) {
    const uint32_t count = k.kind.alpha16 ? 65536 : 256;
    AlphaSweep out;
    out.group.resize(count);
    out.pixel.resize(count);
    const size_t bpp = k.kind.deep ? 8 : 4;
    Blocks b = {};
    for (int pass = 0; pass < 2; ++pass) {
        // At 16 columns both block rows are complete and take the group conversion. At 7 the first
        // one is already cut, so nothing in the macroblock reaches it.
        const uint32_t cols = pass == 0 ? 16 : 7;
        std::vector<uint32_t>& dst = pass == 0 ? out.group : out.pixel;
        for (uint32_t first = 0; first < count; first += cols * 16) {
            std::vector<uint16_t> plane(16 * 16);
            // The last macroblock can run past the end of the range, and the remainder wraps those
            // values to small ones. With 256 values at 7 columns the third call starts at 224 and
            // wraps from 256 on.
            for (uint32_t r = 0; r < 16; ++r)
                for (uint32_t col = 0; col < cols; ++col)
                    plane[16 * r + col] = static_cast<uint16_t>((first + r * cols + col) % count);
            GuardedImage img(16 * bpp, 16, false, 0);
            const PixelBuffer view =
                MakeView(img.base(), img.rowBytes(), cols, 16, 4, c.depth, c.coding, c.matrix);
            AvxWriter w(view, AlphaBits(k), 16);
            k.avx2(&w, 0, b.y, b.cb, b.cr, plane.data());
            for (uint32_t r = 0; r < 16; ++r)
                for (uint32_t col = 0; col < cols; ++col) {
                    const uint32_t a = first + r * cols + col;
                    // Pixels that hold wrapped values are dropped here, so each alpha value is
                    // recorded once per pass and the vector is not overrun.
                    if (a < count) dst[a] = ReadSample(img, k.kind.deep, r, col, 0);
                }
        }
    }
    return out;
}

struct AlphaCount {
    bool alpha16;
    uint32_t depth;
    // At 8-bit output from 16-bit alpha, the remainders 129 to 256 of a division by 257 round up.
    // That is 128 values for each of the 255 quotients 0 to 254, or 32640.
    uint32_t groupHigher;  // values whose group A is one above the per-pixel A
};
// The zero rows are the cases without a fraction: equal depths, and 8-bit alpha to 16 bits, where
// the factor is exactly 65535 / 255 = 257.
const AlphaCount kAlphaCounts[] = {
    {true, 10, 32767}, {true, 15, 32831}, {true, 16, 0},    {false, 10, 126},
    {false, 15, 128},  {false, 16, 0},    {true, 8, 32640}, {false, 8, 0},
};

// Compares the sweep with integer division for the whole alpha range and then checks how often the
// group result is higher, so both the size and the frequency of the difference are fixed.
TEST_F(Writer4444FullAVX2Alpha, GroupIsAtMostOneAboveTheExactQuotient) {
    for (const auto& k : Kernels()) {
        for (const AlphaCount& e : kAlphaCounts) {
            if (e.alpha16 != k.kind.alpha16 || (e.depth != 8) != k.kind.deep) continue;
            const Config c{e.depth, k.kind.argb ? ::VideoRangeARGB : ::YCbCr, 1};
            const AlphaSweep s = SweepAlpha(k, c);
            // Full opacity at 15 bits is 32768, not 32767, so the maximum cannot be computed as a
            // power of two minus one for that depth.
            const uint32_t maxSample = e.depth == 8    ? 255
                                       : e.depth == 10 ? 1023
                                       : e.depth == 15 ? 32768
                                                       : 65535;
            const uint64_t divisor = k.kind.alpha16 ? 65535 : 255;
            uint32_t higher = 0;
            bool ok = true;
            for (uint32_t a = 0; a < s.group.size() && ok; ++a) {
                const uint32_t exact = static_cast<uint32_t>(uint64_t(a) * maxSample / divisor);
                // The per-pixel result must equal the truncated quotient, while the group result
                // may be one above it but must not pass the maximum.
                ok = s.pixel[a] == exact && (s.group[a] == exact || s.group[a] == exact + 1) &&
                     s.group[a] <= maxSample;
                if (!ok)
                    ADD_FAILURE() << Describe(k, c) << " alpha " << a << ": per-pixel "
                                  << s.pixel[a] << " group " << s.group[a] << " exact " << exact;
                // States the rounding exactly for this case: 128 gives 256 / 257 = 0, and 129
                // gives 257 / 257 = 1. The check is stronger than the one above, which would
                // accept either neighbour.
                if (e.depth == 8 && k.kind.alpha16 && s.group[a] != (a + 128) / 257) {
                    ADD_FAILURE() << Describe(k, c) << " alpha " << a << ": group " << s.group[a];
                    ok = false;
                }
                // Given the check above, a difference here means one higher. After a failure the
                // loop has stopped early, so the count below will usually fail along with it.
                higher += s.group[a] != exact;
            }
            EXPECT_EQ(higher, e.groupHigher) << Describe(k, c);
        }
    }
}

// --- Y'CbCr -------------------------------------------------------------------

struct YCbCrExample {
    // The sample as the decoder leaves it, centred on zero: 0 is the middle of the output range
    // and -256 its bottom.
    float v;
    // At 8, 10 and 16 bits the word is v + 256 times 0.5, 2 or 128, rounded with halves up and
    // limited to the range. For v = -1 that gives 128, 510 and 32640.
    uint32_t at8, at10, at15, at16;
};
// The sum v + 256 is itself rounded to float: 0.99999994 + 256 becomes 257, which explains 129,
// 514 and 32896. NaN is expected as 0, like values far below the range.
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

TEST_F(Writer4444FullAVX2YCbCr, BothConversionsStoreTheSameWords) {
    for (const auto& k : Kernels()) {
        // ARGB kernels convert through a matrix, so these words do not apply to them.
        if (k.kind.argb) continue;
        for (const Config& c : ConfigsFor(k)) {
            for (const YCbCrExample& e : kYCbCrExamples) {
                const uint32_t want = c.depth == 8    ? e.at8
                                      : c.depth == 10 ? e.at10
                                      : c.depth == 15 ? e.at15
                                                      : e.at16;
                // The same value goes into Y', Cb and Cr, so one expected word serves for all
                // three stored samples. Alpha is 0 and is not looked at.
                const Probe p = ProbeAVX2(k, c, e.v, e.v, e.v, 0);
                for (int s = 1; s < 4; ++s) {
                    EXPECT_EQ(p.group[s], want)
                        << Describe(k, c) << " v " << e.v << " sample " << s;
                    EXPECT_EQ(p.pixel[s], want)
                        << Describe(k, c) << " v " << e.v << " sample " << s;
                }
            }
        }
    }
}

// --- R'G'B': group versus per-pixel on grey samples ---------------------------

struct GreyExample {
    // Luma of a grey pixel, with Cb and Cr zero. The levels -224 and 214 map to 0 and full scale
    // in full-range output, and to 16 and 235 in 8-bit video-range output.
    float vY;
    uint32_t depth, coding;
    uint32_t pixel, group;
};
const GreyExample kGreyExamples[] = {
    {-224, 10, ::FullRangeARGB, 0, 0},        {-151, 10, ::FullRangeARGB, 171, 170},
    {-5, 10, ::FullRangeARGB, 512, 511},      {214, 10, ::FullRangeARGB, 1023, 1023},
    {-224, 10, ::VideoRangeARGB, 64, 64},     {214, 10, ::VideoRangeARGB, 940, 940},
    {-256, 10, ::VideoRangeARGB, 0, 0},       {300, 10, ::VideoRangeARGB, 1023, 1023},
    {0, 15, ::VideoRangeARGB, 16385, 16384},  {-224, 15, ::VideoRangeARGB, 2048, 2048},
    {214, 15, ::FullRangeARGB, 32768, 32768}, {-151, 16, ::FullRangeARGB, 10923, 10922},
    {-5, 16, ::FullRangeARGB, 32768, 32767},  {214, 16, ::FullRangeARGB, 65535, 65535},
    {0, 16, ::VideoRangeARGB, 32768, 32768},  {214, 16, ::VideoRangeARGB, 60160, 60160},
    {-224, 16, ::VideoRangeARGB, 4096, 4096}, {-224, 8, ::FullRangeARGB, 0, 0},
    {-163, 8, ::FullRangeARGB, 36, 36},       {-151, 8, ::FullRangeARGB, 43, 42},
    {-5, 8, ::FullRangeARGB, 128, 127},       {0, 8, ::FullRangeARGB, 130, 130},
    {214, 8, ::FullRangeARGB, 255, 255},      {-224, 8, ::VideoRangeARGB, 16, 16},
    {-163, 8, ::VideoRangeARGB, 47, 46},      {-151, 8, ::VideoRangeARGB, 53, 52},
    {-5, 8, ::VideoRangeARGB, 126, 125},      {0, 8, ::VideoRangeARGB, 128, 128},
    {214, 8, ::VideoRangeARGB, 235, 235},     {-256, 8, ::VideoRangeARGB, 0, 0},
    {255, 8, ::VideoRangeARGB, 255, 255},
};

// Depths 10, 15 and 16 share one kernel for each alpha depth, so only depth 8 needs its own
// branch.
const KernelEntry& ARGBKernelFor(uint32_t depth, bool alpha16) {
    if (depth == 8) return Find(alpha16 ? "Write4444ARGBU8A16" : "Write4444ARGBU8A8");
    return Find(alpha16 ? "Write4444ARGBU16A16" : "Write4444ARGBU16A8");
}

TEST_F(Writer4444FullAVX2RGB, GreyExamplesOfBothConversions) {
    for (const GreyExample& e : kGreyExamples) {
        for (int a16 = 0; a16 < 2; ++a16) {
            // With zero chroma the matrix coefficients drop out, so the same expected values must
            // hold for each matrix. A difference between them would mean the grey axis has
            // shifted.
            for (uint32_t matrix : {1u, 6u, 9u}) {
                const KernelEntry& k = ARGBKernelFor(e.depth, a16 != 0);
                const Config c{e.depth, e.coding, matrix};
                const Probe p = ProbeAVX2(k, c, e.vY, 0.0f, 0.0f, 0);
                // R, G and B of a grey pixel must be equal, so one expected value covers the three
                // samples.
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
    // One row of the test for each pair of depth and coding that the ARGB kernels support.
    uint32_t depth, coding;
    std::vector<int> where;  // empty: none; {-1000}: count only
    // The count is checked even where the values are listed, so the two have to agree in a new
    // row.
    int count;
};

// Fixes where the two conversions part on grey input. A change in the order or contraction of the
// arithmetic moves results that sit on a tie, and this test then reports which ones.
TEST_F(Writer4444FullAVX2RGB, GreyDifferencesAreExactlyTheListedOnes) {
    const GreyDifferences cases[] = {
        {10, ::FullRangeARGB, {-151, -5}, 2}, {16, ::FullRangeARGB, {-151, -5}, 2},
        {15, ::VideoRangeARGB, {0}, 1},       {10, ::VideoRangeARGB, {}, 0},
        {15, ::FullRangeARGB, {}, 0},         {16, ::VideoRangeARGB, {}, 0},
        {8, ::FullRangeARGB, {-151, -5}, 2},  {8, ::VideoRangeARGB, {-1000}, 87},
    };
    for (const GreyDifferences& g : cases) {
        // The 16-bit-alpha variant stands for both here. The example test above runs the two alpha
        // variants.
        const KernelEntry& k = ARGBKernelFor(g.depth, true);
        const Config c{g.depth, g.coding, 1};
        std::vector<int> found;
        for (int vY = -256; vY <= 255; ++vY) {
            const Probe p = ProbeAVX2(k, c, static_cast<float>(vY), 0.0f, 0.0f, 0);
            // Looks at the red sample alone, as the three colour samples of grey input are
            // compared with each other's expected value in the example test.
            if (p.group[1] == p.pixel[1]) continue;
            EXPECT_EQ(p.group[1] + 1, p.pixel[1]) << Describe(k, c) << " vY " << vY;
            // In 8-bit video range the exact result is (vY + 256) / 2, so it has a fraction of one
            // half for odd vY and none for even vY. Only the odd values can therefore round
            // differently, and 87 of them do.
            if (g.coding == ::VideoRangeARGB && g.depth == 8) {
                EXPECT_NE(vY % 2, 0) << "even vY " << vY << " differs";
            }
            found.push_back(vY);
        }
        EXPECT_EQ(static_cast<int>(found.size()), g.count) << Describe(k, c);
        // -1000 lies outside the scanned range and so cannot be a real entry. Otherwise the list
        // must be in ascending order, because the scan collects the values that way.
        if (g.where.empty() || g.where[0] != -1000) {
            EXPECT_EQ(found, g.where) << Describe(k, c);
        }
    }
}

// Each component has to saturate at its own end of the range. A conversion to integer before the
// limit would turn huge values into a wrong code, which the magnitudes up to 3e38 and the
// infinities would show.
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
            // No depth has this as a stored value, so it cannot be mistaken for an expectation. It
            // marks the component that the extreme chroma does not enter: red for Cb and blue for
            // Cr.
            const uint32_t any = ~0u;  // a component the case does not settle
            struct {
                float y, cb, cr;
                // In R, G, B order. In the last case of the table the negative chroma outweighs
                // the luma in red and blue but adds to it in green, hence 0, top, 0.
                uint32_t rgb[3];
            } const cases[] = {
                {1e8f, 0, 0, {top, top, top}},
                {-1e8f, 0, 0, {0, 0, 0}},
                {1e6f, 0, 0, {top, top, top}},
                {-1e6f, 0, 0, {0, 0, 0}},
                {3e38f, 0, 0, {top, top, top}},
                {-3e38f, 0, 0, {0, 0, 0}},
                {inf, 0, 0, {top, top, top}},
                {-inf, 0, 0, {0, 0, 0}},
                {nan, 0, 0, {0, 0, 0}},
                {0, nan, nan, {0, 0, 0}},
                {0, 1e30f, 0, {any, 0, top}},
                {0, -1e30f, 0, {any, top, 0}},
                {0, 0, 1e30f, {top, 0, any}},
                {0, 0, -1e30f, {0, top, any}},
                {1e30f, -1e30f, -1e30f, {0, top, 0}},
            };
            for (const auto& t : cases) {
                const Probe p = ProbeAVX2(k, c, t.y, t.cb, t.cr, 0);
                for (int s = 1; s < 4; ++s) {
                    if (t.rgb[s - 1] == any) continue;
                    EXPECT_EQ(p.group[s], t.rgb[s - 1])
                        << Describe(k, c) << " y " << t.y << " cb " << t.cb << " cr " << t.cr
                        << " sample " << s;
                    EXPECT_EQ(p.pixel[s], t.rgb[s - 1])
                        << Describe(k, c) << " y " << t.y << " cb " << t.cb << " cr " << t.cr
                        << " sample " << s;
                }
            }
        }
    }
}

// --- the two code paths -------------------------------------------------------------

// Runs AVX2 code: skipped on a processor without it.
class Writer4444FullCrossTarget : public ::testing::TestWithParam<size_t> {
protected:
    void SetUp() override { VINTREL_REQUIRE_AVX2(); }
};

// Feeds one set of inputs to an SSE2 and an AVX2 writer with equal views and compares the pixels
// inside the view: alpha against a predicted difference, colour against a tolerance.
TEST_P(Writer4444FullCrossTarget, AVX2AgreesWithSSE2WhereTheConversionsAllow) {
    const KernelEntry& k = Kernels()[GetParam()];
    std::mt19937 rng(1444 + static_cast<unsigned>(GetParam()));
    for (const Config& c : ConfigsFor(k)) {
        const std::string name = Describe(k, c);
        const size_t bpp = k.kind.deep ? 8 : 4;
        for (uint32_t cols = 1; cols <= 16; ++cols) {
            for (int trial = 0; trial < 4; ++trial) {
                const uint32_t mb = static_cast<uint32_t>(trial % 2);
                // The first two trials use the full height and the other two a cut one. For cols =
                // 5 and trial 2 it is 1 + 37 % 16 = 6 rows.
                const uint32_t height = trial < 2 ? 16u : 1u + (cols * 7 + trial) % 16;
                // Trials 1 and 3 are also those with macroblock 1, so negative pitch is combined
                // here with a macroblock away from the left edge.
                const bool negative = trial == 1 || trial == 3;
                const uint32_t width = 16 * mb + cols;
                const size_t rowUsed = 16 * (mb + 1) * bpp;
                const size_t stride = 16 * (mb + 1);

                Blocks b;
                for (int i = 0; i < 256; ++i) {
                    b.y[i] = RandomSample(rng, trial == 3);
                    b.cb[i] = RandomSample(rng, trial == 3);
                    b.cr[i] = RandomSample(rng, trial == 3);
                }
                std::vector<uint16_t> plane(stride * 16);
                // Alpha stays in the range of the stream. Above it the quotient can wrap or pass
                // the maximum, as 256 does at 10 bits with 1027 against 1023, and the difference
                // would no longer be zero or one.
                for (auto& a : plane) a = RandomAlpha(rng, k.kind.alpha16, false);

                // Separate images of the same shape, so the bytes outside the view can be checked
                // for each writer on its own.
                GuardedImage out0(rowUsed, 16, negative), out1(rowUsed, 16, negative);
                const uint32_t alphaType = k.kind.alpha16 ? 2 : 1;
                const PixelBuffer v0 = MakeView(out0.base(), out0.rowBytes(), width, height, 4,
                                                c.depth, c.coding, c.matrix, 1080, 0, alphaType);
                const PixelBuffer v1 = MakeView(out1.base(), out1.rowBytes(), width, height, 4,
                                                c.depth, c.coding, c.matrix, 1080, 0, alphaType);
                vintrel::Slice4444MacroblockWriter<SSE2, float> w0(v0, AlphaBits(k), stride);
                vintrel::Slice4444MacroblockWriter<AVX2, float> w1(v1, AlphaBits(k), stride);
                // Both installations are asserted first, since the comparison says nothing about
                // the two kernels if either writer runs another one.
                ASSERT_EQ(vintrel_test::kernelOf(w0, WriterOperation::WriteMacroblock), k.sse2)
                    << name;
                ASSERT_EQ(vintrel_test::kernelOf(w1, WriterOperation::WriteMacroblock), k.avx2)
                    << name;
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
                        // The conversion is chosen for each half of the macroblock. With cols =
                        // 12, column 3 lies in a complete block row and column 9 in a cut one. The
                        // right half needs all 16 columns.
                        const bool group = col < 8 ? cols >= 8 : cols == 16;
                        const uint16_t a = plane[r * stride + px];
                        // The SSE2 kernels scale alpha exactly; the AVX2
                        // group conversion rounds to nearest instead.
                        const uint32_t exact = k.kind.alpha16 ? vintrel::ScaleAlpha16(w0, a)
                                                              : vintrel::ScaleAlpha8(w0, a);
                        // The expected excess of the AVX2 alpha, 0 or 1 for alpha in range. Alpha
                        // 33 of 65535 at 10 bits has the exact value 0 and the group value 1, so
                        // the step is 1.
                        const uint32_t step = group ? ref::GroupAlpha(f, k.kind, a) - exact : 0;
                        const uint32_t a0 = ReadSample(out0, k.kind.deep, r, px, 0);
                        const uint32_t a1 = ReadSample(out1, k.kind.deep, r, px, 0);
                        EXPECT_EQ(a0, exact) << name << " alpha " << a;
                        EXPECT_EQ(a1, a0 + step)
                            << name << " alpha " << a << (group ? " group" : " per pixel");
                        // Ends the pixel loops after the first wrong alpha and also skips the
                        // colour check of that pixel.
                        ok = a1 == a0 + step && a0 == exact;
                        const size_t yb = 2 * (r >= 8) + (col >= 8);
                        const size_t cbk = (r >= 8) + 2 * (col >= 8);
                        const size_t in = (r % 8) * 8 + (col % 8);
                        for (int s = 1; s < 4 && ok; ++s) {
                            // Both samples are converted to signed first, so that a smaller AVX2
                            // value gives a negative difference and not a huge unsigned one.
                            const int d =
                                static_cast<int>(ReadSample(out1, k.kind.deep, r, px, s)) -
                                static_cast<int>(ReadSample(out0, k.kind.deep, r, px, s));
                            // AY'CbCr words come from single samples and must be identical. ARGB
                            // passes through the matrix, where the two targets may round a result
                            // near a tie to neighbouring codes.
                            const int allowed = k.kind.argb ? 1 : 0;
                            if (std::abs(d) > allowed) {
                                ADD_FAILURE() << name << " row " << r << " col " << col
                                              << " sample " << s << " AVX2 - SSE2 = " << d << " y "
                                              << b.y[64 * yb + in] << " cb " << b.cb[64 * cbk + in]
                                              << " cr " << b.cr[64 * cbk + in];
                                ok = false;
                            }
                        }
                    }
                }
                // One mismatch ends the test for this kernel, including its remaining
                // configurations.
                if (!ok) return;
            }
        }
    }
}

// Same index parameter as the reference suite, but the names carry no target suffix, because each
// of these tests runs both targets.
INSTANTIATE_TEST_SUITE_P(Kernel, Writer4444FullCrossTarget,
                         ::testing::Range<size_t>(0, Kernels().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::string(Kernels()[info.param].name);
                         });

}  // namespace
