// SPDX-License-Identifier: BSD-2-Clause
#include "support/reference4444_full_avx2.h"
#include "support/recipes_reference.h"

#include <cmath>
#include <cstring>

namespace vintrel_test {
namespace ref {
namespace avx2 {

namespace {

// floor(x) clamped to [lo, hi]; NaN gives lo.
uint32_t FloorClamp(float x, int32_t lo, int32_t hi) {
    const float d = std::floor(x);
    // Written as a negated >= so that NaN, which fails the comparison, also ends here.
    if (!(d >= static_cast<float>(lo))) return static_cast<uint32_t>(lo);
    if (d >= static_cast<float>(hi)) return static_cast<uint32_t>(hi);
    return static_cast<uint32_t>(static_cast<int32_t>(d));
}

}  // namespace

// The values are taken over rather than derived again, so this reference checks the kernels and
// not the writer's setup.
Fields FieldsOf(const vintrel::Slice4444MacroblockWriter<AVX2, float>& w) {
    Fields f;
    f.minSample = w.minSample;
    f.maxSample = w.maxSample;
    f.alpha8Scale = w.alpha8Scale;
    f.alpha16Scale = w.alpha16Scale;
    f.ycbcrScale = w.ycbcrScale;
    f.gFromCb = w.gFromCb;
    f.bFromCb = w.bFromCb;
    f.rFromCr = w.rFromCr;
    f.gFromCr = w.gFromCr;
    f.rgbScale = w.rgbScale;
    f.rgbOffset = w.rgbOffset;
    f.alphaRowStride = w.alphaRowStride;
    return f;
}

// Scales in single precision with one fused step and rounds to nearest by the added 0.5.
uint32_t GroupAlpha(const Fields& f, KernelKind k, uint16_t a) {
    const float scale = k.alpha16 ? f.alpha16Scale : f.alpha8Scale;
    const float x = std::fma(static_cast<float>(a), scale, 0.5f);
    uint64_t v = static_cast<uint64_t>(std::floor(x));  // x lies in [0.5, 2^25)
    // The byte form keeps the low eight bits and does not clamp, so a result of 256 would become
    // 0.
    if (!k.deep) return static_cast<uint32_t>(v & 0xFF);
    // Deep output saturates to a word first and to the depth's maximum afterwards.
    if (v > 65535) v = 65535;
    if (v > static_cast<uint64_t>(f.maxSample)) v = static_cast<uint64_t>(f.maxSample);
    return static_cast<uint32_t>(v);
}

// Integer arithmetic that rounds down, unlike the group form. With 16-bit alpha, 32768 at a
// maximum of 255 gives 8355840 / 65535 = 127.
uint32_t PixelAlpha(const Fields& f, KernelKind k, uint16_t a) {
    // With a maximum of at most 65535 the product still fits: 65535 * 65535 is below 2^32.
    const uint32_t p = static_cast<uint32_t>(a) * static_cast<uint32_t>(f.maxSample);
    const uint32_t q = k.alpha16 ? recipes::divide65535(p) : recipes::divide255(p);
    return q & (k.deep ? 0xFFFFu : 0xFFu);
}

// The lower limit is 0 here, not minSample as in PixelYCbCr, so samples under minSample pass
// through.
uint32_t GroupYCbCr(const Fields& f, float v) {
    return FloorClamp(recipes::scaleYCbCrFused(v, f.ycbcrScale), 0, f.maxSample);
}

uint32_t PixelYCbCr(const Fields& f, float v) {
    return FloorClamp(recipes::scaleYCbCrFused(v, f.ycbcrScale), f.minSample, f.maxSample);
}

// Normalises in single precision and sums the two chroma terms of green before adding luma.
void GroupRGB(const Fields& f, float vY, float vCb, float vCr, uint32_t rgb[3]) {
    const float y = recipes::normalizeLumaSingle(vY);
    const float cb = recipes::normalizeChromaSingle(vCb);
    const float cr = recipes::normalizeChromaSingle(vCr);
    const float r = std::fma(f.rFromCr, cr, y);
    const float g = recipes::greenChromaFirstFused(y, cb, cr, f.gFromCb, f.gFromCr);
    const float b = std::fma(f.bFromCb, cb, y);
    const float x[3] = {r, g, b};
    for (int i = 0; i < 3; ++i) {
        // The offset is part of the fused step and the 0.5 is a second addition with its own
        // rounding; PixelRGB joins both constants beforehand.
        const float scaled = std::fma(x[i], f.rgbScale, f.rgbOffset) + 0.5f;
        rgb[i] = FloorClamp(scaled, 0, f.maxSample);
    }
}

// Normalises in double precision, then rounds to single for the sums. Green starts from luma and
// adds Cb, then Cr, each fused.
void PixelRGB(const Fields& f, float vY, float vCb, float vCr, uint32_t rgb[3]) {
    const float y = recipes::normalizeLumaFused(vY);
    const float cb = recipes::normalizeChromaDouble(vCb);
    const float cr = recipes::normalizeChromaDouble(vCr);
    const float r = std::fma(f.rFromCr, cr, y);
    const float g = recipes::greenCbFirstFused(y, cb, cr, f.gFromCb, f.gFromCr);
    const float b = std::fma(f.bFromCb, cb, y);
    const float k = f.rgbOffset + 0.5f;
    const float x[3] = {r, g, b};
    for (int i = 0; i < 3; ++i)
        rgb[i] = FloorClamp(std::fma(x[i], f.rgbScale, k), f.minSample, f.maxSample);
}

void WriteMacroblock(const Fields& f, KernelKind k, uint8_t* base, ptrdiff_t rowBytes,
                     uint32_t width, uint32_t height, uint32_t mbIndexInSlice, const float* y,
                     const float* cb, const float* cr, const uint16_t* alphaPlane) {
    // Computed in 64 bits so that a large macroblock index cannot wrap back into the view.
    const uint64_t first = 16ull * mbIndexInSlice;
    if (first >= width) return;
    const uint32_t cols = width - first < 16 ? static_cast<uint32_t>(width - first) : 16u;
    const size_t bpp = k.deep ? 8 : 4;
    for (uint32_t r = 0; r < height && r < 16; ++r) {
        for (uint32_t c = 0; c < cols; ++c) {
            // A block row takes the group path when all 8 of its pixels are
            // visible.
            const bool group = (c < 8) ? cols >= 8 : cols == 16;
            // Luma blocks are numbered across first, chroma blocks down first. Row 3, column 10
            // lies in luma block 1 but chroma block 2; row 10, column 3 in luma block 2 but chroma
            // block 1.
            const size_t yBlock = 2 * (r >= 8) + (c >= 8);
            const size_t cBlock = (r >= 8) + 2 * (c >= 8);
            const size_t inBlock = (r % 8) * 8 + (c % 8);
            const float vY = y[64 * yBlock + inBlock];
            const float vCb = cb[64 * cBlock + inBlock];
            const float vCr = cr[64 * cBlock + inBlock];
            // Alpha is a plane in raster order, not blocks, so it is indexed by the pixel's column
            // in the view. The stride counts values, not bytes.
            const uint16_t a = alphaPlane[r * f.alphaRowStride + first + c];
            // Stored order: alpha first, then R, G, B or Y, Cb, Cr.
            uint32_t v[4];
            v[0] = group ? GroupAlpha(f, k, a) : PixelAlpha(f, k, a);
            if (k.argb) {
                if (group)
                    GroupRGB(f, vY, vCb, vCr, v + 1);
                else
                    PixelRGB(f, vY, vCb, vCr, v + 1);
            } else {
                v[1] = group ? GroupYCbCr(f, vY) : PixelYCbCr(f, vY);
                v[2] = group ? GroupYCbCr(f, vCb) : PixelYCbCr(f, vCb);
                v[3] = group ? GroupYCbCr(f, vCr) : PixelYCbCr(f, vCr);
            }
            // The row offset is signed, so a negative rowBytes steps upward from base.
            uint8_t* p = base + rowBytes * static_cast<ptrdiff_t>(r) +
                         static_cast<ptrdiff_t>((first + c) * bpp);
            for (int i = 0; i < 4; ++i) {
                if (k.deep) {
                    const uint16_t word = static_cast<uint16_t>(v[i]);
                    std::memcpy(p + 2 * i, &word, 2);
                } else {
                    p[i] = static_cast<uint8_t>(v[i]);
                }
            }
        }
    }
}

}  // namespace avx2
}  // namespace ref
}  // namespace vintrel_test
