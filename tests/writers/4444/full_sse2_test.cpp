// SPDX-License-Identifier: BSD-2-Clause
// The SSE2 full-size kernels of the 4:4:4:4 writer (frames with alpha),
// reached through a real writer's WriteMacroblock, against their plain scalar
// references (Writer4444FullSSE2.*/<kernel>_SSE2): every cut width and
// height, both pitch signs, every depth and coding family, random and extreme
// samples, every alpha value, guard bytes around the slice's rectangle; worked
// values through every kernel they apply to and the summing order of green
// (Writer4444FullSSE2Value); and the kernel choice of the SSE2 writer
// (Writer4444FullSSE2Choice).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "writers/writer.h"
#include "support/kernel_harness.h"
#include "support/reference4444_full_sse2.h"
#include "support/test_support.h"
#include "writers/4444/kernels4444.h"
#include "writers/choosers.h"

namespace {

using vintrel::WriterOperation;
using vintrel_test::GuardedImage;
using vintrel_test::MakeView;
using Writer4444 = vintrel::Slice4444MacroblockWriter<SSE2, float>;
using Kernel = vintrel::MacroblockKernel<SSE2>;

// --- the kernels, their samples and the shape of a call ------------------------------

struct KernelCase {
    // Doubles as the suffix of the test's name, so it must stay unique and free of spaces and
    // punctuation.
    const char* name;
    Kernel kernel;
    // Has the kernel's own signature, writer pointer first, so it can be called directly on a
    // second writer with the same arguments.
    Kernel reference;
    bool argb;   // A, R, G, B; else A, Y', Cb, Cr
    bool words;  // 16-bit words; else bytes
    // Depth of the alpha plane that is read, 8 or 16; the depth of the stored alpha follows from
    // the pixel format instead.
    unsigned alphaBits;
};

// The eight rows cover both values of argb, words and alphaBits in all combinations. A flag that
// disagrees with its kernel shows up as a wrong kernel choice in RunAgainstReference, because the
// flags decide which view the writer is given.
const KernelCase kKernels[] = {
    {"Write4444ARGBU16A16", vintrel::sse2::Write4444ARGBU16A16, ref::sse2::Write4444ARGBU16A16,
     true, true, 16},
    {"Write4444ARGBU16A8", vintrel::sse2::Write4444ARGBU16A8, ref::sse2::Write4444ARGBU16A8, true,
     true, 8},
    {"Write4444AYCbCrU16A16", vintrel::sse2::Write4444AYCbCrU16A16,
     ref::sse2::Write4444AYCbCrU16A16, false, true, 16},
    {"Write4444AYCbCrU16A8", vintrel::sse2::Write4444AYCbCrU16A8, ref::sse2::Write4444AYCbCrU16A8,
     false, true, 8},
    {"Write4444ARGBU8A16", vintrel::sse2::Write4444ARGBU8A16, ref::sse2::Write4444ARGBU8A16, true,
     false, 16},
    {"Write4444ARGBU8A8", vintrel::sse2::Write4444ARGBU8A8, ref::sse2::Write4444ARGBU8A8, true,
     false, 8},
    {"Write4444AYCbCrU8A16", vintrel::sse2::Write4444AYCbCrU8A16, ref::sse2::Write4444AYCbCrU8A16,
     false, false, 16},
    {"Write4444AYCbCrU8A8", vintrel::sse2::Write4444AYCbCrU8A8, ref::sse2::Write4444AYCbCrU8A8,
     false, false, 8},
};

// Depths at which the writer is expected to choose this kernel. The list must not be empty, since
// the right-edge test takes its first entry.
std::vector<uint32_t> DepthsOf(const KernelCase& k) {
    return k.words ? std::vector<uint32_t>{10, 15, 16} : std::vector<uint32_t>{8};
}
// The codings that select the kernel: both ARGB codings, or every other one
// (Y'CbCr, both reduced-deep codings and a value the library does not know).
std::vector<uint32_t> CodingsOf(const KernelCase& k) {
    return k.argb ? std::vector<uint32_t>{::FullRangeARGB, ::VideoRangeARGB}
                  : std::vector<uint32_t>{::YCbCr, ::YCbCr444ReducedDeep, ::YCbCr422ReducedDeep, 7};
}

// One macroblock of samples: each array holds four 8x8 blocks of 64 floats, row by row inside a
// block. Luma blocks run across and then down, chroma blocks down and then across, so the top
// right block is number 1 in y and number 2 in cb and cr.
struct Blocks {
    alignas(32) float y[256];
    alignas(32) float cb[256];
    alignas(32) float cr[256];
};

// Draws one sample around zero, the centre of the range: the worked values below show 0 stored as
// 128 in an AY'CbCr byte and -256 as 0. The spread reaches past that range on both sides so that
// the clamps are exercised too.
float RandomSample(std::mt19937& rng) {
    static const float kExtremes[] = {1e9f,
                                      -1e9f,
                                      1e30f,
                                      -1e30f,
                                      std::numeric_limits<float>::infinity(),
                                      -std::numeric_limits<float>::infinity(),
                                      std::numeric_limits<float>::quiet_NaN(),
                                      std::numeric_limits<float>::max(),
                                      -std::numeric_limits<float>::max(),
                                      256.0f,
                                      -256.0f,
                                      -257.0f,
                                      1e6f,
                                      -1e6f,
                                      std::numeric_limits<float>::denorm_min()};
    // Picks 0 to 4 give an extreme, 5 to 14 a whole or half unit from -320 to 320.5, and the other
    // 85 of 100 a uniform value. A uniform draw alone would hardly ever land on a rounding tie.
    const uint32_t pick = rng() % 100;
    // The table mixes NaN, infinities and magnitudes beyond the int32 range, which a float to
    // integer conversion cannot represent, with values at or next to the lower end of the nominal
    // range.
    if (pick < 5) return kExtremes[rng() % (sizeof kExtremes / sizeof kExtremes[0])];
    // Whole and half units hit the ties of the rounding.
    if (pick < 15)
        return static_cast<float>(static_cast<int>(rng() % 641) - 320) + 0.5f * (rng() % 2);
    return std::uniform_real_distribution<float>(-330.0f, 330.0f)(rng);
}

// Takes its values from the caller's generator and advances it, so adding or removing a call
// changes the samples of all later cases in that test.
void FillBlocks(Blocks& b, std::mt19937& rng) {
    for (int i = 0; i < 256; ++i) {
        b.y[i] = RandomSample(rng);
        b.cb[i] = RandomSample(rng);
        b.cr[i] = RandomSample(rng);
    }
}

// 8-bit planes hold 0..255 from sound data; damaged data can leave any value.
uint16_t RandomAlpha(std::mt19937& rng, unsigned alphaBits) {
    // Zero and full alpha get 3 picks in 100 each, since a plain 16-bit draw would hit either once
    // in 65536. For 8-bit planes picks 6 to 9 give any 16-bit value, and the rest stay within 0 to
    // 255.
    const uint32_t pick = rng() % 100;
    if (pick < 3) return 0;
    if (pick < 6) return alphaBits == 16 ? 65535 : 255;
    if (alphaBits != 16 && pick < 10) return static_cast<uint16_t>(rng());
    return static_cast<uint16_t>(alphaBits == 16 ? rng() & 0xFFFF : rng() % 256);
}

// Shape of one call. mbCount must exceed mb, otherwise the macroblock would lie outside the alpha
// plane, whose rows hold 16 * mbCount values.
struct Geometry {
    // The macroblock's first pixel is column 16 * mb of the view, and its alpha starts at the same
    // offset in each plane row.
    uint32_t mb;      // mbIndexInSlice
    uint32_t cols;    // visible columns of the macroblock, 1..16
    uint32_t height;  // 1..16
    bool negativePitch;
    size_t mbCount;  // the slice's width in macroblocks: alphaRowStride / 16
    uint32_t matrix;
};

// Names the parameters that shape a case, so a failure message is enough to find the loop values
// that led to it.
std::string Describe(const KernelCase& k, uint32_t bits, uint32_t coding, const Geometry& g) {
    std::ostringstream s;
    s << k.name << " bits " << bits << " coding " << coding << " matrix " << g.matrix << " mb "
      << g.mb << " cols " << g.cols << " height " << g.height << " pitch "
      << (g.negativePitch ? "negative" : "positive") << " alphaRowStride " << 16 * g.mbCount;
    return s.str();
}

// Takes a pointer to the pixel's first byte; i counts samples, not bytes, with alpha at 0 and the
// colour samples at 1 to 3 in storage order.
uint32_t SampleAt(const uint8_t* px, bool words, int i) {
    return vintrel_test::sampleAt(px, words ? 2 : 1, size_t(i));
}

// The writer's kernel of WriteMacroblock.
Kernel FullSizeKernel(const Writer4444& w) {
    return vintrel_test::kernelOf(w, WriterOperation::WriteMacroblock);
}

// --- against the references -----------------------------------------------------------

// Runs the kernel through the writer and the reference on an identical image;
// true when both images are identical and nothing outside the view changed.
bool RunAgainstReference(const KernelCase& k, uint32_t bits, uint32_t coding, const Geometry& g,
                         const Blocks& b, const std::vector<uint16_t>& alpha) {
    const size_t pixelBytes = k.words ? 8 : 4;
    // The view ends after the visible columns, which is how the writer learns of the cut:
    // macroblock 2 with 5 columns gives a width of 37.
    const size_t width = 16 * size_t(g.mb) + g.cols;
    const size_t rowBytes = width * pixelBytes;
    // Both images are exactly as large as the view, so a store past the last visible column or row
    // falls outside the rectangle checked at the end.
    GuardedImage got(rowBytes, g.height, g.negativePitch);
    GuardedImage want(rowBytes, g.height, g.negativePitch);
    const uint32_t alphaType = k.alphaBits == 16 ? 2 : 1;
    const PixelBuffer viewGot = MakeView(got.base(), got.rowBytes(), width, g.height, 4, bits,
                                         coding, g.matrix, 1080, 0, alphaType);
    const PixelBuffer viewWant = MakeView(want.base(), want.rowBytes(), width, g.height, 4, bits,
                                          coding, g.matrix, 1080, 0, alphaType);
    // Two writers, because each is bound to the image in its view. Everything else they are built
    // from is equal, so the reference works with the same conversion settings as the kernel.
    const Writer4444 wGot(viewGot, k.alphaBits, 16 * g.mbCount);
    const Writer4444 wWant(viewWant, k.alphaBits, 16 * g.mbCount);
    // Without this check a wrong choice by the writer would appear as a pixel mismatch of the
    // kernel named in the case, or pass unseen if both kernels agreed on the samples.
    if (FullSizeKernel(wGot) != k.kernel) {
        ADD_FAILURE() << Describe(k, bits, coding, g) << ": the writer chose another kernel";
        return false;
    }
    // The kernel runs through the writer's own entry point, the reference by a direct call; both
    // read the same blocks and the same alpha plane.
    wGot.WriteMacroblock(g.mb, b.y, b.cb, b.cr, alpha.data());
    k.reference(&wWant, g.mb, b.y, b.cb, b.cr, alpha.data());

    for (uint32_t r = 0; r < g.height; ++r) {
        // The whole row is compared, including the columns left of the macroblock, so a stray
        // store into an earlier macroblock is caught as well. The search for the exact pixel runs
        // only for rows that differ.
        if (std::memcmp(got.row(r), want.row(r), rowBytes) == 0) continue;
        for (size_t c = 0; c < width; ++c) {
            const uint8_t* pg = got.row(r) + c * pixelBytes;
            const uint8_t* pw = want.row(r) + c * pixelBytes;
            if (std::memcmp(pg, pw, pixelBytes) == 0) continue;
            std::ostringstream s;
            s << Describe(k, bits, coding, g) << ": pixel row " << r << " column " << c << " got";
            for (int i = 0; i < 4; ++i) s << ' ' << SampleAt(pg, k.words, i);
            s << " want";
            for (int i = 0; i < 4; ++i) s << ' ' << SampleAt(pw, k.words, i);
            // Unsigned, so it wraps for a column left of the macroblock. It is used only under the
            // condition on the next line; such a pixel has no source samples to print.
            const size_t mc = c - 16 * g.mb;
            if (c >= 16 * g.mb) {
                // Finds the samples behind the pixel. Row 9, mc 3 gives luma block 2, chroma block
                // 1 and offset 11, so y[139] and cb[75]; with mb 1 and mbCount 3 its alpha is
                // entry 16 + 9 * 48 + 3 = 451.
                const unsigned yb = 2 * (r >= 8) + (mc >= 8), cbk = (r >= 8) + 2 * (mc >= 8);
                const unsigned si = (r % 8) * 8 + (mc % 8);
                s << " from samples " << b.y[yb * 64 + si] << ' ' << b.cb[cbk * 64 + si] << ' '
                  << b.cr[cbk * 64 + si] << " alpha " << alpha[16 * g.mb + r * 16 * g.mbCount + mc];
            }
            ADD_FAILURE() << s.str();
            // One message per case: later pixels of a broken case mostly repeat the first.
            return false;
        }
    }
    // The row comparison covers the visible rectangle, this covers the bytes around it, and only
    // the kernel's image needs the check.
    if (!got.untouchedOutside(rowBytes, g.height)) {
        ADD_FAILURE() << Describe(k, bits, coding, g) << ": a byte outside the view changed";
        return false;
    }
    return true;
}

// Has no state of its own; the parameter is a row of kKernels, so each kernel passes or fails
// under its own name.
class Writer4444FullSSE2 : public ::testing::TestWithParam<KernelCase> {};

// Every cut width 1..16 (the whole and the cut block-row paths of both
// quarters), every height 1..16 (with and without the bottom blocks), both
// pitch signs, macroblocks 0 to 2 of slices up to 4 macroblocks wide.
TEST_P(Writer4444FullSSE2, MatchesReferenceOverEveryCut) {
    const KernelCase& k = GetParam();
    static const uint32_t kMatrices[] = {1, 6, 9, 2};
    // The terms give a different seed for each of the eight kernels and the same one on every run,
    // so a failure can be repeated.
    std::mt19937 rng(0x4444u + k.alphaBits * 7 + k.words * 3 + k.argb);
    Blocks b;
    // Counts failed cases, not pixels. The sixth failure ends the test, enough to show whether the
    // failures share a width or a height.
    int failures = 0;
    for (uint32_t bits : DepthsOf(k)) {
        for (uint32_t coding : CodingsOf(k)) {
            for (uint32_t cols = 1; cols <= 16; ++cols) {
                for (uint32_t height = 1; height <= 16; ++height) {
                    for (int neg = 0; neg < 2; ++neg) {
                        Geometry g;
                        // Derived from the loop values instead of looped over, which varies the
                        // position without tripling the 512 shapes run for each depth and coding.
                        g.mb = (cols + height + neg) % 3;
                        g.cols = cols;
                        g.height = height;
                        g.negativePitch = neg != 0;
                        // Adds 1 to 3 to mb, so the slice always contains the macroblock and often
                        // continues to its right. For cols 2, height 2 and neg 1, mb is 5 % 3 = 2
                        // and mbCount is 3 + 5 % 3 = 5, an alpha row of 80 values.
                        g.mbCount = g.mb + 1 + (cols * height + neg) % 3;
                        // Neighbouring widths get different matrices; 3 * height shifts the
                        // pattern from row count to row count, so a given width meets all four
                        // over the heights.
                        g.matrix = kMatrices[(cols + 3 * height + coding) % 4];
                        FillBlocks(b, rng);
                        // Exactly the plane's rows: a read past its end is caught
                        // by the address sanitizer.
                        std::vector<uint16_t> alpha(16 * g.mbCount * height);
                        for (auto& a : alpha) a = RandomAlpha(rng, k.alphaBits);
                        // The right side of && runs only for a failed case, so failures stays
                        // unchanged while the images match.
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
    // The alpha value that stands for fully opaque, and so the D of the formula.
    const uint32_t divisor = k.alphaBits == 16 ? 65535 : 255;
    const size_t pixelBytes = k.words ? 8 : 4;
    std::mt19937 rng(99 + k.alphaBits);
    Blocks b;
    FillBlocks(b, rng);
    for (uint32_t bits : DepthsOf(k)) {
        // The largest sample at 15 bits is 32768, not 32767, so 16-bit alpha 65535 becomes 32768
        // while 65534 gives 32767.5 and is stored as 32767.
        const uint32_t maxSample = bits == 8 ? 255 : bits == 10 ? 1023 : bits == 15 ? 32768 : 65535;
        for (uint32_t chunk = 0; chunk < 256; ++chunk) {
            // Fields in declaration order: mb, cols, height, negativePitch, mbCount, matrix. Odd
            // chunks show a whole macroblock; even ones show 13 columns, eight in a whole block
            // row and five in a cut one. The pitch sign changes every second chunk, so both widths
            // meet both signs.
            Geometry g{0, chunk % 2 ? 16u : 13u, 16, chunk % 4 >= 2, 1, 1};
            std::vector<uint16_t> alpha(256);
            // Plane values run on from chunk to chunk, 256 at a time: chunk 3 starts at 768.
            for (uint32_t i = 0; i < 256; ++i) alpha[i] = static_cast<uint16_t>(chunk * 256 + i);
            const uint32_t coding = CodingsOf(k)[chunk % CodingsOf(k).size()];
            ASSERT_TRUE(RunAgainstReference(k, bits, coding, g, b, alpha));

            // RunAgainstReference keeps its images to itself, so the kernel runs again into an
            // image whose alpha samples can be read here.
            GuardedImage img(g.cols * pixelBytes, 16, false);
            const PixelBuffer v = MakeView(img.base(), img.rowBytes(), g.cols, 16, 4, bits, coding,
                                           1, 1080, 0, k.alphaBits == 16 ? 2 : 1);
            const Writer4444 w(v, k.alphaBits, 16);
            w.WriteMacroblock(0, b.y, b.cb, b.cr, alpha.data());
            for (uint32_t r = 0; r < 16; ++r) {
                for (uint32_t c = 0; c < g.cols; ++c) {
                    const uint32_t a = alpha[r * 16 + c];
                    // The product fits in 32 bits: the largest, 65535 * 65535 = 4294836225, is
                    // still below 2^32. The division truncates, which is the floor of the formula.
                    const uint32_t full = a * maxSample / divisor;
                    // Values above 255 in an 8-bit plane are not clamped, they wrap to the width
                    // of the sample. Alpha 256 at 16 bits scales to 65792 and is stored as 256;
                    // alpha 300 at 8 bits is stored as 44.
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
    // Two macroblocks wide, so macroblock 1 has alpha of its own and a kernel that reads before it
    // checks the width stays inside the plane.
    std::vector<uint16_t> alpha(32 * 16, 7);
    GuardedImage img(16 * pixelBytes, 16, false);
    const PixelBuffer v = MakeView(img.base(), img.rowBytes(), 16, 16, 4, DepthsOf(k)[0],
                                   CodingsOf(k)[0], 1, 1080, 0, k.alphaBits == 16 ? 2 : 1);
    const Writer4444 w(v, k.alphaBits, 32);
    // Macroblock 1 starts at column 16 and the view is 16 pixels wide, which leaves no visible
    // column.
    w.WriteMacroblock(1, b.y, b.cb, b.cr, alpha.data());
    // With an empty rectangle every byte of the image counts as outside, so a single store
    // anywhere fails the test.
    EXPECT_TRUE(img.untouchedOutside(0, 0));
}

INSTANTIATE_TEST_SUITE_P(Kernel, Writer4444FullSSE2, ::testing::ValuesIn(kKernels),
                         [](const ::testing::TestParamInfo<KernelCase>& info) {
                             return std::string(info.param.name) + "_SSE2";
                         });

// --- Worked values ---------------------------------------------------------

constexpr int kAny = -1;  // not checked
// As the expected values below show, a NaN sample is stored as 0, the same as a very low one.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// One sample triple and alpha value with the four samples expected in the image. A row leaves
// either the alpha or the colours unchecked where it is about the other, so most rows can serve
// kernels of both alpha depths.
struct Example {
    bool argb, words;
    unsigned alphaBits;  // 0: both alpha depths
    uint32_t bits, coding, matrix;
    float vY, vCb, vCr;
    uint16_t alpha;
    // Expected samples in storage order: alpha, then R, G, B or Y', Cb, Cr. kAny is negative and
    // cannot be mistaken for a stored value.
    int a, c1, c2, c3;
};

constexpr uint32_t Y = ::YCbCr, F = ::FullRangeARGB, V = ::VideoRangeARGB;

// Grey ARGB rows can be checked by hand, with Y' -224 as black and 214 as white. At 8 bits full
// range is (Y' + 224) * 255 / 438 and video range 128 + Y' / 2, so -151 gives 42.5 and 52.5,
// stored as 43 and 53: ties go up. Keep such ties when editing the table, since they tell this
// rounding from truncation.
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
            // The table is matched to kernels by format and not by name, so a new row needs no
            // list of kernels. Depth and coding must fit the flags, or the kernel check below
            // fails.
            if (k.argb != e.argb || k.words != e.words) continue;
            if (e.alphaBits != 0 && e.alphaBits != k.alphaBits) continue;
            const size_t pixelBytes = k.words ? 8 : 4;
            // Width 16 makes both block rows whole; width 5 leaves a cut left one and nothing on
            // the right.
            for (uint32_t cols : {16u, 5u}) {
                Blocks b;
                // The same triple fills all blocks, so each visible pixel has the same expected
                // value whatever block it comes from.
                for (int i = 0; i < 256; ++i) {
                    b.y[i] = e.vY;
                    b.cb[i] = e.vCb;
                    b.cr[i] = e.vCr;
                }
                std::vector<uint16_t> alpha(256, e.alpha);
                GuardedImage img(cols * pixelBytes, 16, false);
                const PixelBuffer v =
                    MakeView(img.base(), img.rowBytes(), cols, 16, 4, e.bits, e.coding, e.matrix,
                             1080, 0, k.alphaBits == 16 ? 2 : 1);
                const Writer4444 w(v, k.alphaBits, 16);
                ASSERT_EQ(FullSizeKernel(w), k.kernel);
                w.WriteMacroblock(0, b.y, b.cb, b.cr, alpha.data());
                // Indexed like SampleAt, so entry i is compared with sample i of the pixel.
                const int expected[4] = {e.a, e.c1, e.c2, e.c3};
                for (uint32_t r = 0; r < 16; ++r) {
                    for (uint32_t c = 0; c < cols; ++c) {
                        for (int i = 0; i < 4; ++i) {
                            if (expected[i] == kAny) continue;
                            ASSERT_EQ(SampleAt(img.row(r) + c * pixelBytes, k.words, i),
                                      uint32_t(expected[i]))
                                << k.name << " bits " << e.bits << " coding " << e.coding
                                << " samples " << e.vY << ' ' << e.vCb << ' ' << e.vCr << " alpha "
                                << e.alpha << " sample " << i << " cols " << cols;
                        }
                    }
                }
                // At width 5 this also proves that the cut path does not store a full group of
                // eight pixels.
                ASSERT_TRUE(img.untouchedOutside(cols * pixelBytes, 16));
            }
        }
    }
}

// The ARGB word kernels add G's terms in two orders: chroma terms first in a
// block row whose eight pixels are all visible, the Cb term to y first in a
// cut one. The byte kernels always add the Cb term first.
TEST(Writer4444FullSSE2Value, GreenSummingOrderFollowsTheBlockRow) {
    // The probe only supplies ConvertRGB with the conversion constants; nothing is written through
    // it, so it needs no memory.
    const PixelBuffer probeView = MakeView(nullptr, 0, 16, 16, 4, 16, ::FullRangeARGB, 1);
    const Writer4444 probe(probeView, 16, 16);
    std::mt19937 rng(2024);
    float s[3] = {0, 0, 0};
    // R, G and B of the same triple in the two orders. Only entry 1, green, is of interest here.
    int32_t whole[3], cut[3];
    bool found = false;
    // Float addition is not associative, but the orders seldom differ by enough to change the
    // stored integer, hence the long search. The condition is tested before the next draw, so s
    // still holds the separating triple when the loop ends.
    for (int i = 0; i < 1000000 && !found; ++i) {
        for (float& x : s) x = std::uniform_real_distribution<float>(-250.0f, 250.0f)(rng);
        ref::sse2::ConvertRGB(probe, s[0], s[1], s[2], false, whole);
        ref::sse2::ConvertRGB(probe, s[0], s[1], s[2], true, cut);
        found = whole[1] != cut[1];
    }
    // With equal results the checks below would pass for either order and prove nothing.
    ASSERT_TRUE(found) << "no sample triple separates the two orders";

    Blocks b;
    for (int i = 0; i < 256; ++i) {
        b.y[i] = s[0];
        b.cb[i] = s[1];
        b.cr[i] = s[2];
    }
    std::vector<uint16_t> alpha(256, 65535);
    // wholeOrder says which of the two green values the pixel at column must carry when cols
    // columns are visible.
    struct Case {
        uint32_t cols, column;
        bool wholeOrder;
    };
    // The order belongs to the block row, not to the macroblock: with 12 visible columns, column 0
    // follows the whole order and columns 8 and 11 the cut one. The pairs 8/7 and 9/8 sit right at
    // the border between the two halves.
    const Case cases[] = {{16, 0, true},   {16, 15, true}, {12, 0, true}, {12, 8, false},
                          {12, 11, false}, {5, 0, false},  {8, 7, true},  {9, 8, false}};
    for (const Case& c : cases) {
        GuardedImage img(c.cols * 8, 16, true);
        const PixelBuffer v =
            MakeView(img.base(), img.rowBytes(), c.cols, 16, 4, 16, ::FullRangeARGB, 1);
        const Writer4444 w(v, 16, 16);
        w.WriteMacroblock(0, b.y, b.cb, b.cr, alpha.data());
        // Row 0 lies in the top blocks and row 9 in the bottom ones, which read other parts of the
        // sample arrays.
        for (uint32_t r : {0u, 9u}) {
            // Sample 2 is G, after A and R.
            EXPECT_EQ(SampleAt(img.row(r) + c.column * 8, true, 2),
                      uint32_t(c.wholeOrder ? whole[1] : cut[1]))
                << "cols " << c.cols << " column " << c.column << " row " << r;
        }
    }

    // Bytes: the worked triple whose G is 32 in this order and 31 in any other,
    // in a whole macroblock.
    for (int i = 0; i < 256; ++i) {
        // The same triple is in kExamples, where it also runs at a cut width. Together they show
        // that the byte kernels give 32 in both kinds of block row.
        b.y[i] = -197;
        b.cb[i] = -158;
        b.cr[i] = 4;
    }
    for (unsigned alphaBits : {8u, 16u}) {
        GuardedImage img(16 * 4, 16, false);
        const PixelBuffer v =
            MakeView(img.base(), img.rowBytes(), 16, 16, 4, 8, ::FullRangeARGB, 1);
        const Writer4444 w(v, alphaBits, 16);
        // The alpha value plays no part in the check, so 255 serves both plane depths.
        std::vector<uint16_t> a8(256, 255);
        w.WriteMacroblock(0, b.y, b.cb, b.cr, a8.data());
        // Columns 0, 8 and 15 cover the left half and both ends of the right one; byte 2 of a
        // four-byte pixel is G.
        for (uint32_t c : {0u, 8u, 15u}) EXPECT_EQ(img.row(3)[c * 4 + 2], 32) << c;
    }
}

// --- Kernel choice of the SSE2 writer ---------------------------------------

// The expected kernel of each operation (in operation order), from the choice
// tables: ARGB kernels only for the two ARGB codings (for every operation),
// A16 only for 16-bit stream alpha, 16-bit word kernels at 10 bits and more,
// the reduced sizes from 16-bit samples at 8 bits only, the reduced sizes from
// float samples for YCbCr444ReducedDeep or YCbCr at 16 bits.
void ExpectedKernels(uint32_t bits, uint32_t coding, unsigned alphaBits, Kernel out[8]) {
    using namespace vintrel::sse2;
    // Exact comparison with the two ARGB codings, so an unknown coding falls into the AY'CbCr
    // branch.
    const bool argb = coding == ::FullRangeARGB || coding == ::VideoRangeARGB;
    // Any depth other than 16, such as 0 or 32, selects the A8 kernels.
    const bool a16 = alphaBits == 16;
    const bool deep = bits >= 9;
    const bool eight = bits == 8;
    if (argb) {
        out[0] = deep ? (a16 ? Write4444ARGBU16A16 : Write4444ARGBU16A8)
                      : (a16 ? Write4444ARGBU8A16 : Write4444ARGBU8A8);
        out[1] = deep ? (a16 ? Write4444ARGBU16A16FromInt16 : Write4444ARGBU16A8FromInt16)
                      : (a16 ? Write4444ARGBU8A16FromInt16 : Write4444ARGBU8A8FromInt16);
        // A null slot means that the writer has no kernel for that operation and format; the test
        // expects exactly null there, not a fallback.
        out[2] = !eight ? nullptr
                 : a16  ? Write4444HalfARGBU8A16FromInt16
                        : Write4444HalfARGBU8A8FromInt16;
        out[3] = !eight ? nullptr
                 : a16  ? Write4444QuarterARGBU8A16FromInt16
                        : Write4444QuarterARGBU8A8FromInt16;
        // Does not look at a16: one kernel serves both alpha depths at this size.
        out[4] = !eight ? nullptr : Write4444EighthARGBU8FromInt16;
    } else {
        out[0] = deep ? (a16 ? Write4444AYCbCrU16A16 : Write4444AYCbCrU16A8)
                      : (a16 ? Write4444AYCbCrU8A16 : Write4444AYCbCrU8A8);
        out[1] = deep ? (a16 ? Write4444AYCbCrU16A16FromInt16 : Write4444AYCbCrU16A8FromInt16)
                      : (a16 ? Write4444AYCbCrU8A16FromInt16 : Write4444AYCbCrU8A8FromInt16);
        out[2] = !eight ? nullptr
                 : a16  ? Write4444HalfAYCbCrU8A16FromInt16
                        : Write4444HalfAYCbCrU8A8FromInt16;
        // Here the two families part: the AY'CbCr quarter size has one kernel for both alpha
        // depths, while the ARGB one above has two.
        out[3] = !eight ? nullptr : Write4444QuarterAYCbCrU8FromInt16;
        out[4] = !eight ? nullptr : Write4444EighthAYCbCrU8FromInt16;
    }
    // Stands outside the ARGB branch because these slots depend on coding and depth alone.
    // YCbCr444ReducedDeep qualifies at any depth, even 8, YCbCr only at 16, and both ARGB codings
    // end up with null.
    const bool reducedDeep = coding == ::YCbCr444ReducedDeep || (coding == ::YCbCr && bits == 16);
    out[5] = reducedDeep ? Write4444HalfAYCbCrU16 : nullptr;
    out[6] = reducedDeep ? Write4444QuarterAYCbCrU16 : nullptr;
    out[7] = reducedDeep ? Write4444EighthAYCbCrU16 : nullptr;
}

TEST(Writer4444FullSSE2Choice, EverySlotForEveryDepthCodingAndAlphaDepth) {
    using namespace vintrel::sse2;
    for (uint32_t bits : {8u, 10u, 15u, 16u}) {
        // 7 and 0xFFFFFFFF probe values far from the named codings; they must be handled like an
        // ordinary AY'CbCr coding and not select ARGB or the reduced deep kernels.
        for (uint32_t coding : {0u, 1u, 2u, 3u, 4u, 7u, 0xFFFFFFFFu}) {
            for (unsigned alphaBits : {8u, 16u, 0u, 1u, 2u, 32u}) {
                // The view has no memory, which is enough because this test only asks for kernels
                // and never writes a macroblock.
                const PixelBuffer v = MakeView(nullptr, 0, 16, 16, 4, bits, coding);
                Kernel expected[8];
                ExpectedKernels(bits, coding, alphaBits, expected);
                // The choosers are listed in operation order, so the numeric value of a
                // WriterOperation must equal the chooser's position here and the slot in
                // ExpectedKernels.
                const Kernel chosen[8] = {
                    SelectSlice4444Kernel1(v, alphaBits), SelectSlice4444Kernel2(v, alphaBits),
                    SelectSlice4444Kernel3(v, alphaBits), SelectSlice4444Kernel4(v, alphaBits),
                    SelectSlice4444Kernel5(v, alphaBits), SelectSlice4444Kernel6(v, alphaBits),
                    SelectSlice4444Kernel7(v, alphaBits), SelectSlice4444Kernel8(v, alphaBits)};
                const Writer4444 w(v, alphaBits, 16);
                for (WriterOperation op : vintrel_test::kWriterOperationList) {
                    const size_t i = static_cast<size_t>(op);
                    EXPECT_EQ(chosen[i], expected[i])
                        << "chooser of " << op << " bits " << bits << " coding " << coding
                        << " alphaBits " << alphaBits;
                    // Checks the constructor as well as the chooser: a writer that stored the
                    // right kernels in swapped slots would pass the check above and fail here.
                    EXPECT_EQ(vintrel_test::kernelOf(w, op), expected[i]) << "writer " << op;
                }
            }
        }
    }
    // Rows named by the choice tables.
    const PixelBuffer argb8 = MakeView(nullptr, 0, 16, 16, 4, 8, ::FullRangeARGB);
    // These rows are written out by hand and do not pass through ExpectedKernels, so a mistake
    // made alike in that function and in a chooser can still be caught.
    EXPECT_EQ(SelectSlice4444Kernel1(argb8, 16), Write4444ARGBU8A16);
    EXPECT_EQ(SelectSlice4444Kernel5(argb8, 16), Write4444EighthARGBU8FromInt16);
    EXPECT_EQ(SelectSlice4444Kernel6(argb8, 16), nullptr);
    const PixelBuffer ycc8 = MakeView(nullptr, 0, 16, 16, 4, 8, ::YCbCr);
    EXPECT_EQ(SelectSlice4444Kernel1(ycc8, 8), Write4444AYCbCrU8A8);
    // Compares two choices with each other, which states directly that the quarter size ignores
    // the alpha depth.
    EXPECT_EQ(SelectSlice4444Kernel4(ycc8, 8), SelectSlice4444Kernel4(ycc8, 16));
    // At 8 bits this coding has both kinds of half-size kernel: the one fed with 16-bit samples,
    // which depends on the depth, and the one fed with floats, which depends on the coding.
    const PixelBuffer deep444 = MakeView(nullptr, 0, 16, 16, 4, 8, ::YCbCr444ReducedDeep);
    EXPECT_EQ(SelectSlice4444Kernel1(deep444, 16), Write4444AYCbCrU8A16);
    EXPECT_EQ(SelectSlice4444Kernel3(deep444, 16), Write4444HalfAYCbCrU8A16FromInt16);
    EXPECT_EQ(SelectSlice4444Kernel6(deep444, 16), Write4444HalfAYCbCrU16);
    // YCbCr422ReducedDeep is treated as plain AY'CbCr here: it gets the word kernel for its depth,
    // but no reduced size from float samples.
    const PixelBuffer deep422 = MakeView(nullptr, 0, 16, 16, 4, 10, ::YCbCr422ReducedDeep);
    EXPECT_EQ(SelectSlice4444Kernel1(deep422, 8), Write4444AYCbCrU16A8);
    EXPECT_EQ(SelectSlice4444Kernel6(deep422, 8), nullptr);
}

}  // namespace
