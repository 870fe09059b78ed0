// Shared pieces of the reduced-size 4:4:4 kernels (frames without alpha): the
// visible part of one macroblock, and the SSE2 pixel-pair routine of the
// quarter-size ARGB kernel.
#ifndef VINTREL_WRITERS_444_REDUCED444_H
#define VINTREL_WRITERS_444_REDUCED444_H

#include "writers/444/kernels444.h"

namespace vintrel {

// One reduced-size macroblock cut to the writer's view.
struct ReducedMacroblock {
    uint8_t* origin;  // its top-left pixel
    ptrdiff_t pitch;  // signed row pitch in bytes
    uint32_t cols;    // visible columns, 1 to n
    uint32_t rows;    // visible rows, 1 to n
};

// Finds the visible part of macroblock `mb` of a view whose macroblocks are
// n pixels square and pixelBytes bytes per pixel. The view's width and height
// are taken through their low 32 bits. Returns false when nothing of the
// macroblock is visible: a macroblock that starts at or past the view's right
// edge, or a view without rows. The row count is limited to one macroblock,
// so the bottom blocks never supply more than their own rows.
template <int Target>
static inline bool locateReducedMacroblock(const SliceMacroblockWriter<Target, float>& w,
                                           uint32_t mb, uint32_t n, uint32_t pixelBytes,
                                           ReducedMacroblock& m) {
    const uint32_t width = static_cast<uint32_t>(w.output.width);
    const uint32_t height = static_cast<uint32_t>(w.output.height);
    const uint64_t first = static_cast<uint64_t>(n) * mb;
    if (first >= width || height == 0) return false;
    const uint32_t remaining = width - static_cast<uint32_t>(first);
    m.cols = remaining < n ? remaining : n;
    m.rows = height < n ? height : n;
    m.origin = static_cast<uint8_t*>(w.output.baseAddress) +
               static_cast<ptrdiff_t>(first * pixelBytes);
    m.pitch = static_cast<ptrdiff_t>(w.output.rowBytes);
    return true;
}

namespace sse2 {
// Two horizontally adjacent pixels of one block row to eight bytes
// A, R, G, B, A, R, G, B; reads yPair[0..1], cbPair[0..1], crPair[0..1].
void Write444ARGBPixelPairU8FromInt16(const Slice444MacroblockWriter<0, float>* writer,
                                      const int16_t* yPair, const int16_t* cbPair,
                                      const int16_t* crPair, uint8_t* destination);
}  // namespace sse2

}  // namespace vintrel

#endif
