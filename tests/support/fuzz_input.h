// One whole-frame fuzz input: the first bytes choose the request (size
// reduction, coding, depth, code path, stride sign, row padding), the rest is
// the frame. The output buffer is sized from the frame header exactly as a
// host must size it, so AddressSanitizer sees any write outside it, and the
// frame lives in an exactly sized copy, so it sees any read past its end.
// Shared by the fuzz target and the test that replays the inputs that ever
// found a fault.
#ifndef VINTREL_TESTS_SUPPORT_FUZZ_INPUT_H
#define VINTREL_TESTS_SUPPORT_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "vintrel/vintrel.h"

namespace vintrel_test {

inline void DecodeFuzzInput(const uint8_t* data, size_t size) {

    if (size < 3) return;
    const unsigned s = data[0] & 3;
    const unsigned codingChoice = (data[0] >> 2) & 7;
    const unsigned bitsChoice = (data[0] >> 5) & 3;
    const OptimizationTarget target = (data[1] & 1) ? AVX2 : SSE2;
    const bool negative = data[1] & 2;
    const unsigned padding = (data[1] >> 2) & 15;
    const unsigned depthCoding = data[2];
    data += 3;
    size -= 3;

    static const unsigned kBits[4] = {8, 10, 15, 16};
    const unsigned bits = (depthCoding & 0x80) ? depthCoding & 31 : kBits[bitsChoice];
    const ColorCoding coding = ColorCoding(codingChoice);

    unsigned width = 0, height = 0, spp = 2;
    if (size >= 21) {
        width = data[16] << 8 | data[17];
        height = data[18] << 8 | data[19];
        spp = (data[20] >> 6) == 3 ? 4 : 2;
    }
    // Keep single runs fast: large pictures add nothing a small one does not.
    if (size_t(width) * height > 1024 * 1024) return;
    const size_t bytesPerSample = bits >= 9 ? 2 : 1;
    const size_t rowBytes = size_t(width >> s) * spp * bytesPerSample + padding;
    const size_t rows = height >> s;
    std::vector<uint8_t> out(rowBytes * rows + 1);
    uint8_t* base = negative && rows ? out.data() + rowBytes * (rows - 1) : out.data();
    const int32_t pitch = negative ? -int32_t(rowBytes) : int32_t(rowBytes);

    std::unique_ptr<uint8_t[]> frame(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(frame.get(), data, size);
    try {
        ProResDecoderInterface::DecompressFrameFromBits(frame.get(), size, s, coding, bits, base, pitch, target);
    } catch (const std::exception&) {
        // Refused requests and unsupported depths are reported by exceptions.
    }
}

}  // namespace vintrel_test

#endif
