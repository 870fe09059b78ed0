// SPDX-License-Identifier: BSD-2-Clause
#include "support/kernel_harness.h"

#include <cstring>
#include <iterator>
#include <limits>
#include <sstream>

#include "platform/cpu.h"

namespace vintrel_test {

const char* targetName(OptimizationTarget t) { return t == AVX2 ? "AVX2" : "SSE2"; }

// Indexed by the numeric value of the operation, so the names must stand in the order of
// WriterOperation. A name left out would leave a null pointer at the end of the array.
const char* operationName(vintrel::WriterOperation op) {
    static const char* const kNames[vintrel::kWriterOperations] = {"WriteMacroblock",
                                                                   "WriteMacroblockInt16",
                                                                   "WriteHalfMacroblockInt16",
                                                                   "WriteQuarterMacroblockInt16",
                                                                   "WriteEighthMacroblockInt16",
                                                                   "WriteHalfMacroblock",
                                                                   "WriteQuarterMacroblock",
                                                                   "WriteEighthMacroblock"};
    return kNames[static_cast<size_t>(op)];
}

// SSE2 is taken as present without asking; only AVX2 depends on the library's detection.
bool targetAvailable(OptimizationTarget t) { return t == SSE2 || vintrel::hasAVX2Path(); }

void TargetTest::SetUp() {
    // A skip raised in SetUp also keeps gtest from running the test body, so no code of the
    // missing target is reached.
    if (!targetAvailable(target())) GTEST_SKIP() << "no " << targetName(target());
}

void AVX2Test::SetUp() {
    if (!targetAvailable(AVX2)) GTEST_SKIP() << "no AVX2";
}

// The large values straddle integer limits: 2147483648 is 2^31, one more than the largest int32,
// while -2147483648 still fits. 1e-40 is a denormal, being below the smallest normal float of
// about 1.18e-38.
const std::vector<float> kExtremeFloats = {std::numeric_limits<float>::quiet_NaN(),
                                           -std::numeric_limits<float>::quiet_NaN(),
                                           std::numeric_limits<float>::infinity(),
                                           -std::numeric_limits<float>::infinity(),
                                           std::numeric_limits<float>::max(),
                                           -std::numeric_limits<float>::max(),
                                           1e30f,
                                           -1e30f,
                                           2147483648.0f,
                                           -2147483648.0f,
                                           4294967296.0f,
                                           3e9f,
                                           -3e9f,
                                           16777216.0f,
                                           65535.0f,
                                           -256.0f,
                                           -256.5f,
                                           -257.0f,
                                           -258.0f,
                                           256.0f,
                                           255.75f,
                                           255.5f,
                                           255.0f,
                                           254.0f,
                                           0.0f,
                                           -0.0f,
                                           0.2f,
                                           0.25f,
                                           -1.0f,
                                           1.0f,
                                           1e-40f,
                                           -1e-40f,
                                           32767.0f,
                                           -32768.0f,
                                           512.0f,
                                           -255.99f};

const std::vector<int16_t> kExtremeInt16 = {-32768, 32767, 32766, 32511, 32510, -258,
                                            -257,   -256,  -255,  -1,    0,     1,
                                            254,    255,   256,   257,   1023,  -1024};

const char* sampleKindName(SampleKind k) {
    switch (k) {
        case SampleKind::Normal: return "normal";
        case SampleKind::Extreme: return "extreme";
        case SampleKind::Mixed: return "mixed";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new kind has no case.
    return "?";
}

void fillFloats(std::vector<float>& v, SampleKind kind, std::mt19937& rng) {
    std::uniform_real_distribution<float> typical(-300.0f, 300.0f);
    // The distribution includes both ends, hence size() - 1. Changing the length of the table
    // changes the values that a given seed produces.
    std::uniform_int_distribution<size_t> pick(0, kExtremeFloats.size() - 1);
    std::uniform_int_distribution<int> coin(0, 3);
    for (float& x : v) {
        // Short-circuiting draws the coin for Mixed only, and one of its four values selects an
        // extreme, hence a quarter. The number of draws per sample therefore depends on the kind.
        const bool extreme =
            kind == SampleKind::Extreme || (kind == SampleKind::Mixed && coin(rng) == 0);
        x = extreme ? kExtremeFloats[pick(rng)] : typical(rng);
    }
}

void fillInt16(std::vector<int16_t>& v, SampleKind kind, std::mt19937& rng) {
    std::uniform_int_distribution<int> anyInt(-32768, 32767);
    std::uniform_int_distribution<int> nearInt(-300, 300);
    std::uniform_int_distribution<size_t> pick(0, kExtremeInt16.size() - 1);
    std::uniform_int_distribution<int> coin(0, 3);
    for (int16_t& x : v) {
        // Drawn for every sample whatever the kind, unlike in fillFloats, and used by Mixed alone.
        const int c = coin(rng);
        // For Mixed, coin 0 takes a listed extreme, 1 any 16-bit value, and 2 or 3 a value in -300
        // .. 300: a quarter, a quarter and a half.
        if (kind == SampleKind::Extreme || (kind == SampleKind::Mixed && c == 0))
            x = kExtremeInt16[pick(rng)];
        else
            x = int16_t(kind == SampleKind::Mixed && c == 1 ? anyInt(rng) : nearInt(rng));
    }
}

// The counter runs on from plane to plane and is returned unreduced; only the stored value is
// masked. Three planes of 256 from 0 return 768, so 86 such calls, each starting at the last
// result, cover all 65536 patterns. Pattern 32768 is stored as -32768 and 65535 as -1.
size_t fillEveryInt16(std::vector<int16_t*> planes, std::vector<size_t> sizes, size_t first) {
    size_t i = first;
    // sizes is read with the index of planes, so it needs at least as many entries.
    for (size_t p = 0; p < planes.size(); ++p)
        for (size_t k = 0; k < sizes[p]; ++k) planes[p][k] = int16_t(uint16_t(i++ & 0xFFFF));
    return i;
}

// The 15-bit maximum is 32768, not 32767. Any depth other than 8, 10 and 15 gets 65535.
uint32_t maxSampleOf(uint32_t bitsPerSample) {
    return bitsPerSample == 8    ? 255
           : bitsPerSample == 10 ? 1023
           : bitsPerSample == 15 ? 32768
                                 : 65535;
}

// Any size other than 1 is read as two bytes. The copy through memcpy allows a pixel address that
// is not aligned for 16-bit access.
uint32_t sampleAt(const uint8_t* pixel, size_t bytesPerSample, size_t sample) {
    if (bytesPerSample == 1) return pixel[sample];
    uint16_t v;
    std::memcpy(&v, pixel + 2 * sample, 2);
    return v;
}

uint32_t storedSample(const GuardedImage& image, size_t row, size_t column, size_t sample,
                      size_t bytesPerSample, size_t samplesPerPixel) {
    // With four 2-byte samples a pixel, sample 2 of column 3 lies at byte 3 * 4 * 2 + 2 * 2 = 28
    // of the row.
    return sampleAt(image.row(row) + column * samplesPerPixel * bytesPerSample, bytesPerSample,
                    sample);
}

std::string ViewCut::describe() const {
    std::ostringstream s;
    s << "mb " << mb << " columns " << columns << " height " << height
      << (negativePitch ? " negative pitch" : " positive pitch");
    return s.str();
}

// Rows are compared in order from row 0 and the search stops at the first that differs. Only the
// first rowBytes bytes of a row count, so differences beyond them are not reported here.
std::string firstDifference(const GuardedImage& got, const GuardedImage& expected, size_t rowBytes,
                            size_t rows, const KernelCase& what, size_t bytesPerSample,
                            size_t samplesPerPixel) {
    for (size_t r = 0; r < rows; ++r) {
        const uint8_t* g = got.row(r);
        const uint8_t* e = expected.row(r);
        if (std::memcmp(g, e, rowBytes) == 0) continue;
        // The scan has no bound of its own: memcmp has just shown that a differing byte exists
        // within rowBytes.
        size_t i = 0;
        while (g[i] == e[i]) ++i;
        // For 16-bit samples, four a pixel, a difference at byte 13 gives sample index 6, a word
        // starting at byte 12, and so pixel column 1, sample 2.
        const size_t sampleIndex = i / bytesPerSample;
        uint32_t gv = 0, ev = 0;
        const size_t at = sampleIndex * bytesPerSample;
        // The whole word is reported even if only its second byte differs. If the word would run
        // past rowBytes, as at byte 12 of a 13-byte row, the single differing bytes are reported
        // instead.
        if (bytesPerSample == 2 && at + 2 <= rowBytes) {
            uint16_t a, b;
            std::memcpy(&a, g + at, 2);
            std::memcpy(&b, e + at, 2);
            gv = a;
            ev = b;
        } else {
            gv = g[i];
            ev = e[i];
        }
        std::ostringstream m;
        m << "first difference: kernel " << what.kernel << ", target " << targetName(what.target)
          << ", " << what.geometry << ", pixel (" << sampleIndex / samplesPerPixel << ", " << r
          << ") sample " << sampleIndex % samplesPerPixel << " (byte " << i << "), samples "
          << what.sample << ": got " << gv << ", expected " << ev;
        return m.str();
    }
    return "";
}

::testing::AssertionResult sameImage(const GuardedImage& got, const GuardedImage& expected,
                                     size_t rowBytes, size_t rows, const KernelCase& what,
                                     size_t bytesPerSample, size_t samplesPerPixel) {
    const std::string d =
        firstDifference(got, expected, rowBytes, rows, what, bytesPerSample, samplesPerPixel);
    if (d.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << d;
}

}  // namespace vintrel_test

std::ostream& operator<<(std::ostream& os, OptimizationTarget t) {
    return os << vintrel_test::targetName(t);
}

// Lives in the namespace of WriterOperation so that argument-dependent lookup finds it when gtest
// prints a value.
std::ostream& vintrel::operator<<(std::ostream& os, WriterOperation op) {
    return os << vintrel_test::operationName(op);
}
