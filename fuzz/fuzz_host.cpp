// Host interface fuzz target: the probe, the sizing call and the C decode on
// any bytes, checked for agreement and for writes outside the caller's rows
// (see HostFuzzInput).
#include <cstddef>
#include <cstdint>

#include "support/host_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vintrel_test::HostFuzzInput(data, size);
    return 0;
}
