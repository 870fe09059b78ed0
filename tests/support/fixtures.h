// SPDX-License-Identifier: BSD-2-Clause
// Real encoded frames of tests/data/fixtures with the planes they were
// encoded from, and the decode/compare helpers the end-to-end tests share.
#ifndef VINTREL_TESTS_SUPPORT_FIXTURES_H
#define VINTREL_TESTS_SUPPORT_FIXTURES_H

#include <cstdint>
#include <string>
#include <vector>

#include "support/frame_reader.h"
#include "vintrel/vintrel.h"

namespace vintrel_test {

struct Fixture {
    std::string name;
    unsigned width = 0, height = 0, chroma = 0, alphaBits = 0, interlace = 0, profile = 0;
    double psnrY = 0, psnrCb = 0, psnrCr = 0, psnrA = 0;  // < 0: no such plane; inf: lossless
    std::vector<uint8_t> frame;                           // the compressed frame
    // Source planes, 10-bit values; chroma planes are width/2 wide for 4:2:2.
    std::vector<uint16_t> y, cb, cr, a;
    unsigned chromaWidth() const { return chroma == 422 ? width / 2 : width; }
};

std::string DataPath(const std::string& relative);
// Every fixture listed in tests/data/fixtures/index.tsv, loaded.
const std::vector<Fixture>& Fixtures();

// A decoded image: the caller's buffer with its pitch.
struct Decoded {
    unsigned width = 0, height = 0, samplesPerPixel = 0, bytesPerSample = 0;
    int32_t rowBytes = 0;
    std::vector<uint8_t> bytes;
    // Sample c (0 .. samplesPerPixel-1) of pixel pair/pixel x in row r.
    uint32_t sample(unsigned x, unsigned r, unsigned c) const;
};

// Decodes a frame into a freshly allocated buffer (rows padded by `padding`
// bytes, pre-filled with `fill`). Throws what the decoder throws.
Decoded Decode(const std::vector<uint8_t>& frame, unsigned downscaleLog2, ColorCoding coding,
               unsigned bitsPerSample, OptimizationTarget target, unsigned padding = 0,
               uint8_t fill = 0);

// Frame width, height and chroma format (2 or 3) from the frame header.
void FrameGeometry(const std::vector<uint8_t>& frame, unsigned& width, unsigned& height,
                   unsigned& chromaFormat);

// PSNR in dB with the given peak; infinity when identical.
double Psnr(const std::vector<double>& a, const std::vector<double>& b, double peak);

}  // namespace vintrel_test

#endif
