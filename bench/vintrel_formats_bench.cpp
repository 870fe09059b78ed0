// SPDX-License-Identifier: BSD-2-Clause
// Output-format benchmark: the frames of tests/data/bench decoded through a
// context into every format that fits them and into the packed layout at 8
// and 16 bits, on one thread and on all cores, on the path the processor
// runs (or the one asked for). The configurations take turns, one decode
// each per round, so that a shared machine's drifting load falls on all of
// them alike; each figure is the median of the rounds. Prints per format the
// milliseconds and the cost relative to the 8-bit and the 16-bit packed
// output. Exits non-zero only on a failed decode.
//
//   vintrel_formats_bench [--frames DIR] [--runs N] [--path sse2|avx2] [--only NAME]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vintrel/decoder.hpp"
#include "vintrel/vintrel_c.h"

namespace {

struct Format {
    unsigned code;
    const char* name;
};
const Format kFormats[] = {
    {VINTREL_FORMAT_BGRA, "BGRA"},           {VINTREL_FORMAT_RGBX, "RGBX"},
    {VINTREL_FORMAT_RGBA64_LE, "RGBA64_LE"}, {VINTREL_FORMAT_Y42B, "Y42B"},
    {VINTREL_FORMAT_I422_10LE, "I422_10LE"}, {VINTREL_FORMAT_I422_12LE, "I422_12LE"},
    {VINTREL_FORMAT_I420, "I420"},           {VINTREL_FORMAT_NV12, "NV12"},
    {VINTREL_FORMAT_I420_10LE, "I420_10LE"}, {VINTREL_FORMAT_P010_10LE, "P010_10LE"},
    {VINTREL_FORMAT_V210, "V210"},           {VINTREL_FORMAT_Y444, "Y444"},
    {VINTREL_FORMAT_Y444_10LE, "Y444_10LE"}, {VINTREL_FORMAT_Y444_16LE, "Y444_16LE"},
    {VINTREL_FORMAT_A444_10LE, "A444_10LE"},
};

std::vector<unsigned char> readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), {});
}

// One output with its planes allocated (and written once, so that no first
// decode pays for the pages).
struct Config {
    std::string name;
    vintrel::Output out;
    std::vector<std::vector<unsigned char>> planes;
    std::vector<double> ms;
};

bool makeConfig(const vintrel_frame_info& info, unsigned format, unsigned bits,
                const std::string& name, Config& c) {
    c.name = name;
    c.out.format = format;
    c.out.bits_per_sample = bits;
    if (c.out.Layout(info) != VINTREL_OK) return false;
    c.planes.resize(c.out.plane_count);
    for (unsigned p = 0; p < c.out.plane_count; ++p) {
        c.planes[p].assign(size_t(c.out.planes[p].bytes), 0);
        c.out.planes[p].data = c.planes[p].data();
    }
    return true;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = VINTREL_BENCH_DIR, only;
    int runs = 30;
    unsigned path = VINTREL_PATH_AUTO;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i], v = argv[i + 1];
        if (a == "--frames") dir = v;
        if (a == "--runs") runs = std::max(1, std::atoi(v.c_str()));
        if (a == "--only") only = v;
        if (a == "--path") path = v == "sse2" ? VINTREL_PATH_SSE2 : VINTREL_PATH_AVX2;
    }
    const char* frames[] = {"422hq_3840x2160", "422proxy_1920x1080", "422lt_1920x1080",
                            "4444a16_1920x1080"};
    std::printf("vintrel output formats: median ms of %d rounds; cost = format / packed\n", runs);
    for (const char* frameName : frames) {
        if (!only.empty() && only != frameName) continue;
        const std::vector<unsigned char> frame = readFile(dir + "/" + frameName + ".prores");
        vintrel_frame_info info;
        if (vintrel_probe(frame.data(), frame.size(), &info) != VINTREL_OK) {
            std::fprintf(stderr, "cannot read %s\n", frameName);
            return 1;
        }
        for (const unsigned threads : {1u, 0u}) {
            vintrel::Decoder decoder(vintrel::Decoder::Settings().Threads(threads).Path(path));
            std::vector<Config> configs(2 + sizeof kFormats / sizeof kFormats[0]);
            size_t n = 0;
            makeConfig(info, VINTREL_FORMAT_PACKED, 8, "packed 8-bit", configs[n++]);
            makeConfig(info, VINTREL_FORMAT_PACKED, 16, "packed 16-bit", configs[n++]);
            for (const Format& f : kFormats)
                if (makeConfig(info, f.code, 16, f.name, configs[n])) ++n;
            configs.resize(n);
            unsigned ran = VINTREL_PATH_AUTO;
            for (int round = -2; round < runs; ++round)
                for (Config& c : configs) {
                    const auto t0 = std::chrono::steady_clock::now();
                    const vintrel_frame_result r =
                        decoder.Decode(frame.data(), frame.size(), c.out);
                    const auto t1 = std::chrono::steady_clock::now();
                    if (r.status != VINTREL_OK) {
                        std::fprintf(stderr, "%s %s: status %d\n", frameName, c.name.c_str(),
                                     r.status);
                        return 1;
                    }
                    ran = r.path;
                    if (round >= 0)
                        c.ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
                }
            const double packed8 = median(configs[0].ms), packed16 = median(configs[1].ms);
            std::printf("\n%s, %s, %s path\n", frameName, threads == 1 ? "one thread" : "all cores",
                        ran == VINTREL_PATH_AVX2 ? "AVX2" : "SSE2");
            std::printf("  %-14s %9s %12s %13s\n", "output", "ms", "/ packed 8", "/ packed 16");
            for (const Config& c : configs) {
                const double m = median(c.ms);
                std::printf("  %-14s %9.3f %12.3f %13.3f\n", c.name.c_str(), m, m / packed8,
                            m / packed16);
            }
        }
    }
    return 0;
}
