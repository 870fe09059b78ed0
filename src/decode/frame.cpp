// SPDX-License-Identifier: BSD-2-Clause
#include "decode/frame.h"

#include "decode/picture.h"
#include "decode/slice.h"
#include "writers/operations.h"
#include "platform/cpu.h"

namespace vintrel {

namespace {

// The shape of an output format other than the packed layout, as the
// packed shape of its reconstruction: the samples per pixel of the frame's
// chroma format, its depth from the request.
OutputShape formatShape(const Frame& f, const int32_t* rowBytes) {
    const DecodeRequest& request = f.request;
    int32_t pitches[4];
    for (uint32_t i = 0; i < 4; ++i) pitches[i] = request.planes.pitch[i];
    pitches[0] = *rowBytes;
    FormatShape formatShape;
    const Refusal refusal = checkFormatRequest(
        f.horizontalSize, f.verticalSize, f.chromaFormat, f.interlaceMode, f.alphaChannelType,
        request.downscaleLog2, request.format, pitches, &formatShape, request.wholeLastPair);
    if (refusal != Refusal::None) throw RequestRefused(refusal);
    OutputShape shape;
    shape.width = formatShape.width;
    shape.height = formatShape.height;
    shape.samplesPerPixel = f.chromaFormat == 3 ? 4 : 2;
    shape.bytesPerSample = BytesPerSample(request.bitsPerSample);
    shape.minRowBytes = formatShape.planes[0].rowBytes;
    return shape;
}

void setupOutputBuffer(Frame& f, void* dest, int32_t rowBytes) {
    const DecodeRequest& request = f.request;
    const uint32_t s = request.downscaleLog2;
    const uint32_t coding = request.colorCoding;
    OutputShape shape;
    if (request.format != 0) {
        shape = formatShape(f, &rowBytes);
    } else {
        const Refusal refusal = checkOutputRequest(
            f.horizontalSize, f.verticalSize, f.chromaFormat, f.interlaceMode, f.alphaChannelType,
            s, coding, request.bitsPerSample, &rowBytes, &shape, request.wholeLastPair);
        if (refusal != Refusal::None) throw RequestRefused(refusal);
    }

    PixelBuffer& output = f.output;
    output.width = shape.width;
    output.height = shape.height;
    output.frameHeight = f.verticalSize;
    output.downscaleLog2 = s;
    output.baseAddress = dest;
    output.rowBytes = rowBytes;
    output.colorCoding = coding;
    output.colorPrimaries = f.colorPrimaries;
    output.transferCharacteristic = f.transferCharacteristic;
    output.matrixCoefficients = f.matrixCoefficients;
    output.samplesPerPixel = shape.samplesPerPixel;
    output.bitsPerSample = request.bitsPerSample;
    output.endianness = 3;  // native byte order
    output.alphaChannelType = f.alphaChannelType;
}

template <OptimizationTarget Target>
FrameOutcome decodeFramePictures(const Frame& frame) {
    // Every slice of both pictures writes with the same kernels.
    const WriterKernels<Target> kernels = chooseSliceKernels<Target>(frame);
    // The second field's picture starts where the first field's header
    // says the first ends, so both are laid out before either is decoded and
    // their slices go into one loop.
    Picture pictures[2];
    Bitstream data = frame.pictures;
    pictures[0] = preparePicture(FirstPicture, frame, data);
    unsigned count = 1;
    if (frame.interlaceMode == 1 || frame.interlaceMode == 2) {
        data.advance(pictures[0].pictureSize);
        pictures[1] = preparePicture(SecondPicture, frame, data);
        count = 2;
    }
    FrameOutcome outcome;
    for (unsigned p = 0; p < count; ++p) outcome.slicesTotal += pictures[p].sliceCount();
    outcome.slicesFailed = decodePictures<Target>(pictures, count, kernels);
    return outcome;
}

}  // namespace

Frame prepareFrame(const Bitstream& data, const DecodeRequest& request, void* dest,
                   int32_t rowBytes) {
    Frame f;
    f.request = request;
    f.frameSize = readBE32(data, 0);
    f.frameIdentifier = readBE32(data, 4);
    Bitstream header = data;
    header.advance(kLeadingWordBytes);
    readFrameHeader(header, f);
    setupOutputBuffer(f, dest, rowBytes);
    f.pictures = header;
    f.pictures.advance(f.frameHeaderSize);
    return f;
}

FrameOutcome decodeFrame(const Frame& frame) {
    // The AVX2 path only when asked for (any target above SSE2) and present;
    // the processor is not queried otherwise.
    if (static_cast<int32_t>(frame.request.optimizationTarget) > 0 && hasAVX2Path())
        return decodeFramePictures<AVX2>(frame);
    return decodeFramePictures<SSE2>(frame);
}

FrameOutcome decodeFrame(const Bitstream& data, const DecodeRequest& request, void* dest,
                         int32_t rowBytes) {
    return decodeFrame(prepareFrame(data, request, dest, rowBytes));
}

}  // namespace vintrel
