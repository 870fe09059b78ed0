// SPDX-License-Identifier: BSD-2-Clause
#include "support/reference4444_int16.h"
#include "support/recipes_reference.h"
#include "support/reference_store.h"

#include <cmath>
#include <cstring>

namespace vintrel_test {
namespace ref4444int16 {

namespace {

bool IsARGB(uint32_t coding) { return coding == FullRangeARGB || coding == VideoRangeARGB; }

// A whole-number result clamped: minSample when it exceeds n, else the
// smaller of n and maxSample.
int32_t Clamp(int32_t n, int32_t lo, int32_t hi) {
    if (lo > n) return lo;
    return n < hi ? n : hi;
}

// The cast needs a floored value that fits in int32_t, because callers apply the sample limits
// only afterwards. Floor matters below zero: -0.25 gives -1, where a bare cast would give 0.
int32_t Floor(float x) { return static_cast<int32_t>(std::floor(x)); }

// Exact floor(a * maxSample / divisor).
uint32_t ExactAlpha(const Fields& w, bool a16, uint16_t a) {
    const uint32_t p = uint32_t(a) * uint32_t(w.maxSample);
    return a16 ? recipes::divide65535(p) : recipes::divide255(p);
}

// The 16-bit alpha value read as a signed number, limited to 0..255.
uint32_t SaturatedAlpha8(uint16_t a) {
    // 300 becomes 255, while 40000 reads as -25536 and becomes 0.
    const int32_t s = a >= 32768 ? int32_t(a) - 65536 : int32_t(a);
    return static_cast<uint32_t>(s < 0 ? 0 : s > 255 ? 255 : s);
}

// --- SSE2: every operation rounded on its own -------------------------------

int32_t SSE2YCbCr(const Fields& w, int16_t v) {
    int32_t n = Floor(recipes::scaleYCbCr(static_cast<float>(v), w.ycbcrScale));
    if (n > w.maxSample) n = w.maxSample;
    if (n < w.minSample) n = w.minSample;
    return n;
}

// G sums its chroma products first when sumChromaFirst, else adds the Cb
// product to y first.
void SSE2RGB(const Fields& w, int16_t vY, int16_t vCb, int16_t vCr, bool sumChromaFirst,
             int32_t out[3]) {
    const float y = recipes::normalizeLumaDouble(static_cast<float>(vY));
    const float cb = recipes::normalizeChromaDouble(static_cast<float>(vCb));
    const float cr = recipes::normalizeChromaDouble(static_cast<float>(vCr));
    const float r = recipes::addWeighted(y, w.rFromCr, cr);
    // Float addition is not associative, so the two groupings can differ in the last bit and, near
    // a whole number, in the stored code.
    const float g = sumChromaFirst ? recipes::greenChromaFirst(y, cb, cr, w.gFromCb, w.gFromCr)
                                   : recipes::greenCbFirst(y, cb, cr, w.gFromCb, w.gFromCr);
    const float b = recipes::addWeighted(y, w.bFromCb, cb);
    const float o = w.rgbOffset + 0.5f;
    const float x[3] = {r, g, b};
    for (int k = 0; k < 3; ++k)
        out[k] = Clamp(Floor(recipes::scaleRGB(x[k], w.rgbScale, o)), w.minSample, w.maxSample);
}

// --- AVX2 ----------------------------------------------------------------------

int32_t FusedYCbCr(const Fields& w, int16_t v) {
    // The fused step rounds product and sum once, where SSE2YCbCr rounds each, so the two paths
    // can disagree by one code for the same sample.
    return Clamp(Floor(recipes::scaleYCbCrFused(static_cast<float>(v), w.ycbcrScale)), w.minSample,
                 w.maxSample);
}

// (v + 257) saturated to 32767, halved toward minus infinity, limited to 0..255.
uint32_t ShiftedYCbCr8(int16_t v) {
    // The writer's scale and limits play no part here. A sample of 0 gives 257 >> 1 = 128, -256
    // gives 0, and 255 gives 256, which is limited to 255.
    const int32_t u = recipes::halveToByte(v);
    return static_cast<uint32_t>(u < 0 ? 0 : u > 255 ? 255 : u);
}

// Double-precision normalisation with a fused y, fused sums (the Cb term onto
// y first), floor(fma(X, rgbScale, rgbOffset + 0.5)) clamped.
void FusedRGB(const Fields& w, int16_t vY, int16_t vCb, int16_t vCr, int32_t out[3]) {
    // Only luma uses the fused normalisation; both chroma values are normalised exactly as in
    // SSE2RGB.
    const float y = recipes::normalizeLumaFused(static_cast<float>(vY));
    const float cb = recipes::normalizeChromaDouble(static_cast<float>(vCb));
    const float cr = recipes::normalizeChromaDouble(static_cast<float>(vCr));
    const float r = std::fmaf(w.rFromCr, cr, y);
    const float g = recipes::greenCbFirstFused(y, cb, cr, w.gFromCb, w.gFromCr);
    const float b = std::fmaf(w.bFromCb, cb, y);
    const float o = w.rgbOffset + 0.5f;
    const float x[3] = {r, g, b};
    for (int k = 0; k < 3; ++k)
        out[k] = Clamp(Floor(std::fmaf(x[k], w.rgbScale, o)), w.minSample, w.maxSample);
}

// Eight-pixel bytes: single-precision normalisation, G = y + fma(cr, gFromCr,
// cb * gFromCb), h = fma(X, rgbScale, rgbOffset) + 0.5 truncated, saturated to
// signed 16 bits and then to 0..255.
void SingleRGB8(const Fields& w, int16_t vY, int16_t vCb, int16_t vCr, uint32_t out[3]) {
    const float y = recipes::normalizeLumaSingle(static_cast<float>(vY));
    const float cb = recipes::normalizeChromaSingle(static_cast<float>(vCb));
    const float cr = recipes::normalizeChromaSingle(static_cast<float>(vCr));
    const float r = std::fmaf(cr, w.rFromCr, y);
    const float g = recipes::greenChromaFirstFused(y, cb, cr, w.gFromCb, w.gFromCr);
    const float b = std::fmaf(cb, w.bFromCb, y);
    const float x[3] = {r, g, b};
    for (int k = 0; k < 3; ++k) {
        const float t = std::fmaf(x[k], w.rgbScale, w.rgbOffset);
        // The half is added after the fused step and rounded separately, whereas FusedRGB puts it
        // into the offset beforehand. Merging the two forms would change some results.
        const float h = t + 0.5f;
        // Truncation and floor differ only for negative values, and those end at 0 either way.
        int32_t n = static_cast<int32_t>(std::trunc(h));  // |h| < 2^16
        if (n > 32767) n = 32767;
        if (n < -32768) n = -32768;
        out[k] = static_cast<uint32_t>(n < 0 ? 0 : n > 255 ? 255 : n);
    }
}

}  // namespace

// The complete flag changes two cases: the G grouping of SSE2 words, and the AVX2 byte output,
// which then takes cheaper approximations. There a 16-bit alpha is just shifted: 256 gives 1,
// while the exact division with maxSample 255 gives 65280 / 65535 = 0.
Pixel ReferencePixel(const Fields& w, OptimizationTarget path, bool a16, bool complete, int16_t vY,
                     int16_t vCb, int16_t vCr, uint16_t alpha) {
    const bool argb = IsARGB(w.output.colorCoding);
    const bool deep = w.output.bitsPerSample >= 9;
    const uint32_t mask = deep ? 0xFFFFu : 0xFFu;
    Pixel p{};
    int32_t c[3];
    if (path == SSE2) {
        p.a = ExactAlpha(w, a16, alpha);
        if (argb) {
            SSE2RGB(w, vY, vCb, vCr, deep && complete, c);
        } else {
            c[0] = SSE2YCbCr(w, vY);
            c[1] = SSE2YCbCr(w, vCb);
            c[2] = SSE2YCbCr(w, vCr);
        }
    } else if (!deep && complete) {
        // the eight-pixel paths of the byte kernels
        p.a = a16 ? uint32_t(alpha >> 8) : SaturatedAlpha8(alpha);
        if (argb) {
            uint32_t v[3];
            SingleRGB8(w, vY, vCb, vCr, v);
            p.c0 = v[0];
            p.c1 = v[1];
            p.c2 = v[2];
        } else {
            p.c0 = ShiftedYCbCr8(vY);
            p.c1 = ShiftedYCbCr8(vCb);
            p.c2 = ShiftedYCbCr8(vCr);
        }
        // These values already lie in 0..255, so no mask is needed. Falling through would also
        // read c, which this branch leaves unset.
        return p;
    } else {
        // AVX2 word output comes here for whole and cut half-rows alike; byte output only for cut
        // ones.
        p.a = ExactAlpha(w, a16, alpha);
        if (argb) {
            FusedRGB(w, vY, vCb, vCr, c);
        } else {
            c[0] = FusedYCbCr(w, vY);
            c[1] = FusedYCbCr(w, vCb);
            c[2] = FusedYCbCr(w, vCr);
        }
    }
    // Alpha is not clamped, so the mask can change it: an 8-bit-stream alpha of 256 with maxSample
    // 255 scales to 256 and is stored as 0 in a byte.
    p.a &= mask;
    p.c0 = uint32_t(c[0]) & mask;
    p.c1 = uint32_t(c[1]) & mask;
    p.c2 = uint32_t(c[2]) & mask;
    return p;
}

void ReferenceMacroblock(const Fields& w, OptimizationTarget path, bool a16, uint32_t mb,
                         const int16_t* y, const int16_t* cb, const int16_t* cr,
                         const uint16_t* alphaPlane) {
    if (w.output.downscaleLog2 != 0) return;
    const uint64_t start = uint64_t(mb) * 16;
    if (start >= w.output.width) return;
    // The test above guarantees start < width, so the subtraction cannot wrap. Width 44 and mb 2
    // leave 12 columns: a complete left half-row and a cut right one.
    const uint32_t columns =
        static_cast<uint32_t>(w.output.width - start < 16 ? w.output.width - start : 16);
    const uint32_t rows = static_cast<uint32_t>(w.output.height < 16 ? w.output.height : 16);
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t c = 0; c < columns; ++c) {
            // luma blocks TL, TR, BL, BR; chroma blocks TL, BL, TR, BR
            const size_t i = (r % 8) * 8 + (c % 8);
            // Pixel r = 3, c = 10 has i = 26 in luma block 1 and chroma block 2, so it reads y[90]
            // and cb[154].
            const size_t lumaBlock = 2 * (r / 8) + (c / 8);
            const size_t chromaBlock = 2 * (c / 8) + (r / 8);
            const bool complete = c < 8 ? columns >= 8 : columns == 16;
            // Samples are indexed within the macroblock, but alpha comes from a plane shared by
            // the slice, hence the added start and row stride.
            const uint16_t a = alphaPlane[start + size_t(r) * w.alphaRowStride + c];
            const Pixel p = ReferencePixel(w, path, a16, complete, y[lumaBlock * 64 + i],
                                           cb[chromaBlock * 64 + i], cr[chromaBlock * 64 + i], a);
            const uint32_t v[4] = {p.a, p.c0, p.c1, p.c2};
            StoreReferencePixel(w.output, r, start + c, v);
        }
    }
}

}  // namespace ref4444int16
}  // namespace vintrel_test
