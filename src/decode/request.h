// SPDX-License-Identifier: BSD-2-Clause
// What one decode call asks for, and the one rule that checks it against a
// frame before any slice is decoded.
#ifndef VINTREL_DECODE_REQUEST_H
#define VINTREL_DECODE_REQUEST_H

#include <cstdint>
#include <exception>

#include "vintrel/vintrel.h"
#include "writers/formats/format.h"

namespace vintrel {

// What one call asked for.
struct DecodeRequest {
    ColorCoding colorCoding;
    uint32_t bitsPerSample;
    bool decodeSerially;  // decode the slices in the calling thread
    uint32_t downscaleLog2;
    OptimizationTarget optimizationTarget;
    // At reduced sizes, frames with alpha decode their alpha plane and store
    // its box means as A (else A is the largest sample value).
    bool decodeReducedAlpha = false;
    // Slices that do not decode are filled with opaque black (else left as
    // the buffer held them).
    bool fillFailed = false;
    // An odd output width of a 4:2:2 frame is written one pixel wider, so
    // that its last pixel pair is whole.
    bool wholeLastPair = false;
    // An output format other than the packed layout (an OutputFormat), with
    // its planes; colorCoding and bitsPerSample are then those of the
    // reconstruction it takes (8 bits: the 16-bit integer one at reduced
    // sizes), and the dest and rowBytes of the frame step plane 0's.
    uint32_t format = 0;
    bool videoRange = false;  // R'G'B' formats: video range, else full range
    FormatPlanes planes{};
};

// Why a request is refused, in the order the checks run. Each refusal has
// one fixed text (src/api/texts.h), the what() of the exception the
// exported decode call throws and the text of the host interfaces' status.
enum class Refusal : uint32_t {
    None = 0,
    RGBFor422,         // ARGB output of a frame whose chroma format is 2
    LineStride,        // |rowBytes| below the output's row length
    Downscale,         // downscaleLog2 above 3
    ReducedDeep,       // reduced size deeper than 8 bits, no kernel for the coding
    InterlacedStride,  // an interlaced frame whose doubled stride leaves 32 bits
    BitDepth,          // a depth other than 8, 10, 15 and 16
    Format,            // an output format that does not fit the frame (checked first)
};

// Thrown by the frame step for a refused request, before any slice is
// decoded; each entry point turns it into its own form (the exported call
// into a std::runtime_error with the refusal's text, the host interfaces
// into a status).
class RequestRefused : public std::exception {
public:
    explicit RequestRefused(Refusal r) : refusal(r) {}
    const char* what() const noexcept override { return "request refused"; }
    Refusal refusal;
};

// The output a request asks of a frame: what output set-up fills in and what
// a host sizes its buffer by.
struct OutputShape {
    uint32_t width = 0;            // horizontalSize >> downscaleLog2
    uint32_t height = 0;           // verticalSize >> downscaleLog2
    uint32_t samplesPerPixel = 0;  // 4 for 4:4:4 frames, else 2
    uint32_t bytesPerSample = 0;   // 1 up to 8 bits, else 2
    uint32_t minRowBytes = 0;      // width x samplesPerPixel x bytesPerSample
};

// The one rule that checks a request against a frame: output set-up throws
// its refusals and the host interface reports them, so the two can never
// disagree. rowBytes null: the pitch is not known yet, and the two stride
// checks are left out. shape (optional) receives the output's geometry
// whatever the answer. wholeLastPair: an odd width of a 4:2:2 frame's output
// counts one pixel more.
Refusal checkOutputRequest(uint32_t horizontalSize, uint32_t verticalSize, uint32_t chromaFormat,
                           uint32_t interlaceMode, uint32_t alphaChannelType,
                           uint32_t downscaleLog2, uint32_t colorCoding, uint32_t bitsPerSample,
                           const int32_t* rowBytes, OutputShape* shape, bool wholeLastPair = false);

// The output of a format other than the packed layout.
struct FormatShape {
    uint32_t width = 0;       // as OutputShape's
    uint32_t height = 0;      // as OutputShape's
    uint32_t planeCount = 0;  // 0 for a format that does not fit the frame
    PlaneShape planes[4];
};

// The rule for a format other than the packed layout, in this order: the
// format fits the frame (FormatFits), each of its planes' |pitch| holds the
// plane's row, the size is at most an eighth, and an interlaced frame's
// doubled pitches fit in 32 bits. pitches null leaves out the two pitch
// checks. The format must be known (FormatTraitsOf).
Refusal checkFormatRequest(uint32_t horizontalSize, uint32_t verticalSize, uint32_t chromaFormat,
                           uint32_t interlaceMode, uint32_t alphaChannelType,
                           uint32_t downscaleLog2, uint32_t format, const int32_t* pitches,
                           FormatShape* shape, bool wholeLastPair = false);

}  // namespace vintrel

#endif
