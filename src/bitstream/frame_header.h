// SPDX-License-Identifier: BSD-2-Clause
// The frame header: its 20 fixed bytes, the quantisation matrices that may
// follow them, and the weights derived from those.
#ifndef VINTREL_BITSTREAM_FRAME_HEADER_H
#define VINTREL_BITSTREAM_FRAME_HEADER_H

#include <cstdint>

#include "bitstream/bitstream.h"

namespace vintrel {

// The frame identifier of the leading words, 'icpf'.
constexpr uint32_t kFrameIdentifier = 0x69637066;
// The leading words (frame size and identifier) and the fixed header bytes.
constexpr uint64_t kLeadingWordBytes = 8;
constexpr uint64_t kFixedHeaderBytes = 20;

// The fields of the 20 fixed bytes of a frame header, as stored.
struct FrameHeaderFields {
    uint32_t frameHeaderSize = 0;
    uint32_t bitstreamVersion = 0;
    uint32_t encoderIdentifier = 0;
    uint32_t horizontalSize = 0;
    uint32_t verticalSize = 0;
    uint32_t chromaFormat = 0;
    uint32_t interlaceMode = 0;
    uint32_t aspectRatioInformation = 0;
    uint32_t frameRateCode = 0;
    uint32_t colorPrimaries = 0;
    uint32_t transferCharacteristic = 0;
    uint32_t matrixCoefficients = 0;
    uint32_t alphaChannelType = 0;
    uint32_t loadLumaQuantizationMatrix = 0;
    uint32_t loadChromaQuantizationMatrix = 0;
};

// Reads the fixed header fields at the view's first byte; bytes past the end
// of the view read as zero. The decoder and the probe both read through it.
FrameHeaderFields readFrameHeaderFields(const Bitstream& header);

// The whole frame header: the fixed fields, the matrices that are present,
// the effective matrices (a missing luma matrix is all 4s, a missing chroma
// matrix the luma one) and their weights (matrix / 8).
struct FrameHeader : FrameHeaderFields {
    uint8_t lumaQuantizationMatrix[64] = {};
    uint8_t chromaQuantizationMatrix[64] = {};
    uint8_t effectiveLumaMatrix[64] = {};
    uint8_t effectiveChromaMatrix[64] = {};
    alignas(32) float lumaWeights[64] = {};
    alignas(32) float chromaWeights[64] = {};
};

// Reads the frame header at the view's first byte (bytes past the end of the
// view read as zero). The matrices follow the fixed bytes, whatever
// frame_header_size says.
void readFrameHeader(const Bitstream& header, FrameHeader& out);

}  // namespace vintrel

#endif
