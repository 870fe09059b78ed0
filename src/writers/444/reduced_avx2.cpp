// SPDX-License-Identifier: BSD-2-Clause
// Half-, quarter- and eighth-size kernels of the 4:4:4 writer for frames
// without alpha, AVX2 path: the pixel conversions of the shared body, with
// fused multiply-adds, explicit floors, and for 8-bit output truncation with
// saturation to 0..255.
#include <immintrin.h>

#include "writers/444/reduced_layout.h"
#include "writers/common_avx2.h"

namespace vintrel {
namespace avx2 {

namespace {

using Writer444 = Slice444MacroblockWriter<AVX2, float>;

// --- 8-bit output ---------------------------------------------------------------

// Bytes A, s1, s2, s3 per pixel from three vectors of four signed words (low
// halves) and an alpha word; each word saturates to 0..255.
inline Pixels packWordsU8(__m128i alpha, __m128i s1, __m128i s2, __m128i s3) {
    const __m128i a1 = _mm_unpacklo_epi16(alpha, s1);
    const __m128i s23 = _mm_unpacklo_epi16(s2, s3);
    return Pixels{_mm_packus_epi16(_mm_unpacklo_epi32(a1, s23), _mm_unpackhi_epi32(a1, s23)),
                  _mm_setzero_si128()};
}

// Truncates toward zero and saturates to signed words (the low four).
inline __m128i truncateToWords(__m128 t) {
    const __m128i v = _mm_cvttps_epi32(t);
    return _mm_packs_epi32(v, v);
}

inline __m128i halveWords(const int16_t* s) {
    return halveToByte(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s)));
}

struct YCbCrU8 {
    const Writer444& w;
    __m128i scale(__m128 v) const {
        return truncateToWords(scaleYCbCrFused(v, _mm_set1_ps(w.ycbcrScale)));
    }
    Pixels lanes(__m128 vy, __m128 vcb, __m128 vcr) const {
        return packWordsU8(_mm_set1_epi16(255), scale(vy), scale(vcb), scale(vcr));
    }
    // The integer form, the same bytes as the fused one at 8 bits.
    Pixels run(const int16_t* y, const int16_t* cb, const int16_t* cr) const {
        return packWordsU8(_mm_set1_epi16(0x7FFF), halveWords(y), halveWords(cb), halveWords(cr));
    }
};

// fma(rgbScale, X, rgbOffset), then + 0.5, truncated and saturated.
inline __m128i scaleRGBWords(__m128 x, const Writer444& w) {
    const __m128 t = _mm_fmadd_ps(_mm_set1_ps(w.rgbScale), x, _mm_set1_ps(w.rgbOffset));
    return truncateToWords(_mm_add_ps(t, _mm_set1_ps(0.5f)));
}

// Single-precision normalisation; the per-pixel form adds G's Cb term to y
// first, the block-row form sums the chroma terms first.
inline Pixels convertARGBU8(__m128 vy, __m128 vcb, __m128 vcr, const Writer444& w, bool blockRow) {
    __m128 r, g, b;
    convertRGBFused<Normalization::Single>(vy, vcb, vcr, blockRow, _mm_set1_ps(w.gFromCb),
                                           _mm_set1_ps(w.bFromCb), _mm_set1_ps(w.rFromCr),
                                           _mm_set1_ps(w.gFromCr), r, g, b);
    return packWordsU8(_mm_set1_epi16(255), scaleRGBWords(r, w), scaleRGBWords(g, w),
                       scaleRGBWords(b, w));
}

struct ARGBU8 {
    const Writer444& w;
    Pixels lanes(__m128 vy, __m128 vcb, __m128 vcr) const {
        return convertARGBU8(vy, vcb, vcr, w, false);
    }
    Pixels run(const int16_t* y, const int16_t* cb, const int16_t* cr) const {
        return convertARGBU8(loadLanes(y), loadLanes(cb), loadLanes(cr), w, true);
    }
};

// --- 16-bit output --------------------------------------------------------------

inline __m128i toSample(__m128 t, const Writer444& w) {
    return floorClamp(t, _mm_set1_ps(static_cast<float>(w.minSample)),
                      _mm_set1_ps(w.maxSampleFloat));
}

// Native-endian words alpha, s1, s2, s3 per pixel from values in 0..65535.
inline Pixels packU16(uint32_t alpha, __m128i s1, __m128i s2, __m128i s3) {
    const __m128i a1 =
        _mm_blend_epi16(_mm_set1_epi32(static_cast<int32_t>(alpha)), _mm_slli_epi32(s1, 16), 0xAA);
    const __m128i s23 = _mm_blend_epi16(s2, _mm_slli_epi32(s3, 16), 0xAA);
    return Pixels{_mm_unpacklo_epi32(a1, s23), _mm_unpackhi_epi32(a1, s23)};
}

struct YCbCrU16Lanes {
    const Writer444& w;
    __m128i scale(__m128 v) const {
        return toSample(scaleYCbCrFused(v, _mm_set1_ps(w.ycbcrScale)), w);
    }
    Pixels lanes(__m128 vy, __m128 vcb, __m128 vcr) const {
        return packU16(w.opaqueAlpha, scale(vy), scale(vcb), scale(vcr));
    }
};
using YCbCrU16 = RunByLanes<YCbCrU16Lanes>;

// Double-precision normalisation with a fused multiply-add for y; G adds the
// Cb term to y first; floor(fma(X, rgbScale, rgbOffset + 0.5)) clamped. Every
// pixel, in a block row or alone.
struct ARGBU16Lanes {
    const Writer444& w;
    Pixels lanes(__m128 vy, __m128 vcb, __m128 vcr) const {
        __m128 r, g, b;
        convertRGBFused<Normalization::Double>(vy, vcb, vcr, false, _mm_set1_ps(w.gFromCb),
                                               _mm_set1_ps(w.bFromCb), _mm_set1_ps(w.rFromCr),
                                               _mm_set1_ps(w.gFromCr), r, g, b);
        const __m128 scale = _mm_set1_ps(w.rgbScale);
        const __m128 offset = _mm_set1_ps(w.rgbOffset + 0.5f);
        return packU16(w.opaqueAlpha, toSample(_mm_fmadd_ps(r, scale, offset), w),
                       toSample(_mm_fmadd_ps(g, scale, offset), w),
                       toSample(_mm_fmadd_ps(b, scale, offset), w));
    }
};
using ARGBU16 = RunByLanes<ARGBU16Lanes>;

// Every visible pixel in four-lane vectors, cut rows included.
inline void writeQuarterARGBU8(const Writer444& w, const MacroblockCut& m,
                               const Planes<int16_t>& in) {
    quarterMacroblock<4>(m, in, ARGBU8{w});
}

}  // namespace

#include "writers/444/reduced_body.h"

}  // namespace avx2
}  // namespace vintrel
