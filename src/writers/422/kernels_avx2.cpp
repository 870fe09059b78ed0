// SPDX-License-Identifier: BSD-2-Clause
// The "CbY'CrY'" kernels of the AVX2 4:2:2 writer, full and reduced size.
//
// Float and 16-bit samples are converted as (v + 256) * ycbcrScale + 0.5 in
// one fused multiply-add, then clamped in float to [0, maxSample] (NaN goes
// to 0) and truncated. On the clamped range truncation is rounding down, so
// every path (whole runs, groups, pairs, the odd pixel) stores what rounding
// down and clamping to [minSample, maxSample] gives, and a huge sample stores
// maxSample instead of reaching an out-of-range conversion. Whole rows of
// full-size macroblocks leave the lower clamp to the unsigned saturating
// pack of the converted integers, which stores the same 0 for every value
// below 0 and for NaN. The 8-bit kernels
// from 16-bit samples use the integer form (v + 257) >> 1 with saturation,
// which equals the float steps at 8 bits for every 16-bit input.
//
// Complete runs are stored with vector stores; the visible part of a cut row
// is copied sample by sample, so nothing right of the view's width changes.
#include <immintrin.h>

#include <cstring>

#include "writers/422/kernels422.h"
#include "writers/422/kernels_layout.h"
#include "writers/common_avx2.h"
#include "writers/macroblock_cut.h"
#include "writers/prefetch.h"

namespace vintrel {
namespace avx2 {

namespace {

using Conv = ConvOf<YCbCrFusedRecipe>;

inline __m256i convert8(__m256 v, const Conv& k) { return k.recipe.sample(v); }

// (v + 257) >> 1 in saturating 16-bit arithmetic, per sample; the pack to
// bytes then saturates to [0, 255].
inline __m128i intForm(__m128i s) { return halveToByte(s); }

inline __m128i load128(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void store256(uint8_t* d, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), v);
}
inline void store128(uint8_t* d, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v); }

// 16 converted samples (two vectors of eight, each in [0, 65535]) to words
// in sample order.
inline __m256i packWords(__m256i a, __m256i b) {
    return _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xD8);
}
// Eight converted samples to eight words.
inline __m128i packWords8(__m256i a) {
    return _mm_packus_epi32(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
}

inline __m256 widen8(__m128i s) { return _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(s)); }

// Stores the first n bytes of v: the whole vector when n is its size, else
// a spilled copy piece by piece, so that no byte past n is written.
inline void storePrefix(uint8_t* d, __m128i v, unsigned n) {
    if (n == 16) return store128(d, v);
    alignas(16) uint8_t tmp[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(tmp), v);
    copyPrefix<16>(d, tmp, n);
}
inline void storePrefix(uint8_t* d, __m256i v, unsigned n) {
    if (n == 32) return store256(d, v);
    alignas(32) uint8_t tmp[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(tmp), v);
    copyPrefix<32>(d, tmp, n);
}

// Pixels [first, first + n) of a half row by the float steps, sample by
// sample (words or bytes); pixel p takes y[p] and chroma index p / 2.
template <typename In>
inline void writePixels(const Conv& k, const In* cb, const In* y, const In* cr, unsigned first,
                        unsigned n, size_t bytesPerSample, uint8_t* d) {
    for (unsigned p = first; p < first + n; ++p) {
        const uint32_t c = k.one(static_cast<float>((p & 1) ? cr[p / 2] : cb[p / 2]));
        const uint32_t l = k.one(static_cast<float>(y[p]));
        if (bytesPerSample == 2) {
            storeWord(d + 4 * p, c);
            storeWord(d + 4 * p + 2, l);
        } else {
            d[2 * p] = static_cast<uint8_t>(c);
            d[2 * p + 1] = static_cast<uint8_t>(l);
        }
    }
}

// --- full size, float samples ----------------------------------------------

// One macroblock row from 8 Cb, 8 Cr and the two 8-sample Y' block rows:
// the four vectors are converted, then packed and interleaved into the row's
// pixel pairs. lo/hi hold, per 128-bit lane (left half, right half), pairs
// 0-1 and pairs 2-3.
struct PixelPairs {
    __m256i lo, hi;
};
inline PixelPairs rowPairsFloat(const Conv& k, const float* cb, const float* yl, const float* yr,
                                const float* cr) {
    const __m256i b = convert8(_mm256_loadu_ps(cb), k);
    const __m256i r = convert8(_mm256_loadu_ps(cr), k);
    const __m256i yL = convert8(_mm256_loadu_ps(yl), k);
    const __m256i yR = convert8(_mm256_loadu_ps(yr), k);
    // Per lane Cb0-3 Cr0-3 as words, reordered to Cb0 Cr0 Cb1 Cr1 ...
    const __m256i order = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0,
                                           1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    const __m256i c = _mm256_shuffle_epi8(_mm256_packus_epi32(b, r), order);
    const __m256i y = packWords(yL, yR);  // left block row | right block row
    return {_mm256_unpacklo_epi16(c, y), _mm256_unpackhi_epi16(c, y)};
}

// The constants of the complete-row steps, loaded once per call.
struct RowConv {
    __m256 scale, maxF;
    __m256i pairs, order;
    explicit RowConv(const Conv& k)
        : scale(k.recipe.scale),
          maxF(k.recipe.hi),
          pairs(_mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7)),
          order(_mm256_setr_epi8(0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15, 0, 1, 4, 5,
                                 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15)) {}
    // The steps of convert8 without the lower clamp, which the unsigned
    // saturating pack that follows every use does instead: a negative value
    // truncates to 0 or below and packs to 0. The upper clamp takes maxSample
    // as its first operand, so that NaN passes through, converts to the
    // integer indefinite value (negative) and packs to 0 as well.
    __m256i convert(const float* p) const {
        const __m256 t = scaleYCbCrFused(_mm256_loadu_ps(p), scale);
        return _mm256_cvttps_epi32(_mm256_min_ps(maxF, t));
    }
};

// One whole row as two vectors of words in row order: left holds pixel pairs
// 0-3 of the left half (Cb Y' Cr Y' each), right those of the right half. The
// chroma words are arranged so that their 128-bit lanes hold pairs 0-1 and
// 4-5, then 2-3 and 6-7, matching the lanes of the Y' words of the two block
// rows packed side by side.
inline void wholeRowWords(const RowConv& k, const float* cb, const float* yl, const float* yr,
                          const float* cr, __m256i& left, __m256i& right) {
    const __m256i b = k.convert(cb);
    const __m256i r = k.convert(cr);
    const __m256i yL = k.convert(yl);
    const __m256i yR = k.convert(yr);
    // Words Cb0-3 Cr0-3 | Cb4-7 Cr4-7, then as 32-bit pairs
    // Cb01 Cr01 Cb45 Cr45 | Cb23 Cr23 Cb67 Cr67, then interleaved per pair.
    const __m256i c = _mm256_shuffle_epi8(
        _mm256_permutevar8x32_epi32(_mm256_packus_epi32(b, r), k.pairs), k.order);
    const __m256i y = _mm256_packus_epi32(yL, yR);  // YL0-3 YR0-3 | YL4-7 YR4-7
    left = _mm256_unpacklo_epi16(c, y);
    right = _mm256_unpackhi_epi16(c, y);
}

// One row 16 pixels wide from float samples, words or bytes; each first asks
// for the lines of the same row two macroblocks on (writers/prefetch.h).
inline void wholeRow(const RowConv& k, const float* cb, const float* yl, const float* yr,
                     const float* cr, uint8_t* d, uint16_t*) {
    prefetchAhead<64>(d);
    __m256i left, right;
    wholeRowWords(k, cb, yl, yr, cr, left, right);
    store256(d, left);
    store256(d + 32, right);
}
inline void wholeRow(const RowConv& k, const float* cb, const float* yl, const float* yr,
                     const float* cr, uint8_t* d, uint8_t*) {
    prefetchAhead<32>(d);
    __m256i left, right;
    wholeRowWords(k, cb, yl, yr, cr, left, right);
    // Words of at most 255 to bytes: L0-1 R0-1 | L2-3 R2-3 (eight per two
    // pairs), then in row order.
    store256(d, _mm256_permute4x64_epi64(_mm256_packus_epi16(left, right), 0xD8));
}

// Two pixel pairs (8 words) from 2 Cb, 4 Y' and 2 Cr.
inline void Write422CbYCrYShortRunU16(const Conv& k, const float* cb, const float* y,
                                      const float* cr, uint8_t* d) {
    const __m128 c = _mm_unpacklo_ps(load2f(cb), load2f(cr));
    const __m128 yv = _mm_loadu_ps(y);
    const __m256 s = _mm256_set_m128(_mm_unpackhi_ps(c, yv), _mm_unpacklo_ps(c, yv));
    store128(d, packWords8(convert8(s, k)));
}

// An unpaired last pixel: its chroma sample, then its luma sample.
inline void Write422CbYCrYPixelU16(const Conv& k, float chroma, float luma, uint8_t* d) {
    storeWord(d, k.one(chroma));
    storeWord(d + 2, k.one(luma));
}

// The cut half of a 16-bit row, from its 16 converted words: groups and pairs
// from the words, an odd last pixel through the pixel helper.
inline void storeCutHalfU16(const Conv& k, const uint16_t* words, unsigned firstPair, unsigned n,
                            const float* cb, const float* y, uint8_t* d) {
    const unsigned paired = n & ~1u;
    if (paired > firstPair)
        copyPrefix<32>(d + 4 * firstPair, reinterpret_cast<const uint8_t*>(words + 2 * firstPair),
                       4 * (paired - firstPair));
    if (n & 1) Write422CbYCrYPixelU16(k, cb[(n - 1) / 2], y[n - 1], d + 4 * (n - 1));
}

// The row of 16-bit samples interleaved as 16-bit values: s[0], s[1] the left
// half, s[2], s[3] the right half.
inline void rowSamplesInt16(const int16_t* cb, const int16_t* yl, const int16_t* yr,
                            const int16_t* cr, __m128i s[4]) {
    const __m128i b = load128(cb), r = load128(cr);
    const __m128i cLo = _mm_unpacklo_epi16(b, r), cHi = _mm_unpackhi_epi16(b, r);
    const __m128i yL = load128(yl), yR = load128(yr);
    s[0] = _mm_unpacklo_epi16(cLo, yL);
    s[1] = _mm_unpackhi_epi16(cLo, yL);
    s[2] = _mm_unpacklo_epi16(cHi, yR);
    s[3] = _mm_unpackhi_epi16(cHi, yR);
}

// --- the row conversions of the shared body (writers/422/kernels_body.h) ---

// The row conversion of every kernel: a specialisation of row() per output,
// sample type and size.
template <typename OutSample, typename InSample, uint32_t DownscaleLog2>
struct Rows {
    using Out = OutSample;
    using In = InSample;
    Conv k;
    RowConv whole;  // for the whole rows of the full size from float samples
    explicit Rows(const Writer* w) : k(w), whole(k) {}
    void row(uint8_t* d, const In* b, const In* yl, const In* yr, const In* c,
             unsigned columns) const;
};

// Full size, float samples: a whole row through the whole-row steps; a row
// cut at the view's right edge converted whole and stored half by half,
// groups and pairs from vectors, the odd last pixel alone.
template <>
inline void Rows<uint16_t, float, 0>::row(uint8_t* d, const float* b, const float* yl,
                                          const float* yr, const float* c, unsigned columns) const {
    if (columns == 16) return wholeRow(whole, b, yl, yr, c, d, static_cast<uint16_t*>(nullptr));
    const PixelPairs p = rowPairsFloat(k, b, yl, yr, c);
    const __m256i left = _mm256_permute2x128_si256(p.lo, p.hi, 0x20);
    const __m256i right = _mm256_permute2x128_si256(p.lo, p.hi, 0x31);
    alignas(32) uint16_t words[16];
    if (columns < 8) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(words), left);
        return storeCutHalfU16(k, words, 0, columns, b, yl, d);
    }
    store256(d, left);
    const unsigned n = columns - 8;
    if (n == 0) return;
    uint8_t* dr = d + 32;
    unsigned firstPair = 0;
    if (n >= 4) {
        Write422CbYCrYShortRunU16(k, b + 4, yr, c + 4, dr);
        firstPair = 4;
    }
    _mm256_store_si256(reinterpret_cast<__m256i*>(words), right);
    storeCutHalfU16(k, words, firstPair, n, b + 4, yr, dr);
}

template <>
inline void Rows<uint8_t, float, 0>::row(uint8_t* d, const float* b, const float* yl,
                                         const float* yr, const float* c, unsigned columns) const {
    if (columns == 16) return wholeRow(whole, b, yl, yr, c, d, static_cast<uint8_t*>(nullptr));
    const PixelPairs p = rowPairsFloat(k, b, yl, yr, c);
    storePrefix(d, _mm256_packus_epi16(p.lo, p.hi), 2 * columns);  // left half | right half
}

// Full size, 16-bit samples.
template <>
inline void Rows<uint16_t, int16_t, 0>::row(uint8_t* d, const int16_t* b, const int16_t* yl,
                                            const int16_t* yr, const int16_t* c,
                                            unsigned columns) const {
    __m128i s[4];
    rowSamplesInt16(b, yl, yr, c, s);
    const __m256i left = packWords(convert8(widen8(s[0]), k), convert8(widen8(s[1]), k));
    const __m256i right = packWords(convert8(widen8(s[2]), k), convert8(widen8(s[3]), k));
    if (columns < 8) return storePrefix(d, left, 4 * columns);
    store256(d, left);
    storePrefix(d + 32, right, 4 * columns - 32);
}

template <>
inline void Rows<uint8_t, int16_t, 0>::row(uint8_t* d, const int16_t* b, const int16_t* yl,
                                           const int16_t* yr, const int16_t* c,
                                           unsigned columns) const {
    __m128i s[4];
    rowSamplesInt16(b, yl, yr, c, s);
    const unsigned left = columns < 8 ? columns : 8;
    if (left == 8)
        store128(d, _mm_packus_epi16(intForm(s[0]), intForm(s[1])));
    else
        writePixels(k, b, yl, c, 0, left, 1, d);
    if (columns == 16)
        store128(d + 16, _mm_packus_epi16(intForm(s[2]), intForm(s[3])));
    else if (columns > 8)
        writePixels(k, b + 4, yr, c + 4, 0, columns - 8, 1, d + 16);
}

// Half size: a row is Cb/Cr row r' of its chroma block with the Y' rows of
// the left and the right block, converted whole; its visible part is stored.
template <>
inline void Rows<uint8_t, int16_t, 1>::row(uint8_t* d, const int16_t* b, const int16_t* yl,
                                           const int16_t* yr, const int16_t* c,
                                           unsigned columns) const {
    const __m128i ch = _mm_unpacklo_epi16(load64(b), load64(c));
    const __m128i y = _mm_unpacklo_epi64(load64(yl), load64(yr));
    const __m128i bytes =
        _mm_packus_epi16(intForm(_mm_unpacklo_epi16(ch, y)), intForm(_mm_unpackhi_epi16(ch, y)));
    storePrefix(d, bytes, 2 * columns);
}

template <>
inline void Rows<uint16_t, float, 1>::row(uint8_t* d, const float* b, const float* yl,
                                          const float* yr, const float* c, unsigned columns) const {
    const __m128 vb = _mm_loadu_ps(b), vc = _mm_loadu_ps(c);
    const __m128 ya = _mm_loadu_ps(yl), yb = _mm_loadu_ps(yr);
    const __m128 cLo = _mm_unpacklo_ps(vb, vc), cHi = _mm_unpackhi_ps(vb, vc);
    const __m256 s01 = _mm256_set_m128(_mm_unpackhi_ps(cLo, ya), _mm_unpacklo_ps(cLo, ya));
    const __m256 s23 = _mm256_set_m128(_mm_unpackhi_ps(cHi, yb), _mm_unpacklo_ps(cHi, yb));
    storePrefix(d, packWords(convert8(s01, k), convert8(s23, k)), 4 * columns);
}

// Quarter size: a row is Cb0 YL0 Cr0 YL1 Cb1 YR0 Cr1 YR1.
template <>
inline void Rows<uint8_t, int16_t, 2>::row(uint8_t* d, const int16_t* b, const int16_t* yl,
                                           const int16_t* yr, const int16_t* c,
                                           unsigned columns) const {
    const __m128i ch = _mm_unpacklo_epi16(load32(b), load32(c));
    const __m128i y = _mm_unpacklo_epi32(load32(yl), load32(yr));
    storePrefix(d, _mm_packus_epi16(intForm(_mm_unpacklo_epi16(ch, y)), _mm_setzero_si128()),
                2 * columns);
}

template <>
inline void Rows<uint16_t, float, 2>::row(uint8_t* d, const float* b, const float* yl,
                                          const float* yr, const float* c, unsigned columns) const {
    const __m128 ch = _mm_unpacklo_ps(load2f(b), load2f(c));
    const __m128 y = _mm_movelh_ps(load2f(yl), load2f(yr));
    const __m256 s = _mm256_set_m128(_mm_unpackhi_ps(ch, y), _mm_unpacklo_ps(ch, y));
    storePrefix(d, packWords8(convert8(s, k)), 4 * columns);
}

// Eighth size: a row is Cb, Y' of its left and Cr, Y' of its right pixel (one
// sample per block; yr is yl + 1). A whole row is stored at once, a row of one
// pixel as its first two samples.
template <>
inline void Rows<uint8_t, int16_t, 3>::row(uint8_t* d, const int16_t* b, const int16_t* yl,
                                           const int16_t*, const int16_t* c,
                                           unsigned columns) const {
    const __m128i ch = _mm_unpacklo_epi16(_mm_cvtsi32_si128(b[0]), _mm_cvtsi32_si128(c[0]));
    const __m128i bytes = _mm_packus_epi16(intForm(_mm_unpacklo_epi16(ch, load32(yl))), ch);
    const uint32_t pixels = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
    if (columns == 2)
        std::memcpy(d, &pixels, 4);
    else
        std::memcpy(d, &pixels, 2);
}

template <>
inline void Rows<uint16_t, float, 3>::row(uint8_t* d, const float* b, const float* yl, const float*,
                                          const float* c, unsigned columns) const {
    const __m128 ch = _mm_unpacklo_ps(_mm_load_ss(b), _mm_load_ss(c));
    const __m128 s = _mm_unpacklo_ps(ch, load2f(yl));
    const __m128i words = packWords8(convert8(_mm256_zextps128_ps256(s), k));
    if (columns == 2)
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d), words);
    else
        std::memcpy(d, &words, 4);
}

}  // namespace

#include "writers/422/kernels_body.h"

}  // namespace avx2
}  // namespace vintrel
