// The kernels of the 4:4:4 writer (frames without alpha), one instance per target.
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

VINTREL_DECLARE_KERNELS(VINTREL_KERNELS444_LIST)

#endif
