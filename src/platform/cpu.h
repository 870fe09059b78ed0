// SPDX-License-Identifier: BSD-2-Clause
// Processor feature detection behind the choice of code path.
#ifndef VINTREL_PLATFORM_CPU_H
#define VINTREL_PLATFORM_CPU_H

#include <atomic>
#include <cstdint>

namespace vintrel {

// Feature bits of cpuFeatureIndicator. Bit 0 is set by every initialisation,
// so the indicator is never 0 once initialised.
enum CpuFeatureBit : uint32_t {
    kCpuInitialised = 1u << 0,
    kCpuPOPCNT = 1u << 12,
    kCpuAVX = 1u << 16,  // only with operating-system support for the YMM state
    kCpuFMA = 1u << 18,
    kCpuBMI = 1u << 19,  // BMI1 and BMI2 together
    kCpuLZCNT = 1u << 20,
    kCpuAVX2 = 1u << 23,
};

// Every feature the AVX2 code path needs.
constexpr uint32_t AVX2FeatureMask = 0x9d1000;
static_assert(AVX2FeatureMask == (kCpuPOPCNT | kCpuAVX | kCpuFMA | kCpuBMI | kCpuLZCNT | kCpuAVX2),
              "feature mask");

// 0 until initialised. Concurrent initialisations store the same value.
extern std::atomic<uint32_t> cpuFeatureIndicator;

// Reads the processor's features (CPUID, XGETBV) into cpuFeatureIndicator.
void initCPUFeatureIndicator();

// The detected features, initialising the indicator on first use.
uint32_t cpuFeatures();

// True when every feature of AVX2FeatureMask is present.
inline bool hasAVX2Path() { return (cpuFeatures() & AVX2FeatureMask) == AVX2FeatureMask; }

// Detection from raw CPUID/XGETBV words, exposed for tests: leaf 1 ECX, leaf 7
// EBX, extended leaf 0x80000001 ECX, and XCR0 (0 when OSXSAVE is absent).
uint32_t featuresFromCpuid(uint32_t leaf1Ecx, uint32_t leaf7Ebx, uint32_t ext1Ecx, uint64_t xcr0);

}  // namespace vintrel

#endif
