// SPDX-License-Identifier: BSD-2-Clause
// The "CbY'CrY'" writer kernels of each target (Writer422.*/SSE2, .../AVX2):
// against their scalar references over every operation, depth, visible
// column count and height, both pitch signs, random and extreme samples,
// guard bytes around the buffer; every 16-bit input and the rounding edges at
// 15 bits; the documented values of constant samples, where each sample lands
// in the layout, and the kernel each operation holds for its depth and
// coding. Writer422CrossTarget compares the two targets' bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "writers/writer.h"
#include "support/kernel_harness.h"
#include "support/reference422.h"
#include "support/test_support.h"
#include "writers/422/kernels422.h"

namespace {

using vintrel::WriterOperation;
using vintrel_test::GuardedImage;
using vintrel_test::MakeView;
using vintrel_test::Reference422Params;
using vintrel_test::SampleArithmetic;
using vintrel_test::SampleKind;
using vintrel_test::ViewCut;

// --- the harness --------------------------------------------------------------------

using vintrel_test::kOutputDepths;

// Sample blocks of one macroblock at one size, sized exactly so that a read
// past them is caught by the address sanitizer.
struct Blocks {
    std::vector<float> yf, cbf, crf;
    std::vector<int16_t> yi, cbi, cri;
    Blocks(unsigned s) {
        const size_t n = size_t(64) >> (2 * s);
        yf.resize(4 * n);
        cbf.resize(2 * n);
        crf.resize(2 * n);
        yi.resize(4 * n);
        cbi.resize(2 * n);
        cri.resize(2 * n);
    }
    const void* y(bool i16) const { return i16 ? (const void*)yi.data() : (const void*)yf.data(); }
    const void* cb(bool i16) const {
        return i16 ? (const void*)cbi.data() : (const void*)cbf.data();
    }
    const void* cr(bool i16) const {
        return i16 ? (const void*)cri.data() : (const void*)crf.data();
    }
};

// Fills the blocks with samples of one kind (see vintrel_test::SampleKind).
void Fill(Blocks& b, SampleKind kind, std::mt19937& rng) {
    for (auto* p : {&b.yf, &b.cbf, &b.crf}) vintrel_test::fillFloats(*p, kind, rng);
    for (auto* p : {&b.yi, &b.cbi, &b.cri}) vintrel_test::fillInt16(*p, kind, rng);
}

PixelBuffer ViewFor(GuardedImage& img, size_t width, size_t height, uint32_t bits, unsigned s,
                    uint32_t coding = YCbCr422ReducedDeep) {
    return MakeView(img.base(), img.rowBytes(), width, height, 2, bits, coding, 1, 1080, s);
}

// Runs the operation's kernel of the Target writer built on `view` for one
// macroblock. Returns false when the writer has no kernel for it.
template <OptimizationTarget Target>
bool RunOperation(const PixelBuffer& view, WriterOperation op, uint32_t mb, const Blocks& b) {
    vintrel::Slice422MacroblockWriter<Target, float> w(view);
    const auto kernel = vintrel_test::kernelOf(w, op);
    if (!kernel) return false;
    const bool i16 = vintrel::TakesInt16(op);
    kernel(&w, mb, b.y(i16), b.cb(i16), b.cr(i16), nullptr);
    return true;
}
bool RunOn(OptimizationTarget target, const PixelBuffer& view, WriterOperation op, uint32_t mb,
           const Blocks& b) {
    return target == SSE2 ? RunOperation<SSE2>(view, op, mb, b)
                          : RunOperation<AVX2>(view, op, mb, b);
}

// The reference arithmetic of a target: two roundings on SSE2, fused on AVX2.
SampleArithmetic ArithmeticOf(OptimizationTarget target) {
    return target == SSE2 ? SampleArithmetic::TwoRoundings : SampleArithmetic::Fused;
}

Reference422Params ParamsFor(const PixelBuffer& view, SampleArithmetic arithmetic) {
    vintrel::Slice422MacroblockWriter<SSE2, float> w(view);
    return Reference422Params{view, w.minSample, w.maxSample, w.ycbcrScale, arithmetic};
}
Reference422Params ParamsFor(const PixelBuffer& view, OptimizationTarget target) {
    return ParamsFor(view, ArithmeticOf(target));
}

std::string KernelName(WriterOperation op) {
    return std::string("422 ") + vintrel_test::operationName(op);
}

// The sweep of the first test: every depth and operation, every cut of three
// macroblock positions (every visible column count, including none, every
// height, both pitch signs) and three kinds of samples. Calls f(bits, op,
// cut, kind, blocks) with fresh samples for each; the samples do not depend
// on the target.
template <typename F>
void SweepCuts(F&& f) {
    std::mt19937 rng(422);
    for (uint32_t bits : kOutputDepths) {
        for (WriterOperation op : vintrel_test::kWriterOperationList) {
            const unsigned s = vintrel::DownscaleOf(op);
            Blocks blocks(s);
            vintrel_test::forEachCut(16u >> s, {0u, 1u, 3u}, [&](const ViewCut& cut) {
                for (SampleKind kind : vintrel_test::kSampleKinds) {
                    Fill(blocks, kind, rng);
                    f(bits, op, cut, kind, blocks);
                }
            });
        }
    }
}

size_t DepthIndex(uint32_t bits) { return bits == 8 ? 0 : bits == 10 ? 1 : bits == 15 ? 2 : 3; }

// The geometry of one cut in a failure message.
std::string Geometry(uint32_t bits, const ViewCut& cut) {
    return std::to_string(bits) + " bits, " + cut.describe();
}

class Writer422 : public vintrel_test::TargetTest {};
VINTREL_INSTANTIATE_TARGETS(Writer422);

// --- against the references -----------------------------------------------------------

// For every depth and operation with a kernel and every cut and sample kind, the
// kernel's image must equal its reference's and nothing outside the
// macroblock's visible rectangle may change.
TEST_P(Writer422, EveryKernelMatchesItsReferenceOverCutsPitchesAndSamples) {
    const OptimizationTarget t = target();
    bool any[4][8] = {};
    SweepCuts([&](uint32_t bits, WriterOperation op, const ViewCut& cut, SampleKind kind,
                  const Blocks& blocks) {
        if (HasFailure()) return;
        const unsigned s = vintrel::DownscaleOf(op);
        const size_t m = 16u >> s, bps = bits >= 9 ? 2 : 1;
        const size_t rowBytes = (cut.mb + 1) * m * 2 * bps;
        const size_t width = cut.width(m);
        GuardedImage img(rowBytes, m, cut.negativePitch);
        GuardedImage ref(rowBytes, m, cut.negativePitch);
        const PixelBuffer v = ViewFor(img, width, cut.height, bits, s);
        if (!RunOn(t, v, op, cut.mb, blocks)) return;
        any[DepthIndex(bits)][size_t(op)] = true;
        const bool i16 = vintrel::TakesInt16(op);
        vintrel_test::Reference422Macroblock(ParamsFor(ViewFor(ref, width, cut.height, bits, s), t),
                                             s, i16, cut.mb, blocks.y(i16), blocks.cb(i16),
                                             blocks.cr(i16));
        const vintrel_test::KernelCase what{KernelName(op), t, Geometry(bits, cut),
                                            vintrel_test::sampleKindName(kind)};
        ASSERT_TRUE(vintrel_test::sameImage(img, ref, rowBytes, m, what, bps, 2));
        const size_t written = width * 2 * bps;
        ASSERT_TRUE(img.untouchedOutside(written, cut.height)) << what.geometry;
        ASSERT_TRUE(ref.untouchedOutside(written, cut.height)) << what.geometry;
    });
    // The full-size operations always have a kernel; the reduced sizes from
    // 16-bit samples only at 8 bits, from float samples only deeper.
    for (int d = 0; d < 4; ++d)
        for (WriterOperation op : vintrel_test::kWriterOperationList) {
            const bool full = vintrel::DownscaleOf(op) == 0;
            EXPECT_EQ(any[d][size_t(op)], full || vintrel::TakesInt16(op) == (d == 0))
                << kOutputDepths[d] << " " << op;
        }
}

// Every signed 16-bit value through every kernel from 16-bit samples (the
// four Int16 operations), at every depth, from the first sample pattern
// `first` of the sweep. Calls f(bits, op, first, blocks).
template <typename F>
void SweepEveryInt16(F&& f) {
    for (uint32_t bits : kOutputDepths) {
        for (WriterOperation op : vintrel_test::kWriterOperationList) {
            if (!vintrel::TakesInt16(op)) continue;
            Blocks blocks(vintrel::DownscaleOf(op));
            const size_t perBlock = blocks.yi.size() + blocks.cbi.size() + blocks.cri.size();
            for (size_t first = 0; first < 65536; first += perBlock) {
                vintrel_test::fillEveryInt16(
                    {blocks.yi.data(), blocks.cbi.data(), blocks.cri.data()},
                    {blocks.yi.size(), blocks.cbi.size(), blocks.cri.size()}, first);
                f(bits, op, first, blocks);
            }
        }
    }
}

// Every signed 16-bit value against the reference (the 8-bit integer form
// of the AVX2 kernels included).
TEST_P(Writer422, EverySixteenBitInputConvertsLikeTheFloatSteps) {
    const OptimizationTarget t = target();
    SweepEveryInt16([&](uint32_t bits, WriterOperation op, size_t first, const Blocks& blocks) {
        if (HasFailure()) return;
        const unsigned s = vintrel::DownscaleOf(op);
        const size_t m = 16u >> s, bps = bits >= 9 ? 2 : 1;
        GuardedImage img(m * 2 * bps, m, false);
        GuardedImage ref(m * 2 * bps, m, false);
        if (!RunOn(t, ViewFor(img, m, m, bits, s), op, 0, blocks)) return;
        vintrel_test::Reference422Macroblock(ParamsFor(ViewFor(ref, m, m, bits, s), t), s, true, 0,
                                             blocks.y(true), blocks.cb(true), blocks.cr(true));
        const vintrel_test::KernelCase what{KernelName(op), t,
                                            std::to_string(bits) + " bits, whole macroblock",
                                            "int16 patterns from " + std::to_string(first)};
        ASSERT_TRUE(vintrel_test::sameImage(img, ref, m * 2 * bps, m, what, bps, 2));
    });
}

// At 15 bits (ycbcrScale 64.001953125) the fused and the two-rounding forms
// of (v + 256) * ycbcrScale + 0.5 must round down to the same integer. The
// samples sit within a few units in the last place of every product k - 0.5,
// where the two forms could part. Calls f(first, blocks) for each macroblock
// of them.
template <typename F>
void SweepRoundingEdgesAt15Bits(F&& f) {
    const float scale = 64.001953125f;
    Blocks blocks(0);
    std::vector<float> samples;
    for (int k = 1; k <= 32769; k += 1) {
        const float a = static_cast<float>((k - 0.5) / double(scale));
        float lo = a, hi = a;
        for (int u = 0; u < 4; ++u) {
            lo = std::nextafter(lo, -1.0f);
            hi = std::nextafter(hi, 1e9f);
        }
        for (float x = lo; x <= hi; x = std::nextafter(x, 1e9f)) samples.push_back(x - 256.0f);
    }
    for (size_t first = 0; first < samples.size(); first += 512) {
        size_t i = first;
        for (auto* plane : {&blocks.yf, &blocks.cbf, &blocks.crf})
            for (float& x : *plane) x = samples[i++ % samples.size()];
        f(first, blocks);
    }
}

// Each target against the other target's arithmetic.
TEST_P(Writer422, FusedAndTwoRoundingFormsAgreeNearEveryRoundingEdgeAt15Bits) {
    const OptimizationTarget t = target();
    const SampleArithmetic other = ArithmeticOf(t == SSE2 ? AVX2 : SSE2);
    SweepRoundingEdgesAt15Bits([&](size_t first, const Blocks& blocks) {
        if (HasFailure()) return;
        GuardedImage img(64, 16, false), ref(64, 16, false);
        ASSERT_TRUE(
            RunOn(t, ViewFor(img, 16, 16, 15, 0), WriterOperation::WriteMacroblock, 0, blocks));
        vintrel_test::Reference422Macroblock(ParamsFor(ViewFor(ref, 16, 16, 15, 0), other), 0,
                                             false, 0, blocks.y(false), blocks.cb(false),
                                             blocks.cr(false));
        ASSERT_TRUE(vintrel_test::sameImage(
            img, ref, 64, 16,
            {KernelName(WriterOperation::WriteMacroblock), t, "15 bits, whole macroblock",
             "rounding edges from " + std::to_string(first)},
            2, 2));
    });
}

// The two targets store the same bytes for the same samples: over the sweep
// of cuts, every 16-bit input and the rounding edges at 15 bits.
TEST(Writer422CrossTarget, AVX2StoresTheBytesOfSSE2OverCutsPitchesAndSamples) {
    VINTREL_REQUIRE_AVX2();
    SweepCuts([&](uint32_t bits, WriterOperation op, const ViewCut& cut, SampleKind kind,
                  const Blocks& blocks) {
        if (::testing::Test::HasFailure()) return;
        const unsigned s = vintrel::DownscaleOf(op);
        const size_t m = 16u >> s, bps = bits >= 9 ? 2 : 1;
        const size_t rowBytes = (cut.mb + 1) * m * 2 * bps;
        GuardedImage sse2(rowBytes, m, cut.negativePitch), avx2(rowBytes, m, cut.negativePitch);
        if (!RunOn(SSE2, ViewFor(sse2, cut.width(m), cut.height, bits, s), op, cut.mb, blocks))
            return;
        ASSERT_TRUE(
            RunOn(AVX2, ViewFor(avx2, cut.width(m), cut.height, bits, s), op, cut.mb, blocks));
        ASSERT_TRUE(vintrel_test::sameImage(
            avx2, sse2, rowBytes, m,
            {KernelName(op), AVX2, Geometry(bits, cut), vintrel_test::sampleKindName(kind)}, bps,
            2));
    });
}

TEST(Writer422CrossTarget, AVX2StoresTheBytesOfSSE2ForEverySixteenBitInput) {
    VINTREL_REQUIRE_AVX2();
    SweepEveryInt16([&](uint32_t bits, WriterOperation op, size_t first, const Blocks& blocks) {
        if (::testing::Test::HasFailure()) return;
        const unsigned s = vintrel::DownscaleOf(op);
        const size_t m = 16u >> s, bps = bits >= 9 ? 2 : 1;
        GuardedImage sse2(m * 2 * bps, m, false), avx2(m * 2 * bps, m, false);
        if (!RunOn(SSE2, ViewFor(sse2, m, m, bits, s), op, 0, blocks)) return;
        ASSERT_TRUE(RunOn(AVX2, ViewFor(avx2, m, m, bits, s), op, 0, blocks));
        ASSERT_TRUE(vintrel_test::sameImage(
            avx2, sse2, m * 2 * bps, m,
            {KernelName(op), AVX2, std::to_string(bits) + " bits, whole macroblock",
             "int16 patterns from " + std::to_string(first)},
            bps, 2));
    });
}

TEST(Writer422CrossTarget, AVX2StoresTheBytesOfSSE2NearEveryRoundingEdgeAt15Bits) {
    VINTREL_REQUIRE_AVX2();
    SweepRoundingEdgesAt15Bits([&](size_t first, const Blocks& blocks) {
        if (::testing::Test::HasFailure()) return;
        GuardedImage sse2(64, 16, false), avx2(64, 16, false);
        ASSERT_TRUE(
            RunOn(SSE2, ViewFor(sse2, 16, 16, 15, 0), WriterOperation::WriteMacroblock, 0, blocks));
        ASSERT_TRUE(
            RunOn(AVX2, ViewFor(avx2, 16, 16, 15, 0), WriterOperation::WriteMacroblock, 0, blocks));
        ASSERT_TRUE(vintrel_test::sameImage(
            avx2, sse2, 64, 16,
            {KernelName(WriterOperation::WriteMacroblock), AVX2, "15 bits, whole macroblock",
             "rounding edges from " + std::to_string(first)},
            2, 2));
    });
}

// --- documented values, layout and kernel choice ---------------------------------------

// Stored values for constant input, at each depth: every sample of a whole
// macroblock of every kernel that serves the depth on each target.
TEST_P(Writer422, ConstantSamplesStoreTheDocumentedValues) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        uint32_t bits;
        float v;
        uint32_t expected;
    } cases[] = {
        {8, 0, 128},
        {8, -1, 128},
        {8, 1, 129},
        {8, -256, 0},
        {8, -258, 0},
        {8, 254, 255},
        {8, 255, 255},
        {8, 256, 255},
        {8, 32767, 255},
        {8, -32768, 0},
        {10, 0, 512},
        {10, 0.2f, 512},
        {10, 0.25f, 513},
        {10, 255.75f, 1023},
        {10, -256, 0},
        {10, 255, 1022},
        {10, 256, 1023},
        {15, 0, 16385},
        {15, 256, 32768},
        {15, -256, 0},
        {15, 32767, 32768},
        {16, 0, 32768},
        {16, 256, 65535},
        {16, -256, 0},
        {16, 32767, 65535},
        {16, -32768, 0},
        // Beyond any 32-bit integer, infinite or NaN: clamped in float first.
        {8, 3e9f, 255},
        {10, 1e30f, 1023},
        {15, inf, 32768},
        {16, 4294967296.0f, 65535},
        {16, -3e9f, 0},
        {10, -inf, 0},
        {8, nan, 0},
        {16, nan, 0},
    };
    const OptimizationTarget t = target();
    for (const Case& c : cases) {
        for (WriterOperation op : vintrel_test::kWriterOperationList) {
            const bool i16 = vintrel::TakesInt16(op);
            if (i16 && (c.v != std::floor(c.v) || std::fabs(c.v) > 32768)) continue;
            const unsigned s = vintrel::DownscaleOf(op);
            const size_t m = 16u >> s, bps = c.bits >= 9 ? 2 : 1;
            Blocks b(s);
            for (auto* p : {&b.yf, &b.cbf, &b.crf}) std::fill(p->begin(), p->end(), c.v);
            for (auto* p : {&b.yi, &b.cbi, &b.cri}) std::fill(p->begin(), p->end(), int16_t(c.v));
            GuardedImage img(m * 2 * bps, m, false);
            if (!RunOn(t, ViewFor(img, m, m, c.bits, s), op, 0, b)) continue;
            for (size_t r = 0; r < m; ++r)
                for (size_t i = 0; i < 2 * m; ++i)
                    ASSERT_EQ(vintrel_test::sampleAt(img.row(r), bps, i), c.expected)
                        << t << " bits " << c.bits << " v " << c.v << " " << op;
            // The shared per-sample recipe agrees on the same value.
            if (!std::isnan(c.v) && std::fabs(c.v) < 1e6f) {
                vintrel::Slice422MacroblockWriter<SSE2, float> w(ViewFor(img, m, m, c.bits, s));
                EXPECT_EQ(uint32_t(vintrel::ScaleYCbCrSample(w, c.v)), c.expected);
            }
        }
    }
}

// Where the samples of a macroblock land, checked on the kernels themselves
// with samples that identify their source: at 16 bits v = k - 256 stores
// 128 k, at 8 bits v = 2 k - 256 stores k.
struct Tagged {
    Blocks b;
    uint32_t bits;
    Tagged(unsigned s, uint32_t bitsPerSample) : b(s), bits(bitsPerSample) {
        unsigned k = 0;
        for (auto* p : {&b.yf, &b.cbf, &b.crf})
            for (float& x : *p) x = float(k++) - 256.0f;
        k = 0;
        for (auto* p : {&b.yi, &b.cbi, &b.cri})
            for (int16_t& x : *p) x = int16_t(bits == 8 ? 2 * int(k++) - 256 : int(k++) - 256);
    }
    // The tag of Y sample i, Cb sample i, Cr sample i.
    uint32_t y(size_t i) const { return uint32_t(i); }
    uint32_t cb(size_t i) const { return uint32_t(b.yf.size() + i); }
    uint32_t cr(size_t i) const { return uint32_t(b.yf.size() + b.cbf.size() + i); }
};

uint32_t TagAt(const GuardedImage& img, size_t row, size_t sample, uint32_t bits) {
    const uint32_t v = vintrel_test::sampleAt(img.row(row), vintrel::BytesPerSample(bits), sample);
    return bits == 8 ? v : v / 128u;
}

TEST_P(Writer422, SamplesLandWhereTheLayoutPutsThem) {
    const OptimizationTarget t = target();
    {  // Full size, width 1919: the last macroblock has 15 columns.
        Tagged tg(0, 16);
        GuardedImage img(1920 * 4, 16, false);
        ASSERT_TRUE(
            RunOn(t, ViewFor(img, 1919, 16, 16, 0), WriterOperation::WriteMacroblock, 119, tg.b));
        EXPECT_TRUE(img.untouchedOutside(1919 * 4, 16));
        const size_t x0 = 119 * 32;
        EXPECT_EQ(TagAt(img, 0, x0 + 28, 16), tg.cb(7));      // Cb of chroma column 7
        EXPECT_EQ(TagAt(img, 0, x0 + 29, 16), tg.y(64 + 6));  // Y' of pixel 14
        EXPECT_EQ(TagAt(img, 15, x0 + 26, 16), tg.cr(64 + 56 + 6));
        EXPECT_EQ(TagAt(img, 15, x0 + 27, 16), tg.y(192 + 56 + 5));
    }
    {  // Full size, 1 and 9 visible columns, 5 rows, negative pitch.
        Tagged tg(0, 16);
        GuardedImage one(64, 16, true), nine(64, 16, true);
        ASSERT_TRUE(RunOn(t, ViewFor(one, 1, 5, 16, 0), WriterOperation::WriteMacroblock, 0, tg.b));
        ASSERT_TRUE(
            RunOn(t, ViewFor(nine, 9, 5, 16, 0), WriterOperation::WriteMacroblock, 0, tg.b));
        EXPECT_TRUE(one.untouchedOutside(4, 5));
        EXPECT_TRUE(nine.untouchedOutside(36, 5));
        EXPECT_LT(one.row(1), one.row(0));
        for (size_t r = 0; r < 5; ++r) {
            EXPECT_EQ(TagAt(one, r, 0, 16), tg.cb(r * 8));
            EXPECT_EQ(TagAt(one, r, 1, 16), tg.y(r * 8));
            EXPECT_EQ(TagAt(nine, r, 16, 16), tg.cb(r * 8 + 4));
            EXPECT_EQ(TagAt(nine, r, 17, 16), tg.y(64 + r * 8));
            EXPECT_EQ(TagAt(nine, r, 14, 16), tg.cr(r * 8 + 3));
        }
    }
    {  // Half size, 5 visible columns: column 4 is Cb r'*4+2 and right Y' r'*4.
        Tagged tg(1, 8);
        GuardedImage img(16, 8, false);
        ASSERT_TRUE(
            RunOn(t, ViewFor(img, 5, 8, 8, 1), WriterOperation::WriteHalfMacroblockInt16, 0, tg.b));
        EXPECT_TRUE(img.untouchedOutside(10, 8));
        for (size_t r = 0; r < 8; ++r) {
            const size_t blk = r / 4, rr = r % 4;
            EXPECT_EQ(TagAt(img, r, 8, 8), tg.cb(blk * 16 + rr * 4 + 2)) << r;
            EXPECT_EQ(TagAt(img, r, 9, 8), tg.y((2 * blk + 1) * 16 + rr * 4)) << r;
        }
    }
    {  // Quarter size, 3 rows: row 2 from row 0 of the bottom blocks.
        Tagged tg(2, 16);
        GuardedImage img(16, 4, false);
        ASSERT_TRUE(
            RunOn(t, ViewFor(img, 4, 3, 16, 2), WriterOperation::WriteQuarterMacroblock, 0, tg.b));
        EXPECT_TRUE(img.untouchedOutside(16, 3));
        const uint32_t row2[8] = {tg.cb(4), tg.y(8),  tg.cr(4), tg.y(9),
                                  tg.cb(5), tg.y(12), tg.cr(5), tg.y(13)};
        for (size_t i = 0; i < 8; ++i) EXPECT_EQ(TagAt(img, 2, i, 16), row2[i]) << i;
    }
    for (uint32_t bits : {8u, 16u}) {  // Eighth size, both rows; one column; none.
        const WriterOperation op = bits == 8 ? WriterOperation::WriteEighthMacroblockInt16
                                             : WriterOperation::WriteEighthMacroblock;
        Tagged tg(3, bits);
        GuardedImage img(12, 2, true);
        ASSERT_TRUE(RunOn(t, ViewFor(img, 2, 2, bits, 3), op, 0, tg.b));
        const uint32_t row1[4] = {tg.cb(1), tg.y(2), tg.cr(1), tg.y(3)};
        for (size_t i = 0; i < 4; ++i) EXPECT_EQ(TagAt(img, 1, i, bits), row1[i]) << i;
        const size_t bps = bits == 8 ? 1 : 2;
        GuardedImage one(4 * bps * 2, 2, false);
        ASSERT_TRUE(RunOn(t, ViewFor(one, 3, 2, bits, 3), op, 1, tg.b));
        EXPECT_TRUE(one.untouchedOutside(4 * bps + 2 * bps, 2));
        EXPECT_EQ(TagAt(one, 0, 4, bits), tg.cb(0));
        EXPECT_EQ(TagAt(one, 1, 5, bits), tg.y(2));
        GuardedImage none(4 * bps * 2, 2, false);
        ASSERT_TRUE(RunOn(t, ViewFor(none, 2, 2, bits, 3), op, 1, tg.b));
        EXPECT_TRUE(none.untouchedOutside(0, 0));
    }
}

// The kernel of each operation, by depth and coding, on both targets.
template <OptimizationTarget Target, typename K>
void ExpectSlots(const K& names, uint32_t bits, uint32_t coding) {
    static uint8_t dummy[64];
    const PixelBuffer v = MakeView(dummy, 64, 16, 16, 2, bits, coding);
    vintrel::Slice422MacroblockWriter<Target, float> w(v);
    const bool deep = bits != 8, reducedDeep = deep && coding == YCbCr422ReducedDeep;
    const vintrel::MacroblockKernel<Target> want[vintrel::kWriterOperations] = {
        deep ? names.u16 : names.u8,
        deep ? names.u16i : names.u8i,
        deep ? nullptr : names.half8,
        deep ? nullptr : names.quarter8,
        deep ? nullptr : names.eighth8,
        reducedDeep ? names.half16 : nullptr,
        reducedDeep ? names.quarter16 : nullptr,
        reducedDeep ? names.eighth16 : nullptr};
    for (WriterOperation op : vintrel_test::kWriterOperationList)
        EXPECT_EQ(vintrel_test::kernelOf(w, op), want[size_t(op)]) << op;
}

template <OptimizationTarget Target>
struct Names {
    vintrel::MacroblockKernel<Target> u16, u8, u16i, u8i, half8, quarter8, eighth8, half16,
        quarter16, eighth16;
};

TEST_P(Writer422, EachSlotHoldsTheKernelOfItsDepthAndCoding) {
    namespace s = vintrel::sse2;
    namespace a = vintrel::avx2;
    const Names<SSE2> sse2{s::Write422CbYCrYU16,
                           s::Write422CbYCrYU8,
                           s::Write422CbYCrYU16FromInt16,
                           s::Write422CbYCrYU8FromInt16,
                           s::Write422HalfCbYCrYU8FromInt16,
                           s::Write422QuarterCbYCrYU8FromInt16,
                           s::Write422EighthCbYCrYU8FromInt16,
                           s::Write422HalfCbYCrYU16,
                           s::Write422QuarterCbYCrYU16,
                           s::Write422EighthCbYCrYU16};
    const Names<AVX2> avx2{a::Write422CbYCrYU16,
                           a::Write422CbYCrYU8,
                           a::Write422CbYCrYU16FromInt16,
                           a::Write422CbYCrYU8FromInt16,
                           a::Write422HalfCbYCrYU8FromInt16,
                           a::Write422QuarterCbYCrYU8FromInt16,
                           a::Write422EighthCbYCrYU8FromInt16,
                           a::Write422HalfCbYCrYU16,
                           a::Write422QuarterCbYCrYU16,
                           a::Write422EighthCbYCrYU16};
    for (uint32_t bits : kOutputDepths) {
        for (uint32_t coding : {0u, 3u, 4u, 7u}) {
            SCOPED_TRACE(std::to_string(bits) + " bits, coding " + std::to_string(coding));
            if (target() == SSE2)
                ExpectSlots<SSE2>(sse2, bits, coding);
            else
                ExpectSlots<AVX2>(avx2, bits, coding);
        }
    }
}

}  // namespace
