// SPDX-License-Identifier: BSD-2-Clause
// Real frames from two independent encoders, decoded end to end on both code
// paths and compared with the pictures they were encoded from: a decoder that
// gets any detail of the bitstream wrong (scan order, quantisation, transform,
// slice placement, field order) falls far below the listed PSNR.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/fixtures.h"

using vintrel_test::Decode;
using vintrel_test::Decoded;
using vintrel_test::Fixture;
using vintrel_test::Fixtures;
using vintrel_test::Psnr;

namespace {

std::vector<double> toDouble(const std::vector<uint16_t>& v) {
    return std::vector<double>(v.begin(), v.end());
}

struct Planes {
    std::vector<double> y, cb, cr, a;
};

// The 10-bit planes of a full-size Y'CbCr decode.
Planes planesOf(const Fixture& f, const Decoded& d) {
    Planes p;
    for (unsigned r = 0; r < d.height; ++r) {
        for (unsigned x = 0; x < d.width; ++x) {
            if (f.chroma == 422) {
                p.y.push_back(d.sample(x, r, 1));
            } else {
                p.a.push_back(d.sample(x, r, 0));
                p.y.push_back(d.sample(x, r, 1));
                p.cb.push_back(d.sample(x, r, 2));
                p.cr.push_back(d.sample(x, r, 3));
            }
        }
        if (f.chroma == 422) {
            for (unsigned x = 0; x < d.width; x += 2) {
                p.cb.push_back(d.sample(x, r, 0));
                p.cr.push_back(d.sample(x + 1, r, 0));
            }
        }
    }
    return p;
}

// The listed figure is what an accurate decode reaches; rounding differences
// move it by hundredths of a dB. The colour planes of the frames with alpha
// come out above their listed figures (by up to about 2 dB, on both paths
// alike), so the bound is one-sided.
void expectPsnr(double measured, double listed, const std::string& what) {
    EXPECT_GE(measured, listed - 0.1) << what;
    EXPECT_LE(measured, listed + 2.5) << what;
}

// 16-bit stream alpha listed as lossless: the output alpha is the exact
// quotient floor(a x 1023 / 65535) in cut block rows and on the SSE2 path, and
// floor(a x alpha16Scale + 0.5) in the AVX2 group path; the encoder scaled its
// 10-bit alpha up by 64, so the exact quotient lands one below the source for
// many values. Each value is therefore the source or one below it.
void expectNearlyLosslessAlpha(const std::vector<double>& decoded,
                               const std::vector<uint16_t>& source, const std::string& what) {
    ASSERT_EQ(decoded.size(), source.size());
    for (size_t i = 0; i < decoded.size(); ++i) {
        ASSERT_LE(decoded[i], source[i]) << what << " at " << i;
        ASSERT_GE(decoded[i] + 1, source[i]) << what << " at " << i;
    }
}

// The frame's colour matrix; unknown codes fall back by frame height
// (BT.601 below 577 lines).
struct Matrix {
    double kb, kr, kg;
    // Normalised Y' (0..1) and Cb, Cr (-0.5..0.5) to R', G', B' (0..1).
    void toRGB(double y, double cb, double cr, double rgb[3]) const {
        rgb[0] = y + 2 * (1 - kr) * cr;
        rgb[1] = y - (2 * kb * (1 - kb) * cb + 2 * kr * (1 - kr) * cr) / kg;
        rgb[2] = y + 2 * (1 - kb) * cb;
    }
};

Matrix frameMatrix(const Fixture& f) {
    unsigned code = f.frame[24];
    if (code != 1 && code != 6 && code != 9) code = f.height < 577 ? 6 : 1;
    const double kb = code == 6 ? 0.114 : code == 9 ? 0.0593 : 0.0722;
    const double kr = code == 6 ? 0.299 : code == 9 ? 0.2627 : 0.2126;
    return {kb, kr, 1 - kb - kr};
}

// 8-bit stream alpha: the AVX2 group path stores floor(a x alpha8Scale + 0.5),
// the listed figure's rounding; the SSE2 path stores the exact quotient
// floor(a x 1023 / 255), one below it for many values, which moves the PSNR
// either way by up to several dB (on a plane of nearly opaque values, as
// 4444xqa8_mbs2_128x64 has, every value moves). So both planes are held to
// the listed floor, the SSE2 plane to the AVX2 plane (each value the same or
// one below), and the AVX2 plane, where the processor runs that path (else
// an AVX2 request decodes on SSE2), to the listed band.
void expectAlphaOfBothPaths(const Fixture& f, const Planes& sse2, const Planes& avx2) {
    if (ProResDecoderInterface::GetMaxOptType() == AVX2)
        expectPsnr(Psnr(avx2.a, toDouble(f.a), 1023), f.psnrA, f.name + " avx2 A");
    else
        EXPECT_GE(Psnr(avx2.a, toDouble(f.a), 1023), f.psnrA - 0.1) << f.name << " avx2 A";
    EXPECT_GE(Psnr(sse2.a, toDouble(f.a), 1023), f.psnrA - 0.1) << f.name << " sse2 A";
    ASSERT_EQ(sse2.a.size(), avx2.a.size());
    for (size_t i = 0; i < sse2.a.size(); ++i) {
        ASSERT_LE(sse2.a[i], avx2.a[i]) << f.name << " A at " << i;
        ASSERT_GE(sse2.a[i] + 1, avx2.a[i]) << f.name << " A at " << i;
    }
}

}  // namespace

TEST(DecodeFixtures, FullSizeMatchesSourcePsnrOnBothPaths) {
    for (const Fixture& f : Fixtures()) {
        Planes of[2];
        for (OptimizationTarget t : {SSE2, AVX2}) {
            const std::string what = f.name + (t == SSE2 ? " sse2" : " avx2");
            const Decoded d = Decode(f.frame, 0, YCbCr, 10, t);
            const Planes& p = of[t == AVX2] = planesOf(f, d);
            expectPsnr(Psnr(p.y, toDouble(f.y), 1023), f.psnrY, what + " Y'");
            expectPsnr(Psnr(p.cb, toDouble(f.cb), 1023), f.psnrCb, what + " Cb");
            expectPsnr(Psnr(p.cr, toDouble(f.cr), 1023), f.psnrCr, what + " Cr");
            if (f.alphaBits && std::isinf(f.psnrA)) {
                expectNearlyLosslessAlpha(p.a, f.a, what + " A");
            } else if (!f.alphaBits && f.chroma == 444) {
                for (double a : p.a) ASSERT_EQ(a, 1023.0) << what << " opaque alpha";
            }
        }
        if (f.alphaBits && !std::isinf(f.psnrA)) expectAlphaOfBothPaths(f, of[0], of[1]);
    }
}

// Every depth stores the same picture: the colour samples at 8, 15 and 16
// bits against the 10-bit decode, scaled (alpha scales by its own rule).
TEST(DecodeFixtures, DepthsAgreeWithTenBits) {
    for (const Fixture& f : Fixtures()) {
        const Decoded d10 = Decode(f.frame, 0, YCbCr, 10, AVX2);
        for (unsigned bits : {8u, 15u, 16u}) {
            const Decoded d = Decode(f.frame, 0, YCbCr, bits, AVX2);
            const double scale = (bits == 8 ? 256.0 : bits == 15 ? 32769.0 : 65536.0) / 1024.0;
            double worst = 0;
            for (unsigned r = 0; r < d.height; ++r)
                for (unsigned x = 0; x < d.width; ++x)
                    for (unsigned c = f.chroma == 444 ? 1 : 0; c < d.samplesPerPixel; ++c)
                        worst = std::max(
                            worst, std::fabs(d.sample(x, r, c) - d10.sample(x, r, c) * scale));
            EXPECT_LE(worst, scale + 1.0) << f.name << " at " << bits << " bits";
        }
    }
}

// ARGB output of the 4:4:4 frames against a double-precision conversion of
// the 16-bit Y'CbCr decode with the frame's matrix: a wrong weight, range or
// channel order falls far below.
TEST(DecodeFixtures, ARGBMatchesTheConvertedYCbCrDecode) {
    for (const Fixture& f : Fixtures()) {
        if (f.chroma != 444) continue;
        const Matrix m = frameMatrix(f);
        for (OptimizationTarget t : {SSE2, AVX2}) {
            const Decoded ycc = Decode(f.frame, 0, YCbCr, 16, t);
            for (ColorCoding coding : {FullRangeARGB, VideoRangeARGB}) {
                const Decoded argb = Decode(f.frame, 0, coding, 10, t);
                std::vector<double> got, want;
                for (unsigned r = 0; r < ycc.height; ++r) {
                    for (unsigned x = 0; x < ycc.width; ++x) {
                        // 16-bit codes: Y' 4096..60160, chroma centred on 32768.
                        const double y =
                            (ycc.sample(x, r, 1) / 65536.0 * 512.0 - 256.0 + 224.0) / 438.0;
                        const double cb = (ycc.sample(x, r, 2) / 65536.0 * 512.0 - 256.0) / 448.0;
                        const double cr = (ycc.sample(x, r, 3) / 65536.0 * 512.0 - 256.0) / 448.0;
                        double rgb[3];
                        m.toRGB(y, cb, cr, rgb);
                        for (int c = 0; c < 3; ++c) {
                            const double v =
                                coding == FullRangeARGB ? rgb[c] * 1023.0 : rgb[c] * 876.0 + 64.0;
                            want.push_back(std::min(std::max(v, 0.0), 1023.0));
                            got.push_back(argb.sample(x, r, 1 + c));
                        }
                    }
                }
                EXPECT_GT(Psnr(got, want, 1023), 55.0) << f.name << " coding " << coding;
            }
        }
    }
}

// ARGB output at 8 and 16 bits against an ARGB conversion of the source
// planes by the frame's matrix (the figures are printed for the record).
TEST(DecodeFixtures, ARGBAgainstTheConvertedSourcePlanes) {
    for (const Fixture& f : Fixtures()) {
        if (f.chroma != 444) continue;
        const Matrix m = frameMatrix(f);
        for (ColorCoding coding : {FullRangeARGB, VideoRangeARGB}) {
            for (unsigned bits : {8u, 16u}) {
                const double max = bits == 8 ? 255.0 : 65535.0;
                for (OptimizationTarget t : {SSE2, AVX2}) {
                    const Decoded argb = Decode(f.frame, 0, coding, bits, t);
                    std::vector<double> got, want;
                    for (unsigned r = 0; r < f.height; ++r) {
                        for (unsigned x = 0; x < f.width; ++x) {
                            const size_t i = size_t(r) * f.width + x;
                            const double y = (f.y[i] - 64.0) / 876.0,
                                         cb = (f.cb[i] - 512.0) / 896.0,
                                         cr = (f.cr[i] - 512.0) / 896.0;
                            double rgb[3];
                            m.toRGB(y, cb, cr, rgb);
                            for (int c = 0; c < 3; ++c) {
                                const double v =
                                    coding == FullRangeARGB
                                        ? rgb[c] * max
                                        : rgb[c] * (max + 1) * 219.0 / 256.0 + (max + 1) / 16.0;
                                want.push_back(std::min(std::max(v, 0.0), max));
                                got.push_back(argb.sample(x, r, 1 + c));
                            }
                        }
                    }
                    const double psnr = Psnr(got, want, max);
                    std::printf("%-20s %-16s %2u bits %s: %.2f dB\n", f.name.c_str(),
                                coding == FullRangeARGB ? "full-range ARGB" : "video-range ARGB",
                                bits, t == SSE2 ? "sse2" : "avx2", psnr);
                    EXPECT_GT(psnr, 40.0) << f.name;
                }
            }
        }
    }
}
