// SPDX-License-Identifier: BSD-2-Clause
#include "support/reference4444_reduced.h"
#include "support/recipes_reference.h"

#include <cmath>
#include <cstring>

namespace vintrel_test {

namespace {

// floor(x) clamped to [lo, hi]; NaN gives lo, any magnitude is safe.
int32_t floorClamp(float x, int32_t lo, int32_t hi) {
    // NaN would fail both range tests and reach the cast, which is undefined for it.
    if (std::isnan(x)) return lo;
    // Double holds every int32_t exactly, so the comparisons with lo and hi are exact, and
    // infinities stop at a limit before the cast.
    const double f = std::floor(static_cast<double>(x));
    if (f < lo) return lo;
    if (f > hi) return hi;
    return static_cast<int32_t>(f);
}

// ScaleYCbCrSample with the product and the sum rounded separately.
int32_t ycbcrSeparate(const RefWriter& w, float v) {
    return floorClamp(recipes::scaleYCbCr(v, w.ycbcrScale), w.minSample, w.maxSample);
}

// ScaleYCbCrSample as one fused multiply-add after v + 256.
int32_t ycbcrFused(const RefWriter& w, float v) {
    return floorClamp(recipes::scaleYCbCrFused(v, w.ycbcrScale), w.minSample, w.maxSample);
}

// (v + 257) >> 1 with 16-bit signed saturation of the sum, then 0..255.
int32_t ycbcrInteger(int16_t v) {
    // A sample of 100 gives 357 >> 1 = 178, and -300 gives -43 >> 1 = -22, limited to 0. The range
    // is fixed at 0..255 and does not follow minSample and maxSample.
    const int32_t t = recipes::halveToByte(v);
    return t < 0 ? 0 : (t > 255 ? 255 : t);
}

struct RGB {
    int32_t r, g, b;
};

// The exact form, every product and sum rounded on its own.
RGB argbSeparate(const RefWriter& w, int16_t vY, int16_t vCb, int16_t vCr) {
    const float y = recipes::normalizeLumaDouble(static_cast<float>(vY));
    const float cb = recipes::normalizeChromaDouble(static_cast<float>(vCb));
    const float cr = recipes::normalizeChromaDouble(static_cast<float>(vCr));
    const float R = recipes::addWeighted(y, w.rFromCr, cr);
    const float G = recipes::greenCbFirst(y, cb, cr, w.gFromCb, w.gFromCr);
    const float B = recipes::addWeighted(y, w.bFromCb, cb);
    // The half is added to the offset before scaling, so the floor in floorClamp rounds to nearest
    // with halves going up.
    const float off = w.rgbOffset + 0.5f;
    auto out = [&](float X) {
        return floorClamp(recipes::scaleRGB(X, w.rgbScale, off), w.minSample, w.maxSample);
    };
    return {out(R), out(G), out(B)};
}

// The exact form with fused multiply-adds.
RGB argbFused(const RefWriter& w, int16_t vY, int16_t vCb, int16_t vCr) {
    const float y = recipes::normalizeLumaFused(static_cast<float>(vY));
    const float cb = recipes::normalizeChromaDouble(static_cast<float>(vCb));
    const float cr = recipes::normalizeChromaDouble(static_cast<float>(vCr));
    // R and B are rounded once here but twice in argbSeparate, so a value close to a whole number
    // can land on different codes in the two forms.
    const float R = std::fma(w.rFromCr, cr, y);
    const float G = recipes::greenCbFirstFused(y, cb, cr, w.gFromCb, w.gFromCr);
    const float B = std::fma(w.bFromCb, cb, y);
    const float off = w.rgbOffset + 0.5f;
    auto out = [&](float X) {
        return floorClamp(std::fma(X, w.rgbScale, off), w.minSample, w.maxSample);
    };
    return {out(R), out(G), out(B)};
}

// The single-precision form of the AVX2 half-size whole block rows.
RGB argbSingle(const RefWriter& w, int16_t vY, int16_t vCb, int16_t vCr) {
    const float y = recipes::normalizeLumaSingle(static_cast<float>(vY));
    const float cb = recipes::normalizeChromaSingle(static_cast<float>(vCb));
    const float cr = recipes::normalizeChromaSingle(static_cast<float>(vCr));
    const float R = std::fma(cr, w.rFromCr, y);
    const float G = recipes::greenChromaFirstFused(y, cb, cr, w.gFromCb, w.gFromCr);
    const float B = std::fma(cb, w.bFromCb, y);
    auto out = [&](float X) {
        // The half is a separate rounded addition after the fused step, unlike in argbFused, and
        // the two can differ in the last bit.
        const float x = std::fma(X, w.rgbScale, w.rgbOffset) + 0.5f;
        // Truncation toward zero, saturated to 16 bits, then to 0..255.
        const double t = std::trunc(static_cast<double>(x));
        // Limiting in double keeps large values away from the integer cast. The 16-bit stage
        // cannot change the final result, since 0..255 lies inside its range.
        const double s = t < -32768.0 ? -32768.0 : (t > 32767.0 ? 32767.0 : t);
        return static_cast<int32_t>(s < 0 ? 0 : (s > 255 ? 255 : s));
    };
    return {out(R), out(G), out(B)};
}

uint8_t* pixelAt(const RefWriter& w, uint64_t column, uint32_t row, size_t bytesPerPixel) {
    // The row offset is computed in signed arithmetic, so a negative rowBytes steps upward from
    // base.
    return w.base + static_cast<ptrdiff_t>(w.rowBytes) * static_cast<ptrdiff_t>(row) +
           static_cast<ptrdiff_t>(column * bytesPerPixel);
}

void putBytes(uint8_t* p, int32_t a, int32_t b, int32_t c, int32_t d) {
    // The casts keep only the low eight bits, which the quarter-size alpha relies on.
    p[0] = static_cast<uint8_t>(a);
    p[1] = static_cast<uint8_t>(b);
    p[2] = static_cast<uint8_t>(c);
    p[3] = static_cast<uint8_t>(d);
}
void putWords(uint8_t* p, int32_t a, int32_t b, int32_t c, int32_t d) {
    const uint16_t v[4] = {static_cast<uint16_t>(a), static_cast<uint16_t>(b),
                           static_cast<uint16_t>(c), static_cast<uint16_t>(d)};
    // Copying puts the words in the machine's byte order and needs no alignment of p.
    std::memcpy(p, v, 8);
}

RGB pairPixel(OptimizationTarget t, const RefWriter& w, int16_t vY, int16_t vCb, int16_t vCr) {
    // Quarter size, eighth size and the pair operation share this choice; none of them uses the
    // single-precision form.
    return t == SSE2 ? argbSeparate(w, vY, vCb, vCr) : argbFused(w, vY, vCb, vCr);
}
int32_t scaledAlpha(bool alpha16, const RefWriter& w, uint16_t a) {
    // The 64-bit product leaves room for any 16-bit alpha, and the integer division gives the
    // exact floor: 128 * 255 / 255 = 128.
    const uint64_t p = static_cast<uint64_t>(a) * static_cast<uint64_t>(w.maxSample);
    return static_cast<int32_t>(alpha16 ? p / 65535 : p / 255);
}

}  // namespace

void RefARGBPixelPair(OptimizationTarget target, bool alpha16, const RefWriter& w,
                      const uint16_t* alphaPair, const int16_t* yPair, const int16_t* cbPair,
                      const int16_t* crPair, uint8_t* destination) {
    // The view's size and base are not consulted, so the caller must supply two readable entries
    // per input and room for both pixels.
    for (int i = 0; i < 2; ++i) {
        const RGB c = pairPixel(target, w, yPair[i], cbPair[i], crPair[i]);
        putBytes(destination + 4 * i, scaledAlpha(alpha16, w, alphaPair[i]), c.r, c.g, c.b);
    }
}

void RefWriteReduced(RefKind kind, OptimizationTarget target, const RefWriter& w,
                     uint32_t mbIndexInSlice, const void* yv, const void* cbv, const void* crv) {
    uint32_t s;
    switch (kind) {
        case RefKind::HalfARGBU8:
        case RefKind::HalfAYCbCrU8:
        case RefKind::HalfAYCbCrU16: s = 1; break;
        case RefKind::QuarterARGBU8A16:
        case RefKind::QuarterARGBU8A8:
        case RefKind::QuarterAYCbCrU8:
        case RefKind::QuarterAYCbCrU16: s = 2; break;
        // The three eighth-size kinds arrive here, and so would any kind added without its own
        // case.
        default: s = 3; break;
    }
    // This flag also decides how the untyped sample pointers are read, float or int16_t, so the
    // blocks passed in must match the kind.
    const bool deep = kind == RefKind::HalfAYCbCrU16 || kind == RefKind::QuarterAYCbCrU16 ||
                      kind == RefKind::EighthAYCbCrU16;
    // Half size gives n = 8 and b = 4, quarter size 4 and 2, eighth size 2 and 1.
    const uint32_t n = 16u >> s;  // macroblock size in pixels
    const uint32_t b = 8u >> s;   // block size in samples
    // For a quarter-size view of width 10, macroblock 2 starts at column 8 and keeps 2 of its 4
    // columns.
    const uint64_t first = static_cast<uint64_t>(mbIndexInSlice) * n;
    if (first >= w.width) return;
    const uint32_t columns = static_cast<uint32_t>(w.width - first < n ? w.width - first : n);
    const uint32_t rows = static_cast<uint32_t>(w.height < n ? w.height : n);
    const size_t bpp = deep ? 8 : 4;

    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t c = 0; c < columns; ++c) {
            const uint32_t lumaBlock = (r >= b ? 2 : 0) + (c >= b ? 1 : 0);
            const uint32_t chromaBlock = (c >= b ? 2 : 0) + (r >= b ? 1 : 0);
            const uint32_t inBlock = (r % b) * b + (c % b);
            // Blocks are packed with b * b samples each, not 64. At quarter size, r = 3, c = 0 has
            // inBlock 2 in luma block 2 and chroma block 1, giving yi = 10 and ci = 6.
            const uint32_t yi = lumaBlock * b * b + inBlock;
            const uint32_t ci = chromaBlock * b * b + inBlock;
            uint8_t* p = pixelAt(w, first + c, r, bpp);
            if (deep) {
                const float* Y = static_cast<const float*>(yv);
                const float* Cb = static_cast<const float*>(cbv);
                const float* Cr = static_cast<const float*>(crv);
                auto f = [&](float v) {
                    return target == SSE2 ? ycbcrSeparate(w, v) : ycbcrFused(w, v);
                };
                putWords(p, w.maxSample, f(Y[yi]), f(Cb[ci]), f(Cr[ci]));
                continue;
            }
            const int16_t* Y = static_cast<const int16_t*>(yv);
            const int16_t* Cb = static_cast<const int16_t*>(cbv);
            const int16_t* Cr = static_cast<const int16_t*>(crv);
            // Whether the pixel's block row lies wholly inside the view.
            const bool wholeBlockRow = c < b ? columns >= b : columns == n;
            // Only the half-size kinds look at wholeBlockRow. With 6 of 8 columns visible, the
            // left four pixels count as whole and the right two as cut.
            switch (kind) {
                case RefKind::HalfARGBU8: {
                    RGB v;
                    if (target == SSE2)
                        v = argbSeparate(w, Y[yi], Cb[ci], Cr[ci]);
                    else if (wholeBlockRow)
                        v = argbSingle(w, Y[yi], Cb[ci], Cr[ci]);
                    else
                        v = argbFused(w, Y[yi], Cb[ci], Cr[ci]);
                    // Alpha is the literal 255 for this kind; the others derive it from maxSample.
                    putBytes(p, 255, v.r, v.g, v.b);
                    break;
                }
                case RefKind::HalfAYCbCrU8: {
                    auto f = [&](int16_t v) {
                        // SSE2 uses one formula throughout, while the other target switches to the
                        // integer shortcut in whole block rows.
                        if (target == SSE2) return ycbcrSeparate(w, v);
                        return wholeBlockRow ? ycbcrInteger(v) : ycbcrFused(w, v);
                    };
                    putBytes(p, w.maxSample, f(Y[yi]), f(Cb[ci]), f(Cr[ci]));
                    break;
                }
                case RefKind::QuarterARGBU8A16:
                case RefKind::QuarterARGBU8A8: {
                    const RGB v = pairPixel(target, w, Y[yi], Cb[ci], Cr[ci]);
                    // Full alpha is 65535 for both stream depths. With maxSample 255 the 16-bit
                    // form gives 255; the 8-bit form gives 65535 * 255 / 255 = 65535, whose low
                    // byte is again 255.
                    putBytes(p, scaledAlpha(kind == RefKind::QuarterARGBU8A16, w, 65535), v.r, v.g,
                             v.b);
                    break;
                }
                case RefKind::EighthARGBU8: {
                    const RGB v = pairPixel(target, w, Y[yi], Cb[ci], Cr[ci]);
                    putBytes(p, w.maxSample, v.r, v.g, v.b);
                    break;
                }
                default: {  // QuarterAYCbCrU8, EighthAYCbCrU8
                    // The integer shortcut has no part at these sizes, so whole and cut block rows
                    // give equal results.
                    auto f = [&](int16_t v) {
                        return target == SSE2 ? ycbcrSeparate(w, v) : ycbcrFused(w, v);
                    };
                    putBytes(p, w.maxSample, f(Y[yi]), f(Cb[ci]), f(Cr[ci]));
                    break;
                }
            }
        }
    }
}

}  // namespace vintrel_test
