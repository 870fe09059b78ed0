// SPDX-License-Identifier: BSD-2-Clause
// Slices with corrupt or short data, made by the test encoder: the
// call returns normally, reads nothing past the data and writes nothing
// outside the caller's rows; a corrupt slice stays unwritten while its
// neighbours are written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/test_encoder.h"
#include "support/guard_pages.h"
#include "decode/frame.h"
#include "vintrel/vintrel.h"

using vintrel_test::EncodeFrame;
using vintrel_test::FrameSpec;
using vintrel_test::GuardedRegion;
using vintrel_test::SliceParts;

namespace {

// Random sparse coefficients with a visible DC, the same for every call.
void someCoefficients(const vintrel_test::BlockId& b, int16_t* c) {
    std::mt19937 rng(b.picture * 7919 + b.mbX * 131 + b.mbY * 17 + b.component * 5 + b.block);
    for (int i = 0; i < 64; ++i) c[i] = 0;
    c[0] = int16_t(int(rng() % 200) - 100);
    for (int i = 1; i < 64; i += 1 + int(rng() % 9)) c[i] = int16_t(int(rng() % 9) - 4);
}

// Decodes from an input that ends at a guard page into exact rows that end at
// one; returns the output. With `returned` null the call must return true
// (some slice decoded); else it receives what the call returned.
std::vector<uint8_t> decodeGuarded(const std::vector<uint8_t>& frame, unsigned width,
                                   unsigned height, unsigned spp, unsigned s, ColorCoding coding,
                                   unsigned bits, OptimizationTarget t, uint8_t fill = 0x5A,
                                   bool* returned = nullptr) {
    const size_t rowBytes = size_t(width >> s) * spp * (bits > 8 ? 2 : 1);
    const size_t rows = height >> s;
    GuardedRegion out(rowBytes * rows);
    std::memset(out.data(), fill, rowBytes * rows);
    GuardedRegion in(frame.size());
    if (!frame.empty()) std::memcpy(in.data(), frame.data(), frame.size());
    const bool decoded = ProResDecoderInterface::DecompressFrameFromBits(
        in.data(), frame.size(), s, coding, bits, out.data(), int32_t(rowBytes), t);
    if (returned)
        *returned = decoded;
    else
        EXPECT_TRUE(decoded);
    return std::vector<uint8_t>(out.data(), out.data() + rowBytes * rows);
}

// True when every byte of columns [x0, x1) of rows [y0, y1) still holds the fill.
bool untouched(const std::vector<uint8_t>& img, size_t rowBytes, size_t x0, size_t x1, size_t y0,
               size_t y1, uint8_t fill) {
    for (size_t y = y0; y < y1; ++y)
        for (size_t x = x0; x < x1; ++x)
            if (img[y * rowBytes + x] != fill) return false;
    return true;
}

}  // namespace

TEST(SliceCorruption, ACorruptSliceStaysUnwrittenAndItsNeighboursAreWritten) {
    // 48x16: three one-macroblock slices in one row.
    FrameSpec spec;
    spec.width = 48, spec.height = 16, spec.log2DesiredSliceSizeInMB = 0;
    spec.coefficients = someCoefficients;
    for (int damage = 0; damage < 3; ++damage) {
        FrameSpec s = spec;
        s.editSlice = [damage](SliceParts& p) {
            if (p.indexInRow != 1) return;
            if (damage == 0) p.y.assign(p.y.size(), 0);  // no codeword ends: prefix error
            if (damage == 1) p.cb.assign(p.cb.size(), 0);
            if (damage == 2) p.cr.assign(p.cr.size() + 8, 0);
        };
        const std::vector<uint8_t> frame = EncodeFrame(s);
        for (OptimizationTarget t : {SSE2, AVX2}) {
            const std::vector<uint8_t> img = decodeGuarded(frame, 48, 16, 2, 0, YCbCr, 8, t);
            const size_t rowBytes = 96;
            EXPECT_TRUE(untouched(img, rowBytes, 32, 64, 0, 16, 0x5A))
                << "damaged slice written, case " << damage;
            EXPECT_FALSE(untouched(img, rowBytes, 0, 32, 0, 16, 0x5A))
                << "left neighbour not written";
            EXPECT_FALSE(untouched(img, rowBytes, 64, 96, 0, 16, 0x5A))
                << "right neighbour not written";
        }
    }
}

// A task decodes its slices one after another over one coefficient buffer,
// which each slice leaves as it found it: all zero. So a slice's pixels
// depend on its own data alone, whatever the slices before it held, also
// when one of them failed after its first components (the damaged Cr of
// row 0) or had no pixels in the output (the last column at eighth size,
// 33 >> 3 = 4 pixels wide). Decoded serially, so that row 1 follows row 0
// over the same buffer; 4:2:2 and 4:4:4, every size, both paths.
TEST(SliceCorruption, ASliceDecodesAsAloneWhateverTheSlicesBeforeItHeld) {
    for (uint32_t chroma : {2u, 3u}) {
        FrameSpec spec;
        spec.width = 33, spec.height = 32, spec.chromaFormat = chroma,
        spec.log2DesiredSliceSizeInMB = 0;
        spec.quantizationIndex = 2;
        // Dense random blocks in row 0 of one frame, none in the other's.
        auto frameWithRow0 = [&](bool dense, bool damaged) {
            FrameSpec f = spec;
            f.coefficients = [dense](const vintrel_test::BlockId& b, int16_t* c) {
                someCoefficients(b, c);
                if (b.mbY == 0) {
                    std::mt19937 rng(b.mbX * 11 + b.component * 3 + b.block);
                    for (int i = 0; i < 64; ++i) c[i] = dense ? int16_t(int(rng() % 61) - 30) : 0;
                }
            };
            if (damaged)
                f.editSlice = [](SliceParts& p) {
                    if (p.mbY == 0 && p.indexInRow == 1) p.cr.assign(p.cr.size(), 0);
                };
            return EncodeFrame(f);
        };
        const std::vector<uint8_t> quiet = frameWithRow0(false, false);
        const std::vector<uint8_t> busy = frameWithRow0(true, false);
        const std::vector<uint8_t> broken = frameWithRow0(true, true);
        for (unsigned s = 0; s <= 3; ++s)
            for (unsigned bits : {8u, 16u})
                for (OptimizationTarget t : {SSE2, AVX2}) {
                    const ColorCoding coding =
                        chroma == 3 ? YCbCr444ReducedDeep : YCbCr422ReducedDeep;
                    const size_t rowBytes =
                        size_t(33 >> s) * (chroma == 3 ? 4 : 2) * (bits > 8 ? 2 : 1);
                    const size_t rows = 32 >> s;
                    auto decode = [&](const std::vector<uint8_t>& frame) {
                        std::vector<uint8_t> out(rowBytes * rows, 0x5A);
                        const vintrel::DecodeRequest request{coding, bits, true, s, t};
                        vintrel::decodeFrame(vintrel::Bitstream{frame.data(), frame.size()},
                                             request, out.data(), int32_t(rowBytes));
                        return out;
                    };
                    auto row1 = [&](const std::vector<uint8_t>& out) {
                        return std::vector<uint8_t>(out.begin() + ptrdiff_t(rowBytes * (rows / 2)),
                                                    out.end());
                    };
                    const std::string what = "chroma " + std::to_string(chroma) + " s " +
                                             std::to_string(s) + " bits " + std::to_string(bits) +
                                             " target " + std::to_string(t);
                    const std::vector<uint8_t> written = decode(busy), damaged = decode(broken);
                    EXPECT_EQ(row1(written), row1(decode(quiet))) << what;
                    // The damaged frame: slice 1 of row 0 unwritten, every
                    // other pixel as in the intact one.
                    const size_t sliceBytes =
                        rowBytes * (16 >> s) / (33 >> s);  // bytes per column, times 16 >> s
                    for (size_t y = 0; y < rows; ++y)
                        for (size_t x = 0; x < rowBytes; ++x) {
                            const bool inSlice1 =
                                y < rows / 2 && x >= sliceBytes && x < 2 * sliceBytes;
                            const uint8_t expected =
                                inSlice1 ? uint8_t(0x5A) : written[y * rowBytes + x];
                            ASSERT_EQ(damaged[y * rowBytes + x], expected)
                                << what << ", row 0 damaged, x " << x << " y " << y;
                        }
                }
    }
}

TEST(SliceCorruption, SizesThatReachPastTheDataAndTruncationAtEveryByte) {
    FrameSpec base;
    base.width = 40, base.height = 20, base.chromaFormat = 3, base.alphaChannelType = 2;
    base.log2DesiredSliceSizeInMB = 1;
    base.coefficients = someCoefficients;
    base.alpha = [](unsigned, unsigned x, unsigned y) { return (x * 977 + y * 131) & 0xFFFF; };
    struct Edit {
        const char* name;
        std::function<void(SliceParts&)> edit;
    } edits[] = {
        {"coded sizes past the data",
         [](SliceParts& p) { p.codedSizeY = 65535, p.codedSizeCb = 65535, p.codedSizeCr = 65535; }},
        {"table sizes past the data", [](SliceParts& p) { p.tableSize = 65535; }},
        {"header size past the slice", [](SliceParts& p) { p.headerSize = 31 * 8 / 8; }},
        {"empty slice", [](SliceParts& p) { p.raw.assign(1, 0xFF); }},
        {"zero coded sizes",
         [](SliceParts& p) { p.codedSizeY = 0, p.codedSizeCb = 0, p.codedSizeCr = 0; }},
    };
    for (const Edit& e : edits) {
        FrameSpec spec = base;
        spec.editSlice = e.edit;
        const std::vector<uint8_t> frame = EncodeFrame(spec);
        for (OptimizationTarget t : {SSE2, AVX2})
            for (unsigned s = 0; s <= 3; ++s) {
                // Edits that leave no slice decodable make the call say false.
                bool returned = false;
                const std::vector<uint8_t> img = decodeGuarded(
                    frame, 40, 20, 4, s, YCbCr444ReducedDeep, s ? 8 : 16, t, 0x5A, &returned);
                const bool written =
                    std::any_of(img.begin(), img.end(), [](uint8_t b) { return b != 0x5A; });
                ASSERT_EQ(returned, written) << e.name << ", size " << s;
            }
    }
    // Cut at every byte: the call says true exactly when it wrote something,
    // and a frame cut before its first slice's header is whole writes
    // nothing.
    const std::vector<uint8_t> whole = EncodeFrame(base);
    for (size_t n = 0; n <= whole.size(); ++n) {
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + n);
        for (OptimizationTarget t : {SSE2, AVX2}) {
            for (unsigned s : {0u, 2u}) {
                bool returned = false;
                const std::vector<uint8_t> img = decodeGuarded(
                    cut, 40, 20, 4, s, s ? FullRangeARGB : YCbCr, s ? 8 : 10, t, 0x5A, &returned);
                const bool written =
                    std::any_of(img.begin(), img.end(), [](uint8_t b) { return b != 0x5A; });
                ASSERT_EQ(returned, written) << n << " bytes, size " << s;
            }
        }
    }
    // The first slice starts after 8 + 20 frame bytes, the 8-byte picture
    // header and the slice table (two rows of two slices, 2 bytes each); its
    // 8-byte header must be in.
    for (size_t n : {size_t(0), size_t(27), size_t(28), size_t(44), size_t(51)}) {
        bool returned = true;
        const std::vector<uint8_t> cut(whole.begin(), whole.begin() + n);
        decodeGuarded(cut, 40, 20, 4, 0, YCbCr, 10, SSE2, 0x5A, &returned);
        EXPECT_FALSE(returned) << n;
    }
}

// Tiny and odd pictures for every class, coding, depth and size, both paths:
// exact rows between guard pages, input against a guard page.
TEST(SliceCorruption, TinyPicturesBetweenGuardPagesForEveryRequest) {
    struct Shape {
        unsigned width, height, chroma, alpha, interlace;
    } shapes[] = {{1, 1, 2, 0, 0},  {1, 1, 3, 0, 0},  {1, 1, 3, 2, 0},  {17, 1, 3, 1, 0},
                  {1, 17, 2, 0, 1}, {3, 35, 3, 2, 2}, {33, 9, 2, 0, 3}, {18, 18, 3, 0, 1}};
    for (const Shape& sh : shapes) {
        FrameSpec spec;
        spec.width = sh.width, spec.height = sh.height, spec.chromaFormat = sh.chroma;
        spec.alphaChannelType = sh.alpha, spec.interlaceMode = sh.interlace;
        spec.coefficients = someCoefficients;
        spec.alpha = [](unsigned, unsigned x, unsigned y) { return (x * 31 + y * 7) & 0xFF; };
        const std::vector<uint8_t> frame = EncodeFrame(spec);
        const unsigned spp = sh.chroma == 3 ? 4 : 2;
        for (unsigned s = 0; s <= 3; ++s) {
            if ((sh.width >> s) == 0 || (sh.height >> s) == 0) continue;
            for (unsigned bits : {8u, 10u, 15u, 16u}) {
                for (ColorCoding c : {YCbCr, FullRangeARGB, VideoRangeARGB, YCbCr444ReducedDeep,
                                      YCbCr422ReducedDeep}) {
                    if (sh.chroma == 2 && (c == FullRangeARGB || c == VideoRangeARGB)) continue;
                    const bool deepOk =
                        sh.chroma == 2  ? c == YCbCr422ReducedDeep
                        : sh.alpha == 0 ? c == YCbCr444ReducedDeep
                                        : c == YCbCr444ReducedDeep || (c == YCbCr && bits == 16);
                    if (s > 0 && bits > 8 && !deepOk) continue;
                    for (OptimizationTarget t : {SSE2, AVX2})
                        ASSERT_NO_FATAL_FAILURE(
                            decodeGuarded(frame, sh.width, sh.height, spp, s, c, bits, t));
                }
            }
        }
    }
}
