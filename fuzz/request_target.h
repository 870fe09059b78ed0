// SPDX-License-Identifier: BSD-2-Clause
// The entry points of the fuzz targets whose input is a few request bytes in
// front of a whole frame (fuzz_frame, fuzz_host): a check that aborts when it
// fails, so the fuzzer keeps the input, and a custom mutator.
//
// The request is a few bytes in front of a frame of kilobytes, so the
// fuzzer's own mutations would almost never change it: a stray byte that only
// one size, depth and path combination writes (an odd width at half size on
// SSE2, say) would stay out of reach of every seed. Likewise the picture's
// size: the real frames are mostly multiples of 16 pixels wide, so a kernel's
// cut macroblocks at the right and bottom edges would rarely be reached. One
// mutation in eight therefore re-chooses one field of the request, and one in
// eight the picture's width or height within its macroblocks (the slices
// still decode, now cut at another column or row); the others are the
// fuzzer's own, over the whole input.
#ifndef VINTREL_FUZZ_REQUEST_TARGET_H
#define VINTREL_FUZZ_REQUEST_TARGET_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace vintrel_fuzz {

// The frame header's horizontal or vertical size, big-endian, at `at`: a new
// size with the same number of macroblocks.
inline void RecutPictureSize(uint8_t* at, std::minstd_rand& random) {
    const unsigned size = unsigned(at[0]) << 8 | at[1];
    const unsigned macroblocks = (size + 15) / 16;
    if (macroblocks == 0) return;
    const unsigned cut = 16 * (macroblocks - 1) + 1 + unsigned(random() % 16);
    at[0] = uint8_t(cut >> 8);
    at[1] = uint8_t(cut);
}

// The mutation of an input of Request::kBytes request bytes and a frame.
// rechooseField(Request&, random) sets one field of the request anew.
template <class Request, class RechooseField>
size_t MutateRequestOrFrame(uint8_t* data, size_t size, size_t maxSize, unsigned int seed,
                            RechooseField rechooseField) {
    std::minstd_rand random(seed);
    // Frame header sizes: 16 and 18 bytes into the frame.
    constexpr size_t kWidth = Request::kBytes + 16;
    switch (random() % 8) {
        case 0: {
            if (size < Request::kBytes) break;
            Request request = Request::Parse(data);
            rechooseField(request, random);
            request.Encode(data);
            return size;
        }
        case 1:
            if (size < kWidth + 4) break;
            RecutPictureSize(data + kWidth + (random() % 2) * 2, random);
            return size;
        default: break;
    }
    return LLVMFuzzerMutate(data, size, maxSize);
}

// A check's failure (empty: none) ends the run, so the fuzzer keeps the input.
inline void AbortOnFailure(const char* check, const std::string& failure) {
    if (failure.empty()) return;
    std::fprintf(stderr, "%s: %s\n", check, failure.c_str());
    std::abort();
}

}  // namespace vintrel_fuzz

// Defines the target's entry points: `check(data, size)` (empty, or what
// failed) on every input, and the mutation above, with `rechooseField`
// setting one field of a Request.
#define VINTREL_REQUEST_FUZZ_TARGET(Request, rechooseField, check)                        \
    extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, \
                                              unsigned int seed) {                        \
        return vintrel_fuzz::MutateRequestOrFrame<Request>(data, size, maxSize, seed,     \
                                                           rechooseField);                \
    }                                                                                     \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {             \
        vintrel_fuzz::AbortOnFailure(#check, check(data, size));                          \
        return 0;                                                                         \
    }

#endif
