// SPDX-License-Identifier: BSD-2-Clause
#include "decode/request.h"

#include <cstdint>

#include "writers/operations.h"

namespace vintrel {

namespace {

// Whether the frame's writer class has kernels for reduced-size output deeper
// than 8 bits in this coding.
bool hasReducedDeepKernels(uint32_t chromaFormat, uint32_t alphaChannelType, uint32_t coding,
                           uint32_t bitsPerSample) {
    const WriterClass c = WriterClassOf(chromaFormat, alphaChannelType);
    return WriterHasKernel(c, WriterOperation::WriteHalfMacroblock, coding, bitsPerSample) &&
           WriterHasKernel(c, WriterOperation::WriteQuarterMacroblock, coding, bitsPerSample) &&
           WriterHasKernel(c, WriterOperation::WriteEighthMacroblock, coding, bitsPerSample);
}

}  // namespace

Refusal checkOutputRequest(uint32_t horizontalSize, uint32_t verticalSize, uint32_t chromaFormat,
                           uint32_t interlaceMode, uint32_t alphaChannelType, uint32_t s,
                           uint32_t coding, uint32_t bits, const int32_t* rowBytes,
                           OutputShape* shape, bool wholeLastPair) {
    // A shift by 32 or more would be undefined; such requests are refused below.
    uint32_t width = s < 32 ? horizontalSize >> s : 0;
    const uint32_t m = chromaFormat == 3 ? 2 : 1;
    // The coded macroblocks always reach one pixel past an odd width.
    if (wholeLastPair && m == 1 && (width & 1)) ++width;
    const uint32_t b = bits >= 9 ? 1 : 0;
    const uint32_t required = (width << m) << b;
    if (shape) {
        shape->width = width;
        shape->height = s < 32 ? verticalSize >> s : 0;
        shape->samplesPerPixel = 1u << m;
        shape->bytesPerSample = 1u << b;
        shape->minRowBytes = required;
    }

    if ((coding == FullRangeARGB || coding == VideoRangeARGB) && chromaFormat == 2)
        return Refusal::RGBFor422;
    if (rowBytes) {
        const uint32_t magnitude = *rowBytes < 0 ? 0u - static_cast<uint32_t>(*rowBytes)
                                                 : static_cast<uint32_t>(*rowBytes);
        if (magnitude < required) return Refusal::LineStride;
    }
    if (s > 3) return Refusal::Downscale;
    if (s >= 1 && (bits == 10 || bits == 15 || bits == 16) &&
        !hasReducedDeepKernels(chromaFormat, alphaChannelType, coding, bits))
        return Refusal::ReducedDeep;
    if (rowBytes && interlaceMode != 0) {
        const int64_t doubled = int64_t(*rowBytes) * 2;
        if (doubled > INT32_MAX || doubled < INT32_MIN) return Refusal::InterlacedStride;
    }
    // Every frame refuses a depth the writers have no kernels for, also one
    // whose slices have no visible pixel or that has no slice at all.
    if (bits != 8 && bits != 10 && bits != 15 && bits != 16) return Refusal::BitDepth;
    return Refusal::None;
}

Refusal checkFormatRequest(uint32_t horizontalSize, uint32_t verticalSize, uint32_t chromaFormat,
                           uint32_t interlaceMode, uint32_t alphaChannelType, uint32_t s,
                           uint32_t format, const int32_t* pitches, FormatShape* shape,
                           bool wholeLastPair) {
    FormatTraits t;
    FormatTraitsOf(format, t);
    uint32_t width = s < 32 ? horizontalSize >> s : 0;
    if (wholeLastPair && chromaFormat != 3 && (width & 1)) ++width;
    const uint32_t height = s < 32 ? verticalSize >> s : 0;
    const bool fits = FormatFits(t, chromaFormat, alphaChannelType);
    PlaneShape planes[4];
    const uint32_t count = fits ? FormatPlaneShapes(t, width, height, planes) : 0;
    if (shape) {
        shape->width = width;
        shape->height = height;
        shape->planeCount = count;
        for (uint32_t i = 0; i < 4; ++i) shape->planes[i] = planes[i];
    }

    if (!fits) return Refusal::Format;
    if (pitches) {
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t magnitude = pitches[i] < 0 ? 0u - static_cast<uint32_t>(pitches[i])
                                                      : static_cast<uint32_t>(pitches[i]);
            if (magnitude < planes[i].rowBytes) return Refusal::LineStride;
        }
    }
    if (s > 3) return Refusal::Downscale;
    if (pitches && interlaceMode != 0) {
        for (uint32_t i = 0; i < count; ++i) {
            const int64_t doubled = int64_t(pitches[i]) * 2;
            if (doubled > INT32_MAX || doubled < INT32_MIN) return Refusal::InterlacedStride;
        }
    }
    return Refusal::None;
}

}  // namespace vintrel
