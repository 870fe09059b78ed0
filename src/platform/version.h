// SPDX-License-Identifier: BSD-2-Clause
// Version record of the library's own inverse-transform layer.
#ifndef VINTREL_PLATFORM_VERSION_H
#define VINTREL_PLATFORM_VERSION_H

#include "vintrel/vintrel.h"

namespace vintrel {
extern const IppLibraryVersion transformLayerVersion;
}

#endif
