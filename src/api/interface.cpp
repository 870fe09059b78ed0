// SPDX-License-Identifier: BSD-2-Clause
// The exported surface: decode entry point, capability and version queries,
// the PixelBuffer members and the frame description.
#include <cstddef>
#include <ostream>
#include <stdexcept>

#include <tbb/version.h>

#include "api/texts.h"
#include "decode/frame.h"
#include "platform/cpu.h"
#include "platform/version.h"
#include "writers/operations.h"
#include "vintrel/vintrel.h"

static_assert(sizeof(PixelBuffer) == 72, "PixelBuffer layout is part of the interface");
static_assert(
    offsetof(PixelBuffer, width) == 0 && offsetof(PixelBuffer, height) == 8 &&
        offsetof(PixelBuffer, frameHeight) == 16 && offsetof(PixelBuffer, baseAddress) == 24 &&
        offsetof(PixelBuffer, rowBytes) == 32 && offsetof(PixelBuffer, downscaleLog2) == 36 &&
        offsetof(PixelBuffer, colorCoding) == 40 && offsetof(PixelBuffer, colorPrimaries) == 44 &&
        offsetof(PixelBuffer, transferCharacteristic) == 48 &&
        offsetof(PixelBuffer, matrixCoefficients) == 52 &&
        offsetof(PixelBuffer, samplesPerPixel) == 56 &&
        offsetof(PixelBuffer, bitsPerSample) == 60 && offsetof(PixelBuffer, endianness) == 64 &&
        offsetof(PixelBuffer, alphaChannelType) == 68,
    "PixelBuffer field offsets are part of the interface");

bool ProResDecoderInterface::DecompressFrameFromBits(const unsigned char* bits, uint64_t size,
                                                     unsigned int downscaleLog2,
                                                     ColorCoding colorCoding,
                                                     unsigned int bitsPerSample, void* dest,
                                                     int32_t rowBytes, OptimizationTarget target) {
    // Checked before anything else, so that nothing is read or written.
    if (bits == nullptr && size != 0)
        throw std::runtime_error("ProRes decoder: no frame data given.");
    if (dest == nullptr) throw std::runtime_error("ProRes decoder: no destination buffer given.");
    const vintrel::Bitstream data{bits, size};
    const vintrel::DecodeRequest request{colorCoding, bitsPerSample, false, downscaleLog2, target};
    vintrel::FrameOutcome outcome;
    try {
        outcome = vintrel::decodeFrame(data, request, dest, rowBytes);
    } catch (const vintrel::RequestRefused& refused) {
        throw std::runtime_error(vintrel::refusalText(refused.refusal));
    }
    // False when nothing was written: no slice at all, or none that decoded.
    return outcome.slicesDecoded() > 0;
}

OptimizationTarget ProResDecoderInterface::GetMaxOptType() {
    return vintrel::hasAVX2Path() ? AVX2 : SSE2;
}

void ProResDecoderInterface::GetTBBVersionInfo(int& compiledVersion, int& runtimeVersion) {
    static const int runtime = TBB_runtime_interface_version();
    compiledVersion = TBB_INTERFACE_VERSION;
    runtimeVersion = runtime;
}

const IppLibraryVersion* ProResDecoderInterface::GetIPPLibVersion() {
    return &vintrel::transformLayerVersion;
}

ProResDecoderInterface& ProResDecoderInterface::operator=(const ProResDecoderInterface&) {
    return *this;
}
ProResDecoderInterface& ProResDecoderInterface::operator=(ProResDecoderInterface&&) {
    return *this;
}

void ProResDecoderInterface::describeDecodedFrame(const vintrel::Frame& frame, std::ostream& out) {
    const PixelBuffer& o = frame.output;
    out << "Decoded " << static_cast<uint64_t>(o.width) << "x" << static_cast<uint64_t>(o.height);
    switch (frame.interlaceMode) {
        case 1: out << " interlaced (top field first)"; break;
        case 2: out << " interlaced (bottom field first)"; break;
        default: out << " progressive"; break;
    }
    if (frame.chromaFormat == 3) {
        out << " 4:4:4 frame";
        switch (frame.alphaChannelType) {
            case 1: out << " (with 8-bit alpha)"; break;
            case 2: out << " (with 16-bit alpha)"; break;
            default: out << " (without alpha)"; break;
        }
    } else {
        out << " 4:2:2 frame";
    }
    out << " to " << o.colorPrimaries << "-" << o.transferCharacteristic << "-"
        << o.matrixCoefficients;
    if (o.samplesPerPixel == 4) {
        switch (o.colorCoding) {
            case FullRangeARGB: out << " full-range ARGB"; break;
            case VideoRangeARGB: out << " video-range ARGB"; break;
            default: out << " AY'CbCr"; break;
        }
    } else {
        out << " CbY'CrY'";
    }
    out << " frame buffer with " << o.bitsPerSample << "-bit";
    switch (o.endianness) {
        case 1: out << " big endian"; break;
        case 2: out << " little endian"; break;
        case 3: out << " native endian"; break;
        default: out << " no-endian"; break;
    }
    out << " samples\n";
}

// --- PixelBuffer --------------------------------------------------------------

PixelBuffer::PixelBuffer() {}

PixelBuffer::PixelBuffer(const PixelBuffer& parent, size_t w, size_t h, size_t x, size_t y)
    : PixelBuffer(parent) {
    width = w;
    height = h;
    baseAddress = static_cast<unsigned char*>(parent.baseAddress) +
                  static_cast<ptrdiff_t>(parent.rowBytes) * static_cast<ptrdiff_t>(y) +
                  static_cast<ptrdiff_t>(parent.samplesPerPixel * x *
                                         vintrel::BytesPerSample(parent.bitsPerSample));
}

PixelBuffer& PixelBuffer::operator=(const PixelBuffer& other) {
    width = other.width;
    height = other.height;
    frameHeight = other.frameHeight;
    baseAddress = other.baseAddress;
    rowBytes = other.rowBytes;
    downscaleLog2 = other.downscaleLog2;
    colorCoding = other.colorCoding;
    colorPrimaries = other.colorPrimaries;
    transferCharacteristic = other.transferCharacteristic;
    matrixCoefficients = other.matrixCoefficients;
    samplesPerPixel = other.samplesPerPixel;
    bitsPerSample = other.bitsPerSample;
    endianness = other.endianness;
    alphaChannelType = other.alphaChannelType;
    return *this;
}

PixelBuffer& PixelBuffer::operator=(PixelBuffer&& other) { return *this = other; }

unsigned int PixelBuffer::GetBytesPerSample() const {
    return vintrel::BytesPerSample(bitsPerSample);
}

unsigned int PixelBuffer::GetMaxSampleValue() const {
    switch (bitsPerSample) {
        case 8: return 255;
        case 10: return 1023;
        case 15: return 32768;
        case 16: return 65535;
        default: throw std::runtime_error("Unsupported bit depth in PixelBuffer");
    }
}
