// SPDX-License-Identifier: BSD-2-Clause
// The host interface (C++ and its C twin): the probe against the frames'
// known headers and over truncated bytes against a guard page, the geometry
// and refusals against what the decode call does, decodes against
// DecompressFrameFromBits byte for byte, the buffer rules (bounds, negative
// pitch), the slice counts, threads, and exceptions turned into statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "decode/slice.h"
#include "writers/writer.h"
#include "support/fixtures.h"
#include "support/test_encoder.h"
#include "support/guard_pages.h"
#include "vintrel/host.h"
#include "vintrel/vintrel.h"
#include "vintrel/vintrel_c.h"

using vintrel::CodePath;
using vintrel::DecodeFrame;
using vintrel::DecodeResult;
using vintrel::FrameInfo;
using vintrel::OutputGeometry;
using vintrel::OutputRequest;
using vintrel::ProbeFrame;
using vintrel::Status;
using vintrel_test::Fixture;
using vintrel_test::Fixtures;
using vintrel_test::GuardedRegion;

namespace {

// Fills output buffers before a decode, so a byte that still holds it counts as untouched. Decoded
// pixels can take this value too: checks that nothing was written therefore count the marker over
// the whole buffer, while the check that something was written only asks for at least one other
// byte.
constexpr uint8_t kMarker = 0xC3;

// The defaults pin the SSE2 path and leave threads at 0, so a test that wants the host to pick the
// path has to pass CodePath::Auto itself.
OutputRequest makeRequest(unsigned s, ColorCoding coding, unsigned bits,
                          CodePath path = CodePath::SSE2, unsigned threads = 0) {
    OutputRequest r;
    r.downscaleLog2 = s, r.coding = coding, r.bitsPerSample = bits, r.path = path,
    r.threads = threads;
    return r;
}

// Translates a request's path for the C++ decode call, so that both interfaces can be given the
// same request. Auto becomes the best target the decoder reports, and a value other than Auto or
// AVX2 falls through to SSE2.
OptimizationTarget targetOf(CodePath p) {
    return p == CodePath::Auto   ? ProResDecoderInterface::GetMaxOptType()
           : p == CodePath::AVX2 ? AVX2
                                 : SSE2;
}

// The C++ decode call's outcome: the refusal text, or "" with the buffer written.
std::string cppDecode(const std::vector<uint8_t>& frame, const OutputRequest& r, uint8_t* dest,
                      int32_t rowBytes, bool* returned = nullptr) {
    // An empty string means only that the call did not throw: it may still have returned false
    // with nothing decoded. *returned is set only when the call comes back normally, so a caller
    // must give it a starting value. An exception not derived from std::exception passes through
    // to the test.
    try {
        const bool ok = ProResDecoderInterface::DecompressFrameFromBits(
            frame.data(), frame.size(), r.downscaleLog2, r.coding, r.bitsPerSample, dest, rowBytes,
            targetOf(r.path));
        if (returned) *returned = ok;
        return "";
    } catch (const std::exception& e) {
        return e.what();
    }
}

// Every request of the grid the decode tests sweep: each size, coding and
// depth (refused ones included).
std::vector<OutputRequest> requestGrid() {
    // 4 sizes, 5 codings and 4 depths give 80 requests. All carry makeRequest's default path and
    // thread count; the sweep that uses them sets the path on its own copy.
    std::vector<OutputRequest> out;
    for (unsigned s = 0; s <= 3; ++s)
        for (ColorCoding c :
             {YCbCr, FullRangeARGB, VideoRangeARGB, YCbCr444ReducedDeep, YCbCr422ReducedDeep})
            for (unsigned bits : {8u, 10u, 15u, 16u}) out.push_back(makeRequest(s, c, bits));
    return out;
}

// Builds the smallest input the probe accepts: 4 bytes of frame size, 4 of identifier and a
// 20-byte header, 28 in all, with no picture data behind them. The decode call can check a request
// against such a frame and refuse it, but has no slice to decode.
std::vector<uint8_t> headerOnly(uint32_t width, uint32_t height, uint32_t chroma,
                                uint32_t interlace, uint32_t alpha, uint32_t matrix = 1) {
    std::vector<uint8_t> b(28, 0);
    // The size field is big-endian and 28 fits its last byte, so the other three stay 0. It has to
    // equal the vector's length, since a larger value makes the probe see a truncated frame.
    b[3] = 28;
    b[4] = 'i', b[5] = 'c', b[6] = 'p', b[7] = 'f';
    uint8_t* h = b.data() + 8;
    // The header's own size, which leaves out the 8 bytes before it: 8 + 20 = 28.
    h[1] = 20;
    h[3] = 1;                                        // bitstream version
    h[4] = 'a', h[5] = 'p', h[6] = 'c', h[7] = 'h';  // encoder
    // Width and height are big-endian 16-bit fields: 1001 is 0x03E9 and is stored as 03 E9.
    h[8] = uint8_t(width >> 8), h[9] = uint8_t(width);
    h[10] = uint8_t(height >> 8), h[11] = uint8_t(height);
    // Chroma format takes the top two bits and interlace mode bits 2 and 3: chroma 3 with mode 2
    // gives 0xC0 | 0x08 = 0xC8.
    h[12] = uint8_t(chroma << 6 | interlace << 2);
    h[13] = 0x23;  // aspect 2, frame rate 3
    h[14] = 9, h[15] = 16, h[16] = uint8_t(matrix);
    h[17] = uint8_t(alpha);
    return b;
}

// A synthetic frame with visible coefficients in every slice.
std::vector<uint8_t> syntheticFrame(uint32_t width, uint32_t height, uint32_t chroma,
                                    uint32_t interlace, uint32_t alpha,
                                    std::function<void(vintrel_test::SliceParts&)> edit = {}) {
    vintrel_test::FrameSpec spec;
    spec.width = width, spec.height = height, spec.chromaFormat = chroma,
    spec.interlaceMode = interlace;
    spec.alphaChannelType = alpha;
    spec.log2DesiredSliceSizeInMB = 1;
    spec.coefficients = [](const vintrel_test::BlockId& b, int16_t* c) {
        for (int i = 0; i < 64; ++i) c[i] = 0;
        c[0] = int16_t(int(b.mbX * 37 + b.mbY * 11 + b.component * 5 + b.block) % 160 - 80);
        c[3] = 2;
    };
    spec.alpha = [](unsigned, unsigned x, unsigned y) { return (x * 37 + y * 101) & 0xFF; };
    spec.editSlice = std::move(edit);
    return vintrel_test::EncodeFrame(spec);
}

}  // namespace

// ---------------------------------------------------------------------------
// Probe

TEST(HostProbe, FixturesReportTheirHeaders) {
    for (const Fixture& f : Fixtures()) {
        FrameInfo info;
        ASSERT_EQ(ProbeFrame(f.frame.data(), f.frame.size(), info), Status::Ok) << f.name;
        EXPECT_EQ(info.frameBytes, f.frame.size()) << f.name;
        EXPECT_EQ(info.width, f.width) << f.name;
        EXPECT_EQ(info.height, f.height) << f.name;
        // Fixtures name their chroma as 444 or 422, while the header stores the codes 3 and 2.
        EXPECT_EQ(info.chromaFormat, f.chroma == 444 ? 3u : 2u) << f.name;
        EXPECT_EQ(info.interlaceMode, f.interlace) << f.name;
        // Field order equals the interlace mode only for modes 0 to 2. Mode 3 reports field order
        // 0 and a single picture, so a fixture of that mode would fail here and on the picture
        // count below.
        EXPECT_EQ(info.fieldOrder, f.interlace) << f.name;
        EXPECT_EQ(info.pictureCount, f.interlace ? 2u : 1u) << f.name;
        EXPECT_EQ(info.alphaBits, f.alphaBits) << f.name;
        // Both alpha widths agree for alpha types 0 to 2 only; a reserved type reads 16 bits but
        // scales as 8, which ModesAndAlphaTypes covers.
        EXPECT_EQ(info.alphaScaleBits, f.alphaBits) << f.name;
        // The encoder field must be a terminated string of exactly four characters. Its source is
        // byte 12 of the frame: 8 bytes of size and identifier, then 4 bytes into the header.
        EXPECT_EQ(std::strlen(info.encoder), 4u) << f.name;
        EXPECT_EQ(std::memcmp(info.encoder, f.frame.data() + 12, 4), 0) << f.name;
    }
}

TEST(HostProbe, EveryFieldOfAHeader) {
    // Width and height are odd and above 255, so both bytes of each field matter: 1001 = 3 * 256 +
    // 233 and 577 = 2 * 256 + 65. A swapped or dropped byte would change the result.
    const std::vector<uint8_t> b = headerOnly(1001, 577, 3, 2, 1, 6);
    FrameInfo info;
    ASSERT_EQ(ProbeFrame(b.data(), b.size(), info), Status::Ok);
    EXPECT_EQ(info.frameBytes, 28u);
    EXPECT_EQ(info.headerBytes, 20u);
    EXPECT_EQ(info.width, 1001u);
    EXPECT_EQ(info.height, 577u);
    EXPECT_EQ(info.chromaFormat, 3u);
    EXPECT_EQ(info.interlaceMode, 2u);
    EXPECT_EQ(info.fieldOrder, 2u);
    EXPECT_EQ(info.pictureCount, 2u);
    EXPECT_EQ(info.alphaChannelType, 1u);
    EXPECT_EQ(info.alphaBits, 8u);
    EXPECT_EQ(info.colorPrimaries, 9u);
    EXPECT_EQ(info.transferCharacteristic, 16u);
    EXPECT_EQ(info.matrixCoefficients, 6u);
    // Matrix code 6 decides this alone. By height a 577-line frame would get BT709, the answer it
    // gets when the code is 2.
    EXPECT_EQ(info.argbMatrix, vintrel::ARGBMatrix::BT601);
    EXPECT_EQ(info.aspectRatioCode, 2u);
    EXPECT_EQ(info.frameRateCode, 3u);
    EXPECT_EQ(info.bitstreamVersion, 1u);
    EXPECT_STREQ(info.encoder, "apch");
}

// Interlace mode 3 is one picture; reserved alpha types read 16-bit values
// that are scaled as 8-bit alpha.
TEST(HostProbe, ModesAndAlphaTypes) {
    // Input interlace mode and alpha type first, then the four values the probe must derive from
    // them. Types 3 and 15 stand for both ends of the reserved range tried here: 16 bits read,
    // scaled as 8.
    struct Case {
        uint32_t interlace, alpha, fieldOrder, pictures, alphaBits, scaleBits;
    } cases[] = {{0, 0, 0, 1, 0, 0},
                 {1, 2, 1, 2, 16, 16},
                 {3, 1, 0, 1, 8, 8},
                 {0, 3, 0, 1, 16, 8},
                 {0, 15, 0, 1, 16, 8}};
    for (const Case& c : cases) {
        const std::vector<uint8_t> b = headerOnly(64, 32, 3, c.interlace, c.alpha);
        FrameInfo info;
        ASSERT_EQ(ProbeFrame(b.data(), b.size(), info), Status::Ok);
        EXPECT_EQ(info.fieldOrder, c.fieldOrder);
        EXPECT_EQ(info.pictureCount, c.pictures);
        EXPECT_EQ(info.alphaBits, c.alphaBits) << c.alpha;
        EXPECT_EQ(info.alphaScaleBits, c.scaleBits) << c.alpha;
    }
}

// The matrix the probe names is the one whose weights the writers take.
TEST(HostProbe, ARGBMatrixIsTheWritersMatrix) {
    // Codes 1, 6 and 9 are paired with heights that would suggest another matrix, so the code must
    // win over the height. Codes 0 and 2 fall back on the height, with the border between 576
    // lines (BT601) and 577 (BT709). kb is the blue weight of the expected matrix.
    struct Case {
        uint32_t matrix, height;
        vintrel::ARGBMatrix expected;
        double kb;
    } cases[] = {{1, 480, vintrel::ARGBMatrix::BT709, 0.0722},
                 {6, 1080, vintrel::ARGBMatrix::BT601, 0.114},
                 {9, 480, vintrel::ARGBMatrix::BT2020, 0.0593},
                 {2, 576, vintrel::ARGBMatrix::BT601, 0.114},
                 {2, 577, vintrel::ARGBMatrix::BT709, 0.0722},
                 {0, 1080, vintrel::ARGBMatrix::BT709, 0.0722},
                 {5, 486, vintrel::ARGBMatrix::BT601, 0.114}};
    for (const Case& c : cases) {
        const std::vector<uint8_t> b = headerOnly(64, c.height, 3, 0, 0, c.matrix);
        FrameInfo info;
        ASSERT_EQ(ProbeFrame(b.data(), b.size(), info), Status::Ok);
        EXPECT_EQ(info.argbMatrix, c.expected) << c.matrix << " " << c.height;
        uint8_t pixel[8];
        PixelBuffer view;
        // The view is a single pixel while frameHeight carries the case's height. The fallback
        // cases pass only if the writer chooses by the frame's height: taking the view's height of
        // 1 would give the same matrix for 576 and 577.
        view.width = 1, view.height = 1, view.frameHeight = c.height, view.baseAddress = pixel;
        view.rowBytes = 8, view.downscaleLog2 = 0, view.colorCoding = FullRangeARGB;
        view.colorPrimaries = 1, view.transferCharacteristic = 1,
        view.matrixCoefficients = c.matrix;
        view.samplesPerPixel = 4, view.bitsPerSample = 8, view.endianness = 3,
        view.alphaChannelType = 0;
        const vintrel::Slice444MacroblockWriter<SSE2, float> writer(view);
        // The blue gain from Cb is 2 * (1 - kb), for BT709 2 * (1 - 0.0722) = 1.8556. The
        // comparison is exact, so the expected value is worked out in double and rounded to float
        // once.
        EXPECT_EQ(writer.bFromCb, float(2.0 * (1.0 - c.kb))) << c.matrix << " " << c.height;
    }
}

TEST(HostProbe, RejectsWhatIsNotAWholeFrameHeader) {
    const std::vector<uint8_t> good = headerOnly(64, 32, 2, 0, 0);
    struct Case {
        const char* name;
        size_t at;
        uint8_t value;
    } cases[] = {
        {"identifier", 7, 'g'}, {"width 0", 17, 0},     {"height 0", 19, 0},
        {"chroma 0", 20, 0x00}, {"chroma 1", 20, 0x40}, {"frame size 27", 3, 27},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> b = good;
        if (c.at == 17 || c.at == 19) b[c.at - 1] = 0;
        b[c.at] = c.value;
        FrameInfo info;
        info.width = 12345;
        EXPECT_EQ(ProbeFrame(b.data(), b.size(), info), Status::NotAFrame) << c.name;
        EXPECT_EQ(info.width, 12345u) << c.name << ": info written";
    }
    FrameInfo info;
    // A frame size past the data, with the header whole, is a cut frame.
    std::vector<uint8_t> huge = good;
    huge[0] = 0x80;
    EXPECT_EQ(ProbeFrame(huge.data(), huge.size(), info), Status::Truncated);
    EXPECT_EQ(info.frameBytes, 0x8000001Cu);
    EXPECT_EQ(info.width, 64u);
    std::vector<uint8_t> oneMore = good;
    oneMore[3] = 29;
    EXPECT_EQ(ProbeFrame(oneMore.data(), oneMore.size(), info), Status::Truncated);
    EXPECT_EQ(ProbeFrame(nullptr, 0, info), Status::NotAFrame);
    EXPECT_EQ(ProbeFrame(nullptr, 28, info), Status::InvalidArgument);
    vintrel_frame_info cinfo;
    EXPECT_EQ(vintrel_probe(good.data(), good.size(), nullptr), VINTREL_INVALID_ARGUMENT);
    EXPECT_EQ(vintrel_probe(nullptr, 5, &cinfo), VINTREL_INVALID_ARGUMENT);
    EXPECT_EQ(vintrel_probe(good.data(), good.size(), &cinfo), VINTREL_OK);
    // Bytes after the frame are the next frame's, not a reason to refuse.
    std::vector<uint8_t> longer = good;
    longer.resize(100, 0xEE);
    EXPECT_EQ(ProbeFrame(longer.data(), longer.size(), info), Status::Ok);
    EXPECT_EQ(info.frameBytes, 28u);
}

// Every prefix of every fixture, each against a guard page: shorter than the
// frame says is a cut frame when the leading words and the frame header are
// whole, else not a frame, and the probe never faults.
TEST(HostProbe, TruncatedBytesAgainstAGuardPage) {
    for (const Fixture& f : Fixtures()) {
        const size_t n = f.frame.size();
        for (size_t cut : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(27), size_t(28),
                           size_t(29), n / 2, n - 1, n}) {
            GuardedRegion in(cut);
            std::memcpy(in.data(), f.frame.data(), cut);
            FrameInfo info;
            const size_t header = 8 + (size_t(f.frame[8]) << 8 | f.frame[9]);
            const Status expected = cut == n                     ? Status::Ok
                                    : cut >= 28 && cut >= header ? Status::Truncated
                                                                 : Status::NotAFrame;
            EXPECT_EQ(ProbeFrame(in.data(), cut, info), expected) << f.name << " " << cut;
        }
    }
}

// ---------------------------------------------------------------------------
// Geometry and refusals

TEST(HostGeometry, AgreesWithTheDecodeCallForEveryRequest) {
    // Besides the fixtures, two bare headers add dimensions that do not divide evenly. The 7x5
    // frame shrinks to 0x0 at size 3, since 7 >> 3 and 5 >> 3 are both 0.
    std::vector<std::vector<uint8_t>> frames;
    for (const Fixture& f : Fixtures()) frames.push_back(f.frame);
    frames.push_back(headerOnly(1001, 9, 2, 3, 0));
    frames.push_back(headerOnly(7, 5, 3, 1, 15));
    for (const std::vector<uint8_t>& frame : frames) {
        FrameInfo info;
        ASSERT_EQ(ProbeFrame(frame.data(), frame.size(), info), Status::Ok);
        // Sizes from 4 on are there to be refused, and 32 also tests the shift itself: shifting a
        // 32-bit value by 32 is undefined in C++, so the geometry must come out as 0 without doing
        // it.
        for (unsigned s : {0u, 1u, 2u, 3u, 4u, 31u, 32u})
            for (uint32_t c = 0; c <= 4; ++c)
                for (unsigned bits : {0u, 8u, 9u, 10u, 12u, 15u, 16u, 17u}) {
                    const OutputRequest r = makeRequest(s, ColorCoding(c), bits);
                    OutputGeometry g;
                    // The status is not checked before the fields are compared: the geometry has
                    // to be filled in for refused requests too.
                    const Status status = vintrel::GetOutputGeometry(info, r, g);
                    // The expected numbers follow from the bit count alone, even for depths that
                    // are refused: 9 bits and up take two bytes, 0 and 8 take one.
                    const uint32_t spp = info.chromaFormat == 3 ? 4 : 2, bps = bits >= 9 ? 2 : 1;
                    const uint32_t w = s < 32 ? info.width >> s : 0,
                                   h = s < 32 ? info.height >> s : 0;
                    EXPECT_EQ(g.width, w);
                    EXPECT_EQ(g.height, h);
                    EXPECT_EQ(g.samplesPerPixel, spp);
                    EXPECT_EQ(g.bytesPerSample, bps);
                    EXPECT_EQ(g.minRowBytes, w * spp * bps);
                    // Widened to 64 bits before multiplying. For the 1001x9 4:2:2 frame at size 1
                    // and 10 bits: 500 * 2 * 2 = 2000 bytes a row, times 4 rows = 8000.
                    EXPECT_EQ(g.minBufferBytes, uint64_t(h) * w * spp * bps);
                    // The decode call with a pitch that passes the stride checks.
                    const int32_t pitch = int32_t(std::max<uint32_t>(g.minRowBytes, 1));
                    // At least one byte, because an empty vector may hand out a null pointer, and
                    // the decode call refuses that with a different text from the one compared
                    // here.
                    std::vector<uint8_t> out(std::max<uint64_t>(g.minBufferBytes, 1), kMarker);
                    const std::string error = cppDecode(frame, r, out.data(), pitch);
                    // Ties the two interfaces together: a request the geometry accepts must not
                    // make the decode call throw, and a refused one must throw exactly the
                    // status's text.
                    EXPECT_EQ(error, status == Status::Ok ? "" : vintrel::StatusText(status))
                        << s << " " << c << " " << bits;
                }
    }
    FrameInfo info;
    const std::vector<uint8_t> frame = headerOnly(64, 32, 3, 0, 0);
    ASSERT_EQ(ProbeFrame(frame.data(), frame.size(), info), Status::Ok);
    OutputGeometry g;
    // The sweep above covers codings 0 to 4, and 5 is the first value past them. The path is
    // checked here as well, although no size depends on it.
    EXPECT_EQ(vintrel::GetOutputGeometry(info, makeRequest(0, ColorCoding(5), 8), g),
              Status::InvalidArgument);
    OutputRequest badPath = makeRequest(0, YCbCr, 8);
    badPath.path = CodePath(3);
    EXPECT_EQ(vintrel::GetOutputGeometry(info, badPath, g), Status::InvalidArgument);
}

TEST(HostGeometry, BufferBytesForEveryPitch) {
    OutputGeometry g;
    // Every row but the last takes a full pitch, and the last only its pixels: (3 - 1) * 16 + 10 =
    // 42. The sign of the pitch makes no difference.
    g.height = 3, g.minRowBytes = 10;
    EXPECT_EQ(g.BufferBytes(10), 30u);
    EXPECT_EQ(g.BufferBytes(-10), 30u);
    EXPECT_EQ(g.BufferBytes(16), 42u);
    EXPECT_EQ(g.BufferBytes(-16), 42u);
    // The magnitude of INT32_MIN does not fit in an int32_t, so it has to be widened before it is
    // negated; the total, 4294967306, needs 64 bits as well.
    EXPECT_EQ(g.BufferBytes(INT32_MIN), 2ull * 2147483648ull + 10);
    vintrel_geometry c = {};
    c.height = 3, c.min_row_bytes = 10;
    EXPECT_EQ(vintrel_buffer_bytes(&c, -16), 42u);
    EXPECT_EQ(vintrel_buffer_bytes(&c, INT32_MIN), 2ull * 2147483648ull + 10);
    // Without rows the formula's height - 1 would wrap around, so zero height must give 0.
    g.height = 0;
    EXPECT_EQ(g.BufferBytes(16), 0u);
}

// ---------------------------------------------------------------------------
// Decode

// Every fixture, request, pitch and path: the C decode gives the C++ decode call's
// bytes and refusals; bottom-up buffers are passed as the allocation itself.
TEST(HostDecode, SameBytesAsTheDecodeCallForEveryRequest) {
    for (const Fixture& f : Fixtures()) {
        FrameInfo info;
        ASSERT_EQ(ProbeFrame(f.frame.data(), f.frame.size(), info), Status::Ok);
        for (OutputRequest r : requestGrid()) {
            for (CodePath path : {CodePath::SSE2, CodePath::AVX2}) {
                r.path = path;
                OutputGeometry g;
                // The status is left unread on purpose: the sizes are valid for refused requests
                // too, and the refusal itself is compared through the texts below.
                vintrel::GetOutputGeometry(info, r, g);
                const int32_t tight = int32_t(g.minRowBytes);
                // Tight and padded rows, top-down and bottom-up. A row's byte count is even, so
                // just the two padded pitches are odd, and that oddness selects serial decoding
                // further down.
                for (int32_t pitch : {tight, tight + 3, -tight, -(tight + 5)}) {
                    const uint64_t need = g.BufferBytes(pitch);
                    // The spare byte keeps data() non-null when nothing is needed and, being part
                    // of the final comparison, shows a write just past the end.
                    std::vector<uint8_t> expected(need + 1, kMarker), actual(need + 1, kMarker);
                    // The C++ call takes the address of the top row, which with a negative pitch
                    // is the last one in memory. With 3 rows of 10 bytes at pitch -16, need is 42
                    // and the top row starts at 32, so the bottom row starts at 0.
                    uint8_t* top =
                        pitch < 0 ? expected.data() + (need - g.minRowBytes) : expected.data();
                    bool returned = false;
                    const std::string error = cppDecode(f.frame, r, top, pitch, &returned);
                    vintrel_request cr = {};
                    cr.size = r.downscaleLog2, cr.coding = r.coding,
                    cr.bits_per_sample = r.bitsPerSample;
                    cr.path = uint32_t(path), cr.threads = (pitch & 1) ? 1 : 0;
                    vintrel_result result;
                    const int status = vintrel_decode(f.frame.data(), f.frame.size(), &cr,
                                                      actual.data(), size_t(need), pitch, &result);
                    ASSERT_EQ(status, result.status);
                    if (!error.empty()) {
                        EXPECT_EQ(error, vintrel_status_text(status)) << f.name;
                        EXPECT_EQ(result.slices_total, 0u);
                    } else {
                        ASSERT_EQ(status, VINTREL_OK)
                            << f.name << " " << vintrel_status_text(status);
                        EXPECT_TRUE(returned);
                        EXPECT_GT(result.slices_total, 0u);
                        EXPECT_EQ(result.slices_failed, 0u);
                        // The result names the path that ran, not the one asked for: an AVX2
                        // request is reported as SSE2 where the decoder's best target is not AVX2.
                        EXPECT_EQ(result.path,
                                  path == CodePath::AVX2 &&
                                          ProResDecoderInterface::GetMaxOptType() == AVX2
                                      ? uint32_t(VINTREL_PATH_AVX2)
                                      : uint32_t(VINTREL_PATH_SSE2));
                        EXPECT_EQ(result.geometry.min_buffer_bytes, g.minBufferBytes);
                    }
                    // Runs for refusals as well as decodes and compares the whole buffer, so the
                    // padding between rows and the spare byte have to match along with the pixels.
                    ASSERT_TRUE(expected == actual)
                        << f.name << " s " << r.downscaleLog2 << " coding " << r.coding << " bits "
                        << r.bitsPerSample << " pitch " << pitch;
                }
            }
        }
    }
}

// The exact allocation between guard pages, both pitch signs, a byte short
// refused with nothing written.
TEST(HostDecode, WritesOnlyInsideTheAllocation) {
    for (const Fixture& f : Fixtures()) {
        FrameInfo info;
        ASSERT_EQ(ProbeFrame(f.frame.data(), f.frame.size(), info), Status::Ok);
        for (unsigned s : {0u, 3u}) {
            const OutputRequest r = makeRequest(s, YCbCr, 8, CodePath::Auto);
            OutputGeometry g;
            ASSERT_EQ(vintrel::GetOutputGeometry(info, r, g), Status::Ok);
            for (int32_t pitch : {int32_t(g.minRowBytes), -int32_t(g.minRowBytes) - 7}) {
                const size_t need = size_t(g.BufferBytes(pitch));
                // Placing the region at either end of its pages lets a stray write before the
                // first byte or after the last one hit a guard page.
                for (bool atStart : {false, true}) {
                    GuardedRegion out(need, atStart);
                    std::memset(out.data(), kMarker, need);
                    const DecodeResult result =
                        DecodeFrame(f.frame.data(), f.frame.size(), r, out.data(), need, pitch);
                    EXPECT_EQ(result.status, Status::Ok) << f.name;
                    EXPECT_EQ(result.geometry.minBufferBytes, g.minBufferBytes);
                    // The first and last bytes of the allocation are pixels.
                    EXPECT_NE(std::count(out.data(), out.data() + need, kMarker), ptrdiff_t(need));
                }
                // One byte under the requirement must be refused up front. A decode that started
                // and stopped at the limit would leave fewer markers than need.
                std::vector<uint8_t> small(need, kMarker);
                const DecodeResult result =
                    DecodeFrame(f.frame.data(), f.frame.size(), r, small.data(), need - 1, pitch);
                EXPECT_EQ(result.status, Status::BufferTooSmall);
                EXPECT_EQ(std::count(small.begin(), small.end(), kMarker), ptrdiff_t(need));
            }
        }
    }
}

TEST(HostDecode, InvalidArgumentsAndNotAFrameWriteNothing) {
    const Fixture& f = Fixtures().front();
    std::vector<uint8_t> out(1 << 20, kMarker);
    const OutputRequest good = makeRequest(0, YCbCr, 8);
    const int32_t pitch = int32_t(f.width * 2);
    EXPECT_EQ(DecodeFrame(f.frame.data(), f.frame.size(), good, nullptr, out.size(), pitch).status,
              Status::InvalidArgument);
    EXPECT_EQ(DecodeFrame(nullptr, f.frame.size(), good, out.data(), out.size(), pitch).status,
              Status::InvalidArgument);
    EXPECT_EQ(DecodeFrame(nullptr, 0, good, out.data(), out.size(), pitch).status,
              Status::NotAFrame);
    EXPECT_EQ(DecodeFrame(f.frame.data(), f.frame.size(), makeRequest(0, ColorCoding(7), 8),
                          out.data(), out.size(), pitch)
                  .status,
              Status::InvalidArgument);
    OutputRequest badPath = good;
    badPath.path = CodePath(9);
    EXPECT_EQ(
        DecodeFrame(f.frame.data(), f.frame.size(), badPath, out.data(), out.size(), pitch).status,
        Status::InvalidArgument);
    EXPECT_EQ(
        DecodeFrame(f.frame.data(), f.frame.size() - 1, good, out.data(), out.size(), pitch).status,
        Status::Truncated);
    vintrel_result result;
    EXPECT_EQ(vintrel_decode(f.frame.data(), f.frame.size(), nullptr, out.data(), out.size(), pitch,
                             &result),
              VINTREL_INVALID_ARGUMENT);
    EXPECT_EQ(result.status, VINTREL_INVALID_ARGUMENT);
    EXPECT_EQ(std::count(out.begin(), out.end(), kMarker), ptrdiff_t(out.size()));
}

// Partial and nothing decoded, with their slice counts; frames of a file of
// concatenated frames decode one at a time.
TEST(HostDecode, SliceCountsPartialAndNothingDecoded) {
    // 96x32 4:4:4 with alpha, slices of 2 macroblocks: 3 per row, 2 rows.
    const std::vector<uint8_t> whole = syntheticFrame(96, 32, 3, 0, 2);
    // The same frame except for the last slice of the second row, whose luma bytes become zeros.
    // The other five slices must still decode.
    const std::vector<uint8_t> damaged =
        syntheticFrame(96, 32, 3, 0, 2, [](vintrel_test::SliceParts& p) {
            if (p.mbY == 1 && p.indexInRow == 2) p.y.assign(p.y.size(), 0);  // no codeword ends
        });
    const OutputRequest r = makeRequest(0, YCbCr, 16);
    // Four samples of two bytes each make 8 bytes per pixel.
    const int32_t pitch = 96 * 8;
    std::vector<uint8_t> out(size_t(pitch) * 32, kMarker);
    DecodeResult result = DecodeFrame(whole.data(), whole.size(), r, out.data(), out.size(), pitch);
    EXPECT_EQ(result.status, Status::Ok);
    EXPECT_EQ(result.slicesTotal, 6u);
    EXPECT_EQ(result.slicesFailed, 0u);

    // The buffer is refilled before each further check on untouched bytes, because the previous
    // decode left its pixels there.
    std::fill(out.begin(), out.end(), kMarker);
    result = DecodeFrame(damaged.data(), damaged.size(), r, out.data(), out.size(), pitch);
    EXPECT_EQ(result.status, Status::Partial);
    EXPECT_EQ(result.slicesTotal, 6u);
    EXPECT_EQ(result.slicesFailed, 1u);
    // The failed slice's rectangle (columns 64-95 of rows 16-31) keeps the marker.
    for (size_t y = 16; y < 32; ++y)
        for (size_t x = 64 * 8; x < 96 * 8; ++x) ASSERT_EQ(out[y * pitch + x], kMarker);

    // Cut after the slice table: the frame size says so, and every slice's
    // bytes lie past the end.
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + 28 + 8 + 12);
    // The cut keeps 28 bytes of frame header, 8 of picture header and a table of 6 two-byte
    // entries, 48 in all. The size field must say 48, or the frame would be refused as truncated
    // before any slice is looked at.
    cut[0] = cut[1] = cut[2] = 0, cut[3] = uint8_t(cut.size());
    std::fill(out.begin(), out.end(), kMarker);
    result = DecodeFrame(cut.data(), cut.size(), r, out.data(), out.size(), pitch);
    EXPECT_EQ(result.status, Status::NothingDecoded);
    // The slices are still counted from the table although none has data, so the total stays 6 and
    // all of them count as failed.
    EXPECT_EQ(result.slicesTotal, 6u);
    EXPECT_EQ(result.slicesFailed, 6u);
    EXPECT_EQ(std::count(out.begin(), out.end(), kMarker), ptrdiff_t(out.size()));

    // Two frames back to back: the first decodes from its own bytes only, and
    // the second starts at the first's frame_bytes.
    std::vector<uint8_t> file = damaged;
    file.insert(file.end(), whole.begin(), whole.end());
    FrameInfo info;
    ASSERT_EQ(ProbeFrame(file.data(), file.size(), info), Status::Ok);
    ASSERT_EQ(info.frameBytes, damaged.size());
    result = DecodeFrame(file.data(), file.size(), r, out.data(), out.size(), pitch);
    EXPECT_EQ(result.status, Status::Partial);
    result = DecodeFrame(file.data() + info.frameBytes, file.size() - info.frameBytes, r,
                         out.data(), out.size(), pitch);
    EXPECT_EQ(result.status, Status::Ok);
}

// A frame of interlace mode 3 and v = 1 has no slice at all: nothing decoded.
TEST(HostDecode, AFrameWithoutSlicesDecodesNothing) {
    const std::vector<uint8_t> frame = syntheticFrame(32, 1, 2, 3, 0);
    std::vector<uint8_t> out(128, kMarker);
    const DecodeResult result = DecodeFrame(frame.data(), frame.size(), makeRequest(0, YCbCr, 8),
                                            out.data(), out.size(), 64);
    // No slice failed here either, so a failure count of 0 is not enough for Ok: a total of 0 has
    // to be told apart.
    EXPECT_EQ(result.status, Status::NothingDecoded);
    EXPECT_EQ(result.slicesTotal, 0u);
}

namespace {

// Guards writerThreads, since the hook runs in several scheduler threads at once. The test clears
// and reads the set without the lock, which relies on no decode running at that moment.
std::mutex threadsMutex;
std::set<std::thread::id> writerThreads;

// Takes the place of the writer factory and notes which thread asked for a writer. It has to
// return working writers of the right kind for the view and alpha, because the test also compares
// the decoded bytes with a decode made without the hook.
template <OptimizationTarget Target>
std::unique_ptr<vintrel::SliceMacroblockWriter<Target, float>> recordThread(const PixelBuffer& view,
                                                                            unsigned alphaBits,
                                                                            size_t stride) {
    {
        // The inner scope releases the lock before the sleep. Sleeping while holding it would make
        // the threads wait for each other.
        std::lock_guard<std::mutex> lock(threadsMutex);
        writerThreads.insert(std::this_thread::get_id());
    }
    // Long enough per slice for the scheduler to hand slices to every
    // thread it may use.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (view.samplesPerPixel == 2)
        return std::make_unique<vintrel::Slice422MacroblockWriter<Target, float>>(view);
    if (alphaBits == 0)
        return std::make_unique<vintrel::Slice444MacroblockWriter<Target, float>>(view);
    return std::make_unique<vintrel::Slice4444MacroblockWriter<Target, float>>(view, alphaBits,
                                                                               stride);
}

template <OptimizationTarget Target>
std::unique_ptr<vintrel::SliceMacroblockWriter<Target, float>> throwBadAlloc(const PixelBuffer&,
                                                                             unsigned, size_t) {
    throw std::bad_alloc();
}

template <OptimizationTarget Target>
std::unique_ptr<vintrel::SliceMacroblockWriter<Target, float>> throwOther(const PixelBuffer&,
                                                                          unsigned, size_t) {
    // An int is not a std::exception, so only a catch-all handler in the C interface can turn it
    // into a status.
    throw 42;
}

// Installs a hook for each target, as a decode with CodePath::Auto may run on either. The hooks
// are global, so the destructor removes them even when an ASSERT leaves the test early. It stores
// null and not the earlier hooks, so two guards must not overlap.
struct HookGuard {
    template <typename H0, typename H1>
    HookGuard(H0 h0, H1 h1) {
        vintrel::WriterFactoryHooks<SSE2>::hook.store(h0);
        vintrel::WriterFactoryHooks<AVX2>::hook.store(h1);
    }
    ~HookGuard() {
        vintrel::WriterFactoryHooks<SSE2>::hook.store(nullptr);
        vintrel::WriterFactoryHooks<AVX2>::hook.store(nullptr);
    }
};

}  // namespace

// threads 1 decodes in the calling thread only; N uses at most N threads;
// all give the same bytes.
TEST(HostDecode, ThreadCounts) {
    // 32x16 macroblocks in slices of two make 256 slices. With the hook's 200 microseconds in
    // each, there is enough work for several threads to join in.
    const std::vector<uint8_t> frame = syntheticFrame(512, 256, 2, 0, 0);
    const int32_t pitch = 512 * 2;
    std::vector<uint8_t> reference(size_t(pitch) * 256, kMarker);
    // Decoded before the hooks are installed and on the SSE2 path, while the runs below use Auto,
    // so the comparison also covers the path chosen there.
    ASSERT_EQ(DecodeFrame(frame.data(), frame.size(), makeRequest(0, YCbCr, 8), reference.data(),
                          reference.size(), pitch)
                  .status,
              Status::Ok);
    const HookGuard hooks(recordThread<SSE2>, recordThread<AVX2>);
    for (unsigned threads : {1u, 2u, 3u, 0u}) {
        writerThreads.clear();
        std::vector<uint8_t> out(reference.size(), kMarker);
        const DecodeResult result = DecodeFrame(frame.data(), frame.size(),
                                                makeRequest(0, YCbCr, 8, CodePath::Auto, threads),
                                                out.data(), out.size(), pitch);
        EXPECT_EQ(result.status, Status::Ok);
        EXPECT_TRUE(out == reference) << threads;
        // One thread must be exactly the calling one. For larger counts only the upper limit can
        // be tested, as the scheduler may use fewer, and 0 sets no limit to check.
        if (threads == 1) {
            EXPECT_EQ(writerThreads, std::set<std::thread::id>{std::this_thread::get_id()});
        } else if (threads > 1) {
            EXPECT_LE(writerThreads.size(), threads);
        }
    }
}

// Allocation failure and any other exception inside the slice tasks: the C++
// decode throws std::bad_alloc, the C decode returns a status.
TEST(HostDecode, ExceptionsBecomeStatusesInC) {
    const Fixture& f = Fixtures().front();
    FrameInfo info;
    ASSERT_EQ(ProbeFrame(f.frame.data(), f.frame.size(), info), Status::Ok);
    // Eight bytes a pixel is the most an output can need, and the pitch of four bytes a pixel used
    // below is enough for 8-bit samples in either chroma format. The calls therefore get past the
    // buffer checks and reach the throwing hooks.
    std::vector<uint8_t> out(size_t(f.width) * f.height * 8, kMarker);
    vintrel_request cr = {};
    cr.bits_per_sample = 8;
    for (unsigned threads : {0u, 1u, 4u}) {
        cr.threads = threads;
        {
            // Each guard has its own block, so the first pair of hooks is gone before the second
            // is installed.
            const HookGuard hooks(throwBadAlloc<SSE2>, throwBadAlloc<AVX2>);
            EXPECT_THROW(DecodeFrame(f.frame.data(), f.frame.size(),
                                     makeRequest(0, YCbCr, 8, CodePath::Auto, threads), out.data(),
                                     out.size(), int32_t(f.width * 4)),
                         std::bad_alloc);
            vintrel_result result;
            EXPECT_EQ(vintrel_decode(f.frame.data(), f.frame.size(), &cr, out.data(), out.size(),
                                     int32_t(f.width * 4), &result),
                      VINTREL_OUT_OF_MEMORY);
            EXPECT_EQ(result.status, VINTREL_OUT_OF_MEMORY);
        }
        {
            const HookGuard hooks(throwOther<SSE2>, throwOther<AVX2>);
            // The result pointer may be null; the outcome then comes through the return value
            // alone.
            EXPECT_EQ(vintrel_decode(f.frame.data(), f.frame.size(), &cr, out.data(), out.size(),
                                     int32_t(f.width * 4), nullptr),
                      VINTREL_INTERNAL_ERROR);
        }
    }
}

// ---------------------------------------------------------------------------
// Statuses, and what the C++ decode call now answers

TEST(HostStatus, FixedTextsForEveryStatus) {
    std::set<std::string> texts;
    for (int s = VINTREL_OK; s <= VINTREL_REFUSED_FORMAT; ++s) {
        const std::string text = vintrel_status_text(s);
        EXPECT_EQ(text, vintrel::StatusText(Status(s)));
        EXPECT_FALSE(text.empty());
        texts.insert(text);
    }
    EXPECT_EQ(texts.size(), size_t(VINTREL_REFUSED_FORMAT + 1));
    EXPECT_STREQ(vintrel_status_text(VINTREL_REFUSED_RGB_FOR_422),
                 "RGB output for 4:2:2 frames is not supported by ProRes decoder.");
    EXPECT_STREQ(vintrel_status_text(VINTREL_REFUSED_LINE_STRIDE),
                 "ProRes decoder: insufficient line stride given.");
    EXPECT_STREQ(vintrel_status_text(VINTREL_REFUSED_DOWNSCALE),
                 "ProRes decoder: unsupported downscale factor.");
    EXPECT_STREQ(vintrel_status_text(VINTREL_REFUSED_REDUCED_DEEP),
                 "ProRes decoder: reduced-size output deeper than 8 bits is not supported for this "
                 "color coding.");
    EXPECT_STREQ(vintrel_status_text(VINTREL_REFUSED_INTERLACED_STRIDE),
                 "ProRes decoder: line stride too large for interlaced output.");
    EXPECT_STREQ(vintrel_status_text(VINTREL_REFUSED_BIT_DEPTH),
                 "Unsupported bit depth in PixelBuffer");
    EXPECT_STREQ(vintrel_status_text(VINTREL_REFUSED_FORMAT),
                 "ProRes decoder: the output format does not fit this frame.");
    EXPECT_STREQ(vintrel_status_text(-1), "unknown status");
    EXPECT_STREQ(vintrel_status_text(16), "unknown status");
    EXPECT_STREQ(vintrel_version(), "1.2.0");
    for (int s = -1; s <= 16; ++s)
        EXPECT_EQ(vintrel_status_is_error(s) != 0, s != VINTREL_OK && s != VINTREL_PARTIAL) << s;
}

// The C++ decode call says false when nothing was written, and refuses null
// pointers before touching anything.
TEST(HostStatus, DecodeCallSaysWhetherAnythingDecoded) {
    const Fixture& f = Fixtures().front();
    // Two bytes a pixel fit only 4:2:2 output at 8 bits, so this test needs the first fixture to
    // be 4:2:2. A 4:4:4 frame takes four samples a pixel and would not fit the pitch.
    std::vector<uint8_t> out(size_t(f.width) * f.height * 2, kMarker);
    const int32_t pitch = int32_t(f.width * 2);
    auto call = [&](const unsigned char* bits, uint64_t size, void* dest) {
        return ProResDecoderInterface::DecompressFrameFromBits(bits, size, 0, YCbCr, 8, dest, pitch,
                                                               SSE2);
    };
    const std::vector<uint8_t> tooShort = {0, 0, 0};
    // A complete header whose size field still promises the whole fixture. Such truncated input
    // makes the call return false; it is not reported as an exception.
    const std::vector<uint8_t> header(f.frame.begin(), f.frame.begin() + 28);
    EXPECT_FALSE(call(nullptr, 0, out.data()));
    EXPECT_FALSE(call(tooShort.data(), tooShort.size(), out.data()));
    EXPECT_FALSE(call(header.data(), header.size(), out.data()));
    EXPECT_EQ(std::count(out.begin(), out.end(), kMarker), ptrdiff_t(out.size()));
    EXPECT_TRUE(call(f.frame.data(), f.frame.size(), out.data()));

    auto what = [&](const unsigned char* bits, uint64_t size, void* dest) -> std::string {
        try {
            call(bits, size, dest);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        // Reached when the call did not throw, whatever it returned, so an empty text would fail
        // each comparison below.
        return "";
    };
    // The four calls fix the order of the checks: missing frame data is named before a missing
    // destination, but only when the size is nonzero. Null with size 0 counts as empty input, so
    // the last call gets as far as the destination check.
    EXPECT_EQ(what(f.frame.data(), f.frame.size(), nullptr),
              "ProRes decoder: no destination buffer given.");
    EXPECT_EQ(what(nullptr, 28, out.data()), "ProRes decoder: no frame data given.");
    EXPECT_EQ(what(nullptr, 28, nullptr), "ProRes decoder: no frame data given.");
    EXPECT_EQ(what(nullptr, 0, nullptr), "ProRes decoder: no destination buffer given.");
}
