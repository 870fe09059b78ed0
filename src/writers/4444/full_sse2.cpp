// SPDX-License-Identifier: BSD-2-Clause
// Full-size kernels of the 4:4:4:4 writer (4:4:4 frames with alpha) for the
// SSE2 path, from float and from signed 16-bit samples: one macroblock of
// Y'CbCr samples plus its window of the slice's alpha plane to four samples
// per pixel, alpha first, as bytes (8-bit output) or native 16-bit words.
//
// Every visible pixel goes through the writer's recipes lane by lane
// (YCbCrRecipe, RGBRecipe: the scalar operations in the same order, each
// rounded on its own) and alpha through the exact integer ScaleAlpha. A
// half-row (eight pixels of one block row) that lies wholly inside the view
// is converted and stored straight into the caller's buffer; a half-row cut
// by the view's right edge is gathered into a small stack copy, converted the
// same way and only its visible pixels are copied out, so no store ever
// leaves the view. The word kernels of R'G'B' sum G's two chroma products
// first in a whole half-row and add the Cb product to y first in a cut one;
// every other kernel always takes the second order.
#include <emmintrin.h>

#include <cstring>

#include "writers/4444/full_layout.h"
#include "writers/4444/kernels4444.h"
#include "writers/common_sse2.h"

namespace vintrel {
namespace sse2 {

namespace {

using Writer4444 = Slice4444MacroblockWriter<SSE2, float>;

inline __m128 loadSamples4(const float* p) { return _mm_loadu_ps(p); }
inline __m128 loadSamples4(const int16_t* p) { return load4(p); }

// floor(p / D) for every unsigned 32-bit p (exact over the whole 32-bit range
// for both divisors).
template <unsigned D>
inline __m128i divideAlpha(__m128i p) {
    static_assert(D == 255 || D == 65535, "alpha divisor");
    return D == 255 ? divide255(p) : divide65535(p);
}

// The low 16 bits of each 32-bit lane of lo (lanes 0-3) and hi (lanes 4-7),
// as eight words.
inline __m128i packLow16(__m128i lo, __m128i hi) {
    lo = _mm_srai_epi32(_mm_slli_epi32(lo, 16), 16);
    hi = _mm_srai_epi32(_mm_slli_epi32(hi, 16), 16);
    return _mm_packs_epi32(lo, hi);
}

// Two pixels' words A c1 c2 c3 from 32-bit lanes (A | c1 << 16) and
// (c2 | c3 << 16): the upper halves of the A lanes are zero, and the colours
// lie in [0, maxSample], within 16 bits.
inline __m128i wordLanes(__m128i low, __m128i high) {
    return _mm_or_si128(low, _mm_slli_epi32(high, 16));
}

// The per-call constants: the recipe (YCbCrRecipe or RGBRecipe) and maxSample
// as eight words, the alpha multiplier.
template <typename Recipe>
struct Constants {
    Recipe recipe;
    __m128i maxSample16;
    explicit Constants(const Writer4444& w)
        : recipe(w),
          maxSample16(_mm_set1_epi16(static_cast<short>(static_cast<uint16_t>(w.maxSample)))) {}
};

// Eight pixels (one half-row): samples y, cb, cr and alpha values a, stored as
// 32 bytes (8-bit output) or 64 bytes (16-bit words) at dst. UnitAlpha:
// maxSample equals the alpha divisor D, so that the quotient below is the
// plane value itself.
template <typename Out, unsigned D, bool UnitAlpha, typename Recipe, typename Sample>
__attribute__((always_inline)) inline void convertRun8(const Constants<Recipe>& k, const Sample* y,
                                                       const Sample* cb, const Sample* cr,
                                                       const uint16_t* a, uint8_t* dst,
                                                       bool chromaFirst) {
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

    __m128i c[2][3];  // R, G, B or Y', Cb, Cr of pixels 0-3 and 4-7
    for (int i = 0; i < 2; ++i)
        k.recipe.convert(loadSamples4(y + 4 * i), loadSamples4(cb + 4 * i),
                         loadSamples4(cr + 4 * i), chromaFirst, c[i][0], c[i][1], c[i][2]);

    __m128i* out = reinterpret_cast<__m128i*>(dst);
    if (sizeof(Out) == 2) {
        // A quotient by 65535 is at most maxSample; one by 255 can exceed 16
        // bits and keeps its low 16.
        if (!UnitAlpha && D == 255) {
            const __m128i low16 = _mm_set1_epi32(0xFFFF);
            aLo = _mm_and_si128(aLo, low16);
            aHi = _mm_and_si128(aHi, low16);
        }
        const __m128i a1Lo = wordLanes(aLo, c[0][0]), c23Lo = wordLanes(c[0][1], c[0][2]);
        const __m128i a1Hi = wordLanes(aHi, c[1][0]), c23Hi = wordLanes(c[1][1], c[1][2]);
        _mm_storeu_si128(out + 0, _mm_unpacklo_epi32(a1Lo, c23Lo));
        _mm_storeu_si128(out + 1, _mm_unpackhi_epi32(a1Lo, c23Lo));
        _mm_storeu_si128(out + 2, _mm_unpacklo_epi32(a1Hi, c23Hi));
        _mm_storeu_si128(out + 3, _mm_unpackhi_epi32(a1Hi, c23Hi));
    } else {
        const __m128i alphaWords = UnitAlpha ? a16 : packLow16(aLo, aHi);
        // Colours lie in 0..255; the alpha byte is the low 8 bits of A.
        const __m128i aBytes = _mm_and_si128(alphaWords, _mm_set1_epi16(0xFF));
        const __m128i a1 = _mm_packus_epi16(aBytes, _mm_packs_epi32(c[0][0], c[1][0]));
        const __m128i c23 =
            _mm_packus_epi16(_mm_packs_epi32(c[0][1], c[1][1]), _mm_packs_epi32(c[0][2], c[1][2]));
        const __m128i ac2 = _mm_unpacklo_epi8(a1, c23);  // A0 c2_0 A1 c2_1 ...
        const __m128i c13 = _mm_unpackhi_epi8(a1, c23);  // c1_0 c3_0 c1_1 c3_1 ...
        _mm_storeu_si128(out + 0, _mm_unpacklo_epi8(ac2, c13));
        _mm_storeu_si128(out + 1, _mm_unpackhi_epi8(ac2, c13));
    }
}

// A half-row cut to n visible pixels (1 to 7): only its visible samples and
// alpha values are read, into a padded copy whose padding lanes are converted
// and discarded. Kept out of line: only the last macroblock of a row that the
// frame's right edge cuts takes it.
template <typename Out, unsigned D, bool UnitAlpha, typename Recipe, typename Sample>
__attribute__((noinline)) void writeCutHalfRow(const Constants<Recipe>& k, const Sample* y,
                                               const Sample* cb, const Sample* cr,
                                               const uint16_t* a, uint32_t n, uint8_t* dst) {
    constexpr size_t kPixelBytes = 4 * sizeof(Out);
    alignas(16) Sample ty[8] = {}, tcb[8] = {}, tcr[8] = {};
    alignas(16) uint16_t ta[8] = {};
    alignas(16) uint8_t out[8 * kPixelBytes];
    for (uint32_t i = 0; i < n; ++i) {
        ty[i] = y[i];
        tcb[i] = cb[i];
        tcr[i] = cr[i];
        ta[i] = a[i];
    }
    convertRun8<Out, D, UnitAlpha>(k, ty, tcb, tcr, ta, out, false);
    std::memcpy(dst, out, n * kPixelBytes);
}

// One half-row of n visible pixels (1 to 8).
template <typename Out, unsigned D, bool UnitAlpha, typename Recipe, typename Sample>
inline void writeHalfRow(const Constants<Recipe>& k, const Sample* y, const Sample* cb,
                         const Sample* cr, const uint16_t* a, uint32_t n, uint8_t* dst) {
    if (n == 8)
        convertRun8<Out, D, UnitAlpha>(k, y, cb, cr, a, dst, sizeof(Out) == 2);
    else
        writeCutHalfRow<Out, D, UnitAlpha>(k, y, cb, cr, a, n, dst);
}

// Every visible half-row of the macroblock; the float kernels are those the
// decoder calls (forEachHalfRow4444).
template <typename Out, unsigned D, bool UnitAlpha, typename Recipe, typename Sample>
inline void writeMacroblock(const Writer4444& w, uint32_t mb, const void* y, const void* cb,
                            const void* cr, const uint16_t* alphaPlane) {
    constexpr bool kDecoderPath = sizeof(Sample) == sizeof(float);
    const Constants<Recipe> k(w);
    forEachHalfRow4444<Sample, Out, kDecoderPath>(
        w, mb, y, cb, cr, alphaPlane,
        [&k](uint8_t* dst, const Sample* ys, const Sample* cbs, const Sample* crs,
             const uint16_t* as,
             uint32_t n) { writeHalfRow<Out, D, UnitAlpha>(k, ys, cbs, crs, as, n, dst); });
}

template <typename Out, typename Recipe, bool A16, typename Sample>
void writeKernel(const Writer* writer, uint32_t mb, const void* y, const void* cb, const void* cr,
                 const uint16_t* alphaPlane) {
    const Writer4444& w = *static_cast<const Writer4444*>(writer);
    // A call without an alpha plane (the decoder never makes one) writes
    // nothing.
    if (alphaPlane == nullptr) return;
    constexpr unsigned D = A16 ? 65535 : 255;
    // A unit alpha scale is possible only where the output's words or bytes
    // match the stream alpha's depth.
    constexpr bool kMatching = (sizeof(Out) == 2) == A16;
    if (kMatching && static_cast<uint32_t>(w.maxSample) == D)
        writeMacroblock<Out, D, kMatching, Recipe, Sample>(w, mb, y, cb, cr, alphaPlane);
    else
        writeMacroblock<Out, D, false, Recipe, Sample>(w, mb, y, cb, cr, alphaPlane);
}

template <typename Out, typename Recipe, bool A16>
void writeFromFloat(const Writer* writer, uint32_t mb, const void* y, const void* cb,
                    const void* cr, const uint16_t* alphaPlane) {
    writeKernel<Out, Recipe, A16, float>(writer, mb, y, cb, cr, alphaPlane);
}
template <typename Out, typename Recipe, bool A16>
void writeFromInt16(const Writer* writer, uint32_t mb, const void* y, const void* cb,
                    const void* cr, const uint16_t* alphaPlane) {
    writeKernel<Out, Recipe, A16, int16_t>(writer, mb, y, cb, cr, alphaPlane);
}

}  // namespace

VINTREL_DEFINE_KERNEL(Write4444ARGBU16A16, writeFromFloat<uint16_t, RGBRecipe, true>)
VINTREL_DEFINE_KERNEL(Write4444ARGBU16A8, writeFromFloat<uint16_t, RGBRecipe, false>)
VINTREL_DEFINE_KERNEL(Write4444AYCbCrU16A16, writeFromFloat<uint16_t, YCbCrRecipe, true>)
VINTREL_DEFINE_KERNEL(Write4444AYCbCrU16A8, writeFromFloat<uint16_t, YCbCrRecipe, false>)
VINTREL_DEFINE_KERNEL(Write4444ARGBU8A16, writeFromFloat<uint8_t, RGBRecipe, true>)
VINTREL_DEFINE_KERNEL(Write4444ARGBU8A8, writeFromFloat<uint8_t, RGBRecipe, false>)
VINTREL_DEFINE_KERNEL(Write4444AYCbCrU8A16, writeFromFloat<uint8_t, YCbCrRecipe, true>)
VINTREL_DEFINE_KERNEL(Write4444AYCbCrU8A8, writeFromFloat<uint8_t, YCbCrRecipe, false>)
VINTREL_DEFINE_KERNEL(Write4444ARGBU16A16FromInt16, writeFromInt16<uint16_t, RGBRecipe, true>)
VINTREL_DEFINE_KERNEL(Write4444ARGBU16A8FromInt16, writeFromInt16<uint16_t, RGBRecipe, false>)
VINTREL_DEFINE_KERNEL(Write4444AYCbCrU16A16FromInt16, writeFromInt16<uint16_t, YCbCrRecipe, true>)
VINTREL_DEFINE_KERNEL(Write4444AYCbCrU16A8FromInt16, writeFromInt16<uint16_t, YCbCrRecipe, false>)
VINTREL_DEFINE_KERNEL(Write4444ARGBU8A16FromInt16, writeFromInt16<uint8_t, RGBRecipe, true>)
VINTREL_DEFINE_KERNEL(Write4444ARGBU8A8FromInt16, writeFromInt16<uint8_t, RGBRecipe, false>)
VINTREL_DEFINE_KERNEL(Write4444AYCbCrU8A16FromInt16, writeFromInt16<uint8_t, YCbCrRecipe, true>)
VINTREL_DEFINE_KERNEL(Write4444AYCbCrU8A8FromInt16, writeFromInt16<uint8_t, YCbCrRecipe, false>)

}  // namespace sse2
}  // namespace vintrel
