// SPDX-License-Identifier: BSD-2-Clause
// Frame header parsing, output set-up and the refusals, through the public
// entry point and the frame inspector; the picture's split of a macroblock
// row into slices.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "decode/frame.h"
#include "decode/picture.h"
#include "vintrel/vintrel.h"

namespace {

// A frame header with no picture: 8 leading bytes, then `headerSize` header
// bytes (at least the 20 fixed ones, plus any matrices).
struct HeaderBytes {
    // The defaults describe a 1920x1080 frame in chroma format 2, which the description test
    // prints as 4:2:2. Sizes go into two bytes each, so a width or height above 65535 would lose
    // its upper bits without notice.
    uint32_t width = 1920, height = 1080;
    uint32_t chromaFormat = 2, interlaceMode = 0, alphaChannelType = 0;
    uint32_t primaries = 1, transfer = 1, matrix = 1;
    bool lumaMatrix = false, chromaMatrix = false;
    uint8_t lumaValue = 4, chromaValue = 4;
    // Fields are written first, then the optional matrices are appended, and the total size goes
    // in last because it depends on what was appended. Multi-byte values are stored high byte
    // first.
    std::vector<uint8_t> build() const {
        std::vector<uint8_t> b(8 + 20);
        // The two bools add as integers, so the header size is 20, 84 or 148 bytes.
        const uint32_t headerSize = 20 + 64 * (lumaMatrix + chromaMatrix);
        b[4] = 'i', b[5] = 'c', b[6] = 'p', b[7] = 'f';
        // This pointer looks into the vector's storage, which the inserts below may move. Writes
        // through it must therefore stay ahead of them; the size is written afterwards through the
        // vector itself.
        uint8_t* h = b.data() + 8;
        h[0] = uint8_t(headerSize >> 8), h[1] = uint8_t(headerSize);
        h[8] = uint8_t(width >> 8), h[9] = uint8_t(width);
        h[10] = uint8_t(height >> 8), h[11] = uint8_t(height);
        // Chroma format takes the top two bits and interlace mode starts at bit 2: format 3 with
        // mode 2 gives 192 + 8 = 0xC8.
        h[12] = uint8_t(chromaFormat << 6 | interlaceMode << 2);
        h[14] = uint8_t(primaries), h[15] = uint8_t(transfer), h[16] = uint8_t(matrix);
        h[17] = uint8_t(alphaChannelType);
        // Bit 1 announces the luma matrix and bit 0 the chroma matrix. The inserts below must keep
        // luma first, since with both flags set the matrices are told apart by position alone.
        h[19] = uint8_t((lumaMatrix ? 2 : 0) | (chromaMatrix ? 1 : 0));
        if (lumaMatrix) b.insert(b.end(), 64, lumaValue);
        if (chromaMatrix) b.insert(b.end(), 64, chromaValue);
        // The size counts the 8 leading bytes too: 28 with no matrix, 92 with one, 156 with both.
        const uint32_t size = uint32_t(b.size());
        b[0] = uint8_t(size >> 24), b[1] = uint8_t(size >> 16), b[2] = uint8_t(size >> 8),
        b[3] = uint8_t(size);
        return b;
    }
};

// The arguments of a decode call other than the frame and the destination. The default stride of
// 7680 bytes is the least one for the default frame at 10 bits: 1920 pixels, two samples each, two
// bytes a sample.
struct Request {
    unsigned s = 0;
    ColorCoding coding = YCbCr;
    unsigned bits = 10;
    int32_t rowBytes = 1920 * 2 * 2;
    OptimizationTarget target = SSE2;
};

// The text of the exception the call throws, or "" when it returns. These
// inputs end at or inside the frame header: no slice decodes and nothing is
// written, so a call that returns says false.
std::string decodeError(const std::vector<uint8_t>& frame, const Request& r, void* dest) {
    try {
        // EXPECT is needed here, since ASSERT returns without a value and would not compile in a
        // function that returns a string.
        EXPECT_FALSE(ProResDecoderInterface::DecompressFrameFromBits(
            frame.data(), frame.size(), r.s, r.coding, r.bits, dest, r.rowBytes, r.target));
        return "";
    } catch (const std::exception& e) {
        // Standard exceptions alone become text; a throw of another type leaves this helper and
        // fails the test.
        return e.what();
    }
}

// The tests compare these texts whole, so rewording a message in the library means changing it
// here as well.
const char* kRGB422 = "RGB output for 4:2:2 frames is not supported by ProRes decoder.";
const char* kStride = "ProRes decoder: insufficient line stride given.";
const char* kDownscale = "ProRes decoder: unsupported downscale factor.";
const char* kReducedDeep =
    "ProRes decoder: reduced-size output deeper than 8 bits is not supported for this color "
    "coding.";
const char* kInterlacedStride = "ProRes decoder: line stride too large for interlaced output.";
const char* kDepth = "Unsupported bit depth in PixelBuffer";

}  // namespace

TEST(Frame, RefusalsComeInOrderAndLeaveTheBufferUntouched) {
    struct Case {
        const char* name;
        HeaderBytes header;
        Request request;
        // Null means that the call must return without a throw.
        const char* error;
    };
    HeaderBytes h422;
    HeaderBytes h444;
    h444.chromaFormat = 3;
    // With alpha type 2, reduced-size YCbCr output passes at 16 bits, while the 4:4:4 header
    // without alpha is refused for that depth. At 10 and 15 bits the alpha header is refused too.
    HeaderBytes h4444 = h444;
    h4444.alphaChannelType = 2;
    // Chroma format 0 shows that the RGB refusal does not extend to whatever is not 4:4:4: the
    // same ARGB request passes here.
    HeaderBytes h422cf0 = h422;
    h422cf0.chromaFormat = 0;
    // Interlaced output is limited by twice the stride, which must fit a signed 32-bit value.
    // 0x40000000 doubles to 0x80000000 and is refused; -0x40000000 doubles to exactly INT32_MIN
    // and passes; -0x40000001 falls just outside. A progressive frame takes 0x40000000 without
    // complaint.
    HeaderBytes interlaced = h422;
    interlaced.interlaceMode = 1;
    // The stride check counts mode 3 as interlaced, although the description test below expects
    // the word progressive for it.
    HeaderBytes mode3 = h422;
    mode3.interlaceMode = 3;
    // The target stays at its default, so this table runs on SSE2 alone. Least strides follow from
    // the reduced width: at eighth size, 1920 / 8 = 240 pixels of two 8-bit samples need 480
    // bytes, while full-size 4:4:4 at 16 bits needs 1920 * 8 = 15360. The sign of a stride does
    // not count towards this minimum.
    auto req = [](unsigned s, ColorCoding c, unsigned bits, int32_t rowBytes) {
        Request r;
        r.s = s, r.coding = c, r.bits = bits, r.rowBytes = rowBytes;
        return r;
    };
    // Several rows break two rules at once and so pin the order of the checks: the RGB refusal
    // comes before the stride, the stride before the downscale factor, and the depth after the
    // stride, the downscale factor and the interlaced stride. Reordering the checks in the decoder
    // changes which message these rows get.
    const Case cases[] = {
        {"argb 4:2:2 even with small stride", h422, req(0, FullRangeARGB, 8, 1), kRGB422},
        {"video argb 4:2:2", h422, req(0, VideoRangeARGB, 10, 7680), kRGB422},
        {"argb chroma format 0 is not refused", h422cf0, req(0, FullRangeARGB, 10, 7680), nullptr},
        {"least stride passes", h422, req(0, YCbCr, 10, 7680), nullptr},
        {"negative least stride passes", h422, req(0, YCbCr, 10, -7680), nullptr},
        {"one byte short", h422, req(0, YCbCr, 10, 7679), kStride},
        {"eighth size 8 bit needs 480", h422, req(3, YCbCr, 8, 480), nullptr},
        {"eighth size 8 bit 479", h422, req(3, YCbCr, 8, 479), kStride},
        {"most negative stride", h422, req(0, YCbCr, 10, INT32_MIN), nullptr},
        {"depth 9 counts two bytes", h422, req(0, YCbCr, 9, 3839), kStride},
        {"4:4:4 stride", h444, req(0, YCbCr, 16, 1920 * 8 - 1), kStride},
        {"stride before downscale", h422, req(4, YCbCr, 8, 10), kStride},
        {"downscale 4", h422, req(4, YCbCr, 8, 7680), kDownscale},
        {"downscale 31", h422, req(31, YCbCr, 8, 7680), kDownscale},
        {"downscale 40", h422, req(40, YCbCr, 8, 7680), kDownscale},
        {"4:4:4 argb deep half", h444, req(1, FullRangeARGB, 10, 7680), kReducedDeep},
        {"4:4:4 ycbcr deep half", h444, req(1, YCbCr, 16, 7680), kReducedDeep},
        {"4:4:4 reduced deep", h444, req(2, YCbCr444ReducedDeep, 15, 7680), nullptr},
        {"4:4:4 422-deep coding", h444, req(2, YCbCr422ReducedDeep, 10, 7680), kReducedDeep},
        {"4:4:4:4 ycbcr 16 bit", h4444, req(3, YCbCr, 16, 7680), nullptr},
        {"4:4:4:4 ycbcr 10 bit", h4444, req(1, YCbCr, 10, 7680), kReducedDeep},
        {"4:4:4:4 ycbcr 15 bit", h4444, req(1, YCbCr, 15, 7680), kReducedDeep},
        {"4:2:2 ycbcr deep", h422, req(1, YCbCr, 10, 7680), kReducedDeep},
        {"4:2:2 reduced deep", h422, req(1, YCbCr422ReducedDeep, 10, 7680), nullptr},
        {"4:2:2 reduced 8 bit any coding", h422, req(2, YCbCr, 8, 7680), nullptr},
        {"reduced depth 12 refused at set-up", h422, req(1, YCbCr, 12, 7680), kDepth},
        {"full size depth 12", h422, req(0, YCbCr, 12, 7680), kDepth},
        {"depth 0", h444, req(0, YCbCr, 0, 7680), kDepth},
        {"depth 7", h4444, req(0, FullRangeARGB, 7, 7680), kDepth},
        {"depth 9", h422, req(0, YCbCr, 9, 7680), kDepth},
        {"depth 17", h422, req(2, YCbCr, 17, 7680), kDepth},
        {"depth 12 after the stride", h422, req(0, YCbCr, 12, 7679), kStride},
        {"depth 12 after the downscale factor", h422, req(4, YCbCr, 12, 7680), kDownscale},
        {"depth 12 after the interlaced stride", interlaced, req(0, YCbCr, 12, 0x40000000),
         kInterlacedStride},
        {"interlaced huge stride", interlaced, req(0, YCbCr, 10, 0x40000000), kInterlacedStride},
        {"interlaced huge negative stride", interlaced, req(0, YCbCr, 10, -0x40000001),
         kInterlacedStride},
        {"interlaced most negative half", interlaced, req(0, YCbCr, 10, -0x40000000), nullptr},
        {"mode 3 huge stride", mode3, req(0, YCbCr, 10, 0x40000000), kInterlacedStride},
        {"progressive huge stride", h422, req(0, YCbCr, 10, 0x40000000), nullptr},
    };
    for (const Case& c : cases) {
        // The buffer is far smaller than the output described by the request. That works because
        // these frames end with their header, so even the accepted requests have no slice to
        // write.
        unsigned char sentinel[64];
        std::memset(sentinel, 0x5A, sizeof sentinel);
        const std::string error = decodeError(c.header.build(), c.request, sentinel);
        // The null marker is turned into an empty string first, because comparing a std::string
        // with a null pointer is undefined.
        EXPECT_EQ(error, c.error ? c.error : "") << c.name;
        for (unsigned char byte : sentinel) ASSERT_EQ(byte, 0x5A) << c.name;
    }
}

TEST(Frame, HeaderFieldsMatricesAndWeights) {
    HeaderBytes h;
    h.width = 1001, h.height = 577, h.chromaFormat = 3, h.interlaceMode = 2, h.alphaChannelType = 1;
    h.primaries = 9, h.transfer = 16, h.matrix = 6;
    struct MatrixCase {
        bool luma, chroma;
        float lumaWeight, chromaWeight;
    } matrixCases[] = {{false, false, 0.5f, 0.5f},
                       {true, false, 3.0f, 3.0f},
                       {false, true, 0.5f, 0.875f},
                       {true, true, 3.0f, 0.875f}};
    for (const MatrixCase& m : matrixCases) {
        h.lumaMatrix = m.luma, h.chromaMatrix = m.chroma;
        h.lumaValue = 24, h.chromaValue = 7;
        const std::vector<uint8_t> bytes = h.build();
        const vintrel::DecodeRequest request{YCbCr, 16, false, 1, SSE2};
        unsigned char dest[4];
        const vintrel::Frame parsed = vintrel::prepareFrame(
            vintrel::Bitstream{bytes.data(), bytes.size()}, request, dest, 1001 * 8);
        const vintrel::Frame* f = &parsed;
        EXPECT_EQ(f->frameIdentifier, 0x69637066u);
        EXPECT_EQ(f->horizontalSize, 1001u);
        EXPECT_EQ(f->verticalSize, 577u);
        EXPECT_EQ(f->chromaFormat, 3u);
        EXPECT_EQ(f->interlaceMode, 2u);
        EXPECT_EQ(f->alphaChannelType, 1u);
        for (int i = 0; i < 64; ++i) {
            ASSERT_EQ(f->lumaWeights[i], m.lumaWeight);
            ASSERT_EQ(f->chromaWeights[i], m.chromaWeight);
        }
        const PixelBuffer& o = f->output;
        EXPECT_EQ(o.width, 500u);
        EXPECT_EQ(o.height, 288u);
        EXPECT_EQ(o.frameHeight, 577u);
        EXPECT_EQ(o.baseAddress, dest);
        EXPECT_EQ(o.rowBytes, 1001 * 8);
        EXPECT_EQ(o.samplesPerPixel, 4u);
        EXPECT_EQ(o.bitsPerSample, 16u);
        EXPECT_EQ(o.colorPrimaries, 9u);
        EXPECT_EQ(o.transferCharacteristic, 16u);
        EXPECT_EQ(o.matrixCoefficients, 6u);
        EXPECT_EQ(o.alphaChannelType, 1u);
        EXPECT_EQ(o.endianness, 3u);
        EXPECT_EQ(o.downscaleLog2, 1u);
    }
}

// Every prefix of a frame, including one cut inside the matrices, is read
// only within its bytes (an exactly sized heap copy, so AddressSanitizer sees
// any over-read) and decodes without a throw.
TEST(Frame, TruncatedFramesNeverReadPastTheirEnd) {
    HeaderBytes h;
    h.lumaMatrix = h.chromaMatrix = true;
    const std::vector<uint8_t> full = h.build();
    // The buffer is twice what the 8-bit 4:2:2 output below needs, and it is shared by all passes,
    // as its contents are not checked.
    std::vector<unsigned char> dest(1920 * 4 * 1080);
    // The lengths run from 0 to 160. The last four go beyond the 156-byte frame, so that a few
    // bytes follow the header where picture data would start.
    for (size_t n = 0; n <= full.size() + 4; ++n) {
        std::unique_ptr<unsigned char[]> copy(new unsigned char[n ? n : 1]);
        std::memcpy(copy.get(), full.data(), n < full.size() ? n : full.size());
        // The new array is not initialised, so the tail past the real frame is cleared to make
        // those passes repeatable.
        if (n > full.size()) std::memset(copy.get() + full.size(), 0, n - full.size());
        for (OptimizationTarget t : {SSE2, AVX2}) {
            // Length 0 is passed with a null pointer, which covers the empty input as a caller
            // might hand it over.
            EXPECT_NO_THROW(ProResDecoderInterface::DecompressFrameFromBits(
                n ? copy.get() : nullptr, n, 0, YCbCr, 8, dest.data(), 1920 * 2, t))
                << n;
        }
    }
}

struct DescribeDecodedFrameAccess {
    // The description is collected in a string so that the tests can compare it whole, including
    // the final newline.
    static std::string describe(const vintrel::Frame& f) {
        std::ostringstream out;
        ProResDecoderInterface::describeDecodedFrame(f, out);
        return out.str();
    }
};

TEST(Frame, DescriptionLine) {
    struct Case {
        uint32_t interlace, chroma, alpha, coding, endianness;
        const char* text;
    } cases[] = {
        {0, 2, 0, YCbCr, 2,
         "Decoded 1920x1080 progressive 4:2:2 frame to 1-1-1 CbY'CrY' frame buffer with 10-bit "
         "little endian samples\n"},
        {1, 3, 1, FullRangeARGB, 1,
         "Decoded 1920x1080 interlaced (top field first) 4:4:4 frame (with 8-bit alpha) to 1-1-1 "
         "full-range ARGB frame buffer with 10-bit big endian samples\n"},
        {2, 3, 2, VideoRangeARGB, 3,
         "Decoded 1920x1080 interlaced (bottom field first) 4:4:4 frame (with 16-bit alpha) to "
         "1-1-1 video-range ARGB frame buffer with 10-bit native endian samples\n"},
        {3, 3, 0, YCbCr, 0,
         "Decoded 1920x1080 progressive 4:4:4 frame (without alpha) to 1-1-1 AY'CbCr frame buffer "
         "with 10-bit no-endian samples\n"},
        {0, 3, 3, YCbCr444ReducedDeep, 7,
         "Decoded 1920x1080 progressive 4:4:4 frame (without alpha) to 1-1-1 AY'CbCr frame buffer "
         "with 10-bit no-endian samples\n"},
        {0, 3, 0, YCbCr422ReducedDeep, 3,
         "Decoded 1920x1080 progressive 4:4:4 frame (without alpha) to 1-1-1 AY'CbCr frame buffer "
         "with 10-bit native endian samples\n"},
        {0, 1, 0, FullRangeARGB, 3,
         "Decoded 1920x1080 progressive 4:2:2 frame to 1-1-1 CbY'CrY' frame buffer with 10-bit "
         "native endian samples\n"},
    };
    for (const Case& c : cases) {
        HeaderBytes h;
        h.interlaceMode = c.interlace, h.chromaFormat = c.chroma, h.alphaChannelType = c.alpha;
        const std::vector<uint8_t> bytes = h.build();
        const vintrel::DecodeRequest request{ColorCoding(c.coding), 10, false, 0, SSE2};
        unsigned char dest[4];
        vintrel::Frame f = vintrel::prepareFrame(vintrel::Bitstream{bytes.data(), bytes.size()},
                                                 request, dest, 1920 * 8);
        f.output.endianness = c.endianness;
        EXPECT_EQ(DescribeDecodedFrameAccess::describe(f), c.text);
    }
}

TEST(Picture, SliceWidthsArePowersOfTwoNeverGrowing) {
    // A row is filled with the largest width that still fits, starting from 1 << log2. For 45
    // columns and log2 3, five slices of 8 cover 40 and the remaining 5 split into 4 and 1. For 7
    // columns no 8 fits, leaving 4, 2 and 1; zero columns give no slices.
    struct Case {
        uint32_t mbColumns, log2;
        std::vector<uint32_t> widths;
    } cases[] = {
        {45, 3, {8, 8, 8, 8, 8, 4, 1}},
        {45, 2, {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 1}},
        {120, 3, {8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8}},
        {7, 3, {4, 2, 1}},
        {1, 0, {1}},
        {0, 3, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vintrel::splitRowIntoSlices(c.mbColumns, c.log2), c.widths) << c.mbColumns;
}

// The depth refusal comes from output set-up, so frames whose slices write
// nothing refuse it too: a 7-pixel-wide frame at eighth size, an empty input,
// one shorter than a frame header. Supported depths pass on the same frames.
TEST(Frame, AnUnsupportedDepthIsRefusedEvenWhenNoSliceWouldWrite) {
    HeaderBytes narrow;
    // Seven pixels shifted down by 3 leave a width of zero.
    narrow.width = 7, narrow.height = 40;
    const std::vector<uint8_t> narrowFrame = narrow.build();
    const std::vector<uint8_t> empty;
    // Ten bytes: the input stops right after the header size, well short of the 20 fixed header
    // bytes.
    const std::vector<uint8_t> shortInput = {0, 0, 0, 12, 'i', 'c', 'p', 'f', 0, 20};
    struct Case {
        const char* name;
        // This is a reference, so the three vectors above must outlive the table.
        const std::vector<uint8_t>& frame;
        unsigned s;
    } cases[] = {{"7 wide, eighth size", narrowFrame, 3},
                 {"empty input", empty, 0},
                 {"short input", shortInput, 0}};
    for (const Case& c : cases) {
        for (unsigned bits : {0u, 7u, 9u, 12u, 17u, 8u, 10u, 15u, 16u}) {
            for (OptimizationTarget t : {SSE2, AVX2}) {
                unsigned char sentinel[64];
                std::memset(sentinel, 0x5A, sizeof sentinel);
                Request r;
                // A stride of 64 covers a full 7-pixel row of two 16-bit samples, 28 bytes, so the
                // stride check cannot hide the depth refusal.
                r.s = c.s, r.bits = bits, r.rowBytes = 64, r.target = t;
                // Plain YCbCr at reduced size would be refused at 10 bits for its coding, as the
                // table of refusals shows. The reduced-deep coding lets the supported depths
                // through.
                r.coding = c.s ? YCbCr422ReducedDeep : YCbCr;
                const bool supported = bits == 8 || bits == 10 || bits == 15 || bits == 16;
                EXPECT_EQ(decodeError(c.frame, r, sentinel), supported ? "" : kDepth)
                    << c.name << " " << bits;
                for (unsigned char byte : sentinel) ASSERT_EQ(byte, 0x5A) << c.name << " " << bits;
            }
        }
    }
}
