// SPDX-License-Identifier: BSD-2-Clause
// Which bytes each slice writes: every slice stays inside its own rectangle
// (every other row of it for fields) and no byte of the output is written by
// two slices, over odd geometries, mixed slice widths, every interlace mode
// and size, both paths, 8-, 10- and 16-bit samples, through the public call (so
// with the slices decoded in parallel).
//
// The writer factory seam builds each slice's real writer, with its view
// moved to the same offset inside a private copy of the whole output buffer
// that belongs to that slice alone. What changed in a slice's copy is what
// that slice wrote. Each decode runs twice, over copies filled with 0x00 and
// with 0xFF, so that a written byte is seen whatever value it takes. The
// rectangles are derived here from the frame geometry alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "decode/slice.h"
#include "support/test_encoder.h"

namespace {

// The private copies, one per slice, keyed by the byte offset of the slice's
// first pixel in the caller's buffer. Slice tasks create them concurrently.
struct Capture {
    std::mutex mutex;
    const uint8_t* callerBuffer = nullptr;
    size_t size = 0;
    uint8_t fill = 0;
    std::map<ptrdiff_t, std::vector<uint8_t>> copies;
};
Capture capture;

template <OptimizationTarget Target>
std::unique_ptr<vintrel::SliceMacroblockWriter<Target, float>> redirectingFactory(
    const PixelBuffer& view, unsigned alphaBits, size_t alphaRowStride) {
    const ptrdiff_t offset = static_cast<const uint8_t*>(view.baseAddress) - capture.callerBuffer;
    if (offset < 0 || size_t(offset) >= capture.size)
        throw std::runtime_error("slice view starts outside the caller's buffer");
    PixelBuffer redirected = view;
    {
        std::lock_guard<std::mutex> lock(capture.mutex);
        auto inserted =
            capture.copies.emplace(offset, std::vector<uint8_t>(capture.size, capture.fill));
        if (!inserted.second) throw std::runtime_error("two slices start at the same byte");
        redirected.baseAddress = inserted.first->second.data() + offset;
    }
    // The classes the library's own factory chooses.
    if (view.samplesPerPixel == 2)
        return std::make_unique<vintrel::Slice422MacroblockWriter<Target, float>>(redirected);
    if (alphaBits == 0)
        return std::make_unique<vintrel::Slice444MacroblockWriter<Target, float>>(redirected);
    return std::make_unique<vintrel::Slice4444MacroblockWriter<Target, float>>(
        redirected, alphaBits, alphaRowStride);
}

struct RedirectScope {
    RedirectScope() {
        vintrel::WriterFactoryHooks<SSE2>::hook.store(redirectingFactory<SSE2>);
        vintrel::WriterFactoryHooks<AVX2>::hook.store(redirectingFactory<AVX2>);
    }
    ~RedirectScope() {
        vintrel::WriterFactoryHooks<SSE2>::hook.store(nullptr);
        vintrel::WriterFactoryHooks<AVX2>::hook.store(nullptr);
    }
};

struct Geometry {
    unsigned width, height, chromaFormat, alphaType, log2Slice;
};

// A slice's rectangle in the caller's buffer: the frame rows it may write and
// its byte columns [firstByte, endByte) in each of them.
struct Rectangle {
    std::vector<bool> rows;  // indexed by frame output row
    size_t firstByte = 0, endByte = 0;
    std::string name;
};

// Every slice that has a visible pixel, keyed by the byte offset of its first
// pixel, for output rows of `rowBytes` bytes (negative: bottom-up, row 0 in
// the last physical row of a buffer of `outRows` rows).
std::map<ptrdiff_t, Rectangle> expectedRectangles(const Geometry& g, unsigned interlaceMode,
                                                  unsigned s, unsigned bytesPerPixel,
                                                  int32_t rowBytes) {
    std::map<ptrdiff_t, Rectangle> out;
    const unsigned u = 16u >> s;
    const unsigned outWidth = g.width >> s, outRows = g.height >> s;
    const ptrdiff_t row0 = rowBytes < 0 ? ptrdiff_t(outRows - 1) * -ptrdiff_t(rowBytes) : 0;
    const std::vector<unsigned> widths =
        vintrel_test::SliceWidths((g.width + 15) / 16, g.log2Slice);
    const unsigned pictures = vintrel_test::PictureCount(interlaceMode);
    for (unsigned p = 0; p < pictures; ++p) {
        // Fields: the top field on the even rows, the bottom one on the odd
        // rows; mode 1 starts with the top field, mode 2 with the bottom one,
        // mode 3 has a single picture on the even rows.
        const unsigned parity =
            (interlaceMode == 1 && p == 1) || (interlaceMode == 2 && p == 0) ? 1 : 0;
        const unsigned height = vintrel_test::PictureHeight(g.height, interlaceMode, p);
        const unsigned mbRows = (height + 15) / 16;
        for (unsigned mbRow = 0; mbRow < mbRows; ++mbRow) {
            unsigned x = 0;
            for (size_t k = 0; k < widths.size(); ++k) {
                const unsigned x0 = x;
                x += widths[k] * u;
                const unsigned x1 = x < outWidth ? x : outWidth;
                Rectangle r;
                r.rows.assign(outRows, false);
                bool anyRow = false;
                unsigned firstRow = 0;
                for (unsigned fieldRow = mbRow * u; fieldRow < (mbRow + 1) * u; ++fieldRow) {
                    const unsigned frameRow = interlaceMode == 0 ? fieldRow : 2 * fieldRow + parity;
                    if (frameRow >= outRows) continue;
                    if (!anyRow) firstRow = frameRow;
                    anyRow = true;
                    r.rows[frameRow] = true;
                }
                if (!anyRow || x0 >= x1) continue;
                r.firstByte = size_t(x0) * bytesPerPixel;
                r.endByte = size_t(x1) * bytesPerPixel;
                r.name = "picture " + std::to_string(p) + " row " + std::to_string(mbRow) +
                         " slice " + std::to_string(k);
                out[row0 + ptrdiff_t(rowBytes) * ptrdiff_t(firstRow) + ptrdiff_t(r.firstByte)] = r;
            }
        }
    }
    return out;
}

// Decodes once with every slice writing into its own copy filled with `fill`;
// returns the copies. The caller's buffer itself must stay untouched.
std::map<ptrdiff_t, std::vector<uint8_t>> decodeIntoCopies(const std::vector<uint8_t>& frame,
                                                           unsigned s, ColorCoding coding,
                                                           unsigned bits, OptimizationTarget t,
                                                           std::vector<uint8_t>& buffer,
                                                           int32_t rowBytes, uint8_t fill,
                                                           std::string& error) {
    capture.copies.clear();
    capture.callerBuffer = buffer.data();
    capture.size = buffer.size();
    capture.fill = fill;
    std::fill(buffer.begin(), buffer.end(), fill);
    uint8_t* dest =
        rowBytes < 0 ? buffer.data() + buffer.size() - size_t(-rowBytes) : buffer.data();
    try {
        if (!ProResDecoderInterface::DecompressFrameFromBits(frame.data(), frame.size(), s, coding,
                                                             bits, dest, rowBytes, t))
            error = "the decode call returned false";
    } catch (const std::exception& e) {
        error = e.what();
    }
    for (uint8_t b : buffer)
        if (b != fill) {
            error = "a byte of the caller's buffer was written past the writer seam";
            break;
        }
    return std::move(capture.copies);
}

}  // namespace

TEST(WriteSet, EverySliceWritesOnlyItsOwnRectangleAndNoByteTwice) {
    RedirectScope scope;
    // Widths and heights that are not multiples of 16; slice widths mixed
    // (log2 slice size 3 over 13 columns: 8, 4, 1) and uniform; 4:2:2,
    // 4:4:4 and 4:4:4 with both alpha depths; odd reduced widths (72 >> 3 = 9
    // pixels of 4:2:2); a last slice wholly outside the eighth-size output
    // (17 pixels); heights whose fields lose a row at reduced sizes (14, 37).
    const Geometry geometries[] = {
        {200, 37, 2, 0, 3}, {72, 50, 2, 0, 0}, {17, 14, 2, 0, 0},  {100, 35, 3, 0, 2},
        {40, 70, 3, 1, 1},  {24, 18, 3, 2, 0}, {200, 21, 3, 2, 3},
    };
    for (const Geometry& g : geometries) {
        for (unsigned mode = 0; mode <= 3; ++mode) {
            vintrel_test::FrameSpec spec;
            spec.width = g.width, spec.height = g.height, spec.chromaFormat = g.chromaFormat;
            spec.interlaceMode = mode, spec.alphaChannelType = g.alphaType;
            spec.log2DesiredSliceSizeInMB = g.log2Slice;
            // Some texture, so that samples differ across each macroblock.
            spec.coefficients = [](const vintrel_test::BlockId& b, int16_t* c) {
                c[0] = int16_t((b.mbX * 37 + b.mbY * 11 + b.component * 5 + b.block * 3) % 61 - 30);
                c[1] = int16_t(int(b.block) - 2);
                c[2] = int16_t(int(b.mbX % 3) - 1);
            };
            spec.alpha = [](unsigned, unsigned x, unsigned y) { return (x * 7 + y * 13) % 256; };
            const std::vector<uint8_t> frame = vintrel_test::EncodeFrame(spec);
            for (unsigned s = 0; s <= 3; ++s) {
                for (unsigned bits : {8u, 10u, 16u}) {
                    const ColorCoding coding = bits == 8             ? YCbCr
                                               : g.chromaFormat == 3 ? YCbCr444ReducedDeep
                                                                     : YCbCr422ReducedDeep;
                    const unsigned spp = g.chromaFormat == 3 ? 4 : 2, bps = bits > 8 ? 2 : 1;
                    const unsigned bytesPerPixel = spp * bps;
                    const unsigned outRows = g.height >> s;
                    // Rows padded past the picture, bottom-up at quarter size.
                    const int32_t pitch = int32_t((g.width >> s) * bytesPerPixel + 24);
                    const int32_t rowBytes = s == 2 ? -pitch : pitch;
                    std::vector<uint8_t> buffer(size_t(pitch) * (outRows ? outRows : 1));
                    const std::map<ptrdiff_t, Rectangle> expected =
                        expectedRectangles(g, mode, s, bytesPerPixel, rowBytes);
                    for (OptimizationTarget t : {SSE2, AVX2}) {
                        const std::string what =
                            std::to_string(g.width) + "x" + std::to_string(g.height) + " chroma " +
                            std::to_string(g.chromaFormat) + " alpha " +
                            std::to_string(g.alphaType) + " slices 2^" +
                            std::to_string(g.log2Slice) + " mode " + std::to_string(mode) + " s " +
                            std::to_string(s) + " bits " + std::to_string(bits) +
                            (t == SSE2 ? " SSE2" : " AVX2");
                        // Which slice wrote each byte of the buffer; -1: none.
                        std::vector<ptrdiff_t> writer(buffer.size(), -1);
                        std::map<ptrdiff_t, bool> wroteSomething;
                        std::string failure;
                        for (uint8_t fill : {uint8_t(0x00), uint8_t(0xFF)}) {
                            std::string error;
                            const auto copies = decodeIntoCopies(frame, s, coding, bits, t, buffer,
                                                                 rowBytes, fill, error);
                            if (!error.empty()) {
                                failure = error;
                                break;
                            }
                            for (const auto& copy : copies) {
                                const auto rect = expected.find(copy.first);
                                if (rect == expected.end()) {
                                    failure = "a slice starts at byte " +
                                              std::to_string(copy.first) +
                                              ", where no slice rectangle starts";
                                    break;
                                }
                                bool& any = wroteSomething[copy.first];
                                for (size_t i = 0; i < copy.second.size() && failure.empty(); ++i) {
                                    if (copy.second[i] == fill) continue;
                                    any = true;
                                    const size_t physicalRow = i / size_t(pitch),
                                                 column = i % size_t(pitch);
                                    const size_t row =
                                        rowBytes < 0 ? outRows - 1 - physicalRow : physicalRow;
                                    const Rectangle& r = rect->second;
                                    if (row >= r.rows.size() || !r.rows[row] ||
                                        column < r.firstByte || column >= r.endByte)
                                        failure = r.name + " wrote row " + std::to_string(row) +
                                                  " byte " + std::to_string(column) +
                                                  ", outside its rectangle";
                                    else if (writer[i] >= 0 && writer[i] != copy.first)
                                        failure = r.name + " wrote row " + std::to_string(row) +
                                                  " byte " + std::to_string(column) + ", which " +
                                                  expected.at(writer[i]).name + " also wrote";
                                    writer[i] = copy.first;
                                }
                                if (!failure.empty()) break;
                            }
                            if (!failure.empty()) break;
                        }
                        // Every slice that got a writer wrote something: the
                        // seam really caught its writes.
                        for (const auto& w : wroteSomething)
                            if (failure.empty() && !w.second)
                                failure = expected.at(w.first).name + " wrote nothing";
                        EXPECT_EQ(failure, "") << what;
                    }
                }
            }
        }
    }
}
