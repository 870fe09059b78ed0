// SPDX-License-Identifier: BSD-2-Clause
// Full-size dequantisation, inverse scan and inverse transform for the
// SSE2 code path. Every dequantised value is (weight x
// quantizationScale) x coefficient: the first product is exact, so the result
// is rounded once.
#include <emmintrin.h>

#include <cstring>

#include "reconstruct/reconstruct.h"
#include "reconstruct/reduced_basis.h"
#include "platform/idct.h"

namespace vintrel {
namespace sse2 {
namespace {

#include "platform/idct_float_sse2.inl"

inline bool isZero(__m128i v) {
    return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) == 0xffff;
}
inline __m128 floatLo(__m128i v) {
    return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16));
}

// The low and the high 16 bits of each 32-bit lane, as floats.
inline __m128 floatEven(__m128i v) {
    return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_slli_epi32(v, 16), 16));
}
inline __m128 floatOdd(__m128i v) { return _mm_cvtepi32_ps(_mm_srai_epi32(v, 16)); }

inline __m128i loadElements(const int16_t* c, int first) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + first));
}

// Dequantised columns 2k and 2k + 1: (w x quantizationScale) x c, rows 0-3
// and 4-7. In transform order elements 16k to 16k + 7 hold rows 0-3 of the
// two columns, row r in the 32-bit lane r (column 2k in its low 16 bits),
// and the next 8 elements rows 4-7.
template <int k>
inline void dequantiseColumnPair(const int16_t* c, const float* wqT, __m128 (&lo)[8],
                                 __m128 (&hi)[8]) {
    const __m128i top = loadElements(c, 16 * k), bottom = loadElements(c, 16 * k + 8);
    lo[2 * k] = _mm_mul_ps(_mm_load_ps(wqT + 16 * k), floatEven(top));
    lo[2 * k + 1] = _mm_mul_ps(_mm_load_ps(wqT + 16 * k + 8), floatOdd(top));
    hi[2 * k] = _mm_mul_ps(_mm_load_ps(wqT + 16 * k + 4), floatEven(bottom));
    hi[2 * k + 1] = _mm_mul_ps(_mm_load_ps(wqT + 16 * k + 12), floatOdd(bottom));
}

// The same, rows 0-3 only.
template <int k>
inline void dequantiseColumnPairTop(const int16_t* c, const float* wqT, __m128 (&lo)[8]) {
    const __m128i top = loadElements(c, 16 * k);
    lo[2 * k] = _mm_mul_ps(_mm_load_ps(wqT + 16 * k), floatEven(top));
    lo[2 * k + 1] = _mm_mul_ps(_mm_load_ps(wqT + 16 * k + 8), floatOdd(top));
}

// Lane k of v in every lane.
template <int k>
inline __m128 lane(__m128 v) {
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(k, k, k, k));
}

// A block whose only non-zero coefficients lie in rows 0 and 1 of the 4x4
// corner (elements 0-3 in g0, 16-19 in g1), none -0: the first pass runs on
// those two rows alone, positions in the lanes, which gives bit for bit the
// vectors that inverseDCTCorner transposes (the other rows are +0 after the
// first pass); the second pass has two input frequencies.
inline void cornerRows01(__m128i g0, __m128i g1, const float* cornerWeights, bool onlyRow0,
                         float* out) {
    // F(0, 0) F(0, 1) F(1, 0) F(1, 1), then F(0, 2) F(0, 3) F(1, 2) F(1, 3).
    const __m128 d = _mm_mul_ps(_mm_load_ps(cornerWeights), floatLo(g0));
    const __m128 e = _mm_mul_ps(_mm_load_ps(cornerWeights + 4), floatLo(g1));
    __m128 r0l, r0h, r1l, r1h, rl[8], rh[8];
    inverseDCTRowLow4(lane<0>(d), lane<1>(d), lane<0>(e), lane<1>(e), r0l, r0h);
    if (onlyRow0) {
        // Row 1 is +0 too: the second pass turns (t, +0, ..., +0) into t in
        // every row.
        for (int r = 0; r < 8; ++r) {
            _mm_storeu_ps(out + 8 * r, r0l);
            _mm_storeu_ps(out + 8 * r + 4, r0h);
        }
        return;
    }
    inverseDCTRowLow4(lane<2>(d), lane<3>(d), lane<2>(e), lane<3>(e), r1l, r1h);
    inverseDCT8Low2<Ops>(r0l, r1l, rl);
    inverseDCT8Low2<Ops>(r0h, r1h, rh);
    for (int r = 0; r < 8; ++r) {
        _mm_storeu_ps(out + 8 * r, rl[r]);
        _mm_storeu_ps(out + 8 * r + 4, rh[r]);
    }
}

// Any block.
inline void denseBlock(const int16_t* c, const float* wqT, float* out) {
    __m128 lo[8], hi[8];
    dequantiseColumnPair<0>(c, wqT, lo, hi);
    dequantiseColumnPair<1>(c, wqT, lo, hi);
    dequantiseColumnPair<2>(c, wqT, lo, hi);
    dequantiseColumnPair<3>(c, wqT, lo, hi);
    inverseDCTColumns(lo, hi, out);
}

// Elements 0-7 of a block in transform order: rows 2 and 3 (the high half),
// row 1, and row 0 but for the DC, as masks of 16-bit lanes.
inline __m128i rows23Mask() { return _mm_setr_epi16(0, 0, 0, 0, -1, -1, -1, -1); }
inline __m128i row1Mask() { return _mm_setr_epi16(0, 0, -1, -1, 0, 0, 0, 0); }
inline __m128i allButFirst() { return _mm_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1); }

// Elements outside the 4x4 corner (8-15 and 24-63).
inline __m128i outsideCorner(const int16_t* c) {
    return _mm_or_si128(_mm_or_si128(_mm_or_si128(loadElements(c, 8), loadElements(c, 24)),
                                     _mm_or_si128(loadElements(c, 32), loadElements(c, 40))),
                        _mm_or_si128(loadElements(c, 48), loadElements(c, 56)));
}

// The narrowest shape that holds every coefficient: `g0`, `g1` the elements
// 0-7 and 16-23, `rest` those outside the corner.
inline BlockShape shapeOfElements(__m128i g0, __m128i g1, __m128i rest) {
    if (!isZero(rest)) return kAny;
    const __m128i both = _mm_or_si128(g0, g1);
    if (!isZero(_mm_and_si128(both, rows23Mask()))) return kCorner;
    if (!isZero(_mm_and_si128(both, row1Mask()))) return kRows01;
    return isZero(_mm_or_si128(g1, _mm_and_si128(g0, allButFirst()))) ? kConstant : kRow0;
}

// The union of the coefficients of a block and of those added to it, as far
// as their shape goes: elements 0-7 and 16-23, and those outside the corner.
struct ShapeUnion {
    __m128i g0, g1, rest;

    explicit ShapeUnion(const int16_t* c)
        : g0(loadElements(c, 0)), g1(loadElements(c, 16)), rest(outsideCorner(c)) {}
    void add(const int16_t* c) {
        g0 = _mm_or_si128(g0, loadElements(c, 0));
        g1 = _mm_or_si128(g1, loadElements(c, 16));
        rest = _mm_or_si128(rest, outsideCorner(c));
    }
    // The narrowest shape that holds every coefficient added.
    BlockShape shape() const { return shapeOfElements(g0, g1, rest); }
};

struct Kernels {
    const FullSizeWeights& weights;

    template <BlockShape shape>
    void block(const int16_t* c, float* out) const {
        const float* wqT = weights.transposed;
        if constexpr (shape == kConstant) {
            inverseDCTConstant(_mm_set1_ps(wqT[0] * float(c[0])), out);
        } else if constexpr (shape == kRow0 || shape == kRows01) {
            cornerRows01(loadElements(c, 0), loadElements(c, 16), weights.cornerRows01,
                         shape == kRow0, out);
        } else {
            __m128 lo[8];
            dequantiseColumnPairTop<0>(c, wqT, lo);
            dequantiseColumnPairTop<1>(c, wqT, lo);
            inverseDCTCorner(lo, out);
        }
    }

    // The first of `left` blocks through the whole transform: the blocks
    // done, 1.
    __attribute__((always_inline)) unsigned denseBlocks(const int16_t* c, unsigned,
                                                        float* out) const {
        denseBlock(c, weights.transposed, out);
        return 1;
    }
};

template <class F>
inline void withKernels(const FullSizeWeights& weights, F&& f) {
    f(Kernels{weights});
}

}  // namespace

void prepareFullSizeWeights(const float* weights, float quantizationScale, FullSizeWeights& out) {
    const __m128 q = _mm_set1_ps(quantizationScale), eighth = _mm_set1_ps(0.125f),
                 zero = _mm_setzero_ps();
    __m128 lo[8], hi[8];  // row v of (w x quantizationScale) x 1/8: columns 0-3, 4-7
    __m128 positive = _mm_castsi128_ps(_mm_set1_epi32(-1));
    for (int v = 0; v < 8; ++v) {
        const __m128 a = _mm_loadu_ps(weights + 8 * v), b = _mm_loadu_ps(weights + 8 * v + 4);
        positive = _mm_and_ps(positive, _mm_and_ps(_mm_cmpgt_ps(a, zero), _mm_cmpgt_ps(b, zero)));
        lo[v] = _mm_mul_ps(_mm_mul_ps(a, q), eighth);
        hi[v] = _mm_mul_ps(_mm_mul_ps(b, q), eighth);
    }
    transpose8(lo, hi);  // lo[u], hi[u]: column u
    for (int u = 0; u < 8; ++u) {
        _mm_store_ps(out.transposed + 8 * u, lo[u]);
        _mm_store_ps(out.transposed + 8 * u + 4, hi[u]);
    }
    // Rows 0 and 1 of columns 0-3 (lo[u] holds column u), in the order of
    // their elements in transform order.
    float* p = out.cornerRows01;
    _mm_store_ps(p, _mm_unpacklo_ps(lo[0], lo[1]));
    _mm_store_ps(p + 4, _mm_unpacklo_ps(lo[2], lo[3]));
    out.integerScale = 0;
    out.quantizationScale = quantizationScale;
    out.positiveWeights = _mm_movemask_ps(positive) == 15;
    out.zeroAware = out.positiveWeights && quantizationScale > 0.0f;
}

// The SSE2 weights hold the scale: prepared anew.
void rescaleFullSizeWeights(const float* weights, float quantizationScale, FullSizeWeights& out) {
    prepareFullSizeWeights(weights, quantizationScale, out);
}

#include "reconstruct/reconstruct_full_body.h"

}  // namespace sse2
}  // namespace vintrel
