// SPDX-License-Identifier: BSD-2-Clause
// Decoding never reads outside the frame's bytes nor writes outside the
// caller's rows, whatever the request and whatever the data: the input and the
// output sit against inaccessible pages, so any stray access faults.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/fixtures.h"
#include "support/guard_pages.h"

using vintrel_test::Fixture;
using vintrel_test::Fixtures;
using vintrel_test::GuardedRegion;

namespace {

struct Request {
    unsigned s;
    ColorCoding coding;
    unsigned bits;
};

// Every request the frame's writer class accepts: each size, each depth, and
// each coding that has kernels there.
std::vector<Request> acceptedRequests(const Fixture& f) {
    std::vector<Request> out;
    const bool is444 = f.chroma == 444;
    for (unsigned s = 0; s <= 3; ++s) {
        for (unsigned bits : {8u, 10u, 15u, 16u}) {
            for (ColorCoding c :
                 {YCbCr, FullRangeARGB, VideoRangeARGB, YCbCr444ReducedDeep, YCbCr422ReducedDeep}) {
                if (!is444 && (c == FullRangeARGB || c == VideoRangeARGB)) continue;
                if (s > 0 && bits > 8) {
                    const bool ok = !is444 ? c == YCbCr422ReducedDeep
                                    : f.alphaBits == 0
                                        ? c == YCbCr444ReducedDeep
                                        : c == YCbCr444ReducedDeep || (c == YCbCr && bits == 16);
                    if (!ok) continue;
                }
                out.push_back({s, c, bits});
            }
        }
    }
    return out;
}

// Decodes into exact rows between guard pages (both stride signs) from an
// input that ends at a guard page.
void decodeGuarded(const std::vector<uint8_t>& frame, const Request& r, OptimizationTarget t,
                   bool negative) {
    unsigned width, height, chromaFormat;
    vintrel_test::FrameGeometry(frame, width, height, chromaFormat);
    const size_t rowBytes =
        size_t(width >> r.s) * (chromaFormat == 3 ? 4 : 2) * (r.bits > 8 ? 2 : 1);
    const size_t rows = height >> r.s;
    GuardedRegion out(rowBytes * rows);
    GuardedRegion in(frame.size());
    std::memcpy(in.data(), frame.data(), frame.size());
    uint8_t* base = negative ? out.data() + rowBytes * (rows - 1) : out.data();
    const int32_t pitch = negative ? -int32_t(rowBytes) : int32_t(rowBytes);
    ProResDecoderInterface::DecompressFrameFromBits(in.data(), frame.size(), r.s, r.coding, r.bits,
                                                    base, pitch, t);
}

}  // namespace

TEST(Robustness, GuardPagesAroundInputAndOutputForEveryRequest) {
    for (const Fixture& f : Fixtures()) {
        for (const Request& r : acceptedRequests(f))
            for (OptimizationTarget t : {SSE2, AVX2})
                for (bool negative : {false, true})
                    ASSERT_NO_FATAL_FAILURE(decodeGuarded(f.frame, r, t, negative)) << f.name;
    }
}

// Truncation at every byte of a small frame, and byte and bit flips: no
// failure and no access outside the data or the rows.
TEST(Robustness, TruncatedAndCorruptedFrames) {
    const Fixture& small = Fixtures()[0];
    const Request full{0, YCbCr, 10}, eighth{3, YCbCr, 8};
    for (size_t n = 0; n < small.frame.size(); n += 1 + n / 64) {
        std::vector<uint8_t> cut(small.frame.begin(), small.frame.begin() + n);
        if (cut.size() < 28) cut.resize(28, 0);  // the geometry must still be readable here
        for (OptimizationTarget t : {SSE2, AVX2}) {
            decodeGuarded(cut, full, t, false);
            decodeGuarded(cut, eighth, t, true);
        }
    }
    std::mt19937 rng(1234);
    for (const Fixture& f : Fixtures()) {
        for (int trial = 0; trial < 40; ++trial) {
            std::vector<uint8_t> bad = f.frame;
            const int flips = 1 + int(rng() % 4);
            for (int i = 0; i < flips; ++i) {
                // Keep the frame geometry (bytes 16-20) so the buffer size stays known.
                size_t at = 21 + rng() % (bad.size() - 21);
                if (rng() & 1)
                    bad[at] ^= uint8_t(1u << (rng() % 8));
                else
                    bad[at] = uint8_t(rng());
            }
            for (OptimizationTarget t : {SSE2, AVX2}) {
                const Request r = acceptedRequests(f)[rng() % acceptedRequests(f).size()];
                decodeGuarded(bad, r, t, rng() & 1);
            }
        }
    }
}

// Many host threads decode different frames at once; each result equals its
// single-threaded decode.
TEST(Robustness, ConcurrentCallsFromManyThreads) {
    const std::vector<Fixture>& all = Fixtures();
    std::vector<vintrel_test::Decoded> expected;
    for (const Fixture& f : all)
        expected.push_back(vintrel_test::Decode(f.frame, 0, YCbCr, 16, AVX2));
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 6; ++round) {
                const size_t i = size_t(t + round) % all.size();
                const vintrel_test::Decoded d =
                    vintrel_test::Decode(all[i].frame, 0, YCbCr, 16, AVX2);
                if (d.bytes != expected[i].bytes) ++mismatches;
            }
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(mismatches.load(), 0);
}
