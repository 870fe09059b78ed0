// SPDX-License-Identifier: BSD-2-Clause
#include "platform/cpu.h"

#include <cpuid.h>

namespace vintrel {

std::atomic<uint32_t> cpuFeatureIndicator{0};

uint32_t featuresFromCpuid(uint32_t leaf1Ecx, uint32_t leaf7Ebx, uint32_t ext1Ecx, uint64_t xcr0) {
    uint32_t f = kCpuInitialised;
    const bool osxsave = (leaf1Ecx >> 27) & 1;
    // The YMM state must be enabled by the operating system (XCR0 bits 1, 2).
    const bool ymmState = osxsave && (xcr0 & 6) == 6;
    if ((leaf1Ecx >> 23) & 1) f |= kCpuPOPCNT;
    if (((leaf1Ecx >> 28) & 1) && ymmState) f |= kCpuAVX;
    // FMA and AVX2 are recorded without the YMM check. A test against the whole AVX2FeatureMask
    // still fails without YMM state, because that mask includes kCpuAVX.
    if ((leaf1Ecx >> 12) & 1) f |= kCpuFMA;
    if (((leaf7Ebx >> 3) & 1) && ((leaf7Ebx >> 8) & 1)) f |= kCpuBMI;
    if ((ext1Ecx >> 5) & 1) f |= kCpuLZCNT;
    if ((leaf7Ebx >> 5) & 1) f |= kCpuAVX2;
    return f;
}

void initCPUFeatureIndicator() {
    unsigned a, b, c, d;
    uint32_t leaf1Ecx = 0, leaf7Ebx = 0, ext1Ecx = 0;
    uint64_t xcr0 = 0;
    const unsigned maxLeaf = __get_cpuid_max(0, nullptr);
    if (maxLeaf >= 1 && __get_cpuid(1, &a, &b, &c, &d)) leaf1Ecx = c;
    if (maxLeaf >= 7) {
        __cpuid_count(7, 0, a, b, c, d);
        leaf7Ebx = b;
    }
    if (unsigned(__get_cpuid_max(0x80000000u, nullptr)) >= 0x80000001u &&
        __get_cpuid(0x80000001u, &a, &b, &c, &d))
        ext1Ecx = c;
    // XGETBV raises an invalid-opcode fault unless OSXSAVE is set, so xcr0 otherwise stays 0 and
    // kCpuAVX is withheld.
    if ((leaf1Ecx >> 27) & 1) {
        uint32_t lo, hi;
        __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        xcr0 = (uint64_t(hi) << 32) | lo;
    }
    cpuFeatureIndicator.store(featuresFromCpuid(leaf1Ecx, leaf7Ebx, ext1Ecx, xcr0),
                              std::memory_order_relaxed);
}

uint32_t cpuFeatures() {
    uint32_t f = cpuFeatureIndicator.load(std::memory_order_relaxed);
    while (f == 0) {
        initCPUFeatureIndicator();
        f = cpuFeatureIndicator.load(std::memory_order_relaxed);
    }
    return f;
}

}  // namespace vintrel
