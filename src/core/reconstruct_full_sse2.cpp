// Full-size dequantisation, inverse scan and inverse transform for the
// SSE2 code path. Every dequantised value is (weight x
// quantizationScale) x coefficient: the first product is exact, so the result
// is rounded once.
#include <emmintrin.h>

#include <cstring>

#include "core/reconstruct.h"
#include "core/scan.h"
#include "core/reduced_basis.h"
#include "platform/idct.h"

namespace vintrel {
namespace sse2 {
namespace {

#include "platform/idct_float_sse2.inl"

inline bool isZero(__m128i v) { return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) == 0xffff; }
inline __m128 floatLo(__m128i v) { return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16)); }


// Scan positions of the block's columns: entry 8u + v is the scan position of
// raster position 8v + u (column u, row v). Built from the
// progressive table (the interlaced one is its transpose); the tests check
// the result against the shared tables.
struct ColumnScan {
    uint8_t pos[64];
};
constexpr ColumnScan makeColumnScan(bool interlaced) {
    ColumnScan t{};
    for (int u = 0; u < 8; ++u)
        for (int v = 0; v < 8; ++v) t.pos[8 * u + v] = interlaced ? inverseProgressiveScan[8 * u + v] : inverseProgressiveScan[8 * v + u];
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

}  // namespace sse2
}  // namespace vintrel
