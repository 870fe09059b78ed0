// SPDX-License-Identifier: BSD-2-Clause
// The walk of one full-size 4:4:4 macroblock, shared by the SSE2 and AVX2
// kernels of the 4:4:4 writer. Everything here has internal linkage and uses
// no std:: template, so that the copy compiled for the AVX2 path can never
// stand in for the SSE2 path's.
#ifndef VINTREL_WRITERS_444_FULL_LAYOUT_H
#define VINTREL_WRITERS_444_FULL_LAYOUT_H

#include <cstddef>
#include <cstdint>

#include "writers/writer.h"
#include "writers/macroblock_cut.h"

namespace vintrel {

// The rows of the walk below, band by band (the top blocks, then the bottom
// ones), the sample and output pointers moving one row at a time. Whole: the
// whole macroblock is visible, so that every half-row has the constant width
// N and the loops run a constant number of times.
template <typename Sample, uint32_t N, bool Whole, typename HalfRow>
static inline void walkHalfRows444(const MacroblockCut& cut, size_t bytesPerSample, const void* yv,
                                   const void* cbv, const void* crv, const HalfRow& half) {
    constexpr size_t kBlock = size_t(N) * N;
    const size_t rightOffset = N * 4 * bytesPerSample;
    const uint32_t left = Whole ? N : cut.leftColumns(N);
    const uint32_t right = Whole ? N : cut.rightColumns(N);
    uint8_t* row = cut.base;
    for (uint32_t band = 0; band < 2; ++band) {
        if (!Whole && band * N >= cut.rows) return;
        const uint32_t count = Whole || cut.rows >= (band + 1) * N ? N : cut.rows - band * N;
        const Sample* y = static_cast<const Sample*>(yv) + band * 2 * kBlock;
        const Sample* cb = static_cast<const Sample*>(cbv) + band * kBlock;
        const Sample* cr = static_cast<const Sample*>(crv) + band * kBlock;
        for (uint32_t r = band * N, end = r + count; r < end;
             ++r, y += N, cb += N, cr += N, row += cut.pitch) {
            half(row, y, cb, cr, left, r, 0u);
            if (right)
                half(row + rightOffset, y + kBlock, cb + 2 * kBlock, cr + 2 * kBlock, right, r, N);
        }
    }
}

// Calls half(dst, y, cb, cr, n, row, column) for every half-row of the cut
// macroblock, top to bottom and left to right: dst and y, cb, cr (Sample
// arrays) at the half-row's first pixel, n its visible pixels, row and column
// (0 or N) its place in the macroblock. The blocks hold N x N samples (8 at
// full size, 4 at half size), luma blocks top-left, top-right, bottom-left,
// bottom-right, chroma blocks top-left, bottom-left, top-right, bottom-right.
// With SplitWhole, a wholly visible macroblock is walked by a copy of the walk
// in which n is the constant N, for the kernels the decoder calls: their
// half-rows then take no test and hold fewer values in registers.
template <typename Sample, uint32_t N = 8, bool SplitWhole = false, typename HalfRow>
static inline void forEachPlacedHalfRow444(const MacroblockCut& cut, size_t bytesPerSample,
                                           const void* yv, const void* cbv, const void* crv,
                                           const HalfRow& half) {
    if (SplitWhole && cut.whole(2 * N))
        walkHalfRows444<Sample, N, true>(cut, bytesPerSample, yv, cbv, crv, half);
    else
        walkHalfRows444<Sample, N, false>(cut, bytesPerSample, yv, cbv, crv, half);
}

// The same walk over macroblock mb of the writer's view; nothing when no part
// of it is inside.
template <typename Sample, bool SplitWhole, OptimizationTarget Target, typename HalfRow>
static inline void forEachPlacedHalfRow444(const SliceMacroblockWriter<Target, float>& w,
                                           uint32_t mb, size_t bytesPerSample, const void* y,
                                           const void* cb, const void* cr, const HalfRow& half) {
    MacroblockCut cut;
    if (cutMacroblock(w, mb, 16, 4 * bytesPerSample, cut))
        forEachPlacedHalfRow444<Sample, 8, SplitWhole>(cut, bytesPerSample, y, cb, cr, half);
}

// The same walk calling half(dst, y, cb, cr, n), over a cut the caller made
// (before it set up its constants).
template <typename Sample, bool SplitWhole, typename HalfRow>
static inline void forEachHalfRow444(const MacroblockCut& cut, size_t bytesPerSample, const void* y,
                                     const void* cb, const void* cr, const HalfRow& half) {
    forEachPlacedHalfRow444<Sample, 8, SplitWhole>(
        cut, bytesPerSample, y, cb, cr,
        [&half](uint8_t* dst, const Sample* ys, const Sample* cbs, const Sample* crs, uint32_t n,
                uint32_t, uint32_t) { half(dst, ys, cbs, crs, n); });
}

}  // namespace vintrel

#endif
