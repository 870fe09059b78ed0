// SPDX-License-Identifier: BSD-2-Clause
// Processor feature detection: the AVX2 path needs every feature its mask
// names and the operating system's YMM state, and the library's choice of
// the largest target follows the detection.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/cpu.h"
#include "vintrel/vintrel.h"

TEST(Cpu, FeatureMaskNeedsEveryFeatureItNames) {
    const uint32_t leaf1 =
        (1u << 23) | (1u << 27) | (1u << 28) | (1u << 12);     // popcnt osxsave avx fma
    const uint32_t leaf7 = (1u << 3) | (1u << 8) | (1u << 5);  // bmi1 bmi2 avx2
    const uint32_t ext1 = 1u << 5;                             // lzcnt
    EXPECT_EQ(vintrel::featuresFromCpuid(leaf1, leaf7, ext1, 7) & vintrel::AVX2FeatureMask,
              vintrel::AVX2FeatureMask);
    // No YMM state from the operating system: no AVX, so no AVX2 path.
    EXPECT_NE(vintrel::featuresFromCpuid(leaf1, leaf7, ext1, 3) & vintrel::AVX2FeatureMask,
              vintrel::AVX2FeatureMask);
    EXPECT_NE(
        vintrel::featuresFromCpuid(leaf1 & ~(1u << 27), leaf7, ext1, 7) & vintrel::AVX2FeatureMask,
        vintrel::AVX2FeatureMask);
    EXPECT_NE(
        vintrel::featuresFromCpuid(leaf1, leaf7 & ~(1u << 8), ext1, 7) & vintrel::AVX2FeatureMask,
        vintrel::AVX2FeatureMask);
    EXPECT_NE(vintrel::featuresFromCpuid(leaf1, leaf7, 0, 7) & vintrel::AVX2FeatureMask,
              vintrel::AVX2FeatureMask);
    EXPECT_NE(vintrel::featuresFromCpuid(0, 0, 0, 0), 0u);  // never 0 once initialised
    EXPECT_EQ(ProResDecoderInterface::GetMaxOptType() == AVX2, vintrel::hasAVX2Path());
    EXPECT_NE(vintrel::cpuFeatureIndicator.load(), 0u);
}
