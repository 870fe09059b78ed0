// The kernels of the 4:4:4 writer for frames without alpha (one instance per
// target) and its kernel rule, which both targets' writers and the SSE2
// choosers apply.
#ifndef VINTREL_WRITERS_444_KERNELS444_H
#define VINTREL_WRITERS_444_KERNELS444_H

#include "writers/kernel_decl.h"

#define VINTREL_KERNELS444_LIST(X) \
    X(Write444ARGBU16) \
    X(Write444ARGBU8) \
    X(Write444AYCbCrU16) \
    X(Write444AYCbCrU8) \
    X(Write444ARGBU16FromInt16) \
    X(Write444ARGBU8FromInt16) \
    X(Write444AYCbCrU16FromInt16) \
    X(Write444AYCbCrU8FromInt16) \
    X(Write444HalfARGBU8FromInt16) \
    X(Write444HalfAYCbCrU8FromInt16) \
    X(Write444HalfARGBU16FromInt16) \
    X(Write444HalfAYCbCrU16FromInt16) \
    X(Write444QuarterARGBU8FromInt16) \
    X(Write444QuarterAYCbCrU8FromInt16) \
    X(Write444EighthARGBU8FromInt16) \
    X(Write444EighthAYCbCrU8FromInt16) \
    X(Write444HalfAYCbCrU16) \
    X(Write444QuarterAYCbCrU16) \
    X(Write444EighthAYCbCrU16)

VINTREL_DECLARE_KERNELS(Kernel444, VINTREL_KERNELS444_LIST)

namespace vintrel {

// The kernel of each operation of Slice444MacroblockWriter: ARGB kernels for
// the two ARGB codings only, AY'CbCr kernels for every other coding; word
// kernels at every depth above 8 bits. The half size from 16-bit samples
// has kernels at 8 bits and deeper (the deeper ones are never called), the
// quarter and eighth sizes at 8 bits; the reduced sizes from float samples
// only for YCbCr444ReducedDeep above 8 bits. The stream alpha is not read.
static constexpr Kernel444 Choose444Kernel(WriterOperation op, uint32_t coding, uint32_t bits,
                                           unsigned) {
    using K = Kernel444;
    const bool argb = IsARGBCoding(coding), words = BytesPerSample(bits) == 2;
    if (op == WriterOperation::WriteMacroblock)
        return argb ? (words ? K::Write444ARGBU16 : K::Write444ARGBU8)
                    : (words ? K::Write444AYCbCrU16 : K::Write444AYCbCrU8);
    if (op == WriterOperation::WriteMacroblockInt16)
        return argb ? (words ? K::Write444ARGBU16FromInt16 : K::Write444ARGBU8FromInt16)
                    : (words ? K::Write444AYCbCrU16FromInt16 : K::Write444AYCbCrU8FromInt16);
    if (op == WriterOperation::WriteHalfMacroblockInt16 && bits >= 8)
        return argb ? (words ? K::Write444HalfARGBU16FromInt16 : K::Write444HalfARGBU8FromInt16)
                    : (words ? K::Write444HalfAYCbCrU16FromInt16 : K::Write444HalfAYCbCrU8FromInt16);
    // Half (from float samples only here), quarter and eighth size.
    const K argbFromInt16[3] = {K::None, K::Write444QuarterARGBU8FromInt16,
                                K::Write444EighthARGBU8FromInt16};
    const K ycbcrFromInt16[3] = {K::None, K::Write444QuarterAYCbCrU8FromInt16,
                                 K::Write444EighthAYCbCrU8FromInt16};
    const K fromFloat[3] = {K::Write444HalfAYCbCrU16, K::Write444QuarterAYCbCrU16,
                            K::Write444EighthAYCbCrU16};
    const uint32_t size = DownscaleOf(op) - 1;
    if (TakesInt16(op)) return bits != 8 ? K::None : (argb ? argbFromInt16 : ycbcrFromInt16)[size];
    return words && coding == YCbCr444ReducedDeep ? fromFloat[size] : K::None;
}

}  // namespace vintrel

#endif
