// Half-, quarter- and eighth-size kernels of the 4:4:4:4 writer (frames with
// alpha), AVX2 path. The alpha plane holds no decoded values at these sizes
// and is never read: every pixel is stored opaque.
//
// Rounding down uses the round-down instruction with an explicit mode, never
// the thread's rounding mode; every value is clamped to [minSample, maxSample]
// in float before it is converted, so NaN and huge values never reach the
// conversion (NaN stores minSample). The ARGB kernels use two forms of the
// colour conversion, each where its kernel says: the exact form with fused
// multiply-adds, and, for the whole block rows of the half-size kernels, a
// single-precision form; the two can differ by one code value.
#include <immintrin.h>

#include <cstring>

#include "writers/4444/kernels4444.h"
#include "writers/4444/pixelpair4444.h"
#include "writers/4444/reduced4444_layout.h"

namespace vintrel {
namespace avx2 {

namespace {

// --- Lane helpers -----------------------------------------------------------

inline __m128i loadInt16x4(const int16_t* p) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));  // four 16-bit lanes
}
inline __m128i widen(__m128i v16) { return _mm_cvtepi16_epi32(v16); }

struct Limits {
    __m128 lo, hi;
    explicit Limits(const Writer* w)
        : lo(_mm_set1_ps(static_cast<float>(w->minSample))), hi(_mm_set1_ps(w->maxSampleFloat)) {}
};

// Rounds down, then limits to [lo, hi] and converts (exact: the value is an
// integer inside the int32 range by then). NaN gives lo.
inline __m128i floorClamp(__m128 x, const Limits& l) {
    const __m128 f = _mm_round_ps(x, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(f, l.lo), l.hi));
}

// Stores the first `count` of four 4-byte pixels; the whole run at once only
// when all four are visible.
inline void storeBytePixels(uint8_t* dst, __m128i px, uint32_t count) {
    if (count == 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), px);
        return;
    }
    alignas(16) uint32_t words[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(words), px);
    for (uint32_t i = 0; i < count; ++i) std::memcpy(dst + 4 * i, &words[i], 4);
}


// --- ConvertYCbCrToRGB ------------------------------------------------------

struct RGBConstants {
    __m128 rFromCr, gFromCb, gFromCr, bFromCb, scale, offset, offsetHalf;
    Limits limits;
    explicit RGBConstants(const Writer* w)
        : rFromCr(_mm_set1_ps(w->rFromCr)),
          gFromCb(_mm_set1_ps(w->gFromCb)),
          gFromCr(_mm_set1_ps(w->gFromCr)),
          bFromCb(_mm_set1_ps(w->bFromCb)),
          scale(_mm_set1_ps(w->rgbScale)),
          offset(_mm_set1_ps(w->rgbOffset)),
          offsetHalf(_mm_set1_ps(w->rgbOffset + 0.5f)),
          limits(w) {}
};

// Exact form with fused multiply-adds, four pixels of 32-bit lanes:
// y = fma(vY, 1/438, 112/219) and c = v * (1/448) in double precision, each
// rounded once to single; R = fma(rFromCr, cr, y),
// G = fma(gFromCr, cr, fma(gFromCb, cb, y)), B = fma(bFromCb, cb, y);
// x = fma(X, rgbScale, rgbOffset + 0.5), rounded down and clamped.
inline __m128i convertARGBFused(const RGBConstants& k, __m128i alpha, __m128i vY, __m128i vCb,
                                __m128i vCr) {
    const __m128 y = _mm256_cvtpd_ps(_mm256_fmadd_pd(
        _mm256_cvtepi32_pd(vY), _mm256_set1_pd(1.0 / 438.0), _mm256_set1_pd(112.0 / 219.0)));
    const __m256d c448 = _mm256_set1_pd(1.0 / 448.0);
    const __m128 cb = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtepi32_pd(vCb), c448));
    const __m128 cr = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtepi32_pd(vCr), c448));
    const __m128 r = _mm_fmadd_ps(k.rFromCr, cr, y);
    const __m128 g = _mm_fmadd_ps(k.gFromCr, cr, _mm_fmadd_ps(k.gFromCb, cb, y));
    const __m128 b = _mm_fmadd_ps(k.bFromCb, cb, y);
    const __m128i R = floorClamp(_mm_fmadd_ps(r, k.scale, k.offsetHalf), k.limits);
    const __m128i G = floorClamp(_mm_fmadd_ps(g, k.scale, k.offsetHalf), k.limits);
    const __m128i B = floorClamp(_mm_fmadd_ps(b, k.scale, k.offsetHalf), k.limits);
    return bytePixels(alpha, R, G, B);
}

// Single-precision form of the half-size kernels' whole block rows:
// y = (vY + 224) * c438, c = v * c448 (the floats nearest 1/438 and 1/448);
// R = fma(cr, rFromCr, y), G = y + fma(cr, gFromCr, cb * gFromCb),
// B = fma(cb, bFromCb, y); x = fma(X, rgbScale, rgbOffset) + 0.5, truncated
// and saturated to 16 bits, then to 0..255.
inline __m128i singleToBytes(__m128 x) {
    const __m128i n = _mm_cvttps_epi32(x);
    const __m128i s16 = _mm_packs_epi32(n, n);
    return _mm_cvtepu8_epi32(_mm_packus_epi16(s16, s16));
}
inline __m128i convertARGBSingle(const RGBConstants& k, __m128i alpha, __m128i vY, __m128i vCb,
                                 __m128i vCr) {
    const __m128 c438 = _mm_set1_ps(static_cast<float>(1.0 / 438.0));
    const __m128 c448 = _mm_set1_ps(static_cast<float>(1.0 / 448.0));
    const __m128 y = _mm_mul_ps(_mm_add_ps(_mm_cvtepi32_ps(vY), _mm_set1_ps(224.0f)), c438);
    const __m128 cb = _mm_mul_ps(_mm_cvtepi32_ps(vCb), c448);
    const __m128 cr = _mm_mul_ps(_mm_cvtepi32_ps(vCr), c448);
    const __m128 r = _mm_fmadd_ps(cr, k.rFromCr, y);
    const __m128 g = _mm_add_ps(y, _mm_fmadd_ps(cr, k.gFromCr, _mm_mul_ps(cb, k.gFromCb)));
    const __m128 b = _mm_fmadd_ps(cb, k.bFromCb, y);
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128i R = singleToBytes(_mm_add_ps(_mm_fmadd_ps(r, k.scale, k.offset), half));
    const __m128i G = singleToBytes(_mm_add_ps(_mm_fmadd_ps(g, k.scale, k.offset), half));
    const __m128i B = singleToBytes(_mm_add_ps(_mm_fmadd_ps(b, k.scale, k.offset), half));
    return bytePixels(alpha, R, G, B);
}

// --- ScaleYCbCrSample ---------------------------------------------------------

struct YCbCrConstants {
    __m128 scale;
    Limits limits;
    explicit YCbCrConstants(const Writer* w) : scale(_mm_set1_ps(w->ycbcrScale)), limits(w) {}
};

// v + 256 rounded first, then one fused multiply-add with ycbcrScale and 0.5.
inline __m128i scaleSampleFused(const YCbCrConstants& k, __m128 v) {
    const __m128 a = _mm_add_ps(v, _mm_set1_ps(256.0f));
    return floorClamp(_mm_fmadd_ps(a, k.scale, _mm_set1_ps(0.5f)), k.limits);
}
inline __m128i scaleSampleFused(const YCbCrConstants& k, __m128i v32) {
    return scaleSampleFused(k, _mm_cvtepi32_ps(v32));
}

// --- Half size (8 x 8 pixels, 4 x 4 samples per block) ----------------------

// A block row of four visible pixels takes the single-precision form, a block
// row cut by the view's right edge the exact form with fused multiply-adds.
inline void halfARGBRun(const RGBConstants& k, uint8_t* dst, const int16_t* y, const int16_t* cb,
                        const int16_t* cr, uint32_t count) {
    const __m128i alpha = _mm_set1_epi32(255);
    const __m128i vY = widen(loadInt16x4(y));
    const __m128i vCb = widen(loadInt16x4(cb));
    const __m128i vCr = widen(loadInt16x4(cr));
    if (count == 4)
        storeBytePixels(dst, convertARGBSingle(k, alpha, vY, vCb, vCr), 4);
    else
        storeBytePixels(dst, convertARGBFused(k, alpha, vY, vCb, vCr), count);
}

void writeHalfARGB(const Writer* w, uint32_t mb, const int16_t* y, const int16_t* cb,
                   const int16_t* cr) {
    Extent e;
    if (!visibleExtent<8, 4>(w, mb, e)) return;
    const RGBConstants k(w);
    for (uint32_t r = 0; r < e.rows; ++r) {
        const HalfRow h = halfRow(e, r);
        uint8_t* dst = e.row(r);
        halfARGBRun(k, dst, y + h.lumaLeft, cb + h.chromaLeft, cr + h.chromaLeft, h.leftCount);
        if (h.rightCount)
            halfARGBRun(k, dst + 16, y + h.lumaRight, cb + h.chromaRight, cr + h.chromaRight,
                        h.rightCount);
    }
}

// A block row of four visible pixels: (v + 257) >> 1 in 16-bit lanes with
// signed saturation, then saturated to 0..255, the same bytes as the scaled
// form at 8 bits. A cut block row: the fused form, pixel by pixel.
inline void halfAYCbCrRun(const YCbCrConstants& k, uint8_t alphaByte, uint8_t* dst,
                          const int16_t* y, const int16_t* cb, const int16_t* cr, uint32_t count) {
    if (count == 4) {
        const __m128i bias = _mm_set1_epi16(257);
        const __m128i Y = _mm_srai_epi16(_mm_adds_epi16(loadInt16x4(y), bias), 1);
        const __m128i Cb = _mm_srai_epi16(_mm_adds_epi16(loadInt16x4(cb), bias), 1);
        const __m128i Cr = _mm_srai_epi16(_mm_adds_epi16(loadInt16x4(cr), bias), 1);
        const __m128i ay = _mm_unpacklo_epi8(_mm_set1_epi8(static_cast<char>(alphaByte)),
                                             _mm_packus_epi16(Y, Y));
        const __m128i cc = _mm_unpacklo_epi8(_mm_packus_epi16(Cb, Cb), _mm_packus_epi16(Cr, Cr));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_unpacklo_epi16(ay, cc));
        return;
    }
    const __m128i px = bytePixels(_mm_set1_epi32(alphaByte),
                                  scaleSampleFused(k, widen(loadInt16x4(y))),
                                  scaleSampleFused(k, widen(loadInt16x4(cb))),
                                  scaleSampleFused(k, widen(loadInt16x4(cr))));
    storeBytePixels(dst, px, count);
}

void writeHalfAYCbCrU8(const Writer* w, uint32_t mb, const int16_t* y, const int16_t* cb,
                       const int16_t* cr) {
    Extent e;
    if (!visibleExtent<8, 4>(w, mb, e)) return;
    const YCbCrConstants k(w);
    const uint8_t alphaByte = static_cast<uint8_t>(w->maxSample & 0xFF);
    for (uint32_t r = 0; r < e.rows; ++r) {
        const HalfRow h = halfRow(e, r);
        uint8_t* dst = e.row(r);
        halfAYCbCrRun(k, alphaByte, dst, y + h.lumaLeft, cb + h.chromaLeft, cr + h.chromaLeft,
                      h.leftCount);
        if (h.rightCount)
            halfAYCbCrRun(k, alphaByte, dst + 16, y + h.lumaRight, cb + h.chromaRight,
                          cr + h.chromaRight, h.rightCount);
    }
}

// --- Quarter size (4 x 4 pixels, 2 x 2 samples per block) -------------------

// Pixels of an ARGB pair (lanes 0 and 1) in the exact fused form, with the
// alpha of each scaled from its stream value.
template <bool Alpha16>
inline __m128i pairPixels(const Writer* w, const uint16_t* alpha, const int16_t* yPair,
                          const int16_t* cbPair, const int16_t* crPair, uint32_t count) {
    const uint32_t a0 = Alpha16 ? ScaleAlpha16(*w, alpha[0]) : ScaleAlpha8(*w, alpha[0]);
    const uint32_t a1 =
        count > 1 ? (Alpha16 ? ScaleAlpha16(*w, alpha[1]) : ScaleAlpha8(*w, alpha[1])) : 0;
    const int16_t y1 = count > 1 ? yPair[1] : 0;
    const int16_t cb1 = count > 1 ? cbPair[1] : 0;
    const int16_t cr1 = count > 1 ? crPair[1] : 0;
    const RGBConstants k(w);
    return convertARGBFused(k, _mm_setr_epi32(static_cast<int>(a0), static_cast<int>(a1), 0, 0),
                            setInt16x4(yPair[0], y1, 0, 0), setInt16x4(cbPair[0], cb1, 0, 0),
                            setInt16x4(crPair[0], cr1, 0, 0));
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
                storeBytePixels(dst + 4 * column,
                                pairPixels<Alpha16>(w, kOpaquePair, y + lumaAt, cb + chromaAt,
                                                    cr + chromaAt, 1),
                                1);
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
                        bytePixels(alpha, scaleSampleFused(k, quarterInt16(y, q.lumaLeft, q.lumaRight)),
                                   scaleSampleFused(k, quarterInt16(cb, q.chromaLeft, q.chromaRight)),
                                   scaleSampleFused(k, quarterInt16(cr, q.chromaLeft, q.chromaRight))),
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
                        wordPixels(alpha, scaleSampleFused(k, quarterFloat(y, q.lumaLeft, q.lumaRight)),
                                   scaleSampleFused(k, quarterFloat(cb, q.chromaLeft, q.chromaRight)),
                                   scaleSampleFused(k, quarterFloat(cr, q.chromaLeft, q.chromaRight))),
                        e.columns);
    }
}

// --- Eighth size (2 x 2 pixels, one sample per block) -----------------------

template <bool Alpha16>
inline void pixelPair(const Writer* w, const uint16_t* alphaPair, const int16_t* yPair,
                      const int16_t* cbPair, const int16_t* crPair, uint8_t* destination) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(destination),
                     pairPixels<Alpha16>(w, alphaPair, yPair, cbPair, crPair, 2));
}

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
                  convertARGBFused(k, byteAlpha(writer), eighthLuma(Y), eighthChroma(Cb),
                                   eighthChroma(Cr)));
}
VINTREL_DECLARE_KERNEL(Write4444EighthAYCbCrU8FromInt16) {
    const int16_t* Y = static_cast<const int16_t*>(y);
    const int16_t* Cb = static_cast<const int16_t*>(cb);
    const int16_t* Cr = static_cast<const int16_t*>(cr);
    const YCbCrConstants k(writer);
    writeEighthU8(writer, mbIndexInSlice,
                  bytePixels(byteAlpha(writer), scaleSampleFused(k, eighthLuma(Y)),
                             scaleSampleFused(k, eighthChroma(Cb)),
                             scaleSampleFused(k, eighthChroma(Cr))));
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
                        wordPixels(alpha, scaleSampleFused(k, _mm_loadu_ps(Y + h.lumaLeft)),
                                   scaleSampleFused(k, _mm_loadu_ps(Cb + h.chromaLeft)),
                                   scaleSampleFused(k, _mm_loadu_ps(Cr + h.chromaLeft))),
                        h.leftCount);
        if (h.rightCount)
            storeWordPixels(dst + 32,
                            wordPixels(alpha, scaleSampleFused(k, _mm_loadu_ps(Y + h.lumaRight)),
                                       scaleSampleFused(k, _mm_loadu_ps(Cb + h.chromaRight)),
                                       scaleSampleFused(k, _mm_loadu_ps(Cr + h.chromaRight))),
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
    const WordPixels px =
        wordPixels(wordAlpha(writer), scaleSampleFused(k, _mm_setr_ps(Y[0], Y[1], Y[2], Y[3])),
                   scaleSampleFused(k, _mm_setr_ps(Cb[0], Cb[2], Cb[1], Cb[3])),
                   scaleSampleFused(k, _mm_setr_ps(Cr[0], Cr[2], Cr[1], Cr[3])));
    uint8_t bytes[4][8];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes[0]), px.p01);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes[2]), px.p23);
    storeEighth<8>(e, bytes);
}

}  // namespace avx2
}  // namespace vintrel
