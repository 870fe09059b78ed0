// The half-, quarter- and eighth-size kernels of the 4:4:4:4 writer (frames
// with alpha), for each kernel of the list on each target
// (Writer4444ReducedKernel.*/<kernel>_<target>), against their scalar
// references: every cut width and height of the macroblock, both stride
// signs, every depth and coding, random and extreme samples, guard bytes
// around the view; the two targets against each other
// (Writer4444ReducedCrossTarget); and per target (.../SSE2, .../AVX2) dense
// sweeps through whole macroblocks. The slots, pixel pairs, worked values and
// calls past the view are in writers4444_reduced_ops_test.cpp.
// Where a test draws random samples for both targets from one generator, each
// target's instance draws the whole sequence and runs its own share.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/writer.h"
#include "platform/cpu.h"
#include "support/cases4444_reduced.h"
#include "support/kernel_harness.h"
#include "support/reference4444_reduced.h"
#include "support/test_support.h"
#include "writers/4444/kernels4444.h"

using namespace vintrel;
using vintrel_test::GuardedImage;
using vintrel_test::MakeView;
using vintrel_test::RefKind;
using vintrel_test::RefWriter;
using vintrel_test::RefWriterOf;
using namespace vintrel_test::reduced4444;

namespace {


// Sample sets: several random ranges and the extremes that clamp.
Samples makeSamples(bool deep, size_t count, int set, std::mt19937& rng) {
    Samples s;
    static const int16_t kIntExtremes[] = {-32768, 32767, -1024, 1023, -256, 255, -255, 254, 253,
                                           -1,     0,     1,     -224, 214,  -5,  -253, 512, -512};
    const float inf = std::numeric_limits<float>::infinity();
    const float kFloatExtremes[] = {std::numeric_limits<float>::quiet_NaN(),
                                    inf,
                                    -inf,
                                    1e30f,
                                    -1e30f,
                                    3e9f,
                                    -3e9f,
                                    FLT_MAX,
                                    -FLT_MAX,
                                    255.99f,
                                    255.5f,
                                    255.75f,
                                    -256.0f,
                                    -256.5f,
                                    0.0f,
                                    256.0f,
                                    1e-40f,
                                    -0.0f,
                                    -255.5f,
                                    -std::numeric_limits<float>::quiet_NaN()};
    for (int c = 0; c < 3; ++c) {
        s.i16[c].resize(count);
        s.f32[c].resize(count);
        for (size_t i = 0; i < count; ++i) {
            int16_t iv;
            float fv;
            switch (set) {
                case 0:
                    iv = static_cast<int16_t>(std::uniform_int_distribution<int>(-1024, 1023)(rng));
                    fv = std::uniform_real_distribution<float>(-300.0f, 300.0f)(rng);
                    break;
                case 1:
                    iv = static_cast<int16_t>(std::uniform_int_distribution<int>(-32768, 32767)(rng));
                    // Quarter steps hit the values that lie exactly on a rounding boundary.
                    fv = std::uniform_int_distribution<int>(-1100, 1100)(rng) * 0.25f;
                    break;
                case 2:
                    iv = kIntExtremes[std::uniform_int_distribution<size_t>(
                        0, sizeof kIntExtremes / sizeof kIntExtremes[0] - 1)(rng)];
                    fv = kFloatExtremes[std::uniform_int_distribution<size_t>(
                        0, sizeof kFloatExtremes / sizeof kFloatExtremes[0] - 1)(rng)];
                    break;
                default: {
                    iv = static_cast<int16_t>(std::uniform_int_distribution<int>(-300, 300)(rng));
                    // Any bit pattern: NaNs, infinities, denormals, huge values.
                    const uint32_t bits = static_cast<uint32_t>(rng());
                    std::memcpy(&fv, &bits, 4);
                    break;
                }
            }
            s.i16[c][i] = iv;
            s.f32[c][i] = fv;
        }
    }
    return s;
}

struct Setting {
    uint32_t bits;
    uint32_t coding;
    uint32_t matrix;
    size_t frameHeight;
    unsigned alphaBits;
};

// Every depth the kernel can be installed at, every coding (unknown values
// too) and every colour matrix, for both stream alpha depths.
std::vector<Setting> settingsFor(const KernelCase& k) {
    std::vector<Setting> out;
    const std::vector<uint32_t> depths = isDeep(k.kind) ? std::vector<uint32_t>{8, 10, 15, 16}
                                                        : std::vector<uint32_t>{8};
    const uint32_t codings[] = {YCbCr, FullRangeARGB, VideoRangeARGB, YCbCr444ReducedDeep,
                                YCbCr422ReducedDeep, 7};
    struct M {
        uint32_t code;
        size_t height;
    };
    // The colour weights reach only the ARGB kernels.
    const M matrices[] = {{1, 1080}, {6, 1080}, {9, 480}, {2, 576}, {0, 577}};
    const size_t matrixCount = isARGB(k.kind) ? 5 : 1;
    unsigned alpha = 8;
    for (uint32_t d : depths)
        for (uint32_t c : codings)
            for (const M& m : std::vector<M>(matrices, matrices + matrixCount)) {
                out.push_back({d, c, m.code, m.height, alpha});
                alpha = alpha == 8 ? 16 : 8;
            }
    return out;
}

std::string describe(const KernelCase& k, const char* target, const Setting& s, size_t width,
                     size_t height, uint32_t mb, bool negative, int set) {
    std::ostringstream o;
    o << k.name << " " << target << " bits " << s.bits << " coding " << s.coding << " matrix "
      << s.matrix << " width " << width << " height " << height << " mb " << mb
      << (negative ? " negative stride" : " positive stride") << " sample set " << set;
    return o.str();
}

template <OptimizationTarget Target>
void runKernel(MacroblockKernel<Target> kernel, const PixelBuffer& view, const Setting& s,
               uint32_t mb, const Samples& smp, bool deep, int alphaVariant, RefWriter& fields) {
    Slice4444MacroblockWriter<Target, float> w(view, s.alphaBits, view.width);
    fields = RefWriterOf(w);
    kernel(&w, mb, smp.ptr(deep, 0), smp.ptr(deep, 1), smp.ptr(deep, 2), alphaPlaneFor(alphaVariant));
}

// The sweep of one kernel: every setting, four sample sets, macroblocks 0, 1
// and 3, every visible width (0: the macroblock starts at the view's width, up
// to one column past the macroblock), every height, both stride signs. The
// samples do not depend on the target. Calls f(setting, set, samples, mb,
// width, height, negative, rowBytes, alphaVariant); f returns false to stop.
template <typename F>
void sweepCuts(const KernelCase& k, F&& f) {
    const bool deep = isDeep(k.kind);
    const uint32_t s = sizeLog2(k.slot);
    const uint32_t n = 16u >> s;
    const size_t sampleCount = 4u * (8u >> s) * (8u >> s);
    const size_t bpp = deep ? 8 : 4;
    std::mt19937 rng(0x4444u + static_cast<unsigned>(k.slot));
    const uint32_t mbs[] = {0, 1, 3};
    for (const Setting& st : settingsFor(k)) {
        for (int set = 0; set < 4; ++set) {
            const Samples smp = makeSamples(deep, sampleCount, set, rng);
            for (uint32_t mb : mbs)
                for (uint32_t extra = 0; extra <= n + 1; ++extra)  // 0: starts at the view's width
                    for (uint32_t height = 1; height <= n; ++height)
                        for (bool negative : {false, true}) {
                            const size_t width = size_t(mb) * n + extra;
                            const size_t rowBytes = (width > size_t(mb + 1) * n ? width : size_t(mb + 1) * n) * bpp;
                            const int alphaVariant = (extra + height) & 1;
                            if (!f(st, set, smp, mb, width, height, negative, rowBytes, alphaVariant))
                                return;
                        }
        }
    }
}

// Runs the kernel of `target` on one cut into `got` and returns the writer
// fields it read.
RefWriter runCut(const KernelCase& k, OptimizationTarget target, GuardedImage& got, const Setting& st,
                 const Samples& smp, uint32_t mb, size_t width, size_t height, int alphaVariant) {
    const bool deep = isDeep(k.kind);
    const PixelBuffer view = MakeView(got.base(), got.rowBytes(), width, height, 4, st.bits, st.coding,
                                      st.matrix, st.frameHeight, sizeLog2(k.slot),
                                      st.alphaBits == 16 ? 2 : 1);
    RefWriter fields;
    if (target == SSE2)
        runKernel<SSE2>(k.sse2, view, st, mb, smp, deep, alphaVariant, fields);
    else
        runKernel<AVX2>(k.avx2, view, st, mb, smp, deep, alphaVariant, fields);
    return fields;
}

class Writer4444ReducedKernel : public vintrel_test::TargetCaseTest<KernelCase> {};
VINTREL_INSTANTIATE_TARGET_CASES(Writer4444ReducedKernel, KernelCase, kCases);

TEST_P(Writer4444ReducedKernel, MatchesReferenceOverEveryCutStrideAndDepth) {
    const KernelCase& k = param();
    const OptimizationTarget t = target();
    const bool deep = isDeep(k.kind);
    const uint32_t n = 16u >> sizeLog2(k.slot);
    int failures = 0;
    sweepCuts(k, [&](const Setting& st, int set, const Samples& smp, uint32_t mb, size_t width,
                     size_t height, bool negative, size_t rowBytes, int alphaVariant) {
        if (failures > 10) return false;
        GuardedImage got(rowBytes, n, negative), want(rowBytes, n, negative);
        RefWriter fields = runCut(k, t, got, st, smp, mb, width, height, alphaVariant);
        fields.base = static_cast<uint8_t*>(want.base());
        vintrel_test::RefWriteReduced(k.kind, t,
                                      fields, mb, smp.ptr(deep, 0), smp.ptr(deep, 1), smp.ptr(deep, 2));
        const std::string what = describe(k, vintrel_test::targetName(t), st, width, height, mb, negative, set);
        const std::string diff = vintrel_test::firstDifference(
            got, want, rowBytes, n, {k.name, t, what, "set " + std::to_string(set)}, deep ? 2 : 1, 4);
        if (!diff.empty()) {
            ADD_FAILURE() << what << ": differs from the reference: " << diff;
            ++failures;
        }
        if (!got.untouchedOutside(rowBytes, n)) {
            ADD_FAILURE() << what << ": wrote outside the image";
            ++failures;
        }
        return true;
    });
}

// The two targets over the same sweep: identical, but for the ARGB kernels'
// R, G and B, which may differ by one code value.
class Writer4444ReducedCrossTarget : public ::testing::TestWithParam<KernelCase> {
protected:
    void SetUp() override { VINTREL_REQUIRE_AVX2(); }
};
INSTANTIATE_TEST_SUITE_P(Kernel, Writer4444ReducedCrossTarget, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<KernelCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_P(Writer4444ReducedCrossTarget, AVX2AgreesWithSSE2OverEveryCutStrideAndDepth) {
    const KernelCase& k = GetParam();
    const uint32_t n = 16u >> sizeLog2(k.slot);
    int failures = 0;
    sweepCuts(k, [&](const Setting& st, int set, const Samples& smp, uint32_t mb, size_t width,
                     size_t height, bool negative, size_t rowBytes, int alphaVariant) {
        if (failures > 10) return false;
        GuardedImage got[2] = {GuardedImage(rowBytes, n, negative), GuardedImage(rowBytes, n, negative)};
        runCut(k, SSE2, got[0], st, smp, mb, width, height, alphaVariant);
        runCut(k, AVX2, got[1], st, smp, mb, width, height, alphaVariant);
        for (size_t r = 0; r < n; ++r)
            for (size_t i = 0; i < rowBytes; ++i) {
                const int a = got[0].row(r)[i], b = got[1].row(r)[i];
                const bool colour = isARGB(k.kind) && i % 4 != 0;
                if (a == b || (colour && (a - b == 1 || b - a == 1))) continue;
                ADD_FAILURE() << describe(k, "SSE2/AVX2", st, width, height, mb, negative, set)
                              << ": targets disagree at row " << r << " byte " << i << ": " << a
                              << " vs " << b;
                ++failures;
                r = n;
                break;
            }
        return true;
    });
}

class Writer4444ReducedSweep : public vintrel_test::TargetTest {};
VINTREL_INSTANTIATE_TARGETS(Writer4444ReducedSweep);

}  // namespace

// ---------------------------------------------------------------------------
// Dense sweeps through whole macroblocks: the colour conversion over millions
// of sample triples (a result one unit off in the last bit of an intermediate
// shows only for a few inputs in a million), every signed 16-bit sample
// through the 8-bit AY'CbCr kernels, and float samples at and next to every
// rounding boundary through the 16-bit kernels.

namespace {

template <OptimizationTarget Target>
int sweep(const KernelCase& k, MacroblockKernel<Target> kernel, uint32_t bits, uint32_t coding,
          uint32_t calls, std::mt19937& rng,
          void (*fill)(const KernelCase&, uint32_t, uint32_t, Samples&, std::mt19937&), bool run) {
    const bool deep = isDeep(k.kind);
    const uint32_t s = sizeLog2(k.slot);
    const uint32_t n = 16u >> s;
    const size_t count = 4u * (8u >> s) * (8u >> s);
    const size_t bpp = deep ? 8 : 4;
    GuardedImage got(n * bpp, n, false), want(n * bpp, n, false);
    Samples smp;
    for (int c = 0; c < 3; ++c) {
        smp.i16[c].resize(count);
        smp.f32[c].resize(count);
    }
    if (!run) {  // only draw the samples
        for (uint32_t call = 0; call < calls; ++call)
            fill(k, call, static_cast<uint32_t>(count), smp, rng);
        return 0;
    }
    const PixelBuffer view = MakeView(got.base(), got.rowBytes(), n, n, 4, bits, coding, 1, 1080, s, 2);
    Slice4444MacroblockWriter<Target, float> w(view, 16, n);
    RefWriter fields = RefWriterOf(w);
    fields.base = static_cast<uint8_t*>(want.base());
    int failures = 0;
    for (uint32_t call = 0; call < calls && failures < 5; ++call) {
        fill(k, call, static_cast<uint32_t>(count), smp, rng);
        kernel(&w, 0, smp.ptr(deep, 0), smp.ptr(deep, 1), smp.ptr(deep, 2), nullptr);
        vintrel_test::RefWriteReduced(k.kind, Target, fields,
                                      0, smp.ptr(deep, 0), smp.ptr(deep, 1), smp.ptr(deep, 2));
                const std::string diff = vintrel_test::firstDifference(
            got, want, n * bpp, n,
            {k.name, Target, "bits " + std::to_string(bits) + " coding " + std::to_string(coding),
             "call " + std::to_string(call)},
            deep ? 2 : 1, 4);
        if (!diff.empty()) {
            ADD_FAILURE() << diff;
            ++failures;
        }
    }
    return failures;
}

void fillColour(const KernelCase&, uint32_t, uint32_t count, Samples& s, std::mt19937& rng) {
    std::uniform_int_distribution<int> luma(-700, 700), chroma(-330, 330);
    for (uint32_t i = 0; i < count; ++i) {
        s.i16[0][i] = static_cast<int16_t>(luma(rng));
        s.i16[1][i] = static_cast<int16_t>(chroma(rng));
        s.i16[2][i] = static_cast<int16_t>(chroma(rng));
    }
}

void fillEveryInt16(const KernelCase&, uint32_t call, uint32_t count, Samples& s, std::mt19937&) {
    for (uint32_t i = 0; i < count; ++i)
        for (int c = 0; c < 3; ++c)
            s.i16[c][i] = static_cast<int16_t>(static_cast<uint16_t>((call * count + i + 21845u * c) & 0xFFFF));
}

// Samples whose scaled value lies on or within a few units in the last place
// of a rounding boundary n - 0.5, for every output code n.
uint32_t gMaxSample = 65535;
float gScale = 128.0f;
void fillBoundaries(const KernelCase&, uint32_t, uint32_t count, Samples& s, std::mt19937& rng) {
    std::uniform_int_distribution<uint32_t> code(0, gMaxSample + 1);
    std::uniform_int_distribution<int> nudge(-3, 3);
    for (uint32_t i = 0; i < count; ++i)
        for (int c = 0; c < 3; ++c) {
            float v = (static_cast<float>(code(rng)) - 0.5f) / gScale - 256.0f;
            for (int j = nudge(rng); j != 0; j += j > 0 ? -1 : 1)
                v = std::nextafter(v, j > 0 ? 1e9f : -1e9f);
            s.f32[c][i] = v;
        }
}

const KernelCase& caseNamed(const char* name) {
    for (const KernelCase& k : kCases)
        if (std::string(k.name) == name) return k;
    return kCases[0];
}

}  // namespace

TEST_P(Writer4444ReducedSweep, ColourConversionOverMillionsOfSamples) {
    const bool sse2 = target() == SSE2;
    std::mt19937 rng(2026);
    const char* names[] = {"Write4444HalfARGBU8A16FromInt16", "Write4444QuarterARGBU8A8FromInt16",
                           "Write4444EighthARGBU8FromInt16"};
    for (const char* name : names) {
        const KernelCase& k = caseNamed(name);
        const uint32_t pixels = (16u >> sizeLog2(k.slot)) * (16u >> sizeLog2(k.slot));
        const uint32_t calls = 1000000u / pixels;
        for (uint32_t coding : {FullRangeARGB, VideoRangeARGB}) {
            EXPECT_EQ(0, sweep<SSE2>(k, k.sse2, 8, coding, calls, rng, fillColour, sse2));
            if (!sse2) {
            EXPECT_EQ(0, sweep<AVX2>(k, k.avx2, 8, coding, calls, rng, fillColour, true));
        }
        }
    }
}

TEST_P(Writer4444ReducedSweep, EverySignedSampleThroughTheByteKernels) {
    const bool sse2 = target() == SSE2;
    std::mt19937 rng(1);
    for (const char* name : {"Write4444HalfAYCbCrU8A8FromInt16", "Write4444QuarterAYCbCrU8FromInt16",
                             "Write4444EighthAYCbCrU8FromInt16"}) {
        const KernelCase& k = caseNamed(name);
        const uint32_t samples = 4u * (8u >> sizeLog2(k.slot)) * (8u >> sizeLog2(k.slot));
        const uint32_t calls = 65536u / samples;
        EXPECT_EQ(0, sweep<SSE2>(k, k.sse2, 8, YCbCr, calls, rng, fillEveryInt16, sse2));
        if (!sse2) {
            EXPECT_EQ(0, sweep<AVX2>(k, k.avx2, 8, YCbCr, calls, rng, fillEveryInt16, true));
        }
    }
}

TEST_P(Writer4444ReducedSweep, RoundingBoundariesThroughTheWordKernels) {
    const bool sse2 = target() == SSE2;
    std::mt19937 rng(3);
    for (const char* name : {"Write4444HalfAYCbCrU16", "Write4444QuarterAYCbCrU16", "Write4444EighthAYCbCrU16"}) {
        const KernelCase& k = caseNamed(name);
        for (uint32_t bits : {10u, 15u, 16u}) {
            gMaxSample = bits == 10 ? 1023 : (bits == 15 ? 32768 : 65535);
            gScale = static_cast<float>((gMaxSample + 1) / 512.0);
            const uint32_t calls = 200000u / (4u * (8u >> sizeLog2(k.slot)) * (8u >> sizeLog2(k.slot)));
            EXPECT_EQ(0, sweep<SSE2>(k, k.sse2, bits, YCbCr444ReducedDeep, calls, rng, fillBoundaries, sse2));
            if (!sse2) {
            EXPECT_EQ(0, sweep<AVX2>(k, k.avx2, bits, YCbCr444ReducedDeep, calls, rng, fillBoundaries, true));
        }
        }
    }
}
