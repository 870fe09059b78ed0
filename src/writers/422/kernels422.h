// SPDX-License-Identifier: BSD-2-Clause
// The kernels of the 4:2:2 writer (one instance per target) and its kernel
// rule, which both targets' writers and the SSE2 choosers apply.
#ifndef VINTREL_WRITERS_422_KERNELS422_H
#define VINTREL_WRITERS_422_KERNELS422_H

#include "writers/kernel_decl.h"

#define VINTREL_KERNELS422_LIST(X)      \
    X(Write422CbYCrYU16)                \
    X(Write422CbYCrYU8)                 \
    X(Write422CbYCrYU16FromInt16)       \
    X(Write422CbYCrYU8FromInt16)        \
    X(Write422HalfCbYCrYU8FromInt16)    \
    X(Write422QuarterCbYCrYU8FromInt16) \
    X(Write422EighthCbYCrYU8FromInt16)  \
    X(Write422HalfCbYCrYU16)            \
    X(Write422QuarterCbYCrYU16)         \
    X(Write422EighthCbYCrYU16)

VINTREL_DECLARE_KERNELS(Kernel422, VINTREL_KERNELS422_LIST)

namespace vintrel {

// The kernel of each operation of Slice422MacroblockWriter: by depth (8 bits,
// or words above 8 bits) from the table; the reduced sizes from 16-bit
// samples at 8 bits only, those from float samples only for
// YCbCr422ReducedDeep. The stream alpha is not read.
static constexpr Kernel422 Choose422Kernel(WriterOperation op, uint32_t coding, uint32_t bits,
                                           unsigned) {
    using K = Kernel422;
    const K none = K::None;
    // [operation][words]
    const K table[kWriterOperations][2] = {
        {K::Write422CbYCrYU8, K::Write422CbYCrYU16},
        {K::Write422CbYCrYU8FromInt16, K::Write422CbYCrYU16FromInt16},
        {K::Write422HalfCbYCrYU8FromInt16, none},
        {K::Write422QuarterCbYCrYU8FromInt16, none},
        {K::Write422EighthCbYCrYU8FromInt16, none},
        {none, K::Write422HalfCbYCrYU16},
        {none, K::Write422QuarterCbYCrYU16},
        {none, K::Write422EighthCbYCrYU16},
    };
    const bool reduced = DownscaleOf(op) != 0;
    if (reduced && TakesInt16(op) && bits != 8) return K::None;
    if (reduced && !TakesInt16(op) && coding != YCbCr422ReducedDeep) return K::None;
    return table[static_cast<size_t>(op)][BytesPerSample(bits) - 1];
}

}  // namespace vintrel

#endif
