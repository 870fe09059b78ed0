// SPDX-License-Identifier: BSD-2-Clause
// The frame step: a Frame describes one frame and the output a request gets
// of it (a plain value, made by prepareFrame); decodeFrame decodes its one or
// two pictures.
#ifndef VINTREL_DECODE_FRAME_H
#define VINTREL_DECODE_FRAME_H

#include <cstdint>

#include "bitstream/bitstream.h"
#include "bitstream/frame_header.h"
#include "decode/request.h"
#include "vintrel/vintrel.h"

namespace vintrel {

// The frame header's fields are its own (FrameHeader), as stored.
class Frame : public FrameHeader {
public:
    uint32_t frameSize = 0;
    uint32_t frameIdentifier = 0;
    Bitstream pictures{nullptr, 0};  // the bytes after the frame header
    PixelBuffer output;
    DecodeRequest request{};
};

// Reads the leading words and the frame header of data (bytes past its end
// read as zero), checks the request against the frame and sets up the
// output: the only checks made before any slice is decoded. Throws
// RequestRefused.
Frame prepareFrame(const Bitstream& data, const DecodeRequest& request, void* dest,
                   int32_t rowBytes);

// What a decode did: slices of every picture, and those whose data did not
// decode (left unwritten).
struct FrameOutcome {
    uint32_t slicesTotal = 0;
    uint32_t slicesFailed = 0;
    uint32_t slicesDecoded() const { return slicesTotal - slicesFailed; }
};

// Decodes the frame's pictures on the path the request asks for (AVX2 only
// where the processor has it), in the current task arena. Throws whatever a
// slice task throws.
FrameOutcome decodeFrame(const Frame& frame);

// Both steps: what the exported call and the host interfaces run.
FrameOutcome decodeFrame(const Bitstream& data, const DecodeRequest& request, void* dest,
                         int32_t rowBytes);

}  // namespace vintrel

#endif
