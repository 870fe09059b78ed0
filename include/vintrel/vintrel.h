// SPDX-License-Identifier: BSD-2-Clause
// Vintrel: decodes one compressed ProRes frame straight into a pixel buffer
// that the host owns.
//
// The buffer must hold |rowBytes| x (vertical_size >> downscaleLog2) bytes;
// the frame header tells its size. Every call is independent and may run
// concurrently with others.
#ifndef VINTREL_VINTREL_H
#define VINTREL_VINTREL_H

#include <cstddef>
#include <cstdint>
#include <iosfwd>

#if defined(VINTREL_BUILDING)
#define VINTREL_API __attribute__((visibility("default")))
#else
#define VINTREL_API
#endif

// Pixel coding of the output buffer.
enum ColorCoding : uint32_t {
    YCbCr = 0,           // "AY'CbCr" for 4:4:4 frames, "CbY'CrY'" for 4:2:2 frames
    FullRangeARGB = 1,   // "full-range ARGB" (4:4:4 frames only)
    VideoRangeARGB = 2,  // "video-range ARGB" (4:4:4 frames only)
    YCbCr444ReducedDeep =
        3,  // Y'CbCr, also enables reduced-size output deeper than 8 bits for 4:4:4
    YCbCr422ReducedDeep =
        4,  // Y'CbCr, also enables reduced-size output deeper than 8 bits for 4:2:2
};

// Code path. Any value above SSE2 asks for AVX2 when the processor has it.
enum OptimizationTarget : int32_t {
    SSE2 = 0,
    AVX2 = 1,
};

// Description of output geometry: the whole frame, one field, or one
// rectangle inside either.
struct VINTREL_API PixelBuffer {
    size_t width;        // pixels
    size_t height;       // pixels
    size_t frameHeight;  // frame height at full size
    void* baseAddress;
    int32_t rowBytes;        // signed pitch in bytes; negative for bottom-up buffers
    uint32_t downscaleLog2;  // 0 full, 1 half, 2 quarter, 3 eighth size
    uint32_t colorCoding;    // a ColorCoding value
    uint32_t colorPrimaries;
    uint32_t transferCharacteristic;
    uint32_t matrixCoefficients;
    uint32_t samplesPerPixel;   // 4 for 4:4:4 frames, 2 for 4:2:2
    uint32_t bitsPerSample;     // 8, 10, 15 or 16
    uint32_t endianness;        // 1 big, 2 little, 3 native, other: none
    uint32_t alphaChannelType;  // 0 none, 1 8-bit, 2 16-bit alpha

    // Leaves every field indeterminate.
    PixelBuffer();
    // The width x height rectangle whose top-left pixel is column x, row y of
    // parent. Checks nothing: the rectangle must lie inside the parent.
    PixelBuffer(const PixelBuffer& parent, size_t width, size_t height, size_t x, size_t y);
    PixelBuffer(const PixelBuffer&) = default;
    PixelBuffer& operator=(const PixelBuffer& other);
    PixelBuffer& operator=(PixelBuffer&& other);

    // 1 for 8 bits per sample or fewer, else 2.
    unsigned int GetBytesPerSample() const;
    // 255, 1023, 32768 or 65535 for 8, 10, 15 or 16 bits; any other depth
    // throws std::runtime_error("Unsupported bit depth in PixelBuffer").
    unsigned int GetMaxSampleValue() const;
};

// Version record of the inverse-transform layer.
struct IppLibraryVersion {
    int major;
    int minor;
    int majorBuild;
    int build;
    char targetCpu[4];
    const char* Name;
    const char* Version;
    const char* BuildDate;
};

namespace vintrel {
class Frame;
}

class VINTREL_API ProResDecoderInterface {
public:
    // Decodes the frame in bits[0, size) into dest. Malformed compressed data
    // never fails the call: slices that do not decode are left unwritten.
    // Refused requests throw std::runtime_error before any pixel is written.
    static bool DecompressFrameFromBits(const unsigned char* bits, uint64_t size,
                                        unsigned int downscaleLog2, ColorCoding colorCoding,
                                        unsigned int bitsPerSample, void* dest, int32_t rowBytes,
                                        OptimizationTarget target);

    // AVX2 when the processor has the AVX2 feature set, else SSE2.
    static OptimizationTarget GetMaxOptType();

    // The TBB interface version the library was compiled against, and the
    // runtime's interface version.
    static void GetTBBVersionInfo(int& compiledVersion, int& runtimeVersion);

    // Static version record of the inverse-transform layer; never null.
    static const IppLibraryVersion* GetIPPLibVersion();

    ProResDecoderInterface& operator=(const ProResDecoderInterface&);
    ProResDecoderInterface& operator=(ProResDecoderInterface&&);

private:
    friend struct DescribeDecodedFrameAccess;
    static void describeDecodedFrame(const vintrel::Frame& frame, std::ostream& out);
};

#endif
