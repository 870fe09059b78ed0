// Types shared by every stage of the decoder.
#ifndef VINTREL_CORE_TYPES_H
#define VINTREL_CORE_TYPES_H

#include <cstddef>
#include <cstdint>

#include "vintrel/vintrel.h"
#include "core/bitstream.h"

namespace vintrel {

enum TemporalOrder : int32_t {
    FirstPicture = 0,
    SecondPicture = 1,
};

// What one call asked for.
struct DecodeRequest {
    ColorCoding colorCoding;
    uint32_t bitsPerSample;
    uint32_t decodeSerially;  // 1: decode the slices in the calling thread
    uint32_t downscaleLog2;
    OptimizationTarget optimizationTarget;
};

// Alignment of every sample and coefficient array handed between stages.
constexpr size_t kSampleAlignment = 32;

// Bytes of one output sample: one up to 8 bits per sample, else one 16-bit
// word (PixelBuffer::GetBytesPerSample gives the same).
constexpr uint32_t BytesPerSample(uint32_t bitsPerSample) { return bitsPerSample >= 9 ? 2 : 1; }

}  // namespace vintrel

#endif
