// SPDX-License-Identifier: BSD-2-Clause
// Full-size reconstruction (dequantisation, inverse transform) of real
// coefficients, one thread, per target: every block of a frame, fed as the
// slice loop feeds it (weights prepared per slice and component kind, one
// call per macroblock, coefficients in the transform's order). The coefficients are decoded once
// beforehand; the counters give the share of each block shape.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "decode/path_table.h"
#include "entropy/entropy.h"
#include "decode/frame.h"
#include "reconstruct/reconstruct.h"
#include "platform/cpu.h"
#include "support/frame_reader.h"

namespace {

// Offsets rather than pointers, for two reasons: the coefficient vector grows while the slices are
// loaded, and the timed loop applies the same offsets to its working copy.
struct SliceData {
    float quantizationScale;
    unsigned mbCount;
    size_t first[3];  // offset of each component's coefficients
};

// The weights are filled only for a frame that has slices, so check slices before reading them.
struct DecodedFrame {
    bool progressive = true;
    unsigned chromaBlocksPerMacroblock = 2;
    alignas(32) float lumaWeights[64];
    alignas(32) float chromaWeights[64];
    std::vector<int16_t> coefficients;
    std::vector<SliceData> slices;
    // Blocks by shape: DC only, low corner in raster row 0, rows 0-1, the
    // rest of the corner (scan positions 0-15), any other.
    double shapes[5] = {};
    double blocks = 0;
};

// Takes a block in scan order; scan maps a raster position to its scan position, so walking r in
// raster order yields both the highest scan position and the lowest row in use. The result indexes
// shapes. With a last scan position of 5 and a last row of 1 it returns 2; with a last scan
// position of 20 it returns 4 whatever the row.
int shapeOf(const int16_t* c, const uint8_t* scan) {
    int lastScan = -1, lastRow = 0;
    for (int r = 0; r < 64; ++r)
        if (c[scan[r]] != 0) {
            if (scan[r] > lastScan) lastScan = scan[r];
            if (r / 8 > lastRow) lastRow = r / 8;
        }
    // A block with no coefficients leaves lastScan at -1 and is counted with the DC-only blocks.
    if (lastScan <= 0) return 0;
    if (lastScan >= 16) return 4;
    return lastRow == 0 ? 1 : lastRow == 1 ? 2 : 3;
}

const DecodedFrame& Load(const std::string& name) {
    static std::vector<std::pair<std::string, std::unique_ptr<DecodedFrame>>> cache;
    for (auto& entry : cache)
        if (entry.first == name) return *entry.second;
    auto f = std::make_unique<DecodedFrame>();
    const std::vector<uint8_t> bytes =
        vintrel_test::ReadFile(std::string(VINTREL_BENCH_DATA_DIR) + "/" + name + ".prores");
    const vintrel_test::FrameLayout layout =
        vintrel_test::ReadFrameLayout(bytes.data(), bytes.size());
    if (layout.slices.empty()) {
        cache.emplace_back(name, std::move(f));
        return *cache.back().second;
    }
    f->progressive = layout.interlaceMode == 0;
    f->chromaBlocksPerMacroblock = layout.chromaFormat == 3 ? 4 : 2;
    {
        const vintrel::DecodeRequest request{YCbCr, 16, true, 0, SSE2};
        const int32_t rowBytes = int32_t(layout.width) * 8;
        std::vector<unsigned char> dest(16);
        const vintrel::Frame parsed = vintrel::prepareFrame(
            vintrel::Bitstream{bytes.data(), bytes.size()}, request, dest.data(), rowBytes);
        const vintrel::Frame* header = &parsed;
        for (int i = 0; i < 64; ++i) {
            f->lumaWeights[i] = header->lumaWeights[i];
            f->chromaWeights[i] = header->chromaWeights[i];
        }
    }
    const uint8_t* scan =
        f->progressive ? vintrel::inverseProgressiveScan : vintrel::inverseInterlacedScan;
    for (const auto& s : layout.slices) {
        SliceData d;
        const unsigned q = s.quantizationIndex;
        d.quantizationScale = float(q <= 128 ? int(q) : 4 * int(q) - 384);
        d.mbCount = s.mbCount;
        for (int k = 0; k < 3; ++k) {
            const auto& c = s.component[k];
            d.first[k] = f->coefficients.size();
            f->coefficients.resize(f->coefficients.size() + size_t(c.blockCount) * 64);
            int16_t* out = f->coefficients.data() + d.first[k];
            const vintrel::Bitstream view{bytes.data() + c.offset, bytes.size() - c.offset};
            // In scan order for the shapes, then in the transform's order.
            vintrel::PathTable<SSE2>::decodeCoefficients(view, c.codedSize, out,
                                                         {c.blockCount, c.log2BlockCount, 64, 0});
            for (unsigned b = 0; b < c.blockCount; ++b)
                f->shapes[shapeOf(out + size_t(b) * 64, scan)] += 1;
            std::fill(out, out + size_t(c.blockCount) * 64, int16_t(0));
            vintrel::PathTable<SSE2>::decodeCoefficients(
                view, c.codedSize, out,
                {c.blockCount, c.log2BlockCount, 64, 0,
                 f->progressive ? vintrel::CoefficientOrder::ProgressiveTransform
                                : vintrel::CoefficientOrder::InterlacedTransform});
            f->blocks += c.blockCount;
        }
        f->slices.push_back(d);
    }
    cache.emplace_back(name, std::move(f));
    return *cache.back().second;
}

template <OptimizationTarget Target>
void BM_FullSize(benchmark::State& state, const char* name) {
    if (Target == AVX2 && !vintrel::hasAVX2Path()) {
        state.SkipWithError("no AVX2");
        return;
    }
    const DecodedFrame& f = Load(name);
    if (f.slices.empty()) {
        state.SkipWithError("frame not found");
        return;
    }
    using D = vintrel::PathTable<Target>;
    const unsigned nc = f.chromaBlocksPerMacroblock;
    alignas(32) float samples[3][256];
    // Reconstruction leaves the coefficients zero: each round works on a
    // fresh copy, made with the clock stopped.
    std::vector<int16_t> work(f.coefficients.size());
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(f.coefficients.begin(), f.coefficients.end(), work.begin());
        state.ResumeTiming();
        for (const SliceData& s : f.slices) {
            vintrel::FullSizeWeights luma, chroma;
            D::prepareFullSizeWeights(f.lumaWeights, s.quantizationScale, luma);
            D::prepareFullSizeWeights(f.chromaWeights, s.quantizationScale, chroma);
            int16_t* y = work.data() + s.first[0];
            int16_t* cb = work.data() + s.first[1];
            int16_t* cr = work.data() + s.first[2];
            for (unsigned m = 0; m < s.mbCount; ++m) {
                D::reconstructFullMacroblock(y + size_t(m) * 4 * 64, cb + size_t(m) * nc * 64,
                                             cr + size_t(m) * nc * 64, nc, luma, chroma, samples[0],
                                             samples[1], samples[2]);
                benchmark::DoNotOptimize(samples);
            }
        }
    }
    state.counters["blocks"] = f.blocks;
    state.counters["ns/block"] =
        benchmark::Counter(f.blocks * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    static const char* const shapeNames[5] = {"dc%", "row0%", "rows01%", "corner%", "other%"};
    for (int i = 0; i < 5; ++i) state.counters[shapeNames[i]] = 100.0 * f.shapes[i] / f.blocks;
}

void BM_FullSizeSSE2(benchmark::State& state, const char* name) { BM_FullSize<SSE2>(state, name); }
void BM_FullSizeAVX2(benchmark::State& state, const char* name) { BM_FullSize<AVX2>(state, name); }

BENCHMARK_CAPTURE(BM_FullSizeSSE2, 422hq_3840x2160, "422hq_3840x2160")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FullSizeAVX2, 422hq_3840x2160, "422hq_3840x2160")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FullSizeSSE2, 4444a16_1920x1080, "4444a16_1920x1080")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FullSizeAVX2, 4444a16_1920x1080, "4444a16_1920x1080")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FullSizeSSE2, 422proxy_1920x1080, "422proxy_1920x1080")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FullSizeAVX2, 422proxy_1920x1080, "422proxy_1920x1080")
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
