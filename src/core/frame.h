// A Frame is the root object of one decode call: its constructor reads the
// frame header, checks the request, chooses the code path and decodes the one
// or two pictures.
#ifndef VINTREL_CORE_FRAME_H
#define VINTREL_CORE_FRAME_H

#include <atomic>
#include <cstdint>

#include "core/types.h"

namespace vintrel {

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

// Why a request is refused, in the order the checks run. Each refusal has
// one fixed text, the what() of the exception the decode call throws.
enum class Refusal : uint32_t {
    None = 0,
    RGBFor422,         // ARGB output of a frame whose chroma format is 2
    LineStride,        // |rowBytes| below the output's row length
    Downscale,         // downscaleLog2 above 3
    ReducedDeep,       // reduced size deeper than 8 bits, no kernel for the coding
    InterlacedStride,  // an interlaced frame whose doubled stride leaves 32 bits
    BitDepth,          // a depth other than 8, 10, 15 and 16
};
const char* refusalText(Refusal refusal);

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
// whatever the answer.
Refusal checkOutputRequest(uint32_t horizontalSize, uint32_t verticalSize, uint32_t chromaFormat,
                           uint32_t interlaceMode, uint32_t alphaChannelType,
                           uint32_t downscaleLog2, uint32_t colorCoding, uint32_t bitsPerSample,
                           const int32_t* rowBytes, OutputShape* shape);

// Base of the objects of one decode (the frame, its pictures and slices):
// each is built in place and points into the others, so none is ever copied.
class NonCopyable {
public:
    NonCopyable() = default;
    NonCopyable(const NonCopyable&) = delete;
    NonCopyable& operator=(const NonCopyable&) = delete;
};

// The frame header's fields are its own (FrameHeaderFields), as stored.
class Frame : NonCopyable, public FrameHeaderFields {
public:
    // Decodes the whole frame; throws the refusals of setupOutputBuffer and
    // whatever a slice task throws.
    Frame(const Bitstream& data, const DecodeRequest& request, void* dest, int32_t rowBytes);

    uint32_t frameSize = 0;
    uint32_t frameIdentifier = 0;
    uint8_t lumaQuantizationMatrix[64] = {};
    uint8_t chromaQuantizationMatrix[64] = {};
    Bitstream bitstream;
    PixelBuffer output;
    uint8_t effectiveLumaMatrix[64] = {};
    uint8_t effectiveChromaMatrix[64] = {};
    alignas(32) float lumaWeights[64] = {};
    alignas(32) float chromaWeights[64] = {};
    const DecodeRequest* request;

    // What the decode did: slices of every picture, and those whose data did
    // not decode (left unwritten). Slice tasks add to slicesFailed.
    uint32_t slicesTotal = 0;
    mutable std::atomic<uint32_t> slicesFailed{0};
    uint32_t slicesDecoded() const {
        return slicesTotal - slicesFailed.load(std::memory_order_relaxed);
    }

    // Reads the 20 fixed header bytes at bitstream (without moving it), the
    // matrices that are present, and derives the effective matrices and
    // weights. Bytes past the end of the data read as zero.
    void parseFrameHeader();
    // Checks the request against the frame and fills output; the only checks
    // made before any slice is decoded.
    void setupOutputBuffer(void* dest, int32_t rowBytes);

private:
    // Parses the header and sets up the output without decoding any picture.
    struct HeaderOnly {};
    Frame(HeaderOnly, const Bitstream& data, const DecodeRequest& request, void* dest,
          int32_t rowBytes);
    void readLeadingWordsAndHeader(void* dest, int32_t rowBytes);
    template <OptimizationTarget Target>
    void decodePictures();

    friend class FrameInspector;  // tests and the frame description
};

// Parses a frame's header and checks a request as a decode call would,
// without decoding any slice: what tests and the frame description use.
class FrameInspector {
public:
    static Frame* parse(const Bitstream& data, const DecodeRequest& request, void* dest,
                        int32_t rowBytes) {
        return new Frame(Frame::HeaderOnly{}, data, request, dest, rowBytes);
    }
};

}  // namespace vintrel

#endif
