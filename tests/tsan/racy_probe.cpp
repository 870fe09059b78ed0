// SPDX-License-Identifier: BSD-2-Clause
// A deliberately racy slice body, run only under ThreadSanitizer to show that
// the concurrency check can see a data race in code that slice tasks run.
//
// The writer factory seam builds each slice's real writer, and on the way
// bumps a plain global counter with no synchronisation at all. A frame of
// one-macroblock slices gives the task scheduler thousands of slice tasks to
// spread over its workers, so two of them increment the counter from
// different threads with nothing ordering the two accesses. The check passes
// when ThreadSanitizer reports that race (scripts/test.sh requires a
// "data race" report and a non-zero exit). The program is not part of the
// test suite: without ThreadSanitizer it just decodes and exits 0.
#include <cstdio>
#include <memory>
#include <vector>

#include "decode/slice.h"
#include "support/test_encoder.h"
#include "vintrel/vintrel.h"

namespace {

long writersBuilt = 0;  // deliberately unsynchronised

template <OptimizationTarget Target>
std::unique_ptr<vintrel::SliceMacroblockWriter<Target, float>> racyFactory(const PixelBuffer& view,
                                                                           unsigned, size_t) {
    ++writersBuilt;  // the race
    return std::make_unique<vintrel::Slice422MacroblockWriter<Target, float>>(view);
}

}  // namespace

int main() {
    vintrel_test::FrameSpec spec;
    spec.width = 1024;
    spec.height = 512;
    spec.chromaFormat = 2;
    spec.log2DesiredSliceSizeInMB = 0;  // one macroblock per slice: 64 x 32 slices
    const std::vector<uint8_t> frame = vintrel_test::EncodeFrame(spec);

    vintrel::WriterFactoryHooks<SSE2>::hook.store(racyFactory<SSE2>);
    vintrel::WriterFactoryHooks<AVX2>::hook.store(racyFactory<AVX2>);
    const int32_t rowBytes = int32_t(spec.width * 2 * 2);
    std::vector<uint8_t> out(size_t(rowBytes) * spec.height);
    bool ok = true;
    for (int round = 0; round < 4; ++round)
        ok = ProResDecoderInterface::DecompressFrameFromBits(frame.data(), frame.size(), 0, YCbCr,
                                                             16, out.data(), rowBytes, AVX2) &&
             ok;
    vintrel::WriterFactoryHooks<SSE2>::hook.store(nullptr);
    vintrel::WriterFactoryHooks<AVX2>::hook.store(nullptr);
    std::printf("racy probe: %s, %ld writers built\n", ok ? "decoded" : "decode failed",
                writersBuilt);
    return ok ? 0 : 1;
}
