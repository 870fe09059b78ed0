// SPDX-License-Identifier: BSD-2-Clause
// Reduced-size decoding of the real frames: each reduced sample approximates
// the mean of the full-size samples it replaces, so a half, quarter or eighth
// size decode must come close to the box-filtered full-size decode (a wrong
// block order, basis or placement falls far below).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "support/fixtures.h"

using vintrel_test::Decode;
using vintrel_test::Decoded;
using vintrel_test::Fixture;
using vintrel_test::Fixtures;

namespace {

// Y' of pixel x, row r, and the chroma samples of the pixel (for 4:2:2 the
// pair's Cb and Cr), as full-range doubles.
void pixel(const Fixture& f, const Decoded& d, unsigned x, unsigned r, double out[3]) {
    if (f.chroma == 422) {
        out[0] = d.sample(x, r, 1);
        const unsigned pair = x & ~1u;
        out[1] = d.sample(pair, r, 0);
        out[2] = pair + 1 < d.width ? d.sample(pair + 1, r, 0) : out[1];
    } else {
        out[0] = d.sample(x, r, 1);
        out[1] = d.sample(x, r, 2);
        out[2] = d.sample(x, r, 3);
    }
}

// PSNR of each plane of the reduced decode against the full decode averaged
// over the full-size pixels each reduced sample replaces: (1 << s) square for
// Y' and 4:4:4 chroma, twice as wide for 4:2:2 chroma (one sample per pixel
// pair). In an interlaced frame each field is averaged within itself.
void reducedPsnr(const Fixture& f, const Decoded& full, const Decoded& reduced, unsigned s,
                 double psnr[3]) {
    const unsigned n = 1u << s;
    double sum[3] = {0, 0, 0};
    size_t count[3] = {0, 0, 0};
    for (unsigned r = 0; r < reduced.height; ++r) {
        // Every row is written; the last one of a field whose height does
        // not divide evenly compares with the field lines that exist.
        for (unsigned x = 0; x < reduced.width; ++x) {
            double v[3];
            pixel(f, reduced, x, r, v);
            for (int c = 0; c < 3; ++c) {
                const bool pairChroma = c > 0 && f.chroma == 422;
                if (pairChroma && (x & 1)) continue;  // one comparison per pair
                const unsigned x0 = pairChroma ? x * n : x * n, wide = pairChroma ? 2 * n : n;
                double mean = 0;
                unsigned taken = 0;
                for (unsigned dy = 0; dy < n; ++dy) {
                    const unsigned fullRow =
                        f.interlace ? ((r >> 1) * n + dy) * 2 + (r & 1) : r * n + dy;
                    if (fullRow >= full.height) continue;
                    for (unsigned dx = 0; dx < wide && x0 + dx < full.width; ++dx) {
                        double w[3];
                        pixel(f, full, x0 + dx, fullRow, w);
                        mean += w[c];
                        ++taken;
                    }
                }
                if (!taken) continue;
                const double e = v[c] - mean / taken;
                sum[c] += e * e;
                ++count[c];
            }
        }
    }
    const double peak = full.bytesPerSample == 1 ? 255.0 : 65535.0;
    for (int c = 0; c < 3; ++c)
        psnr[c] = 10 * std::log10(peak * peak / (sum[c] / double(count[c]) + 1e-12));
}

}  // namespace

TEST(DecodeReduced, EverySizeApproximatesTheBoxFilteredFullSizeDecode) {
    for (const Fixture& f : Fixtures()) {
        for (unsigned bits : {8u, 16u}) {
            const ColorCoding coding = bits == 8         ? YCbCr
                                       : f.chroma == 422 ? YCbCr422ReducedDeep
                                                         : YCbCr444ReducedDeep;
            for (OptimizationTarget t : {SSE2, AVX2}) {
                const Decoded full = Decode(f.frame, 0, coding, bits, t);
                for (unsigned s = 1; s <= 3; ++s) {
                    const Decoded reduced = Decode(f.frame, s, coding, bits, t);
                    double psnr[3];
                    reducedPsnr(f, full, reduced, s, psnr);
                    const std::string what = f.name + " s" + std::to_string(s) + " " +
                                             std::to_string(bits) + (t == SSE2 ? " sse2" : " avx2");
                    // 8-bit half size of an interlaced frame keeps the even rows
                    // of each field block rather than their mean.
                    const double bound = f.interlace && s == 1 ? 27.0 : 32.0;
                    std::printf("%-20s size 1/%u %2u bits %s: %.2f %.2f %.2f dB\n", f.name.c_str(),
                                1u << s, bits, t == SSE2 ? "sse2" : "avx2", psnr[0], psnr[1],
                                psnr[2]);
                    for (int c = 0; c < 3; ++c) EXPECT_GE(psnr[c], bound) << what << " plane " << c;
                }
            }
        }
    }
}
