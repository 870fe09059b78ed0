// SPDX-License-Identifier: BSD-2-Clause
// Decode-speed benchmark: the frames of tests/data/bench, one decode call per
// frame, on one thread and on all cores, on both code paths, against the
// project's targets, then the per-slice cost of a hostile header. Prints a
// table; exits non-zero only on a failed decode.
//
//   vintrel_bench [--frames DIR] [--runs N] [--bits B] [--only NAME] [--varied]
//
// --varied decodes, call after call, eight copies of each frame whose slices
// have changed places (varied_frames.h), as a clip would give new frames,
// instead of the same frame every call.
//
// NAME is a frame, "frames" (every frame), "efficiency", "scaling" (the 1080p
// proxy and LT frames at every thread count from 1 to all cores; not part of
// the whole run), "concurrent" or "hostile".
#include <sys/mman.h>
#include <sys/resource.h>
#include <tbb/global_control.h>
#include <tbb/info.h>

#include <algorithm>
#include <iterator>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "varied_frames.h"
#include "vintrel/vintrel.h"

namespace {

// AVX2 one thread, AVX2 all cores, SSE2 one thread; 0 where a frame's
// figures are reported without a target.
struct Target {
    const char* name;
    double oneThreadMs, allCoresMs, sse2OneThreadMs;
};
const Target kTargets[] = {
    {"422hq_3840x2160", 27.0, 2.4, 33.0},
    {"4444a16_1920x1080", 8.0, 0.80, 9.5},
    {"422proxy_1920x1080", 2.4, 0.25, 3.1},
    {"422lt_1920x1080", 0, 0, 0},
};
// Thread counts of the efficiency table (the last: every core).
const int kEfficiencyThreads[] = {1, 2, 4, 8, 15};

// A hostile header: a frame of 36 bytes (leading words, frame header, picture
// header) that claims width x height pixels of 4:2:2 in one-macroblock slices.
// Its slice table and slices lie past the end of the data and read as zero,
// so every slice fails at once; what remains is the per-slice cost.
std::vector<unsigned char> hostileFrame(unsigned width, unsigned height) {
    std::vector<unsigned char> f(36, 0);
    f[3] = 36;
    std::memcpy(&f[4], "icpf", 4);
    f[9] = 20;  // frame header size
    f[16] = uint8_t(width >> 8), f[17] = uint8_t(width), f[18] = uint8_t(height >> 8),
    f[19] = uint8_t(height);
    f[20] = 2 << 6;  // 4:2:2, progressive
    f[28] = 8 << 3;  // picture header of 8 bytes; log2 slice size 0
    return f;
}

// Nanoseconds per slice of one decode call of the hostile frame on one thread
// (median of `runs`), into a buffer that is reserved but never written.
double hostileNsPerSlice(unsigned width, unsigned height, int runs) {
    const std::vector<unsigned char> frame = hostileFrame(width, height);
    const int32_t rowBytes = int32_t(width * 2);
    const size_t bytes = size_t(rowBytes) * height;
    void* buffer = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (buffer == MAP_FAILED) return -1;
    const double slices = double((width + 15) / 16) * double((height + 15) / 16);
    std::vector<double> times;
    tbb::global_control serial(tbb::global_control::max_allowed_parallelism, 1);
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        ProResDecoderInterface::DecompressFrameFromBits(frame.data(), frame.size(), 0, YCbCr, 8,
                                                        buffer, rowBytes,
                                                        ProResDecoderInterface::GetMaxOptType());
        const auto t1 = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / slices);
    }
    munmap(buffer, bytes);
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

std::vector<unsigned char> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
}

// The frames a measurement decodes in turn: the frame alone, or with
// --varied its shuffled copies; empty when the file cannot be read.
unsigned copiesPerFrame = 1;
std::vector<vintrel_bench::FrameBytes> readFrames(const std::string& path) {
    const std::vector<unsigned char> frame = readFile(path);
    if (frame.size() < 28) return {};
    return vintrel_bench::ShuffledCopies(frame, copiesPerFrame);
}

// Median wall time of one decode call, in milliseconds.
double timeDecode(const std::vector<vintrel_bench::FrameBytes>& frames, unsigned s, unsigned bits,
                  OptimizationTarget target, int runs, std::vector<unsigned char>& out) {
    const std::vector<unsigned char>& first = frames[0];
    const unsigned width = first[16] << 8 | first[17], height = first[18] << 8 | first[19];
    const unsigned spp = (first[20] >> 6) == 3 ? 4 : 2;
    const int32_t rowBytes = int32_t((width >> s) * spp * (bits > 8 ? 2 : 1));
    out.resize(size_t(rowBytes) * (height >> s));
    std::vector<double> times;
    for (int i = 0; i < runs + 2; ++i) {
        const std::vector<unsigned char>& frame = frames[size_t(i) % frames.size()];
        const auto t0 = std::chrono::steady_clock::now();
        const bool decoded = ProResDecoderInterface::DecompressFrameFromBits(
            frame.data(), frame.size(), s, YCbCr, bits, out.data(), rowBytes, target);
        const auto t1 = std::chrono::steady_clock::now();
        if (!decoded) throw std::runtime_error("a bench frame did not decode");
        if (i >= 2) times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = VINTREL_BENCH_DIR;
    int runs = 15;
    unsigned bits = 16;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--frames") && i + 1 < argc)
            dir = argv[++i];
        else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--bits") && i + 1 < argc)
            bits = unsigned(std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--only") && i + 1 < argc)
            only = argv[++i];
        else if (!std::strcmp(argv[i], "--varied"))
            copiesPerFrame = 8;
        else {
            std::fprintf(
                stderr, "usage: %s [--frames DIR] [--runs N] [--bits B] [--only NAME] [--varied]\n",
                argv[0]);
            return 2;
        }
    }
    const int cores = tbb::info::default_concurrency();
    const bool haveAVX2 = ProResDecoderInterface::GetMaxOptType() == AVX2;
    std::printf("vintrel decode benchmark: %d cores, %u-bit Y'CbCr output, median of %d calls%s\n",
                cores, bits, runs,
                copiesPerFrame > 1 ? ", each frame's shuffled copies in turn" : "");
    std::printf("%-20s %-5s %12s %10s %12s %10s %8s\n", "frame", "path", "1 thread ms", "target",
                "all cores ms", "target", "speed-up");
    std::vector<unsigned char> out;
    int misses = 0;
    try {
        for (const Target& t : kTargets) {
            if (!only.empty() && only != t.name && only != "frames") continue;
            const std::vector<vintrel_bench::FrameBytes> frame =
                readFrames(dir + "/" + t.name + ".prores");
            if (frame.empty()) {
                std::fprintf(stderr, "cannot read %s/%s.prores\n", dir.c_str(), t.name);
                return 1;
            }
            double avx2One = 0;
            for (OptimizationTarget path : {AVX2, SSE2}) {
                if (path == AVX2 && !haveAVX2) continue;
                double one, all;
                {
                    tbb::global_control serial(tbb::global_control::max_allowed_parallelism, 1);
                    one = timeDecode(frame, 0, bits, path, runs, out);
                }
                all = timeDecode(frame, 0, bits, path, runs * 4, out);
                const double oneTarget = path == AVX2 ? t.oneThreadMs : t.sse2OneThreadMs;
                const double allTarget = path == AVX2 ? t.allCoresMs : 0;
                const bool reported = oneTarget == 0;
                const bool ok =
                    reported || (one <= oneTarget && (allTarget == 0 || all <= allTarget));
                misses += !ok;
                char oneTargetText[16] = "-", allTargetText[16] = "-";
                if (oneTarget)
                    std::snprintf(oneTargetText, sizeof oneTargetText, "%.2f", oneTarget);
                if (allTarget)
                    std::snprintf(allTargetText, sizeof allTargetText, "%.2f", allTarget);
                std::printf("%-20s %-5s %12.2f %10s %12.2f %10s %7.1fx %s\n", t.name,
                            path == AVX2 ? "avx2" : "sse2", one, oneTargetText, all, allTargetText,
                            one / all,
                            reported ? "reported"
                            : ok     ? "ok"
                                     : "MISSED");
                if (path == AVX2) avx2One = one;
            }
            if (std::string(t.name) == "422hq_3840x2160" && haveAVX2) {
                tbb::global_control serial(tbb::global_control::max_allowed_parallelism, 1);
                const double eighth = timeDecode(frame, 3, 8, AVX2, runs, out);
                const bool ok = eighth <= avx2One / 4;
                misses += !ok;
                std::printf("%-20s %-5s %12.2f %10.2f %12s %10s %8s %s  (eighth size, 8-bit)\n",
                            t.name, "avx2", eighth, avx2One / 4, "-", "-", "",
                            ok ? "ok" : "MISSED");
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "decode failed: %s\n", e.what());
        return 1;
    }
    // Parallel efficiency on the AVX2 path: the median time of a call with
    // the task scheduler limited to n threads, and t(1) / (n x t(n)).
    if (haveAVX2 && (only.empty() || only == "efficiency")) {
        std::printf("\nparallel efficiency, avx2: ms per call (efficiency) at 1 to %d threads\n",
                    kEfficiencyThreads[std::size(kEfficiencyThreads) - 1]);
        for (const Target& t : kTargets) {
            const std::vector<vintrel_bench::FrameBytes> frame =
                readFrames(dir + "/" + t.name + ".prores");
            if (frame.empty()) continue;
            std::printf("%-20s", t.name);
            double one = 0;
            for (int n : kEfficiencyThreads) {
                tbb::global_control limit(tbb::global_control::max_allowed_parallelism, size_t(n));
                const double ms = timeDecode(frame, 0, bits, AVX2, n == 1 ? runs : runs * 4, out);
                if (n == 1) one = ms;
                std::printf("  %2d: %6.3f (%3.0f%%)", n, ms, 100.0 * one / (n * ms));
            }
            std::printf("\n");
        }
    }
    // The small frames at every thread count: where the efficiency falls off.
    if (haveAVX2 && only == "scaling") {
        std::printf("\nscaling, avx2: ms per call (efficiency) at 1 to %d threads\n", cores);
        for (const char* name : {"422proxy_1920x1080", "422lt_1920x1080"}) {
            const std::vector<vintrel_bench::FrameBytes> frame =
                readFrames(dir + "/" + name + ".prores");
            if (frame.empty()) continue;
            double one = 0;
            for (int n = 1; n <= cores; ++n) {
                tbb::global_control limit(tbb::global_control::max_allowed_parallelism, size_t(n));
                const double ms = timeDecode(frame, 0, bits, AVX2, n == 1 ? runs : runs * 4, out);
                if (n == 1) one = ms;
                std::printf("%-20s %2d: %6.3f (%3.0f%%)\n", name, n, ms, 100.0 * one / (n * ms));
            }
        }
    }
    // Concurrent calls from several host threads, each decoding into its own
    // buffer: frames per second of all of them together.
    if (only.empty() || only == "concurrent") {
        const std::vector<vintrel_bench::FrameBytes> frame =
            readFrames(dir + "/4444a16_1920x1080.prores");
        if (frame.empty()) return 1;
        for (int hostThreads : {1, 4, 8}) {
            const int perThread = 3 * runs;
            const auto t0 = std::chrono::steady_clock::now();
            std::vector<std::thread> threads;
            for (int h = 0; h < hostThreads; ++h)
                threads.emplace_back([&] {
                    std::vector<unsigned char> buffer;
                    for (int i = 0; i < perThread; ++i) timeDecode(frame, 0, bits, AVX2, 1, buffer);
                });
            for (std::thread& th : threads) th.join();
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            // timeDecode makes three calls per measurement.
            std::printf("4444a16_1920x1080 from %d host thread%s at once: %.0f frames/s\n",
                        hostThreads, hostThreads > 1 ? "s" : "",
                        hostThreads * perThread * 3 / seconds);
        }
    }
    // The cost of a picture grows linearly with its slice count, also for
    // slices that fail at once: about 512 and about 4,096 slices per row (two
    // million slices each) cost the same per slice, within 1.5x.
    if (only.empty() || only == "hostile") {
        const int hostileRuns = std::max(3, runs / 5);
        const double narrow = hostileNsPerSlice(8192, 65535, hostileRuns);
        const double wide = hostileNsPerSlice(65535, 8192, hostileRuns);
        const double ratio = std::max(narrow, wide) / std::min(narrow, wide);
        const bool ok = narrow > 0 && wide > 0 && ratio <= 1.5;
        misses += !ok;
        std::printf(
            "hostile header, failing one-macroblock slices, 1 thread: %.1f ns/slice at 512 slices "
            "per row, "
            "%.1f ns/slice at 4096 (ratio %.2f, target 1.50) %s\n",
            narrow, wide, ratio, ok ? "ok" : "MISSED");
    }
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak resident memory of the process: %.1f MB\n", usage.ru_maxrss / 1024.0);
    if (only.empty()) std::printf("%s\n", misses ? "some targets missed" : "all targets met");
    return 0;
}
