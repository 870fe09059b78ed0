// Placeholder kernels that store nothing, until this family's real kernels land.
#include "writers/4444/kernels4444.h"

namespace vintrel {
namespace sse2 {
VINTREL_DECLARE_KERNEL(Write4444ARGBU16A16FromInt16) {}
VINTREL_DECLARE_KERNEL(Write4444ARGBU16A8FromInt16) {}
VINTREL_DECLARE_KERNEL(Write4444AYCbCrU16A16FromInt16) {}
VINTREL_DECLARE_KERNEL(Write4444AYCbCrU16A8FromInt16) {}
VINTREL_DECLARE_KERNEL(Write4444ARGBU8A16FromInt16) {}
VINTREL_DECLARE_KERNEL(Write4444ARGBU8A8FromInt16) {}
VINTREL_DECLARE_KERNEL(Write4444AYCbCrU8A16FromInt16) {}
VINTREL_DECLARE_KERNEL(Write4444AYCbCrU8A8FromInt16) {}
}  // namespace sse2
}  // namespace vintrel
