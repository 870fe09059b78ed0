// The kernels of the 4:4:4:4 writer for frames with alpha (one instance per
// target) and its kernel rule, which both targets' writers and the SSE2
// choosers apply.
#ifndef VINTREL_WRITERS_4444_KERNELS4444_H
#define VINTREL_WRITERS_4444_KERNELS4444_H

#include "writers/kernel_decl.h"

#define VINTREL_KERNELS4444_LIST(X) \
    X(Write4444ARGBU16A16) \
    X(Write4444ARGBU16A8) \
    X(Write4444AYCbCrU16A16) \
    X(Write4444AYCbCrU16A8) \
    X(Write4444ARGBU8A16) \
    X(Write4444ARGBU8A8) \
    X(Write4444AYCbCrU8A16) \
    X(Write4444AYCbCrU8A8) \
    X(Write4444ARGBU16A16FromInt16) \
    X(Write4444ARGBU16A8FromInt16) \
    X(Write4444AYCbCrU16A16FromInt16) \
    X(Write4444AYCbCrU16A8FromInt16) \
    X(Write4444ARGBU8A16FromInt16) \
    X(Write4444ARGBU8A8FromInt16) \
    X(Write4444AYCbCrU8A16FromInt16) \
    X(Write4444AYCbCrU8A8FromInt16) \
    X(Write4444HalfARGBU8A16FromInt16) \
    X(Write4444HalfARGBU8A8FromInt16) \
    X(Write4444HalfAYCbCrU8A16FromInt16) \
    X(Write4444HalfAYCbCrU8A8FromInt16) \
    X(Write4444QuarterARGBU8A16FromInt16) \
    X(Write4444QuarterARGBU8A8FromInt16) \
    X(Write4444QuarterAYCbCrU8FromInt16) \
    X(Write4444EighthARGBU8FromInt16) \
    X(Write4444EighthAYCbCrU8FromInt16) \
    X(Write4444HalfAYCbCrU16) \
    X(Write4444QuarterAYCbCrU16) \
    X(Write4444EighthAYCbCrU16)

VINTREL_DECLARE_KERNELS(Kernel4444, VINTREL_KERNELS4444_LIST)

namespace vintrel {

// The kernel of each operation of Slice4444MacroblockWriter: ARGB kernels for
// the two ARGB codings only, AY'CbCr kernels for every other coding; word
// kernels at every depth above 8 bits; the A16 kernels when the stream alpha
// has 16 bits (alphaBits 16), the A8 kernels for any other alphaBits. The
// reduced sizes from 16-bit samples have kernels at 8 bits only (all of them
// store opaque alpha); those from float samples for YCbCr444ReducedDeep at
// any depth and for YCbCr at 16 bits.
static constexpr Kernel4444 Choose4444Kernel(WriterOperation op, uint32_t coding, uint32_t bits,
                                             unsigned alphaBits) {
    using K = Kernel4444;
    const bool argb = IsARGBCoding(coding), a16 = alphaBits == 16;
    const bool words = BytesPerSample(bits) == 2;
    if (op == WriterOperation::WriteMacroblock) {
        if (argb)
            return words ? (a16 ? K::Write4444ARGBU16A16 : K::Write4444ARGBU16A8)
                         : (a16 ? K::Write4444ARGBU8A16 : K::Write4444ARGBU8A8);
        return words ? (a16 ? K::Write4444AYCbCrU16A16 : K::Write4444AYCbCrU16A8)
                     : (a16 ? K::Write4444AYCbCrU8A16 : K::Write4444AYCbCrU8A8);
    }
    if (op == WriterOperation::WriteMacroblockInt16) {
        if (argb)
            return words ? (a16 ? K::Write4444ARGBU16A16FromInt16 : K::Write4444ARGBU16A8FromInt16)
                         : (a16 ? K::Write4444ARGBU8A16FromInt16 : K::Write4444ARGBU8A8FromInt16);
        return words ? (a16 ? K::Write4444AYCbCrU16A16FromInt16 : K::Write4444AYCbCrU16A8FromInt16)
                     : (a16 ? K::Write4444AYCbCrU8A16FromInt16 : K::Write4444AYCbCrU8A8FromInt16);
    }
    // Half, quarter and eighth size.
    const K argbA16[3] = {K::Write4444HalfARGBU8A16FromInt16, K::Write4444QuarterARGBU8A16FromInt16,
                          K::Write4444EighthARGBU8FromInt16};
    const K argbA8[3] = {K::Write4444HalfARGBU8A8FromInt16, K::Write4444QuarterARGBU8A8FromInt16,
                         K::Write4444EighthARGBU8FromInt16};
    const K ycbcrA16[3] = {K::Write4444HalfAYCbCrU8A16FromInt16, K::Write4444QuarterAYCbCrU8FromInt16,
                           K::Write4444EighthAYCbCrU8FromInt16};
    const K ycbcrA8[3] = {K::Write4444HalfAYCbCrU8A8FromInt16, K::Write4444QuarterAYCbCrU8FromInt16,
                          K::Write4444EighthAYCbCrU8FromInt16};
    const K fromFloat[3] = {K::Write4444HalfAYCbCrU16, K::Write4444QuarterAYCbCrU16,
                            K::Write4444EighthAYCbCrU16};
    const uint32_t size = DownscaleOf(op) - 1;
    if (TakesInt16(op)) {
        if (bits != 8) return K::None;
        return (argb ? (a16 ? argbA16 : argbA8) : (a16 ? ycbcrA16 : ycbcrA8))[size];
    }
    const bool reducedDeep = coding == YCbCr444ReducedDeep || (coding == YCbCr && bits == 16);
    return reducedDeep ? fromFloat[size] : K::None;
}

}  // namespace vintrel

#endif
