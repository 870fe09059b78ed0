// Placeholder kernels that store nothing, until this family's real kernels land.
#include "writers/444/kernels444.h"

namespace vintrel {
namespace sse2 {
VINTREL_DECLARE_KERNEL(Write444ARGBU16) {}
VINTREL_DECLARE_KERNEL(Write444ARGBU8) {}
VINTREL_DECLARE_KERNEL(Write444AYCbCrU16) {}
VINTREL_DECLARE_KERNEL(Write444AYCbCrU8) {}
VINTREL_DECLARE_KERNEL(Write444ARGBU16FromInt16) {}
VINTREL_DECLARE_KERNEL(Write444ARGBU8FromInt16) {}
VINTREL_DECLARE_KERNEL(Write444AYCbCrU16FromInt16) {}
VINTREL_DECLARE_KERNEL(Write444AYCbCrU8FromInt16) {}
}  // namespace sse2
}  // namespace vintrel
