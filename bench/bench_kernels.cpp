// SPDX-License-Identifier: BSD-2-Clause
// The writer kernels alone, one thread: every kernel of the kernel table
// (tests/support/kernel_table.h), per target, storing whole macroblocks of
// typical reconstructed samples into a buffer that stays in the cache.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "platform/cpu.h"
#include "support/kernel_table.h"

namespace {

using vintrel_test::WriterKernel;

// Macroblocks per iteration: one row of a slice of eight macroblocks.
constexpr uint32_t kMacroblocks = 8;

void BM_Kernel(benchmark::State& state, const WriterKernel* k, OptimizationTarget target) {
    if (target == AVX2 && !vintrel::hasAVX2Path()) {
        state.SkipWithError("no AVX2");
        return;
    }
    const size_t m = k->macroblockSize();
    const size_t rowBytes = kMacroblocks * m * k->samplesPerPixel() * k->bytesPerSample();
    std::vector<uint8_t> image(rowBytes * m);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> typical(-300.0f, 300.0f);
    alignas(32) float f[3][256];
    alignas(32) int16_t i[3][256];
    for (int c = 0; c < 3; ++c)
        for (int s = 0; s < 256; ++s) {
            f[c][s] = typical(rng);
            i[c][s] = int16_t(f[c][s]);
        }
    const size_t stride = 16 * kMacroblocks;
    std::vector<uint16_t> alpha(stride * 16);
    for (auto& a : alpha) a = uint16_t(rng());
    const vintrel_test::KernelRunner run(
        *k, target,
        vintrel_test::kernelView(*k, image.data(), int32_t(rowBytes), kMacroblocks * m, m), stride);
    if (!run.installed()) {
        state.SkipWithError("the writer installs another kernel");
        return;
    }
    const void* y = k->int16Input ? static_cast<const void*>(i[0]) : f[0];
    const void* cb = k->int16Input ? static_cast<const void*>(i[1]) : f[1];
    const void* cr = k->int16Input ? static_cast<const void*>(i[2]) : f[2];
    for (auto _ : state) {
        for (uint32_t mb = 0; mb < kMacroblocks; ++mb) run.run(mb, y, cb, cr, alpha.data());
        benchmark::DoNotOptimize(image.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kMacroblocks * m * m));
    state.counters["bits"] = double(k->bits);
}

// One benchmark per kernel and target: BM_<kernel>/<target>.
const bool kRegistered = [] {
    for (const WriterKernel& k : vintrel_test::writerKernels())
        for (OptimizationTarget target : {SSE2, AVX2})
            benchmark::RegisterBenchmark(
                (std::string("BM_") + k.name + (target == AVX2 ? "/AVX2" : "/SSE2")).c_str(),
                BM_Kernel, &k, target);
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
