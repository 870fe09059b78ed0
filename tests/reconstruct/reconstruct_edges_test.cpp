// Full- and reduced-size reconstruction, once per target
// (Reconstruction.*/SSE2, .../AVX2): the numeric edge cases of the routines
// (zero scales, DC-only blocks, the 16-bit conversion and saturation,
// interlaced half size) and the float routines against a double evaluation
// of the same bases. The suite is instantiated in reconstruct_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/reconstruct.h"
#include "core/reduced_basis.h"
#include "platform/idct.h"
#include "support/idct_reference.h"
#include "support/kernel_harness.h"
#include "support/reconstruct_harness.h"

using namespace vintrel_test::reconstruct;

namespace {

// Full size against a double evaluation of dequantisation and transform.
TEST_P(Reconstruction, FullSizeIsTheInverseDCTOfTheDequantisedBlock) {
    for (const Routines& t : Targets())
        for (const Case& c : RandomCases(300, 200)) {
            const float qs = c.scale;
            // The table is indexed by raster position and gives the place of that coefficient in
            // scan order, so block[r] below ends up in raster order.
            const uint8_t* scan = c.progressive ? vintrel::inverseProgressiveScan : vintrel::inverseInterlacedScan;
            std::vector<float> out(64 * c.blockCount);
            t.full(c.coefficients.data(), c.blockCount, c.weights.data(), out.data(), qs, c.progressive);
            for (unsigned b = 0; b < c.blockCount; ++b) {
                // Starting the peak at 1 keeps the tolerance at 1e-6 or more when a block is zero
                // or very small.
                double block[64], f[64], peak = 1;
                for (int r = 0; r < 64; ++r) {
                    // Converting the coefficient first makes the whole product a double one, so
                    // the float paths' product order plays no part in the reference.
                    block[r] = double(c.coefficients[64 * b + scan[r]]) * c.weights[size_t(r)] * qs;
                    peak = std::max(peak, std::fabs(block[r]));
                }
                vintrel_test::ReferenceInverseDCT(block, f);
                for (int i = 0; i < 64; ++i) ASSERT_NEAR(out[64 * b + i], f[i], peak * 1e-6) << Name(t.target);
            }
        }
}

// Half and quarter float samples against the same bases evaluated in double.
TEST_P(Reconstruction, ReducedFloatSamplesFollowTheirBases) {
    for (const Routines& t : Targets())
        for (const Case& c : RandomCases(400, 400)) {
            const float qs = c.scale;
            const uint8_t* scan = c.progressive ? vintrel::inverseProgressiveScan : vintrel::inverseInterlacedScan;
            for (unsigned s : {1u, 2u}) {
                // Output blocks are 4x4 at half size and 2x2 at quarter size.
                const int m = 8 >> s;
                const auto in = Layout(c, s);
                // The distance between blocks is taken from what Layout returned, so the indexing
                // below holds for packed and for 64-value blocks alike.
                const size_t stride = in.size() / c.blockCount;
                std::vector<float> out(size_t(m * m) * c.blockCount);
                (s == 1 ? t.half : t.quarter)(in.data(), c.blockCount, c.weights.data(), out.data(), qs, c.progressive);
                for (unsigned b = 0; b < c.blockCount; ++b) {
                    double D[4][4], peak = 1;
                    for (int r = 0; r < m; ++r)
                        for (int k = 0; k < m; ++k) {
                            // The top-left m x m corner holds the first m * m scan positions in
                            // both tables, so the index stays inside a packed block: below 16 at
                            // half size, below 4 at quarter size.
                            D[r][k] = double(in[stride * b + scan[8 * r + k]]) * c.weights[size_t(8 * r + k)] * qs;
                            peak = std::max(peak, std::fabs(D[r][k]));
                        }
                    // B(k, n) is the weight of frequency n in output sample k. The library's own
                    // float constants are used, so the difference measured is rounding and not the
                    // gap between the table and ideal cosines.
                    auto B = [&](int k, int n) {
                        return s == 1 ? double(vintrel::halfSizeBasis[k][n]) : double(vintrel::quarterSizeBasis[k][n]);
                    };
                    for (int r = 0; r < m; ++r)
                        for (int k = 0; k < m; ++k) {
                            // The separable transform written as one double sum: a runs over the
                            // vertical frequencies for output row r, n over the horizontal ones
                            // for output column k.
                            double sum = 0;
                            for (int a = 0; a < m; ++a)
                                for (int n = 0; n < m; ++n) sum += B(r, a) * D[a][n] * B(k, n);
                            ASSERT_NEAR(out[size_t(m * m) * b + size_t(m * r + k)], sum, peak * 1e-6) << Name(t.target);
                        }
                }
            }
        }
}

TEST_P(Reconstruction, QuantizationIndexZeroGivesZeroEverywhere) {
    for (const Routines& t : Targets())
        for (const Case& c : RandomCases(500, 40)) {
            const float qs = QuantizationScale(0);
            ASSERT_EQ(qs, 0.0f);
            for (unsigned s = 0; s <= 3; ++s) {
                const auto in = Layout(c, s);
                const size_t per = 64u >> (2 * s);
                // The outputs start at 1, so a routine that writes nothing fails as well.
                std::vector<float> f(per * c.blockCount, 1.0f);
                std::vector<int16_t> i(per * c.blockCount, 1);
                const Routine<float> fr = s == 0 ? t.full : s == 1 ? t.half : s == 2 ? t.quarter : t.eighth;
                fr(in.data(), c.blockCount, c.weights.data(), f.data(), qs, c.progressive);
                // Float equality accepts -0, which a negative coefficient times the zero scale
                // produces.
                for (float v : f) ASSERT_EQ(v, 0.0f) << Name(t.target) << " s " << s;
                // The table has no 16-bit routine for full size.
                if (s == 0) continue;
                const Routine<int16_t> ir = s == 1 ? t.halfInt16 : s == 2 ? t.quarterInt16 : t.eighthInt16;
                ir(in.data(), c.blockCount, c.weights.data(), i.data(), qs, c.progressive);
                for (int16_t v : i) ASSERT_EQ(v, 0) << Name(t.target) << " s " << s;
            }
        }
    // Up to 128 the scale is the index; beyond it each step adds 4, so 129 gives 132 and 255 gives
    // 128 + 127 x 4 = 636.
    EXPECT_EQ(QuantizationScale(128), 128.0f);
    EXPECT_EQ(QuantizationScale(129), 132.0f);
    EXPECT_EQ(QuantizationScale(255), 636.0f);
}

// A DC of 1024 with weight 0.5 and scale 2 (d = 1024): the float paths give
// 127.999992 (0x42ffffff) at every reduced size, 8-bit eighth size 128.
TEST_P(Reconstruction, DCOnlyBlocksAtReducedSizes) {
    const std::vector<float> weights(64, 0.5f);
    for (const Routines& t : Targets())
        for (bool progressive : {true, false}) {
            for (unsigned s = 1; s <= 3; ++s) {
                // Progressive blocks are packed to 16, 4 or 1 values, while interlaced ones stay
                // 64 apart at every size.
                const size_t stride = progressive ? 64u >> (2 * s) : 64;
                std::vector<int16_t> in(stride * 4, 0);
                for (unsigned b = 0; b < 4; ++b) in[stride * b] = 1024;
                const size_t per = 64u >> (2 * s);
                std::vector<float> f(per * 4);
                const Routine<float> fr = s == 1 ? t.half : s == 2 ? t.quarter : t.eighth;
                fr(in.data(), 4, weights.data(), f.data(), 2.0f, progressive);
                // The squared DC basis in float is one step below 1/8. Multiplying it by 1024, a
                // power of two, keeps that last bit, hence 0x42ffffff and not 128.
                for (float v : f) ASSERT_EQ(Bits(v), 0x42ffffffu) << Name(t.target) << " s " << s;
                if (s == 3) {
                    t.eighthChroma(in.data(), 4, weights.data(), f.data(), 2.0f, progressive);
                    for (float v : f) ASSERT_EQ(Bits(v), 0x42ffffffu) << Name(t.target) << " chroma";
                    std::vector<int16_t> i(4);
                    t.eighthInt16(in.data(), 4, weights.data(), i.data(), 2.0f, progressive);
                    // The integer path has no such shortfall: (1024 + 4) >> 3 = 128.
                    for (int16_t v : i) ASSERT_EQ(v, 128) << Name(t.target);
                }
            }
            // Full size: 64 equal samples of c x scale x w[0] / 8 = 16.
            std::vector<int16_t> in(64, 0);
            in[0] = 64;
            float out[64];
            t.full(in.data(), 1, weights.data(), out, 4.0f, progressive);
            for (float v : out) ASSERT_NEAR(v, 16.0f, 1e-5f) << Name(t.target);
        }
}

TEST_P(Reconstruction, EighthSizeInt16Rounding) {
    const std::vector<float> weights(64, 1.0f);
    // The pairs are input DC and expected output of (x + 4) >> 3. Halves go up: 4 gives 8 >> 3 = 1
    // and -12 gives -8 >> 3 = -1, while -5 gives -1 >> 3 = -1 because the shift rounds down.
    const int cases[][2] = {{4, 1}, {3, 0}, {-4, 0}, {-5, -1}, {12, 2}, {-12, -1}, {0, 0}, {8, 1}, {-8, -1}};
    for (const Routines& t : Targets())
        for (const auto& c : cases) {
            const int16_t dc = int16_t(c[0]);
            int16_t out = 99;
            t.eighthInt16(&dc, 1, weights.data(), &out, 1.0f, true);
            EXPECT_EQ(out, c[1]) << Name(t.target) << " dc " << c[0];
        }
}

// The 16-bit conversion of d: truncation on the SSE2 path, round to
// nearest even on the AVX2 path at half and quarter size; truncation at
// eighth size on both. Every position read dequantises to the same d, and
// the output is compared with the transform of the expected integer block.
TEST_P(Reconstruction, Int16ConversionPerTarget) {
    // A coefficient c and weight w whose product d tells the conversions apart, with the integer
    // each path should make of it. The four d are 2.5, 3.5, -2.7 and 4.5; only 3.5 and -2.7
    // separate the paths.
    struct ConversionCase {
        int16_t c;
        float w;
        int sse2, avx2;
    };
    const ConversionCase cases[] = {{5, 0.5f, 2, 2}, {7, 0.5f, 3, 4}, {-27, 0.1f, -2, -3}, {9, 0.5f, 4, 4}};
    for (const Routines& t : Targets())
        for (const auto& cc : cases) {
            const int x = t.target == SSE2 ? cc.sse2 : cc.avx2;
            const std::vector<float> weights(64, cc.w);
            for (bool progressive : {true, false}) {
                // Coefficients and weights are uniform, so the scan order has no influence and one
                // expected block serves both picture types.
                std::vector<int16_t> in(64, cc.c);
                alignas(32) int16_t block[64] = {};
                for (int r = 0; r < 4; ++r)
                    for (int k = 0; k < 4; ++k) block[8 * r + k] = int16_t(x);
                int16_t expected[16], out[16];
                if (progressive) {
                    t.to4x4(block, expected);
                } else {
                    // Interlaced half size has no 4x4 transform behind it: the full 8x8 result is
                    // computed and reduced. For k = 5 the pair is full[18] and full[19], row 2,
                    // columns 2 and 3.
                    int16_t full[64];
                    t.idct16(block, full);
                    for (int k = 0; k < 16; ++k)
                        expected[k] = int16_t((full[16 * (k / 4) + 2 * (k % 4)] + full[16 * (k / 4) + 2 * (k % 4) + 1] + 1) >> 1);
                }
                t.halfInt16(in.data(), 1, weights.data(), out, 1.0f, progressive);
                for (int k = 0; k < 16; ++k) ASSERT_EQ(out[k], expected[k]) << Name(t.target) << " c " << cc.c;

                alignas(32) int16_t qblock[64] = {};
                // These four raster positions are the 2x2 corner, which is what quarter size
                // reads.
                qblock[0] = qblock[1] = qblock[8] = qblock[9] = int16_t(x);
                t.to2x2(qblock, expected);
                t.quarterInt16(in.data(), 1, weights.data(), out, 1.0f, progressive);
                for (int k = 0; k < 4; ++k) ASSERT_EQ(out[k], expected[k]) << Name(t.target) << " c " << cc.c;
            }
            // Eighth size truncates on both paths: x = trunc(d), then (x + 4) >> 3.
            const int16_t dc[1] = {int16_t(cc.c * 8)};
            int16_t e = 0;
            // The factor 8 on the coefficient undoes the final shift by 3. For c = 5 and w = 0.5
            // the DC is 40, d = 20, and (20 + 4) >> 3 = 3.
            t.eighthInt16(dc, 1, weights.data(), &e, 1.0f, true);
            EXPECT_EQ(e, int16_t((int(std::trunc(double(cc.w * 1.0f) * dc[0] )) + 4) >> 3)) << Name(t.target);
        }
    // The helper's own rounding: ties go to the even neighbour, so 2.5 falls to 2 and 3.5 rises to
    // 4.
    EXPECT_EQ(Reference::toInt16(2.5f, true), 2);
    EXPECT_EQ(Reference::toInt16(3.5f, true), 4);
    EXPECT_EQ(Reference::toInt16(-2.7f, true), -3);
    EXPECT_EQ(Reference::toInt16(-2.7f, false), -2);
}

// Dequantised values of +-40000 enter the 16-bit transforms saturated.
TEST_P(Reconstruction, Int16Saturation) {
    const std::vector<float> weights(64, 2.0f);
    for (const Routines& t : Targets())
        for (int sign : {1, -1}) {
            const int16_t c = int16_t(20000 * sign);
            const int16_t sat = sign > 0 ? 32767 : -32768;
            std::vector<int16_t> in(64, 0);
            in[0] = c;
            int16_t out[16], expected[16];
            // The expected input of the transform: the clamped DC and nothing else.
            alignas(32) int16_t block[64] = {};
            block[0] = sat;
            for (bool progressive : {true, false}) {
                t.halfInt16(in.data(), 1, weights.data(), out, 1.0f, progressive);
                // The direct comparison with to4x4 holds for progressive pictures only, as
                // interlaced half size goes through the full 8x8 transform.
                if (progressive) {
                    t.to4x4(block, expected);
                    for (int k = 0; k < 16; ++k) ASSERT_EQ(out[k], expected[k]) << Name(t.target);
                }
                t.quarterInt16(in.data(), 1, weights.data(), out, 1.0f, progressive);
                t.to2x2(block, expected);
                for (int k = 0; k < 4; ++k) ASSERT_EQ(out[k], expected[k]) << Name(t.target);
                t.eighthInt16(in.data(), 1, weights.data(), out, 1.0f, progressive);
                // (32767 + 4) >> 3 = 4096 and (-32768 + 4) >> 3 = -4096. The first sum does not
                // fit 16 bits, so the addition has to be done in a wider type.
                ASSERT_EQ(out[0], sign > 0 ? 4096 : -4096) << Name(t.target);
            }
        }
}

// Interlaced 8-bit half size uses the even rows of the 16-bit transform,
// each horizontal pair averaged with halves rounded up; odd rows never count.
TEST_P(Reconstruction, InterlacedHalfSizeAveragesEvenRows) {
    for (const Routines& t : Targets()) {
        std::mt19937 rng(9);
        std::uniform_int_distribution<int> dist(-300, 300);
        const std::vector<float> weights(64, 1.0f);
        int hits = 0;
        for (int k = 0; k < 4000; ++k) {
            std::vector<int16_t> in(64, 0);
            // Only the first 16 scan positions are filled, which are the 4x4 corner. With weight
            // and scale 1 the products are whole numbers, so truncation and rounding to nearest
            // give the same block on both paths.
            for (int i = 0; i < 16; ++i) in[size_t(i)] = int16_t(dist(rng));
            alignas(32) int16_t block[64] = {}, full[64];
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) block[8 * r + c] = in[vintrel::inverseInterlacedScan[8 * r + c]];
            t.idct16(block, full);
            int16_t out[16];
            t.halfInt16(in.data(), 1, weights.data(), out, 1.0f, false);
            // Only the first output sample is checked; it comes from the first two samples of row
            // 0.
            const int a = full[0], b = full[1];
            ASSERT_EQ(out[0], (a + b + 1) >> 1);
            if (a + b == -1) {  // like 3, -4: gives 0
                ASSERT_EQ(out[0], 0);
                ++hits;
            }
            if (a + b == -7) {  // like -3, -4: gives -3
                ASSERT_EQ(out[0], -3);
                ++hits;
            }
        }
        // Without this count the two branches above could stay unvisited and the test would still
        // pass.
        EXPECT_GT(hits, 0) << "no block hit the rounding cases";
    }
}

}  // namespace
