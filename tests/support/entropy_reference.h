// SPDX-License-Identifier: BSD-2-Clause
// A plain, bit-by-bit reference of coefficient and alpha entropy decoding,
// written from the rules alone with a right-aligned cache refilled 8 bytes at
// a time: the oracle that both decoders must match exactly.
#ifndef VINTREL_TESTS_SUPPORT_ENTROPY_REFERENCE_H
#define VINTREL_TESTS_SUPPORT_ENTROPY_REFERENCE_H

#include <cstddef>
#include <cstdint>

namespace vintrel_test {

enum class PrefixRule {
    BitByBit,  // SSE2: zeros read one at a time, the 31st in a row is an error
    Window32,  // AVX2: leading zeros of a 32-bit look-ahead, 30 zeros are an error
};

struct ReferenceOutcome {
    bool ok = false;
    // Set by the BitByBit rule when a prefix had exactly 30 zeros or read bits
    // past the component's bytes: the only cases where the two rules may differ.
    bool prefixRuleMatters = false;
};

// `view` / `viewSize`: the component's first byte to the end of the data.
ReferenceOutcome ReferenceDecodeCoefficients(const uint8_t* view, uint64_t viewSize,
                                             uint64_t codedSize, int16_t* out, unsigned blockCount,
                                             unsigned log2BlockCount, unsigned coefficientsPerBlock,
                                             unsigned downscaleLog2, PrefixRule rule);

void ReferenceDecodeAlpha(const uint8_t* view, uint64_t viewSize, unsigned alphaBits,
                          uint16_t* plane, unsigned valueCount);

}  // namespace vintrel_test

#endif
