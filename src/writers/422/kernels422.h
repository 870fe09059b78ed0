// The kernels of the 4:2:2 writer (one instance per target) and its kernel
// rule, which both targets' writers and the SSE2 choosers apply.
#ifndef VINTREL_WRITERS_422_KERNELS422_H
#define VINTREL_WRITERS_422_KERNELS422_H

#include "writers/kernel_decl.h"

#define VINTREL_KERNELS422_LIST(X) \
    X(Write422CbYCrYU16) \
    X(Write422CbYCrYU8) \
    X(Write422CbYCrYU16FromInt16) \
    X(Write422CbYCrYU8FromInt16) \
    X(Write422HalfCbYCrYU8FromInt16) \
    X(Write422QuarterCbYCrYU8FromInt16) \
    X(Write422EighthCbYCrYU8FromInt16) \
    X(Write422HalfCbYCrYU16) \
    X(Write422QuarterCbYCrYU16) \
    X(Write422EighthCbYCrYU16)

VINTREL_DECLARE_KERNELS(Kernel422, VINTREL_KERNELS422_LIST)

namespace vintrel {

// The kernel of each operation of Slice422MacroblockWriter: the full sizes by
// depth, the reduced sizes from 16-bit samples at 8 bits, and from float
// samples deeper for YCbCr422ReducedDeep only. The stream alpha is not read.
static constexpr Kernel422 Choose422Kernel(WriterOperation op, uint32_t coding, uint32_t bits,
                                           unsigned) {
    using K = Kernel422;
    const bool words = BytesPerSample(bits) == 2;
    if (op == WriterOperation::WriteMacroblock)
        return words ? K::Write422CbYCrYU16 : K::Write422CbYCrYU8;
    if (op == WriterOperation::WriteMacroblockInt16)
        return words ? K::Write422CbYCrYU16FromInt16 : K::Write422CbYCrYU8FromInt16;
    // Half, quarter and eighth size.
    const K fromInt16[3] = {K::Write422HalfCbYCrYU8FromInt16, K::Write422QuarterCbYCrYU8FromInt16,
                            K::Write422EighthCbYCrYU8FromInt16};
    const K fromFloat[3] = {K::Write422HalfCbYCrYU16, K::Write422QuarterCbYCrYU16,
                            K::Write422EighthCbYCrYU16};
    const uint32_t size = DownscaleOf(op) - 1;
    if (TakesInt16(op)) return bits == 8 ? fromInt16[size] : K::None;
    return words && coding == YCbCr422ReducedDeep ? fromFloat[size] : K::None;
}

}  // namespace vintrel

#endif
