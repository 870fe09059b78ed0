// SPDX-License-Identifier: BSD-2-Clause
#include "host/c_test_support.h"

#include <cstring>
#include <exception>

#include "vintrel/vintrel.h"

extern "C" int vintrel_test_cpp_decode(const void* bits, size_t size, unsigned downscaleLog2,
                                       unsigned coding, unsigned bitsPerSample, void* dest,
                                       int32_t rowBytes, int target, char* error,
                                       size_t errorBytes) {
    try {
        return ProResDecoderInterface::DecompressFrameFromBits(
                   static_cast<const unsigned char*>(bits), size, downscaleLog2,
                   ColorCoding(coding), bitsPerSample, dest, rowBytes, target ? AVX2 : SSE2)
                   ? 1
                   : 0;
    } catch (const std::exception& e) {
        if (errorBytes) {
            // strncpy adds no terminator when the text is too long, so a 256-byte buffer takes 255
            // characters at most.
            std::strncpy(error, e.what(), errorBytes - 1);
            error[errorBytes - 1] = '\0';
        }
        return -1;
    }
}
