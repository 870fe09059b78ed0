// The shared part of the tests of the reduced-size kernels of the 4:4:4 writer
// (writers444_reduced_test.cpp and writers444_reduced_examples_test.cpp): the
// list of kernels, the writer settings each kernel can meet, and the sample
// blocks and their generators.
#ifndef VINTREL_TESTS_SUPPORT_REDUCED444_CASES_H
#define VINTREL_TESTS_SUPPORT_REDUCED444_CASES_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/cpu.h"
#include "support/kernel_harness.h"
#include "support/reference444_reduced.h"
#include "support/test_support.h"
#include "writers/444/kernels444.h"
#include "writers/444/reduced444.h"

namespace vintrel_test {
namespace reduced444 {

struct KernelEntry {
    const char* name;
    Reduced444Kernel id;
    vintrel::MacroblockKernel<SSE2> sse2;
    vintrel::MacroblockKernel<AVX2> avx2;
};

#define VINTREL_ENTRY(id, name) \
    { #id, Reduced444Kernel::id, vintrel::sse2::name, vintrel::avx2::name }
inline const KernelEntry kKernels[] = {
    VINTREL_ENTRY(HalfARGBU8, Write444HalfARGBU8FromInt16),
    VINTREL_ENTRY(HalfAYCbCrU8, Write444HalfAYCbCrU8FromInt16),
    VINTREL_ENTRY(HalfARGBU16, Write444HalfARGBU16FromInt16),
    VINTREL_ENTRY(HalfAYCbCrU16FromInt16, Write444HalfAYCbCrU16FromInt16),
    VINTREL_ENTRY(QuarterARGBU8, Write444QuarterARGBU8FromInt16),
    VINTREL_ENTRY(QuarterAYCbCrU8, Write444QuarterAYCbCrU8FromInt16),
    VINTREL_ENTRY(EighthARGBU8, Write444EighthARGBU8FromInt16),
    VINTREL_ENTRY(EighthAYCbCrU8, Write444EighthAYCbCrU8FromInt16),
    VINTREL_ENTRY(HalfAYCbCrU16, Write444HalfAYCbCrU16),
    VINTREL_ENTRY(QuarterAYCbCrU16, Write444QuarterAYCbCrU16),
    VINTREL_ENTRY(EighthAYCbCrU16, Write444EighthAYCbCrU16),
};
#undef VINTREL_ENTRY

// Writer settings: depth, coding, colour matrix and frame height (the matrix
// fallback), and the view's reduction.
struct WriterSetup {
    uint32_t bits, coding, matrix;
    size_t frameHeight;
};

inline std::string Describe(const WriterSetup& s) {
    return "bits " + std::to_string(s.bits) + " coding " + std::to_string(s.coding) + " matrix " +
           std::to_string(s.matrix) + "/" + std::to_string(s.frameHeight);
}

// Every depth and coding a kernel can be called with: the 8-bit kernels at 8
// bits, the 16-bit ones at 10, 15 and 16; the Y'CbCr codings, both ARGB
// codings and an unknown value, the ARGB ones under every colour matrix
// (and the height fallback of an unknown matrix code on both sides of 577).
inline std::vector<WriterSetup> SetupsFor(const Reduced444Info& info) {
    std::vector<WriterSetup> out;
    const std::vector<uint32_t> depths =
        info.u16Output ? std::vector<uint32_t>{10, 15, 16} : std::vector<uint32_t>{8};
    const uint32_t codings[] = {YCbCr, FullRangeARGB, VideoRangeARGB, YCbCr444ReducedDeep,
                                YCbCr422ReducedDeep, 9};
    for (uint32_t bits : depths)
        for (uint32_t coding : codings) {
            if (coding == FullRangeARGB || coding == VideoRangeARGB) {
                out.push_back({bits, coding, 1, 1080});
                out.push_back({bits, coding, 6, 1080});
                out.push_back({bits, coding, 9, 1080});
                out.push_back({bits, coding, 2, 576});
                out.push_back({bits, coding, 2, 577});
            } else {
                out.push_back({bits, coding, 1, 1080});
            }
        }
    return out;
}

// One macroblock's samples for all three components, raw aligned storage of
// int16_t or float.
struct Samples {
    alignas(32) unsigned char y[64 * 4], cb[64 * 4], cr[64 * 4];
};

inline const int16_t kEdgeInt16[] = {-32768, 32767, -4096, 4096, -1024, 1023, -512, 511, -257, -256,
                                 -255,   -225,  -224,  -223, -151,  -5,   -2,   -1,  0,    1,
                                 213,    214,   252,   253,  254,   255,  256,  257, -364, -235};

inline const float kExtremeFloat[] = {std::numeric_limits<float>::quiet_NaN(),
                               -std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::max(),
                               -std::numeric_limits<float>::max(),
                               1e30f, -1e30f, 2e9f, -2e9f, 1e9f, -1e9f, 1e8f, -1e8f,
                               1e-40f, -1e-40f, -0.0f, 0.0f, -256.0f, -255.75f, -256.5f,
                               -1.0f, 255.0f, 255.25f, 255.5f, 255.75f, 255.9921875f, 256.0f,
                               256.25f, 127.999992f, -0.25f, 0.5f, 0.25f};

// Sample set kinds: random in the coded range, random over the whole type,
// and extreme values cycled across the macroblock.
enum class Fill { Typical, Wide, Extreme };

inline void FillSamples(Samples& s, bool isFloat, Fill fill, std::mt19937& rng) {
    unsigned char* comps[3] = {s.y, s.cb, s.cr};
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < 64; ++i) {
            if (isFloat) {
                float v;
                if (fill == Fill::Typical)
                    v = std::uniform_real_distribution<float>(-300.0f, 300.0f)(rng);
                else if (fill == Fill::Wide)
                    v = static_cast<float>(std::uniform_int_distribution<int>(-300, 300)(rng)) +
                        0.25f * static_cast<float>(std::uniform_int_distribution<int>(0, 3)(rng));
                else
                    v = kExtremeFloat[(i * 7 + c * 5 + rng() % 3) %
                                      (sizeof kExtremeFloat / sizeof kExtremeFloat[0])];
                std::memcpy(comps[c] + 4 * i, &v, 4);
            } else {
                int16_t v;
                if (fill == Fill::Typical)
                    v = static_cast<int16_t>(std::uniform_int_distribution<int>(-600, 600)(rng));
                else if (fill == Fill::Wide)
                    v = static_cast<int16_t>(std::uniform_int_distribution<int>(-32768, 32767)(rng));
                else
                    v = kEdgeInt16[(i * 7 + c * 5 + rng() % 3) %
                                      (sizeof kEdgeInt16 / sizeof kEdgeInt16[0])];
                std::memcpy(comps[c] + 2 * i, &v, 2);
            }
        }
    }
}

inline uint32_t ReadSample(const uint8_t* p, bool u16) {
    if (!u16) return *p;
    uint16_t w;
    std::memcpy(&w, p, 2);
    return w;
}

}  // namespace reduced444
}  // namespace vintrel_test

#endif
