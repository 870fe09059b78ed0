// The cut and the walk of one full-size macroblock of the 4:4:4:4 writer
// (frames with alpha) from 16-bit samples, shared by its SSE2 and AVX2
// kernels. The cut is the one of the 4:4:4 writer; the walk adds each
// half-row's alpha values. Everything here has internal linkage and uses no
// std:: template, so that the copy compiled for the AVX2 path can never stand
// in for the baseline one.
#ifndef VINTREL_WRITERS_4444_INT16_LAYOUT_H
#define VINTREL_WRITERS_4444_INT16_LAYOUT_H

#include <cstddef>
#include <cstdint>

#include "core/writer.h"
#include "writers/444/full_layout.h"

namespace vintrel {

// The part of one macroblock inside the writer's view and its first alpha
// value. False when the call writes nothing: a reduced-size writer (the
// operation exists at full size only), a macroblock that starts at or past
// the view's width, or a view without rows.
template <int Target>
static inline bool cutMacroblock4444Int16(const SliceMacroblockWriter<Target, float>& w,
                                          uint32_t mb, size_t bytesPerSample,
                                          const uint16_t* alphaPlane, Macroblock444Cut& cut,
                                          const uint16_t*& alpha) {
    if (w.output.downscaleLog2 != 0) return false;
    if (!cutMacroblock444(w, mb, bytesPerSample, cut)) return false;
    alpha = alphaPlane + static_cast<size_t>(mb) * 16u;
    return true;
}

// Calls half(dst, y, cb, cr, alpha, n) for every cut half-row, top to bottom
// and left to right, with y, cb, cr and alpha at the half-row's first pixel;
// alpha rows lie alphaRowStride values apart. Luma blocks lie top-left,
// top-right, bottom-left, bottom-right; chroma blocks top-left, bottom-left,
// top-right, bottom-right.
template <typename HalfRow>
static inline void forEachHalfRow4444(const Macroblock444Cut& cut, size_t pixelBytes,
                                      const int16_t* y, const int16_t* cb, const int16_t* cr,
                                      const uint16_t* alpha, size_t alphaRowStride,
                                      HalfRow& half) {
    for (uint32_t r = 0; r < cut.rows; ++r) {
        uint8_t* row = cut.base + cut.pitch * static_cast<ptrdiff_t>(r);
        const uint16_t* a = alpha + static_cast<size_t>(r) * alphaRowStride;
        const size_t bottom = r >> 3;
        const size_t inBlock = (r & 7u) * 8u;
        const size_t lumaLeft = 2u * bottom * 64u + inBlock;
        const size_t chromaLeft = bottom * 64u + inBlock;
        if (cut.left) half(row, y + lumaLeft, cb + chromaLeft, cr + chromaLeft, a, cut.left);
        if (cut.right) {
            const size_t lumaRight = lumaLeft + 64u;
            const size_t chromaRight = chromaLeft + 128u;
            half(row + 8u * pixelBytes, y + lumaRight, cb + chromaRight, cr + chromaRight, a + 8u,
                 cut.right);
        }
    }
}

}  // namespace vintrel

#endif
