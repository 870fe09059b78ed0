// SPDX-License-Identifier: BSD-2-Clause
// Opaque black over a writer's whole rectangle: what a slice that did not
// decode shows when the host asks for it.
#ifndef VINTREL_WRITERS_FILL_H
#define VINTREL_WRITERS_FILL_H

#include "writers/writer.h"

namespace vintrel {

// Stores opaque black in every pixel of the writer's output view, in its
// layout, coding and depth, through the per-sample recipes: video-range
// black for the Y'CbCr codings (Y' of code 64/1024 of the range, Cb and Cr
// neutral) and for video-range ARGB, 0 for full-range ARGB; A is the largest
// sample value.
template <OptimizationTarget Target>
void FillBlack(const SliceMacroblockWriter<Target, float>& writer);

extern template void FillBlack<SSE2>(const SliceMacroblockWriter<SSE2, float>&);
extern template void FillBlack<AVX2>(const SliceMacroblockWriter<AVX2, float>&);

}  // namespace vintrel

#endif
