// The float 8x8 inverse transform of the baseline (SSE2) code path, shared by
// the transform file and full-size reconstruction (which feeds it dequantised
// columns straight from registers). Included inside vintrel::sse2 and an
// anonymous namespace there, after <emmintrin.h>.
//
// The block is 8 vectors of its left half (lanes 0-3) and 8 of its right half
// (lanes 4-7). Rows first, then columns: pass 1 takes the columns of the
// coefficient block (vector u = horizontal frequency, lanes = vertical
// frequency), one transpose, pass 2 gives the output rows. The AVX2 form runs
// the same operations on every lane in the same order.

struct Ops {
    using V = __m128;
    static V add(V a, V b) { return _mm_add_ps(a, b); }
    static V sub(V a, V b) { return _mm_sub_ps(a, b); }
    static V mul(V a, V b) { return _mm_mul_ps(a, b); }
    static V set1(float x) { return _mm_set1_ps(x); }
};

#include "platform/idct_common.inl"

inline void transpose4(__m128& a, __m128& b, __m128& c, __m128& d) { _MM_TRANSPOSE4_PS(a, b, c, d); }

// Rows 0-7 of columns 0-3 in lo, of columns 4-7 in hi; afterwards lo[k] and
// hi[k] hold column k (rows 0-3 and 4-7).
inline void transpose8(__m128 (&lo)[8], __m128 (&hi)[8]) {
    transpose4(lo[0], lo[1], lo[2], lo[3]);
    transpose4(hi[0], hi[1], hi[2], hi[3]);
    transpose4(lo[4], lo[5], lo[6], lo[7]);
    transpose4(hi[4], hi[5], hi[6], hi[7]);
    const __m128 b0 = hi[0], b1 = hi[1], b2 = hi[2], b3 = hi[3];
    hi[0] = lo[4];
    hi[1] = lo[5];
    hi[2] = lo[6];
    hi[3] = lo[7];
    lo[4] = b0;
    lo[5] = b1;
    lo[6] = b2;
    lo[7] = b3;
}

inline void storeRows(const __m128 (&lo)[8], const __m128 (&hi)[8], float* dst) {
    for (int r = 0; r < 8; ++r) {
        _mm_storeu_ps(dst + 8 * r, lo[r]);
        _mm_storeu_ps(dst + 8 * r + 4, hi[r]);
    }
}

// lo[u], hi[u]: column u of the coefficients (vertical frequencies 0-3, 4-7).
inline void inverseDCTColumns(__m128 (&lo)[8], __m128 (&hi)[8], float* dst) {
    inverseDCT8<Ops>(lo);
    inverseDCT8<Ops>(hi);
    transpose8(lo, hi);
    inverseDCT8<Ops>(lo);
    inverseDCT8<Ops>(hi);
    storeRows(lo, hi, dst);
}

// The same for a block whose coefficients outside the 4x4 low-frequency corner
// are +0 and none is -0 (columns 0-3, vertical frequencies 0-3 in lo[0..3]):
// the skipped operations would only add exact zeros, so the samples are those
// of inverseDCTColumns.
inline void inverseDCTCorner(__m128 (&lo)[8], float* dst) {
    inverseDCT8Low4<Ops>(lo);  // lo[x]: horizontal position x, vertical frequencies 0-3
    __m128 rl[8], rh[8];
    rl[0] = lo[0], rl[1] = lo[1], rl[2] = lo[2], rl[3] = lo[3];
    rh[0] = lo[4], rh[1] = lo[5], rh[2] = lo[6], rh[3] = lo[7];
    transpose4(rl[0], rl[1], rl[2], rl[3]);
    transpose4(rh[0], rh[1], rh[2], rh[3]);
    inverseDCT8Low4<Ops>(rl);
    inverseDCT8Low4<Ops>(rh);
    storeRows(rl, rh, dst);
}

// Lane 0 and lane 1 of four vectors, each gathered into one vector.
inline void lanes01(__m128 a, __m128 b, __m128 c, __m128 d, __m128& l0, __m128& l1) {
    const __m128 t0 = _mm_unpacklo_ps(a, b), t1 = _mm_unpacklo_ps(c, d);
    l0 = _mm_movelh_ps(t0, t1);
    l1 = _mm_movehl_ps(t1, t0);
}

// inverseDCTCorner for a block whose only non-zero coefficients lie in row 0
// (of the 4x4 corner): after the first pass only lane 0 (vertical frequency
// 0) is not +0, and the second pass turns (t, +0, ..., +0) into t in every
// row, as the full form does.
inline void inverseDCTCornerRow0(__m128 (&lo)[8], float* dst) {
    inverseDCT8Low4<Ops>(lo);
    const __m128 rowLo = _mm_movelh_ps(_mm_unpacklo_ps(lo[0], lo[1]), _mm_unpacklo_ps(lo[2], lo[3]));
    const __m128 rowHi = _mm_movelh_ps(_mm_unpacklo_ps(lo[4], lo[5]), _mm_unpacklo_ps(lo[6], lo[7]));
    for (int r = 0; r < 8; ++r) {
        _mm_storeu_ps(dst + 8 * r, rowLo);
        _mm_storeu_ps(dst + 8 * r + 4, rowHi);
    }
}

// The same for coefficients in rows 0 and 1 (of the corner): the second pass
// has two input frequencies.
inline void inverseDCTCornerRows01(__m128 (&lo)[8], float* dst) {
    inverseDCT8Low4<Ops>(lo);
    __m128 f0l, f1l, f0h, f1h, rl[8], rh[8];
    lanes01(lo[0], lo[1], lo[2], lo[3], f0l, f1l);
    lanes01(lo[4], lo[5], lo[6], lo[7], f0h, f1h);
    inverseDCT8Low2<Ops>(f0l, f1l, rl);
    inverseDCT8Low2<Ops>(f0h, f1h, rh);
    storeRows(rl, rh, dst);
}

// A block holding only the DC d (already times 1/8, not -0, and every other
// coefficient +0): every pass leaves d in place of d, so all 64 samples are d.
inline void inverseDCTConstant(__m128 d, float* dst) {
    for (int i = 0; i < 64; i += 4) _mm_storeu_ps(dst + i, d);
}
