// SPDX-License-Identifier: BSD-2-Clause
// Half-, quarter- and eighth-size kernels of the 4:4:4:4 writer (frames with
// alpha), SSE2 path: the arithmetic policy of the shared body.
//
// Every sample is computed in the exact scalar form of the writer recipes,
// each product and sum rounded separately. Four pixels of a run are evaluated
// in vector lanes with the same operations, so a lane gives exactly the value
// of the scalar recipe; a whole block row and a cut one take the same form.
// The round-down happens after the value is clamped to [minSample, maxSample]
// in float, which gives the same integer as rounding down first and clamping
// afterwards, and keeps NaN and huge values away from the conversion (NaN
// stores minSample).
#include <emmintrin.h>

#include <cstring>

#include "writers/4444/kernels4444.h"
#include "writers/4444/pixelpair4444.h"
#include "writers/4444/reduced_layout.h"
#include "writers/common_sse2.h"

namespace vintrel {
namespace sse2 {

namespace {

struct Arithmetic {
    using RGB = RGBRecipe;
    using YCbCr = YCbCrRecipe;

    static __m128i load4(const int16_t* p) {
        const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        return _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
    }

    static __m128i scaleSample(const YCbCrRecipe& k, __m128 v) { return k.sample(v); }

    // Four pixels to A, R, G, B bytes; `alpha` holds each lane's alpha byte.
    static __m128i convertARGB(const RGBRecipe& k, __m128i alpha, __m128i vY, __m128i vCb,
                               __m128i vCr) {
        __m128i r, g, b;
        k.convert(_mm_cvtepi32_ps(vY), _mm_cvtepi32_ps(vCb), _mm_cvtepi32_ps(vCr), false, r, g, b);
        return bytePixels(alpha, r, g, b);
    }
    static __m128i halfARGBWhole(const RGBRecipe& k, __m128i alpha, __m128i vY, __m128i vCb,
                                 __m128i vCr) {
        return convertARGB(k, alpha, vY, vCb, vCr);
    }
    static __m128i halfAYCbCrWhole(const YCbCrRecipe& k, uint8_t alphaByte, const int16_t* y,
                                   const int16_t* cb, const int16_t* cr) {
        return bytePixels(_mm_set1_epi32(alphaByte), k.sample(_mm_cvtepi32_ps(load4(y))),
                          k.sample(_mm_cvtepi32_ps(load4(cb))),
                          k.sample(_mm_cvtepi32_ps(load4(cr))));
    }

    // Pixels of an ARGB pair (lanes 0 and 1) in the writer's scalar recipe,
    // with the alpha of each scaled from its stream value.
    template <bool Alpha16>
    static uint32_t pairPixel(const Writer* w, uint16_t alpha, int16_t vY, int16_t vCb,
                              int16_t vCr) {
        const RGBSample s = ConvertYCbCrToRGB(*w, vY, vCb, vCr);
        const uint32_t a = Alpha16 ? ScaleAlpha16(*w, alpha) : ScaleAlpha8(*w, alpha);
        return (a & 0xFF) | (static_cast<uint32_t>(s.r) & 0xFF) << 8 |
               (static_cast<uint32_t>(s.g) & 0xFF) << 16 |
               (static_cast<uint32_t>(s.b) & 0xFF) << 24;
    }
    template <bool Alpha16>
    static __m128i pairPixels(const Writer* w, const uint16_t* alpha, const int16_t* y,
                              const int16_t* cb, const int16_t* cr, uint32_t count) {
        const uint32_t p0 = pairPixel<Alpha16>(w, alpha[0], y[0], cb[0], cr[0]);
        const uint32_t p1 = count > 1 ? pairPixel<Alpha16>(w, alpha[1], y[1], cb[1], cr[1]) : 0;
        return _mm_setr_epi32(static_cast<int>(p0), static_cast<int>(p1), 0, 0);
    }
};

}  // namespace

#include "writers/4444/reduced_body.h"

}  // namespace sse2
}  // namespace vintrel
