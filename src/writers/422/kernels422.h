// The kernels of the 4:2:2 writer, one instance per target.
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

VINTREL_DECLARE_KERNELS(VINTREL_KERNELS422_LIST)

#endif
