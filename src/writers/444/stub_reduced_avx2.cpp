// Placeholder kernels that store nothing, until this family's real kernels land.
#include "writers/444/kernels444.h"

namespace vintrel {
namespace avx2 {
VINTREL_DECLARE_KERNEL(Write444HalfARGBU8FromInt16) {}
VINTREL_DECLARE_KERNEL(Write444HalfAYCbCrU8FromInt16) {}
VINTREL_DECLARE_KERNEL(Write444HalfARGBU16FromInt16) {}
VINTREL_DECLARE_KERNEL(Write444HalfAYCbCrU16FromInt16) {}
VINTREL_DECLARE_KERNEL(Write444QuarterARGBU8FromInt16) {}
VINTREL_DECLARE_KERNEL(Write444QuarterAYCbCrU8FromInt16) {}
VINTREL_DECLARE_KERNEL(Write444EighthARGBU8FromInt16) {}
VINTREL_DECLARE_KERNEL(Write444EighthAYCbCrU8FromInt16) {}
VINTREL_DECLARE_KERNEL(Write444HalfAYCbCrU16) {}
VINTREL_DECLARE_KERNEL(Write444QuarterAYCbCrU16) {}
VINTREL_DECLARE_KERNEL(Write444EighthAYCbCrU16) {}
}  // namespace avx2
}  // namespace vintrel
