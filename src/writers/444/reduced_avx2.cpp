// Half-, quarter- and eighth-size kernels of the 4:4:4 writer for frames
// without alpha, AVX2 path: fused multiply-adds, explicit floors, and for
// 8-bit output truncation with saturation to 0..255.
#include <immintrin.h>

#include "writers/444/reduced444_geometry.h"

namespace vintrel {
namespace avx2 {

namespace {

using Writer444 = Slice444MacroblockWriter<1, float>;

inline const Writer444& As444(const Writer* w) { return *static_cast<const Writer444*>(w); }

// --- 8-bit output ---------------------------------------------------------------

// Bytes A, s1, s2, s3 per pixel from three vectors of four signed words (low
// halves) and an alpha word; each word saturates to 0..255.
inline Pixels PackWordsU8(__m128i alpha, __m128i s1, __m128i s2, __m128i s3) {
    const __m128i a1 = _mm_unpacklo_epi16(alpha, s1);
    const __m128i s23 = _mm_unpacklo_epi16(s2, s3);
    return Pixels{_mm_packus_epi16(_mm_unpacklo_epi32(a1, s23), _mm_unpackhi_epi32(a1, s23)),
                  _mm_setzero_si128()};
}

// Truncates toward zero and saturates to signed words (the low four).
inline __m128i TruncateToWords(__m128 t) {
    const __m128i v = _mm_cvttps_epi32(t);
    return _mm_packs_epi32(v, v);
}

// Float form: (v + 256) * ycbcrScale + 0.5 as one fused multiply-add.
inline __m128i ScaleYCbCrWords(__m128 v, const Writer444& w) {
    const __m128 t = _mm_add_ps(v, _mm_set1_ps(256.0f));
    return TruncateToWords(_mm_fmadd_ps(t, _mm_set1_ps(w.ycbcrScale), _mm_set1_ps(0.5f)));
}

// Integer form on four 16-bit samples: (v + 257) >> 1, the addition saturating
// at 32767; the same bytes as the float form at 8 bits.
inline __m128i HalveWords(const int16_t* s) {
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s));
    return _mm_srai_epi16(_mm_adds_epi16(v, _mm_set1_epi16(257)), 1);
}

struct YCbCrU8 {
    const Writer444& w;
    Pixels lanes(__m128 vy, __m128 vcb, __m128 vcr) const {
        return PackWordsU8(_mm_set1_epi16(255), ScaleYCbCrWords(vy, w), ScaleYCbCrWords(vcb, w),
                           ScaleYCbCrWords(vcr, w));
    }
    Pixels run(const int16_t* y, const int16_t* cb, const int16_t* cr) const {
        return PackWordsU8(_mm_set1_epi16(0x7FFF), HalveWords(y), HalveWords(cb), HalveWords(cr));
    }
};

// Single-precision normalisation: y = (vY + 224) * c438, cb = vCb * c448,
// cr = vCr * c448, each product rounded.
struct Normalized {
    __m128 y, cb, cr;
};
inline Normalized NormalizeSingle(__m128 vy, __m128 vcb, __m128 vcr) {
    const __m128 c438 = _mm_set1_ps(1.0f / 438.0f), c448 = _mm_set1_ps(1.0f / 448.0f);
    return Normalized{_mm_mul_ps(_mm_add_ps(vy, _mm_set1_ps(224.0f)), c438), _mm_mul_ps(vcb, c448),
                      _mm_mul_ps(vcr, c448)};
}

// fma(rgbScale, X, rgbOffset), then + 0.5, truncated and saturated.
inline __m128i ScaleRGBWords(__m128 x, const Writer444& w) {
    const __m128 t = _mm_fmadd_ps(_mm_set1_ps(w.rgbScale), x, _mm_set1_ps(w.rgbOffset));
    return TruncateToWords(_mm_add_ps(t, _mm_set1_ps(0.5f)));
}

// The per-pixel form sums G as fma(gFromCr, cr, fma(gFromCb, cb, y)); the
// block-row form as y + fma(gFromCr, cr, gFromCb * cb).
inline Pixels ConvertARGBU8(__m128 vy, __m128 vcb, __m128 vcr, const Writer444& w, bool blockRow) {
    const Normalized n = NormalizeSingle(vy, vcb, vcr);
    const __m128 r = _mm_fmadd_ps(_mm_set1_ps(w.rFromCr), n.cr, n.y);
    const __m128 g =
        blockRow ? _mm_add_ps(n.y, _mm_fmadd_ps(_mm_set1_ps(w.gFromCr), n.cr,
                                                _mm_mul_ps(_mm_set1_ps(w.gFromCb), n.cb)))
                 : _mm_fmadd_ps(_mm_set1_ps(w.gFromCr), n.cr,
                                _mm_fmadd_ps(_mm_set1_ps(w.gFromCb), n.cb, n.y));
    const __m128 b = _mm_fmadd_ps(_mm_set1_ps(w.bFromCb), n.cb, n.y);
    return PackWordsU8(_mm_set1_epi16(255), ScaleRGBWords(r, w), ScaleRGBWords(g, w),
                       ScaleRGBWords(b, w));
}

struct ARGBU8 {
    const Writer444& w;
    Pixels lanes(__m128 vy, __m128 vcb, __m128 vcr) const {
        return ConvertARGBU8(vy, vcb, vcr, w, false);
    }
    Pixels run(const int16_t* y, const int16_t* cb, const int16_t* cr) const {
        return ConvertARGBU8(Load4(y), Load4(cb), Load4(cr), w, true);
    }
};

// --- 16-bit output --------------------------------------------------------------

// Floors, then clamps to [minSample, maxSample] in float before converting;
// NaN gives minSample.
inline __m128i FloorToSample(__m128 t, const Writer444& w) {
    t = _mm_floor_ps(t);
    t = _mm_max_ps(t, _mm_set1_ps(static_cast<float>(w.minSample)));
    t = _mm_min_ps(t, _mm_set1_ps(w.maxSampleFloat));
    return _mm_cvttps_epi32(t);
}

// Native-endian words alpha, s1, s2, s3 per pixel from values in 0..65535.
inline Pixels PackU16(uint32_t alpha, __m128i s1, __m128i s2, __m128i s3) {
    const __m128i a1 = _mm_blend_epi16(_mm_set1_epi32(static_cast<int32_t>(alpha)),
                                       _mm_slli_epi32(s1, 16), 0xAA);
    const __m128i s23 = _mm_blend_epi16(s2, _mm_slli_epi32(s3, 16), 0xAA);
    return Pixels{_mm_unpacklo_epi32(a1, s23), _mm_unpackhi_epi32(a1, s23)};
}

// floor(fma(v + 256, ycbcrScale, 0.5)), clamped.
inline __m128i ScaleYCbCr16(__m128 v, const Writer444& w) {
    const __m128 t = _mm_add_ps(v, _mm_set1_ps(256.0f));
    return FloorToSample(_mm_fmadd_ps(t, _mm_set1_ps(w.ycbcrScale), _mm_set1_ps(0.5f)), w);
}

struct YCbCrU16 {
    const Writer444& w;
    Pixels lanes(__m128 vy, __m128 vcb, __m128 vcr) const {
        return PackU16(w.opaqueAlpha, ScaleYCbCr16(vy, w), ScaleYCbCr16(vcb, w),
                       ScaleYCbCr16(vcr, w));
    }
    template <typename S>
    Pixels run(const S* y, const S* cb, const S* cr) const {
        return lanes(Load4(y), Load4(cb), Load4(cr));
    }
};

// Double-precision normalisation with a fused multiply-add for y, each lane
// rounded once to single; the per-pixel weighted sums; floor(fma(X, rgbScale,
// rgbOffset + 0.5)) clamped. Every pixel, in a block row or alone.
struct ARGBU16 {
    const Writer444& w;
    Pixels lanes(__m128 vy, __m128 vcb, __m128 vcr) const {
        const __m128 y = _mm256_cvtpd_ps(_mm256_fmadd_pd(
            _mm256_cvtps_pd(vy), _mm256_set1_pd(1.0 / 438.0), _mm256_set1_pd(112.0 / 219.0)));
        const __m256d k448 = _mm256_set1_pd(1.0 / 448.0);
        const __m128 cb = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtps_pd(vcb), k448));
        const __m128 cr = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtps_pd(vcr), k448));
        const __m128 r = _mm_fmadd_ps(_mm_set1_ps(w.rFromCr), cr, y);
        const __m128 g = _mm_fmadd_ps(_mm_set1_ps(w.gFromCr), cr,
                                      _mm_fmadd_ps(_mm_set1_ps(w.gFromCb), cb, y));
        const __m128 b = _mm_fmadd_ps(_mm_set1_ps(w.bFromCb), cb, y);
        const __m128 scale = _mm_set1_ps(w.rgbScale);
        const __m128 offset = _mm_set1_ps(w.rgbOffset + 0.5f);
        return PackU16(w.opaqueAlpha, FloorToSample(_mm_fmadd_ps(r, scale, offset), w),
                       FloorToSample(_mm_fmadd_ps(g, scale, offset), w),
                       FloorToSample(_mm_fmadd_ps(b, scale, offset), w));
    }
    Pixels run(const int16_t* y, const int16_t* cb, const int16_t* cr) const {
        return lanes(Load4(y), Load4(cb), Load4(cr));
    }
};

}  // namespace

VINTREL_DECLARE_KERNEL(Write444HalfAYCbCrU8FromInt16) {
    const Writer444& w = As444(writer);
    HalfMacroblock<4, int16_t>(w, mbIndexInSlice, y, cb, cr, YCbCrU8{w});
}
VINTREL_DECLARE_KERNEL(Write444HalfARGBU8FromInt16) {
    const Writer444& w = As444(writer);
    HalfMacroblock<4, int16_t>(w, mbIndexInSlice, y, cb, cr, ARGBU8{w});
}
VINTREL_DECLARE_KERNEL(Write444HalfAYCbCrU16FromInt16) {
    const Writer444& w = As444(writer);
    HalfMacroblock<8, int16_t>(w, mbIndexInSlice, y, cb, cr, YCbCrU16{w});
}
VINTREL_DECLARE_KERNEL(Write444HalfARGBU16FromInt16) {
    const Writer444& w = As444(writer);
    HalfMacroblock<8, int16_t>(w, mbIndexInSlice, y, cb, cr, ARGBU16{w});
}
VINTREL_DECLARE_KERNEL(Write444QuarterAYCbCrU8FromInt16) {
    const Writer444& w = As444(writer);
    QuarterMacroblock<4, int16_t>(w, mbIndexInSlice, y, cb, cr, YCbCrU8{w});
}
VINTREL_DECLARE_KERNEL(Write444QuarterARGBU8FromInt16) {
    const Writer444& w = As444(writer);
    QuarterMacroblock<4, int16_t>(w, mbIndexInSlice, y, cb, cr, ARGBU8{w});
}
VINTREL_DECLARE_KERNEL(Write444EighthAYCbCrU8FromInt16) {
    const Writer444& w = As444(writer);
    EighthMacroblock<4, int16_t>(w, mbIndexInSlice, y, cb, cr, YCbCrU8{w});
}
VINTREL_DECLARE_KERNEL(Write444EighthARGBU8FromInt16) {
    const Writer444& w = As444(writer);
    EighthMacroblock<4, int16_t>(w, mbIndexInSlice, y, cb, cr, ARGBU8{w});
}
VINTREL_DECLARE_KERNEL(Write444HalfAYCbCrU16) {
    const Writer444& w = As444(writer);
    HalfMacroblock<8, float>(w, mbIndexInSlice, y, cb, cr, YCbCrU16{w});
}
VINTREL_DECLARE_KERNEL(Write444QuarterAYCbCrU16) {
    const Writer444& w = As444(writer);
    QuarterMacroblock<8, float>(w, mbIndexInSlice, y, cb, cr, YCbCrU16{w});
}
VINTREL_DECLARE_KERNEL(Write444EighthAYCbCrU16) {
    const Writer444& w = As444(writer);
    EighthMacroblock<8, float>(w, mbIndexInSlice, y, cb, cr, YCbCrU16{w});
}

}  // namespace avx2
}  // namespace vintrel
