// SPDX-License-Identifier: BSD-2-Clause
// Host interface fuzz target: the probe, the sizing call and the C decode on
// any bytes, checked for agreement and for writes outside the caller's rows
// (see CheckedHostFuzzInput), with the entry points of request_target.h.
#include <cstddef>
#include <cstdint>
#include <random>

#include "request_target.h"
#include "support/host_fuzz_input.h"

namespace {

void rechooseField(vintrel_test::HostFuzzRequest& request, std::minstd_rand& random) {
    using vintrel_test::HostFuzzRequest;
    switch (random() % 9) {
        case 0: request.size = random() % 8; break;
        case 1: request.coding = random() % 8; break;
        case 2: request.bits = HostFuzzRequest::kBits[random() % 8]; break;
        case 3: request.path = random() % 4; break;
        case 4: request.threads = random() % 4; break;
        case 5: request.reducedAlpha = !request.reducedAlpha; break;
        case 6: request.negativePitch = !request.negativePitch; break;
        case 7: request.padding = random() % 16; break;
        default:
            // The buffer: slack (too small by one or two bytes, exact, or
            // larger), or the pitch too large to double.
            if (random() % 8 == 0)
                request.hugePitch = !request.hugePitch;
            else
                request.slack = int(random() % 16) - 2;
            break;
    }
}

}  // namespace

VINTREL_REQUEST_FUZZ_TARGET(vintrel_test::HostFuzzRequest, rechooseField,
                            vintrel_test::CheckedHostFuzzInput)
