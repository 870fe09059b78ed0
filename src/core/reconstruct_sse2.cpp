// Dequantisation, inverse scan and inverse transforms for the baseline (SSE2)
// code path. Every dequantised value is (weight x quantizationScale) x
// coefficient: the first product is exact, so the result is rounded once.
#include <emmintrin.h>

#include <cstring>

#include "core/reconstruct.h"
#include "core/reduced_basis.h"
#include "platform/idct.h"

namespace vintrel {
namespace sse2 {
namespace {

#include "platform/idct_float_sse2.inl"

inline bool isZero(__m128i v) { return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) == 0xffff; }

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

// Scan positions of the block's columns: entry 8u + v is the scan position of
// raster position 8v + u (column u, row v). Built from a copy of the
// progressive table (the interlaced one is its transpose); the tests check
// the result against the shared tables.
struct ColumnScan {
    uint8_t pos[64];
};
constexpr uint8_t kProgressive[64] = {
    0,  1,  4,  5,  16, 17, 21, 22, 2,  3,  6,  7,  18, 20, 23, 28, 8,  9,  12, 13, 19, 24,
    27, 29, 10, 11, 14, 15, 25, 26, 30, 31, 32, 33, 37, 38, 45, 46, 53, 54, 34, 36, 39, 44,
    47, 52, 55, 60, 35, 40, 43, 48, 51, 56, 59, 61, 41, 42, 49, 50, 57, 58, 62, 63,
};
constexpr ColumnScan makeColumnScan(bool interlaced) {
    ColumnScan t{};
    for (int u = 0; u < 8; ++u)
        for (int v = 0; v < 8; ++v) t.pos[8 * u + v] = interlaced ? kProgressive[8 * u + v] : kProgressive[8 * v + u];
    return t;
}
constexpr ColumnScan kProgressiveColumns = makeColumnScan(false);
constexpr ColumnScan kInterlacedColumns = makeColumnScan(true);

// Rows r to r + 3 of columns 2k and 2k + 1, one row per 32-bit lane (column
// 2k in the low 16 bits), positions known at compile time: two coefficients
// whose scan positions follow each other come with one 32-bit load, the
// others are joined in a general register, and each half of the vector is
// moved over once (scalar loads, shifts and ors spread over many ports, where
// a 16-bit insert per coefficient would queue on the shuffle ports).
template <const ColumnScan& t, int k, int r>
inline uint64_t gatherPairLanes(const int16_t* c, int i) {
    const int p0 = t.pos[8 * (2 * k) + r + i], p1 = t.pos[8 * (2 * k + 1) + r + i];
    uint32_t lane;
    if (p1 == p0 + 1) std::memcpy(&lane, c + p0, 4);
    else lane = uint32_t(uint16_t(c[p0])) | uint32_t(uint16_t(c[p1])) << 16;
    return lane;
}
template <const ColumnScan& t, int k, int r>
inline __m128i gatherPair(const int16_t* c) {
    const uint64_t low = gatherPairLanes<t, k, r>(c, 0) | gatherPairLanes<t, k, r>(c, 1) << 32;
    const uint64_t high = gatherPairLanes<t, k, r>(c, 2) | gatherPairLanes<t, k, r>(c, 3) << 32;
    return _mm_unpacklo_epi64(_mm_cvtsi64_si128(int64_t(low)), _mm_cvtsi64_si128(int64_t(high)));
}
// The low and the high 16 bits of each 32-bit lane, as floats.
inline __m128 floatEven(__m128i v) { return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_slli_epi32(v, 16), 16)); }
inline __m128 floatOdd(__m128i v) { return _mm_cvtepi32_ps(_mm_srai_epi32(v, 16)); }

// Dequantised columns 2k and 2k + 1: (w x quantizationScale) x c, rows 0-3
// and 4-7.
template <const ColumnScan& t, int k>
inline void dequantiseColumnPair(const int16_t* c, const float* wqT, __m128 (&lo)[8], __m128 (&hi)[8]) {
    const __m128i top = gatherPair<t, k, 0>(c), bottom = gatherPair<t, k, 4>(c);
    lo[2 * k] = _mm_mul_ps(_mm_load_ps(wqT + 16 * k), floatEven(top));
    lo[2 * k + 1] = _mm_mul_ps(_mm_load_ps(wqT + 16 * k + 8), floatOdd(top));
    hi[2 * k] = _mm_mul_ps(_mm_load_ps(wqT + 16 * k + 4), floatEven(bottom));
    hi[2 * k + 1] = _mm_mul_ps(_mm_load_ps(wqT + 16 * k + 12), floatOdd(bottom));
}

// The same, rows 0-3 only.
template <const ColumnScan& t, int k>
inline void dequantiseColumnPairTop(const int16_t* c, const float* wqT, __m128 (&lo)[8]) {
    const __m128i top = gatherPair<t, k, 0>(c);
    lo[2 * k] = _mm_mul_ps(_mm_load_ps(wqT + 16 * k), floatEven(top));
    lo[2 * k + 1] = _mm_mul_ps(_mm_load_ps(wqT + 16 * k + 8), floatOdd(top));
}

// Scan positions 0-15 (the corner) whose raster row is minRow or more, as
// masks of 16-bit lanes for positions 0-7 and 8-15.
struct CornerMask {
    alignas(16) int16_t lane[16];
};
constexpr CornerMask makeRowMask(const ColumnScan& t, int minRow) {
    CornerMask m{};
    for (int u = 0; u < 8; ++u)
        for (int v = minRow; v < 8; ++v)
            if (t.pos[8 * u + v] < 16) m.lane[t.pos[8 * u + v]] = -1;
    return m;
}
template <const ColumnScan& t>
struct RowMasks {
    static constexpr CornerMask below0 = makeRowMask(t, 1), below1 = makeRowMask(t, 2);
};

// Coefficients at the mask's positions all zero?
inline bool zeroUnder(__m128i g0, __m128i g1, const CornerMask& m) {
    const __m128i* p = reinterpret_cast<const __m128i*>(m.lane);
    return isZero(_mm_or_si128(_mm_and_si128(g0, _mm_load_si128(p)), _mm_and_si128(g1, _mm_load_si128(p + 1))));
}

// Scan position of row r, column j of the corner.
template <const ColumnScan& t>
constexpr int cornerPosition(int r, int j) {
    return t.pos[8 * j + r];
}

// Dequantised coefficient (r, j) of the corner, broadcast to every lane, from
// the dequantised scan positions 0-15 (four per vector).
template <const ColumnScan& t, int r, int j>
inline __m128 cornerValue(const __m128 (&d)[4]) {
    constexpr int pos = cornerPosition<t>(r, j);
    constexpr int k = pos & 3;
    return _mm_shuffle_ps(d[pos >> 2], d[pos >> 2], _MM_SHUFFLE(k, k, k, k));
}

template <const ColumnScan& t, int r>
inline void cornerRow(const __m128 (&d)[4], __m128& lo, __m128& hi) {
    inverseDCTRowLow4(cornerValue<t, r, 0>(d), cornerValue<t, r, 1>(d), cornerValue<t, r, 2>(d),
                      cornerValue<t, r, 3>(d), lo, hi);
}

inline __m128 floatHi(__m128i v) { return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16)); }

// A block whose only non-zero coefficients lie in rows 0 and 1 of the 4x4
// corner (scan positions 0-7 in g0, 8-15 in g1), none -0: the first pass runs
// on those two rows alone, positions in the lanes, which gives bit for bit
// the vectors that inverseDCTCorner transposes (the other rows are +0 after
// the first pass); the second pass has two input frequencies.
template <const ColumnScan& t>
inline void cornerRows01(__m128i g0, __m128i g1, const float* cornerWeights, bool onlyRow0, float* out) {
    // Rows 0 and 1 hold scan positions 0-7 of a progressive block, 0-3 and
    // 8-11 of an interlaced one.
    constexpr bool upperHalf = cornerPosition<t>(0, 2) >= 8;
    __m128 d[4];
    d[0] = _mm_mul_ps(_mm_load_ps(cornerWeights), floatLo(g0));
    if constexpr (upperHalf) {
        d[1] = d[3] = d[0];
        d[2] = _mm_mul_ps(_mm_load_ps(cornerWeights + 8), floatLo(g1));
    } else {
        d[1] = _mm_mul_ps(_mm_load_ps(cornerWeights + 4), floatHi(g0));
        d[2] = d[3] = d[0];
    }
    __m128 r0l, r0h, r1l, r1h, rl[8], rh[8];
    cornerRow<t, 0>(d, r0l, r0h);
    if (onlyRow0) {
        // Row 1 is +0 too: the second pass turns (t, +0, ..., +0) into t in
        // every row.
        for (int r = 0; r < 8; ++r) {
            _mm_storeu_ps(out + 8 * r, r0l);
            _mm_storeu_ps(out + 8 * r + 4, r0h);
        }
        return;
    }
    cornerRow<t, 1>(d, r1l, r1h);
    inverseDCT8Low2<Ops>(r0l, r1l, rl);
    inverseDCT8Low2<Ops>(r0h, r1h, rh);
    for (int r = 0; r < 8; ++r) {
        _mm_storeu_ps(out + 8 * r, rl[r]);
        _mm_storeu_ps(out + 8 * r + 4, rh[r]);
    }
}

// Any block.
template <const ColumnScan& t>
inline void denseBlock(const int16_t* c, const float* wqT, float* out) {
    __m128 lo[8], hi[8];
    dequantiseColumnPair<t, 0>(c, wqT, lo, hi);
    dequantiseColumnPair<t, 1>(c, wqT, lo, hi);
    dequantiseColumnPair<t, 2>(c, wqT, lo, hi);
    dequantiseColumnPair<t, 3>(c, wqT, lo, hi);
    inverseDCTColumns(lo, hi, out);
}

template <const ColumnScan& t>
void fullBlocks(const int16_t* coefficients, unsigned blockCount, const FullSizeWeights& weights, float* output) {
    const float* wqT = weights.transposed;
    for (unsigned b = 0; b < blockCount; ++b) {
        const int16_t* c = coefficients + size_t(b) * 64;
        float* out = output + size_t(b) * 64;
        __m128 lo[8];
        if (weights.zeroAware) {
            // Scan positions 16-63 (all outside the 4x4 corner) zero?
            const __m128i* p = reinterpret_cast<const __m128i*>(c);
            const __m128i rest = _mm_or_si128(
                _mm_or_si128(_mm_or_si128(_mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3)),
                             _mm_or_si128(_mm_loadu_si128(p + 4), _mm_loadu_si128(p + 5))),
                _mm_or_si128(_mm_loadu_si128(p + 6), _mm_loadu_si128(p + 7)));
            if (isZero(rest)) {
                const __m128i g0 = _mm_loadu_si128(p), g1 = _mm_loadu_si128(p + 1);
                const __m128i ac = _mm_or_si128(g1, _mm_and_si128(g0, _mm_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1)));
                if (isZero(ac)) {
                    inverseDCTConstant(_mm_set1_ps(wqT[0] * float(c[0])), out);
                    continue;
                }
                // Most blocks of lightly coded pictures: rows 0 and 1 of the corner.
                if (zeroUnder(g0, g1, RowMasks<t>::below1)) {
                    cornerRows01<t>(g0, g1, weights.cornerInScanOrder[&t == &kInterlacedColumns],
                                    zeroUnder(g0, g1, RowMasks<t>::below0), out);
                    continue;
                }
                dequantiseColumnPairTop<t, 0>(c, wqT, lo);
                dequantiseColumnPairTop<t, 1>(c, wqT, lo);
                inverseDCTCorner(lo, out);
                continue;
            }
        }
        denseBlock<t>(c, wqT, out);
    }
}

}  // namespace

void prepareFullSizeWeights(const float* weights, float quantizationScale, FullSizeWeights& out) {
    const __m128 q = _mm_set1_ps(quantizationScale), eighth = _mm_set1_ps(0.125f), zero = _mm_setzero_ps();
    __m128 lo[8], hi[8];  // row v of (w x quantizationScale) x 1/8: columns 0-3, 4-7
    __m128 positive = _mm_cmpgt_ps(q, zero);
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
    // Scan positions 0-15 in order, as cornerRows01 takes them: a progressive
    // block's come in 2x2 squares of the corner, an interlaced block's are
    // their transposes.
    float* p = out.cornerInScanOrder[0];
    _mm_store_ps(p, _mm_unpacklo_ps(lo[0], lo[1]));
    _mm_store_ps(p + 4, _mm_unpacklo_ps(lo[2], lo[3]));
    _mm_store_ps(p + 8, _mm_unpackhi_ps(lo[0], lo[1]));
    _mm_store_ps(p + 12, _mm_unpackhi_ps(lo[2], lo[3]));
    float* i = out.cornerInScanOrder[1];
    _mm_store_ps(i, _mm_movelh_ps(lo[0], lo[1]));
    _mm_store_ps(i + 4, _mm_movehl_ps(lo[1], lo[0]));
    _mm_store_ps(i + 8, _mm_movelh_ps(lo[2], lo[3]));
    _mm_store_ps(i + 12, _mm_movehl_ps(lo[3], lo[2]));
    out.integerScale = 0;
    out.quantizationScale = quantizationScale;
    out.zeroAware = _mm_movemask_ps(positive) == 15;
}

void reconstructFullBlocksPrepared(const int16_t* coefficients, unsigned blockCount, const FullSizeWeights& weights,
                                   float* output, bool isProgressive) {
    if (isProgressive) fullBlocks<kProgressiveColumns>(coefficients, blockCount, weights, output);
    else fullBlocks<kInterlacedColumns>(coefficients, blockCount, weights, output);
}

void reconstructFullBlocks(const int16_t* coefficients, unsigned blockCount, const float* weights,
                           float* output, float quantizationScale, bool isProgressive) {
    FullSizeWeights prepared;
    prepareFullSizeWeights(weights, quantizationScale, prepared);
    reconstructFullBlocksPrepared(coefficients, blockCount, prepared, output, isProgressive);
}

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
