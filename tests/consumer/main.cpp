// SPDX-License-Identifier: BSD-2-Clause
// Decodes a frame file with an installed Vintrel and prints its first pixel.
#include <vintrel/vintrel.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<unsigned char> frame((std::istreambuf_iterator<char>(in)),
                                           std::istreambuf_iterator<char>());
    // Guards the fixed offsets read below, the highest of which is byte 20.
    if (frame.size() < 28) return 2;
    // Both sizes are stored high byte first: 0x07, 0x80 gives 1920.
    const unsigned width = frame[16] << 8 | frame[17], height = frame[18] << 8 | frame[19];
    // The top two bits of byte 20 choose the layout: 0xC0 >> 6 is 3, giving four samples per
    // pixel, and other values give two.
    const unsigned samplesPerPixel = (frame[20] >> 6) == 3 ? 4 : 2;
    // Each 16-bit sample takes two bytes, so a 1920-pixel row of two samples per pixel is 7680
    // bytes, with no padding.
    const int rowBytes = int(width * samplesPerPixel * 2);
    std::vector<unsigned char> pixels(size_t(rowBytes) * height);
    ProResDecoderInterface::DecompressFrameFromBits(frame.data(), frame.size(), 0, YCbCr, 16,
                                                    pixels.data(), rowBytes,
                                                    ProResDecoderInterface::GetMaxOptType());
    std::printf("decoded %ux%u, first samples %u %u\n", width, height, pixels[0] | pixels[1] << 8,
                pixels[2] | pixels[3] << 8);
    return 0;
}
