// SPDX-License-Identifier: BSD-2-Clause
// Plain scalar references of the reduced-size 4:4:4 kernels (frames without
// alpha), one per kernel and code path, written pixel by pixel from the
// kernels' rules: which samples a pixel reads, and the exact arithmetic each
// path applies to them.
#ifndef VINTREL_TESTS_SUPPORT_REFERENCE444_REDUCED_H
#define VINTREL_TESTS_SUPPORT_REFERENCE444_REDUCED_H

#include <cstdint>

#include "writers/writer.h"

namespace vintrel_test {

enum class Reduced444Kernel {
    HalfARGBU8,
    HalfAYCbCrU8,
    HalfARGBU16,             // from 16-bit samples, never called by the decoder
    HalfAYCbCrU16FromInt16,  // from 16-bit samples, never called by the decoder
    QuarterARGBU8,
    QuarterAYCbCrU8,
    EighthARGBU8,
    EighthAYCbCrU8,
    HalfAYCbCrU16,  // from float samples
    QuarterAYCbCrU16,
    EighthAYCbCrU16,
};

struct Reduced444Info {
    const char* name;
    uint32_t downscaleLog2;
    bool u16Output;
    bool floatInput;
    bool argb;
};
Reduced444Info Describe(Reduced444Kernel k);

// The writer fields the kernels read.
struct WriterFields {
    int32_t minSample, maxSample;
    float maxSampleFloat, ycbcrScale;
    float gFromCb, bFromCb, rFromCr, gFromCr, rgbScale, rgbOffset;
    uint16_t opaqueAlpha;
};

template <OptimizationTarget Target>
WriterFields FieldsOf(const vintrel::Slice444MacroblockWriter<Target, float>& w) {
    return WriterFields{w.minSample, w.maxSample, w.maxSampleFloat, w.ycbcrScale,
                        w.gFromCb,   w.bFromCb,   w.rFromCr,        w.gFromCr,
                        w.rgbScale,  w.rgbOffset, w.opaqueAlpha};
}

// Output samples of one pixel, alpha first (bytes or words as stored).
struct RefPixel {
    uint32_t s[4];
};

// Pixel (row, col) of a macroblock whose visible width is visibleCols, as the
// kernel of that path stores it. y, cb and cr are the macroblock's sample
// arrays (int16_t or float, as the kernel takes them).
RefPixel ReferenceReduced444Pixel(Reduced444Kernel k, OptimizationTarget path,
                                  const WriterFields& f, const void* y, const void* cb,
                                  const void* cr, uint32_t row, uint32_t col, uint32_t visibleCols);

// One 8-bit ARGB pixel as the SSE2 pixel-pair routine and lone-pixel code
// convert it (double-precision normalisation, floor, clamp, low byte).
RefPixel ReferenceARGBU8SSE2(const WriterFields& f, int16_t y, int16_t cb, int16_t cr);

}  // namespace vintrel_test

#endif
