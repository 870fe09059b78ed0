// SPDX-License-Identifier: BSD-2-Clause
// Plain scalar references of the full-size kernels of the 4:4:4 writer
// (frames without alpha), one per code path, written step by step from each
// kernel's arithmetic: the SIMD kernels must store exactly these values.
#ifndef VINTREL_TESTS_SUPPORT_REFERENCE444_FULL_H
#define VINTREL_TESTS_SUPPORT_REFERENCE444_FULL_H

#include <cstdint>

#include "writers/writer.h"

namespace vintrel_test {

// The writer fields the kernels read.
struct Writer444Fields {
    PixelBuffer output;
    int32_t minSample, maxSample;
    float maxSampleFloat, ycbcrScale;
    float gFromCb, bFromCb, rFromCr, gFromCr, rgbScale, rgbOffset;
    uint16_t opaqueAlpha;
};

template <OptimizationTarget Target>
Writer444Fields FieldsOf(const vintrel::Slice444MacroblockWriter<Target, float>& w) {
    return Writer444Fields{w.output,     w.minSample, w.maxSample, w.maxSampleFloat,
                           w.ycbcrScale, w.gFromCb,   w.bFromCb,   w.rFromCr,
                           w.gFromCr,    w.rgbScale,  w.rgbOffset, w.opaqueAlpha};
}

// One pixel's four stored values (A first).
struct Pixel444 {
    uint32_t a, c0, c1, c2;
};

// The pixel that the kernel of `path` stores for one pixel's samples.
// fromInt16 selects the operation from 16-bit samples (the samples are then
// whole numbers in the 16-bit range); eightPixelRun tells whether the pixel's
// half-row holds all eight columns.
Pixel444 ReferencePixel444(const Writer444Fields& w, OptimizationTarget path, bool fromInt16,
                           bool eightPixelRun, float vY, float vCb, float vCr);

// Stores one macroblock into w.output as the full-size kernel of `path` must:
// float samples for the operation from float samples, int16_t samples for the
// one from 16-bit samples (fromInt16).
void ReferenceMacroblock444(const Writer444Fields& w, OptimizationTarget path, bool fromInt16,
                            uint32_t mb, const void* y, const void* cb, const void* cr);

}  // namespace vintrel_test

#endif
