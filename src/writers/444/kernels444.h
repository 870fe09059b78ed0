// The kernels of the 4:4:4 writer (frames without alpha), one instance per target.
#ifndef VINTREL_KERNELS444
#define VINTREL_KERNELS444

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

namespace vintrel {
namespace sse2 {
using Writer = SliceMacroblockWriter<0, float>;
#define VINTREL_X(name) VINTREL_DECLARE_KERNEL(name);
VINTREL_KERNELS444_LIST(VINTREL_X)
#undef VINTREL_X
}  // namespace sse2
}  // namespace vintrel

namespace vintrel {
namespace avx2 {
using Writer = SliceMacroblockWriter<1, float>;
#define VINTREL_X(name) VINTREL_DECLARE_KERNEL(name);
VINTREL_KERNELS444_LIST(VINTREL_X)
#undef VINTREL_X
}  // namespace avx2
}  // namespace vintrel

#endif
