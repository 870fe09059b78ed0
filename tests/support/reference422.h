// SPDX-License-Identifier: BSD-2-Clause
// Plain scalar references of the "CbY'CrY'" writer kernels: every sample
// placed by the macroblock layout tables and converted one at a time.
#ifndef VINTREL_TESTS_SUPPORT_REFERENCE422_H
#define VINTREL_TESTS_SUPPORT_REFERENCE422_H

#include <cstdint>

#include "vintrel/vintrel.h"

namespace vintrel_test {

// How (v + 256) * ycbcrScale + 0.5 is rounded: the product and the sum
// separately (SSE2 path) or as one fused multiply-add (AVX2 path).
enum class SampleArithmetic { TwoRoundings, Fused };

struct Reference422Params {
    PixelBuffer view;  // the writer's output view
    int32_t minSample;
    int32_t maxSample;
    float ycbcrScale;
    SampleArithmetic arithmetic;
};

// One sample: rounded down, then clamped to [minSample, maxSample]; a value
// too large for the clamp stores maxSample, a value below it or NaN
// minSample.
uint32_t Reference422Sample(const Reference422Params& p, float v);

// Writes macroblock mbIndexInSlice of size 16 >> downscaleLog2 from its
// blocks (floats, or signed 16-bit values when int16Input) into the view:
// 2 x columns samples per visible row, bytes at 8 bits and native words
// otherwise, nothing else.
void Reference422Macroblock(const Reference422Params& p, unsigned downscaleLog2, bool int16Input,
                            uint32_t mbIndexInSlice, const void* y, const void* cb, const void* cr);

}  // namespace vintrel_test

#endif
