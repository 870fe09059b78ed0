// SPDX-License-Identifier: BSD-2-Clause
// The four 8x8 inverse transforms for the SSE2 code path: four
// float lanes, the 8x8 block as a left and a right half of eight row vectors.
#include <emmintrin.h>

#include "platform/idct.h"

namespace vintrel {
namespace sse2 {
namespace {

#include "platform/idct_float_sse2.inl"

// Integer transform: columns first, then rows; the block comes back in row order.
inline void inverseDCT8x8Core(__m128 (&lo)[8], __m128 (&hi)[8]) {
    inverseDCT8<Ops>(lo);
    inverseDCT8<Ops>(hi);
    transpose8(lo, hi);
    inverseDCT8<Ops>(lo);
    inverseDCT8<Ops>(hi);
    transpose8(lo, hi);
}

inline __m128i widenLo(__m128i v) { return _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16); }
inline __m128i widenHi(__m128i v) { return _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16); }

inline __m128 broadcast(__m128 v, int lane) {
    switch (lane) {
        case 0: return _mm_shuffle_ps(v, v, 0x00);
        case 1: return _mm_shuffle_ps(v, v, 0x55);
        case 2: return _mm_shuffle_ps(v, v, 0xaa);
        default: return _mm_shuffle_ps(v, v, 0xff);
    }
}

inline bool isZero(__m128i v) {
    return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) == 0xffff;
}

}  // namespace

// Inputs times 1/8 (exact), for the transform's scale of 8.
void InverseDCT8x8(const float* src, float* dst) {
    const __m128 eighth = _mm_set1_ps(0.125f);
    __m128 lo[8], hi[8];
    for (int r = 0; r < 8; ++r) {
        lo[r] = _mm_mul_ps(eighth, _mm_loadu_ps(src + 8 * r));
        hi[r] = _mm_mul_ps(eighth, _mm_loadu_ps(src + 8 * r + 4));
    }
    transpose8(lo, hi);  // columns of the coefficient block
    inverseDCTColumns(lo, hi, dst);
}

void InverseDCT8x8Int16(const int16_t* src, int16_t* dst) {
    __m128 lo[8], hi[8];
    for (int r = 0; r < 8; ++r) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 8 * r));
        lo[r] = _mm_mul_ps(_mm_set1_ps(0.125f), _mm_cvtepi32_ps(widenLo(v)));
        hi[r] = _mm_mul_ps(_mm_set1_ps(0.125f), _mm_cvtepi32_ps(widenHi(v)));
    }
    inverseDCT8x8Core(lo, hi);
    for (int r = 0; r < 8; ++r) {
        const __m128i v = _mm_packs_epi32(roundClamp(lo[r], 1024.0f), roundClamp(hi[r], 1024.0f));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 8 * r), v);
    }
}

// out(i, j) = sum over u of T(i, u) x w(u, j) with T(i, u) = sum over v of
// w(v, i) x F(v, u), both sums in frequency order. When only the 4x4 corner
// holds coefficients the sums stop after frequency 3: the skipped terms are
// zero, so the result is the same.
namespace {

// T(i, u) for the low (u 0-3) and high (u 4-7) halves of the rows: the sum
// over the listed frequencies v, in their order, of w(v, i) x F(v, u).
template <int outputs, int frequencies, size_t columns>
inline void meanColumns(const __m128i (&rows)[8], const float (&mean)[8][columns],
                        const int* listed, __m128* tLo, __m128* tHi) {
    for (int n = 0; n < frequencies; ++n) {
        const int v = listed[n];
        const __m128 fLo = _mm_cvtepi32_ps(widenLo(rows[v]));
        const __m128 fHi = _mm_cvtepi32_ps(widenHi(rows[v]));
        for (int i = 0; i < outputs; ++i) {
            const __m128 w = _mm_set1_ps(mean[v][i]);
            const __m128 lo = _mm_mul_ps(w, fLo), hi = _mm_mul_ps(w, fHi);
            tLo[i] = n == 0 ? lo : _mm_add_ps(tLo[i], lo);
            tHi[i] = n == 0 ? hi : _mm_add_ps(tHi[i], hi);
        }
    }
}

template <int frequencies>
inline void pairMeans(const __m128i (&rows)[8], int16_t* dst) {
    __m128 tLo[4], tHi[4];
    meanColumns<4, frequencies>(rows, kPairMean, kPairFrequencies, tLo, tHi);
    __m128i out[4];
    for (int i = 0; i < 4; ++i) {
        __m128 acc = _mm_setzero_ps();
        for (int n = 0; n < frequencies; ++n) {
            const int u = kPairFrequencies[n];
            const __m128 t = broadcast(u < 4 ? tLo[i] : tHi[i], u & 3);
            const __m128 p = _mm_mul_ps(t, _mm_loadu_ps(kPairMean[u]));
            acc = n == 0 ? p : _mm_add_ps(acc, p);
        }
        out[i] = roundClamp(acc, 512.0f);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_packs_epi32(out[0], out[1]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 8), _mm_packs_epi32(out[2], out[3]));
}

template <int frequencies>
inline void quadMeans(const __m128i (&rows)[8], int16_t* dst) {
    __m128 tLo[2], tHi[2];
    meanColumns<2, frequencies>(rows, kQuadMean, kQuadFrequencies, tLo, tHi);
    quadMeanRows<frequencies>(tLo, tHi, dst);
}

}  // namespace

void InverseDCT8x8To4x4(const int16_t* src, int16_t* dst) {
    __m128i rows[8];
    for (int v = 0; v < 8; ++v)
        rows[v] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 8 * v));
    const __m128i outside = _mm_or_si128(
        _mm_or_si128(_mm_or_si128(rows[4], rows[5]), _mm_or_si128(rows[6], rows[7])),
        _mm_srli_si128(_mm_or_si128(_mm_or_si128(rows[0], rows[1]), _mm_or_si128(rows[2], rows[3])),
                       8));
    if (isZero(outside))
        pairMeans<4>(rows, dst);
    else
        pairMeans<7>(rows, dst);
}

// The same with the means of 4x4 quadrants.
void InverseDCT8x8To2x2(const int16_t* src, int16_t* dst) {
    __m128i rows[8];
    for (int v = 0; v < 8; ++v)
        rows[v] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 8 * v));
    __m128i outside = _mm_or_si128(_mm_or_si128(rows[2], rows[3]), _mm_or_si128(rows[4], rows[5]));
    outside = _mm_or_si128(outside, _mm_or_si128(rows[6], rows[7]));
    outside = _mm_or_si128(outside, _mm_srli_si128(_mm_or_si128(rows[0], rows[1]), 4));
    if (isZero(outside))
        quadMeans<2>(rows, dst);
    else
        quadMeans<5>(rows, dst);
}

}  // namespace sse2
}  // namespace vintrel
