// AVX2 kernels of the 4:4:4:4 writer (frames with alpha) at full size from
// signed 16-bit samples. A complete half-row (eight pixels, one block row) is
// converted in 256-bit vectors; a half-row cut by the view's right edge goes
// pixel by pixel. The 16-bit word kernels give every pixel the same
// arithmetic on both paths; the byte kernels keep an integer (Y'CbCr) or
// single-precision (R'G'B') eight-pixel path with a fixed 0..255 range and a
// shift or saturation for alpha, and an exact one-pixel path, since the
// stored values depend on which path a pixel takes.
#include <immintrin.h>

#include "writers/4444/int16_layout.h"
#include "writers/4444/kernels4444.h"
#include "writers/common_avx2.h"

namespace vintrel {
namespace avx2 {

namespace {

using Writer4444 = Slice4444MacroblockWriter<1, float>;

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

// --- Y'CbCr: floor(fma(v + 256, ycbcrScale, 0.5)), clamped ----------------------

// The one-pixel form, every pixel of the word kernels and the cut half-rows
// of the byte kernels.
template <typename Out, bool A16>
struct YCbCrPixel {
    const Writer4444& w;
    float scale;
    int32_t lo, hi;
    explicit YCbCrPixel(const Writer4444& writer)
        : w(writer), scale(writer.ycbcrScale), lo(writer.minSample), hi(writer.maxSample) {}
    int32_t one(int16_t v) const {
        return clampS(floorS(scaleYCbCrFused(static_cast<float>(v), scale)), lo, hi);
    }
    void pixel(uint8_t* dst, int16_t y, int16_t cb, int16_t cr, uint16_t a) const {
        storePixel<Out>(dst, alphaS<A16>(w, a), one(y), one(cb), one(cr));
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
        store8<uint16_t>(dst, alpha8Words<A16>(a, maxSample8), sample(load8(y)),
                         sample(load8(cb)), sample(load8(cr)));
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
template <typename Out, bool A16>
struct RGBPixel {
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
    void pixel(uint8_t* dst, int16_t vY, int16_t vCb, int16_t vCr, uint16_t a) const {
        float r, g, b;
        convertRGBFused<Normalization::Double>(static_cast<float>(vY), static_cast<float>(vCb),
                                               static_cast<float>(vCr), false, gFromCb, bFromCb,
                                               rFromCr, gFromCr, r, g, b);
        storePixel<Out>(dst, alphaS<A16>(w, a), one(r), one(g), one(b));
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

// A complete half-row goes through the eight-pixel path, a cut one through
// the one-pixel path.
template <typename Out, typename Recipe>
struct HalfRow {
    const Recipe& recipe;
    void operator()(uint8_t* dst, const int16_t* y, const int16_t* cb, const int16_t* cr,
                    const uint16_t* a, uint32_t n) const {
        if (n == 8) {
            recipe.eight(dst, y, cb, cr, a);
            return;
        }
        for (uint32_t i = 0; i < n; ++i)
            recipe.pixel(dst + i * 4 * sizeof(Out), y[i], cb[i], cr[i], a[i]);
    }
};

template <typename Out, typename Recipe>
inline void writeMacroblock(const Writer* writer, uint32_t mb, const void* y, const void* cb,
                            const void* cr, const uint16_t* alphaPlane) {
    const Writer4444& w = *static_cast<const Writer4444*>(writer);
    const Recipe recipe(w);
    forEachHalfRow4444(w, mb, sizeof(Out), y, cb, cr, alphaPlane, HalfRow<Out, Recipe>{recipe});
}

}  // namespace

VINTREL_DEFINE_KERNEL(Write4444ARGBU16A16FromInt16, writeMacroblock<uint16_t, RGBWords<true>>)
VINTREL_DEFINE_KERNEL(Write4444ARGBU16A8FromInt16, writeMacroblock<uint16_t, RGBWords<false>>)
VINTREL_DEFINE_KERNEL(Write4444AYCbCrU16A16FromInt16, writeMacroblock<uint16_t, YCbCrWords<true>>)
VINTREL_DEFINE_KERNEL(Write4444AYCbCrU16A8FromInt16, writeMacroblock<uint16_t, YCbCrWords<false>>)
VINTREL_DEFINE_KERNEL(Write4444ARGBU8A16FromInt16, writeMacroblock<uint8_t, RGBBytes<true>>)
VINTREL_DEFINE_KERNEL(Write4444ARGBU8A8FromInt16, writeMacroblock<uint8_t, RGBBytes<false>>)
VINTREL_DEFINE_KERNEL(Write4444AYCbCrU8A16FromInt16, writeMacroblock<uint8_t, YCbCrBytes<true>>)
VINTREL_DEFINE_KERNEL(Write4444AYCbCrU8A8FromInt16, writeMacroblock<uint8_t, YCbCrBytes<false>>)

}  // namespace avx2
}  // namespace vintrel
