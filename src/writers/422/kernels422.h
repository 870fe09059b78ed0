// The kernels of the 4:2:2 writer, one instance per target.
#ifndef VINTREL_KERNELS422
#define VINTREL_KERNELS422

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

namespace vintrel {
namespace sse2 {
using Writer = SliceMacroblockWriter<0, float>;
#define VINTREL_X(name) VINTREL_DECLARE_KERNEL(name);
VINTREL_KERNELS422_LIST(VINTREL_X)
#undef VINTREL_X
}  // namespace sse2
}  // namespace vintrel

namespace vintrel {
namespace avx2 {
using Writer = SliceMacroblockWriter<1, float>;
#define VINTREL_X(name) VINTREL_DECLARE_KERNEL(name);
VINTREL_KERNELS422_LIST(VINTREL_X)
#undef VINTREL_X
}  // namespace avx2
}  // namespace vintrel

#endif
