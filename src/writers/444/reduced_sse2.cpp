// Half-, quarter- and eighth-size kernels of the 4:4:4 writer for frames
// without alpha, SSE2 path. Every pixel is converted in four-lane vectors that
// perform, lane by lane, exactly the operations of the scalar recipes; floors
// are exact (the value is clamped to [minSample, maxSample] in float first, and
// minSample is 0, so truncating the clamped value is its floor).
#include "writers/444/reduced444_geometry.h"

namespace vintrel {
namespace sse2 {

namespace {

using Writer444 = Slice444MacroblockWriter<0, float>;

inline const Writer444& As444(const Writer* w) { return *static_cast<const Writer444*>(w); }

// --- Per-sample arithmetic ----------------------------------------------------

// Clamp to [minSample, maxSample] in float, then convert; NaN gives minSample.
inline __m128i ClampToSample(__m128 t, const Writer444& w) {
    t = _mm_max_ps(t, _mm_set1_ps(static_cast<float>(w.minSample)));
    t = _mm_min_ps(t, _mm_set1_ps(w.maxSampleFloat));
    return _mm_cvttps_epi32(t);
}

// (v + 256) * ycbcrScale + 0.5, each step rounded, floored and clamped.
inline __m128i ScaleYCbCr4(__m128 v, const Writer444& w) {
    __m128 t = _mm_add_ps(v, _mm_set1_ps(256.0f));
    t = _mm_mul_ps(t, _mm_set1_ps(w.ycbcrScale));
    t = _mm_add_ps(t, _mm_set1_ps(0.5f));
    return ClampToSample(t, w);
}

// Double-precision normalisation, each lane rounded once to single precision.
inline __m128 NormalizeLuma4(__m128 v) {
    const __m128d k = _mm_set1_pd(1.0 / 438.0), o = _mm_set1_pd(112.0 / 219.0);
    const __m128d lo = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(v), k), o);
    const __m128d hi = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(v, v)), k), o);
    return _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi));
}
inline __m128 NormalizeChroma4(__m128 v) {
    const __m128d k = _mm_set1_pd(1.0 / 448.0);
    const __m128d lo = _mm_mul_pd(_mm_cvtps_pd(v), k);
    const __m128d hi = _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(v, v)), k);
    return _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi));
}

struct RGB4 {
    __m128i r, g, b;
};

// ConvertYCbCrToRGB lane by lane. G is (y + gFromCb*cb) + gFromCr*cr, or with
// summedChroma y + (gFromCb*cb + gFromCr*cr).
inline RGB4 ConvertRGB4(__m128 vy, __m128 vcb, __m128 vcr, const Writer444& w,
                        bool summedChroma) {
    const __m128 y = NormalizeLuma4(vy);
    const __m128 cb = NormalizeChroma4(vcb);
    const __m128 cr = NormalizeChroma4(vcr);
    const __m128 r = _mm_add_ps(y, _mm_mul_ps(_mm_set1_ps(w.rFromCr), cr));
    const __m128 gCb = _mm_mul_ps(_mm_set1_ps(w.gFromCb), cb);
    const __m128 gCr = _mm_mul_ps(_mm_set1_ps(w.gFromCr), cr);
    const __m128 g = summedChroma ? _mm_add_ps(y, _mm_add_ps(gCb, gCr))
                                  : _mm_add_ps(_mm_add_ps(y, gCb), gCr);
    const __m128 b = _mm_add_ps(y, _mm_mul_ps(_mm_set1_ps(w.bFromCb), cb));
    const __m128 scale = _mm_set1_ps(w.rgbScale);
    const __m128 offset = _mm_set1_ps(w.rgbOffset + 0.5f);
    RGB4 out;
    out.r = ClampToSample(_mm_add_ps(_mm_mul_ps(r, scale), offset), w);
    out.g = ClampToSample(_mm_add_ps(_mm_mul_ps(g, scale), offset), w);
    out.b = ClampToSample(_mm_add_ps(_mm_mul_ps(b, scale), offset), w);
    return out;
}

// --- Pixel assembly -----------------------------------------------------------

// Bytes alpha, s1, s2, s3 per pixel: the low byte of each sample.
inline Pixels PackU8(uint32_t alpha, __m128i s1, __m128i s2, __m128i s3) {
    const __m128i lowByte = _mm_set1_epi32(0xFF);
    __m128i p = _mm_set1_epi32(static_cast<int32_t>(alpha & 0xFFu));
    p = _mm_or_si128(p, _mm_slli_epi32(_mm_and_si128(s1, lowByte), 8));
    p = _mm_or_si128(p, _mm_slli_epi32(_mm_and_si128(s2, lowByte), 16));
    p = _mm_or_si128(p, _mm_slli_epi32(s3, 24));
    return Pixels{p, _mm_setzero_si128()};
}

// Native-endian words alpha, s1, s2, s3 per pixel: the low 16 bits of each.
inline Pixels PackU16(uint32_t alpha, __m128i s1, __m128i s2, __m128i s3) {
    const __m128i lowWord = _mm_set1_epi32(0xFFFF);
    const __m128i a1 =
        _mm_or_si128(_mm_set1_epi32(static_cast<int32_t>(alpha & 0xFFFFu)), _mm_slli_epi32(s1, 16));
    const __m128i s23 = _mm_or_si128(_mm_and_si128(s2, lowWord), _mm_slli_epi32(s3, 16));
    return Pixels{_mm_unpacklo_epi32(a1, s23), _mm_unpackhi_epi32(a1, s23)};
}

// --- Pixel conversions ------------------------------------------------------------

struct YCbCrU8 {
    const Writer444& w;
    Pixels lanes(__m128 vy, __m128 vcb, __m128 vcr) const {
        return PackU8(w.opaqueAlpha, ScaleYCbCr4(vy, w), ScaleYCbCr4(vcb, w), ScaleYCbCr4(vcr, w));
    }
    Pixels run(const int16_t* y, const int16_t* cb, const int16_t* cr) const {
        return lanes(Load4(y), Load4(cb), Load4(cr));
    }
};
struct YCbCrU16 {
    const Writer444& w;
    Pixels lanes(__m128 vy, __m128 vcb, __m128 vcr) const {
        return PackU16(w.opaqueAlpha, ScaleYCbCr4(vy, w), ScaleYCbCr4(vcb, w),
                       ScaleYCbCr4(vcr, w));
    }
    template <typename S>
    Pixels run(const S* y, const S* cb, const S* cr) const {
        return lanes(Load4(y), Load4(cb), Load4(cr));
    }
};
struct ARGBU8 {
    const Writer444& w;
    Pixels lanes(__m128 vy, __m128 vcb, __m128 vcr) const {
        const RGB4 c = ConvertRGB4(vy, vcb, vcr, w, false);
        return PackU8(w.opaqueAlpha, c.r, c.g, c.b);
    }
    Pixels run(const int16_t* y, const int16_t* cb, const int16_t* cr) const {
        return lanes(Load4(y), Load4(cb), Load4(cr));
    }
};
// A complete block row sums G's two chroma terms first; a cut one adds them
// to y in turn, as single pixels do.
struct ARGBU16 {
    const Writer444& w;
    Pixels lanes(__m128 vy, __m128 vcb, __m128 vcr) const {
        const RGB4 c = ConvertRGB4(vy, vcb, vcr, w, false);
        return PackU16(w.opaqueAlpha, c.r, c.g, c.b);
    }
    Pixels run(const int16_t* y, const int16_t* cb, const int16_t* cr) const {
        const RGB4 c = ConvertRGB4(Load4(y), Load4(cb), Load4(cr), w, true);
        return PackU16(w.opaqueAlpha, c.r, c.g, c.b);
    }
};

}  // namespace

void Write444ARGBPixelPairU8FromInt16(const Slice444MacroblockWriter<0, float>* writer,
                                      const int16_t* yPair, const int16_t* cbPair,
                                      const int16_t* crPair, uint8_t* destination) {
    const Pixels p = ARGBU8{*writer}.lanes(Widen(_mm_loadu_si32(yPair)), Widen(_mm_loadu_si32(cbPair)),
                                           Widen(_mm_loadu_si32(crPair)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(destination), p.lo);
}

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

// Complete pairs of a block row go through the pixel-pair routine; a lone
// visible pixel is converted here.
VINTREL_DECLARE_KERNEL(Write444QuarterARGBU8FromInt16) {
    const Writer444& w = As444(writer);
    ReducedMacroblock m;
    if (!LocateReducedMacroblock(w, mbIndexInSlice, 4, 4, m)) return;
    const int16_t* ys = static_cast<const int16_t*>(y);
    const int16_t* cbs = static_cast<const int16_t*>(cb);
    const int16_t* crs = static_cast<const int16_t*>(cr);
    const uint32_t leftCols = m.cols < 2 ? m.cols : 2;
    const uint32_t rightCols = m.cols - leftCols;
    const ARGBU8 convert{w};
    for (uint32_t r = 0; r < m.rows; ++r) {
        uint8_t* row = m.origin + m.pitch * static_cast<ptrdiff_t>(r);
        const uint32_t by = r >> 1, off = (r & 1) * 2;
        const int16_t* part[2][3] = {{ys + 8 * by + off, cbs + 4 * by + off, crs + 4 * by + off},
                                     {ys + 8 * by + 4 + off, cbs + 8 + 4 * by + off,
                                      crs + 8 + 4 * by + off}};
        const uint32_t cols[2] = {leftCols, rightCols};
        for (int half = 0; half < 2; ++half) {
            const int16_t* const* s = part[half];
            uint8_t* dst = row + 8 * half;
            if (cols[half] == 2) {
                Write444ARGBPixelPairU8FromInt16(&w, s[0], s[1], s[2], dst);
            } else if (cols[half] == 1) {
                const Pixels p = convert.lanes(_mm_set_ss(s[0][0]), _mm_set_ss(s[1][0]),
                                               _mm_set_ss(s[2][0]));
                StoreLanes<4>(dst, p, 0, 1);
            }
        }
    }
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

}  // namespace sse2
}  // namespace vintrel
