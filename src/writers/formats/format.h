// SPDX-License-Identifier: BSD-2-Clause
// The output formats beside the packed layout: their codes (the values of the
// C interface's VINTREL_FORMAT_*), what each stores, the frames it fits and
// the shape of its planes. The request rule, the host interfaces and the
// format writer all read them here.
#ifndef VINTREL_WRITERS_FORMATS_FORMAT_H
#define VINTREL_WRITERS_FORMATS_FORMAT_H

#include <cstddef>
#include <cstdint>

namespace vintrel {

enum class OutputFormat : uint32_t {
    Packed = 0,
    BGRA = 1,
    RGBA = 2,
    BGRX = 3,
    RGBX = 4,
    RGBA64LE = 5,
    BGRA64LE = 6,
    Y42B = 10,
    Y444 = 11,
    I422_10LE = 12,
    Y444_10LE = 13,
    I422_12LE = 14,
    Y444_12LE = 15,
    Y444_16LE = 16,
    A444_10LE = 17,
    I420 = 20,
    NV12 = 21,
    I420_10LE = 22,
    P010_10LE = 23,
    V210 = 30,
};

// How a format stores its samples.
enum class FormatFamily : uint8_t {
    RGB,        // one plane of R'G'B' pixels with A or X
    Planar422,  // Y', Cb, Cr planes of a 4:2:2 frame
    Planar444,  // Y', Cb, Cr (and A) planes of a 4:4:4 frame
    Planar420,  // Y' and 4:2:0 chroma (two planes, or one of pairs) of a 4:2:2 frame
    V210,       // 10-bit CbY'CrY', three samples to a 32-bit word
};

struct FormatTraits {
    FormatFamily family = FormatFamily::RGB;
    uint8_t bits = 8;        // the depth of the stored values: 8, 10, 12 or 16
    uint8_t planeCount = 1;  // 1 to 4
    // RGB: the place of R, G, B and A (or X) in a pixel, 0 to 3.
    uint8_t rAt = 0, gAt = 0, bAt = 0, aAt = 0;
    bool opaque = false;      // RGB: X, the largest value, instead of A
    bool alphaPlane = false;  // Planar444: a fourth plane of A
    bool pairs = false;       // Planar420: Cb, Cr pairs in one plane (NV12, P010)
    uint8_t shift = 0;        // left shift of each stored value (P010: 6)

    // Bytes of one stored value: 1 at 8 bits, else a 16-bit word.
    uint32_t sampleBytes() const { return bits > 8 ? 2 : 1; }
    // The largest stored value before the shift.
    uint32_t maxValue() const { return (1u << bits) - 1; }
};

// The traits of a format code other than Packed; false for Packed and for
// an unknown code.
bool FormatTraitsOf(uint32_t format, FormatTraits& traits);

// Whether a format can be made of a frame: the R'G'B' formats of every
// frame, the 4:2:2, 4:2:0 and v210 formats of 4:2:2 frames only, the 4:4:4
// formats of 4:4:4 frames only, and an alpha plane only of a frame with
// alpha.
constexpr bool FormatFits(const FormatTraits& t, uint32_t chromaFormat, uint32_t alphaChannelType) {
    switch (t.family) {
        case FormatFamily::RGB: return true;
        case FormatFamily::Planar444:
            return chromaFormat == 3 && (!t.alphaPlane || alphaChannelType);
        case FormatFamily::Planar422:
        case FormatFamily::Planar420:
        case FormatFamily::V210: return chromaFormat != 3;
    }
    return false;
}

// A plane's smallest pitch (the bytes of one of its rows; v210 rounded up to
// 128) and its rows.
struct PlaneShape {
    uint32_t rowBytes = 0;
    uint32_t rows = 0;
};

// The planes of a width x height output in the format; returns their count.
uint32_t FormatPlaneShapes(const FormatTraits& traits, uint32_t width, uint32_t height,
                           PlaneShape shapes[4]);

// Pixels in a 32-bit v210 row: 6 pixels (12 samples) in 16 bytes, rows in
// whole groups of 48 pixels (128 bytes).
constexpr uint32_t V210RowBytes(uint32_t width) { return (width + 47) / 48 * 128; }
// The bytes of a v210 row that hold its groups of 6 pixels.
constexpr uint32_t V210GroupBytes(uint32_t width) { return (width + 5) / 6 * 16; }

// Where an output's planes are: each plane's top row and its signed pitch.
struct FormatPlanes {
    uint8_t* top[4] = {};
    int32_t pitch[4] = {};
};

}  // namespace vintrel

#endif
