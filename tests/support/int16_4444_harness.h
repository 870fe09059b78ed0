// The shared part of the tests of the full-size operation from 16-bit samples
// of the 4:4:4:4 writer (writers4444_int16_test.cpp and
// writers4444_int16_examples_test.cpp): the configurations, the suite
// Writer4444Int16 parametrised by target (instantiated in
// writers4444_int16_test.cpp), the runs of a kernel and of its reference, and
// the sample generator.
#ifndef VINTREL_TESTS_SUPPORT_INT16_4444_HARNESS_H
#define VINTREL_TESTS_SUPPORT_INT16_4444_HARNESS_H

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

namespace vintrel_test {
namespace int16_4444 {

using vintrel_test::GuardedImage;
using vintrel_test::MakeView;
namespace ref = vintrel_test::ref4444int16;

struct Config {
    OptimizationTarget path;
    uint32_t bits;
    uint32_t coding;
    unsigned alphaBits;  // 16: 16-bit stream alpha; any other value: 8-bit
    uint32_t matrix = 1;
    size_t frameHeight = 1080;
};

inline std::string Describe(const Config& c) {
    std::ostringstream s;
    s << (c.path == SSE2 ? "SSE2" : "AVX2") << " bits " << c.bits << " coding " << c.coding
      << " alphaBits " << c.alphaBits << " matrix " << c.matrix;
    return s.str();
}



class Writer4444Int16 : public vintrel_test::TargetTest {
protected:
    // True when the configurations of `p` are this instance's to run.
    bool runs(OptimizationTarget p) const { return p == target(); }
};

inline const uint32_t kDepths[] = {8, 10, 15, 16};
inline const uint32_t kCodings[] = {YCbCr, FullRangeARGB, VideoRangeARGB, YCbCr444ReducedDeep, 7};

inline uint32_t MaxSample(uint32_t bits) {
    return bits == 8 ? 255 : bits == 10 ? 1023 : bits == 15 ? 32768 : 65535;
}
inline size_t BytesPerSample(uint32_t bits) { return bits >= 9 ? 2 : 1; }

// One macroblock's samples (exactly 256 per component) and the slice's alpha
// plane (exactly `rows` rows of `stride` values, so that a read past it is a
// heap overflow under the sanitizers).
struct Input {
    std::vector<int16_t> s[3];
    std::vector<uint16_t> alpha;
    size_t stride;
    Input(size_t alphaStride, size_t rows) : alpha(alphaStride * rows), stride(alphaStride) {
        for (auto& c : s) c.assign(256, 0);
    }
};

// Calls the writer's operation WriteMacroblockInt16 for macroblock `mb` of a
// view of width x height pixels in `image`.
inline void RunKernel(const Config& c, GuardedImage& image, size_t width, size_t height, uint32_t mb,
               const Input& in, uint32_t downscaleLog2 = 0) {
    const PixelBuffer view = MakeView(image.base(), image.rowBytes(), width, height, 4, c.bits,
                                      c.coding, c.matrix, c.frameHeight, downscaleLog2,
                                      c.alphaBits == 16 ? 2 : 1);
    if (c.path == SSE2) {
        vintrel::Slice4444MacroblockWriter<SSE2, float> w(view, c.alphaBits, in.stride);
        w.WriteMacroblockInt16(mb, in.s[0].data(), in.s[1].data(), in.s[2].data(), in.alpha.data());
    } else {
        vintrel::Slice4444MacroblockWriter<AVX2, float> w(view, c.alphaBits, in.stride);
        w.WriteMacroblockInt16(mb, in.s[0].data(), in.s[1].data(), in.s[2].data(), in.alpha.data());
    }
}

inline void RunReference(const Config& c, GuardedImage& image, size_t width, size_t height, uint32_t mb,
                  const Input& in) {
    const PixelBuffer view = MakeView(image.base(), image.rowBytes(), width, height, 4, c.bits,
                                      c.coding, c.matrix, c.frameHeight);
    // The writer fields are the same on both targets.
    vintrel::Slice4444MacroblockWriter<SSE2, float> w(view, c.alphaBits, in.stride);
    ref::ReferenceMacroblock(ref::FieldsOf(w), c.path, c.alphaBits == 16, mb, in.s[0].data(),
                             in.s[1].data(), in.s[2].data(), in.alpha.data());
}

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

// Samples: mostly around the coded range, with 16-bit extremes; alpha: any
// 16-bit value (with its ends and the values where scaling and shifting
// differ) for 16-bit alpha, mostly 0..255 with some larger values for 8-bit.
inline void Fill(Input& in, std::mt19937& rng, bool a16) {
    std::uniform_int_distribution<int> pick(0, 11);
    std::uniform_int_distribution<int> whole(-300, 300);
    std::uniform_int_distribution<int> any16(-32768, 32767);
    std::uniform_int_distribution<int> anyU16(0, 65535);
    std::uniform_int_distribution<int> byte(0, 255);
    for (auto& c : in.s)
        for (auto& v : c) {
            const int kind = pick(rng);
            v = kind < 8 ? int16_t(whole(rng))
                : kind < 10 ? int16_t(any16(rng))
                : kind == 10 ? int16_t(-32768)
                             : int16_t(32767);
        }
    const uint16_t special[] = {0, 255, 256, 257, 65280, 65534, 65535, 32767, 32768};
    for (auto& a : in.alpha) {
        const int kind = pick(rng);
        if (kind == 0)
            a = special[size_t(byte(rng)) % (sizeof(special) / sizeof(special[0]))];
        else if (a16 || kind == 1)
            a = uint16_t(anyU16(rng));
        else
            a = uint16_t(byte(rng));
    }
}

}  // namespace int16_4444
}  // namespace vintrel_test

#endif
