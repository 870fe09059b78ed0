// SPDX-License-Identifier: BSD-2-Clause
// The kernels of the 4:4:4 writer for frames without alpha (one instance per
// target) and its kernel rule, which both targets' writers and the SSE2
// choosers apply.
#ifndef VINTREL_WRITERS_444_KERNELS444_H
#define VINTREL_WRITERS_444_KERNELS444_H

#include "writers/kernel_decl.h"

#define VINTREL_KERNELS444_LIST(X)      \
    X(Write444ARGBU16)                  \
    X(Write444ARGBU8)                   \
    X(Write444AYCbCrU16)                \
    X(Write444AYCbCrU8)                 \
    X(Write444ARGBU16FromInt16)         \
    X(Write444ARGBU8FromInt16)          \
    X(Write444AYCbCrU16FromInt16)       \
    X(Write444AYCbCrU8FromInt16)        \
    X(Write444HalfARGBU8FromInt16)      \
    X(Write444HalfAYCbCrU8FromInt16)    \
    X(Write444HalfARGBU16FromInt16)     \
    X(Write444HalfAYCbCrU16FromInt16)   \
    X(Write444QuarterARGBU8FromInt16)   \
    X(Write444QuarterAYCbCrU8FromInt16) \
    X(Write444EighthARGBU8FromInt16)    \
    X(Write444EighthAYCbCrU8FromInt16)  \
    X(Write444HalfAYCbCrU16)            \
    X(Write444QuarterAYCbCrU16)         \
    X(Write444EighthAYCbCrU16)

VINTREL_DECLARE_KERNELS(Kernel444, VINTREL_KERNELS444_LIST)

namespace vintrel {

// The kernel of each operation of Slice444MacroblockWriter: by coding (the ARGB
// kernels for the two ARGB codings only, the AY'CbCr kernels for every other
// coding) and depth (8 bits, or words above 8 bits) from the table. The half
// size from 16-bit samples has kernels at 8 bits and deeper (the deeper ones
// are never called), the quarter and eighth sizes at 8 bits; the reduced
// sizes from float samples only for YCbCr444ReducedDeep above 8 bits. The
// stream alpha is not read.
static constexpr Kernel444 Choose444Kernel(WriterOperation op, uint32_t coding, uint32_t bits,
                                           unsigned) {
    using K = Kernel444;
    const K none = K::None;
    // [operation][ARGB][words]
    const K table[kWriterOperations][2][2] = {
        {{K::Write444AYCbCrU8, K::Write444AYCbCrU16}, {K::Write444ARGBU8, K::Write444ARGBU16}},
        {{K::Write444AYCbCrU8FromInt16, K::Write444AYCbCrU16FromInt16},
         {K::Write444ARGBU8FromInt16, K::Write444ARGBU16FromInt16}},
        {{K::Write444HalfAYCbCrU8FromInt16, K::Write444HalfAYCbCrU16FromInt16},
         {K::Write444HalfARGBU8FromInt16, K::Write444HalfARGBU16FromInt16}},
        {{K::Write444QuarterAYCbCrU8FromInt16, none}, {K::Write444QuarterARGBU8FromInt16, none}},
        {{K::Write444EighthAYCbCrU8FromInt16, none}, {K::Write444EighthARGBU8FromInt16, none}},
        {{none, K::Write444HalfAYCbCrU16}, {none, none}},
        {{none, K::Write444QuarterAYCbCrU16}, {none, none}},
        {{none, K::Write444EighthAYCbCrU16}, {none, none}},
    };
    const bool reduced = DownscaleOf(op) != 0;
    if (reduced && bits < 8) return K::None;
    if (reduced && !TakesInt16(op) && coding != YCbCr444ReducedDeep) return K::None;
    return table[static_cast<size_t>(op)][IsARGBCoding(coding)][BytesPerSample(bits) - 1];
}

}  // namespace vintrel

#endif
