// SPDX-License-Identifier: BSD-2-Clause
// The half-, quarter- and eighth-size kernels of the 4:4:4:4 writer (frames
// with alpha): for each kernel of the list on each target
// (Writer4444ReducedKernel.*/<kernel>_<target>), against their scalar
// references over every cut width and height of the macroblock, both stride
// signs, every depth and coding, random and extreme samples, guard bytes
// around the view; the two targets against each other
// (Writer4444ReducedCrossTarget); and per target (.../SSE2, .../AVX2) dense
// sweeps through whole macroblocks, the kernel each reduced-size operation
// holds, the pixel-pair operations on their own, values worked out by hand,
// and calls for macroblocks past the view's width.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "writers/writer.h"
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

namespace {

// --- the kernels, what each writes, and the samples they read ----------------------------

struct KernelCase {
    // One name serves both function columns of kCases and is also the lookup key of caseNamed and
    // the suffix of the parameterised test names, so it has to be unique and made only of letters,
    // digits and underscores.
    const char* name;
    // Selects the scalar reference and, through isDeep and isARGB, the sample type, bytes per
    // pixel and tolerance. The A16 and A8 half-size kernels share a kind, so both are held to the
    // same bytes; the two quarter-size ARGB kernels have a kind each.
    RefKind kind;
    vintrel::MacroblockKernel<SSE2> sse2;
    vintrel::MacroblockKernel<AVX2> avx2;
    // Gives the size reduction through DownscaleOf and seeds the samples in sweepCuts. It does not
    // identify a kernel by itself: four cases share WriteHalfMacroblockInt16.
    WriterOperation operation;
};

// A kernel has to exist under the same name in both the sse2 and avx2 namespaces, otherwise its
// table line does not compile.
#define VINTREL_CASE(name, kind, op) \
    { #name, RefKind::kind, vintrel::sse2::name, vintrel::avx2::name, WriterOperation::op }
// The order matters to StoreTheWorkedValues, which takes the first case that matches an operation
// and the ARGB flag. With A16 listed before A8, the worked values run through the A16 kernels, in
// keeping with the 16-bit alpha writer built there.
const KernelCase kCases[] = {
    VINTREL_CASE(Write4444HalfARGBU8A16FromInt16, HalfARGBU8, WriteHalfMacroblockInt16),
    VINTREL_CASE(Write4444HalfARGBU8A8FromInt16, HalfARGBU8, WriteHalfMacroblockInt16),
    VINTREL_CASE(Write4444HalfAYCbCrU8A16FromInt16, HalfAYCbCrU8, WriteHalfMacroblockInt16),
    VINTREL_CASE(Write4444HalfAYCbCrU8A8FromInt16, HalfAYCbCrU8, WriteHalfMacroblockInt16),
    VINTREL_CASE(Write4444QuarterARGBU8A16FromInt16, QuarterARGBU8A16, WriteQuarterMacroblockInt16),
    VINTREL_CASE(Write4444QuarterARGBU8A8FromInt16, QuarterARGBU8A8, WriteQuarterMacroblockInt16),
    VINTREL_CASE(Write4444QuarterAYCbCrU8FromInt16, QuarterAYCbCrU8, WriteQuarterMacroblockInt16),
    VINTREL_CASE(Write4444EighthARGBU8FromInt16, EighthARGBU8, WriteEighthMacroblockInt16),
    VINTREL_CASE(Write4444EighthAYCbCrU8FromInt16, EighthAYCbCrU8, WriteEighthMacroblockInt16),
    VINTREL_CASE(Write4444HalfAYCbCrU16, HalfAYCbCrU16, WriteHalfMacroblock),
    VINTREL_CASE(Write4444QuarterAYCbCrU16, QuarterAYCbCrU16, WriteQuarterMacroblock),
    VINTREL_CASE(Write4444EighthAYCbCrU16, EighthAYCbCrU16, WriteEighthMacroblock),
};
#undef VINTREL_CASE

// Found by GoogleTest through argument-dependent lookup, so that a failing parameter is shown by
// name rather than as a dump of its bytes.
void PrintTo(const KernelCase& k, std::ostream* os) { *os << k.name; }

// Deep kernels read float samples and store four 16-bit components, 8 bytes a pixel; the others
// read int16_t samples and store 4 bytes a pixel. A new 16-bit kind has to be added here, or it
// would be handed the int16_t buffers.
bool isDeep(RefKind k) {
    return k == RefKind::HalfAYCbCrU16 || k == RefKind::QuarterAYCbCrU16 ||
           k == RefKind::EighthAYCbCrU16;
}
// These kinds are the ones that run over all five colour matrices and that may differ by one code
// value between targets, so a new ARGB kind belongs in this list too.
bool isARGB(RefKind k) {
    return k == RefKind::HalfARGBU8 || k == RefKind::QuarterARGBU8A16 ||
           k == RefKind::QuarterARGBU8A8 || k == RefKind::EighthARGBU8;
}
// 1, 2 or 3 for half, quarter and eighth size. The tests derive the macroblock edge as 16 >> s (8,
// 4 or 2 pixels) and the block edge as 8 >> s (4, 2 or 1 samples).
uint32_t sizeLog2(const KernelCase& k) { return DownscaleOf(k.operation); }

// Heap blocks of exactly the kernel's sample count, so that a read past them
// shows under AddressSanitizer.
struct Samples {
    // Indexed by component: Y', Cb, Cr. Both sample types are kept so that one object can feed
    // either sort of kernel.
    std::vector<int16_t> i16[3];
    std::vector<float> f32[3];
    // The pointer stays valid only while this object lives and its vectors are not resized. The
    // flag has to agree with the kernel's kind, because the type is lost in the void pointer.
    const void* ptr(bool deep, int c) const {
        return deep ? static_cast<const void*>(f32[c].data())
                    : static_cast<const void*>(i16[c].data());
    }
};

// Pointers the kernels must never read through.
const uint16_t* alphaPlaneFor(int variant) {
    // Variant 0 passes null and any other passes address 0x10, which common systems leave
    // unmapped, so a kernel that reads the alpha plane faults instead of quietly using some value.
    return variant == 0 ? nullptr : reinterpret_cast<const uint16_t*>(static_cast<uintptr_t>(0x10));
}

// Sample sets: several random ranges and the extremes that clamp.
Samples makeSamples(size_t count, int set, std::mt19937& rng) {
    Samples s;
    static const int16_t kIntExtremes[] = {-32768, 32767, -1024, 1023, -256, 255, -255, 254, 253,
                                           -1,     0,     1,     -224, 214,  -5,  -253, 512, -512};
    const float inf = std::numeric_limits<float>::infinity();
    // Holds both signs of NaN, infinities, a denormal (1e-40f), and values such as 3e9f that
    // already exceed the signed 32-bit range before any scaling, so a conversion to integer
    // without a prior clamp would give a wrong code.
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
    // Each step draws an integer and a float whatever the kernel needs, so the sequence taken from
    // rng depends on count and set alone and not on the kind of kernel.
    for (int c = 0; c < 3; ++c) {
        s.i16[c].resize(count);
        s.f32[c].resize(count);
        for (size_t i = 0; i < count; ++i) {
            int16_t iv;
            float fv;
            switch (set) {
                case 0:
                    // Reaches well past -256..255, the span that the byte kernels map to 0..255,
                    // so ordinary and clamped results are mixed in the same block.
                    iv = static_cast<int16_t>(std::uniform_int_distribution<int>(-1024, 1023)(rng));
                    fv = std::uniform_real_distribution<float>(-300.0f, 300.0f)(rng);
                    break;
                case 1:
                    // The full 16-bit range, where sums formed in 16-bit lanes would overflow
                    // unless they saturate.
                    iv = static_cast<int16_t>(
                        std::uniform_int_distribution<int>(-32768, 32767)(rng));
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
                    // Copying the bits is the defined way to reinterpret them; a pointer cast
                    // would break the aliasing rules.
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
    // Handed to MakeView together with the matrix code, so the two are varied as pairs.
    size_t frameHeight;
    // Used twice for each cut: as the writer's stream alpha depth and, in runCut, to choose the
    // last argument of MakeView.
    unsigned alphaBits;
};

// Every depth the kernel can be installed at, every coding (unknown values
// too) and every colour matrix, for both stream alpha depths.
std::vector<Setting> settingsFor(const KernelCase& k) {
    std::vector<Setting> out;
    // Depth 8 is in the deep list because the YCbCr444ReducedDeep coding installs the word kernels
    // at any depth, as the table in Expected shows.
    const std::vector<uint32_t> depths =
        isDeep(k.kind) ? std::vector<uint32_t>{8, 10, 15, 16} : std::vector<uint32_t>{8};
    // The kernels are called directly and not through the writer's slots, so they also run under
    // codings that would never install them. The value 7 stands for an unknown coding.
    const uint32_t codings[] = {
        YCbCr, FullRangeARGB, VideoRangeARGB, YCbCr444ReducedDeep, YCbCr422ReducedDeep, 7};
    struct M {
        uint32_t code;
        size_t height;
    };
    // The colour weights reach only the ARGB kernels.
    const M matrices[] = {{1, 1080}, {6, 1080}, {9, 480}, {2, 576}, {0, 577}};
    // The kernels without colour conversion get only the first entry, which cuts their sweep to a
    // fifth. An ARGB kernel has 1 * 6 * 5 = 30 settings, a deep one 4 * 6 * 1 = 24.
    const size_t matrixCount = isARGB(k.kind) ? 5 : 1;
    // Alternates from one setting to the next instead of doubling the list, so a setting is run at
    // one alpha depth only. For the deep kernels, with six codings and one matrix, a given coding
    // therefore keeps the same alpha depth at all four sample depths.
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

// The target is a template parameter because the writer and the kernel pointer are different types
// on each target. The caller gets the writer's fields back through the last argument, for use by
// the scalar reference.
template <OptimizationTarget Target>
void runKernel(MacroblockKernel<Target> kernel, const PixelBuffer& view, const Setting& s,
               uint32_t mb, const Samples& smp, bool deep, int alphaVariant, RefWriter& fields) {
    Slice4444MacroblockWriter<Target, float> w(view, s.alphaBits, view.width);
    // Taken before the kernel runs, so the reference works from the settings the kernel was given.
    fields = RefWriterOf(w);
    // Calls the kernel itself, without the operation of the writer that would normally lead to it,
    // so the result does not depend on which kernel the writer installed.
    kernel(&w, mb, smp.ptr(deep, 0), smp.ptr(deep, 1), smp.ptr(deep, 2),
           alphaPlaneFor(alphaVariant));
}

// The sweep of one kernel: every setting, four sample sets, macroblocks 0, 1
// and 3, every visible width (0: the macroblock starts at the view's width, up
// to one column past the macroblock), every height, both stride signs. The
// samples do not depend on the target. Calls f(setting, set, samples, mb,
// width, height, negative, rowBytes, alphaVariant); f returns false to stop.
template <typename F>
void sweepCuts(const KernelCase& k, F&& f) {
    const bool deep = isDeep(k.kind);
    const uint32_t s = sizeLog2(k);
    // Edge of the reduced macroblock in output pixels.
    const uint32_t n = 16u >> s;
    // Four blocks per component, each (8 >> s) squared: 64, 16 or 4 samples. There is one sample
    // of each component for each output pixel, which is what 4:4:4 means here.
    const size_t sampleCount = 4u * (8u >> s) * (8u >> s);
    const size_t bpp = deep ? 8 : 4;
    // Seeded by the operation and not by the target, so that both targets, and the A16 and A8
    // variants of one kernel, meet identical samples. The standard distributions may differ
    // between library implementations, so a seed repeats its samples only with the same library.
    std::mt19937 rng(0x4444u + static_cast<unsigned>(k.operation));
    const uint32_t mbs[] = {0, 1, 3};
    for (const Setting& st : settingsFor(k)) {
        for (int set = 0; set < 4; ++set) {
            const Samples smp = makeSamples(sampleCount, set, rng);
            // A half-size ARGB kernel sees 30 settings * 4 sets * 3 macroblocks * 10 widths * 8
            // heights * 2 strides = 57600 cuts, so work added to the callback is multiplied by
            // that.
            for (uint32_t mb : mbs)
                for (uint32_t extra = 0; extra <= n + 1; ++extra)  // 0: starts at the view's width
                    for (uint32_t height = 1; height <= n; ++height)
                        for (bool negative : {false, true}) {
                            // The view ends `extra` columns into macroblock mb. With n = 8, mb = 1
                            // and extra = 3 the view is 11 columns wide and the kernel may show
                            // only columns 8 to 10.
                            const size_t width = size_t(mb) * n + extra;
                            // A row is at least long enough for the whole macroblock, even when
                            // the view is narrower. Pixels stored past the view's width then land
                            // inside the image, where they are compared with the reference,
                            // instead of in the guard bytes. For width 11 above the row holds 16
                            // pixels.
                            const size_t rowBytes =
                                (width > size_t(mb + 1) * n ? width : size_t(mb + 1) * n) * bpp;
                            // Alternates like a chessboard over width and height, so both bad
                            // alpha pointers meet every width and every height without doubling
                            // the sweep.
                            const int alphaVariant = (extra + height) & 1;
                            if (!f(st, set, smp, mb, width, height, negative, rowBytes,
                                   alphaVariant))
                                return;
                        }
        }
    }
}

// Runs the kernel of `target` on one cut into `got` and returns the writer
// fields it read.
RefWriter runCut(const KernelCase& k, OptimizationTarget target, GuardedImage& got,
                 const Setting& st, const Samples& smp, uint32_t mb, size_t width, size_t height,
                 int alphaVariant) {
    const bool deep = isDeep(k.kind);
    // The view may be lower than the image, which always has n rows; the rows beyond its height
    // are still compared by the callers.
    const PixelBuffer view =
        MakeView(got.base(), got.rowBytes(), width, height, 4, st.bits, st.coding, st.matrix,
                 st.frameHeight, sizeLog2(k), st.alphaBits == 16 ? 2 : 1);
    RefWriter fields;
    // Turns the run-time target into a template argument, the one point where the sweep has to
    // choose between the two kernel pointers.
    if (target == SSE2)
        runKernel<SSE2>(k.sse2, view, st, mb, smp, deep, alphaVariant, fields);
    else
        runKernel<AVX2>(k.avx2, view, st, mb, smp, deep, alphaVariant, fields);
    return fields;
}

class Writer4444ReducedKernel : public vintrel_test::TargetCaseTest<KernelCase> {};
// Crosses the case table with both targets, so a line added to kCases gets its tests without
// further changes.
VINTREL_INSTANTIATE_TARGET_CASES(Writer4444ReducedKernel, KernelCase, kCases);

TEST_P(Writer4444ReducedKernel, MatchesReferenceOverEveryCutStrideAndDepth) {
    const KernelCase& k = param();
    const OptimizationTarget t = target();
    const bool deep = isDeep(k.kind);
    const uint32_t n = 16u >> sizeLog2(k);
    int failures = 0;
    sweepCuts(k, [&](const Setting& st, int set, const Samples& smp, uint32_t mb, size_t width,
                     size_t height, bool negative, size_t rowBytes, int alphaVariant) {
        // Ends the whole sweep once more than ten failures are recorded. A cut can add two of
        // them, one for content and one for guard bytes, so at most 12 are printed for a kernel.
        if (failures > 10) return false;
        // New images for each cut, so that bytes left by the previous one cannot hide a pixel that
        // was not written. Both need the same row size, height and stride sign, because the
        // reference runs on the stride taken from the first.
        GuardedImage got(rowBytes, n, negative), want(rowBytes, n, negative);
        RefWriter fields = runCut(k, t, got, st, smp, mb, width, height, alphaVariant);
        // Redirects the reference to its own image while it keeps all other fields of the writer
        // under test. Without this it would overwrite the kernel's output and the comparison would
        // prove nothing.
        fields.base = static_cast<uint8_t*>(want.base());
        // The target is passed on because the expected bytes are not the same on both: a luma
        // sample of -5 in full range is 128 on SSE2 and 127 on AVX2 in whole block rows.
        vintrel_test::RefWriteReduced(k.kind, t, fields, mb, smp.ptr(deep, 0), smp.ptr(deep, 1),
                                      smp.ptr(deep, 2));
        const std::string what =
            describe(k, vintrel_test::targetName(t), st, width, height, mb, negative, set);
        // Compares all n rows over the full row size, so columns and rows beyond the view's cut
        // have to match the reference as well.
        const std::string diff = vintrel_test::firstDifference(
            got, want, rowBytes, n, {k.name, t, what, "set " + std::to_string(set)}, deep ? 2 : 1,
            4);
        if (!diff.empty()) {
            ADD_FAILURE() << what << ": differs from the reference: " << diff;
            ++failures;
        }
        // Separate from the comparison above, which looks only inside the image.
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
    // Both targets run in every test of this suite, so AVX2 is a requirement for all of it and is
    // checked before any kernel is called.
    void SetUp() override { VINTREL_REQUIRE_AVX2(); }
};
INSTANTIATE_TEST_SUITE_P(Kernel, Writer4444ReducedCrossTarget, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<KernelCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_P(Writer4444ReducedCrossTarget, AVX2AgreesWithSSE2OverEveryCutStrideAndDepth) {
    const KernelCase& k = GetParam();
    const uint32_t n = 16u >> sizeLog2(k);
    int failures = 0;
    sweepCuts(k, [&](const Setting& st, int set, const Samples& smp, uint32_t mb, size_t width,
                     size_t height, bool negative, size_t rowBytes, int alphaVariant) {
        if (failures > 10) return false;
        // Two images of the same shape, since they are compared byte by byte, including the part
        // of a row that lies past the view's width.
        GuardedImage got[2] = {GuardedImage(rowBytes, n, negative),
                               GuardedImage(rowBytes, n, negative)};
        runCut(k, SSE2, got[0], st, smp, mb, width, height, alphaVariant);
        runCut(k, AVX2, got[1], st, smp, mb, width, height, alphaVariant);
        for (size_t r = 0; r < n; ++r)
            for (size_t i = 0; i < rowBytes; ++i) {
                // Held as int so that the differences below can be negative instead of wrapping.
                const int a = got[0].row(r)[i], b = got[1].row(r)[i];
                // Byte 0 of each 4-byte pixel is alpha, which has to be identical. The index test
                // is valid because the ARGB kinds all store one byte per component.
                const bool colour = isARGB(k.kind) && i % 4 != 0;
                if (a == b || (colour && (a - b == 1 || b - a == 1))) continue;
                ADD_FAILURE() << describe(k, "SSE2/AVX2", st, width, height, mb, negative, set)
                              << ": targets disagree at row " << r << " byte " << i << ": " << a
                              << " vs " << b;
                ++failures;
                // Ends the outer loop too, so a cut reports its first disagreement only and counts
                // as one failure.
                r = n;
                break;
            }
        return true;
    });
}

class Writer4444ReducedSweep : public vintrel_test::TargetTest {};
VINTREL_INSTANTIATE_TARGETS(Writer4444ReducedSweep);

// ---------------------------------------------------------------------------
// Dense sweeps through whole macroblocks: the colour conversion over millions
// of sample triples (a result one unit off in the last bit of an intermediate
// shows only for a few inputs in a million), every signed 16-bit sample
// through the 8-bit AY'CbCr kernels, and float samples at and next to every
// rounding boundary through the 16-bit kernels.

template <OptimizationTarget Target>
int sweep(const KernelCase& k, MacroblockKernel<Target> kernel, uint32_t bits, uint32_t coding,
          uint32_t calls, std::mt19937& rng,
          void (*fill)(const KernelCase&, uint32_t, uint32_t, Samples&, std::mt19937&)) {
    const bool deep = isDeep(k.kind);
    const uint32_t s = sizeLog2(k);
    const uint32_t n = 16u >> s;
    const size_t count = 4u * (8u >> s) * (8u >> s);
    const size_t bpp = deep ? 8 : 4;
    // The images are reused without clearing. That works because the view covers exactly one whole
    // macroblock and each call rewrites it, in both images.
    GuardedImage got(n * bpp, n, false), want(n * bpp, n, false);
    Samples smp;
    for (int c = 0; c < 3; ++c) {
        smp.i16[c].resize(count);
        smp.f32[c].resize(count);
    }
    const PixelBuffer view =
        MakeView(got.base(), got.rowBytes(), n, n, 4, bits, coding, 1, 1080, s, 2);
    // Built once for all calls, as only the samples change from call to call; the reference fields
    // taken from it stay valid for the same reason.
    Slice4444MacroblockWriter<Target, float> w(view, 16, n);
    RefWriter fields = RefWriterOf(w);
    fields.base = static_cast<uint8_t*>(want.base());
    int failures = 0;
    for (uint32_t call = 0; call < calls && failures < 5; ++call) {
        // The callback gets the call number so that it can walk a range in order, and the
        // generator so that it can draw at random; each fill function uses what it needs.
        fill(k, call, static_cast<uint32_t>(count), smp, rng);
        kernel(&w, 0, smp.ptr(deep, 0), smp.ptr(deep, 1), smp.ptr(deep, 2), nullptr);
        vintrel_test::RefWriteReduced(k.kind, Target, fields, 0, smp.ptr(deep, 0), smp.ptr(deep, 1),
                                      smp.ptr(deep, 2));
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
    // The count goes back to the caller, which expects 0; the details were already reported by the
    // loop, which gives up after five.
    return failures;
}

// The ranges reach beyond -256..255 on both sides, so the conversion is tried inside the colour
// cube, outside it, and where luma and chroma push a channel past 0 or 255.
void fillColour(const KernelCase&, uint32_t, uint32_t count, Samples& s, std::mt19937& rng) {
    std::uniform_int_distribution<int> luma(-700, 700), chroma(-330, 330);
    for (uint32_t i = 0; i < count; ++i) {
        s.i16[0][i] = static_cast<int16_t>(luma(rng));
        s.i16[1][i] = static_cast<int16_t>(chroma(rng));
        s.i16[2][i] = static_cast<int16_t>(chroma(rng));
    }
}

// Counts through the 16-bit values, with the components about a third of the range apart (21845 is
// 65536 / 3 rounded down). The first sample of call 0 is 0 for Y', 21845 for Cb and, after
// wrapping, -21846 for Cr. Each component meets all 65536 values when calls * count is 65536.
void fillEveryInt16(const KernelCase&, uint32_t call, uint32_t count, Samples& s, std::mt19937&) {
    for (uint32_t i = 0; i < count; ++i)
        for (int c = 0; c < 3; ++c)
            s.i16[c][i] = static_cast<int16_t>(
                static_cast<uint16_t>((call * count + i + 21845u * c) & 0xFFFF));
}

// Samples whose scaled value lies on or within a few units in the last place
// of a rounding boundary n - 0.5, for every output code n.
uint32_t gMaxSample = 65535;
// This and gMaxSample are globals because the fill argument is a plain function pointer that
// carries no state. Both have to be set for the current depth before a sweep with fillBoundaries.
float gScale = 128.0f;
void fillBoundaries(const KernelCase&, uint32_t, uint32_t count, Samples& s, std::mt19937& rng) {
    // One code beyond each end of the usable boundaries: 0 gives a value just below the lowest
    // sample, and gMaxSample + 1 one at the upper clamp.
    std::uniform_int_distribution<uint32_t> code(0, gMaxSample + 1);
    std::uniform_int_distribution<int> nudge(-3, 3);
    for (uint32_t i = 0; i < count; ++i)
        for (int c = 0; c < 3; ++c) {
            // Inverts code = (v + 256) * scale at n - 0.5. With scale 128 and n = 32768 this is
            // 32767.5 / 128 - 256 = -0.00390625, the point where the result changes from 32767 to
            // 32768.
            float v = (static_cast<float>(code(rng)) - 0.5f) / gScale - 256.0f;
            // Moves v by up to three representable floats up or down, counting j towards zero; j =
            // 0 leaves the boundary value itself.
            for (int j = nudge(rng); j != 0; j += j > 0 ? -1 : 1)
                v = std::nextafter(v, j > 0 ? 1e9f : -1e9f);
            s.f32[c][i] = v;
        }
}

// The sweep on one target's instance of the kernel.
int sweepOn(OptimizationTarget t, const KernelCase& k, uint32_t bits, uint32_t coding,
            uint32_t calls, std::mt19937& rng,
            void (*fill)(const KernelCase&, uint32_t, uint32_t, Samples&, std::mt19937&)) {
    // Only the selected instance is called, so a run for SSE2 does not execute the AVX2 kernel.
    return t == SSE2 ? sweep<SSE2>(k, k.sse2, bits, coding, calls, rng, fill)
                     : sweep<AVX2>(k, k.avx2, bits, coding, calls, rng, fill);
}

const KernelCase& caseNamed(const char* name) {
    // Compares text, not pointers. A name that is not in the table gives the first case, so
    // callers have to spell it exactly as in kCases.
    for (const KernelCase& k : kCases)
        if (std::string(k.name) == name) return k;
    return kCases[0];
}

TEST_P(Writer4444ReducedSweep, ColourConversionOverMillionsOfSamples) {
    std::mt19937 rng(2026);
    const char* names[] = {"Write4444HalfARGBU8A16FromInt16", "Write4444QuarterARGBU8A8FromInt16",
                           "Write4444EighthARGBU8FromInt16"};
    for (const char* name : names) {
        const KernelCase& k = caseNamed(name);
        // Equal to the number of sample triples per call: 64, 16 or 4. That makes 15625, 62500 or
        // 250000 calls, a million triples for each kernel and coding.
        const uint32_t pixels = (16u >> sizeLog2(k)) * (16u >> sizeLog2(k));
        const uint32_t calls = 1000000u / pixels;
        for (uint32_t coding : {FullRangeARGB, VideoRangeARGB}) {
            EXPECT_EQ(0, sweepOn(target(), k, 8, coding, calls, rng, fillColour));
        }
    }
}

TEST_P(Writer4444ReducedSweep, EverySignedSampleThroughTheByteKernels) {
    std::mt19937 rng(1);
    for (const char* name :
         {"Write4444HalfAYCbCrU8A8FromInt16", "Write4444QuarterAYCbCrU8FromInt16",
          "Write4444EighthAYCbCrU8FromInt16"}) {
        const KernelCase& k = caseNamed(name);
        const uint32_t samples = 4u * (8u >> sizeLog2(k)) * (8u >> sizeLog2(k));
        // Divides evenly into 1024, 4096 or 16384 calls, so fillEveryInt16 gives each component
        // every 16-bit value exactly once. A sample count that does not divide 65536 would leave
        // the last values out.
        const uint32_t calls = 65536u / samples;
        EXPECT_EQ(0, sweepOn(target(), k, 8, YCbCr, calls, rng, fillEveryInt16));
    }
}

TEST_P(Writer4444ReducedSweep, RoundingBoundariesThroughTheWordKernels) {
    std::mt19937 rng(3);
    for (const char* name :
         {"Write4444HalfAYCbCrU16", "Write4444QuarterAYCbCrU16", "Write4444EighthAYCbCrU16"}) {
        const KernelCase& k = caseNamed(name);
        for (uint32_t bits : {10u, 15u, 16u}) {
            // Has to come before sweepOn, since fillBoundaries reads both globals while the sweep
            // runs.
            gMaxSample = vintrel_test::maxSampleOf(bits);
            // The sample span -256..256 is 512 wide, hence the divisor. At 10 bits the scale is 2
            // and at 16 bits 128. At 15 bits, where the largest code is 32768, it is 32769 / 512,
            // so sample 0 scales to 16384.5 and is stored as 16385.
            gScale = static_cast<float>((gMaxSample + 1) / 512.0);
            // About 200000 samples per component at each depth, whatever the size of the kernel's
            // blocks.
            const uint32_t calls = 200000u / (4u * (8u >> sizeLog2(k)) * (8u >> sizeLog2(k)));
            EXPECT_EQ(0,
                      sweepOn(target(), k, bits, YCbCr444ReducedDeep, calls, rng, fillBoundaries));
        }
    }
}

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
// The kernel each writer installs for the six reduced-size operations (in
// their order: WriteHalfMacroblockInt16 to WriteEighthMacroblock), by depth,
// coding and stream alpha depth, on both targets.

template <OptimizationTarget Target>
struct Expected;
// Slots 0 to 2 are filled at 8 bits only, where any coding that is not ARGB, unknown ones
// included, gets the AY'CbCr kernels. Slots 3 to 5 depend on the coding: YCbCr444ReducedDeep at
// any depth, YCbCr only at 16 bits. At 8 bits the deep coding thus fills all six, while YCbCr at
// 10 bits leaves all six null. An alpha depth other than 16 counts as 8, and matters only to half
// size and quarter-size ARGB.
#define VINTREL_EXPECTED(ns, T)                                                                  \
    template <>                                                                                  \
    struct Expected<T> {                                                                         \
        static void fill(uint32_t bits, uint32_t coding, unsigned alphaBits,                     \
                         MacroblockKernel<T>* k) {                                               \
            using namespace ns;                                                                  \
            const bool argb = coding == FullRangeARGB || coding == VideoRangeARGB;               \
            const bool a16 = alphaBits == 16;                                                    \
            for (int i = 0; i < 6; ++i) k[i] = nullptr;                                          \
            if (bits == 8) {                                                                     \
                k[0] = argb ? (a16 ? Write4444HalfARGBU8A16FromInt16                             \
                                   : Write4444HalfARGBU8A8FromInt16)                             \
                            : (a16 ? Write4444HalfAYCbCrU8A16FromInt16                           \
                                   : Write4444HalfAYCbCrU8A8FromInt16);                          \
                k[1] = argb ? (a16 ? Write4444QuarterARGBU8A16FromInt16                          \
                                   : Write4444QuarterARGBU8A8FromInt16)                          \
                            : Write4444QuarterAYCbCrU8FromInt16;                                 \
                k[2] = argb ? Write4444EighthARGBU8FromInt16 : Write4444EighthAYCbCrU8FromInt16; \
            }                                                                                    \
            if (coding == YCbCr444ReducedDeep || (coding == YCbCr && bits == 16)) {              \
                k[3] = Write4444HalfAYCbCrU16;                                                   \
                k[4] = Write4444QuarterAYCbCrU16;                                                \
                k[5] = Write4444EighthAYCbCrU16;                                                 \
            }                                                                                    \
        }                                                                                        \
    };
VINTREL_EXPECTED(sse2, SSE2)
VINTREL_EXPECTED(avx2, AVX2)
#undef VINTREL_EXPECTED

template <OptimizationTarget Target>
void checkSlots() {
    // No kernel is called here, so a single pixel is enough to build the view for any depth.
    uint8_t pixel[8];
    for (uint32_t bits : {8u, 10u, 15u, 16u})
        for (uint32_t coding : {0u, 1u, 2u, 3u, 4u, 5u, 99u})
            for (unsigned alphaBits : {8u, 16u, 0u, 3u}) {
                const PixelBuffer view = MakeView(pixel, 8, 1, 1, 4, bits, coding, 1, 1080, 1);
                Slice4444MacroblockWriter<Target, float> w(view, alphaBits, 16);
                MacroblockKernel<Target> want[6];
                Expected<Target>::fill(bits, coding, alphaBits, want);
                for (int i = 0; i < 6; ++i) {
                    // The six reduced-size operations start at index 2 of the shared list, in the
                    // order that Expected uses. Inserting or moving an operation there shifts this
                    // mapping.
                    const WriterOperation op = vintrel_test::kWriterOperationList[2 + i];
                    EXPECT_EQ(vintrel_test::kernelOf(w, op), want[i])
                        << "target " << Target << " " << op << " bits " << bits << " coding "
                        << coding << " alphaBits " << alphaBits;
                }
            }
}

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
    // Draws in a fixed order (Y', Cb, Cr, alpha, then the second pixel), so a seed gives the same
    // pairs on both targets.
    for (int j = 0; j < 2; ++j) {
        // Every third pair spans the full 16-bit range, where nearly every channel clamps. The
        // others stay within -256..255, where differences in rounding can be seen.
        const bool wide = i % 3 == 0;
        std::uniform_int_distribution<int> d(wide ? -32768 : -256, wide ? 32767 : 255);
        y[j] = static_cast<int16_t>(d(rng));
        cb[j] = static_cast<int16_t>(d(rng));
        cr[j] = static_cast<int16_t>(d(rng));
        // Any 16-bit value, for the A8 operations as well, which have to cope with alpha above
        // 255.
        alpha[j] = static_cast<uint16_t>(rng());
    }
}

// With two alpha depths, two codings and three matrices this makes 12 * 4000 = 48000 pairs per
// target.
constexpr int kPairsPerSetting = 4000;

template <OptimizationTarget Target>
void checkPairs(bool alpha16, uint32_t coding, uint32_t matrix, std::mt19937& rng) {
    void (*pair)(const SliceMacroblockWriter<Target, float>*, const uint16_t*, const int16_t*,
                 const int16_t*, const int16_t*, uint8_t*);
    // Has to be resolved at compile time: the functions of the other target take a different
    // writer type, so assigning them to this pointer would not compile.
    if constexpr (Target == SSE2)
        pair = alpha16 ? sse2::Write4444ARGBPixelPairU8A16FromInt16
                       : sse2::Write4444ARGBPixelPairU8A8FromInt16;
    else
        pair = alpha16 ? avx2::Write4444ARGBPixelPairU8A16FromInt16
                       : avx2::Write4444ARGBPixelPairU8A8FromInt16;
    // Exists only to give the view an address; the operation stores through its output pointer.
    uint8_t frame[16];
    const PixelBuffer view =
        MakeView(frame, 16, 4, 1, 4, 8, coding, matrix, 1080, 2, alpha16 ? 2 : 1);
    Slice4444MacroblockWriter<Target, float> w(view, alpha16 ? 16 : 8, 4);
    const RefWriter fields = RefWriterOf(w);
    for (int i = 0; i < kPairsPerSetting; ++i) {
        int16_t y[2], cb[2], cr[2];
        uint16_t alpha[2];
        drawPair(i, rng, y, cb, cr, alpha);
        // Eight bytes of output, two pixels of four, with one guard byte on each side.
        uint8_t got[10], want[10];
        std::memset(got, 0xA5, sizeof got);
        std::memset(want, 0xA5, sizeof want);
        // Starting one byte in also hands the operation an output address without any alignment to
        // rely on.
        pair(&w, alpha, y, cb, cr, got + 1);
        vintrel_test::RefARGBPixelPair(Target, alpha16, fields, alpha, y, cb, cr, want + 1);
        // Covers the guard bytes as well, since both buffers began with the same fill. A mismatch
        // ends this setting only; the caller goes on with the next one.
        ASSERT_EQ(0, std::memcmp(got, want, sizeof got))
            << "target " << Target << " alpha16 " << alpha16 << " coding " << coding << " pair ("
            << y[0] << "," << cb[0] << "," << cr[0] << ") (" << y[1] << "," << cb[1] << "," << cr[1]
            << ") alpha " << alpha[0] << "," << alpha[1];
    }
}

TEST_P(Writer4444ReducedPixelPair, MatchesReferenceForAnyAlphaAndSamples) {
    // One generator runs through all settings, so each of them gets different pairs.
    std::mt19937 rng(77);
    for (bool alpha16 : {true, false})
        for (uint32_t coding : {FullRangeARGB, VideoRangeARGB})
            for (uint32_t matrix : {1u, 6u, 9u}) {
                if (target() == SSE2)
                    checkPairs<SSE2>(alpha16, coding, matrix, rng);
                else
                    checkPairs<AVX2>(alpha16, coding, matrix, rng);
            }
}

TEST_P(Writer4444ReducedPixelPair, ScalesTheStreamAlpha) {
    struct Case {
        bool alpha16;
        uint16_t alpha;
        uint8_t want;
    };
    // A 16-bit alpha of 32768 scales to 32768 * 255 / 65535, about 127.5, and is stored as 127;
    // simply taking its high byte would give 128. An 8-bit alpha passes through unchanged, and
    // 65535 shows that larger values saturate at 255.
    const Case cases[] = {
        {true, 32768, 127}, {true, 65535, 255}, {false, 128, 128}, {false, 65535, 255}};
    uint8_t frame[16];
    for (const Case& c : cases) {
        const PixelBuffer view = MakeView(frame, 16, 4, 1, 4, 8, FullRangeARGB, 1, 1080, 2);
        const uint16_t alpha[2] = {c.alpha, c.alpha};
        const int16_t zero[2] = {0, 0};
        uint8_t out[8];
        if (target() == SSE2) {
            // The writer is set to 16-bit alpha for all cases, because the choice of operation and
            // not the writer decides here how alpha is scaled.
            Slice4444MacroblockWriter<SSE2, float> w0(view, 16, 4);
            (c.alpha16
                 ? sse2::Write4444ARGBPixelPairU8A16FromInt16
                 : sse2::Write4444ARGBPixelPairU8A8FromInt16)(&w0, alpha, zero, zero, zero, out);
            EXPECT_EQ(out[0], c.want);
            // Bytes 0 and 4 are the alpha of the first and the second pixel, so both halves of the
            // pair are checked.
            EXPECT_EQ(out[4], c.want);
            continue;
        }
        Slice4444MacroblockWriter<AVX2, float> w1(view, 16, 4);
        (c.alpha16 ? avx2::Write4444ARGBPixelPairU8A16FromInt16
                   : avx2::Write4444ARGBPixelPairU8A8FromInt16)(&w1, alpha, zero, zero, zero, out);
        EXPECT_EQ(out[0], c.want);
        EXPECT_EQ(out[4], c.want);
    }
}

// ---------------------------------------------------------------------------
// Values worked out by hand: one sample triple fills every block, and pixel
// (0, 0) is checked in a view of `columns` columns (4 or 8: whole block rows;
// 3: a cut block row).

struct ExampleCase {
    WriterOperation operation;
    // Needed next to the operation, because the ARGB and AY'CbCr kernels of a size share one.
    bool argb;
    uint32_t bits;
    uint32_t coding;
    uint32_t columns;
    // Float holds every 16-bit integer exactly, so one set of fields serves both the integer and
    // the float kernels.
    float y, cb, cr;
    // Expected values are given per target, as a result exactly halfway between two codes may
    // round differently.
    int sse2[3];  // Y', Cb, Cr or R, G, B
    int avx2[3];
};

void fillAll(std::vector<int16_t>& v, float x) {
    for (auto& e : v) e = static_cast<int16_t>(x);
}
void fillAll(std::vector<float>& v, float x) {
    for (auto& e : v) e = x;
}

template <OptimizationTarget Target>
void runExample(const ExampleCase& c, MacroblockKernel<Target> kernel, const int (&want)[3]) {
    const uint32_t s = DownscaleOf(c.operation);
    // Follows the operation instead of the kind, as only the kernel pointer is passed in.
    const bool deep = !TakesInt16(c.operation);
    const size_t count = 4u * (8u >> s) * (8u >> s);
    Samples smp;
    for (int i = 0; i < 3; ++i) {
        smp.i16[i].resize(count);
        smp.f32[i].resize(count);
    }
    fillAll(smp.i16[0], c.y), fillAll(smp.i16[1], c.cb), fillAll(smp.i16[2], c.cr);
    fillAll(smp.f32[0], c.y), fillAll(smp.f32[1], c.cb), fillAll(smp.f32[2], c.cr);
    const size_t bpp = deep ? 8 : 4;
    GuardedImage img(8 * bpp, 8, false);
    // One row high and with matrix code 1, the BT.709 weights behind the expected ARGB values. The
    // image is larger than the view, at 8 by 8 pixels, so a whole macroblock of any size fits in
    // it.
    const PixelBuffer view =
        MakeView(img.base(), img.rowBytes(), c.columns, 1, 4, c.bits, c.coding, 1, 1080, s, 2);
    Slice4444MacroblockWriter<Target, float> w(view, 16, 16);
    kernel(&w, 0, smp.ptr(deep, 0), smp.ptr(deep, 1), smp.ptr(deep, 2), nullptr);
    int got[4];
    for (int i = 0; i < 4; ++i)
        got[i] = int(vintrel_test::sampleAt(img.row(0), deep ? 2 : 1, size_t(i)));
    // Alpha is the first component. With no alpha plane read, the kernels have to store it fully
    // opaque: 255 at 8 bits, 32768 at 15 bits.
    EXPECT_EQ(got[0], w.maxSample) << "alpha, target " << Target;
    EXPECT_EQ(got[1], want[0]) << "target " << Target << " " << c.operation << " bits " << c.bits
                               << " sample " << c.y << "," << c.cb << "," << c.cr;
    EXPECT_EQ(got[2], want[1]) << "target " << Target << " " << c.operation << " sample " << c.y
                               << "," << c.cb << "," << c.cr;
    EXPECT_EQ(got[3], want[2]) << "target " << Target << " " << c.operation << " sample " << c.y
                               << "," << c.cb << "," << c.cr;
}

TEST_P(Writer4444ReducedExamples, StoreTheWorkedValues) {
    const uint32_t F = FullRangeARGB, V = VideoRangeARGB, Y = YCbCr, D = YCbCr444ReducedDeep;
    // The six reduced-size operations: 8-bit output from 16-bit samples, then
    // 16-bit output from float samples.
    const WriterOperation H8 = WriterOperation::WriteHalfMacroblockInt16,
                          Q8 = WriterOperation::WriteQuarterMacroblockInt16,
                          E8 = WriterOperation::WriteEighthMacroblockInt16,
                          H16 = WriterOperation::WriteHalfMacroblock,
                          Q16 = WriterOperation::WriteQuarterMacroblock,
                          E16 = WriterOperation::WriteEighthMacroblock;
    // Infinities have to clamp like any large value: the cases below expect 32768 for positive
    // infinity at 15 bits and 0 for negative infinity.
    const float inf = std::numeric_limits<float>::infinity();
    // Expected to become 0, not the maximum, which fixes how the clamp treats an unordered
    // comparison.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // With neutral chroma, full range gives (y + 224) * 255 / 438: y = -224 gives 0, 214 gives
    // 255, and 0 gives 130. For y = -5 this is exactly 127.5, which SSE2 stores as 128 and AVX2 as
    // 127, or as 128 in a cut row at half size. Video range gives (y + 256) / 2, so -253 gives
    // 1.5, stored as 2 on SSE2 and 1 on AVX2.
    std::vector<ExampleCase> cases = {
        // Half-size ARGB (BT.709), whole block rows and a cut block row.
        {H8, true, 8, F, 8, -224, 0, 0, {0, 0, 0}, {0, 0, 0}},
        {H8, true, 8, V, 8, -224, 0, 0, {16, 16, 16}, {16, 16, 16}},
        {H8, true, 8, F, 8, 214, 0, 0, {255, 255, 255}, {255, 255, 255}},
        {H8, true, 8, V, 8, 214, 0, 0, {235, 235, 235}, {235, 235, 235}},
        {H8, true, 8, F, 8, 1023, 0, 0, {255, 255, 255}, {255, 255, 255}},
        {H8, true, 8, V, 8, -1024, 0, 0, {0, 0, 0}, {0, 0, 0}},
        {H8, true, 8, F, 8, -5, 0, 0, {128, 128, 128}, {127, 127, 127}},
        {H8, true, 8, F, 3, -5, 0, 0, {128, 128, 128}, {128, 128, 128}},
        // Quarter-size ARGB (BT.709).
        {Q8, true, 8, F, 4, -224, 0, 0, {0, 0, 0}, {0, 0, 0}},
        {Q8, true, 8, F, 4, 214, 0, 0, {255, 255, 255}, {255, 255, 255}},
        {Q8, true, 8, F, 4, 0, 0, 0, {130, 130, 130}, {130, 130, 130}},
        {Q8, true, 8, F, 4, 255, 0, 0, {255, 255, 255}, {255, 255, 255}},
        {Q8, true, 8, F, 1, -256, 0, 0, {0, 0, 0}, {0, 0, 0}},
        {Q8, true, 8, F, 4, 0, 255, 255, {255, 35, 255}, {255, 35, 255}},
        {Q8, true, 8, F, 1, 0, -256, -256, {0, 226, 0}, {0, 226, 0}},
        {Q8, true, 8, V, 4, -224, 0, 0, {16, 16, 16}, {16, 16, 16}},
        {Q8, true, 8, V, 4, 214, 0, 0, {235, 235, 235}, {235, 235, 235}},
        {Q8, true, 8, V, 4, 0, 0, 0, {128, 128, 128}, {128, 128, 128}},
        {Q8, true, 8, V, 3, 255, 0, 0, {255, 255, 255}, {255, 255, 255}},
        {Q8, true, 8, V, 4, -256, 0, 0, {0, 0, 0}, {0, 0, 0}},
        {Q8, true, 8, V, 4, -253, 0, 0, {2, 2, 2}, {1, 1, 1}},
        {Q8, true, 8, V, 1, -253, 0, 0, {2, 2, 2}, {1, 1, 1}},
        // Eighth-size ARGB (BT.709).
        {E8, true, 8, F, 2, -224, 0, 0, {0, 0, 0}, {0, 0, 0}},
        {E8, true, 8, F, 2, 214, 0, 0, {255, 255, 255}, {255, 255, 255}},
        {E8, true, 8, F, 2, 0, 0, 0, {130, 130, 130}, {130, 130, 130}},
        {E8, true, 8, F, 2, 0, 224, 0, {130, 107, 255}, {130, 107, 255}},
        {E8, true, 8, F, 2, 0, 0, 224, {255, 71, 130}, {255, 71, 130}},
        {E8, true, 8, V, 2, -224, 0, 0, {16, 16, 16}, {16, 16, 16}},
        {E8, true, 8, V, 2, 214, 0, 0, {235, 235, 235}, {235, 235, 235}},
        {E8, true, 8, V, 2, 0, 0, 0, {128, 128, 128}, {128, 128, 128}},
        {E8, true, 8, V, 2, 0, 224, 0, {128, 107, 255}, {128, 107, 255}},
        {E8, true, 8, V, 1, 0, 0, 224, {255, 77, 128}, {255, 77, 128}},
        {E8, true, 8, F, 2, -32768, -32768, -32768, {0, 0, 0}, {0, 0, 0}},
        {E8, true, 8, V, 2, 32767, 32767, 32767, {255, 255, 255}, {255, 255, 255}},
        // 16-bit depths.
        {H16, false, 16, D, 8, -256, -256.5f, 0, {0, 0, 32768}, {0, 0, 32768}},
        {H16, false, 16, Y, 3, 256, 0, -256, {65535, 32768, 0}, {65535, 32768, 0}},
        {H16, false, 10, D, 8, 0, 255.5f, 255.75f, {512, 1023, 1023}, {512, 1023, 1023}},
        {H16, false, 15, D, 5, -256, 0, 256, {0, 16385, 32768}, {0, 16385, 32768}},
        {H16, false, 16, D, 8, 1e30f, -1e30f, nan, {65535, 0, 0}, {65535, 0, 0}},
        {Q16, false, 10, D, 4, -256, 0, 255.5f, {0, 512, 1023}, {0, 512, 1023}},
        {Q16, false, 10, D, 3, 255.75f, 0, 0, {1023, 512, 512}, {1023, 512, 512}},
        {Q16, false, 16, Y, 4, -256, 0, 255.99f, {0, 32768, 65535}, {0, 32768, 65535}},
        {Q16, false, 15, D, 1, 0, 255.99f, -inf, {16385, 32768, 0}, {16385, 32768, 0}},
        {E16, false, 15, D, 2, inf, 0, 255.99f, {32768, 16385, 32768}, {32768, 16385, 32768}},
        {E16, false, 10, D, 1, -3e9f, 3e9f, 0, {0, 1023, 512}, {0, 1023, 512}},
    };
    // Half-, quarter- and eighth-size AY'CbCr bytes of single samples.
    const struct {
        // The result is (v + 256) / 2 with halves rounded up, then clamped: -255 gives 0.5 and so
        // 1, -1 gives 127.5 and so 128, and 255 gives 255.5, which rounds to 256 and clamps to
        // 255.
        int v, want;
    } ycc[] = {{-1024, 0}, {-256, 0},  {-255, 1},  {-1, 128},   {0, 128},    {1, 129},
               {253, 255}, {254, 255}, {255, 255}, {1023, 255}, {-32768, 0}, {32767, 255}};
    // Runs each value in a view of the macroblock's full width (8, 4 or 2 columns) and in one of a
    // single column, to reach both the whole and the cut path. That adds 3 * 2 * 12 = 72 cases.
    for (WriterOperation op : {H8, Q8, E8})
        for (uint32_t columns : {8u >> (DownscaleOf(op) - 1), 1u})
            for (const auto& e : ycc) {
                const float v = static_cast<float>(e.v);
                // The three components carry the same sample and both targets share the expected
                // bytes, as these kernels have no tolerance between targets.
                cases.push_back({op,
                                 false,
                                 8,
                                 Y,
                                 columns,
                                 v,
                                 v,
                                 v,
                                 {e.want, e.want, e.want},
                                 {e.want, e.want, e.want}});
            }

    for (const ExampleCase& c : cases) {
        const KernelCase* k = nullptr;
        // The first match wins, so where A16 and A8 variants exist it is the A16 kernel that is
        // run.
        for (const KernelCase& kc : kCases)
            if (kc.operation == c.operation && isARGB(kc.kind) == c.argb) {
                k = &kc;
                break;
            }
        // Stops before the null pointer would be used, should a case name a combination that the
        // table lacks.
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
    const uint32_t n = 16u >> s;
    const size_t bpp = bits == 8 ? 4 : 8;
    // 64 samples per component are what the half-size kernels, the largest here, take; the smaller
    // sizes use the start of the same arrays.
    alignas(32) int16_t i16[3][64] = {};
    alignas(32) float f32[3][64] = {};
    // For n = 8 the widths are 1, 8 and 17, and the first macroblock wholly outside them is 1, 1
    // and 3: the width divided by n, rounded up. The largest indices make mb * n exceed 32 bits
    // (0xFFFFFFFF * 8), so the width check has to hold even where that product would wrap.
    for (uint32_t width : {1u, n, 2 * n + 1})
        for (uint32_t mb :
             {width / n + (width % n ? 1u : 0u), width / n + 7, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
            // Wider than any of the views, so a macroblock just past the width still falls inside
            // this buffer and a stray write is recorded there.
            GuardedImage img(4 * n * bpp, n, false);
            const PixelBuffer view =
                MakeView(img.base(), img.rowBytes(), width, n, 4, bits, coding, 1, 1080, s, 2);
            Slice4444MacroblockWriter<Target, float> w(view, 16, 4 * n);
            // The unreadable pointer, so that even a skipped macroblock fails if its alpha plane
            // is touched.
            const uint16_t* garbage = alphaPlaneFor(1);
            if (bits == 8) {
                // Goes through the writer's own operation and not the bare kernel, because the
                // rule checked here is the one its callers rely on.
                if (s == 1) w.WriteHalfMacroblockInt16(mb, i16[0], i16[1], i16[2], garbage);
                if (s == 2) w.WriteQuarterMacroblockInt16(mb, i16[0], i16[1], i16[2], garbage);
                if (s == 3) w.WriteEighthMacroblockInt16(mb, i16[0], i16[1], i16[2], garbage);
            } else {
                if (s == 1) w.WriteHalfMacroblock(mb, f32[0], f32[1], f32[2], garbage);
                if (s == 2) w.WriteQuarterMacroblock(mb, f32[0], f32[1], f32[2], garbage);
                if (s == 3) w.WriteEighthMacroblock(mb, f32[0], f32[1], f32[2], garbage);
            }
            // An area of 0 by 0 leaves nothing excepted: every byte of the image and its guards
            // has to be unchanged.
            EXPECT_TRUE(img.untouchedOutside(0, 0))
                << "target " << Target << " bits " << bits << " coding " << coding << " size " << s
                << " width " << width << " mb " << mb;
        }
}

template <OptimizationTarget Target>
void checkPastWidthEverywhere() {
    for (uint32_t s = 1; s <= 3; ++s) {
        // The combinations in this loop are ones for which Expected lists a kernel, so each call
        // has a real kernel behind it and does not pass merely because its slot is empty.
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
