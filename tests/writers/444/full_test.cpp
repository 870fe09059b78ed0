// The full-size kernels of the 4:4:4 writer (frames without alpha), both
// operations (float and 16-bit samples), once per target, against their scalar
// references: every cut width and height, both pitch signs, guard bytes, every
// depth, coding and matrix; the references against the writer's recipes
// (Writer444FullRecipe); huge and NaN samples; and the 16-bit operation against
// the float one. The documented example values, the kernel choice, the calls
// that write nothing and (Writer444FullCrossTarget) how far the two targets may
// differ are in writers444_full_examples_test.cpp. Where a test
// draws random samples for both targets from one generator, each target's
// instance draws the whole sequence and runs its own share, so every target
// sees the samples it saw when one test ran both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/writer.h"
#include "platform/cpu.h"
#include "support/kernel_harness.h"
#include "support/reference444_full.h"
#include "support/test_support.h"
#include "writers/444/kernels444.h"
#include "support/full444_harness.h"

using namespace vintrel_test::full444;

namespace {

VINTREL_INSTANTIATE_TARGETS(Writer444Full);

// --- the harness ------------------------------------------------------------------

// Every cut width 1..16 and height 1..16, both pitch signs, the macroblock at
// index 0 or 1 of its slice, against the reference, with guard bytes.
// With run false only the samples are drawn.
void SweepAgainstReference(const Config& c, std::mt19937& rng, bool extremes, int* failures,
                           bool run) {
    const size_t bytes = BytesPerSample(c.bits);
    for (size_t h = 1; h <= 16; ++h) {
        for (size_t cut = 1; cut <= 16; ++cut) {
            for (int neg = 0; neg < 2; ++neg) {
                const uint32_t mb = uint32_t((h + cut + neg) % 2);
                const size_t width = mb * 16 + cut;
                const size_t rowBytes = (mb + 1) * 16 * 4 * bytes;
                Samples s;
                Fill(s, rng, extremes);
                if (!run) continue;
                GuardedImage got(rowBytes, 16, neg != 0, 32);
                GuardedImage want(rowBytes, 16, neg != 0, 32);
                RunKernel(c, got, width, h, mb, s);
                RunReference(c, want, width, h, mb, s);
                const std::string diff = FirstDifference(
                    got, want, rowBytes, 16, c,
                    "width " + std::to_string(cut) + " height " + std::to_string(h));
                const bool guardsOk = got.untouchedOutside(rowBytes, h);
                if (!diff.empty() || !guardsOk) {
                    ADD_FAILURE() << Describe(c) << " width " << cut << " (mb " << mb << ") height "
                                  << h << (neg ? " negative pitch" : "") << ": "
                                  << (diff.empty() ? "write outside the view" : diff);
                    if (++*failures > 10) return;
                }
            }
        }
    }
}

TEST_P(Writer444Full, EveryKernelMatchesItsReferenceOverEveryCut) {
    std::mt19937 rng(444);
    int failures = 0;
    for (OptimizationTarget path : vintrel_test::kTargets)
        for (bool fromInt16 : {false, true})
            for (uint32_t bits : kDepths)
                for (uint32_t coding : kCodings) {
                    const Config c{path, fromInt16, bits, coding};
                    SweepAgainstReference(c, rng, /*extremes=*/true, &failures, runs(path));
                    if (failures > 10) return;
                }
}

TEST_P(Writer444Full, EveryMatrixMatchesTheReference) {
    // 1, 6 and 9 by code; any other code by frame height (576: BT.601, 577: BT.709).
    const struct {
        uint32_t matrix;
        size_t frameHeight;
    } matrices[] = {{1, 1080}, {6, 1080}, {9, 1080}, {2, 576}, {2, 577}, {0, 480}, {1, 480}};
    std::mt19937 rng(601);
    int failures = 0;
    for (OptimizationTarget path : vintrel_test::kTargets)
        for (bool fromInt16 : {false, true})
            for (uint32_t bits : kDepths)
                for (uint32_t coding : {FullRangeARGB, VideoRangeARGB})
                    for (const auto& m : matrices) {
                        Config c{path, fromInt16, bits, coding, m.matrix, m.frameHeight};
                        for (size_t cut : {16u, 13u, 8u, 5u}) {
                            for (int rep = 0; rep < 4; ++rep) {
                                Samples s;
                                Fill(s, rng, rep == 3);
                                if (!runs(path)) continue;
                                const size_t rowBytes = 16 * 4 * BytesPerSample(bits);
                                GuardedImage got(rowBytes, 16, rep % 2 == 1, 32);
                                GuardedImage want(rowBytes, 16, rep % 2 == 1, 32);
                                RunKernel(c, got, cut, 16, 0, s);
                                RunReference(c, want, cut, 16, 0, s);
                                const std::string diff = FirstDifference(
                                    got, want, rowBytes, 16, c, "width " + std::to_string(cut));
                                if (!diff.empty() || !got.untouchedOutside(rowBytes, 16)) {
                                    ADD_FAILURE() << Describe(c) << " width " << cut << ": " << diff;
                                    if (++failures > 10) return;
                                }
                            }
                        }
                    }
}

// The writer's recipes and the SSE2 reference agree sample for sample, so the
// reference is the recipe the SSE2 kernels must follow.
TEST(Writer444FullRecipe, SSE2ReferenceIsTheWritersRecipe) {
    std::mt19937 rng(7);
    for (uint32_t bits : kDepths)
        for (uint32_t coding : {YCbCr, FullRangeARGB, VideoRangeARGB}) {
            uint8_t dummy[8];
            vintrel::Slice444MacroblockWriter<SSE2, float> w(
                MakeView(dummy, 64, 1, 1, 4, bits, coding, 6, 1080));
            const auto f = vintrel_test::FieldsOf(w);
            for (int rep = 0; rep < 20; ++rep) {
                Samples s;
                Fill(s, rng, true);
                for (int k = 0; k < 256; ++k) {
                    const float y = s.f[0][k], cb = s.f[1][k], cr = s.f[2][k];
                    const auto p = vintrel_test::ReferencePixel444(f, SSE2, false, true, y, cb, cr);
                    if (coding == YCbCr) {
                        EXPECT_EQ(p.c0, uint32_t(vintrel::ScaleYCbCrSample(w, y))) << y;
                    } else {
                        const auto rgb = vintrel::ConvertYCbCrToRGB(w, y, cb, cr);
                        EXPECT_EQ(p.c0, uint32_t(rgb.r)) << y << " " << cb << " " << cr;
                        EXPECT_EQ(p.c1, uint32_t(rgb.g)) << y << " " << cb << " " << cr;
                        EXPECT_EQ(p.c2, uint32_t(rgb.b)) << y << " " << cb << " " << cr;
                    }
                }
            }
        }
}

// --- clamping of samples far outside the range ---------------------------------

TEST_P(Writer444Full, HugeAndNaNSamplesClamp) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (OptimizationTarget path : {target()})
        for (uint32_t bits : kDepths)
            for (uint32_t coding : {YCbCr, FullRangeARGB, VideoRangeARGB})
                for (uint32_t cols : {16u, 13u, 5u})
                    for (float v : {1e12f, -1e12f, nan}) {
                        const Config c{path, false, bits, coding};
                        Samples s{};
                        for (int k = 0; k < 256; ++k) {
                            s.f[0][k] = v;
                            // ARGB: grey, so only the luma decides
                            s.f[1][k] = s.f[2][k] = coding == YCbCr ? v : 0.0f;
                        }
                        const size_t rowBytes = 16 * 4 * BytesPerSample(bits);
                        GuardedImage img(rowBytes, 16, true, 16);
                        RunKernel(c, img, cols, 16, 0, s);
                        const uint32_t maxSample = bits == 8 ? 255 : bits == 10 ? 1023 : bits == 15 ? 32768 : 65535;
                        const uint32_t want = v > 0 ? maxSample : 0;
                        for (size_t r = 0; r < 16; ++r)
                            for (size_t col = 0; col < cols; ++col)
                                for (int k = 1; k < 4; ++k)
                                    ASSERT_EQ(Stored(img, bits, r, col, k), want)
                                        << Describe(c) << " v " << v << " cols " << cols;
                        EXPECT_TRUE(img.untouchedOutside(cols * 4 * BytesPerSample(bits), 16));
                    }
}

// The operation from 16-bit samples stores what the float operation stores for
// the same whole numbers, wherever both use the same arithmetic: on SSE2 every
// kernel; on AVX2 the AY'CbCr kernels and 8-bit ARGB.
TEST_P(Writer444Full, SixteenBitSamplesMatchFloatSamples) {
    std::mt19937 rng(16);
    for (OptimizationTarget path : vintrel_test::kTargets)
        for (uint32_t bits : kDepths)
            for (uint32_t coding : kCodings) {
                if (path == AVX2 && bits >= 9 && vintrel::IsARGBCoding(coding)) continue;
                for (size_t cut : {16u, 12u, 7u, 1u}) {
                    Samples s;
                    Fill(s, rng, true);
                    if (!runs(path)) continue;
                    for (int c = 0; c < 3; ++c)
                        for (int k = 0; k < 256; ++k) s.f[c][k] = float(s.i[c][k]);
                    const size_t rowBytes = 16 * 4 * BytesPerSample(bits);
                    GuardedImage a(rowBytes, 16, false, 16), b(rowBytes, 16, false, 16);
                    RunKernel({path, false, bits, coding}, a, cut, 16, 0, s);
                    RunKernel({path, true, bits, coding}, b, cut, 16, 0, s);
                    EXPECT_EQ(FirstDifference(b, a, rowBytes, 16, {path, true, bits, coding},
                                              "cut " + std::to_string(cut)),
                              "")
                        << Describe({path, true, bits, coding}) << " cut " << cut;
                }
            }
}

}  // namespace
