// SPDX-License-Identifier: BSD-2-Clause
// The test encoder and layout reader: real frames walk into slices
// whose components decode on both targets exactly as by the reference, and
// written frames carry the supplied coefficients and alpha values in the
// decoder's layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "decode/path_table.h"
#include "decode/picture.h"
#include "support/entropy_harness.h"
#include "support/entropy_reference.h"
#include "support/frame_reader.h"
#include "support/test_encoder.h"
#include "support/transform_order.h"

namespace vintrel_test {
namespace {

const char* const kFixtures[] = {"422hq_176x112",     "422proxy_150x90",     "422lt_tff_192x108",
                                 "422std_aw_208x120", "422hq_mbs2_100x64",   "4444_160x96",
                                 "4444a16_162x94",    "4444xqa8_144x80",     "4444a16_bff_128x72",
                                 "4444_aw_96x64",     "4444xqa8_mbs2_128x64"};

TEST(FrameLayout, SliceWidthsFollowTheDecoder) {
    for (unsigned columns = 0; columns < 300; ++columns)
        for (unsigned log2 = 0; log2 < 4; ++log2) {
            const std::vector<unsigned> mine = SliceWidths(columns, log2);
            const std::vector<uint32_t> decoder = vintrel::splitRowIntoSlices(columns, log2);
            ASSERT_EQ(std::vector<uint32_t>(mine.begin(), mine.end()), decoder) << columns;
        }
    EXPECT_EQ(SliceWidths(45, 3), (std::vector<unsigned>{8, 8, 8, 8, 8, 4, 1}));
}

// Every component of every slice of the real frames decodes, on both targets
// and the reference alike; the slices fill their pictures exactly.
TEST(FrameLayout, RealFramesDecodeComponentByComponent) {
    for (const char* name : kFixtures) {
        const std::vector<uint8_t> frame =
            ReadFile(std::string(VINTREL_TEST_DATA_DIR) + "/fixtures/" + name + ".prores");
        ASSERT_FALSE(frame.empty()) << name;
        const FrameLayout f = ReadFrameLayout(frame.data(), frame.size());
        ASSERT_FALSE(f.slices.empty()) << name;
        const SliceRef& last = f.slices.back();
        EXPECT_EQ(last.offset + last.size, frame.size()) << name;
        ExactBuffer data(frame);
        for (const SliceRef& s : f.slices) {
            for (const ComponentRef& c : s.component) {
                const vintrel::Bitstream view{data.data() + c.offset, frame.size() - c.offset};
                for (unsigned downscale = 0; downscale < 4; ++downscale) {
                    const unsigned cpb = f.interlaceMode ? 64 : 64u >> (2 * downscale);
                    const vintrel::ComponentLayout layout{c.blockCount, c.log2BlockCount, cpb,
                                                          downscale};
                    std::vector<int16_t> ref(size_t(c.blockCount) * cpb);
                    const ReferenceOutcome r = ReferenceDecodeCoefficients(
                        view.bits, view.size, c.codedSize, ref.data(), c.blockCount,
                        c.log2BlockCount, cpb, downscale, PrefixRule::BitByBit);
                    ASSERT_TRUE(r.ok) << name << " slice at " << s.offset;
                    ASSERT_FALSE(r.prefixRuleMatters) << name;
                    for (OptimizationTarget t : vintrel_test::kTargets) {
                        if (!targetAvailable(t)) continue;
                        std::vector<int16_t> out(ref.size());
                        ASSERT_TRUE(DecodeCoefficientsOn(t, view, c.codedSize, out.data(), layout))
                            << name;
                        ASSERT_EQ(out, ref) << name << " slice at " << s.offset << " target " << t;
                        if (downscale != 0) continue;
                        // Full size, as the slice decodes it: in the order
                        // the transform reads, into a buffer of zeros.
                        const bool progressive = f.interlaceMode == 0;
                        vintrel::ComponentLayout ordered = layout;
                        ordered.order = progressive
                                            ? vintrel::CoefficientOrder::ProgressiveTransform
                                            : vintrel::CoefficientOrder::InterlacedTransform;
                        ordered.zeroed = true;
                        std::fill(out.begin(), out.end(), int16_t(0));
                        ASSERT_TRUE(DecodeCoefficientsOn(t, view, c.codedSize, out.data(), ordered))
                            << name;
                        ASSERT_EQ(out, InTransformOrder(ref.data(), c.blockCount, progressive))
                            << name << " slice at " << s.offset << " target " << t
                            << " in transform order";
                    }
                }
            }
            if (f.alphaChannelType != 0) {
                const unsigned bits = f.alphaChannelType == 1 ? 8 : 16;
                const vintrel::Bitstream view{data.data() + s.alphaOffset,
                                              frame.size() - s.alphaOffset};
                std::vector<uint16_t> ref(s.alphaValues);
                ReferenceDecodeAlpha(view.bits, view.size, bits, ref.data(), s.alphaValues);
                for (uint16_t v : ref) ASSERT_LE(v, bits == 8 ? 255 : 65535) << name;
                for (OptimizationTarget t : vintrel_test::kTargets) {
                    if (!targetAvailable(t)) continue;
                    std::vector<uint16_t> plane(s.alphaValues);
                    DecodeAlphaOn(t, view, bits, plane.data(), s.alphaValues);
                    ASSERT_EQ(plane, ref) << name << " slice at " << s.offset;
                }
            }
        }
    }
}

// A deterministic sparse coefficient set per block.
int16_t CoefficientOf(const BlockId& b, unsigned k, unsigned seed) {
    uint32_t h = seed * 2654435761u ^
                 (b.picture * 97 + b.mbX * 31 + b.mbY * 17 + b.component * 7 + b.block) * 40503u;
    h = (h ^ (k * 2246822519u)) * 3266489917u;
    h ^= h >> 15;
    if (k == 0) return int16_t(int(h % 4096) - 2048);
    if (h % 7 != 0) return 0;
    return int16_t(int((h >> 8) % 61) - 30);
}

TEST(TestEncoder, WrittenFramesCarryTheSuppliedDataInTheDecoderLayout) {
    struct Case {
        uint32_t width, height, chroma, interlace, alpha, log2Slice;
        bool lumaMatrix, chromaMatrix;
    } cases[] = {
        {16, 16, 2, 0, 0, 3, false, false},  {100, 64, 2, 0, 0, 1, true, false},
        {150, 90, 2, 1, 0, 3, false, true},  {162, 94, 3, 0, 2, 3, true, true},
        {128, 73, 3, 2, 1, 2, false, false}, {33, 47, 3, 3, 0, 0, false, false},
        {720, 33, 2, 0, 0, 3, false, false}, {48, 17, 3, 1, 2, 3, false, false},
    };
    unsigned seed = 1;
    for (const Case& c : cases) {
        FrameSpec spec;
        spec.width = c.width;
        spec.height = c.height;
        spec.chromaFormat = c.chroma;
        spec.interlaceMode = c.interlace;
        spec.alphaChannelType = c.alpha;
        spec.log2DesiredSliceSizeInMB = c.log2Slice;
        spec.loadLumaMatrix = c.lumaMatrix;
        spec.loadChromaMatrix = c.chromaMatrix;
        for (int i = 0; i < 64; ++i)
            spec.lumaMatrix[i] = uint8_t(2 + i), spec.chromaMatrix[i] = uint8_t(70 - i);
        spec.quantizationIndex = 7;
        ++seed;
        spec.coefficients = [seed](const BlockId& b, int16_t* out) {
            for (unsigned k = 0; k < 64; ++k) out[k] = CoefficientOf(b, k, seed);
        };
        const uint32_t alphaMask = c.alpha == 1 ? 255 : 65535;
        spec.alpha = [alphaMask](unsigned p, unsigned x, unsigned y) {
            return ((x / 5) * 37 + y * 3 + p * 11) & alphaMask;
        };
        const std::vector<uint8_t> frame = EncodeFrame(spec);
        const std::string label = std::to_string(c.width) + "x" + std::to_string(c.height) +
                                  " mode " + std::to_string(c.interlace);

        // Leading words and frame header.
        ASSERT_GE(frame.size(), 28u);
        EXPECT_EQ((uint32_t(frame[0]) << 24 | frame[1] << 16 | frame[2] << 8 | frame[3]),
                  frame.size());
        EXPECT_EQ(std::string(frame.begin() + 4, frame.begin() + 8), "icpf");
        const size_t headerSize = 20 + 64 * (c.lumaMatrix + c.chromaMatrix);
        EXPECT_EQ(size_t(frame[8] << 8 | frame[9]), headerSize);
        EXPECT_EQ(frame[8 + 12], uint8_t(c.chroma << 6 | c.interlace << 2)) << label;
        EXPECT_EQ(frame[8 + 17], c.alpha);
        EXPECT_EQ(frame[8 + 19], (c.lumaMatrix ? 2 : 0) | (c.chromaMatrix ? 1 : 0));
        if (c.lumaMatrix) {
            EXPECT_EQ(frame[8 + 20 + 5], 7);
        }

        const FrameLayout f = ReadFrameLayout(frame.data(), frame.size());
        size_t expectedSlices = 0;
        for (unsigned p = 0; p < PictureCount(c.interlace); ++p)
            expectedSlices += size_t((PictureHeight(c.height, c.interlace, p) + 15) >> 4) *
                              SliceWidths((c.width + 15) >> 4, c.log2Slice).size();
        ASSERT_EQ(f.slices.size(), expectedSlices) << label;
        EXPECT_EQ(f.slices.back().offset + f.slices.back().size, frame.size()) << label;

        ExactBuffer data(frame);
        for (const SliceRef& s : f.slices) {
            EXPECT_EQ(s.quantizationIndex, 7u);
            for (unsigned comp = 0; comp < 3; ++comp) {
                const ComponentRef& cr = s.component[comp];
                const vintrel::Bitstream view{data.data() + cr.offset, frame.size() - cr.offset};
                std::vector<int16_t> out(size_t(cr.blockCount) * 64);
                ASSERT_TRUE(vintrel::PathTable<SSE2>::decodeCoefficients(
                    view, cr.codedSize, out.data(), {cr.blockCount, cr.log2BlockCount, 64, 0}));
                const unsigned perMb = cr.blockCount / s.mbCount;
                for (unsigned b = 0; b < cr.blockCount; ++b)
                    for (unsigned k = 0; k < 64; ++k)
                        ASSERT_EQ(
                            out[size_t(b) * 64 + k],
                            CoefficientOf({s.picture, s.mbX + b / perMb, s.mbY, comp, b % perMb}, k,
                                          seed))
                            << label << " component " << comp << " block " << b;
            }
            if (c.alpha) {
                const vintrel::Bitstream view{data.data() + s.alphaOffset,
                                              frame.size() - s.alphaOffset};
                std::vector<uint16_t> plane(s.alphaValues);
                vintrel::PathTable<SSE2>::decodeAlpha(view, c.alpha == 1 ? 8 : 16, plane.data(),
                                                      s.alphaValues);
                const unsigned w = 16 * s.mbCount;
                for (unsigned i = 0; i < s.alphaValues; ++i)
                    ASSERT_EQ(plane[i],
                              spec.alpha(s.picture, 16 * s.mbX + i % w, 16 * s.mbY + i / w))
                        << label;
            }
        }
    }
}

TEST(TestEncoder, CorruptionHooksReachTheBytes) {
    FrameSpec spec;
    spec.width = 32;
    spec.height = 16;
    spec.log2DesiredSliceSizeInMB = 0;
    spec.editSlice = [](SliceParts& s) {
        if (s.indexInRow == 0) {
            s.codedSizeY = 0x1234;
            s.tableSize = 3;
        } else {
            s.raw = {0xDE, 0xAD};
        }
    };
    const std::vector<uint8_t> frame = EncodeFrame(spec);
    const FrameLayout f = ReadFrameLayout(frame.data(), frame.size());
    ASSERT_EQ(f.slices.size(), 2u);
    EXPECT_EQ(f.slices[0].size, 3u);
    EXPECT_EQ(f.slices[0].component[0].codedSize, 0x1234u);
    EXPECT_EQ(f.slices[1].size, 2u);
    EXPECT_EQ(frame[frame.size() - 2], 0xDE);
    EXPECT_EQ(frame[frame.size() - 1], 0xAD);
}

}  // namespace
}  // namespace vintrel_test
