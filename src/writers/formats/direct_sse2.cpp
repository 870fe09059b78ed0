// SPDX-License-Identifier: BSD-2-Clause
// The format writer's SSE2 steps (writers/formats/direct.h): four values a
// vector. Y'CbCr values by the recipe of the SSE2 packed kernels, R'G'B' with
// every product and sum rounded on its own, the steps of ConvertRGB.
#include <emmintrin.h>

#include <cstring>

#include "writers/common_sse2.h"
#include "writers/formats/direct.h"
#include "writers/formats/direct_stores.h"
#include "writers/prefetch.h"

namespace vintrel {
namespace sse2 {

namespace {

// Eight values of at most 4095 (two vectors of four) as eight words.
inline __m128i words8(__m128i a, __m128i b) { return _mm_packs_epi32(a, b); }
inline __m128i recipeWords(const YCbCrRecipe& k, const float* p) {
    return words8(k.sample(_mm_loadu_ps(p)), k.sample(_mm_loadu_ps(p + 4)));
}

// The first n of sixteen values, a and b in order.
inline void storeValues16(uint8_t* d, __m128i a, __m128i b, unsigned n, bool wide) {
    if (!wide && n == 16)
        return _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(a, b));
    storeValues8(d, a, n < 8 ? n : 8, wide);
    if (n > 8) storeValues8(d + (wide ? 16 : 8), b, n - 8, wide);
}

// The value operations of the planar steps (direct_planar_body.h).
struct PlanarOps {
    using Recipe = YCbCrRecipe;
    struct Luma {
        __m128i left, right;
    };
    static Luma luma(const Recipe& k, const float* yl, const float* yr) {
        return {recipeWords(k, yl), recipeWords(k, yr)};
    }
    static Luma shifted(Luma v, __m128i s) {
        return {_mm_sll_epi16(v.left, s), _mm_sll_epi16(v.right, s)};
    }
    static void storeLuma(uint8_t* d, Luma v, unsigned n, bool wide) {
        storeValues16(d, v.left, v.right, n, wide);
    }
    static __m128i chroma(const Recipe& k, const float* p) { return recipeWords(k, p); }
    static void storePairs(uint8_t* d, __m128i u, __m128i v, unsigned n, bool wide) {
        storeValues16(d, _mm_unpacklo_epi16(u, v), _mm_unpackhi_epi16(u, v), n, wide);
    }
};

}  // namespace

#include "writers/formats/direct_planar_body.h"

namespace {

struct RGBLanes {
    __m128 ls, off, rc, gb, gr, bb, top;
    explicit RGBLanes(const RGBConversion& k)
        : ls(_mm_set1_ps(k.lumaScale)),
          off(_mm_set1_ps(k.offset)),
          rc(_mm_set1_ps(k.rFromCr)),
          gb(_mm_set1_ps(k.gFromCb)),
          gr(_mm_set1_ps(k.gFromCr)),
          bb(_mm_set1_ps(k.bFromCb)),
          top(_mm_set1_ps(k.top)) {}
    __m128i value(__m128 x) const { return clampTruncate(x, _mm_setzero_ps(), top); }
    void convert(__m128 y, __m128 cb, __m128 cr, __m128i& r, __m128i& g, __m128i& b) const {
        const __m128 t = _mm_add_ps(_mm_mul_ps(y, ls), off);
        r = value(_mm_add_ps(t, _mm_mul_ps(cr, rc)));
        g = value(_mm_add_ps(_mm_add_ps(t, _mm_mul_ps(cb, gb)), _mm_mul_ps(cr, gr)));
        b = value(_mm_add_ps(t, _mm_mul_ps(cb, bb)));
    }
};

// Four pixels in the format's order: 16 or 32 bytes; the first n when n is
// below 4.
template <bool Wide, bool BGR>
inline void storePixels(uint8_t* d, __m128i r, __m128i g, __m128i b, __m128i a, unsigned n) {
    const __m128i c0 = BGR ? b : r, c2 = BGR ? r : b;
    alignas(16) uint8_t tmp[32];
    uint8_t* out = n == 4 ? d : tmp;
    if (Wide) {
        const __m128i lo = _mm_or_si128(c0, _mm_slli_epi32(g, 16));
        const __m128i hi = _mm_or_si128(c2, _mm_slli_epi32(a, 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi32(lo, hi));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi32(lo, hi));
    } else {
        const __m128i v = _mm_or_si128(_mm_or_si128(c0, _mm_slli_epi32(g, 8)),
                                       _mm_or_si128(_mm_slli_epi32(c2, 16), _mm_slli_epi32(a, 24)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
    }
    if (n != 4) std::memcpy(d, tmp, size_t(n) * (Wide ? 8 : 4));
}

inline __m128i alphaLanes(const uint16_t* a, __m128i opaque) {
    if (!a) return opaque;
    return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)),
                              _mm_setzero_si128());
}

template <bool Wide, bool BGR>
void rgb422(const RGBConversion& k, bool opaque, const float* y, const float* cb, const float* cr,
            const uint16_t* alpha, uint8_t* dst, ptrdiff_t pitch, uint32_t columns, uint32_t rows,
            const ChromaColumn* next) {
    const RGBLanes lanes(k);
    const __m128i top = _mm_set1_epi32(int(k.top));
    const size_t pixelBytes = Wide ? 8 : 4;
    const __m128 half = _mm_set1_ps(0.5f);
    for (uint32_t r = 0; r < rows; ++r) {
        const Row422 row(y, cb, cr, r);
        const uint16_t* a = alpha && !opaque ? alpha + 16 * size_t(r) : nullptr;
        uint8_t* d = dst + pitch * ptrdiff_t(r);
        prefetchAhead(d, 16 * pixelBytes);
        // The chroma of the row's 16 pixels, four runs of four: even pixels
        // their own sample, odd ones the mean with the next (the last: with
        // the next macroblock's first, or with none itself).
        __m128 upCb[4], upCr[4];
        const auto up = [&](const float* c, const float* after, __m128 out[4]) {
            const __m128 v0 = _mm_loadu_ps(c), v1 = _mm_loadu_ps(c + 4);
            const __m128 n0 = _mm_loadu_ps(c + 1);
            const __m128 a = _mm_set1_ps(after ? after[r] : c[7]);
            const __m128 n1 = _mm_shuffle_ps(v1, _mm_shuffle_ps(v1, a, _MM_SHUFFLE(0, 0, 3, 3)),
                                             _MM_SHUFFLE(2, 0, 2, 1));
            const __m128 m0 = _mm_mul_ps(_mm_add_ps(v0, n0), half);
            __m128 m1 = _mm_mul_ps(_mm_add_ps(v1, n1), half);
            if (!after)
                m1 = _mm_shuffle_ps(m1, _mm_shuffle_ps(m1, v1, _MM_SHUFFLE(3, 3, 2, 2)),
                                    _MM_SHUFFLE(2, 0, 1, 0));
            out[0] = _mm_unpacklo_ps(v0, m0);
            out[1] = _mm_unpackhi_ps(v0, m0);
            out[2] = _mm_unpacklo_ps(v1, m1);
            out[3] = _mm_unpackhi_ps(v1, m1);
        };
        up(row.cb, next ? next->cb : nullptr, upCb);
        up(row.cr, next ? next->cr : nullptr, upCr);
        for (unsigned q = 0; q < 4 && 4 * q < columns; ++q) {
            const __m128 vb = upCb[q], vr = upCr[q];
            const __m128 vy = _mm_loadu_ps((q < 2 ? row.yl : row.yr) + 4 * (q & 1));
            __m128i R, G, B;
            lanes.convert(vy, vb, vr, R, G, B);
            const unsigned n = columns - 4 * q < 4 ? columns - 4 * q : 4;
            storePixels<Wide, BGR>(d + 4 * q * pixelBytes, R, G, B,
                                   alphaLanes(a ? a + 4 * q : nullptr, top), n);
        }
    }
}

template <bool Wide, bool BGR>
void rgbColumn(const RGBConversion& k, bool opaque, const float* y, const float* cb,
               const float* cr, const uint16_t* alpha, uint32_t n, uint8_t* dst, ptrdiff_t pitch) {
    const RGBLanes lanes(k);
    const __m128i top = _mm_set1_epi32(int(k.top));
    alignas(16) float ys[16] = {}, bs[16] = {}, rs[16] = {};
    alignas(16) uint16_t as[16] = {};
    std::memcpy(ys, y, 4 * size_t(n));
    std::memcpy(bs, cb, 4 * size_t(n));
    std::memcpy(rs, cr, 4 * size_t(n));
    if (alpha) std::memcpy(as, alpha, 2 * size_t(n));
    alignas(16) uint8_t pixels[16 * 8];
    const size_t pixelBytes = Wide ? 8 : 4;
    for (unsigned q = 0; q < 4; ++q) {
        __m128i R, G, B;
        lanes.convert(_mm_load_ps(ys + 4 * q), _mm_load_ps(bs + 4 * q), _mm_load_ps(rs + 4 * q), R,
                      G, B);
        storePixels<Wide, BGR>(pixels + 4 * q * pixelBytes, R, G, B,
                               alphaLanes(alpha && !opaque ? as + 4 * q : nullptr, top), 4);
    }
    for (uint32_t i = 0; i < n; ++i)
        std::memcpy(dst + pitch * ptrdiff_t(i), pixels + i * pixelBytes, pixelBytes);
}

}  // namespace

void StoreRGB422(const RGBConversion& k, const FormatTraits& t, const float* y, const float* cb,
                 const float* cr, const uint16_t* alpha, uint8_t* dst, ptrdiff_t pitch,
                 uint32_t columns, uint32_t rows, const ChromaColumn* next) {
    const bool wide = t.bits > 8, bgr = t.rAt == 2;
    if (wide)
        return bgr ? rgb422<true, true>(k, t.opaque, y, cb, cr, alpha, dst, pitch, columns, rows,
                                        next)
                   : rgb422<true, false>(k, t.opaque, y, cb, cr, alpha, dst, pitch, columns, rows,
                                         next);
    return bgr ? rgb422<false, true>(k, t.opaque, y, cb, cr, alpha, dst, pitch, columns, rows, next)
               : rgb422<false, false>(k, t.opaque, y, cb, cr, alpha, dst, pitch, columns, rows,
                                      next);
}

void StoreRGBColumn(const RGBConversion& k, const FormatTraits& t, const float* y, const float* cb,
                    const float* cr, const uint16_t* alpha, uint32_t n, uint8_t* dst,
                    ptrdiff_t pitch) {
    const bool wide = t.bits > 8, bgr = t.rAt == 2;
    if (wide)
        return bgr ? rgbColumn<true, true>(k, t.opaque, y, cb, cr, alpha, n, dst, pitch)
                   : rgbColumn<true, false>(k, t.opaque, y, cb, cr, alpha, n, dst, pitch);
    return bgr ? rgbColumn<false, true>(k, t.opaque, y, cb, cr, alpha, n, dst, pitch)
               : rgbColumn<false, false>(k, t.opaque, y, cb, cr, alpha, n, dst, pitch);
}

void PackV210Words(const uint16_t* s, uint32_t words, uint8_t* dst) {
    // Four words from 12 samples: the pairs (s0, s1), (s3, s4), (s6, s7),
    // (s9, s10) as s + 1024 s' by multiply-adds of the words loaded from s0
    // and s3 (lanes 0 and 3 of each), the third samples s2, s5, s8, s11 the
    // low words of the lanes 0 and 3 loaded from s2 and s5; the loads reach
    // one sample past the 12, so the last words go one at a time.
    const __m128i weights = _mm_set1_epi32(1 | (1024 << 16));
    const auto lanes03 = [](__m128i x, __m128i y) {
        const __m128 lo = _mm_castsi128_ps(_mm_unpacklo_epi32(x, y));
        const __m128 hi = _mm_castsi128_ps(_mm_unpackhi_epi32(x, y));
        return _mm_castps_si128(_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 2, 1, 0)));
    };
    const auto load = [](const uint16_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    };
    uint32_t w = 0;
    for (; w + 5 <= words; w += 4) {
        const uint16_t* p = s + 3 * w;
        const __m128i pairs =
            lanes03(_mm_madd_epi16(load(p), weights), _mm_madd_epi16(load(p + 3), weights));
        const __m128i third =
            _mm_and_si128(lanes03(load(p + 2), load(p + 5)), _mm_set1_epi32(0xFFFF));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * size_t(w)),
                         _mm_or_si128(pairs, _mm_slli_epi32(third, 20)));
    }
    PackV210(s + 3 * w, words - w, dst + 4 * size_t(w));
}

void CopyFloats(float* dst, const float* src, size_t n) {
    for (size_t i = 0; i < n; i += 16) {
        const __m128 a = _mm_loadu_ps(src + i), b = _mm_loadu_ps(src + i + 4);
        const __m128 c = _mm_loadu_ps(src + i + 8), d = _mm_loadu_ps(src + i + 12);
        _mm_store_ps(dst + i, a);
        _mm_store_ps(dst + i + 4, b);
        _mm_store_ps(dst + i + 8, c);
        _mm_store_ps(dst + i + 12, d);
    }
}

}  // namespace sse2
}  // namespace vintrel
