/*
 * Decodes one compressed frame into the caller's buffer, with the whole job done inside the Frame
 * constructor. A shared read position moves through the data: over the two leading words, then
 * over the header, then, for frames with two fields, over the first picture. Between header and
 * pictures the request is checked and the output description filled, because each Picture reads
 * the header fields and that description from the Frame it is handed. The request rule itself
 * needs no Frame and only returns a Refusal; output set-up turns it into an exception, so a
 * refused request ends before a slice is touched.
 */
#include "core/frame.h"

#include <stdexcept>

#include "core/picture.h"
#include "platform/cpu.h"

namespace vintrel {

Frame::Frame(const Bitstream& data, const DecodeRequest& req, void* dest, int32_t rowBytes)
    : bitstream(data), request(&req) {
    readLeadingWordsAndHeader(dest, rowBytes);
    // The AVX2 path only when asked for (any target above SSE2) and present;
    // the processor is not queried otherwise.
    if (static_cast<int32_t>(request->optimizationTarget) > 0 && hasAVX2Path())
        decodePictures<AVX2>();
    else
        decodePictures<SSE2>();
}

// Shares its first step with the decoding constructor and so throws the same refusals; slicesTotal
// stays 0 because no Picture is built.
Frame::Frame(HeaderOnly, const Bitstream& data, const DecodeRequest& req, void* dest,
             int32_t rowBytes)
    : bitstream(data), request(&req) {
    readLeadingWordsAndHeader(dest, rowBytes);
}

void Frame::readLeadingWordsAndHeader(void* dest, int32_t rowBytes) {
    frameSize = readBE32(bitstream, 0);
    frameIdentifier = readBE32(bitstream, 4);
    // The header parser counts its offsets from the view's first byte, so the two words must be
    // skipped before it runs.
    bitstream.advance(8);
    parseFrameHeader();
    setupOutputBuffer(dest, rowBytes);
    // Skips by the stored header size, not by the bytes parsed, so the first picture begins where
    // the header says it does.
    bitstream.advance(frameHeaderSize);
}

template <OptimizationTarget Target>
void Frame::decodePictures() {
    // Building a Picture decodes it; its slices are finished when the constructor returns.
    Picture<Target> first(FirstPicture, *this, bitstream);
    slicesTotal = first.sliceCount();
    if (interlaceMode == 1 || interlaceMode == 2) {
        // The second field starts pictureSize bytes after the start of the first, a size known
        // only once the first picture's header has been read.
        bitstream.advance(first.pictureSize);
        Picture<Target> second(SecondPicture, *this, bitstream);
        slicesTotal += second.sliceCount();
    }
}

FrameHeaderFields readFrameHeaderFields(const Bitstream& h) {
    FrameHeaderFields f;
    f.frameHeaderSize = readBE16(h, 0);
    f.bitstreamVersion = byteAt(h, 3);
    f.encoderIdentifier = readBE32(h, 4);
    f.horizontalSize = readBE16(h, 8);
    f.verticalSize = readBE16(h, 10);
    // Byte 12 packs two fields: 0x84 gives chroma format 2 from its top two bits and interlace
    // mode 1 from bits 2 and 3.
    f.chromaFormat = byteAt(h, 12) >> 6;
    f.interlaceMode = (byteAt(h, 12) >> 2) & 3;
    f.aspectRatioInformation = byteAt(h, 13) >> 4;
    f.frameRateCode = byteAt(h, 13) & 15;
    f.colorPrimaries = byteAt(h, 14);
    f.transferCharacteristic = byteAt(h, 15);
    f.matrixCoefficients = byteAt(h, 16);
    f.alphaChannelType = byteAt(h, 17) & 15;
    f.loadLumaQuantizationMatrix = (byteAt(h, 19) >> 1) & 1;
    f.loadChromaQuantizationMatrix = byteAt(h, 19) & 1;
    return f;
}

void Frame::parseFrameHeader() {
    const Bitstream& h = bitstream;
    // Assigns the base part alone, so the frame's other members keep their values.
    static_cast<FrameHeaderFields&>(*this) = readFrameHeaderFields(h);

    // The matrices follow the fixed bytes, whatever frame_header_size says.
    uint64_t cursor = 20;
    if (loadLumaQuantizationMatrix)
        for (int i = 0; i < 64; ++i) lumaQuantizationMatrix[i] = uint8_t(byteAt(h, cursor++));
    // Chroma values start at byte 84 after a luma matrix (20 + 64) and at byte 20 without one.
    if (loadChromaQuantizationMatrix)
        for (int i = 0; i < 64; ++i) chromaQuantizationMatrix[i] = uint8_t(byteAt(h, cursor++));

    for (int i = 0; i < 64; ++i) {
        effectiveLumaMatrix[i] = loadLumaQuantizationMatrix ? lumaQuantizationMatrix[i] : 4;
        // Chroma falls back to the luma matrix in effect, so a frame that stores only luma uses it
        // for both. With neither stored, both are flat 4 and every weight is 4 * 0.125 = 0.5.
        effectiveChromaMatrix[i] =
            loadChromaQuantizationMatrix ? chromaQuantizationMatrix[i] : effectiveLumaMatrix[i];
        lumaWeights[i] = static_cast<float>(effectiveLumaMatrix[i]) * 0.125f;
        chromaWeights[i] = static_cast<float>(effectiveChromaMatrix[i]) * 0.125f;
    }
}

namespace {

// Whether the frame's writer class has kernels for reduced-size output deeper
// than 8 bits in this coding.
bool hasReducedDeepKernels(uint32_t chromaFormat, uint32_t alphaChannelType, uint32_t coding,
                           uint32_t bitsPerSample) {
    const WriterClass c = WriterClassOf(chromaFormat, alphaChannelType);
    // All three reduced sizes must have a kernel, whichever one is asked for, so the answer is the
    // same for downscale 1, 2 and 3.
    return WriterHasKernel(c, WriterOperation::WriteHalfMacroblock, coding, bitsPerSample) &&
           WriterHasKernel(c, WriterOperation::WriteQuarterMacroblock, coding, bitsPerSample) &&
           WriterHasKernel(c, WriterOperation::WriteEighthMacroblock, coding, bitsPerSample);
}

}  // namespace

const char* refusalText(Refusal refusal) {
    switch (refusal) {
        case Refusal::None: break;
        case Refusal::RGBFor422:
            return "RGB output for 4:2:2 frames is not supported by ProRes decoder.";
        case Refusal::LineStride: return "ProRes decoder: insufficient line stride given.";
        case Refusal::Downscale: return "ProRes decoder: unsupported downscale factor.";
        case Refusal::ReducedDeep:
            return "ProRes decoder: reduced-size output deeper than 8 bits is not supported for "
                   "this "
                   "color coding.";
        case Refusal::InterlacedStride:
            return "ProRes decoder: line stride too large for interlaced output.";
        case Refusal::BitDepth: return "Unsupported bit depth in PixelBuffer";
    }
    return "";
}

Refusal checkOutputRequest(uint32_t horizontalSize, uint32_t verticalSize, uint32_t chromaFormat,
                           uint32_t interlaceMode, uint32_t alphaChannelType, uint32_t s,
                           uint32_t coding, uint32_t bits, const int32_t* rowBytes,
                           OutputShape* shape) {
    // A shift by 32 or more would be undefined; such requests are refused below.
    const uint32_t width = s < 32 ? horizontalSize >> s : 0;
    // Both factors are kept as shifts: 1920 pixels of a 4:4:4 frame at 10 bits need (1920 << 2) <<
    // 1 = 15360 bytes.
    const uint32_t m = chromaFormat == 3 ? 2 : 1;
    const uint32_t b = bits >= 9 ? 1 : 0;
    const uint32_t required = (width << m) << b;
    if (shape) {
        shape->width = width;
        shape->height = s < 32 ? verticalSize >> s : 0;
        shape->samplesPerPixel = 1u << m;
        shape->bytesPerSample = 1u << b;
        shape->minRowBytes = required;
    }

    // The first test that fails decides the answer: ARGB from a 4:2:2 frame is reported as such
    // even when the pitch is too short as well.
    if ((coding == FullRangeARGB || coding == VideoRangeARGB) && chromaFormat == 2)
        return Refusal::RGBFor422;
    if (rowBytes) {
        // Negated as unsigned because -INT32_MIN does not fit an int32_t; here it gives
        // 2147483648.
        const uint32_t magnitude = *rowBytes < 0 ? 0u - static_cast<uint32_t>(*rowBytes)
                                                 : static_cast<uint32_t>(*rowBytes);
        if (magnitude < required) return Refusal::LineStride;
    }
    if (s > 3) return Refusal::Downscale;
    // Only these three depths are tested for kernels. A depth such as 12 passes by and is refused
    // as BitDepth at the end.
    if (s >= 1 && (bits == 10 || bits == 15 || bits == 16) &&
        !hasReducedDeepKernels(chromaFormat, alphaChannelType, coding, bits))
        return Refusal::ReducedDeep;
    if (rowBytes && interlaceMode != 0) {
        // Each field is written with twice the pitch, which has to fit an int32_t again. The
        // product is formed in 64 bits: 1200000000 doubles to 2400000000 and is refused.
        const int64_t doubled = int64_t(*rowBytes) * 2;
        if (doubled > INT32_MAX || doubled < INT32_MIN) return Refusal::InterlacedStride;
    }
    // Every frame refuses a depth the writers have no kernels for, also one
    // whose slices have no visible pixel or that has no slice at all.
    if (bits != 8 && bits != 10 && bits != 15 && bits != 16) return Refusal::BitDepth;
    return Refusal::None;
}

void Frame::setupOutputBuffer(void* dest, int32_t rowBytes) {
    const uint32_t s = request->downscaleLog2;
    const uint32_t coding = request->colorCoding;
    OutputShape shape;
    const Refusal refusal =
        checkOutputRequest(horizontalSize, verticalSize, chromaFormat, interlaceMode,
                           alphaChannelType, s, coding, request->bitsPerSample, &rowBytes, &shape);
    if (refusal != Refusal::None) throw std::runtime_error(refusalText(refusal));

    output.width = shape.width;
    output.height = shape.height;
    output.frameHeight = verticalSize;
    output.downscaleLog2 = s;
    output.baseAddress = dest;
    // Keeps its sign: with a negative pitch dest is still the top row, and later rows lie at lower
    // addresses.
    output.rowBytes = rowBytes;
    output.colorCoding = coding;
    output.colorPrimaries = colorPrimaries;
    output.transferCharacteristic = transferCharacteristic;
    output.matrixCoefficients = matrixCoefficients;
    output.samplesPerPixel = shape.samplesPerPixel;
    output.bitsPerSample = request->bitsPerSample;
    output.endianness = 3;  // native byte order
    output.alphaChannelType = alphaChannelType;
}

}  // namespace vintrel
