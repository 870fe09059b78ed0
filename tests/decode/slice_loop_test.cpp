// SPDX-License-Identifier: BSD-2-Clause
// The slice loop: how many tasks a loop gets, that its ranges hand out every
// slice exactly once (also with more tasks than the ranges' room in the
// object, and drawn from many threads at once), that every slice writer gets
// the kernels its class's own constructor would choose, and that a slice cut
// short by an exception leaves nothing behind in the thread's scratch for the
// decodes after it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "decode/frame.h"
#include "decode/scheduler.h"
#include "decode/slice.h"
#include "support/test_encoder.h"

namespace {

using vintrel::SliceRanges;

TEST(SliceLoop, ALoopGetsATaskPerThreadButNoMoreThanItHasSlices) {
    struct Case {
        uint64_t slices;
        unsigned threads, tasks;
    };
    const Case cases[] = {
        {0, 15, 1},   {1, 15, 1},    {2, 15, 2},           {6, 15, 6},
        {15, 15, 15}, {16, 15, 15},  {1020, 1, 1},         {1020, 15, 15},
        {4050, 8, 8}, {100, 64, 64}, {1ull << 40, 15, 15},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vintrel::loopTasks(c.slices, c.threads), c.tasks)
            << c.slices << " slices on " << c.threads << " threads";
}

// Draws every slice of the ranges with `tasks` tasks taking turns, one slice
// a turn; the tasks listed in `absent` never start (a thread the system did
// not run), so the others must steal their ranges. Returns how often each
// slice came out.
std::vector<int> drawInTurns(uint64_t count, unsigned tasks, const std::vector<unsigned>& absent) {
    SliceRanges ranges(count, tasks);
    std::vector<unsigned> own;
    for (unsigned t = 0; t < tasks; ++t) {
        const unsigned claimed = ranges.claim();
        bool skip = false;
        for (unsigned a : absent) skip = skip || a == t;
        if (!skip) own.push_back(claimed);
    }
    std::vector<int> seen(count, 0);
    std::vector<bool> done(own.size(), false);
    for (size_t left = own.size(); left != 0;) {
        for (size_t t = 0; t < own.size(); ++t) {
            if (done[t]) continue;
            uint64_t slice;
            if (ranges.next(own[t], slice)) {
                if (slice < count) ++seen[slice];
            } else {
                done[t] = true;
                --left;
            }
        }
    }
    return seen;
}

TEST(SliceLoop, RangesHandOutEverySliceOnce) {
    struct Case {
        uint64_t count;
        unsigned tasks;
        std::vector<unsigned> absent;
    };
    // Up to and past the ranges that fit in the object (32), slices fewer
    // than the tasks, and tasks that never start.
    const Case cases[] = {
        {1020, 15, {}},  {1020, 15, {3, 7}}, {5, 15, {}},    {0, 4, {}},
        {1, 1, {}},      {1000, 32, {0}},    {1000, 33, {}}, {4050, 100, {1, 50, 99}},
        {7, 40, {2, 3}}, {65536, 64, {}},
    };
    for (const Case& c : cases) {
        const std::vector<int> seen = drawInTurns(c.count, c.tasks, c.absent);
        for (uint64_t i = 0; i < c.count; ++i)
            ASSERT_EQ(seen[i], 1) << "slice " << i << " of " << c.count << " in " << c.tasks
                                  << " tasks";
    }
}

TEST(SliceLoop, CancelledRangesHandOutNothingMore) {
    SliceRanges ranges(100, 4);
    const unsigned own = ranges.claim();
    uint64_t slice;
    ASSERT_TRUE(ranges.next(own, slice));
    ranges.cancel();
    EXPECT_FALSE(ranges.next(own, slice));
}

// Many threads at once, each claiming a range and drawing until none is
// left: every slice exactly once. (Under ThreadSanitizer with the other
// concurrency tests.)
TEST(Robustness, ConcurrentSliceRangesHandOutEverySliceOnce) {
    for (unsigned tasks : {2u, 15u, 40u}) {
        const uint64_t count = 20000;
        SliceRanges ranges(count, tasks);
        std::vector<std::atomic<int>> seen(count);
        for (auto& s : seen) s.store(0);
        std::vector<std::thread> threads;
        for (unsigned t = 0; t < tasks; ++t)
            threads.emplace_back([&] {
                const unsigned own = ranges.claim();
                uint64_t slice;
                while (ranges.next(own, slice)) seen[slice].fetch_add(1);
            });
        for (std::thread& th : threads) th.join();
        for (uint64_t i = 0; i < count; ++i)
            ASSERT_EQ(seen[i].load(), 1) << "slice " << i << " in " << tasks << " tasks";
    }
}

template <OptimizationTarget Target>
void expectFrameKernelsAreTheConstructorsOwn() {
    using namespace vintrel;
    struct Case {
        uint32_t chromaFormat, alphaType;
    };
    const Case formats[] = {{2, 0}, {3, 0}, {3, 1}, {3, 2}};
    const ColorCoding codings[] = {YCbCr, FullRangeARGB, VideoRangeARGB, YCbCr444ReducedDeep,
                                   YCbCr422ReducedDeep};
    for (const Case& f : formats)
        for (ColorCoding coding : codings)
            for (uint32_t bits : {8u, 10u, 15u, 16u}) {
                Frame frame;
                frame.chromaFormat = f.chromaFormat;
                frame.alphaChannelType = f.alphaType;
                frame.output.colorCoding = coding;
                frame.output.bitsPerSample = bits;
                frame.output.samplesPerPixel = f.chromaFormat == 3 ? 4 : 2;
                const WriterKernels<Target> chosen = chooseSliceKernels<Target>(frame);
                const PixelBuffer& v = frame.output;
                const MacroblockKernel<Target>* own = nullptr;
                std::unique_ptr<SliceMacroblockWriter<Target, float>> writer;
                if (f.chromaFormat != 3) {
                    auto w = std::make_unique<Slice422MacroblockWriter<Target, float>>(v);
                    own = w->kernels, writer = std::move(w);
                } else if (f.alphaType == 0) {
                    auto w = std::make_unique<Slice444MacroblockWriter<Target, float>>(v);
                    own = w->kernels, writer = std::move(w);
                } else {
                    auto w = std::make_unique<Slice4444MacroblockWriter<Target, float>>(
                        v, f.alphaType == 2 ? 16 : 8, 128);
                    own = w->kernels, writer = std::move(w);
                }
                for (size_t i = 0; i < kWriterOperations; ++i)
                    EXPECT_EQ(chosen.kernels[i], own[i])
                        << "chroma " << f.chromaFormat << " alpha " << f.alphaType << " coding "
                        << coding << " bits " << bits << " operation " << i;
            }
}

TEST(SliceLoop, EverySliceWriterGetsTheKernelsItsClassWouldChoose) {
    expectFrameKernelsAreTheConstructorsOwn<SSE2>();
    expectFrameKernelsAreTheConstructorsOwn<AVX2>();
}

// A writer that throws from its first macroblock: the slice has decoded its
// coefficients by then, and reconstruction has cleared only the first
// macroblock's.
template <OptimizationTarget Target>
class ThrowingWriter final : public vintrel::SliceMacroblockWriter<Target, float> {
public:
    explicit ThrowingWriter(const PixelBuffer& v)
        : vintrel::SliceMacroblockWriter<Target, float>(v) {}
#define VINTREL_THROW(name, type)                                                                \
    void name(uint32_t, const type*, const type*, const type*, const uint16_t*) const override { \
        throw std::runtime_error("writer refused");                                              \
    }
    VINTREL_THROW(WriteMacroblock, float)
    VINTREL_THROW(WriteMacroblockInt16, int16_t)
    VINTREL_THROW(WriteHalfMacroblockInt16, int16_t)
    VINTREL_THROW(WriteQuarterMacroblockInt16, int16_t)
    VINTREL_THROW(WriteEighthMacroblockInt16, int16_t)
    VINTREL_THROW(WriteHalfMacroblock, float)
    VINTREL_THROW(WriteQuarterMacroblock, float)
    VINTREL_THROW(WriteEighthMacroblock, float)
#undef VINTREL_THROW
};

template <OptimizationTarget Target>
std::unique_ptr<vintrel::SliceMacroblockWriter<Target, float>> makeThrowing(const PixelBuffer& v,
                                                                            unsigned, size_t) {
    return std::make_unique<ThrowingWriter<Target>>(v);
}

struct ThrowingScope {
    ThrowingScope() {
        vintrel::WriterFactoryHooks<SSE2>::hook.store(makeThrowing<SSE2>);
        vintrel::WriterFactoryHooks<AVX2>::hook.store(makeThrowing<AVX2>);
    }
    ~ThrowingScope() {
        vintrel::WriterFactoryHooks<SSE2>::hook.store(nullptr);
        vintrel::WriterFactoryHooks<AVX2>::hook.store(nullptr);
    }
};

TEST(SliceLoop, ASliceCutShortLeavesTheThreadsScratchCleanForTheNextDecode) {
    vintrel_test::FrameSpec spec;
    spec.width = 256, spec.height = 128, spec.log2DesiredSliceSizeInMB = 2;
    // The frame whose slices are cut short sets every coefficient of every
    // block, so that it leaves non-zero coefficients in every macroblock but
    // the first; the frame decoded after it codes only the DC coefficients,
    // so that its slices would read whatever was left in the rest.
    spec.coefficients = [](const vintrel_test::BlockId&, int16_t* c) {
        for (int i = 0; i < 64; ++i) c[i] = int16_t((i * 7) % 13 - 6);
    };
    const std::vector<uint8_t> dense = vintrel_test::EncodeFrame(spec);
    spec.coefficients = [](const vintrel_test::BlockId&, int16_t* c) { c[0] = 3; };
    const std::vector<uint8_t> sparse = vintrel_test::EncodeFrame(spec);
    const int32_t rowBytes = int32_t(spec.width * 4);
    const size_t bytes = size_t(rowBytes) * spec.height;
    auto decode = [&](const std::vector<uint8_t>& frame, bool serial, OptimizationTarget t) {
        std::vector<uint8_t> out(bytes, 0x5A);
        const vintrel::DecodeRequest request{YCbCr, 16, serial, 0, t};
        vintrel::decodeFrame(vintrel::Bitstream{frame.data(), frame.size()}, request, out.data(),
                             rowBytes);
        return out;
    };
    for (OptimizationTarget t : {SSE2, AVX2}) {
        const std::vector<uint8_t> reference = decode(sparse, true, t);
        for (bool serial : {true, false}) {
            for (int round = 0; round < 4; ++round) {
                {
                    ThrowingScope scope;
                    EXPECT_THROW(decode(dense, serial, t), std::runtime_error);
                }
                // The same threads decode again, with the scratch the cut
                // slices used.
                EXPECT_TRUE(decode(sparse, serial, t) == reference)
                    << (serial ? "serial" : "parallel") << " round " << round << " path " << t;
            }
        }
    }
}

}  // namespace
