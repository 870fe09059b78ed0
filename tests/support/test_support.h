// SPDX-License-Identifier: BSD-2-Clause
// Shared test helpers: output views for writers, and images with guard bytes
// around the rectangle a kernel may write.
#ifndef VINTREL_TESTS_SUPPORT_TEST_SUPPORT_H
#define VINTREL_TESTS_SUPPORT_TEST_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vintrel/vintrel.h"

namespace vintrel_test {

// A PixelBuffer with every field set.
PixelBuffer MakeView(void* base, int32_t rowBytes, size_t width, size_t height,
                     uint32_t samplesPerPixel, uint32_t bitsPerSample, uint32_t colorCoding,
                     uint32_t matrixCoefficients = 1, size_t frameHeight = 1080,
                     uint32_t downscaleLog2 = 0, uint32_t alphaChannelType = 0);

// An image of `rows` rows of `rowBytesUsed` bytes, surrounded by guard bytes
// on every side (also between rows). With a negative pitch, row 0 sits at the
// highest address. Every byte starts as kGuard.
class GuardedImage {
public:
    static constexpr uint8_t kGuard = 0xA5;
    GuardedImage(size_t rowBytesUsed, size_t rows, bool negativePitch, size_t guard = 64);

    void* base() { return base_; }  // first byte of row 0
    int32_t rowBytes() const { return pitch_; }
    uint8_t* row(size_t r);  // first byte of row r
    const uint8_t* row(size_t r) const;

    // True when no byte outside the first `bytes` bytes of the first `rows`
    // rows differs from kGuard.
    bool untouchedOutside(size_t bytes, size_t rows) const;

private:
    std::vector<uint8_t> storage_;
    uint8_t* base_;
    int32_t pitch_;
    size_t used_, rows_, guard_;
};

}  // namespace vintrel_test

#endif
