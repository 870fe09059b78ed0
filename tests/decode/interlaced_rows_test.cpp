// SPDX-License-Identifier: BSD-2-Clause
// Interlaced frames (modes 1 and 2) write every one of the
// vertical_size >> downscaleLog2 output rows at every size, on both paths:
// at a reduced size the field that owns the last row decodes one more
// reduced row. Progressive frames are held to the same; interlace mode 3
// fills every other row only. "Written" is checked byte by byte: the decode
// into a buffer of 0x00 and into one of 0xFF must agree everywhere.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/test_encoder.h"

using vintrel_test::Decode;
using vintrel_test::Decoded;

namespace {

struct Depth {
    unsigned bits;
    ColorCoding coding;
};

// 8 bits in Y'CbCr, and 16 bits in the coding that has reduced deep kernels
// for the frame.
std::vector<Depth> depthsFor(unsigned chromaFormat, unsigned s) {
    if (s == 0) return {{8, YCbCr}, {16, YCbCr}};
    return {{8, YCbCr}, {16, chromaFormat == 3 ? YCbCr444ReducedDeep : YCbCr422ReducedDeep}};
}

std::string label(const std::string& name, unsigned s, unsigned bits, OptimizationTarget t) {
    return name + " s " + std::to_string(s) + " " + std::to_string(bits) + " bits" +
           (t == SSE2 ? " sse2" : " avx2");
}

// Which output rows are fully written (every byte of the row's pixels), and
// which rows keep the buffer's bytes in every byte.
void rowCoverage(const Decoded& zeros, const Decoded& ones, std::vector<bool>& written,
                 std::vector<bool>& untouched) {
    const size_t rowLength = size_t(zeros.width) * zeros.samplesPerPixel * zeros.bytesPerSample;
    written.assign(zeros.height, true);
    untouched.assign(zeros.height, true);
    for (unsigned r = 0; r < zeros.height; ++r) {
        for (size_t i = 0; i < rowLength; ++i) {
            const size_t at = size_t(r) * size_t(zeros.rowBytes) + i;
            const bool same = zeros.bytes[at] == ones.bytes[at];
            if (!same) written[r] = false;
            if (zeros.bytes[at] != 0x00 || ones.bytes[at] != 0xFF) untouched[r] = false;
        }
    }
}

// Checks the rows a frame of this interlace mode must write at every size,
// depth and path: all of them for modes 0 to 2; for mode 3 the even rows of
// its one half-height picture, every other row keeping the buffer.
void expectRowsWritten(const std::vector<uint8_t>& frame, const std::string& name) {
    unsigned width, height, chroma;
    vintrel_test::FrameGeometry(frame, width, height, chroma);
    const unsigned mode = (frame[8 + 12] >> 2) & 3;
    for (unsigned s = 0; s <= 3; ++s) {
        if ((width >> s) == 0 || (height >> s) == 0) continue;
        for (const Depth& d : depthsFor(chroma, s)) {
            for (OptimizationTarget t : {SSE2, AVX2}) {
                const Decoded zeros = Decode(frame, s, d.coding, d.bits, t, 3, 0x00);
                const Decoded ones = Decode(frame, s, d.coding, d.bits, t, 3, 0xFF);
                std::vector<bool> written, untouched;
                rowCoverage(zeros, ones, written, untouched);
                const unsigned mode3Rows = (height >> 1) >> s;
                for (unsigned r = 0; r < zeros.height; ++r) {
                    if (mode == 3 && ((r & 1) || (r >> 1) >= mode3Rows)) {
                        EXPECT_TRUE(untouched[r])
                            << label(name, s, d.bits, t) << " mode 3 row " << r;
                    } else {
                        EXPECT_TRUE(written[r])
                            << label(name, s, d.bits, t) << " row " << r << " of " << zeros.height;
                    }
                }
            }
        }
    }
}

// The flat level of a macroblock: neighbouring macroblock rows, the two
// fields and neighbouring columns all differ by far more than rounding.
int16_t flatLevel(unsigned picture, unsigned mbX, unsigned mbY) {
    return int16_t(40 * (int((mbY * 3 + picture * 5 + mbX) % 9) - 4));
}

vintrel_test::FrameSpec flatSpec(unsigned width, unsigned height, unsigned chroma, unsigned mode,
                                 unsigned alpha, unsigned log2Slice) {
    vintrel_test::FrameSpec spec;
    spec.width = width, spec.height = height, spec.chromaFormat = chroma, spec.interlaceMode = mode;
    spec.alphaChannelType = alpha, spec.log2DesiredSliceSizeInMB = log2Slice;
    spec.coefficients = [](const vintrel_test::BlockId& b, int16_t* c) {
        for (int i = 0; i < 64; ++i) c[i] = 0;
        c[0] = flatLevel(b.picture, b.mbX, b.mbY);
    };
    return spec;
}

}  // namespace

TEST(InterlacedRows, TheInterlacedFixturesWriteEveryRowAtEverySize) {
    unsigned checked = 0;
    for (const vintrel_test::Fixture& f : vintrel_test::Fixtures()) {
        if (f.name != "422lt_tff_192x108" && f.name != "4444a16_bff_128x72") continue;
        expectRowsWritten(f.frame, f.name);
        ++checked;
    }
    EXPECT_EQ(checked, 2u);
}

TEST(InterlacedRows, WrittenFramesWriteEveryRowForEveryModeHeightAndSize) {
    struct Shape {
        unsigned width, chroma, alpha, log2Slice;
    } shapes[] = {{40, 2, 0, 3}, {24, 3, 0, 1}, {17, 3, 1, 0}, {33, 3, 2, 2}};
    const unsigned heights[] = {1080, 486, 108, 72, 1, 3, 5, 7, 9, 15, 17, 19, 33, 35, 47, 49};
    for (const Shape& sh : shapes) {
        for (unsigned mode : {0u, 1u, 2u, 3u}) {
            for (unsigned h : heights) {
                if (mode == 3 && h < 2) continue;
                const std::vector<uint8_t> frame = vintrel_test::EncodeFrame(
                    flatSpec(sh.width, h, sh.chroma, mode, sh.alpha, sh.log2Slice));
                expectRowsWritten(frame, std::to_string(sh.width) + "x" + std::to_string(h) +
                                             " chroma " + std::to_string(sh.chroma) + " mode " +
                                             std::to_string(mode));
            }
        }
    }
}

// Flat macroblocks: every reduced sample, the added last row included, has
// the value of the full-size samples of the field lines (the frame lines,
// for progressive frames) it stands for.
TEST(InterlacedRows, TheAddedLastRowHoldsItsFieldsMacroblockRow) {
    const unsigned heights[] = {1080, 486, 108, 72, 5, 17, 35, 49};
    for (unsigned chroma : {2u, 3u}) {
        for (unsigned mode : {0u, 1u, 2u}) {
            for (unsigned h : heights) {
                const std::vector<uint8_t> frame =
                    vintrel_test::EncodeFrame(flatSpec(40, h, chroma, mode, 0, 1));
                const std::string name = "40x" + std::to_string(h) + " chroma " +
                                         std::to_string(chroma) + " mode " + std::to_string(mode);
                for (unsigned s = 1; s <= 3; ++s) {
                    for (const Depth& d : depthsFor(chroma, s)) {
                        for (OptimizationTarget t : {SSE2, AVX2}) {
                            const Decoded full = Decode(frame, 0, YCbCr, d.bits, t);
                            const Decoded reduced = Decode(frame, s, d.coding, d.bits, t);
                            // A flat block reduces to the same value, up to rounding.
                            const int tolerance = d.bits == 8 ? 1 : 64;
                            int worst = 0;
                            unsigned worstRow = 0;
                            for (unsigned r = 0; r < reduced.height; ++r) {
                                const unsigned fullRow =
                                    mode == 0 ? r << s : ((r >> 1) << s) * 2 + (r & 1);
                                ASSERT_LT(fullRow, full.height) << name;
                                for (unsigned x = 0; x < reduced.width; ++x) {
                                    // 4:2:2 pixels keep their parity in the pair (Cb or Cr).
                                    const unsigned fx =
                                        chroma == 2 ? (((x >> 1) << s) << 1) | (x & 1) : x << s;
                                    for (unsigned c = 0; c < reduced.samplesPerPixel; ++c) {
                                        if (chroma == 3 && c == 0) continue;  // alpha
                                        const int e = std::abs(int(reduced.sample(x, r, c)) -
                                                               int(full.sample(fx, fullRow, c)));
                                        if (e > worst) worst = e, worstRow = r;
                                    }
                                }
                            }
                            EXPECT_LE(worst, tolerance) << label(name, s, d.bits, t) << " row "
                                                        << worstRow << " of " << reduced.height;
                        }
                    }
                }
            }
        }
    }
}
