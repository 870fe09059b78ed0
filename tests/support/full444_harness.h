// The shared part of the tests of the full-size kernels of the 4:4:4 writer
// (writers444_full_test.cpp and writers444_full_examples_test.cpp): the
// configurations, the suite Writer444Full parametrised by target
// (instantiated in writers444_full_test.cpp), the runs of a kernel and of its
// reference, and the sample generators.
#ifndef VINTREL_TESTS_SUPPORT_FULL444_HARNESS_H
#define VINTREL_TESTS_SUPPORT_FULL444_HARNESS_H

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

namespace vintrel_test {
namespace full444 {

using vintrel_test::GuardedImage;
using vintrel_test::MakeView;

struct Samples {
    alignas(32) float f[3][256];
    alignas(32) int16_t i[3][256];
    const void* plane(bool fromInt16, int c) const {
        return fromInt16 ? static_cast<const void*>(i[c]) : static_cast<const void*>(f[c]);
    }
};

// One kernel configuration: target, operation (slot 1 float, slot 2 16-bit),
// depth, coding and matrix.
struct Config {
    OptimizationTarget path;
    bool fromInt16;
    uint32_t bits;
    uint32_t coding;
    uint32_t matrix = 1;
    size_t frameHeight = 1080;
};

inline std::string Describe(const Config& c) {
    std::ostringstream s;
    s << (c.path == SSE2 ? "SSE2" : "AVX2") << (c.fromInt16 ? " int16" : " float")
      << " bits " << c.bits << " coding " << c.coding << " matrix " << c.matrix << " frameHeight "
      << c.frameHeight;
    return s.str();
}



class Writer444Full : public vintrel_test::TargetTest {
protected:
    // True when the configurations of `p` are this instance's to run.
    bool runs(OptimizationTarget p) const { return p == target(); }
};

inline const uint32_t kDepths[] = {8, 10, 15, 16};
inline const uint32_t kCodings[] = {YCbCr, FullRangeARGB, VideoRangeARGB, YCbCr444ReducedDeep, 7};

// Runs the writer's kernel of the configuration on a view of `width` x
// `height` pixels written into `image`.
inline void RunKernel(const Config& c, GuardedImage& image, size_t width, size_t height, uint32_t mb,
               const Samples& s, uint32_t downscaleLog2 = 0) {
    const PixelBuffer view = MakeView(image.base(), image.rowBytes(), width, height, 4, c.bits,
                                      c.coding, c.matrix, c.frameHeight, downscaleLog2);
    const int slot = c.fromInt16 ? 1 : 0;
    if (c.path == SSE2) {
        vintrel::Slice444MacroblockWriter<SSE2, float> w(view);
        w.kernels[slot](&w, mb, s.plane(c.fromInt16, 0), s.plane(c.fromInt16, 1),
                        s.plane(c.fromInt16, 2), nullptr);
    } else {
        vintrel::Slice444MacroblockWriter<AVX2, float> w(view);
        w.kernels[slot](&w, mb, s.plane(c.fromInt16, 0), s.plane(c.fromInt16, 1),
                        s.plane(c.fromInt16, 2), nullptr);
    }
}

inline void RunReference(const Config& c, GuardedImage& image, size_t width, size_t height, uint32_t mb,
                  const Samples& s) {
    const PixelBuffer view = MakeView(image.base(), image.rowBytes(), width, height, 4, c.bits,
                                      c.coding, c.matrix, c.frameHeight);
    // The writer fields are the same on both targets.
    vintrel::Slice444MacroblockWriter<SSE2, float> w(view);
    vintrel_test::ReferenceMacroblock444(vintrel_test::FieldsOf(w), c.path, c.fromInt16, mb,
                                         s.plane(c.fromInt16, 0), s.plane(c.fromInt16, 1),
                                         s.plane(c.fromInt16, 2));
}

inline size_t BytesPerSample(uint32_t bits) { return bits >= 9 ? 2 : 1; }

// Sample value of output pixel (row, column), sample k (0 = A).
inline uint32_t Stored(const GuardedImage& image, uint32_t bits, size_t row, size_t column, int k) {
    const uint8_t* p = image.row(row) + (column * 4 + k) * BytesPerSample(bits);
    if (bits < 9) return *p;
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// First differing byte of the used rows, or "" (the harness's report).
inline std::string FirstDifference(const GuardedImage& got, const GuardedImage& want, size_t rowBytes,
                            size_t rows, const Config& c, const std::string& geometry) {
    return vintrel_test::firstDifference(
        got, want, rowBytes, rows,
        {Describe(c), c.path, geometry, "random"},
        BytesPerSample(c.bits), 4);
}

// --- sample generators ----------------------------------------------------------

inline const float kHuge[] = {1e12f,
                       -1e12f,
                       std::numeric_limits<float>::quiet_NaN(),
                       -std::numeric_limits<float>::quiet_NaN(),
                       std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity(),
                       std::numeric_limits<float>::max(),
                       -std::numeric_limits<float>::max(),
                       3e9f,
                       -3e9f,
                       1e30f};

// Samples around the coded range: whole numbers, multiples of 1/8 (exact
// halves after scaling are common in flat areas), arbitrary floats; with
// `extremes`, about one sample in twelve huge, infinite or NaN.
inline void Fill(Samples& s, std::mt19937& rng, bool extremes) {
    std::uniform_real_distribution<float> wide(-320.0f, 320.0f);
    std::uniform_int_distribution<int> pick(0, 11);
    std::uniform_int_distribution<int> whole(-300, 300);
    std::uniform_int_distribution<int> any16(-32768, 32767);
    std::uniform_int_distribution<int> hugeIndex(0, int(sizeof(kHuge) / sizeof(kHuge[0])) - 1);
    for (int c = 0; c < 3; ++c) {
        for (int k = 0; k < 256; ++k) {
            const int kind = pick(rng);
            float v;
            if (kind < 4) {
                v = float(whole(rng));
            } else if (kind < 7) {
                v = float(whole(rng)) + float(pick(rng) % 8) / 8.0f;
            } else if (kind == 11 && extremes) {
                v = kHuge[hugeIndex(rng)];
            } else {
                v = wide(rng);
            }
            s.f[c][k] = v;
            int16_t iv = int16_t(whole(rng));
            if (extremes && kind == 11) iv = int16_t(any16(rng));
            if (extremes && kind == 10) iv = pick(rng) < 6 ? int16_t(-32768) : int16_t(32767);
            s.i[c][k] = iv;
        }
    }
}

}  // namespace full444
}  // namespace vintrel_test

#endif
