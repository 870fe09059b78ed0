// SPDX-License-Identifier: BSD-2-Clause
// The walks of reduced-size reconstruction (half, quarter and eighth size),
// written once for both code paths over the arithmetic of one target.
//
// Include this file inside namespace vintrel::sse2 or vintrel::avx2, after
// core/reconstruct.h, core/reduced_basis.h and platform/idct.h, and after the
// target's type ReducedArithmetic, which supplies the operations whose
// rounding differs between the targets (each lane of the output depends on
// it), all on __m128:
//   Dequantizer(w, q)     from the weights w of four lanes and the scale q in
//                         every lane; operator()(c) dequantises coefficients c
//   widen(v)              the low four 16-bit lanes of v as floats
//   toInt16(d)            a dequantised value as a saturated 32-bit integer
//   productSum(a, x, b, y)  a x + b y
//   mulAdd(acc, a, x)     acc + a x
//   squareFirstForLuma    true when the eighth-size float luma multiplies
//                         (weight x scale) by the squared basis before the DC
// The routines of core/reconstruct.h are defined in the including target's
// namespace, so nothing compiled for one target can stand in for the other.
#ifndef VINTREL_RECONSTRUCT_RECONSTRUCT_REDUCED_BODY_H
#define VINTREL_RECONSTRUCT_RECONSTRUCT_REDUCED_BODY_H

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

using A = ReducedArithmetic;

// Eighth size, float samples: ((w x scale) x square) x DC when squareFirst,
// else (DC x (w x scale)) x square.
template <bool squareFirst>
void eighthBlocks(const int16_t* coefficients, unsigned blockCount, const float* weights,
                  float* output, float quantizationScale, bool isProgressive) {
    const size_t stride = isProgressive ? 1 : 64;
    const __m128 wq = _mm_set1_ps(weights[0] * quantizationScale);
    const __m128 sq = _mm_set1_ps(dcBasis * dcBasis);
    const __m128 wqsq = _mm_mul_ps(wq, sq);
    for (unsigned b = 0; b < blockCount; b += 4) {
        const unsigned n = blockCount - b < 4 ? blockCount - b : 4;
        const __m128 dc = blockLanes(coefficients + b * stride, stride, n, 0);
        const __m128 r = squareFirst ? _mm_mul_ps(wqsq, dc) : _mm_mul_ps(_mm_mul_ps(dc, wq), sq);
        alignas(16) float v[4];
        _mm_store_ps(v, r);
        for (unsigned i = 0; i < n; ++i) output[b + i] = v[i];
    }
}

// The 4x4 low-frequency corner of the blocks of one half-size call,
// dequantised: row n of the corner in d[n], lanes 0-3 its columns.
struct HalfSizeCorner {
    HalfSizeCorner(const float* weights, float quantizationScale, bool isProgressive)
        : scan(scanTable(isProgressive)),
          stride(isProgressive ? 16 : 64),
          rows{{_mm_loadu_ps(weights), _mm_set1_ps(quantizationScale)},
               {_mm_loadu_ps(weights + 8), _mm_set1_ps(quantizationScale)},
               {_mm_loadu_ps(weights + 16), _mm_set1_ps(quantizationScale)},
               {_mm_loadu_ps(weights + 24), _mm_set1_ps(quantizationScale)}} {}
    void dequantize(const int16_t* coefficients, unsigned block, __m128 (&d)[4]) const {
        const int16_t* c = coefficients + block * stride;
        for (int n = 0; n < 4; ++n) d[n] = rows[n](A::widen(gather4(c, scan + 8 * n)));
    }
    const uint8_t* scan;
    size_t stride;
    A::Dequantizer rows[4];
};

}  // namespace

void reconstructHalfBlocksInt16(const int16_t* coefficients, unsigned blockCount,
                                const float* weights, int16_t* output, float quantizationScale,
                                bool isProgressive) {
    const HalfSizeCorner corner(weights, quantizationScale, isProgressive);
    for (unsigned b = 0; b < blockCount; ++b) {
        __m128 d[4];
        corner.dequantize(coefficients, b, d);
        alignas(32) int16_t block[64] = {};
        for (int r = 0; r < 4; ++r) store4(block + 8 * r, A::toInt16(d[r]));
        int16_t* out = output + size_t(b) * 16;
        if (isProgressive) {
            InverseDCT8x8To4x4(block, out);
        } else {
            // Even rows only; each horizontal pair averaged, halves rounded up.
            alignas(32) int16_t full[64];
            InverseDCT8x8Int16(block, full);
            for (int k = 0; k < 4; ++k) {
                const __m128i row = _mm_load_si128(reinterpret_cast<const __m128i*>(full + 16 * k));
                const __m128i sums = _mm_madd_epi16(row, _mm_set1_epi16(1));
                store4(out + 4 * k, _mm_srai_epi32(_mm_add_epi32(sums, _mm_set1_epi32(1)), 1));
            }
        }
    }
}

void reconstructQuarterBlocksInt16(const int16_t* coefficients, unsigned blockCount,
                                   const float* weights, int16_t* output, float quantizationScale,
                                   bool isProgressive) {
    const uint8_t* scan = scanTable(isProgressive);
    const size_t stride = isProgressive ? 4 : 64;
    const uint8_t corner[4] = {scan[0], scan[1], scan[8], scan[9]};
    const A::Dequantizer dequantize(_mm_setr_ps(weights[0], weights[1], weights[8], weights[9]),
                                    _mm_set1_ps(quantizationScale));
    for (unsigned b = 0; b < blockCount; ++b) {
        const int16_t* c = coefficients + b * stride;
        alignas(16) int16_t d[4];
        store4(d, A::toInt16(dequantize(A::widen(gather4(c, corner)))));
        alignas(32) int16_t block[64] = {};
        block[0] = d[0];
        block[1] = d[1];
        block[8] = d[2];
        block[9] = d[3];
        InverseDCT8x8To2x2(block, output + size_t(b) * 4);
    }
}

// (w x quantizationScale) x DC, truncated, on both paths.
void reconstructEighthBlocksInt16(const int16_t* coefficients, unsigned blockCount,
                                  const float* weights, int16_t* output, float quantizationScale,
                                  bool isProgressive) {
    const size_t stride = isProgressive ? 1 : 64;
    const __m128 wq = _mm_set1_ps(weights[0] * quantizationScale);
    for (unsigned b = 0; b < blockCount; b += 4) {
        const unsigned n = blockCount - b < 4 ? blockCount - b : 4;
        const __m128i x =
            truncateSaturate(_mm_mul_ps(wq, blockLanes(coefficients + b * stride, stride, n, 0)));
        // x / 8 rounded to nearest, halves upward.
        alignas(16) int16_t v[4];
        store4(v, _mm_srai_epi32(_mm_add_epi32(x, _mm_set1_epi32(4)), 3));
        for (unsigned i = 0; i < n; ++i) output[b + i] = v[i];
    }
}

void reconstructHalfBlocks(const int16_t* coefficients, unsigned blockCount, const float* weights,
                           float* output, float quantizationScale, bool isProgressive) {
    const HalfSizeCorner corner(weights, quantizationScale, isProgressive);
    __m128 basisColumn[4];
    for (int n = 0; n < 4; ++n)
        basisColumn[n] = _mm_setr_ps(halfSizeBasis[0][n], halfSizeBasis[1][n], halfSizeBasis[2][n],
                                     halfSizeBasis[3][n]);
    for (unsigned b = 0; b < blockCount; ++b) {
        __m128 d[4];  // row n of D, lanes j
        corner.dequantize(coefficients, b, d);
        float* out = output + size_t(b) * 16;
        for (int r = 0; r < 4; ++r) {
            // Column pass for T row r: (products 0 and 2) + (products 1 and 3).
            const __m128 b0 = _mm_set1_ps(halfSizeBasis[r][0]),
                         b1 = _mm_set1_ps(halfSizeBasis[r][1]);
            const __m128 b2 = _mm_set1_ps(halfSizeBasis[r][2]),
                         b3 = _mm_set1_ps(halfSizeBasis[r][3]);
            const __m128 t =
                _mm_add_ps(A::productSum(b0, d[0], b2, d[2]), A::productSum(b1, d[1], b3, d[3]));
            // Row pass, lanes k: products 1, 2 and 3 added in turn to product 0.
            __m128 o = _mm_mul_ps(lane(t, 0), basisColumn[0]);
            o = A::mulAdd(o, lane(t, 1), basisColumn[1]);
            o = A::mulAdd(o, lane(t, 2), basisColumn[2]);
            o = A::mulAdd(o, lane(t, 3), basisColumn[3]);
            _mm_storeu_ps(out + 4 * r, o);
        }
    }
}

// Dequantised as (w x quantizationScale) x c on both paths.
void reconstructQuarterBlocks(const int16_t* coefficients, unsigned blockCount,
                              const float* weights, float* output, float quantizationScale,
                              bool isProgressive) {
    const uint8_t* scan = scanTable(isProgressive);
    const size_t stride = isProgressive ? 4 : 64;
    const __m128 wq00 = _mm_set1_ps(weights[0] * quantizationScale);
    const __m128 wq01 = _mm_set1_ps(weights[1] * quantizationScale);
    const __m128 wq10 = _mm_set1_ps(weights[8] * quantizationScale);
    const __m128 wq11 = _mm_set1_ps(weights[9] * quantizationScale);
    const __m128 b00 = _mm_set1_ps(quarterSizeBasis[0][0]),
                 b01 = _mm_set1_ps(quarterSizeBasis[0][1]);
    const __m128 b10 = _mm_set1_ps(quarterSizeBasis[1][0]),
                 b11 = _mm_set1_ps(quarterSizeBasis[1][1]);
    // One block per lane.
    for (unsigned b = 0; b < blockCount; b += 4) {
        const unsigned n = blockCount - b < 4 ? blockCount - b : 4;
        const int16_t* c = coefficients + b * stride;
        const __m128 d00 = _mm_mul_ps(wq00, blockLanes(c, stride, n, scan[0]));
        const __m128 d01 = _mm_mul_ps(wq01, blockLanes(c, stride, n, scan[1]));
        const __m128 d10 = _mm_mul_ps(wq10, blockLanes(c, stride, n, scan[8]));
        const __m128 d11 = _mm_mul_ps(wq11, blockLanes(c, stride, n, scan[9]));
        // Column pass: both products rounded on both paths.
        const __m128 t00 = _mm_add_ps(_mm_mul_ps(b00, d00), _mm_mul_ps(b01, d10));
        const __m128 t01 = _mm_add_ps(_mm_mul_ps(b00, d01), _mm_mul_ps(b01, d11));
        const __m128 t10 = _mm_add_ps(_mm_mul_ps(b10, d00), _mm_mul_ps(b11, d10));
        const __m128 t11 = _mm_add_ps(_mm_mul_ps(b10, d01), _mm_mul_ps(b11, d11));
        // Row pass: product 1 added to product 0.
        __m128 o00 = A::mulAdd(_mm_mul_ps(t00, b00), t01, b01);
        __m128 o01 = A::mulAdd(_mm_mul_ps(t00, b10), t01, b11);
        __m128 o10 = A::mulAdd(_mm_mul_ps(t10, b00), t11, b01);
        __m128 o11 = A::mulAdd(_mm_mul_ps(t10, b10), t11, b11);
        _MM_TRANSPOSE4_PS(o00, o01, o10, o11);  // now one block per vector
        const __m128 blocks[4] = {o00, o01, o10, o11};
        for (unsigned i = 0; i < n; ++i) _mm_storeu_ps(output + size_t(b + i) * 4, blocks[i]);
    }
}

void reconstructEighthBlocks(const int16_t* coefficients, unsigned blockCount, const float* weights,
                             float* output, float quantizationScale, bool isProgressive) {
    eighthBlocks<A::squareFirstForLuma>(coefficients, blockCount, weights, output,
                                        quantizationScale, isProgressive);
}

// Cb and Cr: (DC x (w x scale)) x square on both paths.
void reconstructEighthChromaBlocks(const int16_t* coefficients, unsigned blockCount,
                                   const float* weights, float* output, float quantizationScale,
                                   bool isProgressive) {
    eighthBlocks<false>(coefficients, blockCount, weights, output, quantizationScale,
                        isProgressive);
}

#endif
