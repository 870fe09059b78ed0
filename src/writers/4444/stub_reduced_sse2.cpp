// Placeholder kernels that store nothing, until this family's real kernels land.
#include "writers/4444/kernels4444.h"

namespace vintrel {
namespace sse2 {
// These empty bodies give the kernel tables in select4444.cpp an address for every reduced-size
// entry, so a lookup there returns a non-null kernel whose call leaves the destination as it was.
VINTREL_DECLARE_KERNEL(Write4444HalfARGBU8A16FromInt16) {}
VINTREL_DECLARE_KERNEL(Write4444HalfARGBU8A8FromInt16) {}
VINTREL_DECLARE_KERNEL(Write4444HalfAYCbCrU8A16FromInt16) {}
VINTREL_DECLARE_KERNEL(Write4444HalfAYCbCrU8A8FromInt16) {}
VINTREL_DECLARE_KERNEL(Write4444QuarterARGBU8A16FromInt16) {}
VINTREL_DECLARE_KERNEL(Write4444QuarterARGBU8A8FromInt16) {}
// Fills both alpha columns of its kReduced8 row, so 8-bit and 16-bit stream alpha reach this same
// function.
VINTREL_DECLARE_KERNEL(Write4444QuarterAYCbCrU8FromInt16) {}
VINTREL_DECLARE_KERNEL(Write4444EighthARGBU8FromInt16) {}
VINTREL_DECLARE_KERNEL(Write4444EighthAYCbCrU8FromInt16) {}
VINTREL_DECLARE_KERNEL(Write4444HalfAYCbCrU16) {}
VINTREL_DECLARE_KERNEL(Write4444QuarterAYCbCrU16) {}
VINTREL_DECLARE_KERNEL(Write4444EighthAYCbCrU16) {}
}  // namespace sse2
}  // namespace vintrel
