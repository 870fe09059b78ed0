// SPDX-License-Identifier: BSD-2-Clause
// The walk of one full-size macroblock of the 4:4:4:4 writer (frames with
// alpha), shared by its SSE2 and AVX2 kernels from float and from 16-bit
// samples: the walk of the 4:4:4 writer with each half-row's alpha values.
// Everything here has internal linkage and uses no std:: template, so that
// the copy compiled for the AVX2 path can never stand in for the SSE2 path's.
#ifndef VINTREL_WRITERS_4444_FULL_LAYOUT_H
#define VINTREL_WRITERS_4444_FULL_LAYOUT_H

#include <cstddef>
#include <cstdint>

#include "writers/writer.h"
#include "writers/444/full_layout.h"
#include "writers/prefetch.h"

namespace vintrel {

// Calls half(dst, y, cb, cr, alpha, n) for every half-row of macroblock mb
// inside the view (Out samples), as forEachPlacedHalfRow444 walks them (Sample arrays), with
// alpha at the half-row's first value; alpha rows lie the writer's
// alphaRowStride values apart. DecoderPath: for the kernels the decoder calls,
// whole macroblocks take their own copy of the walk (SplitWhole) and each row
// first asks for the lines of the same row two macroblocks on
// (writers/prefetch.h). Nothing for a reduced-size writer: the operations
// exist at full size only.
template <typename Sample, typename Out, bool DecoderPath, typename Writer4444, typename HalfRow>
static inline void forEachHalfRow4444(const Writer4444& w, uint32_t mb, const void* y,
                                      const void* cb, const void* cr, const uint16_t* alphaPlane,
                                      const HalfRow& half) {
    if (w.output.downscaleLog2 != 0) return;
    // Captured by value: the stores through dst may alias anything reached
    // by reference, which would reload them for every half-row.
    const size_t first = static_cast<size_t>(mb) * 16u;
    const size_t stride = w.alphaRowStride;
    forEachPlacedHalfRow444<Sample, DecoderPath>(
        w, mb, sizeof(Out), y, cb, cr,
        [&half, alphaPlane, first, stride](uint8_t* dst, const Sample* ys, const Sample* cbs,
                                           const Sample* crs, uint32_t n, uint32_t row,
                                           uint32_t column) {
            if constexpr (DecoderPath) {
                if (column == 0) prefetchAhead<16 * 4 * sizeof(Out)>(dst);
            }
            half(dst, ys, cbs, crs, alphaPlane + (first + column + row * stride), n);
        });
}

}  // namespace vintrel

#endif
