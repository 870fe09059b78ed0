// The full-size operation from 16-bit samples of the 4:4:4:4 writer (frames
// with alpha), all sixteen kernels, once per target (Writer4444Int16.*/SSE2,
// .../AVX2), against their per-path scalar references: every cut width and height, both pitch signs, an alpha
// row stride wider than the view, guard bytes, every depth, coding and stream
// alpha depth; every 16-bit sample and alpha value on each path; the
// addressing of the alpha plane; and the references against the writer's
// recipes (Writer4444Int16Recipe). The documented example values, the two
// targets against each other, the kernel choice and the calls that write
// nothing are in writers4444_int16_examples_test.cpp. Where a test draws random samples
// for both targets from one generator, each target's instance draws the whole
// sequence and runs its own share.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/writer.h"
#include "platform/cpu.h"
#include "support/kernel_harness.h"
#include "support/reference4444_int16.h"
#include "support/test_support.h"
#include "writers/4444/kernels4444.h"
#include "support/int16_4444_harness.h"

using namespace vintrel_test::int16_4444;

namespace {

VINTREL_INSTANTIATE_TARGETS(Writer4444Int16);

// --- the harness ------------------------------------------------------------------

// Every cut width 1..16 and height 1..16, both pitch signs, the macroblock at
// index 0 or 1 of its slice, an alpha row stride at or beyond the slice's
// full width, against the reference, with guard bytes.
// With run false only the samples are drawn.
void SweepAgainstReference(const Config& c, std::mt19937& rng, int* failures, bool run) {
    const size_t bytes = BytesPerSample(c.bits);
    for (size_t h = 1; h <= 16; ++h)
        for (size_t cut = 1; cut <= 16; ++cut)
            for (int neg = 0; neg < 2; ++neg) {
                const uint32_t mb = uint32_t((h + cut + neg) % 2);
                const size_t width = mb * 16 + cut;
                const size_t rowBytes = (mb + 1) * 16 * 4 * bytes;
                const size_t stride = (mb + 1) * 16 + 16 * ((h + cut) % 3);
                Input in(stride, h);
                Fill(in, rng, c.alphaBits == 16);
                if (!run) continue;
                GuardedImage got(rowBytes, 16, neg != 0, 32);
                GuardedImage want(rowBytes, 16, neg != 0, 32);
                RunKernel(c, got, width, h, mb, in);
                RunReference(c, want, width, h, mb, in);
                const std::string diff = FirstDifference(
                    got, want, rowBytes, 16, c,
                    "width " + std::to_string(cut) + " height " + std::to_string(h));
                const bool guardsOk = got.untouchedOutside(rowBytes, h);
                if (!diff.empty() || !guardsOk) {
                    ADD_FAILURE() << Describe(c) << " width " << cut << " (mb " << mb << ") height "
                                  << h << " stride " << stride << (neg ? " negative pitch" : "")
                                  << ": " << (diff.empty() ? "write outside the view" : diff);
                    if (++*failures > 10) return;
                }
            }
}

TEST_P(Writer4444Int16, EveryKernelMatchesItsReferenceOverEveryCut) {
    std::mt19937 rng(4444);
    int failures = 0;
    for (OptimizationTarget path : vintrel_test::kTargets)
        for (uint32_t bits : kDepths)
            for (uint32_t coding : kCodings)
                for (unsigned alphaBits : {16u, 8u}) {
                    SweepAgainstReference({path, bits, coding, alphaBits}, rng, &failures, runs(path));
                    if (failures > 10) return;
                }
}

TEST_P(Writer4444Int16, EveryMatrixMatchesTheReference) {
    // 1, 6 and 9 by code; any other code by frame height (576: BT.601, 577: BT.709).
    const struct {
        uint32_t matrix;
        size_t frameHeight;
    } matrices[] = {{1, 1080}, {6, 1080}, {9, 1080}, {2, 576}, {2, 577}};
    std::mt19937 rng(709);
    int failures = 0;
    for (OptimizationTarget path : vintrel_test::kTargets)
        for (uint32_t bits : kDepths)
            for (uint32_t coding : {FullRangeARGB, VideoRangeARGB})
                for (const auto& m : matrices)
                    for (size_t cut : {16u, 13u, 8u, 5u}) {
                        const Config c{path, bits, coding, 16, m.matrix, m.frameHeight};
                        Input in(32, 16);
                        Fill(in, rng, true);
                        if (!runs(path)) continue;
                        const size_t rowBytes = 16 * 4 * BytesPerSample(bits);
                        GuardedImage got(rowBytes, 16, cut % 2 == 1, 32);
                        GuardedImage want(rowBytes, 16, cut % 2 == 1, 32);
                        RunKernel(c, got, cut, 16, 0, in);
                        RunReference(c, want, cut, 16, 0, in);
                        const std::string diff = FirstDifference(
                            got, want, rowBytes, 16, c, "width " + std::to_string(cut));
                        if (!diff.empty() || !got.untouchedOutside(rowBytes, 16)) {
                            ADD_FAILURE() << Describe(c) << " width " << cut << ": " << diff;
                            if (++failures > 10) return;
                        }
                    }
}

// Every 16-bit sample value in each component and every 16-bit alpha value
// pass through each kernel on each of its paths: a complete macroblock (every
// half-row complete), one cut to 12 columns (complete left, four-pixel right
// runs) and one cut to 7 (short half-rows with a run of four and single
// pixels).
TEST_P(Writer4444Int16, EverySampleAndAlphaValueOnEveryPath) {
    int failures = 0;
    for (OptimizationTarget path : {target()})
        for (uint32_t bits : kDepths)
            for (uint32_t coding : {YCbCr, FullRangeARGB, VideoRangeARGB})
                for (unsigned alphaBits : {16u, 8u})
                    for (size_t cut : {16u, 12u, 7u}) {
                        const Config c{path, bits, coding, alphaBits};
                        const size_t rowBytes = 16 * 4 * BytesPerSample(bits);
                        uint32_t next = 0;
                        while (next < 65536u) {
                            Input in(16, 16);
                            for (size_t r = 0; r < 16; ++r)
                                for (size_t col = 0; col < cut; ++col) {
                                    const uint32_t v = next < 65536u ? next : 0u;
                                    ++next;
                                    const size_t i = (r % 8) * 8 + (col % 8);
                                    const size_t luma = (2 * (r / 8) + (col / 8)) * 64 + i;
                                    const size_t chroma = (2 * (col / 8) + (r / 8)) * 64 + i;
                                    // three different orders of the 65536 values
                                    in.s[0][luma] = int16_t(uint16_t(v));
                                    in.s[1][chroma] = int16_t(uint16_t(v * 40503u));
                                    in.s[2][chroma] = int16_t(uint16_t(v + 32768u));
                                    in.alpha[r * 16 + col] = uint16_t(v * 3u + 7u);
                                }
                            GuardedImage got(rowBytes, 16, false, 16);
                            GuardedImage want(rowBytes, 16, false, 16);
                            RunKernel(c, got, cut, 16, 0, in);
                            RunReference(c, want, cut, 16, 0, in);
                            const std::string diff = FirstDifference(
                                got, want, rowBytes, 16, c,
                                "cut " + std::to_string(cut) + " from value " + std::to_string(next));
                            if (!diff.empty() || !got.untouchedOutside(cut * 4 * BytesPerSample(bits), 16)) {
                                ADD_FAILURE() << Describe(c) << " cut " << cut << " from value "
                                              << next << ": " << diff;
                                if (++failures > 10) return;
                                break;
                            }
                        }
                    }
}

// The SSE2 reference is the writer's own recipes (ScaleYCbCrSample,
// ConvertYCbCrToRGB with G's Cb term added to y first, ScaleAlpha) for every
// 16-bit value.
TEST(Writer4444Int16Recipe, SSE2ReferenceIsTheWritersRecipe) {
    std::mt19937 rng(8);
    std::uniform_int_distribution<int> any16(-32768, 32767);
    for (uint32_t bits : kDepths)
        for (uint32_t coding : {YCbCr, FullRangeARGB, VideoRangeARGB}) {
            uint8_t dummy[8];
            vintrel::Slice4444MacroblockWriter<SSE2, float> w(
                MakeView(dummy, 64, 1, 1, 4, bits, coding, 6, 1080), 16, 16);
            const ref::Fields f = ref::FieldsOf(w);
            const uint32_t mask = bits >= 9 ? 0xFFFFu : 0xFFu;
            for (int v = -32768; v <= 32767; ++v) {
                const int16_t y = int16_t(v), cb = int16_t(any16(rng)), cr = int16_t(any16(rng));
                const uint16_t a = uint16_t(v + 32768);
                for (bool a16 : {true, false}) {
                    const ref::Pixel p = ref::ReferencePixel(f, SSE2, a16, false, y, cb, cr, a);
                    const uint32_t alpha = a16 ? vintrel::ScaleAlpha16(w, a) : vintrel::ScaleAlpha8(w, a);
                    ASSERT_EQ(p.a, alpha & mask) << a;
                    if (coding == YCbCr) {
                        ASSERT_EQ(p.c0, uint32_t(vintrel::ScaleYCbCrSample(w, float(y))) & mask) << y;
                    } else {
                        const auto rgb = vintrel::ConvertYCbCrToRGB(w, float(y), float(cb), float(cr));
                        ASSERT_EQ(p.c0, uint32_t(rgb.r) & mask) << y << " " << cb << " " << cr;
                        ASSERT_EQ(p.c1, uint32_t(rgb.g) & mask) << y << " " << cb << " " << cr;
                        ASSERT_EQ(p.c2, uint32_t(rgb.b) & mask) << y << " " << cb << " " << cr;
                    }
                }
            }
        }
}

// Alpha addressing without a reference: at 16 bits with 16-bit stream alpha
// every kernel stores the alpha value itself, so each pixel's A names the
// plane position it came from (mb x 16 + row x alphaRowStride + column).
TEST_P(Writer4444Int16, AlphaComesFromThePixelsPlanePosition) {
    for (OptimizationTarget path : {target()})
        for (uint32_t coding : {YCbCr, FullRangeARGB})
            for (uint32_t mb : {0u, 2u})
                for (size_t cut : {16u, 12u, 8u, 3u})
                    for (size_t h : {16u, 9u, 1u})
                        for (int neg = 0; neg < 2; ++neg) {
                            const Config c{path, 16, coding, 16};
                            const size_t stride = (mb + 1) * 16 + 48;
                            Input in(stride, h);
                            for (size_t i = 0; i < in.alpha.size(); ++i) in.alpha[i] = uint16_t(i * 7 + 1);
                            const size_t rowBytes = (mb + 1) * 16 * 8;
                            GuardedImage img(rowBytes, 16, neg != 0, 16);
                            RunKernel(c, img, mb * 16 + cut, h, mb, in);
                            for (size_t r = 0; r < h; ++r)
                                for (size_t col = 0; col < cut; ++col)
                                    ASSERT_EQ(Stored(img, 16, r, mb * 16 + col, 0),
                                              in.alpha[mb * 16 + r * stride + col])
                                        << Describe(c) << " mb " << mb << " cut " << cut << " row " << r
                                        << " col " << col;
                            // nothing left of the macroblock, below its rows or right of its cut
                            EXPECT_TRUE(img.untouchedOutside(rowBytes, h)) << Describe(c);
                            for (size_t r = 0; r < h; ++r)
                                for (size_t x = 0; x < rowBytes; ++x) {
                                    const bool inside = x >= mb * 16 * 8 && x < (mb * 16 + cut) * 8;
                                    if (!inside) {
                                        ASSERT_EQ(img.row(r)[x], GuardedImage::kGuard);
                                    }
                                }
                        }
}

// The two single-precision reciprocals of the AVX2 eight-pixel byte path.
TEST(Writer4444Int16Recipe, SinglePrecisionReciprocals) {
    EXPECT_EQ(double(1.0f / 438.0f), 0.00228310492821037769317626953125);
    EXPECT_EQ(double(1.0f / 448.0f), 0.00223214295692741870880126953125);
}

}  // namespace
