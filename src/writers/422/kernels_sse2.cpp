// SPDX-License-Identifier: BSD-2-Clause
// The "CbY'CrY'" kernels of the SSE2 4:2:2 writer, full and reduced size.
//
// Every sample is ((v + 256) * ycbcrScale) + 0.5 with the product and the sum
// rounded separately, rounded down and clamped to [minSample, maxSample]. The
// clamp is done in float before the conversion: on [0, maxSample] truncation
// equals rounding down, a value below 0 (or NaN) stores minSample (always 0)
// and a value above maxSample stores maxSample, which is what floor-then-clamp
// gives, without a per-sample call and without an out-of-range conversion.
//
// A row of a macroblock stores 2 x (visible columns) samples: pixel pairs Cb,
// Y', Cr, Y', and an unpaired last pixel as Cb, Y'. Complete runs are stored
// with vector stores; a cut row is converted into a local buffer and copied
// sample by sample, so nothing right of the view's width is touched.
#include <emmintrin.h>

#include <cstring>

#include "writers/422/kernels422.h"
#include "writers/422/kernels_layout.h"
#include "writers/common_sse2.h"
#include "writers/macroblock_cut.h"
#include "writers/prefetch.h"

namespace vintrel {
namespace sse2 {

namespace {

using Conv = ConvOf<YCbCrRecipe>;

inline __m128i convert4(__m128 v, const Conv& k) { return k.recipe.sample(v); }

// Signed 16-bit samples to floats, exactly.
inline void widen(__m128i x, __m128& lo, __m128& hi) {
    lo = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16));
    hi = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(x, x), 16));
}

// Converted samples (each in [0, 65535]) to words. SSE2 packs with signed
// saturation only, so the values are moved into the signed range and back.
inline __m128i packWords(__m128i a, __m128i b) {
    const __m128i bias = _mm_set1_epi32(32768);
    const __m128i p = _mm_packs_epi32(_mm_sub_epi32(a, bias), _mm_sub_epi32(b, bias));
    return _mm_xor_si128(p, _mm_set1_epi16(static_cast<short>(0x8000)));
}
inline __m128i packBytes(__m128i a, __m128i b, __m128i c, __m128i d) {
    return _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
}

// Stores of converted samples in output order, per output width.
template <typename Out>
struct Sink;

template <>
struct Sink<uint16_t> {
    static void store16(uint8_t* d, __m128i a, __m128i b, __m128i c, __m128i e) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), packWords(a, b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), packWords(c, e));
    }
    static void store8(uint8_t* d, __m128i a, __m128i b) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), packWords(a, b));
    }
};

template <>
struct Sink<uint8_t> {
    static void store16(uint8_t* d, __m128i a, __m128i b, __m128i c, __m128i e) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), packBytes(a, b, c, e));
    }
    static void store8(uint8_t* d, __m128i a, __m128i b) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d), packBytes(a, b, a, b));
    }
};

// Interleaves 4 Cb, 8 Y' (yA then yB, four each) and 4 Cr into the 16 samples
// of four pixel pairs, Cb Y' Cr Y'.
inline void interleaveRun(const float* cb, const float* yA, const float* yB, const float* cr,
                          __m128 s[4]) {
    const __m128 b = _mm_loadu_ps(cb), r = _mm_loadu_ps(cr);
    const __m128 ya = _mm_loadu_ps(yA), yb = _mm_loadu_ps(yB);
    const __m128 clo = _mm_unpacklo_ps(b, r), chi = _mm_unpackhi_ps(b, r);
    s[0] = _mm_unpacklo_ps(clo, ya);
    s[1] = _mm_unpackhi_ps(clo, ya);
    s[2] = _mm_unpacklo_ps(chi, yb);
    s[3] = _mm_unpackhi_ps(chi, yb);
}
inline void interleaveRun(const int16_t* cb, const int16_t* yA, const int16_t* yB,
                          const int16_t* cr, __m128 s[4]) {
    const __m128i c = _mm_unpacklo_epi16(load64(cb), load64(cr));
    const __m128i y = _mm_unpacklo_epi64(load64(yA), load64(yB));
    widen(_mm_unpacklo_epi16(c, y), s[0], s[1]);
    widen(_mm_unpackhi_epi16(c, y), s[2], s[3]);
}

// One run of 8 pixels (16 samples) from 4 Cb, 8 Y' and 4 Cr samples.
template <typename Out, typename In>
inline void writeRun(const Conv& k, const In* cb, const In* yA, const In* yB, const In* cr,
                     uint8_t* d) {
    __m128 s[4];
    interleaveRun(cb, yA, yB, cr, s);
    Sink<Out>::store16(d, convert4(s[0], k), convert4(s[1], k), convert4(s[2], k),
                       convert4(s[3], k));
}

inline void Write422CbYCrYRunU16(const Conv& k, const float* cb, const float* y, const float* cr,
                                 uint8_t* d) {
    writeRun<uint16_t>(k, cb, y, y + 4, cr, d);
}
inline void Write422CbYCrYRunU8(const Conv& k, const float* cb, const float* y, const float* cr,
                                uint8_t* d) {
    writeRun<uint8_t>(k, cb, y, y + 4, cr, d);
}
inline void Write422CbYCrYRunU16FromInt16(const Conv& k, const int16_t* cb, const int16_t* y,
                                          const int16_t* cr, uint8_t* d) {
    writeRun<uint16_t>(k, cb, y, y + 4, cr, d);
}
inline void Write422CbYCrYRunU8FromInt16(const Conv& k, const int16_t* cb, const int16_t* y,
                                         const int16_t* cr, uint8_t* d) {
    writeRun<uint8_t>(k, cb, y, y + 4, cr, d);
}

// Four pixels of one block row of a half-size macroblock: Cb0 Y0 Cr0 Y1 Cb1 Y2
// Cr1 Y3, eight bytes.
inline void Write422CbYCrYShortRunU8FromInt16(const Conv& k, const int16_t* cb, const int16_t* y,
                                              const int16_t* cr, uint8_t* d) {
    const __m128i c = _mm_unpacklo_epi16(load32(cb), load32(cr));
    __m128 lo, hi;
    widen(_mm_unpacklo_epi16(c, load64(y)), lo, hi);
    Sink<uint8_t>::store8(d, convert4(lo, k), convert4(hi, k));
}

inline void storeSample(uint8_t* d, unsigned i, uint32_t v, uint8_t*) {
    d[i] = static_cast<uint8_t>(v);
}
inline void storeSample(uint8_t* d, unsigned i, uint32_t v, uint16_t*) {
    const uint16_t w = static_cast<uint16_t>(v);
    std::memcpy(d + 2 * i, &w, 2);
}

// Pixels [first, first + n) of a row, pairs first and an odd last pixel as Cb,
// Y'; first is even. Pixel p takes Y' from yA[p] below column b, else from
// yB[p - b], and the chroma of its pair from index p / 2.
template <typename Out, typename In>
inline void writePixels(const Conv& k, const In* cb, const In* yA, const In* yB, const In* cr,
                        unsigned b, unsigned first, unsigned n, uint8_t* d) {
    for (unsigned p = first; p < first + n; ++p) {
        const float yv = static_cast<float>(p < b ? yA[p] : yB[p - b]);
        if ((p & 1) == 0) {
            storeSample(d, 2 * p, k.one(static_cast<float>(cb[p / 2])), static_cast<Out*>(nullptr));
            storeSample(d, 2 * p + 1, k.one(yv), static_cast<Out*>(nullptr));
        } else {
            storeSample(d, 2 * p, k.one(static_cast<float>(cr[p / 2])), static_cast<Out*>(nullptr));
            storeSample(d, 2 * p + 1, k.one(yv), static_cast<Out*>(nullptr));
        }
    }
}

// The steps of the whole rows: four samples converted, and eight samples in
// [0, 255] as words.
inline __m128i convertRow4(const Conv& k, const float* p) {
    return k.recipe.sample(_mm_loadu_ps(p));
}
inline __m128i smallWords(const Conv& k, const float* p) {
    return _mm_packs_epi32(convertRow4(k, p), convertRow4(k, p + 4));
}

// One row 16 pixels wide from float samples. The samples are converted plane
// by plane into 32-bit lanes, each in [0, maxSample] and so within 16 bits;
// Cb and Cr are interleaved lane by lane and each lane takes its Y' in its
// upper half, which gives the words Cb Y' Cr Y' of the pixel pairs without a
// pack (the signed-only packs of SSE2 would need a bias on the way in and
// out). Each row first asks for the lines of the same row two macroblocks on
// (writers/prefetch.h).
inline void wholeRow(const Conv& k, const float* cb, const float* yl, const float* yr,
                     const float* cr, uint8_t* d, uint16_t*) {
    prefetchAhead<64>(d);
    const __m128i b0 = convertRow4(k, cb), b1 = convertRow4(k, cb + 4);
    const __m128i r0 = convertRow4(k, cr), r1 = convertRow4(k, cr + 4);
    __m128i* o = reinterpret_cast<__m128i*>(d);
    _mm_storeu_si128(
        o, _mm_or_si128(_mm_unpacklo_epi32(b0, r0), _mm_slli_epi32(convertRow4(k, yl), 16)));
    _mm_storeu_si128(o + 1, _mm_or_si128(_mm_unpackhi_epi32(b0, r0),
                                         _mm_slli_epi32(convertRow4(k, yl + 4), 16)));
    _mm_storeu_si128(
        o + 2, _mm_or_si128(_mm_unpacklo_epi32(b1, r1), _mm_slli_epi32(convertRow4(k, yr), 16)));
    _mm_storeu_si128(o + 3, _mm_or_si128(_mm_unpackhi_epi32(b1, r1),
                                         _mm_slli_epi32(convertRow4(k, yr + 4), 16)));
}
inline void wholeRow(const Conv& k, const float* cb, const float* yl, const float* yr,
                     const float* cr, uint8_t* d, uint8_t*) {
    prefetchAhead<32>(d);
    const __m128i b = smallWords(k, cb), r = smallWords(k, cr);
    // Cb0 Cr0 Cb1 Cr1 ... Cb7 Cr7 and the 16 Y' of the row, as bytes.
    const __m128i c = _mm_packus_epi16(_mm_unpacklo_epi16(b, r), _mm_unpackhi_epi16(b, r));
    const __m128i yb = _mm_packus_epi16(smallWords(k, yl), smallWords(k, yr));
    __m128i* o = reinterpret_cast<__m128i*>(d);
    _mm_storeu_si128(o, _mm_unpacklo_epi8(c, yb));
    _mm_storeu_si128(o + 1, _mm_unpackhi_epi8(c, yb));
}

// A run of 8 pixels of a full-size row: the named run of the output and
// sample type.
template <typename Out, typename In>
inline void run8(const Conv& k, const In* b, const In* y, const In* c, uint8_t* d) {
    constexpr bool kWords = sizeof(Out) == 2, kFloat = sizeof(In) == sizeof(float);
    if constexpr (kWords && kFloat)
        Write422CbYCrYRunU16(k, b, y, c, d);
    else if constexpr (kWords)
        Write422CbYCrYRunU16FromInt16(k, b, y, c, d);
    else if constexpr (kFloat)
        Write422CbYCrYRunU8(k, b, y, c, d);
    else
        Write422CbYCrYRunU8FromInt16(k, b, y, c, d);
}

// Quarter size: four pixels (Cb0 YL0 Cr0 YL1 Cb1 YR0 Cr1 YR1) in two vectors.
inline void interleaveQuarter(const float* cb, const float* yl, const float* yr, const float* cr,
                              __m128& s0, __m128& s1) {
    const __m128 c = _mm_unpacklo_ps(load2f(cb), load2f(cr));
    const __m128 y = _mm_movelh_ps(load2f(yl), load2f(yr));
    s0 = _mm_unpacklo_ps(c, y);
    s1 = _mm_unpackhi_ps(c, y);
}
inline void interleaveQuarter(const int16_t* cb, const int16_t* yl, const int16_t* yr,
                              const int16_t* cr, __m128& s0, __m128& s1) {
    const __m128i c = _mm_unpacklo_epi16(load32(cb), load32(cr));
    const __m128i y = _mm_unpacklo_epi32(load32(yl), load32(yr));
    widen(_mm_unpacklo_epi16(c, y), s0, s1);
}

// The row conversions of the shared body (writers/422/kernels_body.h), one
// type per output, sample type and size. A full-size row 16 pixels wide from
// float samples takes the whole-row form; any other row stores its complete
// runs with vector stores (8-pixel runs at full size, the row at half and
// quarter size, four-pixel block runs of the 8-bit half size) and the rest
// pixel by pixel.
template <typename OutSample, typename InSample, uint32_t DownscaleLog2>
struct Rows {
    using Out = OutSample;
    using In = InSample;
    static constexpr unsigned kHalf = 8u >> DownscaleLog2;  // pixels of a row's left half
    Conv k;
    explicit Rows(const Writer* w) : k(w) {}

    void row(uint8_t* d, const In* b, const In* yl, const In* yr, const In* c,
             unsigned columns) const {
        Out* tag = nullptr;
        if constexpr (DownscaleLog2 == 0) {
            if constexpr (sizeof(In) == sizeof(float)) {
                if (columns == 16) return wholeRow(k, b, yl, yr, c, d, tag);
            }
            const unsigned left = columns < 8 ? columns : 8;
            if (left == 8)
                run8<Out>(k, b, yl, c, d);
            else
                writePixels<Out>(k, b, yl, yl, c, 8, 0, left, d);
            if (columns == 16)
                run8<Out>(k, b + 4, yr, c + 4, d + 16 * sizeof(Out));
            else if (columns > 8)
                writePixels<Out>(k, b + 4, yr, yr, c + 4, 8, 0, columns - 8, d + 16 * sizeof(Out));
        } else if constexpr (DownscaleLog2 == 1 && sizeof(Out) == 2) {
            if (columns == 8)
                writeRun<uint16_t>(k, b, yl, yr, c, d);
            else
                writePixels<uint16_t>(k, b, yl, yr, c, 4, 0, columns, d);
        } else if constexpr (DownscaleLog2 == 1) {
            unsigned done = 0;
            if (columns >= 4) {
                Write422CbYCrYShortRunU8FromInt16(k, b, yl, c, d);
                done = 4;
            }
            if (columns == 8) return Write422CbYCrYShortRunU8FromInt16(k, b + 2, yr, c + 2, d + 8);
            writePixels<uint8_t>(k, b, yl, yr, c, 4, done, columns - done, d);
        } else if constexpr (DownscaleLog2 == 2) {
            if (columns == 4) {
                __m128 s0, s1;
                interleaveQuarter(b, yl, yr, c, s0, s1);
                Sink<Out>::store8(d, convert4(s0, k), convert4(s1, k));
            } else {
                writePixels<Out>(k, b, yl, yr, c, 2, 0, columns, d);
            }
        } else {
            writePixels<Out>(k, b, yl, yr, c, 1, 0, columns, d);
        }
    }
};

}  // namespace

#include "writers/422/kernels_body.h"

}  // namespace sse2
}  // namespace vintrel
