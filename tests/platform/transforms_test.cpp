// SPDX-License-Identifier: BSD-2-Clause
// The four inverse transforms, once per target (.../SSE2, .../AVX2), against
// double-precision references, and the two code paths against each other bit
// for bit (InverseTransformCrossTarget).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "decode/path_table.h"
#include "platform/idct.h"
#include "support/idct_reference.h"
#include "support/kernel_harness.h"

namespace {

using vintrel_test::ModelInverseDCT8x8;
using vintrel_test::ReferenceGroupMeans;
using vintrel_test::ReferenceInverseDCT;

// One target's four inverse transforms behind plain function pointers, so a test body is written
// once and runs on either path. Inputs are 64 coefficients in raster order; the outputs hold 64,
// 64, 16 and 4 values, in the order of the members. The name goes into failure messages and the
// recorded property.
struct Transforms {
    const char* name;
    void (*floatDCT)(const float*, float*);
    void (*int16DCT)(const int16_t*, int16_t*);
    void (*to4x4)(const int16_t*, int16_t*);
    void (*to2x2)(const int16_t*, int16_t*);
};

Transforms TransformsOf(OptimizationTarget t) {
    return vintrel::withPathTable(t, [t](auto dsp) -> Transforms {
        using D = decltype(dsp);
        return {vintrel_test::targetName(t), D::InverseDCT8x8, D::InverseDCT8x8Int16,
                D::InverseDCT8x8To4x4, D::InverseDCT8x8To2x2};
    });
}

// The per-target suites: transforms() is this instance's.
class TransformTest : public vintrel_test::TargetTest {
protected:
    Transforms transforms() const { return TransformsOf(target()); }
};
// googletest takes the suite name from the fixture class, so each transform gets an empty class of
// its own and can be selected by a filter. InverseTransform is for tests that cover several
// transforms at once.
class InverseDCT8x8 : public TransformTest {};
class InverseDCT8x8Int16 : public TransformTest {};
class InverseDCT8x8To4x4 : public TransformTest {};
class InverseDCT8x8To2x2 : public TransformTest {};
class InverseTransform : public TransformTest {};
// TEST_P bodies run only through an instantiation of their suite, so a new fixture class needs its
// own line here.
VINTREL_INSTANTIATE_TARGETS(InverseDCT8x8);
VINTREL_INSTANTIATE_TARGETS(InverseDCT8x8Int16);
VINTREL_INSTANTIATE_TARGETS(InverseDCT8x8To4x4);
VINTREL_INSTANTIATE_TARGETS(InverseDCT8x8To2x2);
VINTREL_INSTANTIATE_TARGETS(InverseTransform);

// Coefficient blocks of several shapes: dense in a range, the low-frequency
// corners only, sparse, single coefficients, and the 16-bit extremes.
std::vector<std::vector<int16_t>> Int16Blocks(unsigned seed) {
    // The seed fixes the generator's sequence, so a failing block comes back on the next run. How
    // the distributions map that sequence to values is left to the standard library, so another
    // library may give other blocks.
    std::mt19937 rng(seed);
    std::vector<std::vector<int16_t>> blocks;
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // Each round adds four blocks: dense, 4x4 corner, 2x2 corner and sparse. That makes 7 x 200 x
    // 4 = 5600 blocks; the 256 single coefficients, two fills and the checkerboard below bring the
    // total to 5859.
    for (int amplitude : {1, 8, 64, 256, 1024, 4096, 32767}) {
        for (int k = 0; k < 200; ++k) {
            std::vector<int16_t> b(64);
            // The range is symmetric, so even the largest amplitude stops at -32767 here; -32768
            // enters only through the fixed blocks further down.
            for (auto& c : b) c = int16_t(uniform(-amplitude, amplitude));
            blocks.push_back(b);
            for (int corner : {4, 2}) {
                std::vector<int16_t> c(64, 0);
                for (int v = 0; v < corner; ++v)
                    for (int u = 0; u < corner; ++u)
                        c[8 * v + u] = int16_t(uniform(-amplitude, amplitude));
                blocks.push_back(c);
            }
            std::vector<int16_t> s(64, 0);
            // One to four draws. A position can repeat and a value can be 0, so the block may hold
            // fewer nonzero coefficients than n, or none.
            for (int n = uniform(1, 4); n > 0; --n)
                s[uniform(0, 63)] = int16_t(uniform(-amplitude, amplitude));
            blocks.push_back(s);
        }
    }
    // Each basis function alone, at both ends of the 16-bit range and at the smallest nonzero
    // values, where the rounding decides the output.
    for (int pos = 0; pos < 64; ++pos)
        for (int value : {-32768, -1, 1, 32767}) {
            std::vector<int16_t> b(64, 0);
            b[pos] = int16_t(value);
            blocks.push_back(b);
        }
    for (int16_t fill : {int16_t(-32768), int16_t(32767)})
        blocks.push_back(std::vector<int16_t>(64, fill));
    std::vector<int16_t> alternating(64);
    // The parity of i * 5 + i / 8 is that of column plus row, so the extremes form a checkerboard:
    // index 0 gives -32768, 1 and 8 give 32767, 9 gives -32768 again.
    for (int i = 0; i < 64; ++i) alternating[i] = (i * 5 + i / 8) % 2 ? 32767 : -32768;
    blocks.push_back(alternating);
    return blocks;
}

// Within one unit of the exact value rounded to nearest while that value is
// inside [lo, hi]; beyond it the output must saturate at the near bound.
void ExpectRoundedSaturated(double exact, int got, int lo, int hi, const std::string& where) {
    // A failed ASSERT returns from this helper only, so the calling loop goes on to its next
    // sample.
    ASSERT_GE(got, lo) << where;
    ASSERT_LE(got, hi) << where;
    const double rounded = std::floor(exact + 0.5);
    // Between the branches lies a narrow band with no further check. With hi = 1023, an exact
    // value of 1023.7 rounds to 1024 but is not above 1024, so any output within [lo, hi] passes.
    if (rounded >= lo && rounded <= hi) {
        ASSERT_LE(std::fabs(got - rounded), 1.0) << where << " exact " << exact;
    } else if (exact > hi + 1) {
        ASSERT_EQ(got, hi) << where << " exact " << exact;
    } else if (exact < lo - 1) {
        ASSERT_EQ(got, lo) << where << " exact " << exact;
    }
}

TEST_P(InverseDCT8x8, MatchesDoubleReferenceOnRandomBlocks) {
    const Transforms t = transforms();
    std::mt19937 rng(7);
    double worst = 0;
    // The error is divided by the largest input of its own block, which lets one bound serve
    // scales from 1 to 2e7.
    for (double scale : {1.0, 255.0, 4096.0, 2e7}) {
        std::uniform_real_distribution<float> dist(-float(scale), float(scale));
        for (int k = 0; k < 2000; ++k) {
            alignas(32) float src[64], dst[64];
            for (float& v : src) v = dist(rng);
            double ref[64];
            ReferenceInverseDCT(src, ref);
            t.floatDCT(src, dst);
            double maxIn = 0;
            for (float v : src) maxIn = std::max(maxIn, double(std::fabs(v)));
            for (int i = 0; i < 64; ++i)
                worst = std::max(worst, std::fabs(dst[i] - ref[i]) / maxIn);
        }
    }
    // Error relative to the largest input magnitude.
    EXPECT_LT(worst, 1e-6) << t.name;
    RecordProperty(std::string(t.name) + "_max_relative_error", std::to_string(worst));
    std::printf("%s InverseDCT8x8 max error / max |input|: %.3g\n", t.name, worst);
}

// Bit for bit the scalar model, on dense blocks of several magnitudes, the
// low-frequency corners, sparse blocks with signed zeros, and extremes.
TEST_P(InverseDCT8x8, MatchesTheScalarModelBitForBit) {
    const Transforms t = transforms();
    std::mt19937 rng(11);
    // At 1e30 a sum of 64 inputs is still far below the largest float, about 3.4e38, so the
    // comparison stays among finite values.
    for (double scale : {1.0, 255.0, 4096.0, 2e7, 1e30}) {
        std::uniform_real_distribution<float> dist(-float(scale), float(scale));
        for (int k = 0; k < 2000; ++k) {
            alignas(32) float src[64], dst[64], model[64];
            for (float& v : src) v = dist(rng);
            // Four kinds of block by k % 4: 0 stays dense, 1 keeps the 4x4 corner, 2 clears about
            // two thirds of the coefficients to zeros of random sign, 3 keeps the first row only.
            for (int i = 0; i < 64; ++i) {
                if (k % 4 == 1 && ((i & 7) >= 4 || i >= 32)) src[i] = 0.0f;
                if (k % 4 == 2 && rng() % 3) src[i] = rng() % 2 ? 0.0f : -0.0f;
                if (k % 4 == 3 && i >= 8) src[i] = 0.0f;
            }
            t.floatDCT(src, dst);
            ModelInverseDCT8x8(src, model);
            for (int i = 0; i < 64; ++i) {
                // Comparing the bits rather than the floats tells -0 from +0, which == would treat
                // as equal.
                uint32_t a, b;
                std::memcpy(&a, &dst[i], 4);
                std::memcpy(&b, &model[i], 4);
                ASSERT_EQ(a, b) << t.name << " scale " << scale << " block " << k << " at " << i;
            }
        }
    }
}

TEST_P(InverseDCT8x8, DCOnlyGivesAnEighthEverywhere) {
    const Transforms t = transforms();
    for (float dc : {1.0f, -1.0f, 8.0f, 128.0f, 1000.5f, -32768.0f, 1e6f}) {
        alignas(32) float src[64] = {}, dst[64];
        src[0] = dc;
        t.floatDCT(src, dst);
        // The DC basis function is constant at 1/8, so 1000.5 must give 125.0625 in all 64
        // samples, here within about 0.001.
        for (int i = 0; i < 64; ++i)
            EXPECT_NEAR(dst[i], dc / 8, std::fabs(dc) * 1e-6) << t.name << " dc " << dc;
    }
    alignas(32) float zero[64] = {}, out[64];
    t.floatDCT(zero, out);
    for (float v : out) EXPECT_EQ(v, 0.0f);
}

TEST_P(InverseDCT8x8, SingleFrequenciesMatchTheBasis) {
    const Transforms t = transforms();
    for (int pos = 0; pos < 64; ++pos) {
        alignas(32) float src[64] = {}, dst[64];
        src[pos] = 100.0f;
        double ref[64];
        ReferenceInverseDCT(src, ref);
        t.floatDCT(src, dst);
        // 1e-4 on an input of 100 is the same relative bound of 1e-6 that the random blocks are
        // held to.
        for (int i = 0; i < 64; ++i)
            ASSERT_NEAR(dst[i], ref[i], 1e-4) << t.name << " pos " << pos << " at " << i;
    }
}

TEST_P(InverseDCT8x8Int16, WithinOneUnitAndSaturated) {
    const Transforms t = transforms();
    double worst = 0;
    for (const auto& block : Int16Blocks(11)) {
        alignas(32) int16_t dst[64];
        double ref[64];
        ReferenceInverseDCT(block.data(), ref);
        t.int16DCT(block.data(), dst);
        for (int i = 0; i < 64; ++i) {
            // The output range is -1024 to 1023, much narrower than int16_t, so large blocks have
            // to saturate there.
            ExpectRoundedSaturated(ref[i], dst[i], -1024, 1023,
                                   std::string(t.name) + " sample " + std::to_string(i));
            // Saturated samples stay out of the statistic, since their distance from the exact
            // value says nothing about precision. The distance is to the unrounded value, so a
            // passing sample can show up to 1.5.
            if (std::fabs(ref[i]) < 1023) worst = std::max(worst, std::fabs(dst[i] - ref[i]));
        }
    }
    std::printf("%s InverseDCT8x8Int16 max |out - exact| in range: %.3g\n", t.name, worst);
}

TEST_P(InverseDCT8x8Int16, DCOnlyIsRoundedEighth) {
    const Transforms t = transforms();
    // The step of 7 has no factor in common with 8, so the DC values run through every remainder
    // of the division by 8, halves included.
    for (int dc = -1000; dc <= 1000; dc += 7) {
        alignas(32) int16_t src[64] = {}, dst[64];
        src[0] = int16_t(dc);
        t.int16DCT(src, dst);
        for (int i = 0; i < 64; ++i)
            ASSERT_LE(std::abs(dst[i] - int(std::floor(dc / 8.0 + 0.5))), 1) << dc;
    }
}

TEST_P(InverseDCT8x8To4x4, MeansOfPairsWithinOneUnitAndSaturated) {
    const Transforms t = transforms();
    double worst = 0;
    for (const auto& block : Int16Blocks(12)) {
        alignas(32) int16_t dst[16];
        double ref[16];
        ReferenceGroupMeans(block.data(), 4, ref);
        t.to4x4(block.data(), dst);
        for (int i = 0; i < 16; ++i) {
            // The 4x4 output saturates at half the full-size bounds, -512 to 511.
            ExpectRoundedSaturated(ref[i], dst[i], -512, 511,
                                   std::string(t.name) + " sample " + std::to_string(i));
            if (std::fabs(ref[i]) < 511) worst = std::max(worst, std::fabs(dst[i] - ref[i]));
        }
    }
    std::printf("%s InverseDCT8x8To4x4 max |out - exact| in range: %.3g\n", t.name, worst);
}

TEST_P(InverseDCT8x8To2x2, MeansOfQuadrantsWithinOneUnitAndSaturated) {
    const Transforms t = transforms();
    double worst = 0;
    for (const auto& block : Int16Blocks(13)) {
        alignas(32) int16_t dst[4];
        double ref[4];
        ReferenceGroupMeans(block.data(), 2, ref);
        t.to2x2(block.data(), dst);
        for (int i = 0; i < 4; ++i) {
            // The bounds halve once more for the 2x2 output, -256 to 255.
            ExpectRoundedSaturated(ref[i], dst[i], -256, 255,
                                   std::string(t.name) + " sample " + std::to_string(i));
            if (std::fabs(ref[i]) < 255) worst = std::max(worst, std::fabs(dst[i] - ref[i]));
        }
    }
    std::printf("%s InverseDCT8x8To2x2 max |out - exact| in range: %.3g\n", t.name, worst);
}

TEST_P(InverseTransform, ReducedFormsOfDCOnlyBlocks) {
    const Transforms t = transforms();
    // A DC-only block is flat at dc / 8, so both reduced forms share one value before clamping.
    // 4088 gives 511, the top of the 4x4 range, and is already clamped to 255 at 2x2; -4096 gives
    // -512, the bottom of the 4x4 range.
    for (int dc : {0, 8, -8, 1000, 4088, -4096, 32767, -32768}) {
        alignas(32) int16_t src[64] = {}, out4[16], out2[4];
        src[0] = int16_t(dc);
        t.to4x4(src, out4);
        t.to2x2(src, out2);
        const int expected4 = std::clamp(int(std::floor(dc / 8.0 + 0.5)), -512, 511);
        const int expected2 = std::clamp(int(std::floor(dc / 8.0 + 0.5)), -256, 255);
        for (int16_t v : out4) EXPECT_LE(std::abs(v - expected4), 1) << t.name << " " << dc;
        for (int16_t v : out2) EXPECT_LE(std::abs(v - expected2), 1) << t.name << " " << dc;
        // The loops above would accept 510 for 511. At the 16-bit extremes the bound itself is
        // required.
        if (std::abs(dc) >= 32767) {
            for (int16_t v : out4) EXPECT_EQ(v, dc > 0 ? 511 : -512);
            for (int16_t v : out2) EXPECT_EQ(v, dc > 0 ? 255 : -256);
        }
    }
}

TEST(InverseTransformCrossTarget, AVX2IsBitIdenticalToSSE2) {
    VINTREL_REQUIRE_AVX2();
    std::mt19937 rng(21);
    for (double scale : {1.0, 1000.0, 1e6}) {
        std::uniform_real_distribution<float> dist(-float(scale), float(scale));
        for (int k = 0; k < 3000; ++k) {
            alignas(32) float src[64], a[64], b[64];
            for (float& v : src) v = dist(rng);
            if (k % 3 == 1)
                for (int i = 0; i < 64; ++i)
                    if ((i & 7) >= 4 || i >= 32) src[i] = 0;
            vintrel::PathTable<SSE2>::InverseDCT8x8(src, a);
            vintrel::PathTable<AVX2>::InverseDCT8x8(src, b);
            ASSERT_EQ(0, std::memcmp(a, b, sizeof a)) << "block " << k;
        }
    }
    for (const auto& block : Int16Blocks(22)) {
        alignas(32) int16_t a[64], b[64];
        vintrel::PathTable<SSE2>::InverseDCT8x8Int16(block.data(), a);
        vintrel::PathTable<AVX2>::InverseDCT8x8Int16(block.data(), b);
        ASSERT_EQ(0, std::memcmp(a, b, sizeof a));
        vintrel::PathTable<SSE2>::InverseDCT8x8To4x4(block.data(), a);
        vintrel::PathTable<AVX2>::InverseDCT8x8To4x4(block.data(), b);
        ASSERT_EQ(0, std::memcmp(a, b, 16 * sizeof(int16_t)));
        vintrel::PathTable<SSE2>::InverseDCT8x8To2x2(block.data(), a);
        vintrel::PathTable<AVX2>::InverseDCT8x8To2x2(block.data(), b);
        ASSERT_EQ(0, std::memcmp(a, b, 4 * sizeof(int16_t)));
    }
}

TEST_P(InverseTransform, DoNotWriteBeyondTheirOutput) {
    const Transforms t = transforms();
    alignas(32) int16_t src[64];
    for (int i = 0; i < 64; ++i) src[i] = int16_t(i * 37 - 900);
    alignas(32) int16_t out[80];
    // 0x5a5a is 23130, outside the range of these transforms, so a stray result cannot pass for
    // the guard. The buffer is refilled before each call, and 16 guard values remain even behind
    // the full-size output.
    std::fill(out, out + 80, int16_t(0x5a5a));
    t.to4x4(src, out);
    for (int i = 16; i < 80; ++i) ASSERT_EQ(out[i], 0x5a5a) << t.name;
    std::fill(out, out + 80, int16_t(0x5a5a));
    t.to2x2(src, out);
    for (int i = 4; i < 80; ++i) ASSERT_EQ(out[i], 0x5a5a) << t.name;
    std::fill(out, out + 80, int16_t(0x5a5a));
    t.int16DCT(src, out);
    for (int i = 64; i < 80; ++i) ASSERT_EQ(out[i], 0x5a5a) << t.name;
}

}  // namespace
