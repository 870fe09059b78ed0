// Full-size kernels of the 4:4:4:4 writer (4:4:4 frames with alpha) for the
// SSE2 path: one macroblock of float Y'CbCr samples plus its window of the
// slice's alpha plane to four samples per pixel, alpha first, as bytes
// (8-bit output) or native 16-bit words.
//
// Every visible pixel goes through the same lane-wise arithmetic. A block row
// (eight pixels of one quarter) that lies wholly inside the view is converted
// and stored straight into the caller's buffer; a block row cut by the view's
// right edge is gathered into a small stack copy, converted the same way and
// only its visible pixels are copied out, so no store ever leaves the view.
#include <emmintrin.h>

#include <cstring>

#include "writers/4444/kernels4444.h"
#include "writers/common_sse2.h"
#include "writers/macroblock_cut.h"
#include "writers/prefetch.h"

namespace vintrel {
namespace sse2 {

namespace {

enum class Colour { ARGB, YCbCr };

// The two ways of adding the terms of G: (y + gFromCb*cb) + gFromCr*cr, or
// y + (gFromCb*cb + gFromCr*cr). They differ in the last bit for some pixels.
enum class GOrder { CbFirst, ChromaFirst };

// floor(p / D) for every unsigned 32-bit p (exact over the whole 32-bit range
// for both divisors).
template <unsigned D>
inline __m128i divideAlpha(__m128i p) {
    static_assert(D == 255 || D == 65535, "alpha divisor");
    return D == 255 ? divide255(p) : divide65535(p);
}

// Clamps to [minSample, maxSample] in float (NaN gives minSample: maxps
// returns its second operand when unordered), then truncates. minSample is 0,
// so the clamped value is never negative and truncation is its floor; with
// integer bounds, flooring the clamped value equals clamping the floor, and
// the conversion never sees an out-of-range value.
inline __m128i clampFloor(__m128 t, __m128 lo, __m128 hi) {
    return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(t, lo), hi));
}

// The low 16 bits of each 32-bit lane of lo (lanes 0-3) and hi (lanes 4-7),
// as eight words.
inline __m128i packLow16(__m128i lo, __m128i hi) {
    lo = _mm_srai_epi32(_mm_slli_epi32(lo, 16), 16);
    hi = _mm_srai_epi32(_mm_slli_epi32(hi, 16), 16);
    return _mm_packs_epi32(lo, hi);
}

// Per-call constants, loaded once from the writer's fields.
struct Constants {
    __m128 lo, hi;          // minSample, maxSample
    __m128 scale, offset;   // ARGB: rgbScale, rgbOffset + 0.5; Y'CbCr: ycbcrScale, 0.5
    __m128 rFromCr, gFromCb, gFromCr, bFromCb;
    __m128i maxSample16;    // maxSample as eight words, the alpha multiplier

    Constants(const Writer& w, Colour c) {
        lo = _mm_set1_ps(static_cast<float>(w.minSample));
        hi = _mm_set1_ps(static_cast<float>(w.maxSample));
        if (c == Colour::ARGB) {
            scale = _mm_set1_ps(w.rgbScale);
            offset = _mm_set1_ps(w.rgbOffset + 0.5f);
        } else {
            scale = _mm_set1_ps(w.ycbcrScale);
            offset = _mm_set1_ps(0.5f);
        }
        rFromCr = _mm_set1_ps(w.rFromCr);
        gFromCb = _mm_set1_ps(w.gFromCb);
        gFromCr = _mm_set1_ps(w.gFromCr);
        bFromCb = _mm_set1_ps(w.bFromCb);
        maxSample16 = _mm_set1_epi16(static_cast<short>(static_cast<uint16_t>(w.maxSample)));
    }
};

struct Colours4 {
    __m128i c1, c2, c3;  // R, G, B or Y', Cb, Cr of four pixels, clamped integers
};

// ConvertYCbCrToRGB of four pixels: double-precision normalisation, then
// single-precision sums and range, every operation rounded on its own.
template <GOrder G>
inline Colours4 convertRGB4(const Constants& k, const float* y, const float* cb, const float* cr) {
    const __m128 yn = normalizeLumaDouble(_mm_loadu_ps(y));
    const __m128 cbn = normalizeChromaDouble(_mm_loadu_ps(cb));
    const __m128 crn = normalizeChromaDouble(_mm_loadu_ps(cr));
    const __m128 r = addWeighted(yn, k.rFromCr, crn);
    const __m128 g = G == GOrder::CbFirst ? greenCbFirst(yn, cbn, crn, k.gFromCb, k.gFromCr)
                                          : greenChromaFirst(yn, cbn, crn, k.gFromCb, k.gFromCr);
    const __m128 b = addWeighted(yn, k.bFromCb, cbn);
    Colours4 out;
    out.c1 = clampFloor(scaleRGB(r, k.scale, k.offset), k.lo, k.hi);
    out.c2 = clampFloor(scaleRGB(g, k.scale, k.offset), k.lo, k.hi);
    out.c3 = clampFloor(scaleRGB(b, k.scale, k.offset), k.lo, k.hi);
    return out;
}

// ScaleYCbCrSample of four samples: (v + 256) * ycbcrScale + 0.5, each step
// rounded to single precision.
inline __m128i scaleYCbCr4(const Constants& k, const float* v) {
    return clampFloor(scaleYCbCr(_mm_loadu_ps(v), k.scale), k.lo, k.hi);
}

template <Colour C, GOrder G>
inline Colours4 convert4(const Constants& k, const float* y, const float* cb, const float* cr) {
    if (C == Colour::ARGB) return convertRGB4<G>(k, y, cb, cr);
    Colours4 out;
    out.c1 = scaleYCbCr4(k, y);
    out.c2 = scaleYCbCr4(k, cb);
    out.c3 = scaleYCbCr4(k, cr);
    return out;
}

// Two pixels' words A c1 c2 c3 from 32-bit lanes (A | c1 << 16) and
// (c2 | c3 << 16): the upper halves of the A lanes are zero, and the colours
// lie in [0, maxSample], within 16 bits.
inline __m128i wordLanes(__m128i low, __m128i high) {
    return _mm_or_si128(low, _mm_slli_epi32(high, 16));
}

// Eight pixels (one block row): samples y, cb, cr and alpha values a, stored
// as 32 bytes (8-bit output) or 64 bytes (16-bit words) at dst. UnitAlpha:
// maxSample equals the alpha divisor D, so that the quotient below is the
// plane value itself.
template <Colour C, bool Words, unsigned D, GOrder G, bool UnitAlpha>
inline void convertRun8(const Constants& k, const float* y, const float* cb, const float* cr,
                        const uint16_t* a, uint8_t* dst) {
    // Alpha: the exact unsigned product a * maxSample (from 16-bit halves),
    // then the exact quotient in 32-bit lanes; only its low bits are stored.
    const __m128i a16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    __m128i aLo, aHi;
    if (UnitAlpha) {
        aLo = _mm_unpacklo_epi16(a16, _mm_setzero_si128());
        aHi = _mm_unpackhi_epi16(a16, _mm_setzero_si128());
    } else {
        const __m128i pLo = _mm_mullo_epi16(a16, k.maxSample16);
        const __m128i pHi = _mm_mulhi_epu16(a16, k.maxSample16);
        aLo = divideAlpha<D>(_mm_unpacklo_epi16(pLo, pHi));
        aHi = divideAlpha<D>(_mm_unpackhi_epi16(pLo, pHi));
    }

    const Colours4 p0 = convert4<C, G>(k, y, cb, cr);
    const Colours4 p1 = convert4<C, G>(k, y + 4, cb + 4, cr + 4);

    if (Words) {
        // A quotient by 65535 is at most maxSample; one by 255 can exceed 16
        // bits and keeps its low 16.
        if (!UnitAlpha && D == 255) {
            const __m128i low16 = _mm_set1_epi32(0xFFFF);
            aLo = _mm_and_si128(aLo, low16);
            aHi = _mm_and_si128(aHi, low16);
        }
        const __m128i a1Lo = wordLanes(aLo, p0.c1), c23Lo = wordLanes(p0.c2, p0.c3);
        const __m128i a1Hi = wordLanes(aHi, p1.c1), c23Hi = wordLanes(p1.c2, p1.c3);
        __m128i* out = reinterpret_cast<__m128i*>(dst);
        _mm_storeu_si128(out + 0, _mm_unpacklo_epi32(a1Lo, c23Lo));
        _mm_storeu_si128(out + 1, _mm_unpackhi_epi32(a1Lo, c23Lo));
        _mm_storeu_si128(out + 2, _mm_unpacklo_epi32(a1Hi, c23Hi));
        _mm_storeu_si128(out + 3, _mm_unpackhi_epi32(a1Hi, c23Hi));
    } else {
        const __m128i alphaWords = UnitAlpha ? a16 : packLow16(aLo, aHi);
        // Colours lie in 0..255; the alpha byte is the low 8 bits of A.
        const __m128i aBytes = _mm_and_si128(alphaWords, _mm_set1_epi16(0xFF));
        const __m128i a1 = _mm_packus_epi16(aBytes, _mm_packs_epi32(p0.c1, p1.c1));
        const __m128i c23 = _mm_packus_epi16(_mm_packs_epi32(p0.c2, p1.c2),
                                             _mm_packs_epi32(p0.c3, p1.c3));
        const __m128i ac2 = _mm_unpacklo_epi8(a1, c23);  // A0 c2_0 A1 c2_1 ...
        const __m128i c13 = _mm_unpackhi_epi8(a1, c23);  // c1_0 c3_0 c1_1 c3_1 ...
        __m128i* out = reinterpret_cast<__m128i*>(dst);
        _mm_storeu_si128(out + 0, _mm_unpacklo_epi8(ac2, c13));
        _mm_storeu_si128(out + 1, _mm_unpackhi_epi8(ac2, c13));
    }
}

// One block row of n visible pixels (1 to 8).
template <Colour C, bool Words, unsigned D, GOrder WholeOrder, GOrder CutOrder, bool UnitAlpha>
inline void writeBlockRow(const Constants& k, unsigned n, const float* y, const float* cb,
                          const float* cr, const uint16_t* a, uint8_t* dst) {
    constexpr size_t kPixelBytes = Words ? 8 : 4;
    if (n == 8) {
        convertRun8<C, Words, D, WholeOrder, UnitAlpha>(k, y, cb, cr, a, dst);
        return;
    }
    // Only the visible samples and alpha values are read; the padding lanes
    // are converted and discarded.
    alignas(16) float ty[8] = {}, tcb[8] = {}, tcr[8] = {};
    alignas(16) uint16_t ta[8] = {};
    alignas(16) uint8_t out[8 * kPixelBytes];
    for (unsigned i = 0; i < n; ++i) {
        ty[i] = y[i];
        tcb[i] = cb[i];
        tcr[i] = cr[i];
        ta[i] = a[i];
    }
    convertRun8<C, Words, D, CutOrder, UnitAlpha>(k, ty, tcb, tcr, ta, out);
    std::memcpy(dst, out, n * kPixelBytes);
}

using AlphaWriter = Slice4444MacroblockWriter<0, float>;

template <Colour C, bool Words, unsigned D, GOrder WholeOrder, GOrder CutOrder, bool UnitAlpha>
inline void writeMacroblock4444(const AlphaWriter& w, uint32_t mbIndexInSlice, const void* yv,
                                const void* cbv, const void* crv, const uint16_t* alphaPlane) {
    constexpr size_t kPixelBytes = Words ? 8 : 4;
    MacroblockCut cut;
    if (!cutMacroblock(w, mbIndexInSlice, 16, kPixelBytes, cut)) return;
    const uint32_t left = cut.leftColumns(8), right = cut.rightColumns(8);
    const float* y = static_cast<const float*>(yv);
    const float* cb = static_cast<const float*>(cbv);
    const float* cr = static_cast<const float*>(crv);
    const uint16_t* const alpha = alphaPlane + 16u * static_cast<size_t>(mbIndexInSlice);
    const Constants k(w, C);

    for (uint32_t r = 0; r < cut.rows; ++r) {
        const size_t bottom = r >> 3;
        const size_t inBlock = (r & 7u) * 8u;
        // Luma blocks TL, TR, BL, BR; chroma blocks TL, BL, TR, BR.
        const float* yRow = y + bottom * 128 + inBlock;
        const size_t cOff = bottom * 64 + inBlock;
        uint8_t* dst = cut.row(r);
        prefetchAhead<16 * kPixelBytes>(dst);
        const uint16_t* aRow = alpha + static_cast<size_t>(r) * w.alphaRowStride;
        writeBlockRow<C, Words, D, WholeOrder, CutOrder, UnitAlpha>(k, left, yRow, cb + cOff,
                                                                    cr + cOff, aRow, dst);
        if (right != 0)
            writeBlockRow<C, Words, D, WholeOrder, CutOrder, UnitAlpha>(
                k, right, yRow + 64, cb + cOff + 128, cr + cOff + 128, aRow + 8,
                dst + 8 * kPixelBytes);
    }
}

template <Colour C, bool Words, unsigned D, GOrder WholeOrder, GOrder CutOrder>
void writeMacroblock4444(const Writer* writer, uint32_t mbIndexInSlice, const void* y,
                         const void* cb, const void* cr, const uint16_t* alphaPlane) {
    const AlphaWriter& w = *static_cast<const AlphaWriter*>(writer);
    // Calls the decoder never makes (reduced size, no alpha plane, a
    // macroblock at or past the right edge) write nothing.
    if (w.output.downscaleLog2 != 0 || alphaPlane == nullptr) return;
    // A unit alpha scale is possible only where the output's words or bytes
    // match the stream alpha's depth.
    if ((Words == (D == 65535)) && static_cast<uint32_t>(w.maxSample) == D)
        writeMacroblock4444<C, Words, D, WholeOrder, CutOrder, Words == (D == 65535)>(
            w, mbIndexInSlice, y, cb, cr, alphaPlane);
    else
        writeMacroblock4444<C, Words, D, WholeOrder, CutOrder, false>(w, mbIndexInSlice, y, cb,
                                                                      cr, alphaPlane);
}

constexpr GOrder kCb = GOrder::CbFirst;
constexpr GOrder kChroma = GOrder::ChromaFirst;

}  // namespace

// ARGB words: G adds its two chroma terms first in whole block rows and adds
// the Cb term to y first in cut block rows.
VINTREL_DEFINE_KERNEL(Write4444ARGBU16A16,
                      writeMacroblock4444<Colour::ARGB, true, 65535, kChroma, kCb>)
VINTREL_DEFINE_KERNEL(Write4444ARGBU16A8,
                      writeMacroblock4444<Colour::ARGB, true, 255, kChroma, kCb>)
VINTREL_DEFINE_KERNEL(Write4444AYCbCrU16A16,
                      writeMacroblock4444<Colour::YCbCr, true, 65535, kCb, kCb>)
VINTREL_DEFINE_KERNEL(Write4444AYCbCrU16A8, writeMacroblock4444<Colour::YCbCr, true, 255, kCb, kCb>)
// ARGB bytes: G always adds the Cb term to y first.
VINTREL_DEFINE_KERNEL(Write4444ARGBU8A16, writeMacroblock4444<Colour::ARGB, false, 65535, kCb, kCb>)
VINTREL_DEFINE_KERNEL(Write4444ARGBU8A8, writeMacroblock4444<Colour::ARGB, false, 255, kCb, kCb>)
VINTREL_DEFINE_KERNEL(Write4444AYCbCrU8A16,
                      writeMacroblock4444<Colour::YCbCr, false, 65535, kCb, kCb>)
VINTREL_DEFINE_KERNEL(Write4444AYCbCrU8A8, writeMacroblock4444<Colour::YCbCr, false, 255, kCb, kCb>)

}  // namespace sse2
}  // namespace vintrel
