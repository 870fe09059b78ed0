// The cut and the walk of one full-size 4:4:4 macroblock, shared by the SSE2
// and AVX2 kernels of the 4:4:4 writer. Everything here has internal linkage
// and uses no std:: template, so that the copy compiled for the AVX2 path can
// never stand in for the baseline one.
#ifndef VINTREL_WRITERS_444_FULL_LAYOUT_H
#define VINTREL_WRITERS_444_FULL_LAYOUT_H

#include <cstddef>
#include <cstdint>

#include "core/writer.h"

namespace vintrel {

// The part of one macroblock inside the writer's view.
struct Macroblock444Cut {
    uint8_t* base;   // the macroblock's top-left pixel
    ptrdiff_t pitch;  // bytes from one row to the next, signed
    uint32_t left;   // columns 0..left-1 from the left blocks (0..8)
    uint32_t right;  // columns 8..8+right-1 from the right blocks (0..8)
    uint32_t rows;   // rows 0..rows-1 (1..16)
};

// False when nothing of the macroblock lies inside the view (a macroblock that
// starts at or past the view's width, or a view without rows).
template <int Target>
static inline bool cutMacroblock444(const SliceMacroblockWriter<Target, float>& w, uint32_t mb,
                                    size_t bytesPerSample, Macroblock444Cut& cut) {
    const uint64_t start = static_cast<uint64_t>(mb) * 16u;
    const uint64_t width = w.output.width;
    if (start >= width || w.output.height == 0) return false;
    const uint64_t columns = width - start < 16u ? width - start : 16u;
    cut.left = static_cast<uint32_t>(columns < 8u ? columns : 8u);
    cut.right = static_cast<uint32_t>(columns) - cut.left;
    cut.rows = static_cast<uint32_t>(w.output.height < 16u ? w.output.height : 16u);
    cut.pitch = static_cast<ptrdiff_t>(w.output.rowBytes);
    cut.base = static_cast<uint8_t*>(w.output.baseAddress) +
               static_cast<ptrdiff_t>(start * 4u * bytesPerSample);
    return true;
}

// Calls half(dst, y, cb, cr, n, row, column) for every half-row of the cut
// macroblock, top to bottom and left to right: dst and y, cb, cr (Sample
// arrays) at the half-row's first pixel, n its visible pixels, row and column
// (0 or 8) its place in the macroblock. Luma blocks lie top-left, top-right,
// bottom-left, bottom-right; chroma blocks top-left, bottom-left, top-right,
// bottom-right.
template <typename Sample, typename HalfRow>
static inline void forEachPlacedHalfRow444(const Macroblock444Cut& cut, size_t bytesPerSample,
                                           const void* yv, const void* cbv, const void* crv,
                                           const HalfRow& half) {
    const size_t pixelBytes = 4 * bytesPerSample;
    const Sample* y = static_cast<const Sample*>(yv);
    const Sample* cb = static_cast<const Sample*>(cbv);
    const Sample* cr = static_cast<const Sample*>(crv);
    for (uint32_t r = 0; r < cut.rows; ++r) {
        uint8_t* row = cut.base + cut.pitch * static_cast<ptrdiff_t>(r);
        const size_t bottom = r >> 3;
        const size_t inBlock = (r & 7u) * 8u;
        const size_t lumaLeft = 2u * bottom * 64u + inBlock;
        const size_t chromaLeft = bottom * 64u + inBlock;
        if (cut.left) half(row, y + lumaLeft, cb + chromaLeft, cr + chromaLeft, cut.left, r, 0u);
        if (cut.right) {
            const size_t lumaRight = lumaLeft + 64u;
            const size_t chromaRight = chromaLeft + 128u;
            half(row + 8u * pixelBytes, y + lumaRight, cb + chromaRight, cr + chromaRight,
                 cut.right, r, 8u);
        }
    }
}

// The same walk over macroblock mb of the writer's view; nothing when
// cutMacroblock444 finds no part inside.
template <typename Sample, int Target, typename HalfRow>
static inline void forEachPlacedHalfRow444(const SliceMacroblockWriter<Target, float>& w,
                                           uint32_t mb, size_t bytesPerSample, const void* y,
                                           const void* cb, const void* cr,
                                           const HalfRow& half) {
    Macroblock444Cut cut;
    if (cutMacroblock444(w, mb, bytesPerSample, cut))
        forEachPlacedHalfRow444<Sample>(cut, bytesPerSample, y, cb, cr, half);
}

// The same walk calling half(dst, y, cb, cr, n), over a cut the caller made
// (before it set up its constants).
template <typename Sample, typename HalfRow>
static inline void forEachHalfRow444(const Macroblock444Cut& cut, size_t bytesPerSample,
                                     const void* y, const void* cb, const void* cr,
                                     const HalfRow& half) {
    forEachPlacedHalfRow444<Sample>(
        cut, bytesPerSample, y, cb, cr,
        [&half](uint8_t* dst, const Sample* ys, const Sample* cbs, const Sample* crs, uint32_t n,
                uint32_t, uint32_t) { half(dst, ys, cbs, crs, n); });
}

}  // namespace vintrel

#endif
