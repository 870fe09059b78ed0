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
    // Non-zero: at reduced sizes, frames with alpha decode their alpha plane
    // and store its box means as A (else A is the largest sample value).
    uint32_t decodeReducedAlpha = 0;
};

// Alignment of every sample and coefficient array handed between stages.
constexpr size_t kSampleAlignment = 32;

}  // namespace vintrel

#endif
