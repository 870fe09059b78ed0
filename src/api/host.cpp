// SPDX-License-Identifier: BSD-2-Clause
// The host interface: the probe, the output geometry and the decode with its
// result, over the decoder's own header reading and request rule.
#include "vintrel/host.h"

#include "api/host_internal.h"
#include "api/texts.h"
#include "bitstream/frame_header.h"
#include "decode/context.h"
#include "decode/frame.h"
#include "writers/operations.h"
#include "platform/cpu.h"

#ifndef VINTREL_VERSION
#error "VINTREL_VERSION must be defined by the build"
#endif

namespace vintrel {

static_assert(uint32_t(ARGBMatrix::BT601) == uint32_t(RGBMatrix::BT601) &&
                  uint32_t(ARGBMatrix::BT709) == uint32_t(RGBMatrix::BT709) &&
                  uint32_t(ARGBMatrix::BT2020) == uint32_t(RGBMatrix::BT2020),
              "the host interface reports the writers' matrix codes");

namespace {

constexpr uint64_t kFixedBytes = kLeadingWordBytes + kFixedHeaderBytes;

Status statusOf(Refusal refusal) {
    switch (refusal) {
        case Refusal::None: return Status::Ok;
        case Refusal::RGBFor422: return Status::RefusedRGBFor422;
        case Refusal::LineStride: return Status::RefusedLineStride;
        case Refusal::Downscale: return Status::RefusedDownscale;
        case Refusal::ReducedDeep: return Status::RefusedReducedDeep;
        case Refusal::InterlacedStride: return Status::RefusedInterlacedStride;
        case Refusal::BitDepth: return Status::RefusedBitDepth;
        case Refusal::Format: return Status::RefusedFormat;
    }
    return Status::InternalError;
}

bool knownRequest(const OutputRequest& r) {
    return uint32_t(r.coding) <= YCbCr422ReducedDeep &&
           uint32_t(r.path) <= uint32_t(CodePath::AVX2);
}

// The request rule for a probed frame; rowBytes null leaves out the stride
// checks.
Status checkRequest(const FrameInfo& info, const OutputRequest& r, const int32_t* rowBytes,
                    OutputGeometry& geometry, bool wholeLastPair = false) {
    OutputShape shape;
    const Refusal refusal = checkOutputRequest(
        info.width, info.height, info.chromaFormat, info.interlaceMode, info.alphaChannelType,
        r.downscaleLog2, r.coding, r.bitsPerSample, rowBytes, &shape, wholeLastPair);
    geometry.width = shape.width;
    geometry.height = shape.height;
    geometry.samplesPerPixel = shape.samplesPerPixel;
    geometry.bytesPerSample = shape.bytesPerSample;
    geometry.minRowBytes = shape.minRowBytes;
    geometry.minBufferBytes = uint64_t(shape.height) * shape.minRowBytes;
    return statusOf(refusal);
}

// The decode request of a host request with output flags.
DecodeRequest decodeRequestOf(const OutputRequest& request, uint32_t flags) {
    const OptimizationTarget target = request.path == CodePath::Auto
                                          ? ProResDecoderInterface::GetMaxOptType()
                                      : request.path == CodePath::AVX2 ? AVX2
                                                                       : SSE2;
    DecodeRequest decodeRequest{
        request.coding, request.bitsPerSample, request.threads == 1, request.downscaleLog2,
        target,         request.reducedAlpha};
    decodeRequest.fillFailed = (flags & kFillFailed) != 0;
    return decodeRequest;
}

// Decodes the probed frame with a checked request and fills the result's
// path, slice counts and status.
void runDecode(DecodeContext& context, const unsigned char* bits, uint64_t size,
               const FrameInfo& info, const DecodeRequest& decodeRequest, uint8_t* dest,
               int32_t rowBytes, DecodeResult& result) {
    // The frame's own bytes only: a file of concatenated frames holds the
    // next frame after them. A cut frame has only what there is.
    const uint64_t frameBytes = info.frameBytes < size ? info.frameBytes : size;
    const Frame frame = prepareFrame(Bitstream{bits, frameBytes}, decodeRequest, dest, rowBytes);
    const FrameOutcome outcome = context.decode(frame);
    const uint32_t total = outcome.slicesTotal, decoded = outcome.slicesDecoded();
    result.path =
        decodeRequest.optimizationTarget > 0 && hasAVX2Path() ? CodePath::AVX2 : CodePath::SSE2;
    result.slicesTotal = total;
    result.slicesFailed = total - decoded;
    result.status = decoded == 0      ? Status::NothingDecoded
                    : decoded < total ? Status::Partial
                                      : Status::Ok;
}

}  // namespace

const char* StatusText(Status status) noexcept { return statusText(int(status)); }

const char* Version() noexcept { return VINTREL_VERSION; }

Status ProbeFrame(const unsigned char* bits, uint64_t size, FrameInfo& info) noexcept {
    if (bits == nullptr) return size == 0 ? Status::NotAFrame : Status::InvalidArgument;
    if (size < kFixedBytes) return Status::NotAFrame;
    // Every read below lies in the first 28 bytes.
    const Bitstream words{bits, 8};
    const uint32_t frameSize = readBE32(words, 0);
    if (readBE32(words, 4) != kFrameIdentifier) return Status::NotAFrame;
    if (frameSize < kFixedBytes) return Status::NotAFrame;
    const FrameHeaderFields h = readFrameHeaderFields(Bitstream{bits + 8, 20});
    if (h.horizontalSize == 0 || h.verticalSize == 0) return Status::NotAFrame;
    if (h.chromaFormat != 2 && h.chromaFormat != 3) return Status::NotAFrame;
    // A frame whose data ends early: its header must still be whole.
    const bool truncated = frameSize > size;
    if (truncated && size < kLeadingWordBytes + h.frameHeaderSize) return Status::NotAFrame;

    FrameInfo f;
    f.frameBytes = frameSize;
    f.headerBytes = h.frameHeaderSize;
    f.width = h.horizontalSize;
    f.height = h.verticalSize;
    f.chromaFormat = h.chromaFormat;
    f.interlaceMode = h.interlaceMode;
    f.fieldOrder = h.interlaceMode == 1 || h.interlaceMode == 2 ? h.interlaceMode : 0;
    f.pictureCount = h.interlaceMode == 1 || h.interlaceMode == 2 ? 2 : 1;
    f.alphaChannelType = h.alphaChannelType;
    // The alpha decoder reads 8-bit values for type 1 and 16-bit values for
    // every other non-zero type; the writers scale 16-bit alpha for type 2
    // only and 8-bit alpha for the others.
    f.alphaBits = h.alphaChannelType == 0 ? 0 : h.alphaChannelType == 1 ? 8 : 16;
    f.alphaScaleBits = h.alphaChannelType == 0 ? 0 : h.alphaChannelType == 2 ? 16 : 8;
    f.colorPrimaries = h.colorPrimaries;
    f.transferCharacteristic = h.transferCharacteristic;
    f.matrixCoefficients = h.matrixCoefficients;
    f.argbMatrix = ARGBMatrix(uint32_t(argbMatrixOf(h.matrixCoefficients, h.verticalSize)));
    f.aspectRatioCode = h.aspectRatioInformation;
    f.frameRateCode = h.frameRateCode;
    f.bitstreamVersion = h.bitstreamVersion;
    for (int i = 0; i < 4; ++i) f.encoder[i] = char((h.encoderIdentifier >> (24 - 8 * i)) & 0xFF);
    f.encoder[4] = '\0';
    info = f;
    return truncated ? Status::Truncated : Status::Ok;
}

Status GetOutputGeometry(const FrameInfo& info, const OutputRequest& request,
                         OutputGeometry& geometry) noexcept {
    if (!knownRequest(request)) return Status::InvalidArgument;
    return checkRequest(info, request, nullptr, geometry);
}

DecodeResult decodeInto(DecodeContext& context, const unsigned char* bits, uint64_t size,
                        const OutputRequest& request, uint32_t flags, void* buffer,
                        size_t bufferBytes, int32_t rowBytes) {
    DecodeResult result;
    if (!knownRequest(request) || buffer == nullptr || (bits == nullptr && size != 0)) {
        result.status = Status::InvalidArgument;
        return result;
    }
    FrameInfo info;
    result.status = ProbeFrame(bits, size, info);
    // A cut frame is decoded from what there is only when the host asks.
    const bool acceptTruncated = (flags & kAcceptTruncated) != 0;
    if (result.status == Status::Truncated && acceptTruncated) result.status = Status::Ok;
    if (result.status != Status::Ok) return result;
    const bool wholeLastPair = (flags & kWholeLastPair) != 0;
    result.status = checkRequest(info, request, &rowBytes, result.geometry, wholeLastPair);
    if (result.status != Status::Ok) return result;
    const OutputGeometry& g = result.geometry;
    if (bufferBytes < g.BufferBytes(rowBytes)) {
        result.status = Status::BufferTooSmall;
        return result;
    }

    // A bottom-up buffer's top row is its last.
    uint8_t* dest = static_cast<uint8_t*>(buffer);
    if (rowBytes < 0 && g.height > 0) dest += (g.BufferBytes(rowBytes) - g.minRowBytes);

    DecodeRequest decodeRequest = decodeRequestOf(request, flags);
    decodeRequest.wholeLastPair = wholeLastPair;
    runDecode(context, bits, size, info, decodeRequest, dest, rowBytes, result);
    return result;
}

Status checkOutput(const FrameInfo& info, const OutputRequest& request, uint32_t flags,
                   OutputGeometry& geometry) {
    if (!knownRequest(request)) return Status::InvalidArgument;
    return checkRequest(info, request, nullptr, geometry, (flags & kWholeLastPair) != 0);
}

Status checkFormatOutput(const FrameInfo& info, const OutputRequest& request, uint32_t format,
                         uint32_t flags, FormatShape& shape) {
    return statusOf(checkFormatRequest(
        info.width, info.height, info.chromaFormat, info.interlaceMode, info.alphaChannelType,
        request.downscaleLog2, format, nullptr, &shape, (flags & kWholeLastPair) != 0));
}

DecodeResult decodeFormatInto(DecodeContext& context, const unsigned char* bits, uint64_t size,
                              const OutputRequest& request, uint32_t format, uint32_t flags,
                              const OutputPlane planes[4]) {
    DecodeResult result;
    FormatTraits traits;
    bool known = FormatTraitsOf(format, traits) && uint32_t(request.path) <= 2 &&
                 (bits != nullptr || size == 0);
    for (uint32_t i = 0; known && i < traits.planeCount; ++i) known = planes[i].data != nullptr;
    if (!known) {
        result.status = Status::InvalidArgument;
        return result;
    }
    FrameInfo info;
    result.status = ProbeFrame(bits, size, info);
    if (result.status == Status::Truncated && (flags & kAcceptTruncated) != 0)
        result.status = Status::Ok;
    if (result.status != Status::Ok) return result;
    const bool wholeLastPair = (flags & kWholeLastPair) != 0;
    int32_t pitches[4] = {};
    for (uint32_t i = 0; i < traits.planeCount; ++i) pitches[i] = planes[i].pitch;
    FormatShape shape;
    result.status = statusOf(checkFormatRequest(
        info.width, info.height, info.chromaFormat, info.interlaceMode, info.alphaChannelType,
        request.downscaleLog2, format, pitches, &shape, wholeLastPair));
    result.geometry.width = shape.width;
    result.geometry.height = shape.height;
    if (result.status != Status::Ok) return result;

    FormatPlanes top;
    for (uint32_t i = 0; i < traits.planeCount; ++i) {
        const PlaneShape& p = shape.planes[i];
        const uint64_t pitch =
            pitches[i] < 0 ? uint64_t(0) - uint64_t(int64_t(pitches[i])) : uint64_t(pitches[i]);
        const uint64_t needed = p.rows == 0 ? 0 : uint64_t(p.rows - 1) * pitch + p.rowBytes;
        if (planes[i].bytes < needed) {
            result.status = Status::BufferTooSmall;
            return result;
        }
        // A bottom-up plane's top row is its last.
        top.top[i] = static_cast<uint8_t*>(planes[i].data);
        if (pitches[i] < 0 && p.rows > 0) top.top[i] += needed - p.rowBytes;
        top.pitch[i] = pitches[i];
    }

    DecodeRequest decodeRequest = decodeRequestOf(request, flags);
    // The reconstruction of the format's depth: at 8 bits, the 16-bit
    // integer one at reduced sizes.
    decodeRequest.colorCoding = YCbCr;
    decodeRequest.bitsPerSample = traits.bits == 8 ? 8 : 16;
    decodeRequest.wholeLastPair = wholeLastPair;
    decodeRequest.format = format;
    decodeRequest.videoRange = (flags & kVideoRange) != 0;
    decodeRequest.planes = top;
    runDecode(context, bits, size, info, decodeRequest, top.top[0], top.pitch[0], result);
    return result;
}

DecodeResult DecodeFrame(const unsigned char* bits, uint64_t size, const OutputRequest& request,
                         void* buffer, size_t bufferBytes, int32_t rowBytes) {
    // A context for the call: an arena of its own for 2 threads or more, none
    // otherwise (the slices' scratch belongs to the decoding threads).
    DecodeContext context(request.threads);
    return decodeInto(context, bits, size, request, 0, buffer, bufferBytes, rowBytes);
}

}  // namespace vintrel
