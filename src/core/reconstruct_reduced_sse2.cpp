// Reduced-size dequantisation and reconstruction (half, quarter and eighth
// size) for the baseline (SSE2) code path. Every dequantised value is (weight
// x quantizationScale) x coefficient: the first product is exact, so the
// result is rounded once.
#include <emmintrin.h>

#include <cstring>

#include "core/reconstruct.h"
#include "core/reduced_basis.h"
#include "platform/idct.h"

namespace vintrel {
namespace sse2 {
namespace {



inline const uint8_t* scanTable(bool isProgressive) {
    return isProgressive ? inverseProgressiveScan : inverseInterlacedScan;
}

// Coefficients of four raster positions through the scan table.
inline __m128i gather4(const int16_t* c, const uint8_t* scan) {
    __m128i v = _mm_cvtsi32_si128(uint16_t(c[scan[0]]));
    v = _mm_insert_epi16(v, c[scan[1]], 1);
    v = _mm_insert_epi16(v, c[scan[2]], 2);
    return _mm_insert_epi16(v, c[scan[3]], 3);
}
inline __m128 floatLo(__m128i v) { return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16)); }

// Truncation toward zero, saturated to the 16-bit range (clamped in float
// first, so no conversion overflows).
inline __m128i truncateSaturate(__m128 d) {
    d = _mm_min_ps(_mm_max_ps(d, _mm_set1_ps(-32768.0f)), _mm_set1_ps(32767.0f));
    return _mm_cvttps_epi32(d);
}

inline void store4(int16_t* p, __m128i v32) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packs_epi32(v32, v32));
}

inline __m128 lane(__m128 v, int i) {
    switch (i) {
        case 0: return _mm_shuffle_ps(v, v, 0x00);
        case 1: return _mm_shuffle_ps(v, v, 0x55);
        case 2: return _mm_shuffle_ps(v, v, 0xaa);
        default: return _mm_shuffle_ps(v, v, 0xff);
    }
}

// Four blocks side by side, one per lane: the value at scan position `pos`
// of each present block, zero for the absent lanes.
inline __m128 blockLanes(const int16_t* c, size_t stride, unsigned count, unsigned pos) {
    alignas(16) float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (unsigned i = 0; i < count; ++i) v[i] = float(c[i * stride + pos]);
    return _mm_load_ps(v);
}

// Eighth size, float samples, for Y ((wq x square) x DC) or Cb and Cr
// ((DC x wq) x square).
template <bool isLuma>
void eighthBlocks(const int16_t* coefficients, unsigned blockCount, const float* weights, float* output,
                  float quantizationScale, bool isProgressive) {
    const size_t stride = isProgressive ? 1 : 64;
    const float square = dcBasis * dcBasis;
    const __m128 wq = _mm_set1_ps(weights[0] * quantizationScale);
    const __m128 sq = _mm_set1_ps(square);
    const __m128 wqsq = _mm_mul_ps(wq, sq);
    for (unsigned b = 0; b < blockCount; b += 4) {
        const unsigned n = blockCount - b < 4 ? blockCount - b : 4;
        const __m128 dc = blockLanes(coefficients + b * stride, stride, n, 0);
        const __m128 r = isLuma ? _mm_mul_ps(wqsq, dc) : _mm_mul_ps(_mm_mul_ps(dc, wq), sq);
        alignas(16) float v[4];
        _mm_store_ps(v, r);
        for (unsigned i = 0; i < n; ++i) output[b + i] = v[i];
    }
}

}  // namespace

void reconstructHalfBlocksInt16(const int16_t* coefficients, unsigned blockCount, const float* weights,
                                int16_t* output, float quantizationScale, bool isProgressive) {
    const uint8_t* scan = scanTable(isProgressive);
    const size_t stride = isProgressive ? 16 : 64;
    const __m128 q = _mm_set1_ps(quantizationScale);
    __m128 wq[4];
    for (int r = 0; r < 4; ++r) wq[r] = _mm_mul_ps(_mm_loadu_ps(weights + 8 * r), q);
    for (unsigned b = 0; b < blockCount; ++b) {
        const int16_t* c = coefficients + b * stride;
        alignas(16) int16_t block[64] = {};
        for (int r = 0; r < 4; ++r)
            store4(block + 8 * r, truncateSaturate(_mm_mul_ps(wq[r], floatLo(gather4(c, scan + 8 * r)))));
        int16_t* out = output + size_t(b) * 16;
        if (isProgressive) {
            InverseDCT8x8To4x4(block, out);
        } else {
            // Even rows only; each horizontal pair averaged, halves rounded up.
            alignas(16) int16_t full[64];
            InverseDCT8x8Int16(block, full);
            for (int k = 0; k < 4; ++k) {
                const __m128i row = _mm_load_si128(reinterpret_cast<const __m128i*>(full + 16 * k));
                const __m128i sums = _mm_madd_epi16(row, _mm_set1_epi16(1));
                store4(out + 4 * k, _mm_srai_epi32(_mm_add_epi32(sums, _mm_set1_epi32(1)), 1));
            }
        }
    }
}

void reconstructQuarterBlocksInt16(const int16_t* coefficients, unsigned blockCount, const float* weights,
                                   int16_t* output, float quantizationScale, bool isProgressive) {
    const uint8_t* scan = scanTable(isProgressive);
    const size_t stride = isProgressive ? 4 : 64;
    const uint8_t corner[4] = {scan[0], scan[1], scan[8], scan[9]};
    const __m128 wq = _mm_mul_ps(_mm_setr_ps(weights[0], weights[1], weights[8], weights[9]),
                                 _mm_set1_ps(quantizationScale));
    for (unsigned b = 0; b < blockCount; ++b) {
        const int16_t* c = coefficients + b * stride;
        alignas(16) int16_t d[4];
        store4(d, truncateSaturate(_mm_mul_ps(wq, floatLo(gather4(c, corner)))));
        alignas(16) int16_t block[64] = {};
        block[0] = d[0];
        block[1] = d[1];
        block[8] = d[2];
        block[9] = d[3];
        InverseDCT8x8To2x2(block, output + size_t(b) * 4);
    }
}

void reconstructEighthBlocksInt16(const int16_t* coefficients, unsigned blockCount, const float* weights,
                                  int16_t* output, float quantizationScale, bool isProgressive) {
    const size_t stride = isProgressive ? 1 : 64;
    const __m128 wq = _mm_set1_ps(weights[0] * quantizationScale);
    for (unsigned b = 0; b < blockCount; b += 4) {
        const unsigned n = blockCount - b < 4 ? blockCount - b : 4;
        const __m128i x = truncateSaturate(_mm_mul_ps(wq, blockLanes(coefficients + b * stride, stride, n, 0)));
        // x / 8 rounded to nearest, halves upward.
        alignas(16) int16_t v[4];
        store4(v, _mm_srai_epi32(_mm_add_epi32(x, _mm_set1_epi32(4)), 3));
        for (unsigned i = 0; i < n; ++i) output[b + i] = v[i];
    }
}

void reconstructHalfBlocks(const int16_t* coefficients, unsigned blockCount, const float* weights,
                           float* output, float quantizationScale, bool isProgressive) {
    const uint8_t* scan = scanTable(isProgressive);
    const size_t stride = isProgressive ? 16 : 64;
    const __m128 q = _mm_set1_ps(quantizationScale);
    __m128 wq[4], basisColumn[4];
    for (int r = 0; r < 4; ++r) wq[r] = _mm_mul_ps(_mm_loadu_ps(weights + 8 * r), q);
    for (int n = 0; n < 4; ++n)
        basisColumn[n] = _mm_setr_ps(halfSizeBasis[0][n], halfSizeBasis[1][n], halfSizeBasis[2][n],
                                     halfSizeBasis[3][n]);
    for (unsigned b = 0; b < blockCount; ++b) {
        const int16_t* c = coefficients + b * stride;
        __m128 d[4];  // row n of D, lanes j
        for (int n = 0; n < 4; ++n) d[n] = _mm_mul_ps(wq[n], floatLo(gather4(c, scan + 8 * n)));
        float* out = output + size_t(b) * 16;
        for (int r = 0; r < 4; ++r) {
            // Column pass for T row r: (product 0 + product 2) + (product 1 + product 3).
            const __m128 b0 = _mm_set1_ps(halfSizeBasis[r][0]), b1 = _mm_set1_ps(halfSizeBasis[r][1]);
            const __m128 b2 = _mm_set1_ps(halfSizeBasis[r][2]), b3 = _mm_set1_ps(halfSizeBasis[r][3]);
            const __m128 t = _mm_add_ps(_mm_add_ps(_mm_mul_ps(b0, d[0]), _mm_mul_ps(b2, d[2])),
                                        _mm_add_ps(_mm_mul_ps(b1, d[1]), _mm_mul_ps(b3, d[3])));
            // Row pass, lanes k: ((product 0 + product 1) + product 2) + product 3.
            __m128 o = _mm_add_ps(_mm_mul_ps(lane(t, 0), basisColumn[0]), _mm_mul_ps(lane(t, 1), basisColumn[1]));
            o = _mm_add_ps(o, _mm_mul_ps(lane(t, 2), basisColumn[2]));
            o = _mm_add_ps(o, _mm_mul_ps(lane(t, 3), basisColumn[3]));
            _mm_storeu_ps(out + 4 * r, o);
        }
    }
}

void reconstructQuarterBlocks(const int16_t* coefficients, unsigned blockCount, const float* weights,
                              float* output, float quantizationScale, bool isProgressive) {
    const uint8_t* scan = scanTable(isProgressive);
    const size_t stride = isProgressive ? 4 : 64;
    const __m128 wq00 = _mm_set1_ps(weights[0] * quantizationScale);
    const __m128 wq01 = _mm_set1_ps(weights[1] * quantizationScale);
    const __m128 wq10 = _mm_set1_ps(weights[8] * quantizationScale);
    const __m128 wq11 = _mm_set1_ps(weights[9] * quantizationScale);
    const __m128 b00 = _mm_set1_ps(quarterSizeBasis[0][0]), b01 = _mm_set1_ps(quarterSizeBasis[0][1]);
    const __m128 b10 = _mm_set1_ps(quarterSizeBasis[1][0]), b11 = _mm_set1_ps(quarterSizeBasis[1][1]);
    // One block per lane.
    for (unsigned b = 0; b < blockCount; b += 4) {
        const unsigned n = blockCount - b < 4 ? blockCount - b : 4;
        const int16_t* c = coefficients + b * stride;
        const __m128 d00 = _mm_mul_ps(wq00, blockLanes(c, stride, n, scan[0]));
        const __m128 d01 = _mm_mul_ps(wq01, blockLanes(c, stride, n, scan[1]));
        const __m128 d10 = _mm_mul_ps(wq10, blockLanes(c, stride, n, scan[8]));
        const __m128 d11 = _mm_mul_ps(wq11, blockLanes(c, stride, n, scan[9]));
        const __m128 t00 = _mm_add_ps(_mm_mul_ps(b00, d00), _mm_mul_ps(b01, d10));
        const __m128 t01 = _mm_add_ps(_mm_mul_ps(b00, d01), _mm_mul_ps(b01, d11));
        const __m128 t10 = _mm_add_ps(_mm_mul_ps(b10, d00), _mm_mul_ps(b11, d10));
        const __m128 t11 = _mm_add_ps(_mm_mul_ps(b10, d01), _mm_mul_ps(b11, d11));
        __m128 o00 = _mm_add_ps(_mm_mul_ps(t00, b00), _mm_mul_ps(t01, b01));
        __m128 o01 = _mm_add_ps(_mm_mul_ps(t00, b10), _mm_mul_ps(t01, b11));
        __m128 o10 = _mm_add_ps(_mm_mul_ps(t10, b00), _mm_mul_ps(t11, b01));
        __m128 o11 = _mm_add_ps(_mm_mul_ps(t10, b10), _mm_mul_ps(t11, b11));
        _MM_TRANSPOSE4_PS(o00, o01, o10, o11);  // now one block per vector
        const __m128 blocks[4] = {o00, o01, o10, o11};
        for (unsigned i = 0; i < n; ++i) _mm_storeu_ps(output + size_t(b + i) * 4, blocks[i]);
    }
}

void reconstructEighthBlocks(const int16_t* coefficients, unsigned blockCount, const float* weights,
                             float* output, float quantizationScale, bool isProgressive) {
    eighthBlocks<true>(coefficients, blockCount, weights, output, quantizationScale, isProgressive);
}

void reconstructEighthChromaBlocks(const int16_t* coefficients, unsigned blockCount, const float* weights,
                                   float* output, float quantizationScale, bool isProgressive) {
    eighthBlocks<false>(coefficients, blockCount, weights, output, quantizationScale, isProgressive);
}

}  // namespace sse2
}  // namespace vintrel
