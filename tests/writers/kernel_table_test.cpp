// SPDX-License-Identifier: BSD-2-Clause
// Every writer kernel of the table (tests/support/kernel_table.h), on each
// target (.../<kernel>_SSE2, .../<kernel>_AVX2): its writer installs it, and
// over the view sweep (every visible column count and height, both pitch
// signs, two macroblock positions) with normal, extreme, NaN and huge samples
// it writes exactly the macroblock's visible rectangle of a guarded image.
// The comparisons with the scalar references are the family tests'.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "support/kernel_harness.h"
#include "support/kernel_table.h"

namespace {

using vintrel_test::GuardedImage;
using vintrel_test::KernelRunner;
using vintrel_test::SampleKind;
using vintrel_test::ViewCut;
using vintrel_test::WriterKernel;

class WriterKernelTable : public vintrel_test::TargetCaseTest<WriterKernel> {};
VINTREL_INSTANTIATE_TARGET_CASES(WriterKernelTable, WriterKernel, vintrel_test::writerKernels());

TEST_P(WriterKernelTable, InstalledByItsWriterAndWritesOnlyTheVisibleRectangle) {
    const WriterKernel& k = param();
    const size_t m = k.macroblockSize();
    const size_t pixelBytes = k.samplesPerPixel() * k.bytesPerSample();
    std::mt19937 rng(2112 + unsigned(k.operation) * 7 + k.bits);
    alignas(32) float f[3][256];
    alignas(32) int16_t i[3][256];
    std::vector<float> fv(256);
    std::vector<int16_t> iv(256);
    vintrel_test::forEachCut(m, {0u, 2u}, [&](const ViewCut& cut) {
        if (HasFatalFailure()) return;
        for (SampleKind kind : vintrel_test::kSampleKinds) {
            const size_t counts[3] = {k.lumaSamples(), k.chromaSamples(), k.chromaSamples()};
            for (int c = 0; c < 3; ++c) {
                fv.assign(counts[c], 0.0f);
                iv.assign(counts[c], 0);
                vintrel_test::fillFloats(fv, kind, rng);
                vintrel_test::fillInt16(iv, kind, rng);
                std::copy(fv.begin(), fv.end(), f[c]);
                std::copy(iv.begin(), iv.end(), i[c]);
            }
            const size_t stride = 16 * (cut.mb + 1);
            std::vector<uint16_t> alpha(stride * 16);
            for (auto& a : alpha) a = uint16_t(rng());
            const size_t rowBytes = (cut.mb + 1) * m * pixelBytes;
            GuardedImage img(rowBytes, m, cut.negativePitch);
            const KernelRunner run(
                k, target(),
                vintrel_test::kernelView(k, img.base(), img.rowBytes(), cut.width(m), cut.height),
                stride);
            ASSERT_TRUE(run.installed()) << k.name;
            const void* y = k.int16Input ? static_cast<const void*>(i[0]) : f[0];
            const void* cb = k.int16Input ? static_cast<const void*>(i[1]) : f[1];
            const void* cr = k.int16Input ? static_cast<const void*>(i[2]) : f[2];
            run.run(cut.mb, y, cb, cr, alpha.data());
            ASSERT_TRUE(img.untouchedOutside(cut.width(m) * pixelBytes, std::min(cut.height, m)))
                << k.name << " " << target() << " " << cut.describe() << " samples "
                << vintrel_test::sampleKindName(kind);
        }
    });
}

// The table holds every kernel once, each with a writer configuration.
TEST(WriterKernelTableContents, EveryKernelOnce) {
    const auto& table = vintrel_test::writerKernels();
    EXPECT_EQ(table.size(), 57u);
    for (size_t a = 0; a < table.size(); ++a)
        for (size_t b = a + 1; b < table.size(); ++b) EXPECT_NE(table[a].sse2, table[b].sse2);
}

}  // namespace
