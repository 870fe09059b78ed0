// SPDX-License-Identifier: BSD-2-Clause
// Half-, quarter- and eighth-size kernels of the 4:4:4 writer for frames
// without alpha, SSE2 path: the pixel conversions of the shared body. Every
// pixel is converted in four-lane vectors that perform, lane by lane, exactly
// the operations of the scalar recipes; floors are exact (the value is
// clamped to [minSample, maxSample] in float first).
#include "writers/444/reduced_layout.h"
#include "writers/common_sse2.h"

namespace vintrel {
namespace sse2 {

namespace {

using Writer444 = Slice444MacroblockWriter<SSE2, float>;

inline __m128i scaleSample(__m128 v, const Writer444& w) { return YCbCrRecipe(w).sample(v); }

struct RGB4 {
    __m128i r, g, b;
};

// ConvertYCbCrToRGB lane by lane: G adds the Cb term to y first, or with
// summedChroma sums the two chroma terms first.
inline RGB4 convertRGB4(__m128 vy, __m128 vcb, __m128 vcr, const Writer444& w, bool summedChroma) {
    RGB4 out;
    RGBRecipe(w).convert(vy, vcb, vcr, summedChroma, out.r, out.g, out.b);
    return out;
}

// Bytes alpha, s1, s2, s3 per pixel: the low byte of each sample.
inline Pixels packU8(uint32_t alpha, __m128i s1, __m128i s2, __m128i s3) {
    const __m128i lowByte = _mm_set1_epi32(0xFF);
    __m128i p = _mm_set1_epi32(static_cast<int32_t>(alpha & 0xFFu));
    p = _mm_or_si128(p, _mm_slli_epi32(_mm_and_si128(s1, lowByte), 8));
    p = _mm_or_si128(p, _mm_slli_epi32(_mm_and_si128(s2, lowByte), 16));
    p = _mm_or_si128(p, _mm_slli_epi32(s3, 24));
    return Pixels{p, _mm_setzero_si128()};
}

// Native-endian words alpha, s1, s2, s3 per pixel: the low 16 bits of each.
inline Pixels packU16(uint32_t alpha, __m128i s1, __m128i s2, __m128i s3) {
    const __m128i lowWord = _mm_set1_epi32(0xFFFF);
    const __m128i a1 =
        _mm_or_si128(_mm_set1_epi32(static_cast<int32_t>(alpha & 0xFFFFu)), _mm_slli_epi32(s1, 16));
    const __m128i s23 = _mm_or_si128(_mm_and_si128(s2, lowWord), _mm_slli_epi32(s3, 16));
    return Pixels{_mm_unpacklo_epi32(a1, s23), _mm_unpackhi_epi32(a1, s23)};
}

// --- The converters of the shared body ------------------------------------------

struct YCbCrU8Lanes {
    const Writer444& w;
    Pixels lanes(__m128 vy, __m128 vcb, __m128 vcr) const {
        return packU8(w.opaqueAlpha, scaleSample(vy, w), scaleSample(vcb, w), scaleSample(vcr, w));
    }
};
struct YCbCrU16Lanes {
    const Writer444& w;
    Pixels lanes(__m128 vy, __m128 vcb, __m128 vcr) const {
        return packU16(w.opaqueAlpha, scaleSample(vy, w), scaleSample(vcb, w), scaleSample(vcr, w));
    }
};
struct ARGBU8Lanes {
    const Writer444& w;
    Pixels lanes(__m128 vy, __m128 vcb, __m128 vcr) const {
        const RGB4 c = convertRGB4(vy, vcb, vcr, w, false);
        return packU8(w.opaqueAlpha, c.r, c.g, c.b);
    }
};
using YCbCrU8 = RunByLanes<YCbCrU8Lanes>;
using YCbCrU16 = RunByLanes<YCbCrU16Lanes>;
using ARGBU8 = RunByLanes<ARGBU8Lanes>;
// A complete block row sums G's two chroma terms first; a cut one adds them
// to y in turn, as single pixels do.
struct ARGBU16 {
    const Writer444& w;
    Pixels lanes(__m128 vy, __m128 vcb, __m128 vcr) const {
        const RGB4 c = convertRGB4(vy, vcb, vcr, w, false);
        return packU16(w.opaqueAlpha, c.r, c.g, c.b);
    }
    Pixels run(const int16_t* y, const int16_t* cb, const int16_t* cr) const {
        const RGB4 c = convertRGB4(loadLanes(y), loadLanes(cb), loadLanes(cr), w, true);
        return packU16(w.opaqueAlpha, c.r, c.g, c.b);
    }
};

// Complete pairs of a block row go through the pixel-pair routine; a lone
// visible pixel is converted here.
void writeQuarterARGBU8(const Writer444& w, const MacroblockCut& m, const Planes<int16_t>& in);

}  // namespace

void Write444ARGBPixelPairU8FromInt16(const Slice444MacroblockWriter<SSE2, float>* writer,
                                      const int16_t* yPair, const int16_t* cbPair,
                                      const int16_t* crPair, uint8_t* destination) {
    const Pixels p = ARGBU8{*writer}.lanes(
        widen(_mm_loadu_si32(yPair)), widen(_mm_loadu_si32(cbPair)), widen(_mm_loadu_si32(crPair)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(destination), p.lo);
}

namespace {

void writeQuarterARGBU8(const Writer444& w, const MacroblockCut& m, const Planes<int16_t>& in) {
    const ARGBU8 convert{w};
    forEachPlacedHalfRow444<int16_t, 2>(
        m, 1, in.y, in.cb, in.cr,
        [&w, &convert](uint8_t* dst, const int16_t* y, const int16_t* cb, const int16_t* cr,
                       uint32_t n, uint32_t, uint32_t) {
            if (n == 2) return Write444ARGBPixelPairU8FromInt16(&w, y, cb, cr, dst);
            const Pixels p = convert.lanes(_mm_set_ss(y[0]), _mm_set_ss(cb[0]), _mm_set_ss(cr[0]));
            storeLanes<4>(dst, p, 0, 1);
        });
}

}  // namespace

#include "writers/444/reduced_body.h"

}  // namespace sse2
}  // namespace vintrel
