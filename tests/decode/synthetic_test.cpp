// SPDX-License-Identifier: BSD-2-Clause
// Frames from the test-side writer with a single coefficient at each scan
// position decode to the inverse transform of that coefficient at its raster
// position: the scan order (progressive and interlaced), the dequantisation
// and the transform's orientation, end to end.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "reconstruct/reconstruct.h"
#include "support/test_encoder.h"
#include "vintrel/vintrel.h"

namespace {

const double kPi = 3.14159265358979323846;

// Orthonormal 8x8 inverse DCT of a block holding `value` at (v, u), at (y, x).
double basis(unsigned v, unsigned u, double value, unsigned y, unsigned x) {
    const double cv = v == 0 ? std::sqrt(0.5) : 1.0, cu = u == 0 ? std::sqrt(0.5) : 1.0;
    return cv * cu / 4.0 * value * std::cos((2 * y + 1) * v * kPi / 16) *
           std::cos((2 * x + 1) * u * kPi / 16);
}

}  // namespace

TEST(DecodeSynthetic, SingleCoefficientAtEveryScanPosition) {
    for (unsigned interlace : {0u, 1u}) {
        const uint8_t* inverse =
            interlace ? vintrel::inverseInterlacedScan : vintrel::inverseProgressiveScan;
        for (unsigned k = 0; k < 64; ++k) {
            unsigned raster = 64;
            for (unsigned r = 0; r < 64; ++r)
                if (inverse[r] == k) raster = r;
            ASSERT_LT(raster, 64u);
            const int16_t level = k == 0 ? 48 : 11;
            vintrel_test::FrameSpec spec;
            spec.width = 16, spec.height = interlace ? 32 : 16, spec.interlaceMode = interlace;
            spec.quantizationIndex = 4;
            spec.coefficients = [&](const vintrel_test::BlockId& b, int16_t* c) {
                for (int i = 0; i < 64; ++i) c[i] = 0;
                if (b.picture == 0 && b.component == 0 && b.block == 0) c[k] = level;
            };
            const std::vector<uint8_t> frame = vintrel_test::EncodeFrame(spec);
            for (OptimizationTarget t : {SSE2, AVX2}) {
                std::vector<uint16_t> out(16 * 2 * spec.height);
                ASSERT_TRUE(ProResDecoderInterface::DecompressFrameFromBits(
                    frame.data(), frame.size(), 0, YCbCr, 16, out.data(), 16 * 2 * 2, t));
                // Dequantised: level x weight 0.5 x quantisation scale 4.
                const double d = level * 0.5 * 4;
                int worst = 0;
                for (unsigned y = 0; y < 8; ++y) {
                    for (unsigned x = 0; x < 8; ++x) {
                        const double f = basis(raster / 8, raster % 8, d, y, x);
                        const double expected = std::floor((f + 256.0) * 128.0 + 0.5);
                        const unsigned row =
                            interlace ? 2 * y : y;  // the first field is the top one
                        const int got = out[row * 32 + 2 * x + 1];
                        worst = std::max(worst, int(std::fabs(got - expected)));
                    }
                }
                EXPECT_LE(worst, 1) << "scan " << k << (interlace ? " interlaced" : " progressive")
                                    << (t == SSE2 ? " sse2" : " avx2");
            }
        }
    }
}
