// SPDX-License-Identifier: BSD-2-Clause
// Alpha at reduced sizes, on request: each reduced pixel's A against a box
// filter of the full-size decode's alpha (per field for interlaced frames,
// partial boxes where a field's extra reduced row reaches past its lines), on
// the 8- and 16-bit alpha fixtures and synthetic frames of every interlace
// mode, at every size, coding and depth the frame's reduced sizes allow. The
// default stays opaque, the other samples never change, and both paths give
// the same A.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/test_encoder.h"
#include "vintrel/host.h"
#include "vintrel/vintrel_c.h"

using vintrel::CodePath;
using vintrel::FrameInfo;
using vintrel::OutputGeometry;
using vintrel::OutputRequest;
using vintrel::Status;

namespace {

constexpr uint8_t kMarker = 0x3C;

struct Image {
    OutputGeometry g;
    std::vector<uint8_t> bytes;
    uint32_t sample(uint32_t x, uint32_t y, uint32_t c) const {
        const size_t at = (size_t(y) * g.width + x) * g.samplesPerPixel + c;
        if (g.bytesPerSample == 1) return bytes[at];
        uint16_t v;
        std::memcpy(&v, bytes.data() + 2 * at, 2);
        return v;
    }
};

Image decode(const std::vector<uint8_t>& frame, unsigned s, ColorCoding coding, unsigned bits,
             bool reducedAlpha, CodePath path = CodePath::SSE2) {
    FrameInfo info;
    EXPECT_EQ(vintrel::ProbeFrame(frame.data(), frame.size(), info), Status::Ok);
    OutputRequest r;
    r.downscaleLog2 = s, r.coding = coding, r.bitsPerSample = bits, r.path = path,
    r.reducedAlpha = reducedAlpha;
    Image img;
    EXPECT_EQ(vintrel::GetOutputGeometry(info, r, img.g), Status::Ok);
    img.bytes.assign(img.g.minBufferBytes, kMarker);
    const vintrel::DecodeResult result =
        vintrel::DecodeFrame(frame.data(), frame.size(), r, img.bytes.data(), img.bytes.size(),
                             int32_t(img.g.minRowBytes));
    EXPECT_EQ(result.status, Status::Ok);
    return img;
}

// The codings and depths of every reduced size of a 4:4:4 frame with alpha.
struct Output {
    ColorCoding coding;
    unsigned bits;
};
const Output kReducedOutputs[] = {{YCbCr, 8},
                                  {FullRangeARGB, 8},
                                  {VideoRangeARGB, 8},
                                  {YCbCr444ReducedDeep, 8},
                                  {YCbCr444ReducedDeep, 10},
                                  {YCbCr444ReducedDeep, 15},
                                  {YCbCr444ReducedDeep, 16},
                                  {YCbCr, 16}};

struct Frame {
    std::string name;
    std::vector<uint8_t> bytes;
};

std::vector<Frame> alphaFrames() {
    std::vector<Frame> out;
    for (const vintrel_test::Fixture& f : vintrel_test::Fixtures())
        if (f.alphaBits) out.push_back({f.name, f.frame});
    // Synthetic frames of every interlace mode with odd and even heights and
    // widths that end inside a macroblock.
    struct Shape {
        uint32_t width, height, interlace, alpha;
    } shapes[] = {{40, 37, 1, 1}, {40, 37, 2, 2}, {56, 72, 1, 2},
                  {33, 44, 3, 1}, {24, 21, 0, 2}, {72, 19, 2, 1}};
    for (const Shape& sh : shapes) {
        vintrel_test::FrameSpec spec;
        spec.width = sh.width, spec.height = sh.height, spec.chromaFormat = 3;
        spec.interlaceMode = sh.interlace, spec.alphaChannelType = sh.alpha;
        spec.log2DesiredSliceSizeInMB = 1;
        spec.coefficients = [](const vintrel_test::BlockId& b, int16_t* c) {
            for (int i = 0; i < 64; ++i) c[i] = 0;
            c[0] = int16_t(int(b.mbX * 13 + b.mbY * 29 + b.component * 7) % 120 - 60);
        };
        const uint32_t mask = sh.alpha == 1 ? 0xFF : 0xFFFF;
        spec.alpha = [mask](unsigned picture, unsigned x, unsigned y) {
            return ((x * 2654435761u) ^ (y * 40503u) ^ (picture * 977u)) & mask;
        };
        out.push_back({"synthetic " + std::to_string(sh.width) + "x" + std::to_string(sh.height) +
                           " mode " + std::to_string(sh.interlace) + " alpha " +
                           std::to_string(sh.alpha),
                       vintrel_test::EncodeFrame(spec)});
    }
    return out;
}

}  // namespace

// |A - box mean of the full-size A| < maxSample / (2 divisor) + 1.5: the
// full-size values are floor(a x maxSample / divisor) and lose up to one unit
// each before they are averaged, while the reduced pixel scales the rounded
// mean of the stream values (half a stream step of rounding). Where
// maxSample equals the divisor (8-bit alpha at 8 bits, 16-bit alpha at 16
// bits) the two are the same integer and must agree exactly.
TEST(ReducedAlpha, BoxMeanOfTheFullSizeAlphaAtEverySize) {
    for (const Frame& f : alphaFrames()) {
        FrameInfo info;
        ASSERT_EQ(vintrel::ProbeFrame(f.bytes.data(), f.bytes.size(), info), Status::Ok);
        const uint32_t divisor = info.alphaScaleBits == 16 ? 65535 : 255;
        const uint32_t v = info.height;
        for (const Output& o : kReducedOutputs) {
            const Image full = decode(f.bytes, 0, o.coding, o.bits, false);
            const uint32_t maxSample = o.bits == 8    ? 255
                                       : o.bits == 10 ? 1023
                                       : o.bits == 15 ? 32768
                                                      : 65535;
            for (unsigned s = 1; s <= 3; ++s) {
                const Image red = decode(f.bytes, s, o.coding, o.bits, true);
                const uint32_t side = 1u << s;
                for (uint32_t y = 0; y < red.g.height; ++y) {
                    // The output row's picture (field), its row in that
                    // picture and the picture's lines.
                    uint32_t parity = 0, row = y, lines = v, step = 1;
                    if (info.interlaceMode == 1 || info.interlaceMode == 2) {
                        parity = y & 1, row = y >> 1, lines = parity ? v >> 1 : (v + 1) >> 1,
                        step = 2;
                    } else if (info.interlaceMode == 3) {
                        // Mode 3 fills every other row only, (v >> 1) >> s of them.
                        if ((y & 1) || (y >> 1) >= ((v >> 1) >> s)) {
                            for (uint32_t x = 0; x < red.g.width; ++x)
                                ASSERT_EQ(red.sample(x, y, 0),
                                          kMarker * 0x101u >> (o.bits == 8 ? 8 : 0));
                            continue;
                        }
                        row = y >> 1, lines = v >> 1, step = 2;
                    }
                    const uint32_t first = row * side;
                    ASSERT_LT(first, lines) << f.name;
                    const uint32_t rows = std::min(side, lines - first);
                    for (uint32_t x = 0; x < red.g.width; ++x) {
                        uint64_t sum = 0;
                        for (uint32_t r = 0; r < rows; ++r)
                            for (uint32_t c = 0; c < side; ++c)
                                sum += full.sample(x * side + c, (first + r) * step + parity, 0);
                        const uint64_t n = uint64_t(rows) * side;
                        const int64_t reference = int64_t((sum + n / 2) / n);
                        const int64_t a = red.sample(x, y, 0);
                        const int64_t d = a > reference ? a - reference : reference - a;
                        if (maxSample == divisor)
                            ASSERT_EQ(a, reference) << f.name << " s " << s << " bits " << o.bits
                                                    << " at " << x << "," << y;
                        else
                            ASSERT_LT(2 * d * divisor, uint64_t(maxSample) + 3 * divisor)
                                << f.name << " s " << s << " bits " << o.bits << " at " << x << ","
                                << y << ": " << a << " against " << reference;
                    }
                }
            }
        }
    }
}

// Asked for or not, only A changes; without the request A is opaque; both
// paths store the same A; the request changes nothing at full size, nor for
// frames without alpha.
TEST(ReducedAlpha, OnlyAChangesAndTheDefaultStaysOpaque) {
    for (const Frame& f : alphaFrames()) {
        for (const Output& o : kReducedOutputs) {
            const uint32_t maxSample = o.bits == 8    ? 255
                                       : o.bits == 10 ? 1023
                                       : o.bits == 15 ? 32768
                                                      : 65535;
            for (unsigned s = 1; s <= 3; ++s) {
                const Image opaque = decode(f.bytes, s, o.coding, o.bits, false);
                const Image keyed = decode(f.bytes, s, o.coding, o.bits, true);
                const Image keyedAVX2 = decode(f.bytes, s, o.coding, o.bits, true, CodePath::AVX2);
                const Image opaqueAVX2 =
                    decode(f.bytes, s, o.coding, o.bits, false, CodePath::AVX2);
                bool anyTransparent = false;
                for (uint32_t y = 0; y < keyed.g.height; ++y)
                    for (uint32_t x = 0; x < keyed.g.width; ++x) {
                        if (opaque.sample(x, y, 0) != (kMarker * 0x101u >> (o.bits == 8 ? 8 : 0))) {
                            ASSERT_EQ(opaque.sample(x, y, 0), maxSample) << f.name;
                        }
                        for (uint32_t c = 1; c < 4; ++c) {
                            ASSERT_EQ(keyed.sample(x, y, c), opaque.sample(x, y, c)) << f.name;
                            ASSERT_EQ(keyedAVX2.sample(x, y, c), opaqueAVX2.sample(x, y, c))
                                << f.name;
                        }
                        ASSERT_EQ(keyed.sample(x, y, 0), keyedAVX2.sample(x, y, 0)) << f.name;
                        anyTransparent |= keyed.sample(x, y, 0) < maxSample;
                    }
                EXPECT_TRUE(anyTransparent) << f.name;
            }
        }
        const Image full = decode(f.bytes, 0, YCbCr, 16, false);
        EXPECT_TRUE(decode(f.bytes, 0, YCbCr, 16, true).bytes == full.bytes) << f.name;
    }
    for (const vintrel_test::Fixture& f : vintrel_test::Fixtures()) {
        if (f.alphaBits) continue;
        const ColorCoding deep = f.chroma == 444 ? YCbCr444ReducedDeep : YCbCr422ReducedDeep;
        for (unsigned s = 1; s <= 3; ++s)
            EXPECT_TRUE(decode(f.frame, s, deep, 16, true).bytes ==
                        decode(f.frame, s, deep, 16, false).bytes)
                << f.name;
    }
}

// A 4:2:2 frame whose header claims alpha decodes and discards its alpha:
// the request leaves its CbY'CrY' output as it is. A reserved alpha type
// reads 16-bit values and scales them as 8-bit alpha, as at full size.
TEST(ReducedAlpha, OtherAlphaTypes) {
    vintrel_test::FrameSpec spec;
    spec.width = 48, spec.height = 32, spec.chromaFormat = 2, spec.alphaChannelType = 1;
    spec.alpha = [](unsigned, unsigned x, unsigned y) { return (x + y) & 0xFF; };
    spec.coefficients = [](const vintrel_test::BlockId& b, int16_t* c) {
        for (int i = 0; i < 64; ++i) c[i] = 0;
        c[0] = int16_t(b.mbX * 10 - 20);
    };
    const std::vector<uint8_t> frame422 = vintrel_test::EncodeFrame(spec);
    for (unsigned s = 1; s <= 3; ++s)
        EXPECT_TRUE(decode(frame422, s, YCbCr422ReducedDeep, 16, true).bytes ==
                    decode(frame422, s, YCbCr422ReducedDeep, 16, false).bytes);

    // Type 3: the test encoder codes 16-bit values for any type but 1.
    spec.chromaFormat = 3, spec.alphaChannelType = 3;
    spec.alpha = [](unsigned, unsigned x, unsigned y) { return (x * 5 + y * 3) & 0xFF; };
    const std::vector<uint8_t> frame = vintrel_test::EncodeFrame(spec);
    FrameInfo info;
    ASSERT_EQ(vintrel::ProbeFrame(frame.data(), frame.size(), info), Status::Ok);
    EXPECT_EQ(info.alphaBits, 16u);
    EXPECT_EQ(info.alphaScaleBits, 8u);
    const Image full = decode(frame, 0, YCbCr, 8, false);
    const Image half = decode(frame, 1, YCbCr, 8, true);
    for (uint32_t y = 0; y < half.g.height; ++y)
        for (uint32_t x = 0; x < half.g.width; ++x) {
            uint32_t sum = 0;
            for (uint32_t r = 0; r < 2; ++r)
                for (uint32_t c = 0; c < 2; ++c) sum += full.sample(2 * x + c, 2 * y + r, 0);
            ASSERT_EQ(half.sample(x, y, 0), (sum + 2) / 4);
        }
}

// The C request's reduced_alpha reaches the same decode.
TEST(ReducedAlpha, ThroughTheCInterface) {
    for (const Frame& f : alphaFrames()) {
        const Image expected = decode(f.bytes, 2, YCbCr, 16, true);
        vintrel_request r = {};
        r.size = 2, r.bits_per_sample = 16, r.path = VINTREL_PATH_SSE2, r.reduced_alpha = 1;
        std::vector<uint8_t> out(expected.bytes.size(), kMarker);
        ASSERT_EQ(vintrel_decode(f.bytes.data(), f.bytes.size(), &r, out.data(), out.size(),
                                 int32_t(expected.g.minRowBytes), nullptr),
                  VINTREL_OK);
        EXPECT_TRUE(out == expected.bytes) << f.name;
    }
}
