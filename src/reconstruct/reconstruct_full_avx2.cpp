// SPDX-License-Identifier: BSD-2-Clause
// Full-size dequantisation, inverse scan and inverse transform for the AVX2
// code path. Product orders differ from the SSE2 path where noted;
// fused multiply-adds are written out explicitly.
#include <immintrin.h>

#include <cstring>

#include "reconstruct/reconstruct.h"
#include "reconstruct/reduced_basis.h"
#include "platform/idct.h"

namespace vintrel {
namespace avx2 {
namespace {

#include "platform/idct_float_avx2.inl"

// The scale of a slice in the form the dequantisation takes it. For a whole
// scale from 1 to 32767 (every real slice), a multiply-add of the 16-bit pairs
// with (scale, 0) or (0, scale) gives scale x c exactly as a 32-bit integer,
// whose conversion rounds once, as the float product scale x c does (both
// are positive multiples or +0 for c = 0). Other scales (0, which would turn
// negative coefficients into -0) take float products.
struct Scale {
    __m256 q;
    __m256i low, high;  // (scale, 0) and (0, scale) in every 32-bit lane
};
inline Scale makeScale(const FullSizeWeights& weights) {
    const int32_t s = weights.integerScale;
    return {_mm256_set1_ps(weights.quantizationScale), _mm256_set1_epi32(s),
            _mm256_set1_epi32(int32_t(uint32_t(s) << 16))};
}

// scale x c of the low and high 16 bits of every 32-bit lane.
template <bool integerScale>
inline void scaled(__m256i pairs, const Scale& q, __m256& low, __m256& high) {
    if constexpr (integerScale) {
        low = _mm256_cvtepi32_ps(_mm256_madd_epi16(pairs, q.low));
        high = _mm256_cvtepi32_ps(_mm256_madd_epi16(pairs, q.high));
    } else {
        low = _mm256_mul_ps(
            q.q, _mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_slli_epi32(pairs, 16), 16)));
        high = _mm256_mul_ps(q.q, _mm256_cvtepi32_ps(_mm256_srai_epi32(pairs, 16)));
    }
}

// Dequantises columns 2 pair and 2 pair + 1: (quantizationScale x c) x w[r].
// In transform order the 16 coefficients from 16 pair are those columns, row
// r in the 32-bit lane r (column 2 pair in its low 16 bits): one multiply-add
// per column both widens them and multiplies them by the scale.
template <int pair, bool integerScale>
inline void dequantisePair(const int16_t* c, const float* wT, const Scale& q, __m256 (&v)[8]) {
    __m256 f0, f1;
    scaled<integerScale>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + 16 * pair)), q, f0,
                         f1);
    v[2 * pair] = _mm256_mul_ps(f0, _mm256_load_ps(wT + 16 * pair));
    v[2 * pair + 1] = _mm256_mul_ps(f1, _mm256_load_ps(wT + 16 * pair + 8));
}

// Masks of 16-bit elements over elements 0-15 (columns 0 and 1) or 16-31
// (columns 2 and 3) of a block in transform order, by row: rows 2 and 3, row
// 1, row 0, and row 0 but for the first element (the DC in columns 0 and 1).
struct ElementMask {
    alignas(32) int16_t lane[16];
};
constexpr ElementMask makeElementMask(int first, int end) {
    ElementMask m{};
    for (int i = first; i < end; ++i) m.lane[i] = -1;
    return m;
}
constexpr ElementMask kRows23Mask = makeElementMask(4, 8), kRow1Mask = makeElementMask(2, 4);
constexpr ElementMask kRow0Mask = makeElementMask(0, 2), kRow0ACMask = makeElementMask(1, 2);
inline __m256i loadMask(const ElementMask& m) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(m.lane));
}

// Dequantised coefficient i (0-7, the order of FullSizeWeights::cornerRows01)
// broadcast to every lane.
template <int i>
inline __m256 cornerValue(__m256 d) {
    return _mm256_permutevar8x32_ps(d, _mm256_set1_epi32(i));
}

// A block whose only non-zero coefficients lie in rows 0 and 1 of the 4x4
// corner (elements 0-3 and 16-19), none -0: the first pass runs on those two
// rows alone, positions in the lanes, which gives bit for bit the vectors
// that inverseDCTCorner transposes (the other rows are +0 after the first
// pass); the second pass has two input frequencies.
template <bool integerScale>
inline void cornerRows01(const int16_t* c, const FullSizeWeights& weights, const Scale& q,
                         bool onlyRow0, float* out) {
    // F(0, 0) F(0, 1) F(1, 0) F(1, 1) F(0, 2) F(0, 3) F(1, 2) F(1, 3).
    const __m128i f = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c)),
                                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c + 16)));
    const __m256i wide = _mm256_cvtepi16_epi32(f);
    // scale x c: the multiply-add of a sign-extended lane with (scale, 0) is
    // exact, as the float product is for these scales; other scales (0 makes
    // -0 of negative coefficients) take float products.
    __m256 d = integerScale ? _mm256_cvtepi32_ps(_mm256_madd_epi16(wide, q.low))
                            : _mm256_mul_ps(q.q, _mm256_cvtepi32_ps(wide));
    d = _mm256_mul_ps(d, _mm256_load_ps(weights.cornerRows01));
    const __m256 row0 = inverseDCTRowLow4(cornerValue<0>(d), cornerValue<1>(d), cornerValue<4>(d),
                                          cornerValue<5>(d));
    if (onlyRow0) {
        // Row 1 is +0 too: the second pass turns (t, +0, ..., +0) into t in
        // every row.
        for (int r = 0; r < 8; ++r) _mm256_storeu_ps(out + 8 * r, row0);
        return;
    }
    const __m256 row1 = inverseDCTRowLow4(cornerValue<2>(d), cornerValue<3>(d), cornerValue<6>(d),
                                          cornerValue<7>(d));
    __m256 v[8];
    inverseDCT8Low2<Ops>(row0, row1, v);
    storeRows(v, out);
}

// Two blocks at once: every operation of the transform is issued for both,
// so the processor has two independent dependency chains to overlap.
struct PairOps {
    struct V {
        __m256 a, b;
    };
    static V add(V x, V y) { return {_mm256_add_ps(x.a, y.a), _mm256_add_ps(x.b, y.b)}; }
    static V sub(V x, V y) { return {_mm256_sub_ps(x.a, y.a), _mm256_sub_ps(x.b, y.b)}; }
    static V mul(V x, V y) { return {_mm256_mul_ps(x.a, y.a), _mm256_mul_ps(x.b, y.b)}; }
    static V set1(float x) {
        const __m256 k = _mm256_set1_ps(x);
        return {k, k};
    }
};

__attribute__((always_inline)) inline void inverseDCTColumnsPair(__m256 (&a)[8], __m256 (&b)[8],
                                                                 float* dstA, float* dstB) {
    PairOps::V v[8];
    for (int i = 0; i < 8; ++i) v[i] = {a[i], b[i]};
    inverseDCT8<PairOps>(v);
    for (int i = 0; i < 8; ++i) a[i] = v[i].a, b[i] = v[i].b;
    transpose8(a);
    transpose8(b);
    for (int i = 0; i < 8; ++i) v[i] = {a[i], b[i]};
    inverseDCT8<PairOps>(v);
    for (int i = 0; i < 8; ++i) {
        _mm256_storeu_ps(dstA + 8 * i, v[i].a);
        _mm256_storeu_ps(dstB + 8 * i, v[i].b);
    }
}

template <bool integerScale>
inline void dequantiseBlock(const int16_t* c, const float* wT, const Scale& q, __m256 (&v)[8]) {
    dequantisePair<0, integerScale>(c, wT, q, v);
    dequantisePair<1, integerScale>(c, wT, q, v);
    dequantisePair<2, integerScale>(c, wT, q, v);
    dequantisePair<3, integerScale>(c, wT, q, v);
}

inline __m256i loadElements(const int16_t* c, int first) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + first));
}

// Elements outside the 4x4 corner: rows 4-7 of columns 0-3 (the high halves
// of elements 0-15 and 16-31), and columns 4-7 (elements 32-63).
inline __m256i outsideCorner(__m256i columns01, __m256i columns23, __m256i columns4to7) {
    return _mm256_or_si256(_mm256_permute2x128_si256(columns01, columns23, 0x31), columns4to7);
}
inline __m256i outsideCorner(const int16_t* c) {
    return outsideCorner(loadElements(c, 0), loadElements(c, 16),
                         _mm256_or_si256(loadElements(c, 32), loadElements(c, 48)));
}

// The narrowest shape that holds every coefficient: `c01`, `c23` the
// elements 0-15 and 16-31, `rest` those outside the corner.
inline BlockShape shapeOfElements(__m256i c01, __m256i c23, __m256i rest) {
    const __m256i both = _mm256_or_si256(c01, c23);
    if (!_mm256_testz_si256(rest, rest)) return kAny;
    if (!_mm256_testz_si256(both, loadMask(kRows23Mask))) return kCorner;
    if (!_mm256_testz_si256(both, loadMask(kRow1Mask))) return kRows01;
    const __m256i ac = _mm256_or_si256(_mm256_and_si256(c01, loadMask(kRow0ACMask)),
                                       _mm256_and_si256(c23, loadMask(kRow0Mask)));
    return _mm256_testz_si256(ac, ac) ? kConstant : kRow0;
}

// The union of the coefficients of a block and of those added to it, as far
// as their shape goes: elements 0-15 and 16-31 (columns 0-1 and 2-3), and
// 32-63.
struct ShapeUnion {
    __m256i c01, c23, rest;

    explicit ShapeUnion(const int16_t* c)
        : c01(loadElements(c, 0)),
          c23(loadElements(c, 16)),
          rest(_mm256_or_si256(loadElements(c, 32), loadElements(c, 48))) {}
    void add(const int16_t* c) {
        c01 = _mm256_or_si256(c01, loadElements(c, 0));
        c23 = _mm256_or_si256(c23, loadElements(c, 16));
        rest = _mm256_or_si256(rest, _mm256_or_si256(loadElements(c, 32), loadElements(c, 48)));
    }
    // The narrowest shape that holds every coefficient added.
    BlockShape shape() const { return shapeOfElements(c01, c23, outsideCorner(c01, c23, rest)); }
};

template <bool integerScale>
struct Kernels {
    const FullSizeWeights& weights;
    const float* wT;
    Scale q;

    explicit Kernels(const FullSizeWeights& w) : weights(w), wT(w.transposed), q(makeScale(w)) {}

    template <BlockShape shape>
    void block(const int16_t* c, float* out) const {
        if constexpr (shape == kConstant) {
            inverseDCTConstant(_mm256_set1_ps((weights.quantizationScale * float(c[0])) * wT[0]),
                               out);
        } else if constexpr (shape == kRow0 || shape == kRows01) {
            cornerRows01<integerScale>(c, weights, q, shape == kRow0, out);
        } else {
            __m256 v[8];
            dequantisePair<0, integerScale>(c, wT, q, v);
            dequantisePair<1, integerScale>(c, wT, q, v);
            inverseDCTCorner(v, out);
        }
    }

    // The first of `left` blocks through the whole transform, and the next one
    // with it when it lies outside the corner too (every operation issued for
    // both, two independent chains for the processor to overlap): the blocks
    // done, 1 or 2.
    __attribute__((always_inline)) unsigned denseBlocks(const int16_t* c, unsigned left,
                                                        float* out) const {
        __m256 v[8];
        if (left > 1) {
            const __m256i nextRest = outsideCorner(c + 64);
            if (!weights.zeroAware || !_mm256_testz_si256(nextRest, nextRest)) {
                __m256 next[8];
                dequantiseBlock<integerScale>(c, wT, q, v);
                dequantiseBlock<integerScale>(c + 64, wT, q, next);
                inverseDCTColumnsPair(v, next, out, out + 64);
                return 2;
            }
        }
        dequantiseBlock<integerScale>(c, wT, q, v);
        inverseDCTColumns(v, out);
        return 1;
    }
};

// Whole scales from 1 to 32767 (every real slice) take integer products.
template <class F>
inline void withKernels(const FullSizeWeights& weights, F&& f) {
    if (weights.integerScale != 0)
        f(Kernels<true>(weights));
    else
        f(Kernels<false>(weights));
}

}  // namespace

namespace {

// The fields of FullSizeWeights that depend on the scale.
void setScale(float quantizationScale, FullSizeWeights& out) {
    out.integerScale = quantizationScale >= 1.0f && quantizationScale <= 32767.0f &&
                               float(int32_t(quantizationScale)) == quantizationScale
                           ? int32_t(quantizationScale)
                           : 0;
    out.quantizationScale = quantizationScale;
    out.zeroAware = out.positiveWeights && quantizationScale > 0.0f;
}

}  // namespace

void prepareFullSizeWeights(const float* weights, float quantizationScale, FullSizeWeights& out) {
    const __m256 eighth = _mm256_set1_ps(0.125f), zero = _mm256_setzero_ps();
    __m256 v[8];  // row v of w x 1/8
    __m256 positive = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
    for (int r = 0; r < 8; ++r) {
        const __m256 w = _mm256_loadu_ps(weights + 8 * r);
        positive = _mm256_and_ps(positive, _mm256_cmp_ps(w, zero, _CMP_GT_OQ));
        v[r] = _mm256_mul_ps(w, eighth);
    }
    transpose8(v);
    storeRows(v, out.transposed);
    // Rows 0 and 1 of columns 0-3 (v[u] holds column u), in the order of
    // their elements in transform order.
    const float* t = out.transposed;
    const int rows01[8] = {0, 8, 1, 9, 16, 24, 17, 25};
    for (int i = 0; i < 8; ++i) out.cornerRows01[i] = t[rows01[i]];
    out.positiveWeights = _mm256_movemask_ps(positive) == 255;
    setScale(quantizationScale, out);
}

void rescaleFullSizeWeights(const float*, float quantizationScale, FullSizeWeights& out) {
    setScale(quantizationScale, out);
}

#include "reconstruct/reconstruct_full_body.h"

}  // namespace avx2
}  // namespace vintrel
