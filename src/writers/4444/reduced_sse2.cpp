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
#include "writers/common_sse2.h"

namespace vintrel {
namespace sse2 {

namespace {

// The visible rectangle of one macroblock inside the writer's view.
struct Extent {
    uint32_t columns;  // 1..N visible columns
    uint32_t rows;     // 1..N visible rows
    uint8_t* base;     // pixel (0, 0) of the macroblock
    ptrdiff_t pitch;
    uint8_t* row(uint32_t r) const { return base + pitch * static_cast<ptrdiff_t>(r); }
};

// False when nothing of the macroblock is visible; a macroblock that starts at
// or past the view's width writes nothing. The start column is formed in 64
// bits so that no index can wrap back into the view.
template <uint32_t N, size_t BytesPerPixel>
bool visibleExtent(const Writer* w, uint32_t mbIndexInSlice, Extent& e) {
    const uint64_t first = static_cast<uint64_t>(mbIndexInSlice) * N;
    const uint64_t width = w->output.width;
    if (first >= width || w->output.height == 0) return false;
    e.columns = width - first < N ? static_cast<uint32_t>(width - first) : N;
    e.rows = w->output.height < N ? static_cast<uint32_t>(w->output.height) : N;
    e.base = static_cast<uint8_t*>(w->output.baseAddress) +
             static_cast<ptrdiff_t>(first * BytesPerPixel);
    e.pitch = w->output.rowBytes;
    return true;
}

// --- Lane helpers -----------------------------------------------------------

inline __m128i loadInt16x4(const int16_t* p) {
    __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
}
inline __m128i setInt16x4(int16_t a, int16_t b, int16_t c, int16_t d) {
    return _mm_setr_epi32(a, b, c, d);
}

struct Limits {
    __m128 lo, hi;
    explicit Limits(const Writer* w)
        : lo(_mm_set1_ps(static_cast<float>(w->minSample))), hi(_mm_set1_ps(w->maxSampleFloat)) {}
};

// A, B, C, D bytes of four pixels (each lane's low byte) as four pixel words.
inline __m128i bytePixels(__m128i a, __m128i b, __m128i c, __m128i d) {
    const __m128i m = _mm_set1_epi32(0xFF);
    return _mm_or_si128(
        _mm_or_si128(_mm_and_si128(a, m), _mm_slli_epi32(_mm_and_si128(b, m), 8)),
        _mm_or_si128(_mm_slli_epi32(_mm_and_si128(c, m), 16), _mm_slli_epi32(d, 24)));
}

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

// A, Y', Cb, Cr 16-bit words of four pixels, as two registers of two pixels.
struct WordPixels {
    __m128i p01, p23;
};
inline WordPixels wordPixels(__m128i a, __m128i y, __m128i cb, __m128i cr) {
    const __m128i ay = _mm_or_si128(a, _mm_slli_epi32(y, 16));
    const __m128i cc = _mm_or_si128(cb, _mm_slli_epi32(cr, 16));
    return {_mm_unpacklo_epi32(ay, cc), _mm_unpackhi_epi32(ay, cc)};
}
inline void storeWordPixels(uint8_t* dst, WordPixels px, uint32_t count) {
    if (count == 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), px.p01);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), px.p23);
        return;
    }
    if (count >= 1) _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), px.p01);
    if (count >= 2) _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 8), _mm_srli_si128(px.p01, 8));
    if (count >= 3) _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 16), px.p23);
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

inline __m128i byteAlpha(const Writer* w) { return _mm_set1_epi32(w->maxSample & 0xFF); }
inline __m128i wordAlpha(const Writer* w) { return _mm_set1_epi32(w->maxSample & 0xFFFF); }

// --- Half size (8 x 8 pixels, 4 x 4 samples per block) ----------------------

// Row r of the half-size macroblock: the two block rows it reads. Luma blocks
// are TL, TR, BL, BR, chroma blocks TL, BL, TR, BR.
struct HalfRow {
    uint32_t lumaLeft, lumaRight, chromaLeft, chromaRight;  // sample offsets
    uint32_t leftCount, rightCount;                        // visible pixels per block row
};
inline HalfRow halfRow(const Extent& e, uint32_t r) {
    const bool top = r < 4;
    const uint32_t inBlock = 4 * (r & 3);
    HalfRow h;
    h.lumaLeft = (top ? 0 : 32) + inBlock;
    h.lumaRight = (top ? 16 : 48) + inBlock;
    h.chromaLeft = (top ? 0 : 16) + inBlock;
    h.chromaRight = (top ? 32 : 48) + inBlock;
    h.leftCount = e.columns < 4 ? e.columns : 4;
    h.rightCount = e.columns > 4 ? e.columns - 4 : 0;
    return h;
}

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

// The four samples of row r: two from the left block, two from the right.
struct QuarterRow {
    uint32_t lumaLeft, lumaRight, chromaLeft, chromaRight;  // sample offsets
};
inline QuarterRow quarterRow(uint32_t r) {
    const bool top = r < 2;
    const uint32_t inBlock = 2 * (r & 1);
    return {(top ? 0u : 8u) + inBlock, (top ? 4u : 12u) + inBlock, (top ? 0u : 4u) + inBlock,
            (top ? 8u : 12u) + inBlock};
}
inline __m128i quarterInt16(const int16_t* s, uint32_t left, uint32_t right) {
    return setInt16x4(s[left], s[left + 1], s[right], s[right + 1]);
}
inline __m128 quarterFloat(const float* s, uint32_t left, uint32_t right) {
    return _mm_setr_ps(s[left], s[left + 1], s[right], s[right + 1]);
}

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

// Pixel (r, c) reads y[2r + c] and chroma [2c + r]: the four pixels in the
// lane order (0, 0), (0, 1), (1, 0), (1, 1).
inline __m128i eighthLuma(const int16_t* s) { return setInt16x4(s[0], s[1], s[2], s[3]); }
inline __m128i eighthChroma(const int16_t* s) { return setInt16x4(s[0], s[2], s[1], s[3]); }

// Stores the visible pixels of the 2 x 2 macroblock from four lanes.
template <size_t BytesPerPixel>
inline void storeEighth(const Extent& e, const uint8_t (&px)[4][BytesPerPixel]) {
    for (uint32_t r = 0; r < e.rows; ++r)
        std::memcpy(e.row(r), px[2 * r], BytesPerPixel * e.columns);
}

void writeEighthU8(const Writer* w, uint32_t mb, __m128i pixels) {
    Extent e;
    if (!visibleExtent<2, 4>(w, mb, e)) return;
    uint8_t px[4][4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(px), pixels);
    storeEighth<4>(e, px);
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
