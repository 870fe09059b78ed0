// SPDX-License-Identifier: BSD-2-Clause
// The float 8x8 inverse transform of the AVX2 code path, shared by the
// transform file and full-size reconstruction (which feeds it dequantised
// columns straight from registers). Included only by *_avx2.cpp files, inside
// vintrel::avx2 and an anonymous namespace there, after <immintrin.h>.
//
// One vector per row. Rows first, then columns, exactly as the SSE2 path
// does it lane by lane (no fused multiply-adds): pass 1 takes the columns of
// the coefficient block (vector u = horizontal frequency, lanes = vertical
// frequency), one transpose, pass 2 gives the output rows.

struct Ops {
    using V = __m256;
    static V add(V a, V b) { return _mm256_add_ps(a, b); }
    static V sub(V a, V b) { return _mm256_sub_ps(a, b); }
    static V mul(V a, V b) { return _mm256_mul_ps(a, b); }
    static V set1(float x) { return _mm256_set1_ps(x); }
};

#include "platform/idct_common.inl"

inline void transpose8(__m256 (&v)[8]) {
    const __m256 t0 = _mm256_unpacklo_ps(v[0], v[1]);
    const __m256 t1 = _mm256_unpackhi_ps(v[0], v[1]);
    const __m256 t2 = _mm256_unpacklo_ps(v[2], v[3]);
    const __m256 t3 = _mm256_unpackhi_ps(v[2], v[3]);
    const __m256 t4 = _mm256_unpacklo_ps(v[4], v[5]);
    const __m256 t5 = _mm256_unpackhi_ps(v[4], v[5]);
    const __m256 t6 = _mm256_unpacklo_ps(v[6], v[7]);
    const __m256 t7 = _mm256_unpackhi_ps(v[6], v[7]);
    const __m256 s0 = _mm256_shuffle_ps(t0, t2, 0x44);
    const __m256 s1 = _mm256_shuffle_ps(t0, t2, 0xee);
    const __m256 s2 = _mm256_shuffle_ps(t1, t3, 0x44);
    const __m256 s3 = _mm256_shuffle_ps(t1, t3, 0xee);
    const __m256 s4 = _mm256_shuffle_ps(t4, t6, 0x44);
    const __m256 s5 = _mm256_shuffle_ps(t4, t6, 0xee);
    const __m256 s6 = _mm256_shuffle_ps(t5, t7, 0x44);
    const __m256 s7 = _mm256_shuffle_ps(t5, t7, 0xee);
    v[0] = _mm256_permute2f128_ps(s0, s4, 0x20);
    v[1] = _mm256_permute2f128_ps(s1, s5, 0x20);
    v[2] = _mm256_permute2f128_ps(s2, s6, 0x20);
    v[3] = _mm256_permute2f128_ps(s3, s7, 0x20);
    v[4] = _mm256_permute2f128_ps(s0, s4, 0x31);
    v[5] = _mm256_permute2f128_ps(s1, s5, 0x31);
    v[6] = _mm256_permute2f128_ps(s2, s6, 0x31);
    v[7] = _mm256_permute2f128_ps(s3, s7, 0x31);
}

// Transpose of 8 rows whose lanes 4-7 are zero: only the first 4 results
// (the other 4 would be zero) are formed.
inline void transpose8x4(__m256 (&v)[8]) {
    const __m256 t0 = _mm256_unpacklo_ps(v[0], v[1]);
    const __m256 t1 = _mm256_unpackhi_ps(v[0], v[1]);
    const __m256 t2 = _mm256_unpacklo_ps(v[2], v[3]);
    const __m256 t3 = _mm256_unpackhi_ps(v[2], v[3]);
    const __m256 t4 = _mm256_unpacklo_ps(v[4], v[5]);
    const __m256 t5 = _mm256_unpackhi_ps(v[4], v[5]);
    const __m256 t6 = _mm256_unpacklo_ps(v[6], v[7]);
    const __m256 t7 = _mm256_unpackhi_ps(v[6], v[7]);
    const __m256 s0 = _mm256_shuffle_ps(t0, t2, 0x44);
    const __m256 s1 = _mm256_shuffle_ps(t0, t2, 0xee);
    const __m256 s2 = _mm256_shuffle_ps(t1, t3, 0x44);
    const __m256 s3 = _mm256_shuffle_ps(t1, t3, 0xee);
    const __m256 s4 = _mm256_shuffle_ps(t4, t6, 0x44);
    const __m256 s5 = _mm256_shuffle_ps(t4, t6, 0xee);
    const __m256 s6 = _mm256_shuffle_ps(t5, t7, 0x44);
    const __m256 s7 = _mm256_shuffle_ps(t5, t7, 0xee);
    v[0] = _mm256_permute2f128_ps(s0, s4, 0x20);
    v[1] = _mm256_permute2f128_ps(s1, s5, 0x20);
    v[2] = _mm256_permute2f128_ps(s2, s6, 0x20);
    v[3] = _mm256_permute2f128_ps(s3, s7, 0x20);
}

inline void storeRows(const __m256 (&v)[8], float* dst) {
    for (int r = 0; r < 8; ++r) _mm256_storeu_ps(dst + 8 * r, v[r]);
}

// v[u]: column u of the coefficients (lanes: vertical frequencies).
inline void inverseDCTColumns(__m256 (&v)[8], float* dst) {
    inverseDCT8<Ops>(v);
    transpose8(v);
    inverseDCT8<Ops>(v);
    storeRows(v, dst);
}

// The same for a block whose coefficients outside the 4x4 low-frequency corner
// are +0 and none is -0 (v[0..3], lanes 4-7 +0): the skipped operations would
// only add exact zeros, so the samples are those of inverseDCTColumns.
inline void inverseDCTCorner(__m256 (&v)[8], float* dst) {
    inverseDCT8Low4<Ops>(v);
    transpose8x4(v);
    inverseDCT8Low4<Ops>(v);
    storeRows(v, dst);
}

// A block holding only the DC d (already times 1/8, not -0, and every other
// coefficient +0): every pass leaves d in place of d, so all 64 samples are d.
inline void inverseDCTConstant(__m256 d, float* dst) {
    for (int i = 0; i < 64; i += 8) _mm256_storeu_ps(dst + i, d);
}

// The first pass of inverseDCT8Low4 for one row of coefficients, with the
// eight horizontal positions in the lanes of one vector (f0 to f3: the row's
// frequencies 0-3, each broadcast to every lane). Each lane x runs the
// operations that make output x of inverseDCT8Low4, in the same order:
// x - y is x + (-y) and (-k) x y is -(k x y) bit for bit, so the signed
// constants below give E0 + O0, E1 + O1, E2 + O2, E3 + O3 in lanes 0-3, and
// lanes 4-7 take E3 - O3 ... E0 - O0 by flipping the sign of O (exact).
inline __m256 inverseDCTRowLow4(__m256 f0, __m256 f1, __m256 f2, __m256 f3) {
    constexpr float r2 = kSqrt2, k2 = kK2, k6 = kK6, c1 = kC1, s1 = kS1, c3 = kC3, s3 = kS3;
    // E: F0 + o0, F0 + o1, F0 - o1, F0 - o0 (o0 = k2 F2, o1 = k6 F2).
    const __m256 kE = _mm256_setr_ps(k2, k6, -k6, -k2, -k2, -k6, k6, k2);
    // a7 = F1 + b5 for O0 and O3, a5 = F1 - b5 for O1 and O2 (b5 = r2 F3).
    const __m256 kA = _mm256_setr_ps(r2, -r2, -r2, r2, r2, -r2, -r2, r2);
    // O0 = s3 F1 + c3 a7, O1 = c1 F1 + s1 a5, O2 = -s1 F1 + c1 a5,
    // O3 = c3 F1 - s3 a7.
    const __m256 kB = _mm256_setr_ps(s3, c1, -s1, c3, c3, -s1, c1, s3);
    const __m256 kC = _mm256_setr_ps(c3, s1, c1, -s3, -s3, c1, s1, c3);
    const __m256 upperSigns = _mm256_setr_ps(0.0f, 0.0f, 0.0f, 0.0f, -0.0f, -0.0f, -0.0f, -0.0f);
    const __m256 e = _mm256_add_ps(f0, _mm256_mul_ps(kE, f2));
    const __m256 a = _mm256_add_ps(f1, _mm256_mul_ps(kA, f3));
    const __m256 o = _mm256_add_ps(_mm256_mul_ps(kB, f1), _mm256_mul_ps(kC, a));
    return _mm256_add_ps(e, _mm256_xor_ps(o, upperSigns));
}
