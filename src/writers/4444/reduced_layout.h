// SPDX-License-Identifier: BSD-2-Clause
// The geometry and lane packing of the half-, quarter- and eighth-size
// kernels of the 4:4:4:4 writer from 16-bit samples, shared by their SSE2 and
// AVX2 files: the sample offsets of each output row, the packing of four
// pixels' bytes or words and the stores of cut runs. Only SSE2 integer and
// move instructions appear here, and no arithmetic that rounds; everything has
// internal linkage and uses no std:: template, so that the copy compiled for
// the AVX2 path can never stand in for the SSE2 path's.
#ifndef VINTREL_WRITERS_4444_REDUCED_LAYOUT_H
#define VINTREL_WRITERS_4444_REDUCED_LAYOUT_H

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "writers/writer.h"
#include "writers/444/full_layout.h"
#include "writers/macroblock_cut.h"

namespace vintrel {
namespace {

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

inline __m128i setInt16x4(int16_t a, int16_t b, int16_t c, int16_t d) {
    return _mm_setr_epi32(a, b, c, d);
}

// A, B, C, D bytes of four pixels (each lane's low byte) as four pixel words.
inline __m128i bytePixels(__m128i a, __m128i b, __m128i c, __m128i d) {
    const __m128i m = _mm_set1_epi32(0xFF);
    return _mm_or_si128(
        _mm_or_si128(_mm_and_si128(a, m), _mm_slli_epi32(_mm_and_si128(b, m), 8)),
        _mm_or_si128(_mm_slli_epi32(_mm_and_si128(c, m), 16), _mm_slli_epi32(d, 24)));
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
    if (count >= 2)
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 8), _mm_srli_si128(px.p01, 8));
    if (count >= 3) _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 16), px.p23);
}

template <OptimizationTarget Target>
inline __m128i byteAlpha(const SliceMacroblockWriter<Target, float>* w) {
    return _mm_set1_epi32(w->maxSample & 0xFF);
}
template <OptimizationTarget Target>
inline __m128i wordAlpha(const SliceMacroblockWriter<Target, float>* w) {
    return _mm_set1_epi32(w->maxSample & 0xFFFF);
}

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
inline __m128i quarterLanes(const int16_t* s, uint32_t left, uint32_t right) {
    return setInt16x4(s[left], s[left + 1], s[right], s[right + 1]);
}
inline __m128 quarterLanes(const float* s, uint32_t left, uint32_t right) {
    return _mm_setr_ps(s[left], s[left + 1], s[right], s[right + 1]);
}

// Pixel (r, c) reads y[2r + c] and chroma [2c + r]: the four pixels in the
// lane order (0, 0), (0, 1), (1, 0), (1, 1).
inline __m128i eighthLuma(const int16_t* s) { return setInt16x4(s[0], s[1], s[2], s[3]); }
inline __m128i eighthChroma(const int16_t* s) { return setInt16x4(s[0], s[2], s[1], s[3]); }
inline __m128 eighthLuma(const float* s) { return _mm_setr_ps(s[0], s[1], s[2], s[3]); }
inline __m128 eighthChroma(const float* s) { return _mm_setr_ps(s[0], s[2], s[1], s[3]); }

// Stores the visible pixels of the 2 x 2 macroblock from four lanes.
template <size_t BytesPerPixel>
inline void storeEighth(const MacroblockCut& e, const uint8_t (&px)[4][BytesPerPixel]) {
    for (uint32_t r = 0; r < e.rows; ++r)
        std::memcpy(e.row(r), px[2 * r], BytesPerPixel * e.columns);
}

template <OptimizationTarget Target>
void writeEighthU8(const SliceMacroblockWriter<Target, float>* w, uint32_t mb, __m128i pixels) {
    MacroblockCut e;
    if (!cutMacroblock(*w, mb, 2, 4, e)) return;
    uint8_t px[4][4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(px), pixels);
    storeEighth<4>(e, px);
}

}  // namespace
}  // namespace vintrel

#endif
