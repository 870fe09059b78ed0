// SPDX-License-Identifier: BSD-2-Clause
#include "platform/version.h"

namespace vintrel {

const IppLibraryVersion transformLayerVersion = {
    1, 0, 0, 0, {'c', 'o', 'r', 'e'}, "vintrel-transforms", "1.0.0", "Dec 27 2026",
};

}  // namespace vintrel
