// SPDX-License-Identifier: BSD-2-Clause
// Half-, quarter- and eighth-size kernels of the 4:4:4:4 writer (frames with
// alpha), AVX2 path: the arithmetic policy of the shared body.
//
// Rounding down uses the round-down instruction with an explicit mode, never
// the thread's rounding mode; every value is clamped to [minSample, maxSample]
// in float before it is converted, so NaN and huge values never reach the
// conversion (NaN stores minSample). The ARGB kernels use two forms of the
// colour conversion, each where its kernel says: the exact form with fused
// multiply-adds, and, for the whole block rows of the half-size kernels, a
// single-precision form; the two can differ by one code value. Whole block
// rows of the half-size Y'CbCr kernel take an integer form with the same
// bytes as the scaled one.
#include <immintrin.h>

#include <cstring>

#include "writers/4444/kernels4444.h"
#include "writers/4444/pixelpair4444.h"
#include "writers/4444/reduced_layout.h"
#include "writers/common_avx2.h"

namespace vintrel {
namespace avx2 {

namespace {

// The per-call constants of the recipes, broadcast once per macroblock.
struct Limits {
    __m128 lo, hi;
    template <OptimizationTarget Target>
    explicit Limits(const SliceMacroblockWriter<Target, float>& w)
        : lo(_mm_set1_ps(static_cast<float>(w.minSample))), hi(_mm_set1_ps(w.maxSampleFloat)) {}
};
struct RGBConstants {
    __m128 rFromCr, gFromCb, gFromCr, bFromCb, scale, offset, offsetHalf;
    Limits limits;
    template <OptimizationTarget Target>
    explicit RGBConstants(const SliceMacroblockWriter<Target, float>& w)
        : rFromCr(_mm_set1_ps(w.rFromCr)),
          gFromCb(_mm_set1_ps(w.gFromCb)),
          gFromCr(_mm_set1_ps(w.gFromCr)),
          bFromCb(_mm_set1_ps(w.bFromCb)),
          scale(_mm_set1_ps(w.rgbScale)),
          offset(_mm_set1_ps(w.rgbOffset)),
          offsetHalf(_mm_set1_ps(w.rgbOffset + 0.5f)),
          limits(w) {}
};
struct YCbCrConstants {
    __m128 scale;
    Limits limits;
    template <OptimizationTarget Target>
    explicit YCbCrConstants(const SliceMacroblockWriter<Target, float>& w)
        : scale(_mm_set1_ps(w.ycbcrScale)), limits(w) {}
};

// x truncated and saturated to 16 bits, then to 0..255.
inline __m128i singleToBytes(__m128 x) {
    const __m128i n = _mm_cvttps_epi32(x);
    const __m128i s16 = _mm_packs_epi32(n, n);
    return _mm_cvtepu8_epi32(_mm_packus_epi16(s16, s16));
}

struct Arithmetic {
    using RGB = RGBConstants;
    using YCbCr = YCbCrConstants;

    static __m128i load4(const int16_t* p) {
        return _mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    }

    static __m128i scaleSample(const YCbCrConstants& k, __m128 v) {
        return floorClamp(scaleYCbCrFused(v, k.scale), k.limits.lo, k.limits.hi);
    }

    // Exact form with fused multiply-adds; x = fma(X, rgbScale,
    // rgbOffset + 0.5), rounded down and clamped.
    static __m128i convertARGB(const RGBConstants& k, __m128i alpha, __m128i vY, __m128i vCb,
                               __m128i vCr) {
        __m128 r, g, b;
        convertRGBFused<Normalization::Double>(vY, vCb, vCr, false, k.gFromCb, k.bFromCb, k.rFromCr,
                                               k.gFromCr, r, g, b);
        const Limits& l = k.limits;
        return bytePixels(alpha, floorClamp(_mm_fmadd_ps(r, k.scale, k.offsetHalf), l.lo, l.hi),
                          floorClamp(_mm_fmadd_ps(g, k.scale, k.offsetHalf), l.lo, l.hi),
                          floorClamp(_mm_fmadd_ps(b, k.scale, k.offsetHalf), l.lo, l.hi));
    }
    // Single-precision form: x = fma(X, rgbScale, rgbOffset) + 0.5, truncated
    // and saturated to 16 bits, then to 0..255.
    static __m128i halfARGBWhole(const RGBConstants& k, __m128i alpha, __m128i vY, __m128i vCb,
                                 __m128i vCr) {
        __m128 r, g, b;
        convertRGBFused<Normalization::Single>(_mm_cvtepi32_ps(vY), _mm_cvtepi32_ps(vCb),
                                               _mm_cvtepi32_ps(vCr), true, k.gFromCb, k.bFromCb,
                                               k.rFromCr, k.gFromCr, r, g, b);
        const __m128 half = _mm_set1_ps(0.5f);
        return bytePixels(alpha,
                          singleToBytes(_mm_add_ps(_mm_fmadd_ps(r, k.scale, k.offset), half)),
                          singleToBytes(_mm_add_ps(_mm_fmadd_ps(g, k.scale, k.offset), half)),
                          singleToBytes(_mm_add_ps(_mm_fmadd_ps(b, k.scale, k.offset), half)));
    }
    static __m128i halfAYCbCrWhole(const YCbCrConstants&, uint8_t alphaByte, const int16_t* y,
                                   const int16_t* cb, const int16_t* cr) {
        auto halve = [](const int16_t* p) {
            return halveToByte(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
        };
        const __m128i Y = halve(y), Cb = halve(cb), Cr = halve(cr);
        const __m128i ay =
            _mm_unpacklo_epi8(_mm_set1_epi8(static_cast<char>(alphaByte)), _mm_packus_epi16(Y, Y));
        const __m128i cc = _mm_unpacklo_epi8(_mm_packus_epi16(Cb, Cb), _mm_packus_epi16(Cr, Cr));
        return _mm_unpacklo_epi16(ay, cc);
    }

    // Pixels of an ARGB pair (lanes 0 and 1) in the exact fused form, with the
    // alpha of each scaled from its stream value.
    template <bool Alpha16>
    static __m128i pairPixels(const Writer* w, const uint16_t* alpha, const int16_t* yPair,
                              const int16_t* cbPair, const int16_t* crPair, uint32_t count) {
        const uint32_t a0 = Alpha16 ? ScaleAlpha16(*w, alpha[0]) : ScaleAlpha8(*w, alpha[0]);
        const uint32_t a1 =
            count > 1 ? (Alpha16 ? ScaleAlpha16(*w, alpha[1]) : ScaleAlpha8(*w, alpha[1])) : 0;
        const int16_t y1 = count > 1 ? yPair[1] : 0;
        const int16_t cb1 = count > 1 ? cbPair[1] : 0;
        const int16_t cr1 = count > 1 ? crPair[1] : 0;
        const RGBConstants k(*w);
        return convertARGB(k, _mm_setr_epi32(static_cast<int>(a0), static_cast<int>(a1), 0, 0),
                           setInt16x4(yPair[0], y1, 0, 0), setInt16x4(cbPair[0], cb1, 0, 0),
                           setInt16x4(crPair[0], cr1, 0, 0));
    }
};

}  // namespace

#include "writers/4444/reduced_body.h"

}  // namespace avx2
}  // namespace vintrel
