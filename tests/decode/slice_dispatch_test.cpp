// SPDX-License-Identifier: BSD-2-Clause
// What reaches the writers: a recording writer stands in for the three writer
// classes and logs every operation call, so the slice rectangles, base
// addresses, strides and the per-macroblock dispatch can be checked against
// the frame layout computed here independently, for every interlace mode,
// odd heights and every size reduction, on both paths, parallel and serial.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "decode/frame.h"
#include "decode/slice.h"
#include "support/test_encoder.h"

namespace {

using vintrel::WriterOperation;

// One writer operation as the log keeps it. RecordingWriter appends these while a frame decodes,
// expectedCalls builds the same records from the geometry, and the first test compares the two
// lists. A slice is known by its base address, the start of the view its writer was given, and mb
// counts macroblocks within that slice.
struct Call {
    WriterOperation operation;
    uint32_t mb;
    const void* base;
    size_t width, height;
    int32_t rowBytes;
    size_t alphaRowStride;
    bool hasAlpha;
    // Orders by address first, so for a progressive frame with positive rowBytes the sorted order
    // is rows from the top, slices from the left, then macroblocks. The two alpha fields take no
    // part in the order but do count for equality.
    bool operator<(const Call& o) const {
        return std::tie(base, mb, operation, width, height, rowBytes) <
               std::tie(o.base, o.mb, o.operation, o.width, o.height, o.rowBytes);
    }
    bool operator==(const Call& o) const {
        return operation == o.operation && mb == o.mb && base == o.base && width == o.width &&
               height == o.height && rowBytes == o.rowBytes && alphaRowStride == o.alphaRowStride &&
               hasAlpha == o.hasAlpha;
    }
};

// Guards the appends to callLog, which slice tasks make concurrently on the parallel path. The
// tests clear and read the log without it, so they may do that only while no decode is running.
std::mutex logMutex;
std::vector<Call> callLog;
// Compared without a lock by each writer's constructor, so set it before the decode starts, and
// after creating a RecordingScope, which resets it to null.
const void* throwForBase = nullptr;  // the writer for this slice throws on construction

template <OptimizationTarget Target>
class RecordingWriter final : public vintrel::SliceMacroblockWriter<Target, float> {
public:
    RecordingWriter(const PixelBuffer& v, size_t stride)
        : vintrel::SliceMacroblockWriter<Target, float>(v), stride_(stride) {
        // Throwing here means the slice never gets a writer, so none of its macroblocks can appear
        // in the log.
        if (v.baseAddress == throwForBase) throw std::runtime_error("recording writer refused");
    }
// The method name doubles as the WriterOperation enumerator, so the two must be spelled alike. The
// sample pointers are ignored and no pixel is written; for alpha only its presence is logged.
#define VINTREL_RECORD(name, type)                                                         \
    void name(uint32_t mb, const type*, const type*, const type*, const uint16_t* alpha)   \
        const override {                                                                   \
        std::lock_guard<std::mutex> lock(logMutex);                                        \
        callLog.push_back({WriterOperation::name, mb, this->output.baseAddress,            \
                           this->output.width, this->output.height, this->output.rowBytes, \
                           stride_, alpha != nullptr});                                    \
    }
    VINTREL_RECORD(WriteMacroblock, float)
    VINTREL_RECORD(WriteMacroblockInt16, int16_t)
    VINTREL_RECORD(WriteHalfMacroblockInt16, int16_t)
    VINTREL_RECORD(WriteQuarterMacroblockInt16, int16_t)
    VINTREL_RECORD(WriteEighthMacroblockInt16, int16_t)
    VINTREL_RECORD(WriteHalfMacroblock, float)
    VINTREL_RECORD(WriteQuarterMacroblock, float)
    VINTREL_RECORD(WriteEighthMacroblock, float)
#undef VINTREL_RECORD

private:
    size_t stride_;
};

template <OptimizationTarget Target>
std::unique_ptr<vintrel::SliceMacroblockWriter<Target, float>> makeRecorder(const PixelBuffer& v,
                                                                            unsigned,
                                                                            size_t stride) {
    // The ignored argument is the alpha depth: one recorder serves every pixel layout, so there is
    // no class to choose by it.
    return std::make_unique<RecordingWriter<Target>>(v, stride);
}

// Installs the recording writers for the length of a test.
struct RecordingScope {
    RecordingScope() {
        // Both targets are hooked because each test decodes with both.
        vintrel::WriterFactoryHooks<SSE2>::hook.store(makeRecorder<SSE2>);
        vintrel::WriterFactoryHooks<AVX2>::hook.store(makeRecorder<AVX2>);
        callLog.clear();
        throwForBase = nullptr;
    }
    ~RecordingScope() {
        // The hooks are static and outlive the test, so a recorder left in place would also serve
        // later tests in the same process.
        vintrel::WriterFactoryHooks<SSE2>::hook.store(nullptr);
        vintrel::WriterFactoryHooks<AVX2>::hook.store(nullptr);
    }
};

struct Geometry {
    unsigned width, height, chromaFormat, interlaceMode, alphaType, log2Slice;
};

// The calls the layout rules give, computed from the frame geometry alone.
std::vector<Call> expectedCalls(const Geometry& g, unsigned s, unsigned bits, uint8_t* dest,
                                int32_t rowBytes) {
    std::vector<Call> calls;
    // A 4:4:4 pixel takes four samples even without alpha, a 4:2:2 pixel two. u is the edge of a
    // macroblock in output pixels: 16, 8, 4 or 2 for s from 0 to 3.
    const unsigned spp = g.chromaFormat == 3 ? 4 : 2, bps = bits > 8 ? 2 : 1, u = 16 >> s;
    const unsigned outWidth = g.width >> s;
    // Full size from float samples; the reduced sizes from float samples for
    // deep output, from 16-bit samples at 8 bits.
    const WriterOperation fromFloat[] = {
        WriterOperation::WriteMacroblock, WriterOperation::WriteHalfMacroblock,
        WriterOperation::WriteQuarterMacroblock, WriterOperation::WriteEighthMacroblock};
    // The first entry only keeps the index equal to s; full size takes its operation from
    // fromFloat at either depth.
    const WriterOperation fromInt16[] = {
        WriterOperation::WriteMacroblock, WriterOperation::WriteHalfMacroblockInt16,
        WriterOperation::WriteQuarterMacroblockInt16, WriterOperation::WriteEighthMacroblockInt16};
    const WriterOperation op = s == 0 || bits > 8 ? fromFloat[s] : fromInt16[s];
    const std::vector<unsigned> widths =
        vintrel_test::SliceWidths((g.width + 15) / 16, g.log2Slice);
    for (unsigned p = 0; p < vintrel_test::PictureCount(g.interlaceMode); ++p) {
        const unsigned ph = vintrel_test::PictureHeight(g.height, g.interlaceMode, p);
        const bool bottom = (g.interlaceMode == 1 && p == 1) || (g.interlaceMode == 2 && p == 0);
        uint8_t* base = dest + (bottom ? rowBytes : 0);
        // Field rows lie two output rows apart, also in mode 3 with its single picture. A negative
        // rowBytes keeps its sign, so the pitch then runs upwards.
        const int32_t pitch = g.interlaceMode ? rowBytes * 2 : rowBytes;
        // Counted from the unreduced height, so at reduced sizes the last rows may have nothing
        // left to show; they drop out below.
        const unsigned rows = (ph + 15) / 16;
        // A field of mode 1 or 2 writes the output rows of its parity (the
        // top field the even ones), so the two fill all height >> s rows;
        // mode 3 and progressive pictures write their own height >> s.
        const unsigned frameRows = g.height >> s;
        // Halving the reduced frame height differs from reducing the field height. For 1081 rows
        // at s = 3 the frame keeps 135, giving 68 top and 67 bottom rows, whereas 541 >> 3 would
        // give the top field only 67.
        const unsigned written = g.interlaceMode == 1 || g.interlaceMode == 2
                                     ? (bottom ? frameRows / 2 : (frameRows + 1) / 2)
                                     : ph >> s;
        for (unsigned row = 0; row < rows; ++row) {
            // Signed, because the difference can fall below zero. With 20 progressive rows,
            // macroblock row 1 has 20 - 16 = 4 rows at full size, but 2 - 2 = 0 at s = 3.
            const long h = std::min<long>(u, long(written) - long(row * u));
            unsigned column = 0;
            for (unsigned w : widths) {
                const unsigned x = column * u;
                column += w;
                const long wid = std::min<long>(long(w * u), long(outWidth) - long(x));
                // A slice with no visible pixel must cause no call at all. With width 33 and
                // one-macroblock slices, the third starts at pixel 32 and shows one pixel; at s =
                // 1 it starts at 8 * 2 = 16, where the 16-pixel output already ends.
                if (h <= 0 || wid <= 0) continue;
                // Every macroblock of a visible slice is expected, even one wholly beyond the
                // clipped width. The base stays that of the slice, and the alpha stride is the
                // unclipped slice width.
                for (unsigned mb = 0; mb < w; ++mb)
                    calls.push_back(
                        {op, mb,
                         base + ptrdiff_t(pitch) * ptrdiff_t(row * u) + ptrdiff_t(x * spp * bps),
                         size_t(wid), size_t(h), pitch, size_t(w * u), g.alphaType != 0});
            }
        }
    }
    return calls;
}

std::vector<Call> decodeAndLog(const std::vector<uint8_t>& frame, unsigned s, ColorCoding coding,
                               unsigned bits, uint8_t* dest, int32_t rowBytes, OptimizationTarget t,
                               bool serial) {
    callLog.clear();
    const vintrel::DecodeRequest request{coding, bits, serial, s, t};
    vintrel::decodeFrame(vintrel::Bitstream{frame.data(), frame.size()}, request, dest, rowBytes);
    return callLog;
}

}  // namespace

TEST(SliceDispatch, EveryMacroblockReachesItsWriterOnceWithTheRightRectangle) {
    RecordingScope scope;
    const Geometry geometries[] = {
        {100, 64, 2, 0, 0, 3},  {40, 1081, 2, 1, 0, 3}, {40, 1081, 2, 2, 0, 1},
        {40, 1081, 3, 3, 0, 2}, {33, 1, 3, 0, 2, 0},    {1, 1, 2, 0, 0, 3},
        {17, 17, 3, 1, 1, 3},   {200, 35, 3, 2, 2, 2},  {4, 20, 2, 0, 0, 3},
    };
    for (const Geometry& g : geometries) {
        vintrel_test::FrameSpec spec;
        spec.width = g.width, spec.height = g.height, spec.chromaFormat = g.chromaFormat;
        spec.interlaceMode = g.interlaceMode, spec.alphaChannelType = g.alphaType;
        spec.log2DesiredSliceSizeInMB = g.log2Slice;
        const std::vector<uint8_t> frame = vintrel_test::EncodeFrame(spec);
        for (unsigned s = 0; s <= 3; ++s) {
            for (unsigned bits : {8u, 16u}) {
                const ColorCoding coding =
                    g.chromaFormat == 3 ? YCbCr444ReducedDeep : YCbCr422ReducedDeep;
                const int32_t rowBytes = int32_t(((g.width >> s) + 3) * 8) * (s == 2 ? -1 : 1);
                std::vector<uint8_t> buffer(size_t(std::abs(rowBytes)) * ((g.height >> s) + 1));
                uint8_t* dest = rowBytes < 0 ? buffer.data() + buffer.size() - size_t(-rowBytes)
                                             : buffer.data();
                std::vector<Call> expected = expectedCalls(g, s, bits, dest, rowBytes);
                std::sort(expected.begin(), expected.end());
                for (OptimizationTarget t : {SSE2, AVX2}) {
                    std::vector<Call> serial =
                        decodeAndLog(frame, s, coding, bits, dest, rowBytes, t, true);
                    std::vector<Call> parallel =
                        decodeAndLog(frame, s, coding, bits, dest, rowBytes, t, false);
                    // Serially, slices come row by row, left to right, macroblocks in order.
                    std::vector<Call> ordered = serial;
                    std::sort(ordered.begin(), ordered.end());
                    const std::string what = std::to_string(g.width) + "x" +
                                             std::to_string(g.height) + " mode " +
                                             std::to_string(g.interlaceMode) + " s " +
                                             std::to_string(s) + " bits " + std::to_string(bits);
                    if (g.interlaceMode == 0 && !(s == 2)) {
                        EXPECT_TRUE(serial == ordered) << what;
                    }
                    std::sort(parallel.begin(), parallel.end());
                    EXPECT_TRUE(ordered == expected)
                        << what << ": " << ordered.size() << " calls, expected " << expected.size();
                    EXPECT_TRUE(parallel == expected) << what;
                }
            }
        }
    }
}

TEST(SliceDispatch, AnExceptionInASliceTaskReachesTheCallerAndEarlierSlicesStay) {
    RecordingScope scope;
    vintrel_test::FrameSpec spec;
    spec.width = 64, spec.height = 64, spec.log2DesiredSliceSizeInMB = 1;
    const std::vector<uint8_t> frame = vintrel_test::EncodeFrame(spec);
    std::vector<uint8_t> buffer(64 * 2 * 2 * 64);
    // The writer of row 2, slice 1 refuses.
    throwForBase = buffer.data() + 2 * 16 * 256 + 32 * 4;
    for (OptimizationTarget t : {SSE2, AVX2}) {
        try {
            decodeAndLog(frame, 0, YCbCr, 10, buffer.data(), 256, t, true);
            ADD_FAILURE() << "no exception";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), "recording writer refused");
        }
        // Serial: the five slices before it were written, nothing after.
        EXPECT_EQ(callLog.size(), 5u * 2);
        try {
            decodeAndLog(frame, 0, YCbCr, 10, buffer.data(), 256, t, false);
            ADD_FAILURE() << "no exception";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), "recording writer refused");
        }
        for (const Call& c : callLog) EXPECT_NE(c.base, throwForBase);
    }
    // Through the public entry point, with the real writers: the depth
    // refusal (made by output set-up before any slice task) arrives with its
    // text.
    vintrel::WriterFactoryHooks<SSE2>::hook.store(nullptr);
    vintrel::WriterFactoryHooks<AVX2>::hook.store(nullptr);
    for (OptimizationTarget t : {SSE2, AVX2}) {
        try {
            ProResDecoderInterface::DecompressFrameFromBits(frame.data(), frame.size(), 0, YCbCr,
                                                            12, buffer.data(), 256, t);
            ADD_FAILURE() << "no exception";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), "Unsupported bit depth in PixelBuffer");
        }
    }
}
