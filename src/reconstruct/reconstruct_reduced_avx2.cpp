// SPDX-License-Identifier: BSD-2-Clause
// Reduced-size dequantisation and reconstruction (half, quarter and eighth
// size) for the AVX2 code path: the walks of reconstruct_reduced_body.h over
// this path's arithmetic. Where the SSE2 path rounds every product before
// adding it, this one fuses some of them (written out explicitly), and the
// integer routines dequantise as (c x quantizationScale) x w rounded to
// nearest even.
#include <immintrin.h>

#include "reconstruct/reconstruct.h"
#include "reconstruct/reduced_basis.h"
#include "platform/idct.h"

namespace vintrel {
namespace avx2 {
namespace {

struct ReducedArithmetic {
    // (c x q) x w, rounded to nearest even when stored as an integer.
    struct Dequantizer {
        Dequantizer(__m128 w, __m128 q) : w(w), q(q) {}
        __m128 operator()(__m128 c) const { return _mm_mul_ps(_mm_mul_ps(c, q), w); }
        __m128 w, q;
    };
    static __m128 widen(__m128i v) { return _mm_cvtepi32_ps(_mm_cvtepi16_epi32(v)); }
    // Round to nearest, ties to even (explicit mode), saturated to 16 bits.
    static __m128i toInt16(__m128 d) {
        d = _mm_round_ps(d, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        d = _mm_min_ps(_mm_max_ps(d, _mm_set1_ps(-32768.0f)), _mm_set1_ps(32767.0f));
        return _mm_cvttps_epi32(d);
    }
    // a x fused onto the rounded b y.
    static __m128 productSum(__m128 a, __m128 x, __m128 b, __m128 y) {
        return _mm_fmadd_ps(a, x, _mm_mul_ps(b, y));
    }
    static __m128 mulAdd(__m128 acc, __m128 a, __m128 x) { return _mm_fmadd_ps(a, x, acc); }
    // Eighth size, float samples: (DC x (w x scale)) x square for every
    // component.
    static constexpr bool squareFirstForLuma = false;
};

}  // namespace

#include "reconstruct/reconstruct_reduced_body.h"

}  // namespace avx2
}  // namespace vintrel
