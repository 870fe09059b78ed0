// SPDX-License-Identifier: BSD-2-Clause
// The small loads and the cut-row copies shared by the SSE2 and AVX2 kernels
// of the 4:2:2 writer. SSE2 loads only; everything has internal linkage and
// uses no std:: template, so that the copy compiled for the AVX2 path can
// never stand in for the SSE2 path's.
#ifndef VINTREL_WRITERS_422_KERNELS_LAYOUT_H
#define VINTREL_WRITERS_422_KERNELS_LAYOUT_H

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "writers/writer.h"
#include "writers/macroblock_cut.h"

namespace vintrel {
namespace {

inline __m128i load64(const void* p) { return _mm_loadl_epi64(static_cast<const __m128i*>(p)); }
inline __m128i load32(const void* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}
inline __m128 load2f(const float* p) {
    return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p)));
}

// Copies the first n bytes (n even, below Size) of a spilled row in pieces
// of fixed size, largest first: no byte past n is written.
template <unsigned Size>
inline void copyPrefix(uint8_t* d, const uint8_t* s, unsigned n) {
    unsigned i = 0;
    if constexpr (Size > 32) {
        if (n & 32) {
            std::memcpy(d + i, s + i, 32);
            i += 32;
        }
    }
    if constexpr (Size > 16) {
        if (n & 16) {
            std::memcpy(d + i, s + i, 16);
            i += 16;
        }
    }
    if (n & 8) {
        std::memcpy(d + i, s + i, 8);
        i += 8;
    }
    if (n & 4) {
        std::memcpy(d + i, s + i, 4);
        i += 4;
    }
    if (n & 2) std::memcpy(d + i, s + i, 2);
}

// One scaled sample t clamped to [0, top] (NaN and values below 0 give 0)
// and truncated: on that range truncation is rounding down.
inline uint32_t clampTruncate1(float t, float top) {
    if (!(t > 0.0f)) return 0;
    if (t >= top) return static_cast<uint32_t>(top);
    return static_cast<uint32_t>(static_cast<int32_t>(t));
}

// The per-call constants of the sample conversion: the target's vector form
// of the Y'CbCr recipe (its lower bound is minSample, 0; NaN gives 0) and the
// scalars of the single-sample form.
template <typename Recipe>
struct ConvOf {
    Recipe recipe;
    float scaleScalar;
    float maxScalar;
    template <typename W>
    explicit ConvOf(const W* w)
        : recipe(*w), scaleScalar(w->ycbcrScale), maxScalar(w->maxSampleFloat) {}
    // One sample by the recipe's scalar form.
    uint32_t one(float v) const {
        return clampTruncate1(Recipe::scaleOne(v, scaleScalar), maxScalar);
    }
};

inline void storeWord(uint8_t* d, uint32_t v) {
    const uint16_t w = static_cast<uint16_t>(v);
    std::memcpy(d, &w, 2);
}

}  // namespace
}  // namespace vintrel

#endif
