// Half-, quarter- and eighth-size kernels of the 4:4:4:4 writer (frames with
// alpha), baseline SSE2 path. The alpha plane holds no decoded values at these
// sizes and is never read: every pixel is stored opaque.
//
// Every sample is computed in the exact scalar form of the writer recipes,
// each product and sum rounded separately. Four pixels of a run are evaluated
// in vector lanes with the same operations, so a lane gives exactly the value
// of the scalar recipe. The round-down happens after the value is clamped to
// [minSample, maxSample] in float, which gives the same integer as rounding
// down first and clamping afterwards, and keeps NaN and huge values away from
// the conversion (NaN stores minSample).
#include <emmintrin.h>

#include <cstring>

#include "writers/4444/kernels4444.h"
#include "writers/4444/pixelpair4444.h"
#include "writers/4444/reduced4444_layout.h"
#include "writers/common_sse2.h"

namespace vintrel {
namespace sse2 {

namespace {

// --- Lane helpers -----------------------------------------------------------

inline __m128i loadInt16x4(const int16_t* p) {
    __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
}

struct Limits {
    __m128 lo, hi;
    explicit Limits(const Writer* w)
        : lo(_mm_set1_ps(static_cast<float>(w->minSample))), hi(_mm_set1_ps(w->maxSampleFloat)) {}
};

// Stores the first `count` of four 4-byte pixels; the whole run at once only
// when all four are visible.
inline void storeBytePixels(uint8_t* dst, __m128i px, uint32_t count) {
    if (count == 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), px);
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t word = static_cast<uint32_t>(_mm_cvtsi128_si32(px));
        std::memcpy(dst + 4 * i, &word, 4);
        px = _mm_srli_si128(px, 4);
    }
}

// --- ConvertYCbCrToRGB, exact form -------------------------------------------

// y = vY * (1/438) + 112/219 and c = v * (1/448) in double precision, each
// rounded once to single.
inline __m128 normalizeLuma(__m128i v) {
    const __m128d k = _mm_set1_pd(1.0 / 438.0);
    const __m128d o = _mm_set1_pd(112.0 / 219.0);
    const __m128d lo = _mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(v), k), o);
    const __m128d hi = _mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(_mm_srli_si128(v, 8)), k), o);
    return _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi));
}
inline __m128 normalizeChroma(__m128i v) {
    const __m128d k = _mm_set1_pd(1.0 / 448.0);
    const __m128d lo = _mm_mul_pd(_mm_cvtepi32_pd(v), k);
    const __m128d hi = _mm_mul_pd(_mm_cvtepi32_pd(_mm_srli_si128(v, 8)), k);
    return _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi));
}

struct RGBConstants {
    __m128 rFromCr, gFromCb, gFromCr, bFromCb, scale, offset;
    Limits limits;
    explicit RGBConstants(const Writer* w)
        : rFromCr(_mm_set1_ps(w->rFromCr)),
          gFromCb(_mm_set1_ps(w->gFromCb)),
          gFromCr(_mm_set1_ps(w->gFromCr)),
          bFromCb(_mm_set1_ps(w->bFromCb)),
          scale(_mm_set1_ps(w->rgbScale)),
          offset(_mm_set1_ps(w->rgbOffset + 0.5f)),
          limits(w) {}
};

// Four pixels to A, R, G, B words; `alpha` holds each lane's alpha byte.
inline __m128i convertARGB(const RGBConstants& k, __m128i alpha, __m128i vY, __m128i vCb,
                           __m128i vCr) {
    const __m128 y = normalizeLuma(vY);
    const __m128 cb = normalizeChroma(vCb);
    const __m128 cr = normalizeChroma(vCr);
    const __m128 r = _mm_add_ps(_mm_mul_ps(k.rFromCr, cr), y);
    const __m128 g = _mm_add_ps(_mm_add_ps(_mm_mul_ps(k.gFromCb, cb), y), _mm_mul_ps(k.gFromCr, cr));
    const __m128 b = _mm_add_ps(_mm_mul_ps(k.bFromCb, cb), y);
    const __m128i R = floorClamp(_mm_add_ps(_mm_mul_ps(r, k.scale), k.offset), k.limits.lo, k.limits.hi);
    const __m128i G = floorClamp(_mm_add_ps(_mm_mul_ps(g, k.scale), k.offset), k.limits.lo, k.limits.hi);
    const __m128i B = floorClamp(_mm_add_ps(_mm_mul_ps(b, k.scale), k.offset), k.limits.lo, k.limits.hi);
    return bytePixels(alpha, R, G, B);
}

// --- ScaleYCbCrSample, separate product and sum -------------------------------

struct YCbCrConstants {
    __m128 scale;
    Limits limits;
    explicit YCbCrConstants(const Writer* w) : scale(_mm_set1_ps(w->ycbcrScale)), limits(w) {}
};

inline __m128i scaleSample(const YCbCrConstants& k, __m128 v) {
    const __m128 a = _mm_add_ps(v, _mm_set1_ps(256.0f));
    const __m128 x = _mm_add_ps(_mm_mul_ps(a, k.scale), _mm_set1_ps(0.5f));
    return floorClamp(x, k.limits.lo, k.limits.hi);
}
inline __m128i scaleSample(const YCbCrConstants& k, __m128i v) {
    return scaleSample(k, _mm_cvtepi32_ps(v));
}


// --- Half size (8 x 8 pixels, 4 x 4 samples per block) ----------------------

void writeHalfARGB(const Writer* w, uint32_t mb, const int16_t* y, const int16_t* cb,
                   const int16_t* cr) {
    Extent e;
    if (!visibleExtent<8, 4>(w, mb, e)) return;
    const RGBConstants k(w);
    const __m128i alpha = _mm_set1_epi32(255);
    for (uint32_t r = 0; r < e.rows; ++r) {
        const HalfRow h = halfRow(e, r);
        uint8_t* dst = e.row(r);
        storeBytePixels(dst,
                        convertARGB(k, alpha, loadInt16x4(y + h.lumaLeft),
                                    loadInt16x4(cb + h.chromaLeft), loadInt16x4(cr + h.chromaLeft)),
                        h.leftCount);
        if (h.rightCount)
            storeBytePixels(dst + 16,
                            convertARGB(k, alpha, loadInt16x4(y + h.lumaRight),
                                        loadInt16x4(cb + h.chromaRight),
                                        loadInt16x4(cr + h.chromaRight)),
                            h.rightCount);
    }
}

void writeHalfAYCbCrU8(const Writer* w, uint32_t mb, const int16_t* y, const int16_t* cb,
                       const int16_t* cr) {
    Extent e;
    if (!visibleExtent<8, 4>(w, mb, e)) return;
    const YCbCrConstants k(w);
    const __m128i alpha = byteAlpha(w);
    for (uint32_t r = 0; r < e.rows; ++r) {
        const HalfRow h = halfRow(e, r);
        uint8_t* dst = e.row(r);
        storeBytePixels(dst,
                        bytePixels(alpha, scaleSample(k, loadInt16x4(y + h.lumaLeft)),
                                   scaleSample(k, loadInt16x4(cb + h.chromaLeft)),
                                   scaleSample(k, loadInt16x4(cr + h.chromaLeft))),
                        h.leftCount);
        if (h.rightCount)
            storeBytePixels(dst + 16,
                            bytePixels(alpha, scaleSample(k, loadInt16x4(y + h.lumaRight)),
                                       scaleSample(k, loadInt16x4(cb + h.chromaRight)),
                                       scaleSample(k, loadInt16x4(cr + h.chromaRight))),
                            h.rightCount);
    }
}

// --- Quarter size (4 x 4 pixels, 2 x 2 samples per block) -------------------

// One pixel of an ARGB pair: exact form, alpha scaled from the stream value.
template <bool Alpha16>
inline uint32_t pairPixel(const Writer* w, uint16_t alpha, int16_t vY, int16_t vCb, int16_t vCr) {
    const RGBSample s = ConvertYCbCrToRGB(*w, vY, vCb, vCr);
    const uint32_t a = Alpha16 ? ScaleAlpha16(*w, alpha) : ScaleAlpha8(*w, alpha);
    return (a & 0xFF) | (static_cast<uint32_t>(s.r) & 0xFF) << 8 |
           (static_cast<uint32_t>(s.g) & 0xFF) << 16 | (static_cast<uint32_t>(s.b) & 0xFF) << 24;
}

template <bool Alpha16>
inline void pixelPair(const Writer* w, const uint16_t* alphaPair, const int16_t* yPair,
                      const int16_t* cbPair, const int16_t* crPair, uint8_t* destination) {
    const uint32_t p0 = pairPixel<Alpha16>(w, alphaPair[0], yPair[0], cbPair[0], crPair[0]);
    const uint32_t p1 = pairPixel<Alpha16>(w, alphaPair[1], yPair[1], cbPair[1], crPair[1]);
    std::memcpy(destination, &p0, 4);
    std::memcpy(destination + 4, &p1, 4);
}

// Each visible half-row of two pixels is one pixel-pair call; a half-row cut
// to one pixel is converted here with the arithmetic of the pair's first pixel.
template <bool Alpha16>
void writeQuarterARGB(const Writer* w, uint32_t mb, const int16_t* y, const int16_t* cb,
                      const int16_t* cr) {
    Extent e;
    if (!visibleExtent<4, 4>(w, mb, e)) return;
    static constexpr uint16_t kOpaquePair[2] = {65535, 65535};
    for (uint32_t r = 0; r < e.rows; ++r) {
        const QuarterRow q = quarterRow(r);
        uint8_t* dst = e.row(r);
        for (uint32_t column = 0; column < 4; column += 2) {
            const uint32_t lumaAt = column ? q.lumaRight : q.lumaLeft;
            const uint32_t chromaAt = column ? q.chromaRight : q.chromaLeft;
            if (e.columns >= column + 2) {
                // A direct call: the pair's own target and alpha depth.
                if (Alpha16)
                    Write4444ARGBPixelPairU8A16FromInt16(w, kOpaquePair, y + lumaAt, cb + chromaAt,
                                                         cr + chromaAt, dst + 4 * column);
                else
                    Write4444ARGBPixelPairU8A8FromInt16(w, kOpaquePair, y + lumaAt, cb + chromaAt,
                                                        cr + chromaAt, dst + 4 * column);
            } else if (e.columns == column + 1) {
                const uint32_t p =
                    pairPixel<Alpha16>(w, kOpaquePair[0], y[lumaAt], cb[chromaAt], cr[chromaAt]);
                std::memcpy(dst + 4 * column, &p, 4);
            }
        }
    }
}

void writeQuarterAYCbCrU8(const Writer* w, uint32_t mb, const int16_t* y, const int16_t* cb,
                          const int16_t* cr) {
    Extent e;
    if (!visibleExtent<4, 4>(w, mb, e)) return;
    const YCbCrConstants k(w);
    const __m128i alpha = byteAlpha(w);
    for (uint32_t r = 0; r < e.rows; ++r) {
        const QuarterRow q = quarterRow(r);
        storeBytePixels(e.row(r),
                        bytePixels(alpha, scaleSample(k, quarterInt16(y, q.lumaLeft, q.lumaRight)),
                                   scaleSample(k, quarterInt16(cb, q.chromaLeft, q.chromaRight)),
                                   scaleSample(k, quarterInt16(cr, q.chromaLeft, q.chromaRight))),
                        e.columns);
    }
}

void writeQuarterAYCbCrU16(const Writer* w, uint32_t mb, const float* y, const float* cb,
                           const float* cr) {
    Extent e;
    if (!visibleExtent<4, 8>(w, mb, e)) return;
    const YCbCrConstants k(w);
    const __m128i alpha = wordAlpha(w);
    for (uint32_t r = 0; r < e.rows; ++r) {
        const QuarterRow q = quarterRow(r);
        storeWordPixels(e.row(r),
                        wordPixels(alpha, scaleSample(k, quarterFloat(y, q.lumaLeft, q.lumaRight)),
                                   scaleSample(k, quarterFloat(cb, q.chromaLeft, q.chromaRight)),
                                   scaleSample(k, quarterFloat(cr, q.chromaLeft, q.chromaRight))),
                        e.columns);
    }
}

// --- Eighth size (2 x 2 pixels, one sample per block) -----------------------

}  // namespace

// --- Kernels -----------------------------------------------------------------

VINTREL_DECLARE_PIXEL_PAIR_4444(Write4444ARGBPixelPairU8A16FromInt16) {
    pixelPair<true>(writer, alphaPair, yPair, cbPair, crPair, destination);
}
VINTREL_DECLARE_PIXEL_PAIR_4444(Write4444ARGBPixelPairU8A8FromInt16) {
    pixelPair<false>(writer, alphaPair, yPair, cbPair, crPair, destination);
}

// The A16 and A8 members of a size differ only in the stream alpha they are
// chosen for; at reduced sizes both store opaque alpha.
VINTREL_DECLARE_KERNEL(Write4444HalfARGBU8A16FromInt16) {
    writeHalfARGB(writer, mbIndexInSlice, static_cast<const int16_t*>(y),
                  static_cast<const int16_t*>(cb), static_cast<const int16_t*>(cr));
}
VINTREL_DECLARE_KERNEL(Write4444HalfARGBU8A8FromInt16) {
    writeHalfARGB(writer, mbIndexInSlice, static_cast<const int16_t*>(y),
                  static_cast<const int16_t*>(cb), static_cast<const int16_t*>(cr));
}
VINTREL_DECLARE_KERNEL(Write4444HalfAYCbCrU8A16FromInt16) {
    writeHalfAYCbCrU8(writer, mbIndexInSlice, static_cast<const int16_t*>(y),
                      static_cast<const int16_t*>(cb), static_cast<const int16_t*>(cr));
}
VINTREL_DECLARE_KERNEL(Write4444HalfAYCbCrU8A8FromInt16) {
    writeHalfAYCbCrU8(writer, mbIndexInSlice, static_cast<const int16_t*>(y),
                      static_cast<const int16_t*>(cb), static_cast<const int16_t*>(cr));
}
VINTREL_DECLARE_KERNEL(Write4444QuarterARGBU8A16FromInt16) {
    writeQuarterARGB<true>(writer, mbIndexInSlice, static_cast<const int16_t*>(y),
                           static_cast<const int16_t*>(cb), static_cast<const int16_t*>(cr));
}
VINTREL_DECLARE_KERNEL(Write4444QuarterARGBU8A8FromInt16) {
    writeQuarterARGB<false>(writer, mbIndexInSlice, static_cast<const int16_t*>(y),
                            static_cast<const int16_t*>(cb), static_cast<const int16_t*>(cr));
}
VINTREL_DECLARE_KERNEL(Write4444QuarterAYCbCrU8FromInt16) {
    writeQuarterAYCbCrU8(writer, mbIndexInSlice, static_cast<const int16_t*>(y),
                         static_cast<const int16_t*>(cb), static_cast<const int16_t*>(cr));
}

VINTREL_DECLARE_KERNEL(Write4444EighthARGBU8FromInt16) {
    const int16_t* Y = static_cast<const int16_t*>(y);
    const int16_t* Cb = static_cast<const int16_t*>(cb);
    const int16_t* Cr = static_cast<const int16_t*>(cr);
    const RGBConstants k(writer);
    writeEighthU8(writer, mbIndexInSlice,
                  convertARGB(k, byteAlpha(writer), eighthLuma(Y), eighthChroma(Cb),
                              eighthChroma(Cr)));
}
VINTREL_DECLARE_KERNEL(Write4444EighthAYCbCrU8FromInt16) {
    const int16_t* Y = static_cast<const int16_t*>(y);
    const int16_t* Cb = static_cast<const int16_t*>(cb);
    const int16_t* Cr = static_cast<const int16_t*>(cr);
    const YCbCrConstants k(writer);
    writeEighthU8(writer, mbIndexInSlice,
                  bytePixels(byteAlpha(writer), scaleSample(k, eighthLuma(Y)),
                             scaleSample(k, eighthChroma(Cb)), scaleSample(k, eighthChroma(Cr))));
}

VINTREL_DECLARE_KERNEL(Write4444HalfAYCbCrU16) {
    const float* Y = static_cast<const float*>(y);
    const float* Cb = static_cast<const float*>(cb);
    const float* Cr = static_cast<const float*>(cr);
    Extent e;
    if (!visibleExtent<8, 8>(writer, mbIndexInSlice, e)) return;
    const YCbCrConstants k(writer);
    const __m128i alpha = wordAlpha(writer);
    for (uint32_t r = 0; r < e.rows; ++r) {
        const HalfRow h = halfRow(e, r);
        uint8_t* dst = e.row(r);
        storeWordPixels(dst,
                        wordPixels(alpha, scaleSample(k, _mm_loadu_ps(Y + h.lumaLeft)),
                                   scaleSample(k, _mm_loadu_ps(Cb + h.chromaLeft)),
                                   scaleSample(k, _mm_loadu_ps(Cr + h.chromaLeft))),
                        h.leftCount);
        if (h.rightCount)
            storeWordPixels(dst + 32,
                            wordPixels(alpha, scaleSample(k, _mm_loadu_ps(Y + h.lumaRight)),
                                       scaleSample(k, _mm_loadu_ps(Cb + h.chromaRight)),
                                       scaleSample(k, _mm_loadu_ps(Cr + h.chromaRight))),
                            h.rightCount);
    }
}
VINTREL_DECLARE_KERNEL(Write4444QuarterAYCbCrU16) {
    writeQuarterAYCbCrU16(writer, mbIndexInSlice, static_cast<const float*>(y),
                          static_cast<const float*>(cb), static_cast<const float*>(cr));
}
VINTREL_DECLARE_KERNEL(Write4444EighthAYCbCrU16) {
    const float* Y = static_cast<const float*>(y);
    const float* Cb = static_cast<const float*>(cb);
    const float* Cr = static_cast<const float*>(cr);
    Extent e;
    if (!visibleExtent<2, 8>(writer, mbIndexInSlice, e)) return;
    const YCbCrConstants k(writer);
    const WordPixels px = wordPixels(wordAlpha(writer),
                                     scaleSample(k, _mm_setr_ps(Y[0], Y[1], Y[2], Y[3])),
                                     scaleSample(k, _mm_setr_ps(Cb[0], Cb[2], Cb[1], Cb[3])),
                                     scaleSample(k, _mm_setr_ps(Cr[0], Cr[2], Cr[1], Cr[3])));
    uint8_t bytes[4][8];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes[0]), px.p01);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes[2]), px.p23);
    storeEighth<8>(e, bytes);
}

}  // namespace sse2
}  // namespace vintrel
