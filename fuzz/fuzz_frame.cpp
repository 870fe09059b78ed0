// Whole-frame fuzz target on the public entry point (see DecodeFuzzInput).
//
// The request is three bytes in front of a frame of kilobytes, so the
// fuzzer's own mutations would almost never change it: a stray byte that only
// one size, depth and path combination writes (an odd width at half size on
// SSE2, say) would stay out of reach of every seed. One mutation in four
// therefore re-chooses one field of the request and keeps the frame; the
// others are the fuzzer's own, over the whole input.
#include <cstddef>
#include <cstdint>
#include <random>

#include "support/fuzz_input.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize,
                                          unsigned int seed) {
    std::minstd_rand random(seed);
    if (size < vintrel_test::FuzzRequest::kBytes || random() % 4 != 0)
        return LLVMFuzzerMutate(data, size, maxSize);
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
    return size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vintrel_test::DecodeFuzzInput(data, size);
    return 0;
}
