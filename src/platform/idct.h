// SPDX-License-Identifier: BSD-2-Clause
// The four 8x8 inverse transforms, row-major blocks, source and destination
// always distinct; one instance per target. Both instances give bit-identical
// results.
#ifndef VINTREL_PLATFORM_IDCT_H
#define VINTREL_PLATFORM_IDCT_H

#include <cstdint>

namespace vintrel {

#define VINTREL_IDCT_DECLS                                                          \
    /* Orthonormal 8x8 inverse DCT in single precision, no clamping. */             \
    void InverseDCT8x8(const float* src, float* dst);                               \
    /* The same on 16-bit integers: within one unit, saturated to [-1024, 1023]. */ \
    void InverseDCT8x8Int16(const int16_t* src, int16_t* dst);                      \
    /* 4x4 means of 2x2 groups of the inverse DCT, saturated to [-512, 511]. */     \
    void InverseDCT8x8To4x4(const int16_t* src, int16_t* dst);                      \
    /* 2x2 means of 4x4 quadrants of the inverse DCT, saturated to [-256, 255]. */  \
    void InverseDCT8x8To2x2(const int16_t* src, int16_t* dst);

namespace sse2 {
VINTREL_IDCT_DECLS
}
namespace avx2 {
VINTREL_IDCT_DECLS
}
#undef VINTREL_IDCT_DECLS

}  // namespace vintrel

#endif
