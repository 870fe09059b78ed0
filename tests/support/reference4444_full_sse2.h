// SPDX-License-Identifier: BSD-2-Clause
// Plain scalar references of the SSE2 full-size kernels of the 4:4:4:4 writer
// (frames with alpha), pixel by pixel, in the exact arithmetic each kernel
// must reproduce. They have the kernels' own form, so a test can run a kernel
// and its reference through one table.
#ifndef VINTREL_TESTS_SUPPORT_REFERENCE4444_FULL_SSE2_H
#define VINTREL_TESTS_SUPPORT_REFERENCE4444_FULL_SSE2_H

#include <cstdint>

#include "writers/writer.h"

namespace ref {
namespace sse2 {

using Writer = vintrel::SliceMacroblockWriter<SSE2, float>;

#define VINTREL_REF4444_FULL_SSE2(name)                                                     \
    void name(const Writer* writer, uint32_t mbIndexInSlice, const void* y, const void* cb, \
              const void* cr, const uint16_t* alphaPlane)

// 16-bit words A, R, G, B. G adds gFromCb*cb + gFromCr*cr first in a block row
// whose eight pixels are all visible, and adds gFromCb*cb to y first in a cut
// block row.
VINTREL_REF4444_FULL_SSE2(Write4444ARGBU16A16);
VINTREL_REF4444_FULL_SSE2(Write4444ARGBU16A8);
// 16-bit words A, Y', Cb, Cr.
VINTREL_REF4444_FULL_SSE2(Write4444AYCbCrU16A16);
VINTREL_REF4444_FULL_SSE2(Write4444AYCbCrU16A8);
// Bytes A, R, G, B; G = (y + gFromCb*cb) + gFromCr*cr everywhere.
VINTREL_REF4444_FULL_SSE2(Write4444ARGBU8A16);
VINTREL_REF4444_FULL_SSE2(Write4444ARGBU8A8);
// Bytes A, Y', Cb, Cr.
VINTREL_REF4444_FULL_SSE2(Write4444AYCbCrU8A16);
VINTREL_REF4444_FULL_SSE2(Write4444AYCbCrU8A8);

#undef VINTREL_REF4444_FULL_SSE2

// The building blocks, for tests that check single values.
// floor(x) limited to [minSample, maxSample] in float, NaN giving minSample.
int32_t FloorClamp(const Writer& w, float x);
// floor((v + 256) * ycbcrScale + 0.5), each step in single precision.
int32_t ScaleYCbCr(const Writer& w, float v);
// R', G', B' codes; cbFirst picks (y + gFromCb*cb) + gFromCr*cr for G.
void ConvertRGB(const Writer& w, float vY, float vCb, float vCr, bool cbFirst, int32_t out[3]);
// floor(a * maxSample / divisor), exact, before the store keeps its low bits.
uint32_t ScaleAlpha(const Writer& w, uint16_t a, uint32_t divisor);

}  // namespace sse2
}  // namespace ref

#endif
