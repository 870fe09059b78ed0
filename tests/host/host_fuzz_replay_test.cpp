// Replays a seed set of the host interface fuzz target in the normal suite:
// every fixture behind a spread of request bytes, whole, cut and damaged.
#include <gtest/gtest.h>

#include <vector>

#include "support/fixtures.h"
#include "support/host_fuzz_input.h"

TEST(HostFuzzReplay, SeedInputsPassEveryCheck) {
    size_t replayed = 0;
    for (const vintrel_test::Fixture& f : vintrel_test::Fixtures()) {
        const size_t n = f.frame.size();
        std::vector<std::vector<uint8_t>> variants;
        variants.push_back(f.frame);
        for (size_t cut : {size_t(3), size_t(27), size_t(28), size_t(40), n / 3, n - 1})
            variants.emplace_back(f.frame.begin(), f.frame.begin() + cut);
        // Cut, with the frame size field saying so: the probe accepts it.
        std::vector<uint8_t> shortened(f.frame.begin(), f.frame.begin() + n / 2);
        shortened[0] = uint8_t(shortened.size() >> 24), shortened[1] = uint8_t(shortened.size() >> 16);
        shortened[2] = uint8_t(shortened.size() >> 8), shortened[3] = uint8_t(shortened.size());
        variants.push_back(shortened);
        for (size_t at : {size_t(16), size_t(20), size_t(25), size_t(40), n / 2}) {
            std::vector<uint8_t> damaged = f.frame;
            damaged[at] ^= 0x5C;
            variants.push_back(damaged);
        }
        for (const std::vector<uint8_t>& v : variants) {
            for (unsigned request = 0; request < 64; ++request) {
                const uint8_t r0 = uint8_t(request * 37), r1 = uint8_t(request * 11);
                const uint8_t r2 = uint8_t((request * 5 & 0x1F) | (request % 13 == 0) << 5);
                std::vector<uint8_t> input = {r0, r1, r2, uint8_t(request * 7)};
                input.insert(input.end(), v.begin(), v.end());
                vintrel_test::HostFuzzInput(input.data(), input.size());
                ++replayed;
            }
        }
    }
    RecordProperty("replayed", int(replayed));
}
