// SPDX-License-Identifier: BSD-2-Clause
// The SSE2 pixel-pair routine of the quarter-size ARGB kernel of the 4:4:4
// writer (frames without alpha).
#ifndef VINTREL_WRITERS_444_REDUCED444_H
#define VINTREL_WRITERS_444_REDUCED444_H

#include "writers/444/kernels444.h"

namespace vintrel {

namespace sse2 {
// Two horizontally adjacent pixels of one block row to eight bytes
// A, R, G, B, A, R, G, B; reads yPair[0..1], cbPair[0..1], crPair[0..1].
void Write444ARGBPixelPairU8FromInt16(const Slice444MacroblockWriter<SSE2, float>* writer,
                                      const int16_t* yPair, const int16_t* cbPair,
                                      const int16_t* crPair, uint8_t* destination);
}  // namespace sse2

}  // namespace vintrel

#endif
