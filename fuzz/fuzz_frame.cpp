// SPDX-License-Identifier: BSD-2-Clause
// Whole-frame fuzz target on the public entry point (see
// CheckedDecodeFuzzInput), with the entry points of request_target.h.
#include <cstddef>
#include <cstdint>
#include <random>

#include "request_target.h"
#include "support/fuzz_input.h"

namespace {

// Redraws one field in place and leaves the others, so a mutated request stays close to the one it
// came from. A draw may repeat the old value, except for the two flags, which flip.
void rechooseField(vintrel_test::FuzzRequest& request, std::minstd_rand& random) {
    static const unsigned kBits[4] = {8, 10, 15, 16};
    switch (random() % 7) {
        case 0: request.downscaleLog2 = random() % 4; break;
        case 1: request.coding = random() % 8; break;
        case 2: request.bits = kBits[random() % 4]; break;
        case 3: request.avx2 = !request.avx2; break;
        case 4: request.negativePitch = !request.negativePitch; break;
        case 5: request.padding = random() % 16; break;
        // Half the draws give 0; the others set the top bit over five random bits, 0x80 to 0x9F.
        default: request.depthCoding = random() % 2 ? 0x80 | random() % 32 : 0; break;
    }
}

}  // namespace

VINTREL_REQUEST_FUZZ_TARGET(vintrel_test::FuzzRequest, rechooseField,
                            vintrel_test::CheckedDecodeFuzzInput)
