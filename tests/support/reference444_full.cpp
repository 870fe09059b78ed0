// SPDX-License-Identifier: BSD-2-Clause
#include "support/reference444_full.h"
#include "support/recipes_reference.h"
#include "support/reference_store.h"

#include <cmath>
#include <cstring>

namespace vintrel_test {

namespace {

bool IsARGB(uint32_t coding) { return coding == FullRangeARGB || coding == VideoRangeARGB; }

// A rounded-down value clamped to [lo, hi]; NaN gives lo.
uint32_t Clamp(double n, int32_t lo, int32_t hi) {
    if (!(n >= lo)) return static_cast<uint32_t>(lo);
    if (n >= hi) return static_cast<uint32_t>(hi);
    return static_cast<uint32_t>(static_cast<int32_t>(n));
}

// --- SSE2: the writer's recipes, every operation rounded on its own ----------

uint32_t SSE2YCbCr(const Writer444Fields& w, float v) {
    return Clamp(std::floor(recipes::scaleYCbCr(v, w.ycbcrScale)), w.minSample, w.maxSample);
}

Pixel444 SSE2RGB(const Writer444Fields& w, float vY, float vCb, float vCr) {
    const float y = recipes::normalizeLumaDouble(vY);
    const float cb = recipes::normalizeChromaDouble(vCb);
    const float cr = recipes::normalizeChromaDouble(vCr);
    const float r = recipes::addWeighted(y, w.rFromCr, cr);
    const float g = recipes::greenCbFirst(y, cb, cr, w.gFromCb, w.gFromCr);
    const float b = recipes::addWeighted(y, w.bFromCb, cb);
    const float k = w.rgbOffset + 0.5f;
    auto scale = [&](float x) {
        return Clamp(std::floor(recipes::scaleRGB(x, w.rgbScale, k)), w.minSample, w.maxSample);
    };
    return Pixel444{0, scale(r), scale(g), scale(b)};
}

// --- AVX2 ----------------------------------------------------------------------

// floor(fma(v + 256, ycbcrScale, 0.5)) clamped to [lo, hi].
uint32_t FusedYCbCr(const Writer444Fields& w, float v, int32_t lo, int32_t hi) {
    return Clamp(std::floor(recipes::scaleYCbCrFused(v, w.ycbcrScale)), lo, hi);
}

// (v + 257) >> 1 in saturating 16-bit lanes, narrowed with unsigned saturation.
uint32_t ShiftedYCbCr8(int32_t v) {
    const int32_t s = recipes::halveToByte(static_cast<int16_t>(v));
    return static_cast<uint32_t>(s < 0 ? 0 : s > 255 ? 255 : s);
}

// 8-bit one-pixel Y'CbCr from 16-bit samples: fused value truncated to a
// 32-bit integer, saturated to 16 bits and then to 0..255.
uint32_t TruncatedYCbCr8(const Writer444Fields& w, float v) {
    const float x = recipes::scaleYCbCrFused(v, w.ycbcrScale);
    int32_t n = static_cast<int32_t>(std::trunc(x));  // in range for 16-bit samples
    if (n > 32767) n = 32767;
    if (n < -32768) n = -32768;
    return static_cast<uint32_t>(n < 0 ? 0 : n > 255 ? 255 : n);
}

// Single-precision normalisation; eightG selects the eight-pixel order of G
// (Cb product rounded, Cr product fused onto it, y added last), else the Cb
// term is fused onto y first. 0.5 is added after the fused scaling.
Pixel444 SingleRGB(const Writer444Fields& w, float vY, float vCb, float vCr, bool eightG,
                   int32_t hi) {
    const float y = recipes::normalizeLumaSingle(vY);
    const float cb = recipes::normalizeChromaSingle(vCb);
    const float cr = recipes::normalizeChromaSingle(vCr);
    const float r = std::fmaf(cr, w.rFromCr, y);
    const float g = eightG ? recipes::greenChromaFirstFused(y, cb, cr, w.gFromCb, w.gFromCr)
                           : recipes::greenCbFirstFused(y, cb, cr, w.gFromCb, w.gFromCr);
    const float b = std::fmaf(cb, w.bFromCb, y);
    auto scale = [&](float x) {
        const float t = std::fmaf(x, w.rgbScale, w.rgbOffset);
        const float u = t + 0.5f;
        return Clamp(std::floor(u), 0, hi);
    };
    return Pixel444{0, scale(r), scale(g), scale(b)};
}

// Double-precision normalisation with a fused y, fused sums with the Cb term
// first, floor(fma(X, rgbScale, rgbOffset + 0.5)) clamped to
// [minSample, maxSample].
Pixel444 DoubleRGB(const Writer444Fields& w, float vY, float vCb, float vCr) {
    const float y = recipes::normalizeLumaFused(vY);
    const float cb = recipes::normalizeChromaDouble(vCb);
    const float cr = recipes::normalizeChromaDouble(vCr);
    const float r = std::fmaf(w.rFromCr, cr, y);
    const float g = recipes::greenCbFirstFused(y, cb, cr, w.gFromCb, w.gFromCr);
    const float b = std::fmaf(w.bFromCb, cb, y);
    const float k = w.rgbOffset + 0.5f;
    auto scale = [&](float x) {
        return Clamp(std::floor(std::fmaf(x, w.rgbScale, k)), w.minSample, w.maxSample);
    };
    return Pixel444{0, scale(r), scale(g), scale(b)};
}

}  // namespace

Pixel444 ReferencePixel444(const Writer444Fields& w, OptimizationTarget path, bool fromInt16,
                           bool eightPixelRun, float vY, float vCb, float vCr) {
    const bool argb = IsARGB(w.output.colorCoding);
    const bool deep = w.output.bitsPerSample >= 9;
    Pixel444 p{};
    if (path == SSE2) {
        if (argb) {
            p = SSE2RGB(w, vY, vCb, vCr);
        } else {
            p = Pixel444{0, SSE2YCbCr(w, vY), SSE2YCbCr(w, vCb), SSE2YCbCr(w, vCr)};
        }
        p.a = deep ? w.opaqueAlpha : (w.opaqueAlpha & 0xFFu);
        if (!deep) {
            p.c0 &= 0xFFu;
            p.c1 &= 0xFFu;
            p.c2 &= 0xFFu;
        }
        return p;
    }

    // AVX2. The eight-pixel paths take A from maxSampleFloat and the upper
    // bound from maxSample (255 at 8 bits); the deep one-pixel paths take A
    // from opaqueAlpha and the bounds from minSample and maxSample.
    const uint32_t eightA = deep ? static_cast<uint32_t>(w.maxSampleFloat) : 255u;
    if (!deep) {
        if (argb) {
            p = SingleRGB(w, vY, vCb, vCr, eightPixelRun, 255);
        } else if (fromInt16 && eightPixelRun) {
            p = Pixel444{0, ShiftedYCbCr8(static_cast<int32_t>(vY)),
                         ShiftedYCbCr8(static_cast<int32_t>(vCb)),
                         ShiftedYCbCr8(static_cast<int32_t>(vCr))};
        } else if (fromInt16) {
            p = Pixel444{0, TruncatedYCbCr8(w, vY), TruncatedYCbCr8(w, vCb),
                         TruncatedYCbCr8(w, vCr)};
        } else {
            p = Pixel444{0, FusedYCbCr(w, vY, 0, 255), FusedYCbCr(w, vCb, 0, 255),
                         FusedYCbCr(w, vCr, 0, 255)};
        }
        p.a = 255;
        return p;
    }
    if (argb) {
        if (fromInt16 || !eightPixelRun) {
            p = DoubleRGB(w, vY, vCb, vCr);
            p.a = w.opaqueAlpha;
        } else {
            p = SingleRGB(w, vY, vCb, vCr, true, w.maxSample);
            p.a = eightA;
        }
        return p;
    }
    if (eightPixelRun && !fromInt16) {
        p = Pixel444{0, FusedYCbCr(w, vY, 0, w.maxSample), FusedYCbCr(w, vCb, 0, w.maxSample),
                     FusedYCbCr(w, vCr, 0, w.maxSample)};
        p.a = eightA;
    } else {
        p = Pixel444{0, FusedYCbCr(w, vY, w.minSample, w.maxSample),
                     FusedYCbCr(w, vCb, w.minSample, w.maxSample),
                     FusedYCbCr(w, vCr, w.minSample, w.maxSample)};
        p.a = w.opaqueAlpha;
    }
    return p;
}

void ReferenceMacroblock444(const Writer444Fields& w, OptimizationTarget path, bool fromInt16,
                            uint32_t mb, const void* y, const void* cb, const void* cr) {
    const uint64_t start = uint64_t(mb) * 16;
    if (start >= w.output.width) return;
    const uint32_t columns =
        static_cast<uint32_t>(w.output.width - start < 16 ? w.output.width - start : 16);
    const uint32_t rows = static_cast<uint32_t>(w.output.height < 16 ? w.output.height : 16);
    auto sample = [&](const void* p, size_t i) {
        return fromInt16 ? static_cast<float>(static_cast<const int16_t*>(p)[i])
                         : static_cast<const float*>(p)[i];
    };
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t c = 0; c < columns; ++c) {
            // luma blocks TL, TR, BL, BR; chroma blocks TL, BL, TR, BR
            const size_t i = (r % 8) * 8 + (c % 8);
            const size_t lumaBlock = 2 * (r / 8) + (c / 8);
            const size_t chromaBlock = 2 * (c / 8) + (r / 8);
            const bool eight = c < 8 ? columns >= 8 : columns == 16;
            const Pixel444 p = ReferencePixel444(
                w, path, fromInt16, eight, sample(y, lumaBlock * 64 + i),
                sample(cb, chromaBlock * 64 + i), sample(cr, chromaBlock * 64 + i));
            const uint32_t v[4] = {p.a, p.c0, p.c1, p.c2};
            StoreReferencePixel(w.output, r, start + c, v);
        }
    }
}

}  // namespace vintrel_test
