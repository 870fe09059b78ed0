// The AVX2 full-size kernels of the 4:4:4:4 writer (frames with alpha): the
// kernel each writer installs; for each kernel of the list its per-path scalar
// reference over every cut (Writer4444FullAVX2Kernel.*/<kernel>_AVX2), random
// macroblocks and calls at the view edge; and where the quadrants of a
// macroblock come from. The tables of values that tell the group and
// per-pixel conversions apart are in writers4444_avx2_conversions_test.cpp.
// Every suite here runs AVX2 code and skips on a processor without it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "support/full4444_harness.h"
#include "support/kernel_harness.h"
#include "support/reference4444_avx2.h"
#include "support/test_support.h"
#include "writers/4444/kernels4444.h"

namespace {

using vintrel_test::GuardedImage;
using vintrel_test::MakeView;
using namespace vintrel_test::full4444;
namespace ref = vintrel_test::ref::avx2;
// Every test here runs AVX2 code: the suites skip on a processor without it.
using Writer4444FullAVX2 = vintrel_test::AVX2Test;
using AvxWriter = vintrel::Slice4444MacroblockWriter<AVX2, float>;

// --- kernel choice -----------------------------------------------------------

TEST_F(Writer4444FullAVX2, InstallsTheFullSizeKernelInSlotOne) {
    for (const auto& k : Kernels()) {
        for (const Config& c : ConfigsFor(k)) {
            // Any alpha depth other than 16 takes the 8-bit-alpha kernel.
            const std::vector<unsigned> bits =
                k.kind.alpha16 ? std::vector<unsigned>{16} : std::vector<unsigned>{8, 0, 12};
            for (unsigned alphaBits : bits) {
                std::vector<uint8_t> buf(16 * 8 * 16);
                const PixelBuffer view =
                    MakeView(buf.data(), 16 * 8, 16, 16, 4, c.depth, c.coding, c.matrix);
                AvxWriter w(view, alphaBits, 16);
                EXPECT_EQ(w.kernels[0], k.avx2) << Describe(k, c) << " alphaBits " << alphaBits;
            }
        }
    }
}

// --- every kernel against its reference, every cut ----------------------------

struct Case {
    uint32_t mb, cols, height;
    bool negativePitch;
    size_t extraStride;  // the slice's alpha rows can be wider than the view
};

// Runs one call of the kernel (through the writer's operation) and of the
// reference into two guarded images and compares every byte. Returns false
// (after reporting) on the first difference. With run false only the samples
// and the alpha plane are drawn.
bool RunCase(const KernelEntry& k, const Config& c, const Case& t, std::mt19937& rng,
             bool wildSamples, bool run = true) {
    const size_t bpp = k.kind.deep ? 8 : 4;
    const uint32_t width = 16 * t.mb + t.cols;
    const size_t rowUsed = 16 * (t.mb + 1) * bpp;
    GuardedImage actual(rowUsed, 16, t.negativePitch);
    GuardedImage expected(rowUsed, 16, t.negativePitch);

    Blocks b;
    for (int i = 0; i < 256; ++i) {
        b.y[i] = RandomSample(rng, wildSamples);
        b.cb[i] = RandomSample(rng, wildSamples);
        b.cr[i] = RandomSample(rng, wildSamples);
    }
    // The plane holds exactly the rows the kernel may read, so a read past it
    // is caught by the address sanitizer.
    const size_t stride = 16 * (t.mb + 1) + t.extraStride;
    std::vector<uint16_t> plane(stride * (t.height - 1) + 16 * (t.mb + 1));
    for (auto& a : plane) a = RandomAlpha(rng, k.kind.alpha16, true);
    if (!run) return true;

    const PixelBuffer view = MakeView(actual.base(), actual.rowBytes(), width, t.height, 4,
                                      c.depth, c.coding, c.matrix, 1080, 0,
                                      k.kind.alpha16 ? 2 : 1);
    AvxWriter w(view, AlphaBits(k), stride);
    if (w.kernels[0] != k.avx2) {
        ADD_FAILURE() << Describe(k, c) << ": writer installed another kernel";
        return false;
    }
    w.WriteMacroblock(t.mb, b.y, b.cb, b.cr, plane.data());
    ref::WriteMacroblock(ref::FieldsOf(w), k.kind, static_cast<uint8_t*>(expected.base()),
                         expected.rowBytes(), width, t.height, t.mb, b.y, b.cb, b.cr,
                         plane.data());

    const std::string where = Describe(k, c) + " mb " + std::to_string(t.mb) + " cols " +
                              std::to_string(t.cols) + " height " + std::to_string(t.height) +
                              (t.negativePitch ? " negative pitch" : " positive pitch");
    if (!actual.untouchedOutside(rowUsed, 16)) {
        ADD_FAILURE() << where << ": bytes outside the image rows written";
        return false;
    }
    for (uint32_t r = 0; r < 16; ++r) {
        const uint8_t* a = actual.row(r);
        const uint8_t* e = expected.row(r);
        for (size_t i = 0; i < rowUsed; ++i) {
            if (a[i] == e[i]) continue;
            const size_t pixel = i / bpp;
            const size_t sample = (i % bpp) / (bpp / 4);
            const uint32_t col = static_cast<uint32_t>(pixel - 16 * t.mb);
            std::string inputs;
            if (pixel >= 16 * t.mb && col < 16 && r < 16) {
                const size_t yb = 2 * (r >= 8) + (col >= 8), cbk = (r >= 8) + 2 * (col >= 8);
                const size_t in = (r % 8) * 8 + (col % 8);
                inputs = " inputs y " + std::to_string(b.y[64 * yb + in]) + " cb " +
                         std::to_string(b.cb[64 * cbk + in]) + " cr " +
                         std::to_string(b.cr[64 * cbk + in]) + " alpha " +
                         std::to_string(plane[r * stride + 16 * t.mb + col]);
            }
            ADD_FAILURE() << where << ": row " << r << " pixel " << pixel << " sample " << sample
                          << " byte " << i << " got " << int(a[i]) << " expected " << int(e[i])
                          << inputs;
            return false;
        }
    }
    return true;
}

// For each kernel of the list: the samples come from one generator over the
// whole list, so each kernel's instance draws the other kernels' samples too
// and runs its own.
class Writer4444FullAVX2Kernel : public ::testing::TestWithParam<size_t> {
protected:
    void SetUp() override { VINTREL_REQUIRE_AVX2(); }
};
INSTANTIATE_TEST_SUITE_P(Kernel, Writer4444FullAVX2Kernel,
                         ::testing::Range<size_t>(0, Kernels().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::string(Kernels()[info.param].name) + "_AVX2";
                         });

TEST_P(Writer4444FullAVX2Kernel, MatchesItsReferenceOverEveryCut) {
    std::mt19937 rng(4444);
    for (size_t index = 0; index < Kernels().size(); ++index) {
        const KernelEntry& k = Kernels()[index];
        const bool run = index == GetParam();
        for (const Config& c : ConfigsFor(k)) {
            bool ok = true;
            for (uint32_t mb = 0; mb < 2 && ok; ++mb)
                for (uint32_t cols = 1; cols <= 16 && ok; ++cols)
                    for (uint32_t height = 1; height <= 16 && ok; ++height)
                        for (int neg = 0; neg < 2 && ok; ++neg) {
                            const Case t{mb, cols, height, neg != 0, (cols % 3) * 16u};
                            ok = RunCase(k, c, t, rng, (height + cols) % 2 == 0, run);
                        }
        }
    }
}

TEST_F(Writer4444FullAVX2, RandomMacroblocksMatchTheReference) {
    // Many more inputs at the two shapes that carry most pixels of a frame:
    // complete macroblocks, and the cut last macroblock of a row.
    std::mt19937 rng(20);
    for (const auto& k : Kernels())
        for (const Config& c : ConfigsFor(k))
            for (int i = 0; i < 40; ++i) {
                const Case t{static_cast<uint32_t>(i % 3), (i % 2) ? 16u : 8u + (i % 8), 16,
                             (i % 4) == 1, 0};
                if (!RunCase(k, c, t, rng, i % 5 == 0)) break;
            }
}

TEST_F(Writer4444FullAVX2, MacroblockAtTheViewEdgeWritesNothing) {
    for (const auto& k : Kernels()) {
        const Config c = ConfigsFor(k).front();
        const size_t bpp = k.kind.deep ? 8 : 4;
        GuardedImage img(32 * bpp, 16, false);
        const PixelBuffer view = MakeView(img.base(), img.rowBytes(), 16, 16, 4, c.depth,
                                          c.coding, c.matrix);
        AvxWriter w(view, AlphaBits(k), 32);
        Blocks b = {};
        std::vector<uint16_t> plane(32 * 16, 7);
        w.WriteMacroblock(1, b.y, b.cb, b.cr, plane.data());
        EXPECT_TRUE(img.untouchedOutside(0, 0)) << k.name;
    }
}

// --- placement --------------------------------------------------------------

TEST_F(Writer4444FullAVX2, QuadrantsComeFromTheirBlocks) {
    // Every sample distinct: Y' block q holds q, Cb and Cr blocks likewise, so
    // the AY'CbCr words name the block each quadrant read.
    for (const char* name : {"Write4444AYCbCrU16A16", "Write4444AYCbCrU8A8"}) {
        const KernelEntry& k = Find(name);
        const Config c = ConfigsFor(k).front();
        const bool deep = k.kind.deep;
        for (uint32_t cols : {16u, 12u}) {
            GuardedImage img(16 * (deep ? 8 : 4), 16, true);
            const PixelBuffer view =
                MakeView(img.base(), img.rowBytes(), cols, 16, 4, c.depth, c.coding, c.matrix);
            AvxWriter w(view, AlphaBits(k), 16);
            Blocks b;
            // Values whose words are 2v + 512 at 10 bits and v + 128 at 8 bits.
            for (int blk = 0; blk < 4; ++blk)
                for (int i = 0; i < 64; ++i) {
                    b.y[64 * blk + i] = static_cast<float>(blk * 16 + (i % 8));
                    b.cb[64 * blk + i] = static_cast<float>(-100 + blk * 16 + i / 8);
                    b.cr[64 * blk + i] = static_cast<float>(blk);
                }
            std::vector<uint16_t> plane(16 * 16);
            for (int i = 0; i < 256; ++i) plane[i] = static_cast<uint16_t>(i);
            w.WriteMacroblock(0, b.y, b.cb, b.cr, plane.data());
            const auto word = [&](float v) {
                return deep ? static_cast<uint32_t>(std::floor((v + 256.0f) * 2.0f + 0.5f))
                            : static_cast<uint32_t>(std::floor((v + 256.0f) * 0.5f + 0.5f));
            };
            for (uint32_t r = 0; r < 16; ++r)
                for (uint32_t col = 0; col < cols; ++col) {
                    const int yb = 2 * (r >= 8) + (col >= 8), cbk = (r >= 8) + 2 * (col >= 8);
                    EXPECT_EQ(ReadSample(img, deep, r, col, 1), word(float(yb * 16 + int(col % 8))))
                        << name << " r " << r << " c " << col;
                    EXPECT_EQ(ReadSample(img, deep, r, col, 2), word(float(-100 + cbk * 16 + int(r % 8))))
                        << name << " r " << r << " c " << col;
                    EXPECT_EQ(ReadSample(img, deep, r, col, 3), word(float(cbk)))
                        << name << " r " << r << " c " << col;
                }
            EXPECT_TRUE(img.untouchedOutside(cols * (deep ? 8 : 4), 16)) << name;
        }
    }
}

}  // namespace
