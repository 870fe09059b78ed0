// SPDX-License-Identifier: BSD-2-Clause
// Plain scalar references of the full-size kernels from 16-bit samples of the
// 4:4:4:4 writer (frames with alpha), one per code path, written step by step
// from each kernel's arithmetic: the SIMD kernels must store exactly these
// values.
#ifndef VINTREL_TESTS_SUPPORT_REFERENCE4444_INT16_H
#define VINTREL_TESTS_SUPPORT_REFERENCE4444_INT16_H

#include <cstddef>
#include <cstdint>

#include "writers/writer.h"

namespace vintrel_test {
namespace ref4444int16 {

// The writer fields the kernels read.
struct Fields {
    PixelBuffer output;
    int32_t minSample, maxSample;
    float ycbcrScale;
    float gFromCb, bFromCb, rFromCr, gFromCr, rgbScale, rgbOffset;
    size_t alphaRowStride;
};

template <OptimizationTarget Target>
Fields FieldsOf(const vintrel::Slice4444MacroblockWriter<Target, float>& w) {
    return Fields{w.output,  w.minSample, w.maxSample, w.ycbcrScale, w.gFromCb,       w.bFromCb,
                  w.rFromCr, w.gFromCr,   w.rgbScale,  w.rgbOffset,  w.alphaRowStride};
}

// One pixel's four stored values (A first), already reduced to the low bits
// of the output sample.
struct Pixel {
    uint32_t a, c0, c1, c2;
};

// The pixel that the kernel of `path` chosen for the writer's depth and coding
// (ARGB for the two ARGB codings, AY'CbCr for every other) and for the stream
// alpha depth (a16) stores; `complete` tells whether the pixel's half-row
// holds all eight columns.
Pixel ReferencePixel(const Fields& w, OptimizationTarget path, bool a16, bool complete, int16_t vY,
                     int16_t vCb, int16_t vCr, uint16_t alpha);

// Stores one macroblock into w.output as the kernel must (nothing at all for
// a reduced-size view or a macroblock at or past the view's width).
void ReferenceMacroblock(const Fields& w, OptimizationTarget path, bool a16, uint32_t mb,
                         const int16_t* y, const int16_t* cb, const int16_t* cr,
                         const uint16_t* alphaPlane);

}  // namespace ref4444int16
}  // namespace vintrel_test

#endif
