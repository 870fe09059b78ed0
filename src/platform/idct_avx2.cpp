// SPDX-License-Identifier: BSD-2-Clause
// The four 8x8 inverse transforms for the AVX2 code path: eight float lanes,
// one row per vector. Every lane runs the operations of the SSE2 path in
// the same order (no fused multiply-adds), so both paths give the same bits.
#include <immintrin.h>

#include "platform/idct.h"

namespace vintrel {
namespace avx2 {
namespace {

#include "platform/idct_float_avx2.inl"

// Integer transform: columns first, then rows; the block comes back in row order.
inline void inverseDCT8x8Core(__m256 (&v)[8]) {
    inverseDCT8<Ops>(v);
    transpose8(v);
    inverseDCT8<Ops>(v);
    transpose8(v);
}

inline __m256 loadRow16(const int16_t* p) {
    return _mm256_cvtepi32_ps(
        _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
}

// Round to nearest (halves up) inside [-limit, limit - 1], as the SSE2
// path does it: clamp, offset so that truncation is a floor, truncate.
inline __m256i roundClamp(__m256 x, float limit) {
    x = _mm256_min_ps(_mm256_max_ps(x, _mm256_set1_ps(-limit)), _mm256_set1_ps(limit - 1.0f));
    const __m256i t = _mm256_cvttps_epi32(_mm256_add_ps(x, _mm256_set1_ps(2.0f * limit + 0.5f)));
    return _mm256_sub_epi32(t, _mm256_set1_epi32(int(2.0f * limit)));
}

// Lane `lane` of each 128-bit half, broadcast within that half.
inline __m256 broadcastInHalves(__m256 v, int lane) {
    switch (lane) {
        case 0: return _mm256_shuffle_ps(v, v, 0x00);
        case 1: return _mm256_shuffle_ps(v, v, 0x55);
        case 2: return _mm256_shuffle_ps(v, v, 0xaa);
        default: return _mm256_shuffle_ps(v, v, 0xff);
    }
}

// T(i, u) for rows i < outputs, one vector each (lanes u): the sum over the
// listed frequencies v, in their order, of w(v, i) x F(v, u).
template <int outputs, int frequencies, size_t columns>
inline void meanColumns(const int16_t* src, const float (&mean)[8][columns], const int* listed,
                        __m256* t) {
    for (int n = 0; n < frequencies; ++n) {
        const int v = listed[n];
        const __m256 f = loadRow16(src + 8 * v);
        for (int i = 0; i < outputs; ++i) {
            const __m256 p = _mm256_mul_ps(_mm256_set1_ps(mean[v][i]), f);
            t[i] = n == 0 ? p : _mm256_add_ps(t[i], p);
        }
    }
}

// out(i, j) = sum over u of T(i, u) x w(u, j) with T(i, u) = sum over v of
// w(v, i) x F(v, u), both sums in frequency order, as on the SSE2 path.
// With only the 4x4 corner set the sums stop after frequency 3 (the skipped
// terms are zero).
template <int frequencies>
inline void pairMeans(const int16_t* src, int16_t* dst) {
    __m256 t[4];
    meanColumns<4, frequencies>(src, kPairMean, kPairFrequencies, t);
    // Rows 0 and 1 of the output in one vector, rows 2 and 3 in the other:
    // each 128-bit half holds the frequencies u of one row, in two pieces.
    const __m256 lo01 = _mm256_permute2f128_ps(t[0], t[1], 0x20);
    const __m256 hi01 = _mm256_permute2f128_ps(t[0], t[1], 0x31);
    const __m256 lo23 = _mm256_permute2f128_ps(t[2], t[3], 0x20);
    const __m256 hi23 = _mm256_permute2f128_ps(t[2], t[3], 0x31);
    __m256 acc01 = _mm256_setzero_ps(), acc23 = _mm256_setzero_ps();
    for (int n = 0; n < frequencies; ++n) {
        const int u = kPairFrequencies[n];
        const __m256 w = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(kPairMean[u]));
        const __m256 p01 = _mm256_mul_ps(broadcastInHalves(u < 4 ? lo01 : hi01, u & 3), w);
        const __m256 p23 = _mm256_mul_ps(broadcastInHalves(u < 4 ? lo23 : hi23, u & 3), w);
        acc01 = n == 0 ? p01 : _mm256_add_ps(acc01, p01);
        acc23 = n == 0 ? p23 : _mm256_add_ps(acc23, p23);
    }
    const __m256i packed = _mm256_packs_epi32(roundClamp(acc01, 512.0f), roundClamp(acc23, 512.0f));
    // packs works per 128-bit half: rows 0, 2 | 1, 3 -> reorder the quadwords.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_permute4x64_epi64(packed, 0xd8));
}

template <int frequencies>
inline void quadMeans(const int16_t* src, int16_t* dst) {
    __m256 t[2];
    meanColumns<2, frequencies>(src, kQuadMean, kQuadFrequencies, t);
    const __m128 tLo[2] = {_mm256_castps256_ps128(t[0]), _mm256_castps256_ps128(t[1])};
    const __m128 tHi[2] = {_mm256_extractf128_ps(t[0], 1), _mm256_extractf128_ps(t[1], 1)};
    quadMeanRows<frequencies>(tLo, tHi, dst);
}

inline __m256i loadRows(const int16_t* src, int pair) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 16 * pair));
}

}  // namespace

// Inputs times 1/8 (exact), for the transform's scale of 8.
void InverseDCT8x8(const float* src, float* dst) {
    __m256 v[8];
    for (int r = 0; r < 8; ++r)
        v[r] = _mm256_mul_ps(_mm256_set1_ps(0.125f), _mm256_loadu_ps(src + 8 * r));
    transpose8(v);  // columns of the coefficient block
    inverseDCTColumns(v, dst);
}

void InverseDCT8x8Int16(const int16_t* src, int16_t* dst) {
    __m256 v[8];
    for (int r = 0; r < 8; ++r)
        v[r] = _mm256_mul_ps(_mm256_set1_ps(0.125f), loadRow16(src + 8 * r));
    inverseDCT8x8Core(v);
    for (int r = 0; r < 8; r += 2) {
        const __m256i packed =
            _mm256_packs_epi32(roundClamp(v[r], 1024.0f), roundClamp(v[r + 1], 1024.0f));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 8 * r),
                            _mm256_permute4x64_epi64(packed, 0xd8));
    }
}

void InverseDCT8x8To4x4(const int16_t* src, int16_t* dst) {
    // Rows 0-3 outside columns 0-3, and rows 4-7 entirely.
    const __m256i cornerMask =
        _mm256_setr_epi16(0, 0, 0, 0, -1, -1, -1, -1, 0, 0, 0, 0, -1, -1, -1, -1);
    const __m256i top =
        _mm256_and_si256(_mm256_or_si256(loadRows(src, 0), loadRows(src, 1)), cornerMask);
    const __m256i bottom = _mm256_or_si256(loadRows(src, 2), loadRows(src, 3));
    if (_mm256_testz_si256(_mm256_or_si256(top, bottom), _mm256_set1_epi32(-1)))
        pairMeans<4>(src, dst);
    else
        pairMeans<7>(src, dst);
}

void InverseDCT8x8To2x2(const int16_t* src, int16_t* dst) {
    const __m256i cornerMask =
        _mm256_setr_epi16(0, 0, -1, -1, -1, -1, -1, -1, 0, 0, -1, -1, -1, -1, -1, -1);
    const __m256i top = _mm256_and_si256(loadRows(src, 0), cornerMask);
    const __m256i rest =
        _mm256_or_si256(loadRows(src, 1), _mm256_or_si256(loadRows(src, 2), loadRows(src, 3)));
    if (_mm256_testz_si256(_mm256_or_si256(top, rest), _mm256_set1_epi32(-1)))
        quadMeans<2>(src, dst);
    else
        quadMeans<5>(src, dst);
}

}  // namespace avx2
}  // namespace vintrel
