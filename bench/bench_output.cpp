// SPDX-License-Identifier: BSD-2-Clause
// Whole-frame decodes as a host uses them: one decode call of a bench frame
// at full size into a buffer the host then reads, per code path and depth.
// BM_Decode/<frame>/<path>/<bits>/<one|all>/<aligned|offset16> times the
// call alone; BM_DecodeRead adds
// the host's pass over every byte of the output (a sum of 64-bit words), so
// that a way of storing the output that leaves it out of the cache pays for
// the host's reads too. Single-thread figures run under a task-scheduler
// limit of one worker; /all uses every core. The output starts 64 bytes into
// a page (/aligned, as a host's page- or cache-line-aligned frame) or 16 bytes
// in (/offset16, where the C library's large allocations put their blocks).
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/cpu.h"
#include "support/frame_reader.h"
#include "vintrel/vintrel.h"

namespace {

const char* const kFrames[] = {"422proxy_1920x1080", "4444a16_1920x1080", "422hq_3840x2160"};

const std::vector<uint8_t>& Frame(const std::string& name) {
    static std::vector<std::pair<std::string, std::vector<uint8_t>>> cache;
    for (auto& entry : cache)
        if (entry.first == name) return entry.second;
    cache.emplace_back(
        name, vintrel_test::ReadFile(std::string(VINTREL_BENCH_DATA_DIR) + "/" + name + ".prores"));
    return cache.back().second;
}

uint64_t Sum(const uint8_t* p, size_t n) {
    uint64_t s = 0;
    for (size_t i = 0; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        s += w;
    }
    return s;
}

void BM_Frame(benchmark::State& state, const char* name, OptimizationTarget path, unsigned bits,
              bool read, bool allCores, size_t offset) {
    if (path == AVX2 && !vintrel::hasAVX2Path()) {
        state.SkipWithError("no AVX2");
        return;
    }
    const std::vector<uint8_t>& frame = Frame(name);
    if (frame.size() < 28) {
        state.SkipWithError("cannot read the frame");
        return;
    }
    const unsigned width = frame[16] << 8 | frame[17], height = frame[18] << 8 | frame[19];
    const unsigned spp = (frame[20] >> 6) == 3 ? 4 : 2;
    const int32_t rowBytes = int32_t(width * spp * (bits > 8 ? 2 : 1));
    const size_t bytes = size_t(rowBytes) * height;
    std::unique_ptr<uint8_t, decltype(&std::free)> buffer(
        static_cast<uint8_t*>(std::aligned_alloc(4096, (bytes + 2 * 4096) / 4096 * 4096)),
        &std::free);
    uint8_t* const out = buffer.get() + offset;
    std::memset(out, 0, bytes);
    std::unique_ptr<tbb::global_control> serial;
    if (!allCores)
        serial =
            std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, 1);
    for (auto _ : state) {
        if (!ProResDecoderInterface::DecompressFrameFromBits(frame.data(), frame.size(), 0, YCbCr,
                                                             bits, out, rowBytes, path)) {
            state.SkipWithError("decode failed");
            break;
        }
        if (read) benchmark::DoNotOptimize(Sum(out, bytes));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

std::string Name(const char* frame, bool read, OptimizationTarget path, unsigned bits, bool all,
                 size_t offset) {
    return std::string(read ? "BM_DecodeRead/" : "BM_Decode/") + frame +
           (path == AVX2 ? "/AVX2/" : "/SSE2/") + std::to_string(bits) + (all ? "/all" : "/one") +
           (offset == 64 ? "/aligned" : "/offset16");
}

const bool kRegistered = [] {
    for (const char* frame : kFrames)
        for (bool read : {false, true})
            for (OptimizationTarget path : {AVX2, SSE2})
                for (unsigned bits : {16u, 10u, 8u})
                    for (bool all : {false, true})
                        for (size_t offset : {64, 16})
                            benchmark::RegisterBenchmark(
                                Name(frame, read, path, bits, all, offset).c_str(), BM_Frame, frame,
                                path, bits, read, all, offset)
                                ->Unit(benchmark::kMillisecond)
                                ->UseRealTime();
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
