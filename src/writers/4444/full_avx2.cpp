// SPDX-License-Identifier: BSD-2-Clause
// Full-size kernels of the 4:4:4:4 writer (frames with alpha) for the AVX2
// path, from float and from signed 16-bit samples: Y', Cb, Cr samples and the
// slice's alpha plane to A, R, G, B or A, Y', Cb, Cr pixels, bytes at 8 bits,
// native 16-bit words deeper.
//
// A half-row (eight pixels, one block row) whose pixels are all visible goes
// through an eight-pixel path in 256-bit vectors; the visible pixels of a
// half-row cut by the view's right edge go through the one-pixel path:
// colour normalisation in double precision with fused multiply-adds, alpha
// scaled exactly in integers and rounded down, rounded down and clamped. The
// eight-pixel paths keep their own arithmetic where it differs, since the
// stored values depend on which path a pixel takes:
// - from float samples, eight single-precision lanes, alpha scaled by the
//   writer's float factor and rounded to nearest (taken as it stands where
//   that factor is exactly 1): R, G, B or A may differ from the one-pixel
//   path by one, Y', Cb and Cr always agree;
// - from 16-bit samples, the word kernels give every pixel the one-pixel
//   arithmetic; the byte kernels take an integer (Y'CbCr) or single-precision
//   (R'G'B') form with a fixed 0..255 range and a shift or saturation for
//   alpha.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "writers/4444/full_layout.h"
#include "writers/4444/kernels4444.h"
#include "writers/common_avx2.h"

namespace vintrel {
namespace avx2 {

namespace {

using Writer4444 = Slice4444MacroblockWriter<AVX2, float>;

enum class Coding { ARGB, AYCbCr };

// Exact ScaleAlpha of one value: the product of two 16-bit numbers and the
// quotient in unsigned 32-bit arithmetic.
template <bool A16>
inline uint32_t alphaS(const Writer4444& w, uint16_t a) {
    return A16 ? ScaleAlpha16(w, a) : ScaleAlpha8(w, a);
}

// --- vector helpers ----------------------------------------------------------

inline __m128i load8i(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline __m256i widen(const int16_t* p) { return _mm256_cvtepi16_epi32(load8i(p)); }
inline __m256 load8(const int16_t* p) { return _mm256_cvtepi32_ps(widen(p)); }

// Exact ScaleAlpha of eight values, reduced to their low 16 bits.
template <bool A16>
inline __m256i alpha8Words(const uint16_t* a, __m256i maxSample) {
    const __m256i p = _mm256_mullo_epi32(_mm256_cvtepu16_epi32(load8i(a)), maxSample);
    const __m256i q = A16 ? divide65535(p) : divide255(p);
    return _mm256_and_si256(q, _mm256_set1_epi32(0xFFFF));
}

// What the walks read of a recipe: its output sample, its stream alpha depth
// and its coding.
template <typename OutSample, bool A16, Coding C>
struct RecipeOf {
    using Out = OutSample;
    static constexpr bool kAlpha16 = A16;
    static constexpr Coding kCoding = C;
};

// --- Y'CbCr: floor(fma(v + 256, ycbcrScale, 0.5)), clamped ----------------------

// The one-pixel form, every pixel of the word kernels and the cut half-rows
// of the byte kernels.
template <typename OutSample, bool A16>
struct YCbCrPixel : RecipeOf<OutSample, A16, Coding::AYCbCr> {
    const Writer4444& w;
    float scale;
    int32_t lo, hi;
    explicit YCbCrPixel(const Writer4444& writer)
        : w(writer), scale(writer.ycbcrScale), lo(writer.minSample), hi(writer.maxSample) {}
    int32_t one(float v) const { return clampS(floorS(scaleYCbCrFused(v, scale)), lo, hi); }
    template <typename Sample>
    void pixel(uint8_t* dst, Sample y, Sample cb, Sample cr, uint16_t a) const {
        storePixel<OutSample>(dst, alphaS<A16>(w, a), one(y), one(cb), one(cr));
    }
};

// Words: eight pixels with the same arithmetic as one.
template <bool A16>
struct YCbCrWords : YCbCrPixel<uint16_t, A16> {
    __m256 scale8, lo8, hi8;
    __m256i maxSample8;
    explicit YCbCrWords(const Writer4444& w)
        : YCbCrPixel<uint16_t, A16>(w),
          scale8(_mm256_set1_ps(w.ycbcrScale)),
          lo8(_mm256_set1_ps(static_cast<float>(w.minSample))),
          hi8(_mm256_set1_ps(static_cast<float>(w.maxSample))),
          maxSample8(_mm256_set1_epi32(w.maxSample)) {}
    __m256i sample(__m256 v) const {
        return clampTruncate(_mm256_floor_ps(scaleYCbCrFused(v, scale8)), lo8, hi8);
    }
    void eight(uint8_t* dst, const int16_t* y, const int16_t* cb, const int16_t* cr,
               const uint16_t* a) const {
        store8<uint16_t>(dst, alpha8Words<A16>(a, maxSample8), sample(load8(y)), sample(load8(cb)),
                         sample(load8(cr)));
    }
};

// Bytes: eight pixels in 16-bit integer lanes, (v + 257) >> 1 with saturation
// narrowed to 0..255, which is the recipe's byte for every 16-bit sample;
// alpha is the high byte of a 16-bit value, or an 8-bit value read as signed
// and narrowed with saturation.
template <bool A16>
struct YCbCrBytes : YCbCrPixel<uint8_t, A16> {
    using YCbCrPixel<uint8_t, A16>::YCbCrPixel;
    static __m128i halve(const int16_t* p) {
        return _mm_srai_epi16(_mm_adds_epi16(load8i(p), _mm_set1_epi16(257)), 1);
    }
    void eight(uint8_t* dst, const int16_t* y, const int16_t* cb, const int16_t* cr,
               const uint16_t* a) const {
        const __m128i alpha = A16 ? _mm_srli_epi16(load8i(a), 8) : load8i(a);
        const __m128i a_y = _mm_packus_epi16(alpha, halve(y));
        const __m128i cb_cr = _mm_packus_epi16(halve(cb), halve(cr));
        const __m128i ay = _mm_unpacklo_epi8(a_y, _mm_srli_si128(a_y, 8));
        const __m128i cbcr = _mm_unpacklo_epi8(cb_cr, _mm_srli_si128(cb_cr, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_unpacklo_epi16(ay, cbcr));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), _mm_unpackhi_epi16(ay, cbcr));
    }
};

// --- R'G'B' ---------------------------------------------------------------------

// Double-precision normalisation with a fused y, fused weighted sums (the Cb
// term onto y first, then the Cr term), fused scaling by rgbScale with
// rgbOffset + 0.5, rounded down and clamped: every pixel of the word kernels
// and the cut half-rows of the byte kernels.
template <typename OutSample, bool A16>
struct RGBPixel : RecipeOf<OutSample, A16, Coding::ARGB> {
    const Writer4444& w;
    float gFromCb, bFromCb, rFromCr, gFromCr, scale, k;
    int32_t lo, hi;
    explicit RGBPixel(const Writer4444& writer)
        : w(writer),
          gFromCb(writer.gFromCb),
          bFromCb(writer.bFromCb),
          rFromCr(writer.rFromCr),
          gFromCr(writer.gFromCr),
          scale(writer.rgbScale),
          k(writer.rgbOffset + 0.5f),
          lo(writer.minSample),
          hi(writer.maxSample) {}
    int32_t one(float x) const { return clampS(floorS(fmaS(x, scale, k)), lo, hi); }
    template <typename Sample>
    void pixel(uint8_t* dst, Sample vY, Sample vCb, Sample vCr, uint16_t a) const {
        float r, g, b;
        convertRGBFused<Normalization::Double>(static_cast<float>(vY), static_cast<float>(vCb),
                                               static_cast<float>(vCr), false, gFromCb, bFromCb,
                                               rFromCr, gFromCr, r, g, b);
        storePixel<OutSample>(dst, alphaS<A16>(w, a), one(r), one(g), one(b));
    }
};

// Words: eight pixels with the same arithmetic as one.
template <bool A16>
struct RGBWords : RGBPixel<uint16_t, A16> {
    RGBWeights weights8;
    __m256 scale8, k8, lo8, hi8;
    __m256i maxSample8;
    explicit RGBWords(const Writer4444& w)
        : RGBPixel<uint16_t, A16>(w),
          weights8(w),
          scale8(_mm256_set1_ps(w.rgbScale)),
          k8(_mm256_set1_ps(w.rgbOffset + 0.5f)),
          lo8(_mm256_set1_ps(static_cast<float>(w.minSample))),
          hi8(_mm256_set1_ps(static_cast<float>(w.maxSample))),
          maxSample8(_mm256_set1_epi32(w.maxSample)) {}
    __m256i sample(__m256 x) const {
        return clampTruncate(_mm256_floor_ps(_mm256_fmadd_ps(x, scale8, k8)), lo8, hi8);
    }
    void eight(uint8_t* dst, const int16_t* ys, const int16_t* cbs, const int16_t* crs,
               const uint16_t* a) const {
        __m256 r, g, b;
        weights8.convert<Normalization::Double>(widen(ys), widen(cbs), widen(crs), false, r, g, b);
        store8<uint16_t>(dst, alpha8Words<A16>(a, maxSample8), sample(r), sample(g), sample(b));
    }
};

// Bytes: eight pixels normalised in single precision, y = (vY + 224) * 1/438;
// G rounds the Cb product and fuses the Cr product onto it before adding y;
// 0.5 is added after the fused scaling and the sum truncated, then saturated
// to signed 16 bits and to 0..255. Alpha is the high byte of a 16-bit value,
// or an 8-bit value read as signed and saturated to 0..255.
template <bool A16>
struct RGBBytes : RGBPixel<uint8_t, A16> {
    RGBWeights weights8;
    __m256 scale8, offset8;
    explicit RGBBytes(const Writer4444& w)
        : RGBPixel<uint8_t, A16>(w),
          weights8(w),
          scale8(_mm256_set1_ps(w.rgbScale)),
          offset8(_mm256_set1_ps(w.rgbOffset)) {}
    // |h| stays far below 2^31 for 16-bit samples and the writer's weights,
    // so the truncating conversion is always in range.
    __m256i sample(__m256 x) const {
        return _mm256_cvttps_epi32(
            _mm256_add_ps(_mm256_fmadd_ps(x, scale8, offset8), _mm256_set1_ps(0.5f)));
    }
    void eight(uint8_t* dst, const int16_t* ys, const int16_t* cbs, const int16_t* crs,
               const uint16_t* a) const {
        __m256 r, g, b;
        weights8.convert<Normalization::Single>(load8(ys), load8(cbs), load8(crs), true, r, g, b);
        const __m256i alpha = A16 ? _mm256_srli_epi32(_mm256_cvtepu16_epi32(load8i(a)), 8)
                                  : _mm256_cvtepi16_epi32(load8i(a));
        store8<uint8_t>(dst, alpha, sample(r), sample(g), sample(b));
    }
};

// --- group conversion (eight lanes) ---------------------------------------

struct GroupConstants {
    RGBWeights weights;
    __m256 alphaScale, half, top;
    __m256 ycbcrScale;
    __m256 rgbScale, rgbOffset;
    __m256i maxSample;   // maxSample in every 32-bit lane
    __m256i lowByte;     // 0xFF in every 32-bit lane
    __m256i pixelOrder;  // byte shuffle from planar AAAA RRRR GGGG BBBB to ARGB
    explicit GroupConstants(const Writer4444& w) : weights(w) {}
};

template <bool Alpha16, bool Deep>
inline GroupConstants makeGroupConstants(const Writer4444& w) {
    GroupConstants g(w);
    g.alphaScale = _mm256_set1_ps(Alpha16 ? w.alpha16Scale : w.alpha8Scale);
    g.half = _mm256_set1_ps(0.5f);
    // Upper float bound before truncation: maxSample for words, the byte
    // range for bytes (where maxSample is 255).
    g.top = _mm256_set1_ps(Deep ? w.maxSampleFloat : 255.0f);
    g.ycbcrScale = _mm256_set1_ps(w.ycbcrScale);
    g.rgbScale = _mm256_set1_ps(w.rgbScale);
    g.rgbOffset = _mm256_set1_ps(w.rgbOffset);
    g.maxSample = _mm256_set1_epi32(w.maxSample);
    g.lowByte = _mm256_set1_epi32(0xFF);
    g.pixelOrder = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,  //
                                    0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    return g;
}

// floor(x) limited to [0, top], the lower limit left to the saturating packs
// that follow every use. top is the first operand of the minimum, so NaN
// passes through it; NaN, values of -1 and below and values too large for the
// conversion give a negative integer (the indefinite value for the last two),
// which the packs turn into 0, and a value in (-1, 0) truncates to 0. A
// value in [0, top] truncates to its floor.
inline __m256i floorLimit(const GroupConstants& g, __m256 x) {
    return _mm256_cvttps_epi32(_mm256_min_ps(g.top, x));
}

inline __m256i groupYCbCr(const GroupConstants& g, __m256 v) {
    return floorLimit(g, scaleYCbCrFused(v, g.ycbcrScale));
}

// X * rgbScale + rgbOffset with one rounding, then + 0.5 with a second.
inline __m256i groupRange(const GroupConstants& g, __m256 x) {
    return floorLimit(g, _mm256_add_ps(_mm256_fmadd_ps(x, g.rgbScale, g.rgbOffset), g.half));
}

// UnitAlpha: the alpha scale is exactly 1 (16-bit alpha at 16 bits, 8-bit
// alpha at 8 bits). a * 1 + 0.5 then truncates to a for every 16-bit a, so
// the plane values are the alpha samples as they stand.
template <Coding C, bool Alpha16, bool Deep, bool UnitAlpha>
inline void convertGroup(const GroupConstants& g, const float* ys, const float* cbs,
                         const float* crs, const uint16_t* alpha, uint8_t* dst) {
    const __m256 vY = _mm256_loadu_ps(ys);
    const __m256 vCb = _mm256_loadu_ps(cbs);
    const __m256 vCr = _mm256_loadu_ps(crs);
    __m256i a = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(alpha)));
    if (!UnitAlpha) {
        // a * scale + 0.5 is at least 0.5 and below 2^31: truncation is the
        // floor. Words are limited to maxSample, which a scale of 1 never
        // exceeds (the scale is 1 for words only at 16 bits).
        a = _mm256_cvttps_epi32(_mm256_fmadd_ps(_mm256_cvtepi32_ps(a), g.alphaScale, g.half));
        if (Deep) a = _mm256_min_epi32(a, g.maxSample);
    }

    __m256i c0, c1, c2;
    if (C == Coding::ARGB) {
        __m256 r, gr, b;
        g.weights.convert<Normalization::Single>(vY, vCb, vCr, true, r, gr, b);
        c0 = groupRange(g, r);
        c1 = groupRange(g, gr);
        c2 = groupRange(g, b);
    } else {
        c0 = groupYCbCr(g, vY);
        c1 = groupYCbCr(g, vCb);
        c2 = groupYCbCr(g, vCr);
    }

    if (Deep) {
        // Saturating packs give lanes [A0-3 C0 0-3 | A4-7 C0 4-7] and the same
        // for the last two components, every word within [0, maxSample]; two
        // interleaves put each pixel's words together.
        const __m256i ac = _mm256_packus_epi32(a, c0);
        const __m256i cc = _mm256_packus_epi32(c1, c2);
        const __m256i t0 = _mm256_unpacklo_epi16(ac, cc);  // A c1 A c1 ...
        const __m256i t1 = _mm256_unpackhi_epi16(ac, cc);  // c0 c2 c0 c2 ...
        const __m256i p0 = _mm256_unpacklo_epi16(t0, t1);  // pixels 0, 1 | 4, 5
        const __m256i p1 = _mm256_unpackhi_epi16(t0, t1);  // pixels 2, 3 | 6, 7
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst),
                            _mm256_permute2x128_si256(p0, p1, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32),
                            _mm256_permute2x128_si256(p0, p1, 0x31));
    } else {
        // The alpha byte is the low 8 bits of its integer; colour is at most
        // 255 or negative, which the signed then unsigned saturating packs
        // turn into 0.
        a = _mm256_and_si256(a, g.lowByte);
        const __m256i ac = _mm256_packs_epi32(a, c0);
        const __m256i cc = _mm256_packs_epi32(c1, c2);
        const __m256i planar = _mm256_packus_epi16(ac, cc);  // per lane: 4 A, 4 c0, 4 c1, 4 c2
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst),
                            _mm256_shuffle_epi8(planar, g.pixelOrder));
    }
}

// From float samples: a complete half-row through the group conversion, the
// pixels of a cut one through the one-pixel form of Pixel (YCbCrPixel or
// RGBPixel).
template <typename Pixel, bool UnitAlpha>
struct FloatGroup : Pixel {
    static constexpr bool kDeep = sizeof(typename Pixel::Out) == 2;
    GroupConstants group;
    explicit FloatGroup(const Writer4444& w)
        : Pixel(w), group(makeGroupConstants<Pixel::kAlpha16, kDeep>(w)) {}
    void eight(uint8_t* dst, const float* y, const float* cb, const float* cr,
               const uint16_t* a) const {
        convertGroup<Pixel::kCoding, Pixel::kAlpha16, kDeep, UnitAlpha>(group, y, cb, cr, a, dst);
    }
};

// A complete half-row goes through the eight-pixel path, a cut one through
// the one-pixel path.
template <typename Sample, typename Recipe>
struct HalfRow {
    const Recipe& recipe;
    void operator()(uint8_t* dst, const Sample* y, const Sample* cb, const Sample* cr,
                    const uint16_t* a, uint32_t n) const {
        if (n == 8) {
            recipe.eight(dst, y, cb, cr, a);
            return;
        }
        for (uint32_t i = 0; i < n; ++i)
            recipe.pixel(dst + i * 4 * sizeof(typename Recipe::Out), y[i], cb[i], cr[i], a[i]);
    }
};

// Every visible half-row of the macroblock; the float kernels, which the
// decoder calls, ask for their output lines ahead.
template <typename Sample, typename Recipe>
inline void writeMacroblock(const Writer4444& w, uint32_t mb, const void* y, const void* cb,
                            const void* cr, const uint16_t* alphaPlane) {
    using Out = typename Recipe::Out;
    constexpr bool kDecoderPath = sizeof(Sample) == sizeof(float);
    const Recipe recipe(w);
    forEachHalfRow4444<Sample, Out, kDecoderPath>(w, mb, y, cb, cr, alphaPlane,
                                                  HalfRow<Sample, Recipe>{recipe});
}

template <typename Recipe>
void writeFromInt16(const Writer* writer, uint32_t mb, const void* y, const void* cb,
                    const void* cr, const uint16_t* alphaPlane) {
    writeMacroblock<int16_t, Recipe>(*static_cast<const Writer4444*>(writer), mb, y, cb, cr,
                                     alphaPlane);
}

template <typename Pixel>
void writeFromFloat(const Writer* writer, uint32_t mb, const void* y, const void* cb,
                    const void* cr, const uint16_t* alphaPlane) {
    const Writer4444& w = *static_cast<const Writer4444*>(writer);
    // A call without an alpha plane (the decoder never makes one) writes
    // nothing.
    if (alphaPlane == nullptr) return;
    if ((Pixel::kAlpha16 ? w.alpha16Scale : w.alpha8Scale) == 1.0f)
        writeMacroblock<float, FloatGroup<Pixel, true>>(w, mb, y, cb, cr, alphaPlane);
    else
        writeMacroblock<float, FloatGroup<Pixel, false>>(w, mb, y, cb, cr, alphaPlane);
}

}  // namespace

VINTREL_DEFINE_KERNEL(Write4444ARGBU16A16, writeFromFloat<RGBPixel<uint16_t, true>>)
VINTREL_DEFINE_KERNEL(Write4444ARGBU16A8, writeFromFloat<RGBPixel<uint16_t, false>>)
VINTREL_DEFINE_KERNEL(Write4444AYCbCrU16A16, writeFromFloat<YCbCrPixel<uint16_t, true>>)
VINTREL_DEFINE_KERNEL(Write4444AYCbCrU16A8, writeFromFloat<YCbCrPixel<uint16_t, false>>)
VINTREL_DEFINE_KERNEL(Write4444ARGBU8A16, writeFromFloat<RGBPixel<uint8_t, true>>)
VINTREL_DEFINE_KERNEL(Write4444ARGBU8A8, writeFromFloat<RGBPixel<uint8_t, false>>)
VINTREL_DEFINE_KERNEL(Write4444AYCbCrU8A16, writeFromFloat<YCbCrPixel<uint8_t, true>>)
VINTREL_DEFINE_KERNEL(Write4444AYCbCrU8A8, writeFromFloat<YCbCrPixel<uint8_t, false>>)
VINTREL_DEFINE_KERNEL(Write4444ARGBU16A16FromInt16, writeFromInt16<RGBWords<true>>)
VINTREL_DEFINE_KERNEL(Write4444ARGBU16A8FromInt16, writeFromInt16<RGBWords<false>>)
VINTREL_DEFINE_KERNEL(Write4444AYCbCrU16A16FromInt16, writeFromInt16<YCbCrWords<true>>)
VINTREL_DEFINE_KERNEL(Write4444AYCbCrU16A8FromInt16, writeFromInt16<YCbCrWords<false>>)
VINTREL_DEFINE_KERNEL(Write4444ARGBU8A16FromInt16, writeFromInt16<RGBBytes<true>>)
VINTREL_DEFINE_KERNEL(Write4444ARGBU8A8FromInt16, writeFromInt16<RGBBytes<false>>)
VINTREL_DEFINE_KERNEL(Write4444AYCbCrU8A16FromInt16, writeFromInt16<YCbCrBytes<true>>)
VINTREL_DEFINE_KERNEL(Write4444AYCbCrU8A8FromInt16, writeFromInt16<YCbCrBytes<false>>)

}  // namespace avx2
}  // namespace vintrel
