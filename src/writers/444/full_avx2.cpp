// SPDX-License-Identifier: BSD-2-Clause
// AVX2 kernels of the 4:4:4 writer (frames without alpha) at full size, from
// float and from signed 16-bit samples. A complete half-row (eight pixels,
// one block row) is converted in 256-bit vectors; a half-row cut by the view's
// right edge goes pixel by pixel. Where the two paths of a kernel round
// differently, each keeps its own arithmetic, since the stored values depend
// on it. Every result is clamped in float before it is converted, so huge
// samples store the largest value and NaN stores 0.
#include <immintrin.h>

#include "writers/444/full_layout.h"
#include "writers/common_avx2.h"
#include "writers/444/kernels444.h"

namespace vintrel {
namespace avx2 {

namespace {

using Writer444 = Slice444MacroblockWriter<AVX2, float>;

inline float sampleS(float v) { return v; }
inline float sampleS(int16_t v) { return static_cast<float>(v); }

// --- vector helpers ----------------------------------------------------------

inline __m256 load8(const float* p) { return _mm256_loadu_ps(p); }
inline __m256 load8(const int16_t* p) {
    return _mm256_cvtepi32_ps(
        _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
}

// --- Y'CbCr: fma(v + 256, ycbcrScale, 0.5), rounded down ------------------------

// Eight pixels with truncation after the clamp to [0, top], A from
// maxSampleFloat; or, with floorFirst, a rounding-down instruction and the
// clamp to [minSample, maxSample].
template <typename Out, bool floorFirst>
struct YCbCrFused {
    __m256 scale, lo, hi;
    __m256i alpha;
    float scaleS;
    int32_t loS, hiS;
    uint32_t alphaS;
    explicit YCbCrFused(const Writer444& w) {
        const float top = sizeof(Out) == 1 ? 255.0f : w.maxSampleFloat;
        scale = _mm256_set1_ps(w.ycbcrScale);
        lo = _mm256_set1_ps(floorFirst ? static_cast<float>(w.minSample) : 0.0f);
        hi = _mm256_set1_ps(floorFirst ? static_cast<float>(w.maxSample) : top);
        alpha = floorFirst ? _mm256_set1_epi32(w.opaqueAlpha)
                           : clampTruncate(_mm256_set1_ps(w.maxSampleFloat), lo, hi);
        scaleS = w.ycbcrScale;
        loS = sizeof(Out) == 1 ? 0 : w.minSample;
        hiS = sizeof(Out) == 1 ? 255 : w.maxSample;
        alphaS = sizeof(Out) == 1 ? 255u : w.opaqueAlpha;
    }
    __m256i sample(__m256 v) const {
        const __m256 x = scaleYCbCrFused(v, scale);
        if (floorFirst) return clampTruncate(_mm256_floor_ps(x), lo, hi);
        return clampTruncate(x, lo, hi);
    }
    template <typename Sample>
    void eight(uint8_t* dst, const Sample* y, const Sample* cb, const Sample* cr) const {
        store8<Out>(dst, alpha, sample(load8(y)), sample(load8(cb)), sample(load8(cr)));
    }
    // One pixel: floor of the fused value (truncation at 8 bits, which stores
    // the same byte after the clamp), clamped.
    int32_t one(float v) const {
        const float x = scaleYCbCrFused(v, scaleS);
        return clampS(sizeof(Out) == 1 ? x : floorS(x), loS, hiS);
    }
    template <typename Sample>
    void pixel(uint8_t* dst, Sample y, Sample cb, Sample cr) const {
        storePixel<Out>(dst, alphaS, one(sampleS(y)), one(sampleS(cb)), one(sampleS(cr)));
    }
};

// Eight pixels from 16-bit samples at 8 bits: (v + 257) >> 1 with saturation,
// which is the Y'CbCr recipe's byte for every 16-bit sample. Cut half-rows
// take the fused single-precision form.
struct YCbCrShift8 : YCbCrFused<uint8_t, false> {
    using YCbCrFused<uint8_t, false>::YCbCrFused;
    static __m128i halve(const int16_t* p) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        return _mm_srai_epi16(_mm_adds_epi16(v, _mm_set1_epi16(257)), 1);
    }
    void eight(uint8_t* dst, const int16_t* y, const int16_t* cb, const int16_t* cr) const {
        // a lane of 32767 narrows to 255 with unsigned saturation
        const __m128i a_y = _mm_packus_epi16(_mm_set1_epi16(32767), halve(y));
        const __m128i cb_cr = _mm_packus_epi16(halve(cb), halve(cr));
        const __m128i ay = _mm_unpacklo_epi8(a_y, _mm_srli_si128(a_y, 8));
        const __m128i cbcr = _mm_unpacklo_epi8(cb_cr, _mm_srli_si128(cb_cr, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_unpacklo_epi16(ay, cbcr));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), _mm_unpackhi_epi16(ay, cbcr));
    }
};

// --- R'G'B' ---------------------------------------------------------------------

// Single-precision normalisation, y = (vY + 224) * 1/438: the eight-pixel path
// of every float kernel and of the 8-bit kernel from 16-bit samples, and the
// one-pixel path of the 8-bit kernels. The eight-pixel G rounds the Cb product
// and fuses the Cr product onto it before adding y; the one-pixel G fuses the
// Cb term onto y first. 0.5 is added after the fused scaling.
template <typename Out>
struct RGBSingle {
    RGBWeights weights;
    __m256 scale, offset, hi;
    __m256i alpha;
    float gFromCbS, bFromCbS, rFromCrS, gFromCrS, scaleS, offsetS, kS;
    int32_t loS, hiS;
    uint32_t alphaS;
    explicit RGBSingle(const Writer444& w) : weights(w) {
        scale = _mm256_set1_ps(w.rgbScale);
        offset = _mm256_set1_ps(w.rgbOffset);
        hi = _mm256_set1_ps(sizeof(Out) == 1 ? 255.0f : w.maxSampleFloat);
        alpha = clampTruncate(_mm256_set1_ps(w.maxSampleFloat), _mm256_setzero_ps(), hi);
        gFromCbS = w.gFromCb;
        bFromCbS = w.bFromCb;
        rFromCrS = w.rFromCr;
        gFromCrS = w.gFromCr;
        scaleS = w.rgbScale;
        offsetS = w.rgbOffset;
        kS = w.rgbOffset + 0.5f;
        loS = sizeof(Out) == 1 ? 0 : w.minSample;
        hiS = sizeof(Out) == 1 ? 255 : w.maxSample;
        alphaS = sizeof(Out) == 1 ? 255u : w.opaqueAlpha;
    }
    __m256i sample(__m256 x) const {
        const __m256 u = _mm256_add_ps(_mm256_fmadd_ps(x, scale, offset), _mm256_set1_ps(0.5f));
        return clampTruncate(u, _mm256_setzero_ps(), hi);
    }
    template <typename Sample>
    void eight(uint8_t* dst, const Sample* ys, const Sample* cbs, const Sample* crs) const {
        __m256 r, g, b;
        weights.convert<Normalization::Single>(load8(ys), load8(cbs), load8(crs), true, r, g, b);
        store8<Out>(dst, alpha, sample(r), sample(g), sample(b));
    }
    template <typename Sample>
    void pixel(uint8_t* dst, Sample vY, Sample vCb, Sample vCr) const {
        constexpr Normalization n =
            sizeof(Out) == 1 ? Normalization::Single : Normalization::Double;
        float r, g, b;
        convertRGBFused<n>(sampleS(vY), sampleS(vCb), sampleS(vCr), false, gFromCbS, bFromCbS,
                           rFromCrS, gFromCrS, r, g, b);
        storePixel<Out>(dst, alphaS, one(r), one(g), one(b));
    }
    int32_t one(float x) const {
        // 8 bits: floor(fma(X, scale, offset) + 0.5); deeper: floor(fma(X, scale, offset + 0.5))
        const float t = sizeof(Out) == 1 ? fmaS(x, scaleS, offsetS) + 0.5f : fmaS(x, scaleS, kS);
        return clampS(floorS(t), loS, hiS);
    }
};

// Double-precision normalisation with a fused y, fused weighted sums (the Cb
// term onto y first) and fused scaling by rgbScale with rgbOffset + 0.5,
// rounded down: every pixel of the 16-bit kernel from 16-bit samples.
struct RGBDouble : RGBSingle<uint16_t> {
    __m256 lo, k;
    explicit RGBDouble(const Writer444& w) : RGBSingle<uint16_t>(w) {
        lo = _mm256_set1_ps(static_cast<float>(w.minSample));
        hi = _mm256_set1_ps(static_cast<float>(w.maxSample));
        k = _mm256_set1_ps(kS);
        alpha = _mm256_set1_epi32(w.opaqueAlpha);
    }
    static __m256i widen(const int16_t* p) {
        return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    }
    __m256i sample(__m256 x) const {
        return clampTruncate(_mm256_floor_ps(_mm256_fmadd_ps(x, scale, k)), lo, hi);
    }
    void eight(uint8_t* dst, const int16_t* ys, const int16_t* cbs, const int16_t* crs) const {
        __m256 r, g, b;
        weights.convert<Normalization::Double>(widen(ys), widen(cbs), widen(crs), false, r, g, b);
        store8<uint16_t>(dst, alpha, sample(r), sample(g), sample(b));
    }
};

// A complete half-row goes through the eight-pixel path, a cut one through
// the one-pixel path.
template <typename Out, typename Recipe, typename Sample>
struct HalfRow {
    const Recipe& recipe;
    void operator()(uint8_t* dst, const Sample* y, const Sample* cb, const Sample* cr,
                    uint32_t n) const {
        if (n == 8) {
            recipe.eight(dst, y, cb, cr);
            return;
        }
        for (uint32_t i = 0; i < n; ++i)
            recipe.pixel(dst + i * 4 * sizeof(Out), y[i], cb[i], cr[i]);
    }
};

template <typename Out, typename Recipe, typename Sample>
inline void writeMacroblock(const Writer* writer, uint32_t mb, const void* y, const void* cb,
                            const void* cr, const uint16_t* = nullptr) {
    const Writer444& w = *static_cast<const Writer444*>(writer);
    MacroblockCut cut;
    if (!cutMacroblock(w, mb, 16, 4 * sizeof(Out), cut)) return;
    const Recipe recipe(w);
    // The float kernels are those the decoder calls.
    constexpr bool kSplitWhole = sizeof(Sample) == sizeof(float);
    forEachHalfRow444<Sample, kSplitWhole>(cut, sizeof(Out), y, cb, cr,
                                           HalfRow<Out, Recipe, Sample>{recipe});
}

}  // namespace

VINTREL_DEFINE_KERNEL(Write444ARGBU16, writeMacroblock<uint16_t, RGBSingle<uint16_t>, float>)
VINTREL_DEFINE_KERNEL(Write444ARGBU8, writeMacroblock<uint8_t, RGBSingle<uint8_t>, float>)
VINTREL_DEFINE_KERNEL(Write444AYCbCrU16,
                      writeMacroblock<uint16_t, YCbCrFused<uint16_t, false>, float>)
VINTREL_DEFINE_KERNEL(Write444AYCbCrU8, writeMacroblock<uint8_t, YCbCrFused<uint8_t, false>, float>)
VINTREL_DEFINE_KERNEL(Write444ARGBU16FromInt16,
                      fullSizeOnly<writeMacroblock<uint16_t, RGBDouble, int16_t>>)
VINTREL_DEFINE_KERNEL(Write444ARGBU8FromInt16,
                      fullSizeOnly<writeMacroblock<uint8_t, RGBSingle<uint8_t>, int16_t>>)
VINTREL_DEFINE_KERNEL(Write444AYCbCrU16FromInt16,
                      fullSizeOnly<writeMacroblock<uint16_t, YCbCrFused<uint16_t, true>, int16_t>>)
VINTREL_DEFINE_KERNEL(Write444AYCbCrU8FromInt16,
                      fullSizeOnly<writeMacroblock<uint8_t, YCbCrShift8, int16_t>>)

}  // namespace avx2
}  // namespace vintrel
