// SPDX-License-Identifier: BSD-2-Clause
// Set-up that runs once when the library is loaded, before any call: the
// transform layer's initialisation, then its code-path pinning, with the
// warning a host sees on a processor without the AVX2 feature set. Warnings
// go to standard error, so that a host writing its output to standard output
// (a pipe, a file) never finds them mixed into it.
#include <cstdio>

#include "platform/cpu.h"

namespace vintrel {

namespace {

// The transform layer needs no initialisation of its own: its code paths are
// chosen per frame. Kept as a step so the load-time order stays explicit.
int initializeTransforms() { return 0; }

// The processor's features as the transform layer sees them; status 0.
int getCpuFeatures(uint32_t& features) {
    features = cpuFeatures();
    return 0;
}

// Pinning the AVX2 transforms is implicit in the per-frame path choice.
int pinAVX2Transforms() { return 0; }

__attribute__((constructor)) void setUpAtLoad() {
    initializeTransforms();
    uint32_t features = 0;
    const int status = getCpuFeatures(features);
    if (status != 0) std::fprintf(stderr, "WARNING: Error from ippGetCpuFeatures: %d\n", status);
    if (status == 0 && (features & AVX2FeatureMask) == AVX2FeatureMask) {
        const int pinStatus = pinAVX2Transforms();
        if (pinStatus != 0)
            std::fprintf(stderr, "WARNING: Error from ippSetCpuFeatures setting L9_FM/AVX2: %d\n",
                         pinStatus);
    } else {
        std::fputs("WARNING: AVX2 not detected, not calling ippSetCpuFeatures\n", stderr);
    }
}

}  // namespace
}  // namespace vintrel
