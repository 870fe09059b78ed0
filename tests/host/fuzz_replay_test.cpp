// SPDX-License-Identifier: BSD-2-Clause
// Replays the host interface fuzz target's seeds in the normal suite, with
// the target's own checks (CheckedHostFuzzInput): every fixture behind every
// seed request, as vintrel_fuzz_seeds writes them, and behind a spread of
// request bytes, whole, cut and damaged.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/fixtures.h"
#include "support/host_fuzz_input.h"

namespace {

using vintrel_test::HostFuzzRequest;

std::vector<uint8_t> BehindRequest(const uint8_t (&prefix)[HostFuzzRequest::kBytes],
                                   const std::vector<uint8_t>& frame) {
    std::vector<uint8_t> input(HostFuzzRequest::kBytes + frame.size());
    std::copy(prefix, prefix + HostFuzzRequest::kBytes, input.begin());
    std::copy(frame.begin(), frame.end(), input.begin() + HostFuzzRequest::kBytes);
    return input;
}

}  // namespace

TEST(HostFuzzReplay, SeedInputsPassEveryCheck) {
    const std::vector<HostFuzzRequest>& requests = vintrel_test::HostFuzzSeedRequests();
    for (const vintrel_test::Fixture& f : vintrel_test::Fixtures()) {
        for (size_t i = 0; i < requests.size(); ++i) {
            uint8_t prefix[HostFuzzRequest::kBytes];
            requests[i].Encode(prefix);
            const std::vector<uint8_t> input = BehindRequest(prefix, f.frame);
            EXPECT_EQ(vintrel_test::CheckedHostFuzzInput(input.data(), input.size()), "")
                << f.name << " seed request " << i;
        }
    }
}

TEST(HostFuzzReplay, CutAndDamagedFramesPassEveryCheck) {
    size_t replayed = 0;
    for (const vintrel_test::Fixture& f : vintrel_test::Fixtures()) {
        const size_t n = f.frame.size();
        std::vector<std::vector<uint8_t>> variants;
        variants.push_back(f.frame);
        for (size_t cut : {size_t(3), size_t(27), size_t(28), size_t(40), n / 3, n - 1})
            variants.emplace_back(f.frame.begin(), f.frame.begin() + cut);
        // Cut, with the frame size field saying so: the probe accepts it.
        std::vector<uint8_t> shortened(f.frame.begin(), f.frame.begin() + n / 2);
        shortened[0] = uint8_t(shortened.size() >> 24),
        shortened[1] = uint8_t(shortened.size() >> 16);
        shortened[2] = uint8_t(shortened.size() >> 8), shortened[3] = uint8_t(shortened.size());
        variants.push_back(shortened);
        for (size_t at : {size_t(16), size_t(20), size_t(25), size_t(40), n / 2}) {
            std::vector<uint8_t> damaged = f.frame;
            damaged[at] ^= 0x5C;
            variants.push_back(damaged);
        }
        for (size_t v = 0; v < variants.size(); ++v) {
            for (unsigned request = 0; request < 64; ++request) {
                const uint8_t prefix[HostFuzzRequest::kBytes] = {
                    uint8_t(request * 37), uint8_t(request * 11),
                    uint8_t((request * 5 & 0x1F) | (request % 13 == 0) << 5), uint8_t(request * 7)};
                const std::vector<uint8_t> input = BehindRequest(prefix, variants[v]);
                EXPECT_EQ(vintrel_test::CheckedHostFuzzInput(input.data(), input.size()), "")
                    << f.name << " variant " << v << " request " << request;
                ++replayed;
            }
        }
    }
    RecordProperty("replayed", int(replayed));
}

// The custom mutator re-chooses a field by parsing the request bytes,
// changing the field and encoding them again: every request the bytes can
// choose survives that, so no field is lost or moved by it.
TEST(HostFuzzReplay, RequestsRoundTripThroughTheirBytes) {
    const auto same = [](const HostFuzzRequest& a, const HostFuzzRequest& b) {
        return a.size == b.size && a.coding == b.coding && a.bits == b.bits && a.path == b.path &&
               a.threads == b.threads && a.reducedAlpha == b.reducedAlpha &&
               a.negativePitch == b.negativePitch && a.padding == b.padding &&
               a.hugePitch == b.hugePitch && a.slack == b.slack;
    };
    for (const HostFuzzRequest& r : vintrel_test::HostFuzzSeedRequests()) {
        uint8_t bytes[HostFuzzRequest::kBytes];
        r.Encode(bytes);
        EXPECT_TRUE(same(HostFuzzRequest::Parse(bytes), r));
    }
    // Each byte on its own through all its values, the others spread.
    for (unsigned at = 0; at < HostFuzzRequest::kBytes; ++at) {
        for (unsigned value = 0; value < 256; ++value) {
            uint8_t bytes[HostFuzzRequest::kBytes] = {0x5A, 0xC3, 0x2D, 0x96};
            bytes[at] = uint8_t(value);
            const HostFuzzRequest parsed = HostFuzzRequest::Parse(bytes);
            uint8_t again[HostFuzzRequest::kBytes];
            parsed.Encode(again);
            EXPECT_TRUE(same(HostFuzzRequest::Parse(again), parsed))
                << "byte " << at << " value " << value;
        }
    }
}
