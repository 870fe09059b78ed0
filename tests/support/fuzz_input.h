// SPDX-License-Identifier: BSD-2-Clause
// One whole-frame fuzz input: the first bytes choose the request (size
// reduction, coding, depth, code path, stride sign, row padding), the rest is
// the frame. The output buffer is sized from the frame header exactly as a
// host must size it, with guard bytes before and after, and the frame lives
// in an exactly sized copy, so AddressSanitizer sees any read past its end.
// The buffer is a FuzzOutput (fuzz_output.h): no byte outside the picture's
// rows may change, and no byte at all when the request was refused. Shared by
// the fuzz target (which aborts on a stray byte) and the test that replays
// the inputs that ever found a fault.
#ifndef VINTREL_TESTS_SUPPORT_FUZZ_INPUT_H
#define VINTREL_TESTS_SUPPORT_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "support/fuzz_output.h"
#include "vintrel/vintrel.h"

namespace vintrel_test {

// The request the first three bytes of a fuzz input choose.
struct FuzzRequest {
    unsigned downscaleLog2 = 0;  // 0..3
    unsigned coding = 0;         // ColorCoding value, 0..7 (5..7 are unknown codings)
    unsigned bits = 8;           // 8, 10, 15 or 16
    bool avx2 = false;
    bool negativePitch = false;
    unsigned padding = 0;      // bytes after each row's pixels, 0..15
    unsigned depthCoding = 0;  // with bit 7 set, its low five bits are the depth (any, 0..31)

    static constexpr size_t kBytes = 3;

    static FuzzRequest Parse(const uint8_t* p) {
        static const unsigned kBits[4] = {8, 10, 15, 16};
        FuzzRequest r;
        r.downscaleLog2 = p[0] & 3;
        r.coding = (p[0] >> 2) & 7;
        r.bits = kBits[(p[0] >> 5) & 3];
        r.avx2 = p[1] & 1;
        r.negativePitch = (p[1] >> 1) & 1;
        r.padding = (p[1] >> 2) & 15;
        r.depthCoding = p[2];
        return r;
    }
    void Encode(uint8_t* p) const {
        const unsigned bitsChoice = bits == 16 ? 3 : bits == 15 ? 2 : bits == 10 ? 1 : 0;
        p[0] = uint8_t((downscaleLog2 & 3) | (coding & 7) << 2 | bitsChoice << 5);
        p[1] = uint8_t(unsigned(avx2) | unsigned(negativePitch) << 1 | (padding & 15) << 2);
        p[2] = uint8_t(depthCoding);
    }
    unsigned bitsPerSample() const { return (depthCoding & 0x80) ? depthCoding & 31 : bits; }
};

// The requests every real frame is put behind to seed the whole-frame fuzzer
// (and replayed by the suite): every size, the Y'CbCr, ARGB and reduced-deep
// codings, 8, 10, 15 and 16 bits, both paths, tight, padded and bottom-up
// pitches. Some are refused for some frames (ARGB for 4:2:2, a reduced deep
// size in a coding without such kernels), which the fuzzer needs too.
inline const std::vector<FuzzRequest>& FuzzSeedRequests() {
    static const std::vector<FuzzRequest> requests = {
        // size coding          bits avx2   negative padding
        {0, YCbCr, 8, false, false, 2},
        {0, YCbCr, 10, true, false, 0},
        {0, YCbCr, 15, false, true, 15},
        {0, YCbCr, 16, true, false, 0},
        {0, FullRangeARGB, 8, false, true, 0},
        {0, FullRangeARGB, 10, false, false, 0},
        {0, VideoRangeARGB, 10, true, false, 15},
        {1, YCbCr, 8, true, false, 7},
        {1, YCbCr444ReducedDeep, 16, false, false, 0},
        {1, YCbCr422ReducedDeep, 16, false, true, 0},
        {2, FullRangeARGB, 8, false, true, 0},
        {2, YCbCr422ReducedDeep, 10, true, true, 1},
        {2, YCbCr444ReducedDeep, 10, true, false, 4},
        {3, YCbCr, 8, false, false, 0},
        {3, VideoRangeARGB, 8, true, true, 3},
        {3, YCbCr, 16, true, false, 0},
        {3, YCbCr444ReducedDeep, 10, false, false, 8},
    };
    return requests;
}

// Larger pictures are skipped, to keep single runs fast: they add nothing a
// small one does not.
constexpr size_t kMaxFuzzPixels = 1024 * 1024;

// Decodes one fuzz input; empty when no byte outside the picture's rows
// changed, else what went astray.
inline std::string CheckedDecodeFuzzInput(const uint8_t* data, size_t size) {
    if (size < FuzzRequest::kBytes) return {};
    const FuzzRequest request = FuzzRequest::Parse(data);
    data += FuzzRequest::kBytes;
    size -= FuzzRequest::kBytes;

    const unsigned s = request.downscaleLog2;
    const unsigned bits = request.bitsPerSample();
    const OptimizationTarget target = request.avx2 ? AVX2 : SSE2;
    const ColorCoding coding = ColorCoding(request.coding);

    // The frame header as the decoder reads it: bytes past the end read as zero.
    const auto at = [&](size_t i) -> unsigned { return i < size ? data[i] : 0u; };
    const unsigned width = at(16) << 8 | at(17);
    const unsigned height = at(18) << 8 | at(19);
    const unsigned spp = (at(20) >> 6) == 3 ? 4 : 2;
    if (size_t(width) * height > kMaxFuzzPixels) return {};
    const size_t bytesPerSample = bits >= 9 ? 2 : 1;
    FuzzOutput out(size_t(width >> s) * spp * bytesPerSample, height >> s, request.padding,
                   request.negativePitch);

    std::unique_ptr<uint8_t[]> frame(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(frame.get(), data, size);
    bool refused = false;
    try {
        ProResDecoderInterface::DecompressFrameFromBits(frame.get(), size, s, coding, bits,
                                                        out.base(), out.pitch(), target);
    } catch (const std::exception&) {
        // Refused requests and unsupported depths are reported by exceptions,
        // before any byte of the buffer is written.
        refused = true;
    }
    return out.strayByte(refused);
}

}  // namespace vintrel_test

#endif
