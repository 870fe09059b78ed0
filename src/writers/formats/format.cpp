// SPDX-License-Identifier: BSD-2-Clause
#include "writers/formats/format.h"

namespace vintrel {

namespace {

FormatTraits rgb(uint8_t bits, uint8_t r, uint8_t g, uint8_t b, uint8_t a, bool opaque) {
    FormatTraits t;
    t.family = FormatFamily::RGB;
    t.bits = bits;
    t.planeCount = 1;
    t.rAt = r, t.gAt = g, t.bAt = b, t.aAt = a;
    t.opaque = opaque;
    return t;
}

FormatTraits planar(FormatFamily family, uint8_t bits, uint8_t planes) {
    FormatTraits t;
    t.family = family;
    t.bits = bits;
    t.planeCount = planes;
    return t;
}

}  // namespace

bool FormatTraitsOf(uint32_t format, FormatTraits& t) {
    switch (OutputFormat(format)) {
        case OutputFormat::Packed: return false;
        case OutputFormat::BGRA: t = rgb(8, 2, 1, 0, 3, false); return true;
        case OutputFormat::RGBA: t = rgb(8, 0, 1, 2, 3, false); return true;
        case OutputFormat::BGRX: t = rgb(8, 2, 1, 0, 3, true); return true;
        case OutputFormat::RGBX: t = rgb(8, 0, 1, 2, 3, true); return true;
        case OutputFormat::RGBA64LE: t = rgb(16, 0, 1, 2, 3, false); return true;
        case OutputFormat::BGRA64LE: t = rgb(16, 2, 1, 0, 3, false); return true;
        case OutputFormat::Y42B: t = planar(FormatFamily::Planar422, 8, 3); return true;
        case OutputFormat::Y444: t = planar(FormatFamily::Planar444, 8, 3); return true;
        case OutputFormat::I422_10LE: t = planar(FormatFamily::Planar422, 10, 3); return true;
        case OutputFormat::Y444_10LE: t = planar(FormatFamily::Planar444, 10, 3); return true;
        case OutputFormat::I422_12LE: t = planar(FormatFamily::Planar422, 12, 3); return true;
        case OutputFormat::Y444_12LE: t = planar(FormatFamily::Planar444, 12, 3); return true;
        case OutputFormat::Y444_16LE: t = planar(FormatFamily::Planar444, 16, 3); return true;
        case OutputFormat::A444_10LE:
            t = planar(FormatFamily::Planar444, 10, 4);
            t.alphaPlane = true;
            return true;
        case OutputFormat::I420: t = planar(FormatFamily::Planar420, 8, 3); return true;
        case OutputFormat::NV12:
            t = planar(FormatFamily::Planar420, 8, 2);
            t.pairs = true;
            return true;
        case OutputFormat::I420_10LE: t = planar(FormatFamily::Planar420, 10, 3); return true;
        case OutputFormat::P010_10LE:
            t = planar(FormatFamily::Planar420, 10, 2);
            t.pairs = true;
            t.shift = 6;
            return true;
        case OutputFormat::V210: t = planar(FormatFamily::V210, 10, 1); return true;
    }
    return false;
}

uint32_t FormatPlaneShapes(const FormatTraits& t, uint32_t width, uint32_t height,
                           PlaneShape shapes[4]) {
    const uint32_t b = t.sampleBytes();
    const uint32_t chromaWidth = (width + 1) / 2;
    for (uint32_t i = 0; i < 4; ++i) shapes[i] = PlaneShape();
    switch (t.family) {
        case FormatFamily::RGB: shapes[0] = {width * 4 * b, height}; break;
        case FormatFamily::Planar444:
            for (uint32_t i = 0; i < t.planeCount; ++i) shapes[i] = {width * b, height};
            break;
        case FormatFamily::Planar422:
            shapes[0] = {width * b, height};
            shapes[1] = shapes[2] = {chromaWidth * b, height};
            break;
        case FormatFamily::Planar420: {
            const uint32_t chromaRows = (height + 1) / 2;
            shapes[0] = {width * b, height};
            if (t.pairs) {
                shapes[1] = {chromaWidth * 2 * b, chromaRows};
            } else {
                shapes[1] = shapes[2] = {chromaWidth * b, chromaRows};
            }
            break;
        }
        case FormatFamily::V210: shapes[0] = {V210RowBytes(width), height}; break;
    }
    return t.planeCount;
}

}  // namespace vintrel
