// The "CbY'CrY'" writer kernels of each target against their scalar
// references: every slot, depth, visible column count and height, both pitch
// signs, random and extreme samples, guard bytes around the buffer; every
// 16-bit input and the rounding edges at 15 bits. The tests run once per
// target (".../SSE2", ".../AVX2"); Writer422CrossTarget compares the two
// targets' bytes. The documented values, the sample layout and the kernel of
// each slot are in writers422_layout_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/writer.h"
#include "platform/cpu.h"
#include "support/kernel_harness.h"
#include "support/reference422.h"
#include "support/test_support.h"
#include "writers/422/kernels422.h"
#include "support/writer422_harness.h"

using namespace vintrel_test::writer422;

namespace {

VINTREL_INSTANTIATE_TARGETS(Writer422);


// For every depth and slot with a kernel and every cut and sample kind, the
// kernel's image must equal its reference's and nothing outside the
// macroblock's visible rectangle may change.
TEST_P(Writer422, EveryKernelMatchesItsReferenceOverCutsPitchesAndSamples) {
    const OptimizationTarget t = target();
    bool any[4][8] = {};
    SweepCuts([&](uint32_t bits, int slot, const ViewCut& cut, SampleKind kind, const Blocks& blocks) {
        if (HasFailure()) return;
        const unsigned s = kSlots[slot].downscaleLog2;
        const size_t m = 16u >> s, bps = bits >= 9 ? 2 : 1;
        const size_t rowBytes = (cut.mb + 1) * m * 2 * bps;
        const size_t width = cut.width(m);
        GuardedImage img(rowBytes, m, cut.negativePitch);
        GuardedImage ref(rowBytes, m, cut.negativePitch);
        const PixelBuffer v = ViewFor(img, width, cut.height, bits, s);
        if (!RunSlotOn(t, v, slot, cut.mb, blocks)) return;
        any[DepthIndex(bits)][slot] = true;
        const bool i16 = kSlots[slot].int16Input;
        vintrel_test::Reference422Macroblock(ParamsFor(ViewFor(ref, width, cut.height, bits, s), t),
                                             s, i16, cut.mb, blocks.y(i16), blocks.cb(i16),
                                             blocks.cr(i16));
        const vintrel_test::KernelCase what{KernelName(slot), t, Geometry(bits, cut),
                                            vintrel_test::sampleKindName(kind)};
        ASSERT_TRUE(vintrel_test::sameImage(img, ref, rowBytes, m, what, bps, 2));
        const size_t written = width * 2 * bps;
        ASSERT_TRUE(img.untouchedOutside(written, cut.height)) << what.geometry;
        ASSERT_TRUE(ref.untouchedOutside(written, cut.height)) << what.geometry;
    });
    // Slots 1 and 2 always hold a kernel; 3-5 only at 8 bits, 6-8 only deeper.
    for (int d = 0; d < 4; ++d)
        for (int slot = 0; slot < 8; ++slot)
            EXPECT_EQ(any[d][slot], slot < 2 || (slot < 5) == (d == 0)) << kDepths[d] << " " << slot;
}

// Every signed 16-bit value through every kernel from 16-bit samples (slots
// 2 to 5), at every depth, from the first sample pattern `first` of the sweep.
// Calls f(bits, slot, first, blocks).
template <typename F>
void SweepEveryInt16(F&& f) {
    for (uint32_t bits : kDepths) {
        for (int slot = 1; slot < 5; ++slot) {
            Blocks blocks(kSlots[slot].downscaleLog2);
            const size_t perBlock = blocks.yi.size() + blocks.cbi.size() + blocks.cri.size();
            for (size_t first = 0; first < 65536; first += perBlock) {
                vintrel_test::fillEveryInt16({blocks.yi.data(), blocks.cbi.data(), blocks.cri.data()},
                                             {blocks.yi.size(), blocks.cbi.size(), blocks.cri.size()},
                                             first);
                f(bits, slot, first, blocks);
            }
        }
    }
}

// Every signed 16-bit value against the reference (the 8-bit integer form
// of the AVX2 kernels included).
TEST_P(Writer422, EverySixteenBitInputConvertsLikeTheFloatSteps) {
    const OptimizationTarget t = target();
    SweepEveryInt16([&](uint32_t bits, int slot, size_t first, const Blocks& blocks) {
        if (HasFailure()) return;
        const unsigned s = kSlots[slot].downscaleLog2;
        const size_t m = 16u >> s, bps = bits >= 9 ? 2 : 1;
        GuardedImage img(m * 2 * bps, m, false);
        GuardedImage ref(m * 2 * bps, m, false);
        if (!RunSlotOn(t, ViewFor(img, m, m, bits, s), slot, 0, blocks)) return;
        vintrel_test::Reference422Macroblock(ParamsFor(ViewFor(ref, m, m, bits, s), t), s, true, 0,
                                             blocks.y(true), blocks.cb(true), blocks.cr(true));
        const vintrel_test::KernelCase what{KernelName(slot), t,
                                            std::to_string(bits) + " bits, whole macroblock",
                                            "int16 patterns from " + std::to_string(first)};
        ASSERT_TRUE(vintrel_test::sameImage(img, ref, m * 2 * bps, m, what, bps, 2));
    });
}

// At 15 bits (ycbcrScale 64.001953125) the fused and the two-rounding forms
// of (v + 256) * ycbcrScale + 0.5 must round down to the same integer. The
// samples sit within a few units in the last place of every product k - 0.5,
// where the two forms could part. Calls f(first, blocks) for each macroblock
// of them.
template <typename F>
void SweepRoundingEdgesAt15Bits(F&& f) {
    const float scale = 64.001953125f;
    Blocks blocks(0);
    std::vector<float> samples;
    for (int k = 1; k <= 32769; k += 1) {
        const float a = static_cast<float>((k - 0.5) / double(scale));
        float lo = a, hi = a;
        for (int u = 0; u < 4; ++u) {
            lo = std::nextafter(lo, -1.0f);
            hi = std::nextafter(hi, 1e9f);
        }
        for (float x = lo; x <= hi; x = std::nextafter(x, 1e9f)) samples.push_back(x - 256.0f);
    }
    for (size_t first = 0; first < samples.size(); first += 512) {
        size_t i = first;
        for (auto* plane : {&blocks.yf, &blocks.cbf, &blocks.crf})
            for (float& x : *plane) x = samples[i++ % samples.size()];
        f(first, blocks);
    }
}

// Each target against the other target's arithmetic.
TEST_P(Writer422, FusedAndTwoRoundingFormsAgreeNearEveryRoundingEdgeAt15Bits) {
    const OptimizationTarget t = target();
    const SampleArithmetic other = ArithmeticOf(t == SSE2 ? AVX2 : SSE2);
    SweepRoundingEdgesAt15Bits([&](size_t first, const Blocks& blocks) {
        if (HasFailure()) return;
        GuardedImage img(64, 16, false), ref(64, 16, false);
        ASSERT_TRUE(RunSlotOn(t, ViewFor(img, 16, 16, 15, 0), 0, 0, blocks));
        vintrel_test::Reference422Macroblock(ParamsFor(ViewFor(ref, 16, 16, 15, 0), other), 0,
                                             false, 0, blocks.y(false), blocks.cb(false),
                                             blocks.cr(false));
        ASSERT_TRUE(vintrel_test::sameImage(img, ref, 64, 16,
                                            {KernelName(0), t, "15 bits, whole macroblock",
                                             "rounding edges from " + std::to_string(first)},
                                            2, 2));
    });
}

// The two targets store the same bytes for the same samples: over the sweep
// of cuts, every 16-bit input and the rounding edges at 15 bits.
TEST(Writer422CrossTarget, AVX2StoresTheBytesOfSSE2OverCutsPitchesAndSamples) {
    VINTREL_REQUIRE_AVX2();
    SweepCuts([&](uint32_t bits, int slot, const ViewCut& cut, SampleKind kind, const Blocks& blocks) {
        if (::testing::Test::HasFailure()) return;
        const unsigned s = kSlots[slot].downscaleLog2;
        const size_t m = 16u >> s, bps = bits >= 9 ? 2 : 1;
        const size_t rowBytes = (cut.mb + 1) * m * 2 * bps;
        GuardedImage sse2(rowBytes, m, cut.negativePitch), avx2(rowBytes, m, cut.negativePitch);
        if (!RunSlotOn(SSE2, ViewFor(sse2, cut.width(m), cut.height, bits, s), slot, cut.mb,
                       blocks))
            return;
        ASSERT_TRUE(RunSlotOn(AVX2, ViewFor(avx2, cut.width(m), cut.height, bits, s), slot,
                              cut.mb, blocks));
        ASSERT_TRUE(vintrel_test::sameImage(avx2, sse2, rowBytes, m,
                                            {KernelName(slot), AVX2, Geometry(bits, cut),
                                             vintrel_test::sampleKindName(kind)},
                                            bps, 2));
    });
}

TEST(Writer422CrossTarget, AVX2StoresTheBytesOfSSE2ForEverySixteenBitInput) {
    VINTREL_REQUIRE_AVX2();
    SweepEveryInt16([&](uint32_t bits, int slot, size_t first, const Blocks& blocks) {
        if (::testing::Test::HasFailure()) return;
        const unsigned s = kSlots[slot].downscaleLog2;
        const size_t m = 16u >> s, bps = bits >= 9 ? 2 : 1;
        GuardedImage sse2(m * 2 * bps, m, false), avx2(m * 2 * bps, m, false);
        if (!RunSlotOn(SSE2, ViewFor(sse2, m, m, bits, s), slot, 0, blocks)) return;
        ASSERT_TRUE(RunSlotOn(AVX2, ViewFor(avx2, m, m, bits, s), slot, 0, blocks));
        ASSERT_TRUE(vintrel_test::sameImage(avx2, sse2, m * 2 * bps, m,
                                            {KernelName(slot), AVX2,
                                             std::to_string(bits) + " bits, whole macroblock",
                                             "int16 patterns from " + std::to_string(first)},
                                            bps, 2));
    });
}

TEST(Writer422CrossTarget, AVX2StoresTheBytesOfSSE2NearEveryRoundingEdgeAt15Bits) {
    VINTREL_REQUIRE_AVX2();
    SweepRoundingEdgesAt15Bits([&](size_t first, const Blocks& blocks) {
        if (::testing::Test::HasFailure()) return;
        GuardedImage sse2(64, 16, false), avx2(64, 16, false);
        ASSERT_TRUE(RunSlotOn(SSE2, ViewFor(sse2, 16, 16, 15, 0), 0, 0, blocks));
        ASSERT_TRUE(RunSlotOn(AVX2, ViewFor(avx2, 16, 16, 15, 0), 0, 0, blocks));
        ASSERT_TRUE(vintrel_test::sameImage(avx2, sse2, 64, 16,
                                            {KernelName(0), AVX2, "15 bits, whole macroblock",
                                             "rounding edges from " + std::to_string(first)},
                                            2, 2));
    });
}

}  // namespace
