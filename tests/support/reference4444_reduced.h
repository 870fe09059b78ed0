// SPDX-License-Identifier: BSD-2-Clause
// Plain scalar references of the reduced-size kernels of the 4:4:4:4 writer
// (frames with alpha), one per kernel and code path: every pixel computed on
// its own, straight from the kernel's rules, with std::fma where the AVX2
// path fuses a multiply-add.
#ifndef VINTREL_TESTS_SUPPORT_REFERENCE4444_REDUCED_H
#define VINTREL_TESTS_SUPPORT_REFERENCE4444_REDUCED_H

#include <cstddef>
#include <cstdint>

#include "writers/writer.h"

namespace vintrel_test {

// The writer fields the kernels read.
struct RefWriter {
    size_t width, height;
    uint8_t* base;
    int32_t rowBytes;
    int32_t minSample, maxSample;
    float ycbcrScale, gFromCb, bFromCb, rFromCr, gFromCr, rgbScale, rgbOffset;
};

template <OptimizationTarget Target>
RefWriter RefWriterOf(const vintrel::SliceMacroblockWriter<Target, float>& w) {
    RefWriter r;
    r.width = w.output.width;
    r.height = w.output.height;
    r.base = static_cast<uint8_t*>(w.output.baseAddress);
    r.rowBytes = w.output.rowBytes;
    r.minSample = w.minSample;
    r.maxSample = w.maxSample;
    r.ycbcrScale = w.ycbcrScale;
    r.gFromCb = w.gFromCb;
    r.bFromCb = w.bFromCb;
    r.rFromCr = w.rFromCr;
    r.gFromCr = w.gFromCr;
    r.rgbScale = w.rgbScale;
    r.rgbOffset = w.rgbOffset;
    return r;
}

// The kernel families, by size and output.
enum class RefKind {
    HalfARGBU8,    // Write4444HalfARGBU8A16FromInt16 / ...A8FromInt16
    HalfAYCbCrU8,  // Write4444HalfAYCbCrU8A16FromInt16 / ...A8FromInt16
    QuarterARGBU8A16,
    QuarterARGBU8A8,
    QuarterAYCbCrU8,
    EighthARGBU8,
    EighthAYCbCrU8,
    HalfAYCbCrU16,
    QuarterAYCbCrU16,
    EighthAYCbCrU16,
};

// Writes what the kernel of `kind` on `target` writes for one macroblock.
// `y`, `cb`, `cr` are int16_t blocks for the 8-bit kinds, float blocks for the
// 16-bit ones.
void RefWriteReduced(RefKind kind, OptimizationTarget target, const RefWriter& w,
                     uint32_t mbIndexInSlice, const void* y, const void* cb, const void* cr);

// The ARGB pixel-pair operation: eight bytes at `destination`.
void RefARGBPixelPair(OptimizationTarget target, bool alpha16, const RefWriter& w,
                      const uint16_t* alphaPair, const int16_t* yPair, const int16_t* cbPair,
                      const int16_t* crPair, uint8_t* destination);

}  // namespace vintrel_test

#endif
