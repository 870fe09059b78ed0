// SPDX-License-Identifier: BSD-2-Clause
#include "support/reference4444_full_sse2.h"
#include "support/recipes_reference.h"

#include <cmath>
#include <cstring>

namespace ref {
namespace sse2 {

namespace recipes = vintrel_test::recipes;

int32_t FloorClamp(const Writer& w, float x) {
    // NaN fails both comparisons below, so it needs its own test. The limits come before the cast
    // because converting a float outside the int32_t range is undefined.
    const float f = std::floor(x);
    if (std::isnan(f)) return w.minSample;
    if (f > static_cast<float>(w.maxSample)) return w.maxSample;
    if (f < static_cast<float>(w.minSample)) return w.minSample;
    return static_cast<int32_t>(f);
}

int32_t ScaleYCbCr(const Writer& w, float v) {
    return FloorClamp(w, recipes::scaleYCbCr(v, w.ycbcrScale));
}

void ConvertRGB(const Writer& w, float vY, float vCb, float vCr, bool cbFirst, int32_t out[3]) {
    const float y = recipes::normalizeLumaDouble(vY);
    const float cb = recipes::normalizeChromaDouble(vCb);
    const float cr = recipes::normalizeChromaDouble(vCr);
    const float r = recipes::addWeighted(y, w.rFromCr, cr);
    const float g = cbFirst ? recipes::greenCbFirst(y, cb, cr, w.gFromCb, w.gFromCr)
                            : recipes::greenChromaFirst(y, cb, cr, w.gFromCb, w.gFromCr);
    const float b = recipes::addWeighted(y, w.bFromCb, cb);
    // The rounding half joins the offset first, in single precision. Adding it after the scaling
    // could round differently and move a code by one.
    const float o = w.rgbOffset + 0.5f;
    const float x[3] = {r, g, b};
    for (int i = 0; i < 3; ++i) out[i] = FloorClamp(w, recipes::scaleRGB(x[i], w.rgbScale, o));
}

uint32_t ScaleAlpha(const Writer& w, uint16_t a, uint32_t divisor) {
    // The largest 16-bit product, 65535 * 65535 = 4294836225, still fits in 32 bits. With divisor
    // 255 and maxSample 255, an alpha of 256 gives 256, which a byte store turns into 0.
    const uint32_t p = static_cast<uint32_t>(a) * static_cast<uint32_t>(w.maxSample);
    return divisor == 255 ? recipes::divide255(p) : recipes::divide65535(p);
}

namespace {

enum class Kind { ARGB, YCbCr };

void WriteFull(const Writer* writer, uint32_t mb, const void* yv, const void* cbv, const void* crv,
               const uint16_t* alphaPlane, Kind kind, bool words, uint32_t divisor,
               bool twoGOrders) {
    const auto& w = *static_cast<const vintrel::Slice4444MacroblockWriter<SSE2, float>*>(writer);
    const float* y = static_cast<const float*>(yv);
    const float* cb = static_cast<const float*>(cbv);
    const float* cr = static_cast<const float*>(crv);
    const uint32_t width = static_cast<uint32_t>(w.output.width);
    // The 64-bit product cannot wrap for a large index. Past this test the subtraction below stays
    // positive: width 44 and mb 2 leave 12 columns.
    if (16 * uint64_t(mb) >= width) return;
    const uint32_t cols = width - 16 * mb < 16 ? width - 16 * mb : 16;
    const uint32_t height = static_cast<uint32_t>(w.output.height);
    const size_t pixelBytes = words ? 8 : 4;
    uint8_t* base = static_cast<uint8_t*>(w.output.baseAddress) + size_t(mb) * 16 * pixelBytes;
    for (uint32_t r = 0; r < height; ++r) {
        for (uint32_t c = 0; c < cols; ++c) {
            // Luma blocks run across first, chroma blocks down first. Pixel r = 9, c = 3 has s =
            // 11 in luma block 2 and chroma block 1, so it reads y[139] and cb[75].
            const unsigned yBlock = 2 * (r >= 8) + (c >= 8);
            const unsigned cBlock = (r >= 8) + 2 * (c >= 8);
            const unsigned s = (r % 8) * 8 + (c % 8);
            const float vY = y[yBlock * 64 + s];
            const float vCb = cb[cBlock * 64 + s];
            const float vCr = cr[cBlock * 64 + s];
            const uint16_t a = alphaPlane[16 * size_t(mb) + r * w.alphaRowStride + c];
            int32_t col[3];
            if (kind == Kind::ARGB) {
                // With 12 columns the left eight pixels form a whole block row and the right four
                // a cut one, so both G groupings can occur in one line.
                const bool wholeRow = c < 8 ? cols >= 8 : cols == 16;
                ConvertRGB(w, vY, vCb, vCr, !(twoGOrders && wholeRow), col);
            } else {
                col[0] = ScaleYCbCr(w, vY);
                col[1] = ScaleYCbCr(w, vCb);
                col[2] = ScaleYCbCr(w, vCr);
            }
            const uint32_t alpha = ScaleAlpha(w, a, divisor);
            uint8_t* p =
                base + static_cast<ptrdiff_t>(w.output.rowBytes) * ptrdiff_t(r) + c * pixelBytes;
            if (words) {
                const uint16_t v[4] = {static_cast<uint16_t>(alpha), static_cast<uint16_t>(col[0]),
                                       static_cast<uint16_t>(col[1]),
                                       static_cast<uint16_t>(col[2])};
                std::memcpy(p, v, sizeof v);
            } else {
                p[0] = static_cast<uint8_t>(alpha);
                p[1] = static_cast<uint8_t>(col[0]);
                p[2] = static_cast<uint8_t>(col[1]);
                p[3] = static_cast<uint8_t>(col[2]);
            }
        }
    }
}

}  // namespace

// twoOrders matters only for Kind::ARGB; false keeps the Cb-first sum for every pixel.
#define VINTREL_REF_BODY(name, kind, words, divisor, twoOrders)                                 \
    void name(const Writer* writer, uint32_t mb, const void* y, const void* cb, const void* cr, \
              const uint16_t* alphaPlane) {                                                     \
        WriteFull(writer, mb, y, cb, cr, alphaPlane, kind, words, divisor, twoOrders);          \
    }
VINTREL_REF_BODY(Write4444ARGBU16A16, Kind::ARGB, true, 65535, true)
VINTREL_REF_BODY(Write4444ARGBU16A8, Kind::ARGB, true, 255, true)
VINTREL_REF_BODY(Write4444AYCbCrU16A16, Kind::YCbCr, true, 65535, false)
VINTREL_REF_BODY(Write4444AYCbCrU16A8, Kind::YCbCr, true, 255, false)
VINTREL_REF_BODY(Write4444ARGBU8A16, Kind::ARGB, false, 65535, false)
VINTREL_REF_BODY(Write4444ARGBU8A8, Kind::ARGB, false, 255, false)
VINTREL_REF_BODY(Write4444AYCbCrU8A16, Kind::YCbCr, false, 65535, false)
VINTREL_REF_BODY(Write4444AYCbCrU8A8, Kind::YCbCr, false, 255, false)
#undef VINTREL_REF_BODY

}  // namespace sse2
}  // namespace ref
