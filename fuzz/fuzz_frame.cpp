// Whole-frame fuzz target on the public entry point (see DecodeFuzzInput).
#include <cstddef>
#include <cstdint>

#include "support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vintrel_test::DecodeFuzzInput(data, size);
    return 0;
}
