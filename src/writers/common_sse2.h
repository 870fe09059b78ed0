// SPDX-License-Identifier: BSD-2-Clause
// Vector helpers and the named recipes shared by the SSE2 kernels of the
// three writers: SSE2 instructions only. Everything here lies in an anonymous
// namespace inside vintrel::sse2 and uses no std:: template.
#ifndef VINTREL_WRITERS_COMMON_SSE2_H
#define VINTREL_WRITERS_COMMON_SSE2_H

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vintrel {
namespace sse2 {
namespace {

// Four signed 16-bit samples widened to float.
inline __m128 load4(const int16_t* p) {
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16));
}

// x clamped to [lo, hi] (NaN gives lo: maxps returns its second operand when
// unordered), then truncated. lo and hi are whole numbers and lo is at least
// 0 (every caller's lo is minSample, which is 0), so the clamped value is
// never negative, its truncation is its floor, and flooring the clamped value
// equals clamping the floor; the conversion never sees an out-of-range value.
inline __m128i clampTruncate(__m128 x, __m128 lo, __m128 hi) {
    return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(x, lo), hi));
}

// --- Recipes, one name per arithmetic variant; tests/support/
// recipes_reference.h holds the scalar twin of each -----------------------------

// The Y'CbCr scaling, each step rounded on its own: ((v + 256) * scale) + 0.5,
// before the floor.
inline __m128 scaleYCbCr(__m128 v, __m128 scale) {
    const __m128 t = _mm_mul_ps(_mm_add_ps(v, _mm_set1_ps(256.0f)), scale);
    return _mm_add_ps(t, _mm_set1_ps(0.5f));
}
inline float scaleYCbCr(float v, float scale) { return (v + 256.0f) * scale + 0.5f; }

// The 1/438 and 1/448 normalisations in double precision: the product, for
// luma plus 112/219 as a second rounding, then one rounding to single.
inline __m128 normalizeLumaDouble(__m128 v) {
    const __m128d k = _mm_set1_pd(1.0 / 438.0), o = _mm_set1_pd(112.0 / 219.0);
    const __m128d lo = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(v), k), o);
    const __m128d hi = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(v, v)), k), o);
    return _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi));
}
inline __m128 normalizeChromaDouble(__m128 v) {
    const __m128d k = _mm_set1_pd(1.0 / 448.0);
    const __m128d lo = _mm_mul_pd(_mm_cvtps_pd(v), k);
    const __m128d hi = _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(v, v)), k);
    return _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi));
}

// The two orders of adding G, every product and sum rounded on its own:
// (y + gFromCb * cb) + gFromCr * cr, and y + (gFromCb * cb + gFromCr * cr).
inline __m128 greenCbFirst(__m128 y, __m128 cb, __m128 cr, __m128 gFromCb, __m128 gFromCr) {
    return _mm_add_ps(_mm_add_ps(y, _mm_mul_ps(gFromCb, cb)), _mm_mul_ps(gFromCr, cr));
}
inline __m128 greenChromaFirst(__m128 y, __m128 cb, __m128 cr, __m128 gFromCb, __m128 gFromCr) {
    return _mm_add_ps(y, _mm_add_ps(_mm_mul_ps(gFromCb, cb), _mm_mul_ps(gFromCr, cr)));
}
// R and B: y + weight * chroma.
inline __m128 addWeighted(__m128 y, __m128 weight, __m128 c) {
    return _mm_add_ps(y, _mm_mul_ps(weight, c));
}
// The R'G'B' range step before the floor: (x * rgbScale) + (rgbOffset + 0.5).
inline __m128 scaleRGB(__m128 x, __m128 scale, __m128 offsetHalf) {
    return _mm_add_ps(_mm_mul_ps(x, scale), offsetHalf);
}

// The writer's two recipes on four pixels with its constants broadcast once:
// ScaleYCbCrSample and ConvertYCbCrToRGB, every product and sum rounded on
// its own, rounded down and clamped to [minSample, maxSample]. G adds the Cb
// term to y first, or with chromaFirst sums the two chroma terms first.
// Always inlined, so that the constants stay in registers in the kernels'
// loops.
struct YCbCrRecipe {
    __m128 scale, lo, hi;
    template <typename W>
    explicit YCbCrRecipe(const W& w)
        : scale(_mm_set1_ps(w.ycbcrScale)),
          lo(_mm_set1_ps(static_cast<float>(w.minSample))),
          hi(_mm_set1_ps(static_cast<float>(w.maxSample))) {}
    __m128i sample(__m128 v) const { return clampTruncate(scaleYCbCr(v, scale), lo, hi); }
    static float scaleOne(float v, float scale) { return scaleYCbCr(v, scale); }
    // The three samples of four pixels, in RGBRecipe::convert's form (Y'CbCr
    // has no order of G to choose).
    __attribute__((always_inline)) void convert(__m128 vY, __m128 vCb, __m128 vCr, bool, __m128i& y,
                                                __m128i& cb, __m128i& cr) const {
        y = sample(vY);
        cb = sample(vCb);
        cr = sample(vCr);
    }
};
struct RGBRecipe {
    __m128 gFromCb, bFromCb, rFromCr, gFromCr, scale, offset, lo, hi;
    template <typename W>
    explicit RGBRecipe(const W& w)
        : gFromCb(_mm_set1_ps(w.gFromCb)),
          bFromCb(_mm_set1_ps(w.bFromCb)),
          rFromCr(_mm_set1_ps(w.rFromCr)),
          gFromCr(_mm_set1_ps(w.gFromCr)),
          scale(_mm_set1_ps(w.rgbScale)),
          offset(_mm_set1_ps(w.rgbOffset + 0.5f)),
          lo(_mm_set1_ps(static_cast<float>(w.minSample))),
          hi(_mm_set1_ps(static_cast<float>(w.maxSample))) {}
    __m128i sample(__m128 x) const { return clampTruncate(scaleRGB(x, scale, offset), lo, hi); }
    __attribute__((always_inline)) void convert(__m128 vY, __m128 vCb, __m128 vCr, bool chromaFirst,
                                                __m128i& r, __m128i& g, __m128i& b) const {
        const __m128 y = normalizeLumaDouble(vY);
        const __m128 cb = normalizeChromaDouble(vCb);
        const __m128 cr = normalizeChromaDouble(vCr);
        r = sample(addWeighted(y, rFromCr, cr));
        g = sample(chromaFirst ? greenChromaFirst(y, cb, cr, gFromCb, gFromCr)
                               : greenCbFirst(y, cb, cr, gFromCb, gFromCr));
        b = sample(addWeighted(y, bFromCb, cb));
    }
};

// floor(p / d) for every unsigned 32-bit lane p, by the fixed-point
// reciprocal m = ceil(2^s / d), exact for every 32-bit dividend: d = 255 with
// (0x80808081, 39), d = 65535 with (0x80008001, 47).
template <uint32_t M, int S>
inline __m128i divideExact(__m128i p) {
    const __m128i m = _mm_set1_epi32(static_cast<int>(M));
    const __m128i even = _mm_srli_epi64(_mm_mul_epu32(p, m), S);
    const __m128i odd = _mm_srli_epi64(_mm_mul_epu32(_mm_srli_epi64(p, 32), m), S);
    return _mm_or_si128(even, _mm_slli_epi64(odd, 32));
}
// The exact alpha divisions: floor(p / 65535) and floor(p / 255).
inline __m128i divide65535(__m128i p) { return divideExact<0x80008001u, 47>(p); }
inline __m128i divide255(__m128i p) { return divideExact<0x80808081u, 39>(p); }

// Stores four pixels (a, c0, c1, c2), values already in the sample's range.
// 16-bit words go through the signed pack with a bias of 32768 and get it
// back as a flip of the top bit.
template <typename Out>
inline void store4(uint8_t* dst, __m128i a, __m128i c0, __m128i c1, __m128i c2);

template <>
inline void store4<uint8_t>(uint8_t* dst, __m128i a, __m128i c0, __m128i c1, __m128i c2) {
    const __m128i a_c1 = _mm_packs_epi32(a, c1);
    const __m128i c0_c2 = _mm_packs_epi32(c0, c2);
    const __m128i lo = _mm_unpacklo_epi16(a_c1, c0_c2);  // a c0 pairs
    const __m128i hi = _mm_unpackhi_epi16(a_c1, c0_c2);  // c1 c2 pairs
    const __m128i p01 = _mm_unpacklo_epi32(lo, hi);
    const __m128i p23 = _mm_unpackhi_epi32(lo, hi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(p01, p23));
}

template <>
inline void store4<uint16_t>(uint8_t* dst, __m128i a, __m128i c0, __m128i c1, __m128i c2) {
    const __m128i bias = _mm_set1_epi32(32768);
    const __m128i a_c1 = _mm_packs_epi32(_mm_sub_epi32(a, bias), _mm_sub_epi32(c1, bias));
    const __m128i c0_c2 = _mm_packs_epi32(_mm_sub_epi32(c0, bias), _mm_sub_epi32(c2, bias));
    const __m128i lo = _mm_unpacklo_epi16(a_c1, c0_c2);
    const __m128i hi = _mm_unpackhi_epi16(a_c1, c0_c2);
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                     _mm_xor_si128(_mm_unpacklo_epi32(lo, hi), flip));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16),
                     _mm_xor_si128(_mm_unpackhi_epi32(lo, hi), flip));
}

// Four pixels through a recipe above, stored: alpha a, then the recipe's
// three samples of v0, v1, v2 (chromaFirst as RGBRecipe::convert takes it).
template <typename Out, typename Recipe>
inline void convertStore4(const Recipe& recipe, uint8_t* dst, __m128i a, __m128 v0, __m128 v1,
                          __m128 v2, bool chromaFirst) {
    __m128i s0, s1, s2;
    recipe.convert(v0, v1, v2, chromaFirst, s0, s1, s2);
    store4<Out>(dst, a, s0, s1, s2);
}

// Four values of one plane from the first n (below 4) of p, the rest 0.
template <typename T>
struct Padded4 {
    T v[4] = {};
    Padded4(const T* p, uint32_t n) {
        for (uint32_t k = 0; k < n; ++k) v[k] = p[k];
    }
};

// Converts n (1..8) pixels of a half-row by four(dst, planes...), four pixels
// a call: whole groups straight into the output, a last group of one to
// three from padded copies of the planes into scratch pixels, of which only
// the visible ones are copied out.
template <size_t PixelBytes, typename Four, typename... Planes>
inline void convertByFours(uint8_t* dst, uint32_t n, const Four& four, const Planes*... planes) {
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4) four(dst + i * PixelBytes, (planes + i)...);
    const uint32_t rest = n - i;
    if (rest == 0) return;
    alignas(16) uint8_t pixels[4 * PixelBytes];
    four(pixels, Padded4<Planes>(planes + i, rest).v...);
    std::memcpy(dst + i * PixelBytes, pixels, rest * PixelBytes);
}

}  // namespace
}  // namespace sse2
}  // namespace vintrel

#endif
