// Half-, quarter- and eighth-size kernels of the 4:4:4 writer for frames
// without alpha: per target (Writer444Reduced.*/<target>) example values and
// the kernel choice of slots 3 to 8; the SSE2 pixel pair and the writer's
// operations (Writer444ReducedHelper). The kernels against their references
// and the two targets against each other are in writers444_reduced_test.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/cpu.h"
#include "support/kernel_harness.h"
#include "support/reference444_reduced.h"
#include "support/test_support.h"
#include "writers/444/kernels444.h"
#include "writers/444/reduced444.h"
#include "support/reduced444_cases.h"

using namespace vintrel_test;
using vintrel::Slice444MacroblockWriter;
using namespace vintrel_test::reduced444;

namespace {

// Per target.
class Writer444Reduced : public TargetTest {};
VINTREL_INSTANTIATE_TARGETS(Writer444Reduced);

}  // namespace

// The SSE2 pixel pair: eight bytes, each pixel from its own samples.
TEST(Writer444ReducedHelper, SSE2PixelPair) {
    // The engine starts from a constant, so a failing round shows up again with the same samples
    // on the next run. The three matrix codes change the chroma weights, and the two codings
    // change the range the result is scaled to.
    std::mt19937 rng(5);
    for (uint32_t coding : {FullRangeARGB, VideoRangeARGB})
        for (uint32_t matrix : {1u, 6u, 9u}) {
            uint8_t dummy[4];
            // The writer is built only for the conversion settings it derives from coding and
            // matrix. The pair function below gets its own destination pointer, so the pixels go
            // to out and the view's memory takes no part.
            Slice444MacroblockWriter<SSE2, float> w(
                MakeView(dummy, 16, 4, 4, 4, 8, coding, matrix, 1080, 2));
            // The reference works with settings read back from the writer, so this comparison is
            // about the arithmetic of the pair. ExampleValues holds literal numbers that also pin
            // the settings themselves.
            const WriterFields f = FieldsOf(w);
            for (int round = 0; round < 2000; ++round) {
                int16_t y[2], cb[2], cr[2];
                for (int i = 0; i < 2; ++i) {
                    auto pick = [&]() -> int16_t {
                        // One round in five takes its samples from the edge table, 400 of the
                        // 2000. The others range from -1100 to 1100, far beyond the nominal -256
                        // to 256, so limiting at both ends happens often.
                        if (round % 5 == 4)
                            return kEdgeInt16[rng() % (sizeof kEdgeInt16 / sizeof kEdgeInt16[0])];
                        return static_cast<int16_t>(std::uniform_int_distribution<int>(-1100, 1100)(rng));
                    };
                    y[i] = pick();
                    cb[i] = pick();
                    cr[i] = pick();
                }
                // The result lies in bytes 8 to 15 of 24. The eight bytes on each side keep the
                // 0xA5 pattern and reveal a store that is wider than two pixels or starts too
                // early.
                uint8_t out[24];
                std::memset(out, 0xA5, sizeof out);
                vintrel::sse2::Write444ARGBPixelPairU8FromInt16(&w, y, cb, cr, out + 8);
                for (int i = 0; i < 8; ++i) {
                    ASSERT_EQ(out[i], 0xA5);
                    ASSERT_EQ(out[16 + i], 0xA5);
                }
                for (int p = 0; p < 2; ++p) {
                    const RefPixel want = ReferenceARGBU8SSE2(f, y[p], cb[p], cr[p]);
                    for (int i = 0; i < 4; ++i)
                        ASSERT_EQ(out[8 + 4 * p + i], want.s[i])
                            << "pixel " << p << " sample " << i << " y " << y[p] << " cb " << cb[p]
                            << " cr " << cr[p];
                }
            }
        }
}

namespace {

// Pixel (row, col) of a macroblock whose samples are all (vy, vcb, vcr), as
// one path's kernel stores it in a view `cols` wide (and as its reference says).
struct Example {
    Reduced444Kernel kernel;
    // This number is compared with int(target()) in ExampleValues, so the two enumerators have to
    // keep the values 0 and 1.
    int target;  // 0 SSE2, 1 AVX2
    uint32_t bits, coding, matrix;
    float vy, vcb, vcr;
    uint32_t cols;  // visible width of the macroblock
    // Samples are in stored order with alpha first, so an ARGB example reads A, R, G, B. The
    // values are codes at the depth given in bits.
    uint32_t want[4];  // kAny: not checked
};
// No stored sample can equal this marker, since the largest 16-bit code is 65535.
constexpr uint32_t kAny = 0xFFFFFFFFu;

// Fills a macroblock with one constant per component, runs the kernel on it and compares pixel (0,
// 0) with the literal values. The scalar reference is held to the same numbers, so kernel and
// reference cannot drift together unnoticed.
void RunExample(const Example& e) {
    const Reduced444Info info = vintrel_test::Describe(e.kernel);
    // The side of the reduced macroblock in pixels: 8 at half size, 4 at quarter size and 2 at
    // eighth size.
    const uint32_t n = 16u >> info.downscaleLog2;
    const uint32_t pixelBytes = info.u16Output ? 8 : 4;
    Samples s;
    // All 64 samples per component are set, enough for 8 by 8 at half size. As they are equal, the
    // example does not depend on how a smaller size arranges its samples.
    for (int i = 0; i < 64; ++i) {
        if (info.floatInput) {
            std::memcpy(s.y + 4 * i, &e.vy, 4);
            std::memcpy(s.cb + 4 * i, &e.vcb, 4);
            std::memcpy(s.cr + 4 * i, &e.vcr, 4);
        } else {
            // Examples carry their samples as float for both input kinds. A float holds each
            // int16_t value exactly, but an example for an integer kernel must stay within -32768
            // to 32767, because the conversion is undefined outside that range.
            const int16_t a = static_cast<int16_t>(e.vy), b = static_cast<int16_t>(e.vcb),
                          c = static_cast<int16_t>(e.vcr);
            std::memcpy(s.y + 2 * i, &a, 2);
            std::memcpy(s.cb + 2 * i, &b, 2);
            std::memcpy(s.cr + 2 * i, &c, 2);
        }
    }
    // The image is n pixels wide even when the view claims 16 columns. That works because
    // macroblock 0 covers columns 0 to n - 1 only, so a larger view width just means that no
    // column is cut off.
    GuardedImage image(n * pixelBytes, n, false);
    const PixelBuffer view = MakeView(image.base(), image.rowBytes(), e.cols, n, 4, e.bits,
                                      e.coding, e.matrix, 1080, info.downscaleLog2);
    WriterFields f;
    // The two writers are different types, each accepted only by the kernel of its own target, so
    // the branches cannot share one variable. The kernel value indexes kKernels directly, which
    // ties the table's order to the enumerators.
    if (e.target == 0) {
        Slice444MacroblockWriter<SSE2, float> w(view);
        kKernels[static_cast<int>(e.kernel)].sse2(&w, 0, s.y, s.cb, s.cr, nullptr);
        f = FieldsOf(w);
    } else {
        Slice444MacroblockWriter<AVX2, float> w(view);
        kKernels[static_cast<int>(e.kernel)].avx2(&w, 0, s.y, s.cb, s.cr, nullptr);
        f = FieldsOf(w);
    }
    // The visible width is passed along because it can change the result: some kernels add up G in
    // another order when a row of a block is cut off.
    const RefPixel ref = ReferenceReduced444Pixel(
        e.kernel, e.target ? AVX2 : SSE2, f, s.y, s.cb, s.cr, 0, 0, e.cols);
    for (int i = 0; i < 4; ++i) {
        if (e.want[i] == kAny) continue;
        const uint32_t got = ReadSample(image.row(0) + i * (info.u16Output ? 2 : 1), info.u16Output);
        EXPECT_EQ(got, e.want[i]) << info.name << (e.target ? " AVX2" : " SSE2") << " v ("
                                  << e.vy << ", " << e.vcb << ", " << e.vcr << ") sample " << i;
        EXPECT_EQ(ref.s[i], e.want[i]) << "reference " << info.name << " sample " << i;
    }
}

}  // namespace

// Gathers literal examples for both targets in one list and then runs those of the current target.
// Each number can be worked out by hand from the formulas, independently of kernels and reference.
TEST_P(Writer444Reduced, ExampleValues) {
    using K = Reduced444Kernel;
    std::vector<Example> examples;
    // 8-bit AY'CbCr, every size and both paths: (v + 257) >> 1 limited to 0..255.
    const struct {
        // For -255 the sum is 2 and the result 1, while -256 gives 1 >> 1 = 0. At the top, 252
        // gives 509 >> 1 = 254 and 253 gives 510 >> 1 = 255. The int16_t limits show that adding
        // 257 does not wrap around.
        int v;
        uint32_t out;
    } ycc[] = {{-32768, 0}, {-257, 0}, {-256, 0}, {-255, 1}, {-2, 127}, {-1, 128}, {0, 128},
               {1, 129},    {252, 254}, {253, 255}, {254, 255}, {32767, 255}};
    for (K k : {K::HalfAYCbCrU8, K::QuarterAYCbCrU8, K::EighthAYCbCrU8})
        for (int t = 0; t < 2; ++t)
            for (uint32_t cols : {1u, 16u})
                for (const auto& c : ycc) {
                    const uint32_t o = c.out;
                    examples.push_back({k, t, 8, YCbCr, 1, float(c.v), float(c.v), float(c.v), cols,
                                        {255, o, o, o}});
                }
    // Grey ARGB (Cb = Cr = 0): the SSE2 path normalises in double precision,
    // the AVX2 path in single precision, so exact halves round differently.
    const struct {
        // Full range maps -224..214 to 0..255, so -151 gives 73 * 255 / 438 = 42.5, stored as 43
        // by SSE2 and 42 by AVX2. Video range is (v + 256) / 2, so -151 gives 52.5, which becomes
        // 53 or 52.
        int target;
        uint32_t coding;
        int v;
        uint32_t out;
    } grey[] = {{0, FullRangeARGB, -224, 0},    {0, FullRangeARGB, -223, 1},
                {0, FullRangeARGB, 0, 130},     {0, FullRangeARGB, 213, 254},
                {0, FullRangeARGB, 214, 255},   {0, FullRangeARGB, 255, 255},
                {0, FullRangeARGB, -151, 43},   {0, FullRangeARGB, -5, 128},
                {0, VideoRangeARGB, -256, 0},   {0, VideoRangeARGB, -224, 16},
                {0, VideoRangeARGB, 0, 128},    {0, VideoRangeARGB, 213, 235},
                {0, VideoRangeARGB, 214, 235},  {0, VideoRangeARGB, 255, 255},
                {0, VideoRangeARGB, -151, 53},  {0, VideoRangeARGB, -1024, 0},
                {1, FullRangeARGB, -224, 0},    {1, FullRangeARGB, 214, 255},
                {1, FullRangeARGB, -151, 42},   {1, FullRangeARGB, -5, 127},
                {1, VideoRangeARGB, -224, 16},  {1, VideoRangeARGB, 214, 235},
                {1, VideoRangeARGB, -151, 52},  {1, VideoRangeARGB, -5, 125},
                {1, VideoRangeARGB, -1024, 0},  {0, FullRangeARGB, 1023, 255},
                {0, FullRangeARGB, -1024, 0}};
    for (K k : {K::HalfARGBU8, K::QuarterARGBU8, K::EighthARGBU8})
        for (uint32_t cols : {1u, 16u})
            for (const auto& g : grey) {
                const uint32_t o = g.out;
                examples.push_back(
                    {k, g.target, 8, g.coding, 1, float(g.v), 0, 0, cols, {255, o, o, o}});
            }
    // Colours under BT.709, full range (SSE2).
    for (K k : {K::HalfARGBU8, K::QuarterARGBU8, K::EighthARGBU8}) {
        // Luma 0 alone gives 130.4. Cr = 200 lifts R far beyond 255, where it is limited, lowers G
        // by about 53.3 to 77 and leaves B at 130.
        examples.push_back({k, 0, 8, FullRangeARGB, 1, 0, 0, 200, 16, {255, 255, 77, 130}});
        examples.push_back({k, 0, 8, FullRangeARGB, 1, 0, 200, 0, 16, {255, 130, 109, 255}});
        examples.push_back({k, 0, 8, FullRangeARGB, 1, 0, -200, -200, 16, {255, 0, 205, 0}});
    }
    // AVX2 8-bit ARGB: a complete half-size block row sums G as
    // y + fma(gFromCr, cr, gFromCb * cb), a cut one and the smaller sizes as
    // fma(gFromCr, cr, fma(gFromCb, cb, y)); these samples tell them apart.
    examples.push_back({K::HalfARGBU8, 1, 8, FullRangeARGB, 1, -154, 63, -13, 8, {255, kAny, 38, kAny}});
    // The exact sum lies next to 37.5, so the order of the additions decides between 37 and 38.
    // With 3 visible columns the first row of four pixels is cut; with 8 it is complete.
    examples.push_back({K::HalfARGBU8, 1, 8, FullRangeARGB, 1, -154, 63, -13, 3, {255, kAny, 37, kAny}});
    examples.push_back({K::HalfARGBU8, 1, 8, FullRangeARGB, 1, -107, 272, -69, 16, {255, kAny, 57, kAny}});
    examples.push_back({K::HalfARGBU8, 1, 8, FullRangeARGB, 1, -107, 272, -69, 1, {255, kAny, 58, kAny}});
    // Four visible columns already make a complete block row, and two do not. Here the sum lies
    // next to 144.5.
    examples.push_back({K::HalfARGBU8, 1, 8, VideoRangeARGB, 1, 84, 206, 29, 4, {255, kAny, 145, kAny}});
    examples.push_back({K::HalfARGBU8, 1, 8, VideoRangeARGB, 1, 84, 206, 29, 2, {255, kAny, 144, kAny}});
    for (K k : {K::QuarterARGBU8, K::EighthARGBU8}) {
        examples.push_back({k, 1, 8, FullRangeARGB, 1, -154, 63, -13, 16, {255, kAny, 37, kAny}});
        examples.push_back({k, 1, 8, VideoRangeARGB, 1, 84, 206, 29, 16, {255, kAny, 144, kAny}});
    }
    // Deep half size from 16-bit samples.
    for (int t = 0; t < 2; ++t) {
        // The scale is (v + 256) * 2 at 10 bits and * 128 at 16 bits, so 255 gives 1022 and 65408.
        // For 256 the products 1024 and 65536 are one too many and are limited.
        const struct {
            uint32_t bits;
            int v;
            uint32_t out;
        } deep[] = {{10, -256, 0},   {10, 0, 512},      {10, 255, 1022},   {10, 256, 1023},
                    {15, -256, 0},   {15, 255, 32705},  {15, 256, 32768},  {16, -256, 0},
                    {16, 255, 65408}, {16, 256, 65535}, {10, -32768, 0},   {16, 32767, 65535}};
        for (const auto& d : deep) {
            // Alpha is opaque, which is the largest code of each depth. At 15 bits that is 32768,
            // not 32767.
            const uint32_t a = d.bits == 10 ? 1023 : d.bits == 15 ? 32768 : 65535;
            examples.push_back({K::HalfAYCbCrU16FromInt16, t, d.bits, YCbCr, 1, float(d.v),
                                float(d.v), float(d.v), 8, {a, d.out, d.out, d.out}});
        }
        // Grey 16-bit ARGB: -224 and 214 give the range's ends.
        examples.push_back({K::HalfARGBU16, t, 16, VideoRangeARGB, 1, -224, 0, 0, 8,
                            {65535, 4096, 4096, 4096}});
        // (214 + 256) * 128 = 60160, which is the 8-bit video white 235 times 256. At 10 bits the
        // same sample gives 470 * 2 = 940.
        examples.push_back({K::HalfARGBU16, t, 16, VideoRangeARGB, 1, 214, 0, 0, 8,
                            {65535, 60160, 60160, 60160}});
        examples.push_back({K::HalfARGBU16, t, 10, VideoRangeARGB, 1, 214, 0, 0, 8,
                            {1023, 940, 940, 940}});
        examples.push_back({K::HalfARGBU16, t, 15, VideoRangeARGB, 1, 214, 0, 0, 8,
                            {32768, 30081, 30081, 30081}});
        examples.push_back({K::HalfARGBU16, t, 15, FullRangeARGB, 1, 214, 0, 0, 8,
                            {32768, 32768, 32768, 32768}});
    }
    // SSE2 16-bit ARGB: a complete block row sums G's chroma terms first.
    examples.push_back({K::HalfARGBU16, 0, 16, FullRangeARGB, 1, -235, -512, -364, 8,
                        {65535, 0, 37310, 0}});
    examples.push_back({K::HalfARGBU16, 0, 16, FullRangeARGB, 1, -235, -512, -364, 3,
                        {65535, 0, 37311, 0}});
    // Deep float samples at every size and both paths.
    const struct {
        // Quarter steps hit exact halves at 10 bits: -255.75 gives 0.5 and is stored as 1. At 16
        // bits 255.9921875 gives exactly 65535. NaN has to end up as 0, and values far too large
        // for a 32-bit integer at the ends of the range.
        uint32_t bits;
        float v;
        uint32_t out;
    } deepFloat[] = {{10, -256.0f, 0},        {10, -255.75f, 1},     {10, -1.0f, 510},
                     {10, 0.0f, 512},         {10, 255.0f, 1022},    {10, 255.25f, 1023},
                     {10, 256.0f, 1023},      {15, -256.0f, 0},      {15, 0.0f, 16385},
                     {15, 255.5f, 32737},     {15, 255.75f, 32753},  {15, 255.9921875f, 32768},
                     {15, 256.0f, 32768},     {16, -256.0f, 0},      {16, -1.0f, 32640},
                     {16, 0.0f, 32768},       {16, 255.5f, 65472},   {16, 255.9921875f, 65535},
                     {16, 256.0f, 65535},     {10, 1e8f, 1023},      {15, 1e8f, 32768},
                     {16, 1e8f, 65535},       {16, 2e9f, 65535},     {10, -1e8f, 0},
                     {16, -1e8f, 0},          {16, std::numeric_limits<float>::quiet_NaN(), 0},
                     {16, std::numeric_limits<float>::infinity(), 65535},
                     {10, -std::numeric_limits<float>::infinity(), 0}};
    for (K k : {K::HalfAYCbCrU16, K::QuarterAYCbCrU16, K::EighthAYCbCrU16})
        for (int t = 0; t < 2; ++t)
            for (uint32_t cols : {1u, 16u})
                for (const auto& d : deepFloat) {
                    const uint32_t a = d.bits == 10 ? 1023 : d.bits == 15 ? 32768 : 65535;
                    examples.push_back({k, t, d.bits, YCbCr444ReducedDeep, 1, d.v, d.v, d.v, cols,
                                        {a, d.out, d.out, d.out}});
                }
    for (const Example& e : examples) {
        if (e.target != int(target())) continue;
        RunExample(e);
    }
}

// Slots 3 to 8 of both writers: the 8-bit kernels at 8 bits (ARGB only for the
// two ARGB codings), the deep half-size kernels in slot 3 at 10, 15 and 16
// bits, and slots 6 to 8 only for YCbCr444ReducedDeep deeper than 8 bits.
TEST_P(Writer444Reduced, KernelChoiceOfSlots3To8) {
    namespace s = vintrel::sse2;
    namespace a = vintrel::avx2;
    // The kernels are only looked up here and never called, so a few bytes are enough behind the
    // view.
    uint8_t dummy[8];
    for (uint32_t bits : {8u, 10u, 15u, 16u})
        for (uint32_t coding : {0u, 1u, 2u, 3u, 4u, 5u, 9u}) {
            const PixelBuffer view = MakeView(dummy, 8, 1, 1, 4, bits, coding);
            const bool argb = coding == FullRangeARGB || coding == VideoRangeARGB;
            const bool deep = bits > 8;
            const bool reducedDeep = deep && coding == YCbCr444ReducedDeep;
            const Slice444MacroblockWriter<SSE2, float> w0(view);
            const Slice444MacroblockWriter<AVX2, float> w1(view);
            // The entries stand for slots 3 to 8 in order. For example, 16-bit ARGB has its
            // half-size kernel in slot 3 and null in the five others, and 10-bit
            // YCbCr444ReducedDeep has null in slots 4 and 5 only.
            const vintrel::MacroblockKernel<SSE2> want0[6] = {
                deep ? (argb ? s::Write444HalfARGBU16FromInt16 : s::Write444HalfAYCbCrU16FromInt16)
                     : (argb ? s::Write444HalfARGBU8FromInt16 : s::Write444HalfAYCbCrU8FromInt16),
                deep ? nullptr
                     : (argb ? s::Write444QuarterARGBU8FromInt16 : s::Write444QuarterAYCbCrU8FromInt16),
                deep ? nullptr
                     : (argb ? s::Write444EighthARGBU8FromInt16 : s::Write444EighthAYCbCrU8FromInt16),
                reducedDeep ? s::Write444HalfAYCbCrU16 : nullptr,
                reducedDeep ? s::Write444QuarterAYCbCrU16 : nullptr,
                reducedDeep ? s::Write444EighthAYCbCrU16 : nullptr};
            const vintrel::MacroblockKernel<AVX2> want1[6] = {
                deep ? (argb ? a::Write444HalfARGBU16FromInt16 : a::Write444HalfAYCbCrU16FromInt16)
                     : (argb ? a::Write444HalfARGBU8FromInt16 : a::Write444HalfAYCbCrU8FromInt16),
                deep ? nullptr
                     : (argb ? a::Write444QuarterARGBU8FromInt16 : a::Write444QuarterAYCbCrU8FromInt16),
                deep ? nullptr
                     : (argb ? a::Write444EighthARGBU8FromInt16 : a::Write444EighthAYCbCrU8FromInt16),
                reducedDeep ? a::Write444HalfAYCbCrU16 : nullptr,
                reducedDeep ? a::Write444QuarterAYCbCrU16 : nullptr,
                reducedDeep ? a::Write444EighthAYCbCrU16 : nullptr};
            for (int slot = 0; slot < 6; ++slot) {
                // Slots count from 1 but the array from 0, so slot 3 is kernels[2].
                if (target() == SSE2)
                    EXPECT_EQ(w0.kernels[2 + slot], want0[slot])
                        << "SSE2 slot " << slot + 3 << " bits " << bits << " coding " << coding;
                else
                    EXPECT_EQ(w1.kernels[2 + slot], want1[slot])
                        << "AVX2 slot " << slot + 3 << " bits " << bits << " coding " << coding;
            }
        }
}

// The writer's operations reach the installed kernels unchanged.
TEST(Writer444ReducedHelper, OperationsForwardToTheirKernels) {
    Samples s;
    std::mt19937 rng(3);
    FillSamples(s, false, Fill::Typical, rng);
    GuardedImage image(8 * 4, 8, true);
    // The view shows 7 of the image's 8 columns and rows run with negative pitch. The call
    // therefore has to pass on the view's width and pitch correctly as well as the samples.
    const PixelBuffer view =
        MakeView(image.base(), image.rowBytes(), 7, 8, 4, 8, VideoRangeARGB, 6, 480, 1);
    Slice444MacroblockWriter<SSE2, float> w(view);
    w.WriteHalfMacroblockInt16(0, reinterpret_cast<const int16_t*>(s.y),
                               reinterpret_cast<const int16_t*>(s.cb),
                               reinterpret_cast<const int16_t*>(s.cr), nullptr);
    const WriterFields f = FieldsOf(w);
    for (uint32_t r = 0; r < 8; ++r)
        for (uint32_t c = 0; c < 7; ++c) {
            const RefPixel want = ReferenceReduced444Pixel(Reduced444Kernel::HalfARGBU8, SSE2,
                                                           f, s.y, s.cb, s.cr, r, c, 7);
            for (int i = 0; i < 4; ++i) ASSERT_EQ(image.row(r)[4 * c + i], want.s[i]);
        }
    // Column 7 of each row is part of the image but not of the view, so its four bytes have to
    // keep the guard value.
    EXPECT_TRUE(image.untouchedOutside(7 * 4, 8));
}
