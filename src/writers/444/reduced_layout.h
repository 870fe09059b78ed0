// SPDX-License-Identifier: BSD-2-Clause
// Geometry of the reduced-size 4:4:4 kernels, shared by the SSE2 and the AVX2
// translation units: where each visible pixel's samples lie, how they are
// loaded into four lanes, and how converted pixels are stored. Everything here
// has internal linkage, so each code path compiles its own copy and nothing
// built for AVX2 can stand in for the SSE2 path's.
//
// A converter provides
//   Pixels lanes(__m128 vy, __m128 vcb, __m128 vcr) const
//       four pixels from four lanes of samples (the per-pixel form), and
//   Pixels run(const S* y, const S* cb, const S* cr) const
//       the four pixels of one complete half-size block row.
#ifndef VINTREL_WRITERS_444_REDUCED_LAYOUT_H
#define VINTREL_WRITERS_444_REDUCED_LAYOUT_H

#include <emmintrin.h>

#include "writers/444/full_layout.h"
#include "writers/444/reduced444.h"
#include "writers/macroblock_cut.h"

namespace vintrel {
namespace {

// Four converted pixels: 8-bit output uses `lo` (16 bytes); 16-bit output
// holds pixels 0 and 1 in `lo` and pixels 2 and 3 in `hi`.
struct Pixels {
    __m128i lo, hi;
};

// --- Samples into four float lanes (16-bit samples convert exactly) ----------

inline __m128 widen(__m128i v16) {
    return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(v16, v16), 16));
}
inline __m128 loadLanes(const int16_t* s) {
    return widen(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s)));
}
inline __m128 loadLanes(const float* s) { return _mm_loadu_ps(s); }

// Lanes l[0], l[1], r[0], r[1].
inline __m128 loadPairs(const int16_t* l, const int16_t* r) {
    return widen(_mm_unpacklo_epi32(_mm_loadu_si32(l), _mm_loadu_si32(r)));
}
inline __m128 loadPairs(const float* l, const float* r) {
    const __m128 a = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(l)));
    const __m128 b = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r)));
    return _mm_movelh_ps(a, b);
}

// Lane j takes s[index[j]] where bit j of `visible` is set, else 0: a cut
// macroblock reads only the samples of its visible pixels.
template <typename S>
inline float laneSample(const S* s, const uint32_t* index, uint32_t visible, uint32_t j) {
    return (visible >> j) & 1u ? static_cast<float>(s[index[j]]) : 0.0f;
}
template <typename S>
inline __m128 gather(const S* s, const uint32_t* index, uint32_t visible) {
    return _mm_setr_ps(laneSample(s, index, visible, 0), laneSample(s, index, visible, 1),
                       laneSample(s, index, visible, 2), laneSample(s, index, visible, 3));
}

// The pixels of four lanes gathered from each plane (luma by lumaIndex, both
// chroma planes by chromaIndex), only the visible ones read.
template <typename S, typename Convert>
inline Pixels convertGathered(const Convert& convert, const S* y, const S* cb, const S* cr,
                              const uint32_t* lumaIndex, const uint32_t* chromaIndex,
                              uint32_t visible) {
    return convert.lanes(gather(y, lumaIndex, visible), gather(cb, chromaIndex, visible),
                         gather(cr, chromaIndex, visible));
}

// A converter whose complete block row takes its per-pixel form on the row's
// four samples: Lanes supplies lanes(), this adds run(). Aggregate, like the
// converters: RunByLanes<Lanes>{w}.
template <typename Lanes>
struct RunByLanes : Lanes {
    template <typename S>
    Pixels run(const S* y, const S* cb, const S* cr) const {
        return this->lanes(loadLanes(y), loadLanes(cb), loadLanes(cr));
    }
};

// --- Stores (P bytes per pixel: 4 or 8) ---------------------------------------

// Four pixels of a complete run.
template <uint32_t P>
inline void storeAll(uint8_t* dst, const Pixels& p) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), p.lo);
    if (P == 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), p.hi);
}

// Pixels 2 * pair and 2 * pair + 1, a complete two-pixel run.
template <uint32_t P>
inline void storePair(uint8_t* dst, const Pixels& p, uint32_t pair) {
    if (P == 4)
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), pair ? _mm_srli_si128(p.lo, 8) : p.lo);
    else
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), pair ? p.hi : p.lo);
}

// Pixel k alone.
template <uint32_t P>
inline void storePixel(uint8_t* dst, const Pixels& p, uint32_t k) {
    if (P == 4) {
        __m128i v = p.lo;
        switch (k) {
            case 1: v = _mm_srli_si128(v, 4); break;
            case 2: v = _mm_srli_si128(v, 8); break;
            case 3: v = _mm_srli_si128(v, 12); break;
            default: break;
        }
        _mm_storeu_si32(dst, v);
    } else {
        const __m128i v = k < 2 ? p.lo : p.hi;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), k & 1 ? _mm_srli_si128(v, 8) : v);
    }
}

// Pixels first .. first + count - 1, one at a time (a cut run).
template <uint32_t P>
inline void storeLanes(uint8_t* dst, const Pixels& p, uint32_t first, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) storePixel<P>(dst + i * P, p, first + i);
}

// --- Macroblock walks, over the macroblock's cut and samples ------------------

// Half size: 8 x 8 pixels from four 4 x 4 blocks; each row is a left and a
// right block row of four pixels. A complete block row is converted by
// `run` and stored at once, a cut one by `lanes` and stored pixel by pixel.
template <uint32_t P, typename S, typename Convert>
inline void halfRun(const S* y, const S* cb, const S* cr, uint32_t count, uint8_t* dst,
                    Convert convert) {
    static constexpr uint32_t index[4] = {0, 1, 2, 3};
    if (count == 4) {
        storeAll<P>(dst, convert.run(y, cb, cr));
    } else {
        const uint32_t visible = (1u << count) - 1;
        storeLanes<P>(dst, convertGathered(convert, y, cb, cr, index, index, visible), 0, count);
    }
}

template <uint32_t P, typename S, typename Convert>
inline void halfMacroblock(const MacroblockCut& m, const Planes<S>& in, Convert convert) {
    forEachPlacedHalfRow444<S, 4>(
        m, P / 4, in.y, in.cb, in.cr,
        [&convert](uint8_t* dst, const S* y, const S* cb, const S* cr, uint32_t n, uint32_t,
                   uint32_t) { halfRun<P>(y, cb, cr, n, dst, convert); });
}

// Quarter size: 4 x 4 pixels from four 2 x 2 blocks; each row converts as
// the lanes l0, l1, r0, r1 of its left and right block rows.
template <uint32_t P, typename S, typename Convert>
inline void quarterMacroblock(const MacroblockCut& m, const Planes<S>& in, Convert convert) {
    // Lanes 2 and 3 lie in the right blocks: 4 (luma) or 8 (chroma) samples on.
    static constexpr uint32_t lumaIndex[4] = {0, 1, 4, 5};
    static constexpr uint32_t chromaIndex[4] = {0, 1, 8, 9};
    const uint32_t visible = (1u << m.columns) - 1;
    for (uint32_t r = 0; r < m.rows; ++r) {
        uint8_t* row = m.row(r);
        const uint32_t by = r >> 1, off = (r & 1) * 2;
        const S* yl = in.y + 8 * by + off;
        const S* cbl = in.cb + 4 * by + off;
        const S* crl = in.cr + 4 * by + off;
        if (m.columns == 4) {
            storeAll<P>(row, convert.lanes(loadPairs(yl, yl + 4), loadPairs(cbl, cbl + 8),
                                           loadPairs(crl, crl + 8)));
        } else {
            const Pixels p =
                convertGathered(convert, yl, cbl, crl, lumaIndex, chromaIndex, visible);
            storeLanes<P>(row, p, 0, m.columns);
        }
    }
}

// Eighth size: 2 x 2 pixels, one sample per block, converted as the lanes
// (0,0), (0,1), (1,0), (1,1): luma samples 0 1 2 3, chroma samples 0 2 1 3.
template <uint32_t P, typename S, typename Convert>
inline void eighthMacroblock(const MacroblockCut& m, const Planes<S>& in, Convert convert) {
    static constexpr uint32_t lumaIndex[4] = {0, 1, 2, 3};
    static constexpr uint32_t chromaIndex[4] = {0, 2, 1, 3};
    Pixels p;
    if (m.whole(2)) {
        const __m128 c0 = loadLanes(in.cb), c1 = loadLanes(in.cr);
        p = convert.lanes(loadLanes(in.y), _mm_shuffle_ps(c0, c0, _MM_SHUFFLE(3, 1, 2, 0)),
                          _mm_shuffle_ps(c1, c1, _MM_SHUFFLE(3, 1, 2, 0)));
    } else {
        const uint32_t rowBits = (1u << m.columns) - 1;
        const uint32_t visible = m.rows == 2 ? rowBits | (rowBits << 2) : rowBits;
        p = convertGathered(convert, in.y, in.cb, in.cr, lumaIndex, chromaIndex, visible);
    }
    if (m.columns == 2) {
        storePair<P>(m.base, p, 0);
        if (m.rows == 2) storePair<P>(m.row(1), p, 1);
    } else {
        storeLanes<P>(m.base, p, 0, 1);
        if (m.rows == 2) storeLanes<P>(m.row(1), p, 2, 1);
    }
}

}  // namespace
}  // namespace vintrel

#endif
