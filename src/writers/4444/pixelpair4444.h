// SPDX-License-Identifier: BSD-2-Clause
// The ARGB pixel-pair operations of the quarter-size 4:4:4:4 kernels, one
// instance per target: two horizontally adjacent pixels of one block row,
// converted to A, R, G, B bytes (eight bytes at `destination`), with the
// alpha of each pixel scaled from `alphaPair`.
#ifndef VINTREL_WRITERS_4444_PIXELPAIR4444_H
#define VINTREL_WRITERS_4444_PIXELPAIR4444_H

#include "writers/kernel_decl.h"

#define VINTREL_DECLARE_PIXEL_PAIR_4444(name)                                        \
    void name(const Writer* writer, const uint16_t* alphaPair, const int16_t* yPair, \
              const int16_t* cbPair, const int16_t* crPair, uint8_t* destination)

namespace vintrel {
namespace sse2 {
using Writer = SliceMacroblockWriter<SSE2, float>;
VINTREL_DECLARE_PIXEL_PAIR_4444(Write4444ARGBPixelPairU8A16FromInt16);
VINTREL_DECLARE_PIXEL_PAIR_4444(Write4444ARGBPixelPairU8A8FromInt16);
}  // namespace sse2
namespace avx2 {
using Writer = SliceMacroblockWriter<AVX2, float>;
VINTREL_DECLARE_PIXEL_PAIR_4444(Write4444ARGBPixelPairU8A16FromInt16);
VINTREL_DECLARE_PIXEL_PAIR_4444(Write4444ARGBPixelPairU8A8FromInt16);
}  // namespace avx2
}  // namespace vintrel

#endif
