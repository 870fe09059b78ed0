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
// depth, the reduced sizes at 8 bits from 16-bit samples, and deeper from
// float samples only for YCbCr422ReducedDeep. The stream alpha is not read.
static constexpr Kernel422 Choose422Kernel(WriterOperation op, uint32_t coding, uint32_t bits,
                                           unsigned) {
    using K = Kernel422;
    const bool words = BytesPerSample(bits) == 2, eight = bits == 8;
    const bool reducedDeep = words && coding == YCbCr422ReducedDeep;
    switch (op) {
        case WriterOperation::WriteMacroblock:
            return words ? K::Write422CbYCrYU16 : K::Write422CbYCrYU8;
        case WriterOperation::WriteMacroblockInt16:
            return words ? K::Write422CbYCrYU16FromInt16 : K::Write422CbYCrYU8FromInt16;
        case WriterOperation::WriteHalfMacroblockInt16:
            return eight ? K::Write422HalfCbYCrYU8FromInt16 : K::None;
        case WriterOperation::WriteQuarterMacroblockInt16:
            return eight ? K::Write422QuarterCbYCrYU8FromInt16 : K::None;
        case WriterOperation::WriteEighthMacroblockInt16:
            return eight ? K::Write422EighthCbYCrYU8FromInt16 : K::None;
        case WriterOperation::WriteHalfMacroblock:
            return reducedDeep ? K::Write422HalfCbYCrYU16 : K::None;
        case WriterOperation::WriteQuarterMacroblock:
            return reducedDeep ? K::Write422QuarterCbYCrYU16 : K::None;
        case WriterOperation::WriteEighthMacroblock:
            return reducedDeep ? K::Write422EighthCbYCrYU16 : K::None;
    }
    return K::None;
}

}  // namespace vintrel

#endif
