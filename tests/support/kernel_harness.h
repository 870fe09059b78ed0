// SPDX-License-Identifier: BSD-2-Clause
// The one harness of the kernel tests: the targets and which of them this
// processor runs, the sample generators shared by the family tests, the sweep
// of output views (visible columns x rows x pitch sign) and the report of the
// first byte where a kernel's image differs from its reference's.
//
// Naming: every test that runs AVX2 code carries "AVX2" in its full name
// (parametrised tests get the target as their last name part, ".../SSE2" or
// ".../AVX2"), so `--gtest_filter=-*AVX2*` selects exactly the tests a
// processor without AVX can run.
#ifndef VINTREL_TESTS_SUPPORT_KERNEL_HARNESS_H
#define VINTREL_TESTS_SUPPORT_KERNEL_HARNESS_H

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "writers/operations.h"
#include "support/test_support.h"

namespace vintrel_test {

// The code paths are the library's own OptimizationTarget (SSE2, AVX2): the
// template argument of the writer and slice steps and of PathTable and the request of a
// decode, so every test names a path as the library does.
constexpr OptimizationTarget kTargets[] = {SSE2, AVX2};

const char* targetName(OptimizationTarget t);

// True when this processor can run the target's code (the library's own
// detection).
bool targetAvailable(OptimizationTarget t);

// Calls f(target) for every target this processor runs.
template <typename F>
void forEachTarget(F&& f) {
    for (OptimizationTarget t : kTargets)
        if (targetAvailable(t)) f(t);
}

// The writer's eight operations in their order (the order of a writer's
// kernels[]), and a writer's kernel for one of them.
constexpr vintrel::WriterOperation kWriterOperationList[vintrel::kWriterOperations] = {
    vintrel::WriterOperation::WriteMacroblock,
    vintrel::WriterOperation::WriteMacroblockInt16,
    vintrel::WriterOperation::WriteHalfMacroblockInt16,
    vintrel::WriterOperation::WriteQuarterMacroblockInt16,
    vintrel::WriterOperation::WriteEighthMacroblockInt16,
    vintrel::WriterOperation::WriteHalfMacroblock,
    vintrel::WriterOperation::WriteQuarterMacroblock,
    vintrel::WriterOperation::WriteEighthMacroblock,
};
template <typename Writer>
auto kernelOf(const Writer& w, vintrel::WriterOperation op) {
    return w.kernels[static_cast<size_t>(op)];
}
const char* operationName(vintrel::WriterOperation op);

// A set of targets, for tables of cases that hold on some targets only.
enum TargetSet : unsigned { kOnSSE2 = 1, kOnAVX2 = 2, kOnBoth = 3 };
inline bool inSet(unsigned set, OptimizationTarget t) {
    return set & (t == SSE2 ? kOnSSE2 : kOnAVX2);
}

// A test suite parametrised by target. AVX2 instances are skipped on a
// processor without AVX2.
class TargetTest : public ::testing::TestWithParam<OptimizationTarget> {
protected:
    void SetUp() override;
    OptimizationTarget target() const { return GetParam(); }
};

// A suite of tests of AVX2 code only (its name carries "AVX2"), skipped on a
// processor without AVX2: `using Suite = vintrel_test::AVX2Test;` and TEST_F.
class AVX2Test : public ::testing::Test {
protected:
    void SetUp() override;
};

// Skips the running test unless the processor runs the AVX2 path; for the
// AVX2-named tests that compare the two targets.
#define VINTREL_REQUIRE_AVX2()                                                 \
    do {                                                                       \
        if (!::vintrel_test::targetAvailable(AVX2)) GTEST_SKIP() << "no AVX2"; \
    } while (0)

// Names the instances of a TargetTest suite after their target.
struct TargetParamName {
    std::string operator()(const ::testing::TestParamInfo<OptimizationTarget>& info) const {
        return targetName(info.param);
    }
};

#define VINTREL_INSTANTIATE_TARGETS(Suite)                                                 \
    INSTANTIATE_TEST_SUITE_P(Target, Suite, ::testing::ValuesIn(::vintrel_test::kTargets), \
                             ::vintrel_test::TargetParamName())

// A suite over (target, case) pairs: a kernel table crossed with the targets.
// Case must have a `name` member; instances are named "<case>_<target>".
template <typename Case>
class TargetCaseTest : public ::testing::TestWithParam<std::tuple<OptimizationTarget, Case>> {
protected:
    void SetUp() override {
        if (!targetAvailable(target())) GTEST_SKIP() << "no " << targetName(target());
    }
    OptimizationTarget target() const { return std::get<0>(this->GetParam()); }
    const Case& param() const { return std::get<1>(this->GetParam()); }
};

template <typename Case>
struct TargetCaseParamName {
    std::string operator()(
        const ::testing::TestParamInfo<std::tuple<OptimizationTarget, Case>>& info) const {
        return std::string(std::get<1>(info.param).name) + "_" +
               targetName(std::get<0>(info.param));
    }
};

#define VINTREL_INSTANTIATE_TARGET_CASES(Suite, CaseType, cases)                               \
    INSTANTIATE_TEST_SUITE_P(Target, Suite,                                                    \
                             ::testing::Combine(::testing::ValuesIn(::vintrel_test::kTargets), \
                                                ::testing::ValuesIn(cases)),                   \
                             ::vintrel_test::TargetCaseParamName<CaseType>())

// ---- Sample generators ----------------------------------------------------

// Floats a kernel must clamp or treat specially: NaN of both signs, the
// infinities, values beyond every integer type, the clamp edges of the
// 8-bit and 16-bit ranges, denormals and signed zero.
extern const std::vector<float> kExtremeFloats;
// 16-bit values at the clamp edges and the ends of the type.
extern const std::vector<int16_t> kExtremeInt16;

enum class SampleKind {
    Normal,   // reconstructed samples with fractions, about -300 .. 300
    Extreme,  // only values of kExtremeFloats / kExtremeInt16
    Mixed,    // a quarter extreme, otherwise normal (16-bit: also any value)
};
constexpr SampleKind kSampleKinds[] = {SampleKind::Normal, SampleKind::Extreme, SampleKind::Mixed};
const char* sampleKindName(SampleKind k);

void fillFloats(std::vector<float>& v, SampleKind kind, std::mt19937& rng);
void fillInt16(std::vector<int16_t>& v, SampleKind kind, std::mt19937& rng);

// Consecutive 16-bit patterns from `first` (wrapping): with successive firsts
// a sequence of planes covers every int16 value. Returns the next first.
size_t fillEveryInt16(std::vector<int16_t*> planes, std::vector<size_t> sizes, size_t first);

// ---- View sweep -----------------------------------------------------------

// One output rectangle of a macroblock kernel: macroblock `mb` of size m
// with `columns` visible columns (0 .. m) and `height` rows, in a guarded
// image of positive or negative pitch.
struct ViewCut {
    uint32_t mb;
    size_t columns;
    size_t height;
    bool negativePitch;
    size_t width(size_t m) const { return size_t(mb) * m + columns; }
    std::string describe() const;
};

// Every cut of macroblocks of size m at the given macroblock positions:
// columns from 1 (0 too when the macroblock is not the first) to m, heights
// 1 to m, both pitch signs.
template <typename F>
void forEachCut(size_t m, std::initializer_list<uint32_t> mbs, F&& f) {
    for (uint32_t mb : mbs)
        for (size_t columns = (mb ? 0 : 1); columns <= m; ++columns)
            for (size_t height = 1; height <= m; ++height)
                for (bool negative : {false, true}) f(ViewCut{mb, columns, height, negative});
}

// ---- Output samples --------------------------------------------------------

// The output depths a writer accepts.
constexpr uint32_t kOutputDepths[] = {8, 10, 15, 16};

// The largest sample value of an output depth: 255, 1023, 32768 or 65535.
uint32_t maxSampleOf(uint32_t bitsPerSample);

// Sample `sample` of the pixel at `pixel`: a byte, or a native 16-bit word
// when bytesPerSample is 2.
uint32_t sampleAt(const uint8_t* pixel, size_t bytesPerSample, size_t sample);
// Sample `sample` of pixel (column, row) of an image of samplesPerPixel
// samples a pixel.
uint32_t storedSample(const GuardedImage& image, size_t row, size_t column, size_t sample,
                      size_t bytesPerSample, size_t samplesPerPixel = 4);

// Sample `sample` (0 = A) of pixel (column, row) of a four-sample image at an
// output depth.
inline uint32_t storedAt(const GuardedImage& image, uint32_t bitsPerSample, size_t row,
                         size_t column, size_t sample) {
    return storedSample(image, row, column, sample, vintrel::BytesPerSample(bitsPerSample));
}

// ---- First-difference report ---------------------------------------------

// What a comparison is about, for its failure message.
struct KernelCase {
    std::string kernel;
    OptimizationTarget target;
    std::string geometry;  // view size, depth, cut
    std::string sample;    // the kind or first value of the input samples
};

// Compares `rows` rows of `rowBytes` bytes of two images. On a difference the
// message names the first differing byte: kernel, target, geometry, pixel
// (column, row), sample within the pixel, got and expected values (bytes or
// 16-bit words, by bytesPerSample).
std::string firstDifference(const GuardedImage& got, const GuardedImage& expected, size_t rowBytes,
                            size_t rows, const KernelCase& what, size_t bytesPerSample = 1,
                            size_t samplesPerPixel = 4);  // "" when equal
::testing::AssertionResult sameImage(const GuardedImage& got, const GuardedImage& expected,
                                     size_t rowBytes, size_t rows, const KernelCase& what,
                                     size_t bytesPerSample = 1, size_t samplesPerPixel = 4);

}  // namespace vintrel_test

// Test output names a target ("SSE2", "AVX2") and an operation rather than
// their numbers.
std::ostream& operator<<(std::ostream& os, OptimizationTarget t);
namespace vintrel {
std::ostream& operator<<(std::ostream& os, WriterOperation op);
}

#endif
