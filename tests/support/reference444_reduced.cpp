// SPDX-License-Identifier: BSD-2-Clause
#include "support/reference444_reduced.h"
#include "support/recipes_reference.h"

#include <cmath>
#include <limits>

namespace vintrel_test {

namespace {

// floor already applied; [minSample, maxSample] whatever the magnitude, NaN
// gives minSample.
int32_t ClampFloored(const WriterFields& f, float d) {
    // NaN fails both comparisons below and would reach the cast, so it is taken out first. The
    // bounds are tested in float before the cast because converting a float beyond the int32_t
    // range is undefined; infinities end at a bound too.
    if (std::isnan(d)) return f.minSample;
    if (d > f.maxSampleFloat) return f.maxSample;
    if (d < static_cast<float>(f.minSample)) return f.minSample;
    return static_cast<int32_t>(d);
}

// Truncation toward zero, saturation to a signed 16-bit value, then to 0..255.
uint32_t TruncateSaturateU8(float t) {
    // Truncation and floor part only below zero, where the result is 0 either way: -0.5 truncates
    // to 0, and its floor of -1 would clamp to 0.
    const float tr = std::trunc(t);
    int32_t v;
    // The negated test also catches NaN, which therefore ends as 0. A value of 300.7 passes
    // through as 300 and leaves as 255.
    if (!(tr > -32768.0f))
        v = -32768;
    else if (tr > 32767.0f)
        v = 32767;
    else
        v = static_cast<int32_t>(tr);
    return v < 0 ? 0u : v > 255 ? 255u : static_cast<uint32_t>(v);
}

// ScaleYCbCrSample, product and sum rounded separately, floorf.
int32_t YCbCrSeparate(const WriterFields& f, float v) {
    return ClampFloored(f, std::floor(recipes::scaleYCbCr(v, f.ycbcrScale)));
}

// ScaleYCbCrSample with one fused multiply-add, floor.
int32_t YCbCrFused(const WriterFields& f, float v) {
    return ClampFloored(f, std::floor(recipes::scaleYCbCrFused(v, f.ycbcrScale)));
}

// 8-bit AY'CbCr on the AVX2 path: the float form, or the integer form on whole
// block rows: (v + 257) with signed saturation, shifted right by one.
uint32_t YCbCrU8AVX2(const WriterFields& f, int16_t v, bool integerForm) {
    // With the integer form, v = 0 gives 257 >> 1 = 128, and v = 255 gives 512 >> 1 = 256, which
    // the clamp lowers to 255.
    if (integerForm) {
        const int32_t s = recipes::halveToByte(v);
        return s < 0 ? 0u : s > 255 ? 255u : static_cast<uint32_t>(s);
    }
    return TruncateSaturateU8(recipes::scaleYCbCrFused(static_cast<float>(v), f.ycbcrScale));
}

// Components after clamping, still signed; callers convert them to the stored width.
struct Rgb {
    int32_t r, g, b;
};

// Double-precision normalisation, separate products and sums, floorf.
// summedChroma: G = y + (gFromCb * cb + gFromCr * cr).
Rgb ARGBSSE2(const WriterFields& f, float vY, float vCb, float vCr, bool summedChroma) {
    const float y = recipes::normalizeLumaDouble(vY);
    const float cb = recipes::normalizeChromaDouble(vCb);
    const float cr = recipes::normalizeChromaDouble(vCr);
    const float r = recipes::addWeighted(y, f.rFromCr, cr);
    const float g = summedChroma ? recipes::greenChromaFirst(y, cb, cr, f.gFromCb, f.gFromCr)
                                 : recipes::greenCbFirst(y, cb, cr, f.gFromCb, f.gFromCr);
    const float b = recipes::addWeighted(y, f.bFromCb, cb);
    // The half is folded into the offset and rounded once, before any pixel value is involved.
    // Adding it after the scaling, as ARGBU8AVX2 does, rounds at a different place and can give
    // another result.
    const float o = f.rgbOffset + 0.5f;
    auto scale = [&](float x) {
        return ClampFloored(f, std::floor(recipes::scaleRGB(x, f.rgbScale, o)));
    };
    return Rgb{scale(r), scale(g), scale(b)};
}

// Single-precision normalisation with fused multiply-adds, + 0.5, truncated
// and saturated. blockRow: G = y + fma(gFromCr, cr, gFromCb * cb).
Rgb ARGBU8AVX2(const WriterFields& f, float vY, float vCb, float vCr, bool blockRow) {
    const float y = recipes::normalizeLumaSingle(vY);
    const float cb = recipes::normalizeChromaSingle(vCb);
    const float cr = recipes::normalizeChromaSingle(vCr);
    // With float arguments std::fma rounds once, after the addition, so replacing it with a
    // product and a sum could change the last bit.
    const float r = std::fma(f.rFromCr, cr, y);
    const float g = blockRow ? recipes::greenChromaFirstFused(y, cb, cr, f.gFromCb, f.gFromCr)
                             : recipes::greenCbFirstFused(y, cb, cr, f.gFromCb, f.gFromCr);
    const float b = std::fma(f.bFromCb, cb, y);
    auto scale = [&](float x) {
        const float t = std::fma(f.rgbScale, x, f.rgbOffset);
        // The result is already 0..255, so the cast loses nothing and the caller needs no mask.
        return static_cast<int32_t>(TruncateSaturateU8(t + 0.5f));
    };
    return Rgb{scale(r), scale(g), scale(b)};
}

// Double-precision normalisation with a fused multiply-add, fused weighted
// sums, floor(fma(X, rgbScale, rgbOffset + 0.5)), clamped.
Rgb ARGBU16AVX2(const WriterFields& f, float vY, float vCb, float vCr) {
    const float y = recipes::normalizeLumaFused(vY);
    const float cb = recipes::normalizeChromaDouble(vCb);
    const float cr = recipes::normalizeChromaDouble(vCr);
    const float r = std::fma(f.rFromCr, cr, y);
    const float g = recipes::greenCbFirstFused(y, cb, cr, f.gFromCb, f.gFromCr);
    const float b = std::fma(f.bFromCb, cb, y);
    const float o = f.rgbOffset + 0.5f;
    auto scale = [&](float x) { return ClampFloored(f, std::floor(std::fma(x, f.rgbScale, o))); };
    return Rgb{scale(r), scale(g), scale(b)};
}

// The conversion to unsigned is modulo 2^32, so a negative value keeps its two's complement low
// bits: -1 becomes 0xFF here and 0xFFFF in Low16.
uint32_t Low8(int32_t v) { return static_cast<uint32_t>(v) & 0xFFu; }
uint32_t Low16(int32_t v) { return static_cast<uint32_t>(v) & 0xFFFFu; }

// The index counts samples, not bytes, so isFloat must match the array's real element type. Every
// int16_t value is exact as a float.
float SampleAt(const void* p, bool isFloat, uint32_t index) {
    return isFloat ? static_cast<const float*>(p)[index]
                   : static_cast<float>(static_cast<const int16_t*>(p)[index]);
}

}  // namespace

Reduced444Info Describe(Reduced444Kernel k) {
    switch (k) {
        case Reduced444Kernel::HalfARGBU8: return {"HalfARGBU8FromInt16", 1, false, false, true};
        case Reduced444Kernel::HalfAYCbCrU8:
            return {"HalfAYCbCrU8FromInt16", 1, false, false, false};
        case Reduced444Kernel::HalfARGBU16: return {"HalfARGBU16FromInt16", 1, true, false, true};
        case Reduced444Kernel::HalfAYCbCrU16FromInt16:
            return {"HalfAYCbCrU16FromInt16", 1, true, false, false};
        case Reduced444Kernel::QuarterARGBU8:
            return {"QuarterARGBU8FromInt16", 2, false, false, true};
        case Reduced444Kernel::QuarterAYCbCrU8:
            return {"QuarterAYCbCrU8FromInt16", 2, false, false, false};
        case Reduced444Kernel::EighthARGBU8:
            return {"EighthARGBU8FromInt16", 3, false, false, true};
        case Reduced444Kernel::EighthAYCbCrU8:
            return {"EighthAYCbCrU8FromInt16", 3, false, false, false};
        case Reduced444Kernel::HalfAYCbCrU16: return {"HalfAYCbCrU16", 1, true, true, false};
        case Reduced444Kernel::QuarterAYCbCrU16: return {"QuarterAYCbCrU16", 2, true, true, false};
        case Reduced444Kernel::EighthAYCbCrU16: return {"EighthAYCbCrU16", 3, true, true, false};
    }
    // Reached only by a value outside the enumerators, since the switch covers each of them.
    return {"?", 0, false, false, false};
}

// Takes the Cb-first green sum, whatever the pixel's place in its row.
RefPixel ReferenceARGBU8SSE2(const WriterFields& f, int16_t y, int16_t cb, int16_t cr) {
    const Rgb c = ARGBSSE2(f, y, cb, cr, false);
    return RefPixel{{f.opaqueAlpha & 0xFFu, Low8(c.r), Low8(c.g), Low8(c.b)}};
}

RefPixel ReferenceReduced444Pixel(Reduced444Kernel k, OptimizationTarget path,
                                  const WriterFields& f, const void* yp, const void* cbp,
                                  const void* crp, uint32_t row, uint32_t col,
                                  uint32_t visibleCols) {
    const Reduced444Info info = Describe(k);
    // Side of a reduced block: 4, 2 or 1 for downscaleLog2 1, 2 or 3. Row and column must stay
    // below 2 * b, or the indices run past the four blocks.
    const uint32_t b = 8u >> info.downscaleLog2;
    // Luma block 2 * (row / b) + col / b, chroma block 2 * (col / b) + row / b.
    const uint32_t inBlock = (row % b) * b + col % b;
    // Blocks are packed, b * b samples each. At half size, row 5 and column 2 give inBlock = 1 * 4
    // + 2 = 6, yIndex = 2 * 16 + 6 = 38 and cIndex = 1 * 16 + 6 = 22.
    const uint32_t yIndex = (2 * (row / b) + col / b) * b * b + inBlock;
    const uint32_t cIndex = (2 * (col / b) + row / b) * b * b + inBlock;
    const float vY = SampleAt(yp, info.floatInput, yIndex);
    const float vCb = SampleAt(cbp, info.floatInput, cIndex);
    const float vCr = SampleAt(crp, info.floatInput, cIndex);
    // At half size a block row whose four pixels are all visible is complete.
    const bool completeRun =
        info.downscaleLog2 == 1 && (col < 4 ? visibleCols >= 4 : visibleCols >= 8);
    const bool sse2 = path == SSE2;

    if (!info.argb) {
        if (info.u16Output) {
            auto s = [&](float v) { return Low16(sse2 ? YCbCrSeparate(f, v) : YCbCrFused(f, v)); };
            return RefPixel{{f.opaqueAlpha, s(vY), s(vCb), s(vCr)}};
        }
        if (sse2) {
            auto s = [&](float v) { return Low8(YCbCrSeparate(f, v)); };
            return RefPixel{{f.opaqueAlpha & 0xFFu, s(vY), s(vCb), s(vCr)}};
        }
        // completeRun is false at quarter and eighth size, so those use the float form throughout.
        // At half size with 6 visible columns, columns 0 to 3 take the integer form and 4 and 5
        // the float form. The cast back is exact, because the 8-bit kernels read int16_t samples.
        auto s = [&](float v) { return YCbCrU8AVX2(f, static_cast<int16_t>(v), completeRun); };
        return RefPixel{{255u, s(vY), s(vCb), s(vCr)}};
    }
    if (info.u16Output) {
        // Only SSE2 changes its green sum on a complete run; the AVX2 arithmetic is the same for
        // every column.
        const Rgb c = sse2 ? ARGBSSE2(f, vY, vCb, vCr, completeRun) : ARGBU16AVX2(f, vY, vCb, vCr);
        return RefPixel{{f.opaqueAlpha, Low16(c.r), Low16(c.g), Low16(c.b)}};
    }
    if (sse2)
        return ReferenceARGBU8SSE2(f, static_cast<int16_t>(vY), static_cast<int16_t>(vCb),
                                   static_cast<int16_t>(vCr));
    const Rgb c = ARGBU8AVX2(f, vY, vCb, vCr, completeRun);
    return RefPixel{
        {255u, static_cast<uint32_t>(c.r), static_cast<uint32_t>(c.g), static_cast<uint32_t>(c.b)}};
}

}  // namespace vintrel_test
