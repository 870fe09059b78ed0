// SPDX-License-Identifier: BSD-2-Clause
// The kernels of the 4:4:4:4 writer for frames with alpha (one instance per
// target) and its kernel rule, which both targets' writers and the SSE2
// choosers apply.
#ifndef VINTREL_WRITERS_4444_KERNELS4444_H
#define VINTREL_WRITERS_4444_KERNELS4444_H

#include "writers/kernel_decl.h"

#define VINTREL_KERNELS4444_LIST(X)       \
    X(Write4444ARGBU16A16)                \
    X(Write4444ARGBU16A8)                 \
    X(Write4444AYCbCrU16A16)              \
    X(Write4444AYCbCrU16A8)               \
    X(Write4444ARGBU8A16)                 \
    X(Write4444ARGBU8A8)                  \
    X(Write4444AYCbCrU8A16)               \
    X(Write4444AYCbCrU8A8)                \
    X(Write4444ARGBU16A16FromInt16)       \
    X(Write4444ARGBU16A8FromInt16)        \
    X(Write4444AYCbCrU16A16FromInt16)     \
    X(Write4444AYCbCrU16A8FromInt16)      \
    X(Write4444ARGBU8A16FromInt16)        \
    X(Write4444ARGBU8A8FromInt16)         \
    X(Write4444AYCbCrU8A16FromInt16)      \
    X(Write4444AYCbCrU8A8FromInt16)       \
    X(Write4444HalfARGBU8A16FromInt16)    \
    X(Write4444HalfARGBU8A8FromInt16)     \
    X(Write4444HalfAYCbCrU8A16FromInt16)  \
    X(Write4444HalfAYCbCrU8A8FromInt16)   \
    X(Write4444QuarterARGBU8A16FromInt16) \
    X(Write4444QuarterARGBU8A8FromInt16)  \
    X(Write4444QuarterAYCbCrU8FromInt16)  \
    X(Write4444EighthARGBU8FromInt16)     \
    X(Write4444EighthAYCbCrU8FromInt16)   \
    X(Write4444HalfAYCbCrU16)             \
    X(Write4444QuarterAYCbCrU16)          \
    X(Write4444EighthAYCbCrU16)

VINTREL_DECLARE_KERNELS(Kernel4444, VINTREL_KERNELS4444_LIST)

namespace vintrel {

// The kernel of each operation of Slice4444MacroblockWriter: by coding (the
// ARGB kernels for the two ARGB codings only, the AY'CbCr kernels for every
// other coding), depth (8 bits, or words above 8 bits) and stream alpha (the
// A16 kernels when alphaBits is 16, the A8 kernels for any other value) from
// the tables. The reduced sizes from 16-bit samples have kernels at 8 bits
// only (all of them store opaque alpha); those from float samples for
// YCbCr444ReducedDeep at any depth and for YCbCr at 16 bits.
static constexpr Kernel4444 Choose4444Kernel(WriterOperation op, uint32_t coding, uint32_t bits,
                                             unsigned alphaBits) {
    using K = Kernel4444;
    const bool argb = IsARGBCoding(coding), a16 = alphaBits == 16;
    // The full sizes: [from 16-bit samples][ARGB][words][A16].
    const K full[2][2][2][2] = {
        {{{K::Write4444AYCbCrU8A8, K::Write4444AYCbCrU8A16},
          {K::Write4444AYCbCrU16A8, K::Write4444AYCbCrU16A16}},
         {{K::Write4444ARGBU8A8, K::Write4444ARGBU8A16},
          {K::Write4444ARGBU16A8, K::Write4444ARGBU16A16}}},
        {{{K::Write4444AYCbCrU8A8FromInt16, K::Write4444AYCbCrU8A16FromInt16},
          {K::Write4444AYCbCrU16A8FromInt16, K::Write4444AYCbCrU16A16FromInt16}},
         {{K::Write4444ARGBU8A8FromInt16, K::Write4444ARGBU8A16FromInt16},
          {K::Write4444ARGBU16A8FromInt16, K::Write4444ARGBU16A16FromInt16}}},
    };
    // The reduced sizes from 16-bit samples: [half, quarter, eighth][ARGB][A16].
    const K fromInt16[3][2][2] = {
        {{K::Write4444HalfAYCbCrU8A8FromInt16, K::Write4444HalfAYCbCrU8A16FromInt16},
         {K::Write4444HalfARGBU8A8FromInt16, K::Write4444HalfARGBU8A16FromInt16}},
        {{K::Write4444QuarterAYCbCrU8FromInt16, K::Write4444QuarterAYCbCrU8FromInt16},
         {K::Write4444QuarterARGBU8A8FromInt16, K::Write4444QuarterARGBU8A16FromInt16}},
        {{K::Write4444EighthAYCbCrU8FromInt16, K::Write4444EighthAYCbCrU8FromInt16},
         {K::Write4444EighthARGBU8FromInt16, K::Write4444EighthARGBU8FromInt16}},
    };
    // The reduced sizes from float samples: [half, quarter, eighth].
    const K fromFloat[3] = {K::Write4444HalfAYCbCrU16, K::Write4444QuarterAYCbCrU16,
                            K::Write4444EighthAYCbCrU16};
    const uint32_t size = DownscaleOf(op);
    if (size == 0) return full[TakesInt16(op)][argb][BytesPerSample(bits) - 1][a16];
    if (TakesInt16(op)) return bits == 8 ? fromInt16[size - 1][argb][a16] : K::None;
    const bool reducedDeep = coding == YCbCr444ReducedDeep || (coding == YCbCr && bits == 16);
    return reducedDeep ? fromFloat[size - 1] : K::None;
}

}  // namespace vintrel

#endif
