// Whole-frame fuzz target on the public entry point (see DecodeFuzzInput).
//
// The request is three bytes in front of a frame of kilobytes, so the
// fuzzer's own mutations would almost never change it: a stray byte that only
// one size, depth and path combination writes (an odd width at half size on
// SSE2, say) would stay out of reach of every seed. Likewise the picture's
// size: the real frames are mostly multiples of 16 pixels wide, so a kernel's
// cut macroblocks at the right and bottom edges would rarely be reached. One
// mutation in eight therefore re-chooses one field of the request, and one in
// eight the picture's width or height within its macroblocks (the slices
// still decode, now cut at another column or row); the others are the
// fuzzer's own, over the whole input.
#include <cstddef>
#include <cstdint>
#include <random>

#include "support/fuzz_input.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

void mutateRequest(uint8_t* data, std::minstd_rand& random) {
    vintrel_test::FuzzRequest request = vintrel_test::FuzzRequest::Parse(data);
    static const unsigned kBits[4] = {8, 10, 15, 16};
    switch (random() % 7) {
        case 0: request.downscaleLog2 = random() % 4; break;
        case 1: request.coding = random() % 8; break;
        case 2: request.bits = kBits[random() % 4]; break;
        case 3: request.avx2 = !request.avx2; break;
        case 4: request.negativePitch = !request.negativePitch; break;
        case 5: request.padding = random() % 16; break;
        default: request.depthCoding = random() % 2 ? 0x80 | random() % 32 : 0; break;
    }
    request.Encode(data);
}

// The frame header's horizontal or vertical size, big-endian, at `at`.
void mutatePictureSize(uint8_t* at, std::minstd_rand& random) {
    const unsigned size = unsigned(at[0]) << 8 | at[1];
    const unsigned macroblocks = (size + 15) / 16;
    if (macroblocks == 0) return;
    const unsigned cut = 16 * (macroblocks - 1) + 1 + unsigned(random() % 16);
    at[0] = uint8_t(cut >> 8);
    at[1] = uint8_t(cut);
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize,
                                          unsigned int seed) {
    std::minstd_rand random(seed);
    // Frame header sizes: 16 and 18 bytes into the frame.
    constexpr size_t kWidth = vintrel_test::FuzzRequest::kBytes + 16;
    switch (random() % 8) {
        case 0:
            if (size < vintrel_test::FuzzRequest::kBytes) break;
            mutateRequest(data, random);
            return size;
        case 1:
            if (size < kWidth + 4) break;
            mutatePictureSize(data + kWidth + (random() % 2) * 2, random);
            return size;
        default: break;
    }
    return LLVMFuzzerMutate(data, size, maxSize);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vintrel_test::DecodeFuzzInput(data, size);
    return 0;
}
