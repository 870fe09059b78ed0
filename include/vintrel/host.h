// SPDX-License-Identifier: BSD-2-Clause
// Vintrel host interface (C++): ask about a frame from its bytes alone, size
// the output for a request without decoding, and decode into a buffer of a
// known size, learning what was decoded. It sits beside
// ProResDecoderInterface and calls the same decoder, so a frame decodes to the
// same bytes through either; <vintrel/vintrel_c.h> is its C twin.
//
//     vintrel::FrameInfo info;
//     if (vintrel::ProbeFrame(bits, size, info) != vintrel::Status::Ok) return;  // not a frame
//     vintrel::OutputRequest request;
//     request.bitsPerSample = 16;
//     vintrel::OutputGeometry g;
//     if (vintrel::GetOutputGeometry(info, request, g) != vintrel::Status::Ok) return;  // refused
//     std::vector<uint8_t> pixels(g.minBufferBytes);
//     const vintrel::DecodeResult r = vintrel::DecodeFrame(
//         bits, info.frameBytes, request, pixels.data(), pixels.size(), int32_t(g.minRowBytes));
//     // r.status: Ok (every slice decoded), Partial (r.slicesFailed of
//     // r.slicesTotal left as the buffer held them), NothingDecoded, a refusal.
#ifndef VINTREL_HOST_H
#define VINTREL_HOST_H

#include <cstddef>
#include <cstdint>

#include "vintrel/version.h"
#include "vintrel/vintrel.h"

namespace vintrel {

// What a call did. The values are those of the C interface's VINTREL_*
// codes; StatusText gives the fixed text of each.
enum class Status : int {
    Ok = 0,                       // complete: every slice decoded
    Partial = 1,                  // some slices did not decode
    NothingDecoded = 2,           // no slice of the frame decoded; nothing written
    RefusedRGBFor422 = 3,         // ARGB output asked of a 4:2:2 frame
    RefusedLineStride = 4,        // |rowBytes| below the output's row
    RefusedDownscale = 5,         // downscaleLog2 above 3
    RefusedReducedDeep = 6,       // reduced size deeper than 8 bits in this coding
    RefusedInterlacedStride = 7,  // doubled rowBytes does not fit in 32 bits
    RefusedBitDepth = 8,          // bitsPerSample other than 8, 10, 15, 16
    BufferTooSmall = 9,           // bufferBytes below what the request writes
    InvalidArgument = 10,         // null pointer, unknown coding or path
    NotAFrame = 11,               // the bytes hold no frame (see ProbeFrame)
    OutOfMemory = 12,             // (C interface only: DecodeFrame throws std::bad_alloc)
    InternalError = 13,           // (C interface only: an exception nothing else explains)
    Truncated = 14,               // whole header, but the frame's length runs past the data
    RefusedFormat = 15,           // an output format that does not fit the frame (C interface)
};

// The fixed text of a status; the refusals carry the texts of the exceptions
// of DecompressFrameFromBits. "unknown status" for other values.
VINTREL_API const char* StatusText(Status status) noexcept;

// The library's version, "MAJOR.MINOR.PATCH".
VINTREL_API const char* Version() noexcept;

// Code path of a decode.
enum class CodePath : uint32_t {
    Auto = 0,  // AVX2 when the processor has it, else SSE2
    SSE2 = 1,
    AVX2 = 2,  // SSE2 on a processor without the AVX2 feature set
};

// The Y'CbCr-to-RGB matrix of ARGB output.
enum class ARGBMatrix : uint32_t { BT601 = 1, BT709 = 2, BT2020 = 3 };

// What a frame's leading words and frame header say.
struct FrameInfo {
    uint32_t frameBytes = 0;        // the frame's own length (its leading word): a file of
                                    // concatenated frames holds the next one here
    uint32_t headerBytes = 0;       // frame_header_size, as stored
    uint32_t width = 0;             // horizontal_size, pixels
    uint32_t height = 0;            // vertical_size, rows
    uint32_t chromaFormat = 0;      // 2 (4:2:2) or 3 (4:4:4)
    uint32_t interlaceMode = 0;     // 0 progressive, 1 top field first, 2 bottom field
                                    // first, 3 one picture on every other row
    uint32_t fieldOrder = 0;        // 1 top field first, 2 bottom field first, else 0
    uint32_t pictureCount = 0;      // 2 for interlace modes 1 and 2, else 1
    uint32_t alphaChannelType = 0;  // as stored: 0 none, 1 8-bit, 2 16-bit, 3-15 reserved
    uint32_t alphaBits = 0;         // 0, 8 or 16: the width of the alpha values the decoder
                                    // reads (16 for the reserved types)
    uint32_t colorPrimaries = 0;    // codes as stored
    uint32_t transferCharacteristic = 0;
    uint32_t matrixCoefficients = 0;
    ARGBMatrix argbMatrix = ARGBMatrix::BT709;  // the matrix ARGB output uses
    uint32_t aspectRatioCode = 0;               // aspect_ratio_information, as stored
    uint32_t frameRateCode = 0;                 // as stored
    uint32_t bitstreamVersion = 0;
    char encoder[5] = {};         // the encoder's four-character code, NUL-terminated
    uint32_t alphaScaleBits = 0;  // 0, 8 or 16: output alpha is floor(a x maxSample /
                                  // (2^alphaScaleBits - 1)); 8 for the reserved types
};

// Reads the leading words and the frame header of bits[0, size), never past
// size, and allocates nothing. Ok when they hold a frame: whole leading words
// and fixed header (28 bytes), identifier 'icpf', a frame size of at least 28
// that fits in size, width and height above 0, chroma format 2 or 3.
// Truncated, with info filled, when all that holds but the frame size runs
// past size (the whole frame header still lies in bits[0, size)). Else
// NotAFrame (info untouched), or InvalidArgument for null bits with a
// non-zero size.
VINTREL_API Status ProbeFrame(const unsigned char* bits, uint64_t size, FrameInfo& info) noexcept;

// What the host asks for.
struct OutputRequest {
    uint32_t downscaleLog2 = 0;  // 0 full, 1 half, 2 quarter, 3 eighth size
    ColorCoding coding = YCbCr;  // 0 to 4
    uint32_t bitsPerSample = 0;  // 8, 10, 15 or 16
    CodePath path = CodePath::Auto;
    uint32_t threads = 0;       // 0 the scheduler's default, 1 the calling thread only,
                                // N at most N threads
    bool reducedAlpha = false;  // at reduced sizes, A from the frame's alpha plane
                                // (the rounded box mean), else the largest sample value
};

// The output a request writes.
struct OutputGeometry {
    uint32_t width = 0;            // output pixels per row
    uint32_t height = 0;           // output rows
    uint32_t samplesPerPixel = 0;  // 2 for 4:2:2 frames (CbY'CrY'), 4 for 4:4:4 (alpha first)
    uint32_t bytesPerSample = 0;   // 1 at 8 bits, else 2 (native-endian, value in the low bits)
    uint32_t minRowBytes = 0;      // the smallest |rowBytes|
    uint64_t minBufferBytes = 0;   // the bytes a buffer of pitch minRowBytes needs

    // The bytes a buffer of pitch rowBytes needs: every row but the last
    // |rowBytes| apart, the last one minRowBytes long.
    uint64_t BufferBytes(int32_t rowBytes) const {
        const uint64_t pitch =
            rowBytes < 0 ? uint64_t(0) - uint64_t(int64_t(rowBytes)) : uint64_t(rowBytes);
        return height == 0 ? 0 : uint64_t(height - 1) * pitch + minRowBytes;
    }
};

// The geometry of a request for a probed frame, without decoding. Ok, or the
// refusal DecodeFrame would give: the decoder's own rule, so the two never
// disagree (the two stride refusals depend on the pitch and come from
// DecodeFrame alone). InvalidArgument for an unknown coding or path.
// geometry is filled whenever the coding and path are known, refused or not.
VINTREL_API Status GetOutputGeometry(const FrameInfo& info, const OutputRequest& request,
                                     OutputGeometry& geometry) noexcept;

// What a decode did.
struct DecodeResult {
    Status status = Status::InvalidArgument;
    uint32_t slicesTotal = 0;        // slices of the frame (of both fields)
    uint32_t slicesFailed = 0;       // slices that did not decode, left as the buffer held them
    CodePath path = CodePath::Auto;  // SSE2 or AVX2: the path that ran (Auto when none ran)
    OutputGeometry geometry;         // the output of the request (zero when not known)
};

// Decodes the frame that starts at bits (bits[0, size), of which the frame's
// own frameBytes are read) into buffer. buffer and bufferBytes describe the
// allocation itself: a negative rowBytes stores the picture bottom-up, its top
// row at the end of the allocation (the library finds it). A request that
// does not fit bufferBytes is refused. Nothing is written unless the status
// is Ok or Partial; slices that do not decode are left as the buffer held
// them. The bytes give NotAFrame or Truncated exactly when ProbeFrame does.
// Reports every outcome as a status; throws only std::bad_alloc when memory
// runs out (slices written before stay written).
VINTREL_API DecodeResult DecodeFrame(const unsigned char* bits, uint64_t size,
                                     const OutputRequest& request, void* buffer, size_t bufferBytes,
                                     int32_t rowBytes);

}  // namespace vintrel

#endif
