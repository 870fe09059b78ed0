// SPDX-License-Identifier: BSD-2-Clause
// Entropy decoding of real slice data, one thread: every Y, Cb and Cr
// component of a frame (and its alpha planes), per target; and the luma and
// the chroma components apart (`_luma`, `_chroma`).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "decode/path_table.h"
#include "platform/cpu.h"
#include "support/frame_reader.h"

namespace {

struct Component {
    vintrel::Bitstream view;
    uint64_t codedSize;
    vintrel::ComponentLayout layout;
    unsigned index;  // 0 luma, 1 and 2 chroma
};

// Which components a benchmark decodes.
enum Components { kAll, kLuma, kChroma };
bool Selected(const Component& c, Components which) {
    return which == kAll || (which == kLuma) == (c.index == 0);
}

struct LoadedFrame {
    std::vector<uint8_t> bytes;
    std::vector<Component> components;
    std::vector<vintrel_test::SliceRef> slices;
    unsigned alphaBits = 0;
};

const LoadedFrame& Load(const std::string& name) {
    static std::vector<std::pair<std::string, LoadedFrame>> cache;
    for (auto& entry : cache)
        if (entry.first == name) return entry.second;
    LoadedFrame f;
    f.bytes = vintrel_test::ReadFile(std::string(VINTREL_BENCH_DATA_DIR) + "/" + name + ".prores");
    const vintrel_test::FrameLayout layout =
        vintrel_test::ReadFrameLayout(f.bytes.data(), f.bytes.size());
    f.slices = layout.slices;
    f.alphaBits = layout.alphaChannelType == 0 ? 0 : layout.alphaChannelType == 1 ? 8 : 16;
    // As the slice decodes full size: in the order the transform reads, into
    // a buffer that holds zeros (the timed rounds leave the values of earlier
    // components in place, which costs the same).
    const vintrel::CoefficientOrder order = layout.interlaceMode == 0
                                                ? vintrel::CoefficientOrder::ProgressiveTransform
                                                : vintrel::CoefficientOrder::InterlacedTransform;
    for (const auto& s : layout.slices)
        for (unsigned k = 0; k < 3; ++k) {
            const auto& c = s.component[k];
            const vintrel::Bitstream view{f.bytes.data() + c.offset, f.bytes.size() - c.offset};
            f.components.push_back(
                {view, c.codedSize, {c.blockCount, c.log2BlockCount, 64, 0, order, true}, k});
        }
    cache.emplace_back(name, std::move(f));
    return cache.back().second;
}

template <OptimizationTarget Target>
void BM_Coefficients(benchmark::State& state, const char* name, Components which) {
    using Path = vintrel::PathTable<Target>;
    if (Target == AVX2 && !vintrel::hasAVX2Path()) {
        state.SkipWithError("no AVX2");
        return;
    }
    const LoadedFrame& f = Load(name);
    if (f.components.empty()) {
        state.SkipWithError("frame not found");
        return;
    }
    alignas(32) int16_t out[32 * 64];
    // Coefficients that are not zero, for a per-coefficient rate.
    double nonZero = 0;
    uint64_t codedBytes = 0;
    std::vector<Component> chosen;
    for (const Component& c : f.components)
        if (Selected(c, which)) chosen.push_back(c);
    for (const Component& c : chosen) {
        codedBytes += c.codedSize < c.view.size ? c.codedSize : c.view.size;
        vintrel::ComponentLayout clearing = c.layout;
        clearing.zeroed = false;
        Path::decodeCoefficients(c.view, c.codedSize, out, clearing);
        for (unsigned i = 0; i < c.layout.blockCount * 64; ++i) nonZero += out[i] != 0;
    }
    for (auto _ : state) {
        unsigned failures = 0;
        for (const Component& c : chosen) {
            const bool ok = Path::decodeCoefficients(c.view, c.codedSize, out, c.layout);
            failures += !ok;
            benchmark::DoNotOptimize(out);
        }
        benchmark::DoNotOptimize(failures);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(codedBytes));
    state.counters["components"] = double(chosen.size());
    state.counters["coefficients"] =
        benchmark::Counter(nonZero * double(state.iterations()), benchmark::Counter::kIsRate);
}

template <OptimizationTarget Target>
void BM_Alpha(benchmark::State& state, const char* name) {
    using Path = vintrel::PathTable<Target>;
    if (Target == AVX2 && !vintrel::hasAVX2Path()) {
        state.SkipWithError("no AVX2");
        return;
    }
    const LoadedFrame& f = Load(name);
    if (f.alphaBits == 0) {
        state.SkipWithError("no alpha");
        return;
    }
    alignas(32) uint16_t plane[8 * 16 * 16];
    for (auto _ : state) {
        for (const auto& s : f.slices) {
            const vintrel::Bitstream view{f.bytes.data() + s.alphaOffset,
                                          f.bytes.size() - s.alphaOffset};
            Path::decodeAlpha(view, f.alphaBits, plane, s.alphaValues);
            benchmark::DoNotOptimize(plane);
        }
    }
}

void BM_CoefficientsSSE2(benchmark::State& state, const char* name, Components which) {
    BM_Coefficients<SSE2>(state, name, which);
}
void BM_CoefficientsAVX2(benchmark::State& state, const char* name, Components which) {
    BM_Coefficients<AVX2>(state, name, which);
}
void BM_AlphaSSE2(benchmark::State& state, const char* name) { BM_Alpha<SSE2>(state, name); }
void BM_AlphaAVX2(benchmark::State& state, const char* name) { BM_Alpha<AVX2>(state, name); }

#define VINTREL_COEFFICIENT_BENCH(frame)                                                        \
    BENCHMARK_CAPTURE(BM_CoefficientsSSE2, frame, #frame, kAll)->Unit(benchmark::kMillisecond); \
    BENCHMARK_CAPTURE(BM_CoefficientsAVX2, frame, #frame, kAll)->Unit(benchmark::kMillisecond); \
    BENCHMARK_CAPTURE(BM_CoefficientsSSE2, frame##_luma, #frame, kLuma)                         \
        ->Unit(benchmark::kMillisecond);                                                        \
    BENCHMARK_CAPTURE(BM_CoefficientsAVX2, frame##_luma, #frame, kLuma)                         \
        ->Unit(benchmark::kMillisecond);                                                        \
    BENCHMARK_CAPTURE(BM_CoefficientsSSE2, frame##_chroma, #frame, kChroma)                     \
        ->Unit(benchmark::kMillisecond);                                                        \
    BENCHMARK_CAPTURE(BM_CoefficientsAVX2, frame##_chroma, #frame, kChroma)                     \
        ->Unit(benchmark::kMillisecond);

VINTREL_COEFFICIENT_BENCH(422hq_3840x2160)
VINTREL_COEFFICIENT_BENCH(4444a16_1920x1080)
VINTREL_COEFFICIENT_BENCH(422proxy_1920x1080)
VINTREL_COEFFICIENT_BENCH(422lt_1920x1080)
BENCHMARK_CAPTURE(BM_AlphaSSE2, 4444a16_1920x1080, "4444a16_1920x1080")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AlphaAVX2, 4444a16_1920x1080, "4444a16_1920x1080")
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
