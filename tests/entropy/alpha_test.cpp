// SPDX-License-Identifier: BSD-2-Clause
// Alpha plane decoding on both targets: fixed bit vectors, round trips of
// random planes through the test-side encoder, and random data against the
// bit-by-bit reference.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/entropy_harness.h"
#include "support/entropy_reference.h"
#include "support/test_encoder.h"

namespace vintrel_test {
namespace {

constexpr uint16_t kGuard = 0xA55A;

std::vector<uint16_t> Decode(OptimizationTarget t, const std::vector<uint8_t>& bytes,
                             unsigned alphaBits, unsigned count) {
    ExactBuffer data(bytes);
    std::vector<uint16_t> plane(count + 24, kGuard);
    DecodeAlphaOn(t, data.view(), alphaBits, plane.data(), count);
    for (size_t i = count; i < plane.size(); ++i)
        EXPECT_EQ(plane[i], kGuard) << "guard " << i - count;
    plane.resize(count);
    return plane;
}

std::vector<uint16_t> Reference(const std::vector<uint8_t>& bytes, unsigned alphaBits,
                                unsigned count) {
    ExactBuffer data(bytes);
    std::vector<uint16_t> plane(count);
    ReferenceDecodeAlpha(data.data(), data.size(), alphaBits, plane.data(), count);
    return plane;
}

struct AlphaVector {
    std::string name;
    std::vector<uint8_t> bytes;
    unsigned alphaBits, count;
    std::vector<uint16_t> first;  // the plane's first values
    int rest;                     // every later value, or -1: not checked
};

TEST(AlphaDecoding, FixedVectorsOnBothTargetsAndReference) {
    const std::vector<AlphaVector> vectors = {
        // flag 1, full-width 0, run 0 0000 and the 11-bit value 255: 256 values
        {"full 0 run 256", {0x80, 0x00, 0x7F, 0x80}, 8, 256, {255}, 255},
        {"full 1 run 256", {0x80, 0x80, 0x7F, 0x80}, 8, 256, {0}, 0},
        // a run longer than the plane fills it and ends the decoding
        {"run past the plane", {0x80, 0x00, 0x7F, 0x80}, 8, 10, {255}, 255},
        // 0 0000 1: short +1 from -1, run 1; 0 0001 1: short -1, wrapped to 255
        {"short steps wrap to 0..255", {0x04, 0x30}, 8, 2, {0, 255}, -1},
        // a nearly opaque first value as a short step down from the start:
        // 0 0001 1 (-1 from -1, i.e. from 255), then 0 1111 1 (-8)
        {"short steps down from the start, 8-bit", {0x0D, 0xF0}, 8, 2, {254, 246}, -1},
        // 16-bit planes wrap at 16 bits: 0 0000001 1 (-1 from -1)
        {"short step down from the start, 16-bit", {0x01, 0x80}, 16, 1, {65534}, -1},
        // full 0x1234 run 3 (0 0010), short c = 127 (-64) run 1
        {"16-bit full and short",
         {0x89, 0x1A, 0x09, 0xFE},
         16,
         4,
         {0x1233, 0x1233, 0x1233, 0x11F3},
         -1},
        // past the data: zero bits, a short +1 with a run of 1 per value
        {"no data, 8-bit", {}, 8, 5, {0, 1, 2, 3, 4}, -1},
        {"no data, 16-bit", {}, 16, 3, {0, 1, 2}, -1},
        // full 0 with a run of 3 (0 0010), then the data ends: the short +1
        // steps of the zero bits wrap from 255 to 0
        {"data ends after the first step", {0x80, 0x08}, 8, 6, {255, 255, 255, 0, 1, 2}, -1},
    };
    for (const AlphaVector& v : vectors) {
        const std::vector<uint16_t> ref = Reference(v.bytes, v.alphaBits, v.count);
        for (OptimizationTarget t : vintrel_test::kTargets) {
            if (!targetAvailable(t)) continue;
            const std::vector<uint16_t> plane = Decode(t, v.bytes, v.alphaBits, v.count);
            EXPECT_EQ(plane, ref) << v.name << " target " << t;
        }
        for (size_t i = 0; i < v.count; ++i) {
            if (i < v.first.size()) {
                EXPECT_EQ(ref[i], v.first[i]) << v.name << " value " << i;
            } else if (v.rest >= 0) {
                EXPECT_EQ(ref[i], v.rest) << v.name << " value " << i;
            }
        }
    }
}

// A plane made of runs: random lengths (1 to past 2048), values random, a
// small step away, or equal to the previous run's.
std::vector<uint16_t> RandomPlane(std::mt19937& rng, unsigned count, unsigned alphaBits) {
    const uint32_t mask = alphaBits == 8 ? 255 : 65535;
    std::vector<uint16_t> plane(count);
    uint32_t value = rng() & mask;
    for (unsigned i = 0; i < count;) {
        const unsigned kind = rng() % 8;
        unsigned run = kind < 4 ? 1 + rng() % 3 : kind < 7 ? 1 + rng() % 40 : 1 + rng() % 3000;
        const unsigned step = rng() % 4;
        if (step == 0)
            value = rng() & mask;
        else if (step == 1)
            value = (value + (rng() % 129) - 64) & mask;
        else if (step == 2)
            value = alphaBits == 8 ? (rng() & 1 ? 0 : 255) : (rng() & 1 ? 0 : 65535);
        for (unsigned k = 0; k < run && i < count; ++k) plane[i++] = uint16_t(value);
    }
    return plane;
}

TEST(AlphaDecoding, RandomPlanesRoundTripOnBothTargets) {
    std::mt19937 rng(4444);
    // Plane sizes of slices of 1 to 8 macroblocks with 16 lines or fewer in a
    // picture's last row, and a few others.
    std::vector<unsigned> counts = {1, 2, 7, 15, 16, 17, 31, 33};
    for (unsigned mbs : {1u, 2u, 4u, 8u})
        for (unsigned lines : {1u, 8u, 15u, 16u}) counts.push_back(16 * mbs * lines);
    for (unsigned alphaBits : {8u, 16u}) {
        for (unsigned count : counts) {
            for (int iteration = 0; iteration < 12; ++iteration) {
                const std::vector<uint16_t> plane = RandomPlane(rng, count, alphaBits);
                std::vector<uint8_t> bytes = EncodeAlpha(plane.data(), plane.size(), alphaBits);
                for (OptimizationTarget t : vintrel_test::kTargets) {
                    if (!targetAvailable(t)) continue;
                    ASSERT_EQ(Decode(t, bytes, alphaBits, count), plane)
                        << "bits " << alphaBits << " count " << count << " target " << t;
                    // Bytes of later slices after the plane's data change nothing.
                    std::vector<uint8_t> followed = bytes;
                    for (int i = 0; i < 9; ++i) followed.push_back(uint8_t(rng()));
                    ASSERT_EQ(Decode(t, followed, alphaBits, count), plane);
                }
            }
        }
    }
}

// A noisy plane: mostly a new random value at every position (a full-width
// difference with a run of 1), mixed with small steps and with runs short
// and long, so that batches of single-value steps meet every other kind of
// step at every offset.
std::vector<uint16_t> NoisyPlane(std::mt19937& rng, unsigned count, unsigned alphaBits) {
    const uint32_t mask = alphaBits == 8 ? 255 : 65535;
    std::vector<uint16_t> plane(count);
    uint32_t value = rng() & mask;
    const unsigned noise = 8 + rng() % 8;  // in 16
    for (unsigned i = 0; i < count;) {
        const unsigned kind = rng() % 16;
        unsigned run = 1;
        if (kind < noise)
            value = rng() & mask;
        else if (kind < 13)
            value = (value + (rng() % 17) - 8) & mask;
        else if (kind < 15)
            run = 2 + rng() % 15, value = rng() & mask;
        else
            run = 17 + rng() % 2100, value = rng() & mask;
        for (unsigned k = 0; k < run && i < count; ++k) plane[i++] = uint16_t(value);
    }
    return plane;
}

TEST(AlphaDecoding, NoisyPlanesRoundTripOnBothTargets) {
    std::mt19937 rng(1606);
    for (unsigned alphaBits : {8u, 16u}) {
        for (unsigned count : {5u, 16u, 256u, 1024u, 2048u}) {
            for (int iteration = 0; iteration < 40; ++iteration) {
                const std::vector<uint16_t> plane = NoisyPlane(rng, count, alphaBits);
                const std::vector<uint8_t> bytes =
                    EncodeAlpha(plane.data(), plane.size(), alphaBits);
                const std::vector<uint16_t> ref = Reference(bytes, alphaBits, count);
                ASSERT_EQ(ref, plane) << "reference, bits " << alphaBits << " count " << count;
                for (OptimizationTarget t : vintrel_test::kTargets) {
                    if (!targetAvailable(t)) continue;
                    ASSERT_EQ(Decode(t, bytes, alphaBits, count), plane)
                        << "bits " << alphaBits << " count " << count << " target " << t;
                }
            }
        }
    }
}

// A run of `length` values that each differ from the one before by more than
// a short difference reaches, so that each is a full-width step with a run
// of 1; the first one differs from `previous` likewise.
void AppendFullSingles(std::mt19937& rng, std::vector<uint16_t>& plane, unsigned length,
                       unsigned alphaBits) {
    const uint32_t mask = alphaBits == 8 ? 255 : 65535;
    const uint32_t far = alphaBits == 8 ? 9 : 65;  // beyond the largest short difference
    uint32_t value = plane.empty() ? 0 : plane.back();
    for (unsigned i = 0; i < length; ++i) {
        value = (value + far + rng() % (mask + 1 - 2 * far)) & mask;
        plane.push_back(uint16_t(value));
    }
}

// Runs of full-width single-value steps, which the decoders take many at a
// time: every length around the block sizes, after leading steps of every
// kind (so the runs start at every bit of a byte), ended by every kind of
// step, by the plane's end or by the data's end, at every distance from the
// plane's end; the data cut short inside them reads as zero bits.
TEST(AlphaDecoding, RunsOfFullSingleStepsOnBothTargets) {
    std::mt19937 rng(2026);
    for (unsigned alphaBits : {8u, 16u}) {
        const uint32_t mask = alphaBits == 8 ? 255 : 65535;
        for (unsigned length = 1; length <= 70; ++length) {
            for (int iteration = 0; iteration < 24; ++iteration) {
                std::vector<uint16_t> plane;
                // Leading steps: short steps, runs and full steps in any mix.
                const unsigned lead = rng() % 12;
                uint32_t value = rng() & mask;
                for (unsigned i = 0; i < lead; ++i) {
                    const unsigned kind = rng() % 4;
                    if (kind == 0)
                        value = (value + 1 + rng() % 8) & mask;
                    else if (kind == 1)
                        value = (value - 1 - rng() % 8) & mask;
                    else
                        value = rng() & mask;
                    const unsigned run = kind == 3 ? 2 + rng() % 30 : 1;
                    for (unsigned k = 0; k < run; ++k) plane.push_back(uint16_t(value));
                }
                AppendFullSingles(rng, plane, length, alphaBits);
                // The end of the run: a short step, a run, a long run, more
                // steps, or the plane's end.
                const unsigned end = rng() % 5;
                value = plane.back();
                if (end == 0)
                    plane.push_back(uint16_t((value + 1 + rng() % 8) & mask));
                else if (end == 1)
                    plane.insert(plane.end(), 2 + rng() % 15, uint16_t(value));
                else if (end == 2)
                    plane.insert(plane.end(), 17 + rng() % 40, uint16_t(value));
                if (end != 4) {
                    const unsigned tail = rng() % 40;
                    for (unsigned i = 0; i < tail; ++i) plane.push_back(uint16_t(rng() & mask));
                }
                const unsigned count = unsigned(plane.size());
                const std::vector<uint8_t> bytes = EncodeAlpha(plane.data(), count, alphaBits);
                ASSERT_EQ(Reference(bytes, alphaBits, count), plane) << "bits " << alphaBits;
                for (OptimizationTarget t : vintrel_test::kTargets) {
                    if (!targetAvailable(t)) continue;
                    ASSERT_EQ(Decode(t, bytes, alphaBits, count), plane)
                        << "bits " << alphaBits << " length " << length << " target " << t;
                    std::vector<uint8_t> followed = bytes;
                    for (int i = 0; i < 40; ++i) followed.push_back(uint8_t(rng()));
                    ASSERT_EQ(Decode(t, followed, alphaBits, count), plane);
                    // Cut short anywhere: the zero bits decode as the reference says.
                    const std::vector<uint8_t> cut(bytes.begin(),
                                                   bytes.begin() + rng() % (bytes.size() + 1));
                    ASSERT_EQ(Decode(t, cut, alphaBits, count), Reference(cut, alphaBits, count))
                        << "bits " << alphaBits << " length " << length << " cut at " << cut.size();
                }
            }
        }
    }
}

TEST(AlphaDecoding, RandomDataMatchesReferenceOnBothTargets) {
    std::mt19937 rng(99);
    for (int iteration = 0; iteration < 5000; ++iteration) {
        std::vector<uint8_t> bytes(rng() % 40);
        const unsigned bias = rng() % 3;
        for (auto& b : bytes) b = rng() % 3 < bias ? uint8_t(rng() % 2 ? 0 : 0xFF) : uint8_t(rng());
        const unsigned alphaBits = rng() % 2 ? 8 : 16;
        const unsigned count = rng() % 2 ? rng() % 64 : rng() % 2049;
        const std::vector<uint16_t> ref = Reference(bytes, alphaBits, count);
        for (OptimizationTarget t : vintrel_test::kTargets) {
            if (!targetAvailable(t)) continue;
            ASSERT_EQ(Decode(t, bytes, alphaBits, count), ref) << "iteration " << iteration;
        }
    }
}

}  // namespace
}  // namespace vintrel_test
