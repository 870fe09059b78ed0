// Full-size dequantisation, inverse scan and inverse transform for the AVX2
// code path. Product orders differ from the SSE2 path where noted;
// fused multiply-adds are written out explicitly.
#include <immintrin.h>

#include "core/reconstruct.h"
#include "core/scan.h"
#include "core/reduced_basis.h"
#include "platform/idct.h"

namespace vintrel {
namespace avx2 {
namespace {

#include "platform/idct_float_avx2.inl"


// The inverse scan of one block as byte shuffles, delivering the block's
// columns (what the first transform pass takes) two at a time: the 32-bit
// lane r of the result for pair p holds row r of column 2p in its low 16 bits
// and row r of column 2p + 1 in its high 16 bits (rows 0-3 in the low 128-bit
// half, rows 4-7 in the high one), assembled from those eight-coefficient
// groups of the block that feed the two columns, each group broadcast to both
// halves and shuffled into place. That layout lets one multiply-add per column
// both widen the coefficients and multiply them by the scale. The tables are
// built from the progressive scan table of scan.h (the interlaced one is its
// transpose); the tests check the result against the shared tables.

struct GatherPlan {
    int count;             // shuffle steps
    int end[4];            // one past the last step of each column pair
    uint8_t group[40];     // source group (8 coefficients) per step
    alignas(32) uint8_t mask[40][32];  // shuffle control per step
};

// `interlaced`: the columns of an interlaced block are the rows of the
// progressive raster; those of a progressive block are its columns. `corner`:
// only scan positions 0-15 (groups 0 and 1) can be non-zero, and only
// columns 0-3 are wanted.
constexpr GatherPlan makePlan(bool interlaced, bool corner) {
    GatherPlan plan{};
    int n = 0;
    for (int pair = 0; pair < (corner ? 2 : 4); ++pair) {
        for (int g = 0; g < (corner ? 2 : 8); ++g) {
            bool used = false;
            uint8_t m[32] = {};
            for (int i = 0; i < 16; ++i) {
                const int column = 2 * pair + (i & 1), row = i >> 1;
                const int pos = inverseProgressiveScan[interlaced ? 8 * column + row : 8 * row + column];
                if (pos / 8 == g) {
                    used = true;
                    m[2 * i] = uint8_t(2 * (pos % 8));
                    m[2 * i + 1] = uint8_t(2 * (pos % 8) + 1);
                } else {
                    m[2 * i] = m[2 * i + 1] = 0x80;
                }
            }
            if (used) {
                plan.group[n] = uint8_t(g);
                for (int i = 0; i < 32; ++i) plan.mask[n][i] = m[i];
                ++n;
            }
        }
        plan.end[pair] = n;
    }
    plan.count = n;
    return plan;
}

constexpr GatherPlan kProgressivePlan = makePlan(false, false);
constexpr GatherPlan kProgressiveCornerPlan = makePlan(false, true);
constexpr GatherPlan kInterlacedPlan = makePlan(true, false);
constexpr GatherPlan kInterlacedCornerPlan = makePlan(true, true);

// Shuffle steps [begin, end) of one column pair, unrolled at compile time and
// combined as a tree (short dependency chains).
template <const GatherPlan& plan, int begin, int end>
inline __m256i gatherSteps(const int16_t* c) {
    if constexpr (end - begin == 1) {
        const __m256i src =
            _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 8 * plan.group[begin])));
        return _mm256_shuffle_epi8(src, _mm256_load_si256(reinterpret_cast<const __m256i*>(plan.mask[begin])));
    } else {
        constexpr int middle = (begin + end) / 2;
        return _mm256_or_si256(gatherSteps<plan, begin, middle>(c), gatherSteps<plan, middle, end>(c));
    }
}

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
    return {_mm256_set1_ps(weights.quantizationScale), _mm256_set1_epi32(s), _mm256_set1_epi32(int32_t(uint32_t(s) << 16))};
}

// scale x c of the low and high 16 bits of every 32-bit lane.
template <bool integerScale>
inline void scaled(__m256i pairs, const Scale& q, __m256& low, __m256& high) {
    if constexpr (integerScale) {
        low = _mm256_cvtepi32_ps(_mm256_madd_epi16(pairs, q.low));
        high = _mm256_cvtepi32_ps(_mm256_madd_epi16(pairs, q.high));
    } else {
        low = _mm256_mul_ps(q.q, _mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_slli_epi32(pairs, 16), 16)));
        high = _mm256_mul_ps(q.q, _mm256_cvtepi32_ps(_mm256_srai_epi32(pairs, 16)));
    }
}

// Dequantises columns 2 pair and 2 pair + 1: (quantizationScale x c) x w[r].
template <const GatherPlan& plan, int pair, bool integerScale>
inline void dequantisePair(const int16_t* c, const float* wT, const Scale& q, __m256 (&v)[8]) {
    constexpr int begin = pair == 0 ? 0 : plan.end[pair - 1];
    __m256 f0, f1;
    scaled<integerScale>(gatherSteps<plan, begin, plan.end[pair]>(c), q, f0, f1);
    v[2 * pair] = _mm256_mul_ps(f0, _mm256_load_ps(wT + 16 * pair));
    v[2 * pair + 1] = _mm256_mul_ps(f1, _mm256_load_ps(wT + 16 * pair + 8));
}

// Scan positions 0-15 (the corner) whose raster row is minRow or more, as a
// mask of 16-bit lanes.
struct CornerMask {
    alignas(32) int16_t lane[16];
};
constexpr CornerMask makeRowMask(bool interlaced, int minRow) {
    CornerMask m{};
    for (int raster = 0; raster < 64; ++raster) {
        const int pos = interlaced ? inverseProgressiveScan[(raster % 8) * 8 + raster / 8] : inverseProgressiveScan[raster];
        if (pos < 16 && raster / 8 >= minRow) m.lane[pos] = -1;
    }
    return m;
}
constexpr CornerMask kRowMasks[2][2] = {{makeRowMask(false, 1), makeRowMask(false, 2)},
                                        {makeRowMask(true, 1), makeRowMask(true, 2)}};

inline __m256i loadMask(const CornerMask& m) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(m.lane)); }

// Scan position of row r, column j of the corner.
constexpr int cornerPosition(bool interlaced, int r, int j) {
    return interlaced ? inverseProgressiveScan[8 * j + r] : inverseProgressiveScan[8 * r + j];
}

// Dequantised coefficient (r, j) of the corner, broadcast to every lane, from
// the even (de) and odd (do_) scan positions 0-15.
template <bool interlaced, int r, int j>
inline __m256 cornerValue(__m256 de, __m256 do_) {
    constexpr int pos = cornerPosition(interlaced, r, j);
    return _mm256_permutevar8x32_ps(pos & 1 ? do_ : de, _mm256_set1_epi32(pos >> 1));
}

template <bool interlaced, int r>
inline __m256 cornerRow(__m256 de, __m256 do_) {
    return inverseDCTRowLow4(cornerValue<interlaced, r, 0>(de, do_), cornerValue<interlaced, r, 1>(de, do_),
                             cornerValue<interlaced, r, 2>(de, do_), cornerValue<interlaced, r, 3>(de, do_));
}

// A block whose only non-zero coefficients lie in rows 0 and 1 of the 4x4
// corner (scan positions 0-15 in g01), none -0: the first pass runs on those
// two rows alone, positions in the lanes, which gives bit for bit the vectors
// that inverseDCTCorner transposes (the other rows are +0 after the first
// pass); the second pass has two input frequencies.
template <bool interlaced, bool integerScale>
inline void cornerRows01(__m256i g01, const float* cornerWeights, const Scale& q, bool onlyRow0, float* out) {
    __m256 de, do_;
    scaled<integerScale>(g01, q, de, do_);
    de = _mm256_mul_ps(de, _mm256_load_ps(cornerWeights));
    do_ = _mm256_mul_ps(do_, _mm256_load_ps(cornerWeights + 8));
    const __m256 row0 = cornerRow<interlaced, 0>(de, do_);
    if (onlyRow0) {
        // Row 1 is +0 too: the second pass turns (t, +0, ..., +0) into t in
        // every row.
        for (int r = 0; r < 8; ++r) _mm256_storeu_ps(out + 8 * r, row0);
        return;
    }
    __m256 v[8];
    inverseDCT8Low2<Ops>(row0, cornerRow<interlaced, 1>(de, do_), v);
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

__attribute__((always_inline)) inline void inverseDCTColumnsPair(__m256 (&a)[8], __m256 (&b)[8], float* dstA, float* dstB) {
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

template <const GatherPlan& plan, bool integerScale>
inline void dequantiseBlock(const int16_t* c, const float* wT, const Scale& q, __m256 (&v)[8]) {
    dequantisePair<plan, 0, integerScale>(c, wT, q, v);
    dequantisePair<plan, 1, integerScale>(c, wT, q, v);
    dequantisePair<plan, 2, integerScale>(c, wT, q, v);
    dequantisePair<plan, 3, integerScale>(c, wT, q, v);
}

template <const GatherPlan& plan, const GatherPlan& cornerPlan, bool interlaced, bool integerScale>
void fullBlocks(const int16_t* coefficients, unsigned blockCount, const FullSizeWeights& weights,
                float* output) {
    const float* wT = weights.transposed;
    const float qs = weights.quantizationScale;
    const Scale q = makeScale(weights);
    auto outsideCorner = [](const int16_t* c) {
        return _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + 16)),
                               _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + 32)),
                                               _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + 48))));
    };
    for (unsigned b = 0; b < blockCount; ++b) {
        const int16_t* c = coefficients + size_t(b) * 64;
        float* out = output + size_t(b) * 64;
        __m256 v[8];
        if (weights.zeroAware) {
            const __m256i g01 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c));
            const __m256i rest = outsideCorner(c);
            // Most blocks of lightly coded pictures: rows 0 and 1 of the corner.
            const __m256i outsideRows01 = _mm256_or_si256(rest, _mm256_and_si256(g01, loadMask(kRowMasks[interlaced][1])));
            if (_mm256_testz_si256(outsideRows01, outsideRows01)) {
                const __m256i ac = _mm256_and_si256(
                    g01, _mm256_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
                if (_mm256_testz_si256(ac, ac)) {
                    inverseDCTConstant(_mm256_set1_ps((qs * float(c[0])) * wT[0]), out);
                    continue;
                }
                cornerRows01<interlaced, integerScale>(g01, weights.cornerInScanOrder[interlaced], q,
                                                       _mm256_testz_si256(g01, loadMask(kRowMasks[interlaced][0])), out);
                continue;
            }
            if (_mm256_testz_si256(rest, rest)) {
                dequantisePair<cornerPlan, 0, integerScale>(c, wT, q, v);
                dequantisePair<cornerPlan, 1, integerScale>(c, wT, q, v);
                inverseDCTCorner(v, out);
                continue;
            }
        }
        if (b + 1 < blockCount) {
            const __m256i nextRest = outsideCorner(c + 64);
            if (!weights.zeroAware || !_mm256_testz_si256(nextRest, nextRest)) {
                __m256 next[8];
                dequantiseBlock<plan, integerScale>(c, wT, q, v);
                dequantiseBlock<plan, integerScale>(c + 64, wT, q, next);
                inverseDCTColumnsPair(v, next, out, out + 64);
                ++b;
                continue;
            }
        }
        dequantiseBlock<plan, integerScale>(c, wT, q, v);
        inverseDCTColumns(v, out);
    }
}

}  // namespace

void prepareFullSizeWeights(const float* weights, float quantizationScale, FullSizeWeights& out) {
    const __m256 eighth = _mm256_set1_ps(0.125f), zero = _mm256_setzero_ps();
    __m256 v[8];  // row v of w x 1/8
    __m256 positive = _mm256_cmp_ps(_mm256_set1_ps(quantizationScale), zero, _CMP_GT_OQ);
    for (int r = 0; r < 8; ++r) {
        const __m256 w = _mm256_loadu_ps(weights + 8 * r);
        positive = _mm256_and_ps(positive, _mm256_cmp_ps(w, zero, _CMP_GT_OQ));
        v[r] = _mm256_mul_ps(w, eighth);
    }
    transpose8(v);
    storeRows(v, out.transposed);
    // Scan positions 0-15, even ones first, then the odd ones, as cornerRows01
    // takes them: x[u] holds rows 0-3 of column u; a progressive block's
    // positions come in 2x2 squares of the corner, an interlaced block's are
    // their transposes.
    const __m128 x0 = _mm256_castps256_ps128(v[0]), x1 = _mm256_castps256_ps128(v[1]);
    const __m128 x2 = _mm256_castps256_ps128(v[2]), x3 = _mm256_castps256_ps128(v[3]);
    float* p = out.cornerInScanOrder[0];
    _mm_store_ps(p, _mm_movelh_ps(x0, x2));
    _mm_store_ps(p + 4, _mm_movehl_ps(x2, x0));
    _mm_store_ps(p + 8, _mm_movelh_ps(x1, x3));
    _mm_store_ps(p + 12, _mm_movehl_ps(x3, x1));
    const __m128 l01 = _mm_unpacklo_ps(x0, x1), h01 = _mm_unpackhi_ps(x0, x1);
    const __m128 l23 = _mm_unpacklo_ps(x2, x3), h23 = _mm_unpackhi_ps(x2, x3);
    float* i = out.cornerInScanOrder[1];
    _mm_store_ps(i, _mm_movelh_ps(l01, h01));
    _mm_store_ps(i + 4, _mm_movelh_ps(l23, h23));
    _mm_store_ps(i + 8, _mm_movehl_ps(h01, l01));
    _mm_store_ps(i + 12, _mm_movehl_ps(h23, l23));
    out.integerScale = quantizationScale >= 1.0f && quantizationScale <= 32767.0f &&
                               float(int32_t(quantizationScale)) == quantizationScale
                           ? int32_t(quantizationScale)
                           : 0;
    out.quantizationScale = quantizationScale;
    out.zeroAware = _mm256_movemask_ps(positive) == 255;
}

void reconstructFullBlocksPrepared(const int16_t* coefficients, unsigned blockCount, const FullSizeWeights& weights,
                                   float* output, bool isProgressive) {
    if (weights.integerScale != 0) {
        if (isProgressive)
            fullBlocks<kProgressivePlan, kProgressiveCornerPlan, false, true>(coefficients, blockCount, weights, output);
        else fullBlocks<kInterlacedPlan, kInterlacedCornerPlan, true, true>(coefficients, blockCount, weights, output);
    } else {
        if (isProgressive)
            fullBlocks<kProgressivePlan, kProgressiveCornerPlan, false, false>(coefficients, blockCount, weights, output);
        else fullBlocks<kInterlacedPlan, kInterlacedCornerPlan, true, false>(coefficients, blockCount, weights, output);
    }
}

}  // namespace avx2
}  // namespace vintrel
