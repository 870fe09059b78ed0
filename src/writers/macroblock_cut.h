// SPDX-License-Identifier: BSD-2-Clause
// The part of one macroblock that lies inside a writer's view, which every
// kernel of every family works out the same way before it stores a pixel.
// Internal linkage, so that each target's translation unit has its own copy.
#ifndef VINTREL_WRITERS_MACROBLOCK_CUT_H
#define VINTREL_WRITERS_MACROBLOCK_CUT_H

#include <cstddef>
#include <cstdint>

#include "writers/writer.h"

namespace vintrel {
namespace {

struct MacroblockCut {
    uint8_t* base;     // the macroblock's top-left pixel
    ptrdiff_t pitch;   // bytes from one row to the next, signed
    uint32_t columns;  // visible columns, 1 to the macroblock's size
    uint32_t rows;     // visible rows, 1 to the macroblock's size

    uint8_t* row(uint32_t r) const { return base + pitch * static_cast<ptrdiff_t>(r); }
    // Visible columns of the left half (the first `half` columns) and of the
    // right half.
    uint32_t leftColumns(uint32_t half) const { return columns < half ? columns : half; }
    uint32_t rightColumns(uint32_t half) const { return columns - leftColumns(half); }
    // Whether the whole macroblock of this size is visible. Neither count
    // exceeds the size, so their sum says it; two comparisons joined by &&
    // would let the compiler compare both fields as one 64-bit word loaded
    // from where they were just stored as two, which stalls the load.
    bool whole(uint32_t size) const { return columns + rows == 2 * size; }
};

// Cuts macroblock mb of the writer's view, whose macroblocks are `size` pixels
// square and `pixelBytes` bytes per pixel, at the view's width and height.
// False when nothing of it is visible: it starts at or past the view's width
// (the start column is formed in 64 bits, so that no index wraps back into the
// view), or the view has no rows. The rows are limited to one macroblock, so
// the bottom blocks never supply more than their own rows.
template <OptimizationTarget Target>
inline bool cutMacroblock(const SliceMacroblockWriter<Target, float>& w, uint32_t mb, uint32_t size,
                          size_t pixelBytes, MacroblockCut& cut) {
    const uint64_t first = static_cast<uint64_t>(mb) * size;
    const uint64_t width = w.output.width;
    if (first >= width || w.output.height == 0) return false;
    cut.columns = width - first < size ? static_cast<uint32_t>(width - first) : size;
    cut.rows = w.output.height < size ? static_cast<uint32_t>(w.output.height) : size;
    cut.pitch = static_cast<ptrdiff_t>(w.output.rowBytes);
    cut.base =
        static_cast<uint8_t*>(w.output.baseAddress) + static_cast<ptrdiff_t>(first * pixelBytes);
    return true;
}

}  // namespace
}  // namespace vintrel

#endif
