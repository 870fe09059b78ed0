// SPDX-License-Identifier: BSD-2-Clause
// A decode call inside a host's oneTBB task tree: the host's cancellation
// (a cancelled task_group, a parallel_for whose sibling iteration throws)
// never cuts the decode short, and the result equals a plain decode; inside
// the host's task arenas and under its limits on parallelism, from the
// arena's first thread or any other, the result equals a one-thread decode.
#include <gtest/gtest.h>

#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/fixtures.h"

namespace {

struct Output {
    unsigned s, bits;
    ColorCoding coding;
    int32_t rowBytes;
    size_t bytes;
};

Output outputFor(const std::vector<uint8_t>& frame, unsigned s) {
    unsigned width, height, chroma;
    vintrel_test::FrameGeometry(frame, width, height, chroma);
    const unsigned bits = s == 0 ? 16 : 8;
    const int32_t rowBytes = int32_t((width >> s) * (chroma == 3 ? 4 : 2) * (bits > 8 ? 2 : 1));
    return {s, bits, YCbCr, rowBytes, size_t(rowBytes) * (height >> s)};
}

// Decodes into a buffer filled with 0xA5 first.
std::vector<uint8_t> decodeInto(const std::vector<uint8_t>& frame, const Output& o,
                                OptimizationTarget t) {
    std::vector<uint8_t> buffer(o.bytes, 0xA5);
    EXPECT_TRUE(ProResDecoderInterface::DecompressFrameFromBits(
        frame.data(), frame.size(), o.s, o.coding, o.bits, buffer.data(), o.rowBytes, t));
    return buffer;
}

// The frames: the 4K bench frame (thousands of slices, so a cancelled loop
// would stop long before the end) and two small interlaced fixtures.
std::vector<std::vector<uint8_t>> frames() {
    std::vector<std::vector<uint8_t>> out;
    out.push_back(vintrel_test::ReadFile(vintrel_test::DataPath("bench/422hq_3840x2160.prores")));
    for (const vintrel_test::Fixture& f : vintrel_test::Fixtures())
        if (f.interlace) out.push_back(f.frame);
    return out;
}

}  // namespace

TEST(HostTasks, ACancelledHostTaskGroupDoesNotCutTheDecodeShort) {
    for (const std::vector<uint8_t>& frame : frames()) {
        ASSERT_GT(frame.size(), 28u);
        for (unsigned s : {0u, 3u}) {
            const Output o = outputFor(frame, s);
            for (OptimizationTarget t : {SSE2, AVX2}) {
                const std::vector<uint8_t> plain = decodeInto(frame, o, t);
                std::vector<uint8_t> hosted;
                bool cancelled = false;
                tbb::task_group group;
                group.run([&] {
                    group.cancel();  // the host gives up on its group ...
                    cancelled = tbb::is_current_task_group_canceling();
                    hosted = decodeInto(frame, o, t);  // ... while this task still decodes
                });
                group.wait();
                EXPECT_TRUE(cancelled);
                EXPECT_TRUE(hosted == plain) << "s " << s << (t == SSE2 ? " sse2" : " avx2");
            }
        }
    }
}

TEST(HostTasks, ASiblingThatThrowsInAHostParallelForDoesNotCutTheDecodeShort) {
    for (const std::vector<uint8_t>& frame : frames()) {
        ASSERT_GT(frame.size(), 28u);
        for (unsigned s : {0u, 3u}) {
            const Output o = outputFor(frame, s);
            for (OptimizationTarget t : {SSE2, AVX2}) {
                const std::vector<uint8_t> plain = decodeInto(frame, o, t);
                std::vector<uint8_t> hosted;
                std::atomic<int> arrivals{0};
                std::atomic<bool> sawCancellation{false};
                try {
                    tbb::parallel_for(0, 2, [&](int) {
                        // The first iteration to start decodes once the
                        // second has thrown and cancelled the loop; the
                        // wait is bounded so a lone thread cannot hang.
                        if (arrivals.fetch_add(1) == 1)
                            throw std::runtime_error("host sibling failed");
                        const auto deadline =
                            std::chrono::steady_clock::now() + std::chrono::seconds(20);
                        while (!tbb::is_current_task_group_canceling() &&
                               std::chrono::steady_clock::now() < deadline)
                            std::this_thread::yield();
                        sawCancellation = tbb::is_current_task_group_canceling();
                        hosted = decodeInto(frame, o, t);
                    });
                    ADD_FAILURE() << "the host loop did not throw";
                } catch (const std::runtime_error& e) {
                    EXPECT_STREQ(e.what(), "host sibling failed");
                }
                EXPECT_TRUE(sawCancellation);
                EXPECT_TRUE(hosted == plain) << "s " << s << (t == SSE2 ? " sse2" : " avx2");
            }
        }
    }
}

// The slice loop splits a picture into one range per thread the call may use
// and hands each task the range of its thread's place in the arena: arenas
// larger than the process's limit (places past the number of ranges), calls
// from a thread that is not the arena's first, and more threads than slices
// must all decode every slice once, as one thread does.
TEST(HostTasks, EveryArenaAndLimitGivesTheOneThreadDecode) {
    std::vector<std::vector<uint8_t>> all;
    all.push_back(
        vintrel_test::ReadFile(vintrel_test::DataPath("bench/422proxy_1920x1080.prores")));
    for (const vintrel_test::Fixture& f : vintrel_test::Fixtures()) all.push_back(f.frame);
    for (const std::vector<uint8_t>& frame : all) {
        ASSERT_GT(frame.size(), 28u);
        const Output o = outputFor(frame, 0);
        for (OptimizationTarget t : {SSE2, AVX2}) {
            std::vector<uint8_t> serial;
            {
                const tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
                serial = decodeInto(frame, o, t);
            }
            for (int arenaThreads : {2, 3, 8, 16}) {
                for (size_t limit : {size_t(0), size_t(2), size_t(5)}) {
                    std::unique_ptr<tbb::global_control> control;
                    if (limit)
                        control = std::make_unique<tbb::global_control>(
                            tbb::global_control::max_allowed_parallelism, limit);
                    tbb::task_arena arena(arenaThreads);
                    std::vector<uint8_t> first, other;
                    arena.execute([&] {
                        first = decodeInto(frame, o, t);
                        // From whichever threads run the host's iterations.
                        std::vector<std::vector<uint8_t>> results(4);
                        tbb::parallel_for(0, 4,
                                          [&](int i) { results[i] = decodeInto(frame, o, t); });
                        for (const std::vector<uint8_t>& r : results)
                            if (r != serial) other = r;
                    });
                    EXPECT_TRUE(first == serial && other.empty())
                        << "arena " << arenaThreads << " limit " << limit
                        << (t == SSE2 ? " sse2" : " avx2");
                }
            }
        }
    }
}
