// SPDX-License-Identifier: BSD-2-Clause
// Reduced-size dequantisation and reconstruction (half, quarter and eighth
// size) for the SSE2 code path: the walks of
// reconstruct_reduced_body.h over this path's arithmetic. Every dequantised
// value is (weight x quantizationScale) x coefficient: the first product is
// exact, so the result is rounded once; every product is rounded before it is
// added.
#include <emmintrin.h>

#include "reconstruct/reconstruct.h"
#include "reconstruct/reduced_basis.h"
#include "platform/idct.h"

namespace vintrel {
namespace sse2 {
namespace {

struct ReducedArithmetic {
    // (w x q) x c, truncated toward zero when stored as an integer.
    struct Dequantizer {
        Dequantizer(__m128 w, __m128 q) : wq(_mm_mul_ps(w, q)) {}
        __m128 operator()(__m128 c) const { return _mm_mul_ps(wq, c); }
        __m128 wq;
    };
    static __m128 widen(__m128i v) {
        return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16));
    }
    static __m128i toInt16(__m128 d) {
        d = _mm_min_ps(_mm_max_ps(d, _mm_set1_ps(-32768.0f)), _mm_set1_ps(32767.0f));
        return _mm_cvttps_epi32(d);
    }
    static __m128 productSum(__m128 a, __m128 x, __m128 b, __m128 y) {
        return _mm_add_ps(_mm_mul_ps(a, x), _mm_mul_ps(b, y));
    }
    static __m128 mulAdd(__m128 acc, __m128 a, __m128 x) {
        return _mm_add_ps(acc, _mm_mul_ps(a, x));
    }
    // Luma multiplies in another order than chroma at eighth size.
    static constexpr bool squareFirstForLuma = true;
};

}  // namespace

#include "reconstruct/reconstruct_reduced_body.h"

}  // namespace sse2
}  // namespace vintrel
