// SPDX-License-Identifier: BSD-2-Clause
// The float 8x8 inverse transform of the SSE2 code path, shared by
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

inline void transpose4(__m128& a, __m128& b, __m128& c, __m128& d) {
    _MM_TRANSPOSE4_PS(a, b, c, d);
}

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

// A block holding only the DC d (already times 1/8, not -0, and every other
// coefficient +0): every pass leaves d in place of d, so all 64 samples are d.
inline void inverseDCTConstant(__m128 d, float* dst) {
    for (int i = 0; i < 64; i += 4) _mm_storeu_ps(dst + i, d);
}

// The first pass of inverseDCT8Low4 for one row of coefficients, with the
// eight horizontal positions in the lanes of two vectors (lo: positions 0-3,
// hi: 4-7; f0 to f3: the row's frequencies 0-3, each broadcast to every
// lane). Each lane x runs the operations that make output x of
// inverseDCT8Low4, in the same order: x - y is x + (-y) and (-k) x y is
// -(k x y) bit for bit, so the signed constants below give E0 + O0 ... E3 + O3
// in lo, and hi takes E3 - O3 ... E0 - O0 by flipping the sign of O (exact).
inline void inverseDCTRowLow4(__m128 f0, __m128 f1, __m128 f2, __m128 f3, __m128& lo, __m128& hi) {
    constexpr float r2 = kSqrt2, k2 = kK2, k6 = kK6, c1 = kC1, s1 = kS1, c3 = kC3, s3 = kS3;
    // E: F0 + o0, F0 + o1, F0 - o1, F0 - o0 (o0 = k2 F2, o1 = k6 F2), then
    // mirrored.
    const __m128 kELo = _mm_setr_ps(k2, k6, -k6, -k2), kEHi = _mm_setr_ps(-k2, -k6, k6, k2);
    // a7 = F1 + b5 for O0 and O3, a5 = F1 - b5 for O1 and O2 (b5 = r2 F3).
    const __m128 kALo = _mm_setr_ps(r2, -r2, -r2, r2), kAHi = _mm_setr_ps(r2, -r2, -r2, r2);
    // O0 = s3 F1 + c3 a7, O1 = c1 F1 + s1 a5, O2 = -s1 F1 + c1 a5,
    // O3 = c3 F1 - s3 a7.
    const __m128 kBLo = _mm_setr_ps(s3, c1, -s1, c3), kBHi = _mm_setr_ps(c3, -s1, c1, s3);
    const __m128 kCLo = _mm_setr_ps(c3, s1, c1, -s3), kCHi = _mm_setr_ps(-s3, c1, s1, c3);
    const __m128 eLo = _mm_add_ps(f0, _mm_mul_ps(kELo, f2)),
                 eHi = _mm_add_ps(f0, _mm_mul_ps(kEHi, f2));
    const __m128 aLo = _mm_add_ps(f1, _mm_mul_ps(kALo, f3)),
                 aHi = _mm_add_ps(f1, _mm_mul_ps(kAHi, f3));
    const __m128 oLo = _mm_add_ps(_mm_mul_ps(kBLo, f1), _mm_mul_ps(kCLo, aLo));
    const __m128 oHi = _mm_add_ps(_mm_mul_ps(kBHi, f1), _mm_mul_ps(kCHi, aHi));
    lo = _mm_add_ps(eLo, oLo);
    hi = _mm_add_ps(eHi, _mm_xor_ps(oHi, _mm_set1_ps(-0.0f)));
}
