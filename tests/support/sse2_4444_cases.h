// The shared part of the tests of the SSE2 full-size kernels of the 4:4:4:4
// writer (writers4444_sse2_test.cpp and writers4444_sse2_values_test.cpp): the
// list of kernels with their references, the depths and codings that install
// each, macroblock samples and alpha, and the shape of a call.
#ifndef VINTREL_TESTS_SUPPORT_SSE2_4444_CASES_H
#define VINTREL_TESTS_SUPPORT_SSE2_4444_CASES_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/writer.h"
#include "support/reference4444_full.h"
#include "support/test_support.h"
#include "writers/4444/kernels4444.h"

namespace vintrel_test {
namespace sse2_4444 {

using ::PixelBuffer;
using vintrel_test::GuardedImage;
using vintrel_test::MakeView;
using Writer4444 = vintrel::Slice4444MacroblockWriter<SSE2, float>;
using Kernel = vintrel::MacroblockKernel<SSE2>;

struct KernelCase {
    const char* name;
    Kernel kernel;
    Kernel reference;
    bool argb;   // A, R, G, B; else A, Y', Cb, Cr
    bool words;  // 16-bit words; else bytes
    unsigned alphaBits;
};

inline const KernelCase kKernels[] = {
    {"Write4444ARGBU16A16", vintrel::sse2::Write4444ARGBU16A16, ref::sse2::Write4444ARGBU16A16,
     true, true, 16},
    {"Write4444ARGBU16A8", vintrel::sse2::Write4444ARGBU16A8, ref::sse2::Write4444ARGBU16A8, true,
     true, 8},
    {"Write4444AYCbCrU16A16", vintrel::sse2::Write4444AYCbCrU16A16,
     ref::sse2::Write4444AYCbCrU16A16, false, true, 16},
    {"Write4444AYCbCrU16A8", vintrel::sse2::Write4444AYCbCrU16A8, ref::sse2::Write4444AYCbCrU16A8,
     false, true, 8},
    {"Write4444ARGBU8A16", vintrel::sse2::Write4444ARGBU8A16, ref::sse2::Write4444ARGBU8A16, true,
     false, 16},
    {"Write4444ARGBU8A8", vintrel::sse2::Write4444ARGBU8A8, ref::sse2::Write4444ARGBU8A8, true,
     false, 8},
    {"Write4444AYCbCrU8A16", vintrel::sse2::Write4444AYCbCrU8A16, ref::sse2::Write4444AYCbCrU8A16,
     false, false, 16},
    {"Write4444AYCbCrU8A8", vintrel::sse2::Write4444AYCbCrU8A8, ref::sse2::Write4444AYCbCrU8A8,
     false, false, 8},
};

inline std::vector<uint32_t> DepthsOf(const KernelCase& k) {
    return k.words ? std::vector<uint32_t>{10, 15, 16} : std::vector<uint32_t>{8};
}
// The codings that select the kernel: both ARGB codings, or every other one
// (Y'CbCr, both reduced-deep codings and a value the library does not know).
inline std::vector<uint32_t> CodingsOf(const KernelCase& k) {
    return k.argb ? std::vector<uint32_t>{::FullRangeARGB, ::VideoRangeARGB}
                  : std::vector<uint32_t>{::YCbCr, ::YCbCr444ReducedDeep,
                                          ::YCbCr422ReducedDeep, 7};
}

struct Blocks {
    alignas(32) float y[256];
    alignas(32) float cb[256];
    alignas(32) float cr[256];
};

inline float RandomSample(std::mt19937& rng) {
    static const float kExtremes[] = {
        1e9f,   -1e9f,  1e30f, -1e30f, std::numeric_limits<float>::infinity(),
        -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
        std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(), 256.0f, -256.0f,
        -257.0f, 1e6f,  -1e6f,  std::numeric_limits<float>::denorm_min()};
    const uint32_t pick = rng() % 100;
    if (pick < 5) return kExtremes[rng() % (sizeof kExtremes / sizeof kExtremes[0])];
    // Whole and half units hit the ties of the rounding.
    if (pick < 15) return static_cast<float>(static_cast<int>(rng() % 641) - 320) + 0.5f * (rng() % 2);
    return std::uniform_real_distribution<float>(-330.0f, 330.0f)(rng);
}

inline void FillBlocks(Blocks& b, std::mt19937& rng) {
    for (int i = 0; i < 256; ++i) {
        b.y[i] = RandomSample(rng);
        b.cb[i] = RandomSample(rng);
        b.cr[i] = RandomSample(rng);
    }
}

// 8-bit planes hold 0..255 from sound data; damaged data can leave any value.
inline uint16_t RandomAlpha(std::mt19937& rng, unsigned alphaBits) {
    const uint32_t pick = rng() % 100;
    if (pick < 3) return 0;
    if (pick < 6) return alphaBits == 16 ? 65535 : 255;
    if (alphaBits != 16 && pick < 10) return static_cast<uint16_t>(rng());
    return static_cast<uint16_t>(alphaBits == 16 ? rng() & 0xFFFF : rng() % 256);
}

struct Geometry {
    uint32_t mb;       // mbIndexInSlice
    uint32_t cols;     // visible columns of the macroblock, 1..16
    uint32_t height;   // 1..16
    bool negativePitch;
    size_t mbCount;    // the slice's width in macroblocks: alphaRowStride / 16
    uint32_t matrix;
};

inline std::string Describe(const KernelCase& k, uint32_t bits, uint32_t coding, const Geometry& g) {
    std::ostringstream s;
    s << k.name << " bits " << bits << " coding " << coding << " matrix " << g.matrix << " mb "
      << g.mb << " cols " << g.cols << " height " << g.height << " pitch "
      << (g.negativePitch ? "negative" : "positive") << " alphaRowStride " << 16 * g.mbCount;
    return s.str();
}

inline uint32_t SampleAt(const uint8_t* px, bool words, int i) {
    if (!words) return px[i];
    uint16_t v;
    std::memcpy(&v, px + 2 * i, 2);
    return v;
}

}  // namespace sse2_4444
}  // namespace vintrel_test

#endif
