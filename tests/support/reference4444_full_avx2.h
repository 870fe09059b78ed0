// SPDX-License-Identifier: BSD-2-Clause
// Plain scalar references of the AVX2 full-size 4:4:4:4 kernels (frames with
// alpha), one function per conversion path: the group conversion of complete
// block rows and the per-pixel conversion of cut block rows. Fused
// multiply-adds are std::fma, so no vector instruction is involved.
#ifndef VINTREL_TESTS_SUPPORT_REFERENCE4444_FULL_AVX2_H
#define VINTREL_TESTS_SUPPORT_REFERENCE4444_FULL_AVX2_H

#include <cstddef>
#include <cstdint>

#include "writers/writer.h"

namespace vintrel_test {
namespace ref {
namespace avx2 {

// The writer fields the kernels read.
struct Fields {
    int32_t minSample, maxSample;
    float alpha8Scale, alpha16Scale, ycbcrScale;
    float gFromCb, bFromCb, rFromCr, gFromCr, rgbScale, rgbOffset;
    size_t alphaRowStride;
};
Fields FieldsOf(const vintrel::Slice4444MacroblockWriter<AVX2, float>& w);

// Which of the eight kernels: colour coding, stream alpha depth, output depth.
struct KernelKind {
    bool argb;
    bool alpha16;
    bool deep;  // 16-bit words (10, 15, 16 bits) rather than bytes
};

// Stored value (word or byte, already reduced to the stored bits) of one
// sample by each path.
uint32_t GroupAlpha(const Fields& f, KernelKind k, uint16_t a);
uint32_t PixelAlpha(const Fields& f, KernelKind k, uint16_t a);
uint32_t GroupYCbCr(const Fields& f, float v);
uint32_t PixelYCbCr(const Fields& f, float v);
void GroupRGB(const Fields& f, float vY, float vCb, float vCr, uint32_t rgb[3]);
void PixelRGB(const Fields& f, float vY, float vCb, float vCr, uint32_t rgb[3]);

// The whole macroblock as the kernel must store it: geometry, cut, choice of
// path per block row. `base` is the slice view's first byte, `width` and
// `height` its size.
void WriteMacroblock(const Fields& f, KernelKind k, uint8_t* base, ptrdiff_t rowBytes,
                     uint32_t width, uint32_t height, uint32_t mbIndexInSlice, const float* y,
                     const float* cb, const float* cr, const uint16_t* alphaPlane);

}  // namespace avx2
}  // namespace ref
}  // namespace vintrel_test

#endif
