// Placeholder kernels that store nothing, until this family's real kernels land.
#include "writers/422/kernels422.h"

namespace vintrel {
namespace sse2 {
VINTREL_DECLARE_KERNEL(Write422CbYCrYU16) {}
VINTREL_DECLARE_KERNEL(Write422CbYCrYU8) {}
VINTREL_DECLARE_KERNEL(Write422CbYCrYU16FromInt16) {}
VINTREL_DECLARE_KERNEL(Write422CbYCrYU8FromInt16) {}
VINTREL_DECLARE_KERNEL(Write422HalfCbYCrYU8FromInt16) {}
VINTREL_DECLARE_KERNEL(Write422QuarterCbYCrYU8FromInt16) {}
VINTREL_DECLARE_KERNEL(Write422EighthCbYCrYU8FromInt16) {}
VINTREL_DECLARE_KERNEL(Write422HalfCbYCrYU16) {}
VINTREL_DECLARE_KERNEL(Write422QuarterCbYCrYU16) {}
VINTREL_DECLARE_KERNEL(Write422EighthCbYCrYU16) {}
}  // namespace sse2
}  // namespace vintrel
