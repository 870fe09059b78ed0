// SPDX-License-Identifier: BSD-2-Clause
// Scalar twins of the named recipes of src/writers/common_sse2.h and
// common_avx2.h: one function per arithmetic variant, under the kernel's name,
// written from the arithmetic itself (every step in the precision and order
// the name states) and never from the library's code. The family references
// call these, so each variant is spelled out once on the test side too.
#ifndef VINTREL_TESTS_SUPPORT_RECIPES_REFERENCE_H
#define VINTREL_TESTS_SUPPORT_RECIPES_REFERENCE_H

#include <cmath>
#include <cstdint>

namespace vintrel_test {
namespace recipes {

// --- Y'CbCr scaling, before the floor ---------------------------------------

// ((v + 256) * scale) + 0.5, each step rounded to single.
inline float scaleYCbCr(float v, float scale) {
    const float a = v + 256.0f;
    const float b = a * scale;
    return b + 0.5f;
}
// fma(v + 256, scale, 0.5).
inline float scaleYCbCrFused(float v, float scale) { return std::fma(v + 256.0f, scale, 0.5f); }
// The byte form of a 16-bit sample: (v + 257) with the sum saturated to
// 32767, halved toward minus infinity (the caller saturates to 0..255).
inline int32_t halveToByte(int16_t v) {
    int32_t t = int32_t(v) + 257;
    if (t > 32767) t = 32767;
    return t >> 1;
}

// --- The 1/438 and 1/448 normalisations ---------------------------------------

// Double: v * (1/438) rounded to double, + 112/219 rounded to double, then
// rounded to single; v * (1/448) in double, rounded to single.
inline float normalizeLumaDouble(float v) {
    const double p = static_cast<double>(v) * (1.0 / 438.0);
    return static_cast<float>(p + 112.0 / 219.0);
}
inline float normalizeChromaDouble(float v) {
    return static_cast<float>(static_cast<double>(v) * (1.0 / 448.0));
}
// Fused: fma(v, 1/438, 112/219) in double, rounded to single.
inline float normalizeLumaFused(float v) {
    return static_cast<float>(std::fma(static_cast<double>(v), 1.0 / 438.0, 112.0 / 219.0));
}
// Single: (v + 224) * f438 and v * f448, with f438 and f448 the floats
// nearest 1/438 and 1/448.
inline float normalizeLumaSingle(float v) { return (v + 224.0f) * static_cast<float>(1.0 / 438.0); }
inline float normalizeChromaSingle(float v) { return v * static_cast<float>(1.0 / 448.0); }

// --- The R'G'B' sums -------------------------------------------------------------

// R and B: y + weight * chroma, each step rounded.
inline float addWeighted(float y, float weight, float c) {
    const float p = weight * c;
    return y + p;
}
// G, every step rounded: (y + gFromCb * cb) + gFromCr * cr ...
inline float greenCbFirst(float y, float cb, float cr, float gFromCb, float gFromCr) {
    const float pCb = gFromCb * cb, pCr = gFromCr * cr;
    return (y + pCb) + pCr;
}
// ... or y + (gFromCb * cb + gFromCr * cr).
inline float greenChromaFirst(float y, float cb, float cr, float gFromCb, float gFromCr) {
    const float pCb = gFromCb * cb, pCr = gFromCr * cr;
    return y + (pCb + pCr);
}
// G with fused steps: fma(gFromCr, cr, fma(gFromCb, cb, y)) ...
inline float greenCbFirstFused(float y, float cb, float cr, float gFromCb, float gFromCr) {
    return std::fma(gFromCr, cr, std::fma(gFromCb, cb, y));
}
// ... or y + fma(cr, gFromCr, cb * gFromCb).
inline float greenChromaFirstFused(float y, float cb, float cr, float gFromCb, float gFromCr) {
    return y + std::fma(cr, gFromCr, cb * gFromCb);
}
// The range step before the floor: (x * rgbScale) + offsetHalf, each rounded.
inline float scaleRGB(float x, float scale, float offsetHalf) {
    const float p = x * scale;
    return p + offsetHalf;
}

// --- The exact alpha divisions --------------------------------------------------

inline uint32_t divide65535(uint32_t p) { return p / 65535u; }
inline uint32_t divide255(uint32_t p) { return p / 255u; }

}  // namespace recipes
}  // namespace vintrel_test

#endif
