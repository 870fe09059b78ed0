// The walk of one full-size 4:4:4 macroblock, shared by the SSE2 and AVX2
// kernels of the 4:4:4 writer. Everything here has internal linkage and uses
// no std:: template, so that the copy compiled for the AVX2 path can never
// stand in for the SSE2 path's.
#ifndef VINTREL_WRITERS_444_FULL_LAYOUT_H
#define VINTREL_WRITERS_444_FULL_LAYOUT_H

#include <cstddef>
#include <cstdint>

#include "core/writer.h"
#include "writers/macroblock_cut.h"

namespace vintrel {

// Calls half(dst, y, cb, cr, n, row, column) for every half-row of the cut
// macroblock, top to bottom and left to right: dst and y, cb, cr (Sample
// arrays) at the half-row's first pixel, n its visible pixels, row and column
// (0 or 8) its place in the macroblock. Luma blocks lie top-left, top-right,
// bottom-left, bottom-right; chroma blocks top-left, bottom-left, top-right,
// bottom-right.
template <typename Sample, typename HalfRow>
static inline void forEachPlacedHalfRow444(const MacroblockCut& cut, size_t bytesPerSample,
                                           const void* yv, const void* cbv, const void* crv,
                                           const HalfRow& half) {
    const size_t pixelBytes = 4 * bytesPerSample;
    const Sample* y = static_cast<const Sample*>(yv);
    const Sample* cb = static_cast<const Sample*>(cbv);
    const Sample* cr = static_cast<const Sample*>(crv);
    const uint32_t left = cut.leftColumns(8), right = cut.rightColumns(8);
    for (uint32_t r = 0; r < cut.rows; ++r) {
        uint8_t* row = cut.row(r);
        const size_t bottom = r >> 3;
        const size_t inBlock = (r & 7u) * 8u;
        const size_t lumaLeft = 2u * bottom * 64u + inBlock;
        const size_t chromaLeft = bottom * 64u + inBlock;
        half(row, y + lumaLeft, cb + chromaLeft, cr + chromaLeft, left, r, 0u);
        if (right) {
            const size_t lumaRight = lumaLeft + 64u;
            const size_t chromaRight = chromaLeft + 128u;
            half(row + 8u * pixelBytes, y + lumaRight, cb + chromaRight, cr + chromaRight,
                 right, r, 8u);
        }
    }
}

// The same walk over macroblock mb of the writer's view; nothing when no part
// of it is inside.
template <typename Sample, int Target, typename HalfRow>
static inline void forEachPlacedHalfRow444(const SliceMacroblockWriter<Target, float>& w,
                                           uint32_t mb, size_t bytesPerSample, const void* y,
                                           const void* cb, const void* cr,
                                           const HalfRow& half) {
    MacroblockCut cut;
    if (cutMacroblock(w, mb, 16, 4 * bytesPerSample, cut))
        forEachPlacedHalfRow444<Sample>(cut, bytesPerSample, y, cb, cr, half);
}

// The same walk calling half(dst, y, cb, cr, n), over a cut the caller made
// (before it set up its constants).
template <typename Sample, typename HalfRow>
static inline void forEachHalfRow444(const MacroblockCut& cut, size_t bytesPerSample,
                                     const void* y, const void* cb, const void* cr,
                                     const HalfRow& half) {
    forEachPlacedHalfRow444<Sample>(
        cut, bytesPerSample, y, cb, cr,
        [&half](uint8_t* dst, const Sample* ys, const Sample* cbs, const Sample* crs, uint32_t n,
                uint32_t, uint32_t) { half(dst, ys, cbs, crs, n); });
}

}  // namespace vintrel

#endif
