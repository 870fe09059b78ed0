// SPDX-License-Identifier: BSD-2-Clause
// Loads the shared library and prints nothing of its own: whatever appears on
// standard output or standard error comes from the library's load-time
// set-up. With an argument
// it also decodes a frame file through the public interface on the best path.
#include <cstdio>
#include <vector>

#include "vintrel/vintrel.h"

int main(int argc, char** argv) {
    if (argc < 2) return ProResDecoderInterface::GetMaxOptType() == AVX2 ? 0 : 0;
    std::FILE* f = std::fopen(argv[1], "rb");
    if (!f) return 2;
    std::vector<unsigned char> frame;
    int c;
    while ((c = std::fgetc(f)) != EOF) frame.push_back(static_cast<unsigned char>(c));
    std::fclose(f);
    if (frame.size() < 20) return 2;
    const unsigned width = frame[16] << 8 | frame[17], height = frame[18] << 8 | frame[19];
    std::vector<unsigned char> out(size_t(width) * 8 * height);
    ProResDecoderInterface::DecompressFrameFromBits(frame.data(), frame.size(), 0, YCbCr, 16,
                                                    out.data(), int32_t(width * 8),
                                                    ProResDecoderInterface::GetMaxOptType());
    return 0;
}
