// SPDX-License-Identifier: BSD-2-Clause
// Scalar and vector helpers and the named recipes shared by the AVX2 kernels
// of the three writers. Include this header from *_avx2.cpp files only: it uses
// AVX2 and FMA instructions. Everything here lies in an anonymous namespace
// inside vintrel::avx2 and uses no std:: template, so that no copy compiled
// for the AVX2 path can stand in for one of the SSE2 path.
#ifndef VINTREL_WRITERS_COMMON_AVX2_H
#define VINTREL_WRITERS_COMMON_AVX2_H

#if !defined(__AVX2__) || !defined(__FMA__)
#error "writers/common_avx2.h is for translation units built with AVX2 and FMA"
#endif

#include <immintrin.h>

#include <cstdint>
#include <cstring>

namespace vintrel {
namespace avx2 {
namespace {

// 1/438 and 1/448 rounded to single precision, and in double precision with
// 112/219.
constexpr float kF438 = 1.0f / 438.0f;
constexpr float kF448 = 1.0f / 448.0f;
constexpr double kD438 = 1.0 / 438.0;
constexpr double kD112 = 112.0 / 219.0;
constexpr double kD448 = 1.0 / 448.0;

// --- scalar helpers of the one-pixel paths (explicit instructions, so that no
// library call and no rounding-mode dependence creeps in) ---------------------

inline float fmaS(float a, float b, float c) {
    return _mm_cvtss_f32(_mm_fmadd_ss(_mm_set_ss(a), _mm_set_ss(b), _mm_set_ss(c)));
}
inline double fmaD(double a, double b, double c) {
    return _mm_cvtsd_f64(_mm_fmadd_sd(_mm_set_sd(a), _mm_set_sd(b), _mm_set_sd(c)));
}
inline float floorS(float x) {
    const __m128 v = _mm_set_ss(x);
    return _mm_cvtss_f32(_mm_round_ss(v, v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
}
// A whole-number float (or any float, rounded toward zero) clamped to
// [lo, hi]; NaN gives lo.
inline int32_t clampS(float x, int32_t lo, int32_t hi) {
    if (!(x >= static_cast<float>(lo))) return lo;
    if (x >= static_cast<float>(hi)) return hi;
    return static_cast<int32_t>(x);
}

// Stores one pixel (a, c0, c1, c2), each value reduced to its low bits (a
// conversion to the unsigned sample type). The caller's buffer may have any
// address and pitch, so the four samples go out in one copy of 4 or 8 bytes,
// which compiles to a plain unaligned store.
template <typename Out>
inline void storePixel(uint8_t* dst, uint32_t a, int32_t c0, int32_t c1, int32_t c2) {
    const Out px[4] = {static_cast<Out>(a), static_cast<Out>(static_cast<uint32_t>(c0)),
                       static_cast<Out>(static_cast<uint32_t>(c1)),
                       static_cast<Out>(static_cast<uint32_t>(c2))};
    std::memcpy(dst, px, sizeof px);
}

// The one-pixel forms of the recipes below, under the same names.
inline float scaleYCbCrFused(float v, float scale) { return fmaS(v + 256.0f, scale, 0.5f); }
inline float normalizeLumaFused(float v) {
    return static_cast<float>(fmaD(static_cast<double>(v), kD438, kD112));
}
inline float normalizeChromaDouble(float v) {
    return static_cast<float>(static_cast<double>(v) * kD448);
}
inline float normalizeLumaSingle(float v) { return (v + 224.0f) * kF438; }
inline float normalizeChromaSingle(float v) { return v * kF448; }
inline float greenCbFirstFused(float y, float cb, float cr, float gFromCb, float gFromCr) {
    return fmaS(gFromCr, cr, fmaS(gFromCb, cb, y));
}

// --- vector helpers ----------------------------------------------------------

// x clamped to [lo, hi] (NaN gives lo), then truncated: for whole-number
// values, or lo >= 0, this is floor with the clamp, the conversion never out
// of range.
inline __m256i clampTruncate(__m256 x, __m256 lo, __m256 hi) {
    return _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(x, lo), hi));
}

// --- Recipes, one name per arithmetic variant; tests/support/
// recipes_reference.h holds the scalar twin of each -----------------------------

// The Y'CbCr scaling with one fused step: fma(v + 256, scale, 0.5), before the
// floor.
inline __m128 scaleYCbCrFused(__m128 v, __m128 scale) {
    return _mm_fmadd_ps(_mm_add_ps(v, _mm_set1_ps(256.0f)), scale, _mm_set1_ps(0.5f));
}
inline __m256 scaleYCbCrFused(__m256 v, __m256 scale) {
    return _mm256_fmadd_ps(_mm256_add_ps(v, _mm256_set1_ps(256.0f)), scale, _mm256_set1_ps(0.5f));
}
// The Y'CbCr recipe in eight lanes with its constants broadcast once: the
// fused scaling, clamped to [minSample, maxSample] (NaN gives minSample) and
// truncated; minSample is 0, so that truncation is the floor.
struct YCbCrFusedRecipe {
    __m256 scale, lo, hi;
    template <typename W>
    explicit YCbCrFusedRecipe(const W& w)
        : scale(_mm256_set1_ps(w.ycbcrScale)),
          lo(_mm256_set1_ps(static_cast<float>(w.minSample))),
          hi(_mm256_set1_ps(static_cast<float>(w.maxSample))) {}
    __m256i sample(__m256 v) const { return clampTruncate(scaleYCbCrFused(v, scale), lo, hi); }
    static float scaleOne(float v, float scale) { return scaleYCbCrFused(v, scale); }
};
// The Y'CbCr byte of a 16-bit sample in 16-bit lanes: (v + 257) >> 1, the sum
// saturating at 32767; the scaled form's byte at 8 bits for every sample.
inline __m128i halveToByte(__m128i v16) {
    return _mm_srai_epi16(_mm_adds_epi16(v16, _mm_set1_epi16(257)), 1);
}

// The 1/438 and 1/448 normalisations. Fused: fma(v, 1/438, 112/219) and
// v * (1/448) in double precision, rounded once to single. Single:
// (v + 224) * kF438 and v * kF448, every step rounded to single.
inline __m128 normalizeLumaFused(__m128i v32) {
    return _mm256_cvtpd_ps(
        _mm256_fmadd_pd(_mm256_cvtepi32_pd(v32), _mm256_set1_pd(kD438), _mm256_set1_pd(kD112)));
}
inline __m128 normalizeLumaFused(__m128 v) {
    return _mm256_cvtpd_ps(
        _mm256_fmadd_pd(_mm256_cvtps_pd(v), _mm256_set1_pd(kD438), _mm256_set1_pd(kD112)));
}
inline __m256 normalizeLumaFused(__m256i v32) {
    const __m256d k = _mm256_set1_pd(kD438), o = _mm256_set1_pd(kD112);
    const __m256d lo = _mm256_cvtepi32_pd(_mm256_castsi256_si128(v32));
    const __m256d hi = _mm256_cvtepi32_pd(_mm256_extracti128_si256(v32, 1));
    const __m128 l = _mm256_cvtpd_ps(_mm256_fmadd_pd(lo, k, o));
    const __m128 h = _mm256_cvtpd_ps(_mm256_fmadd_pd(hi, k, o));
    return _mm256_set_m128(h, l);
}
inline __m128 normalizeChromaDouble(__m128i v32) {
    return _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtepi32_pd(v32), _mm256_set1_pd(kD448)));
}
inline __m128 normalizeChromaDouble(__m128 v) {
    return _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtps_pd(v), _mm256_set1_pd(kD448)));
}
inline __m256 normalizeChromaDouble(__m256i v32) {
    const __m256d k = _mm256_set1_pd(kD448);
    const __m256d lo = _mm256_cvtepi32_pd(_mm256_castsi256_si128(v32));
    const __m256d hi = _mm256_cvtepi32_pd(_mm256_extracti128_si256(v32, 1));
    const __m128 l = _mm256_cvtpd_ps(_mm256_mul_pd(lo, k));
    const __m128 h = _mm256_cvtpd_ps(_mm256_mul_pd(hi, k));
    return _mm256_set_m128(h, l);
}
inline __m128 normalizeLumaSingle(__m128 v) {
    return _mm_mul_ps(_mm_add_ps(v, _mm_set1_ps(224.0f)), _mm_set1_ps(kF438));
}
inline __m256 normalizeLumaSingle(__m256 v) {
    return _mm256_mul_ps(_mm256_add_ps(v, _mm256_set1_ps(224.0f)), _mm256_set1_ps(kF438));
}
inline __m128 normalizeChromaSingle(__m128 v) { return _mm_mul_ps(v, _mm_set1_ps(kF448)); }
inline __m256 normalizeChromaSingle(__m256 v) { return _mm256_mul_ps(v, _mm256_set1_ps(kF448)); }

// The two orders of adding G with fused steps: Cb first,
// fma(gFromCr, cr, fma(gFromCb, cb, y)); chroma first, the Cb product rounded
// and the Cr product fused onto it, then y added: y + fma(cr, gFromCr, cb * gFromCb).
inline __m128 greenCbFirstFused(__m128 y, __m128 cb, __m128 cr, __m128 gFromCb, __m128 gFromCr) {
    return _mm_fmadd_ps(gFromCr, cr, _mm_fmadd_ps(gFromCb, cb, y));
}
inline __m256 greenCbFirstFused(__m256 y, __m256 cb, __m256 cr, __m256 gFromCb, __m256 gFromCr) {
    return _mm256_fmadd_ps(gFromCr, cr, _mm256_fmadd_ps(gFromCb, cb, y));
}
inline __m128 greenChromaFirstFused(__m128 y, __m128 cb, __m128 cr, __m128 gFromCb,
                                    __m128 gFromCr) {
    return _mm_add_ps(y, _mm_fmadd_ps(cr, gFromCr, _mm_mul_ps(cb, gFromCb)));
}
inline __m256 greenChromaFirstFused(__m256 y, __m256 cb, __m256 cr, __m256 gFromCb,
                                    __m256 gFromCr) {
    return _mm256_add_ps(y, _mm256_fmadd_ps(cr, gFromCr, _mm256_mul_ps(cb, gFromCb)));
}

inline float greenChromaFirstFused(float y, float cb, float cr, float gFromCb, float gFromCr) {
    return y + fmaS(cr, gFromCr, cb * gFromCb);
}

// R and B: fma(weight, chroma, y).
inline float addWeightedFused(float y, float weight, float c) { return fmaS(weight, c, y); }
inline __m128 addWeightedFused(__m128 y, __m128 weight, __m128 c) {
    return _mm_fmadd_ps(weight, c, y);
}
inline __m256 addWeightedFused(__m256 y, __m256 weight, __m256 c) {
    return _mm256_fmadd_ps(weight, c, y);
}

// ConvertYCbCrToRGB before the range step, in its two normalisations: Double
// (normalizeLumaFused, normalizeChromaDouble) or Single (normalizeLumaSingle,
// normalizeChromaSingle). R and B are fused, G adds the Cb term to y first,
// or with chromaFirst sums the chroma terms first. V is float, __m128 or
// __m256; the samples are V or, for Double, 32-bit integer lanes. The weights
// come in the writer's order: gFromCb, bFromCb, rFromCr, gFromCr.
enum class Normalization { Double, Single };
template <Normalization N, typename V, typename In>
inline void convertRGBFused(In vY, In vCb, In vCr, bool chromaFirst, V gFromCb, V bFromCb,
                            V rFromCr, V gFromCr, V& r, V& g, V& b) {
    V y, cb, cr;
    if constexpr (N == Normalization::Double) {
        y = normalizeLumaFused(vY);
        cb = normalizeChromaDouble(vCb);
        cr = normalizeChromaDouble(vCr);
    } else {
        y = normalizeLumaSingle(vY);
        cb = normalizeChromaSingle(vCb);
        cr = normalizeChromaSingle(vCr);
    }
    r = addWeightedFused(y, rFromCr, cr);
    g = chromaFirst ? greenChromaFirstFused(y, cb, cr, gFromCb, gFromCr)
                    : greenCbFirstFused(y, cb, cr, gFromCb, gFromCr);
    b = addWeightedFused(y, bFromCb, cb);
}

// The writer's four colour weights in eight lanes, with the conversion above.
struct RGBWeights {
    __m256 gFromCb, bFromCb, rFromCr, gFromCr;
    template <typename W>
    explicit RGBWeights(const W& w)
        : gFromCb(_mm256_set1_ps(w.gFromCb)),
          bFromCb(_mm256_set1_ps(w.bFromCb)),
          rFromCr(_mm256_set1_ps(w.rFromCr)),
          gFromCr(_mm256_set1_ps(w.gFromCr)) {}
    template <Normalization N, typename In>
    void convert(In vY, In vCb, In vCr, bool chromaFirst, __m256& r, __m256& g, __m256& b) const {
        convertRGBFused<N>(vY, vCb, vCr, chromaFirst, gFromCb, bFromCb, rFromCr, gFromCr, r, g, b);
    }
};

// Rounds down, then limits to [lo, hi] and converts (exact: the value is a
// whole number inside the int32 range by then). NaN gives lo.
inline __m128i floorClamp(__m128 x, __m128 lo, __m128 hi) {
    const __m128 f = _mm_round_ps(x, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(f, lo), hi));
}

// The exact alpha divisions: floor(p / d) for every unsigned 32-bit lane p,
// by the fixed-point reciprocal m = ceil(2^s / d), exact for every 32-bit
// dividend: d = 65535 with (0x80008001, 47), d = 255 with (0x80808081, 39).
template <uint32_t M, int S>
inline __m256i divideExact(__m256i p) {
    const __m256i m = _mm256_set1_epi32(static_cast<int>(M));
    const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(p, m), S);
    const __m256i odd = _mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(p, 32), m), S);
    return _mm256_or_si256(even, _mm256_slli_epi64(odd, 32));
}
inline __m256i divide65535(__m256i p) { return divideExact<0x80008001u, 47>(p); }
inline __m256i divide255(__m256i p) { return divideExact<0x80808081u, 39>(p); }

// Stores eight pixels (a, c0, c1, c2) from 32-bit lanes: 32 bytes at 8 bits
// (each value saturated to signed 16 bits, then to 0..255), 64 bytes at 16
// bits (values already in 0..65535).
template <typename Out>
inline void store8(uint8_t* dst, __m256i a, __m256i c0, __m256i c1, __m256i c2);

template <>
inline void store8<uint8_t>(uint8_t* dst, __m256i a, __m256i c0, __m256i c1, __m256i c2) {
    // Per 128-bit lane: a0-3 c0_0-3 c1_0-3 c2_0-3, then a 4x4 byte transpose.
    const __m256i bytes =
        _mm256_packus_epi16(_mm256_packs_epi32(a, c0), _mm256_packs_epi32(c1, c2));
    const __m256i order = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0,
                                           4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_shuffle_epi8(bytes, order));
}

template <>
inline void store8<uint16_t>(uint8_t* dst, __m256i a, __m256i c0, __m256i c1, __m256i c2) {
    const __m256i a_c1 = _mm256_packus_epi32(a, c1);
    const __m256i c0_c2 = _mm256_packus_epi32(c0, c2);
    const __m256i lo = _mm256_unpacklo_epi16(a_c1, c0_c2);  // a c0 pairs
    const __m256i hi = _mm256_unpackhi_epi16(a_c1, c0_c2);  // c1 c2 pairs
    const __m256i p0145 = _mm256_unpacklo_epi32(lo, hi);
    const __m256i p2367 = _mm256_unpackhi_epi32(lo, hi);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst),
                        _mm256_permute2x128_si256(p0145, p2367, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32),
                        _mm256_permute2x128_si256(p0145, p2367, 0x31));
}

}  // namespace
}  // namespace avx2
}  // namespace vintrel

#endif
