// The kernels of the 4:4:4:4 writer (frames with alpha), one instance per target.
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

VINTREL_DECLARE_KERNELS(VINTREL_KERNELS4444_LIST)

#endif
