// SPDX-License-Identifier: BSD-2-Clause
// Shared pieces of the entropy tests: data placed at the very end of an
// exactly sized heap block (so that AddressSanitizer sees any over-read), and
// the decoders of both targets behind one call (the targets are the kernel
// harness's).
#ifndef VINTREL_TESTS_SUPPORT_ENTROPY_HARNESS_H
#define VINTREL_TESTS_SUPPORT_ENTROPY_HARNESS_H

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "decode/path_table.h"
#include "support/kernel_harness.h"

namespace vintrel_test {

// `bytes` in a heap block of exactly their size; view() covers all of it.
class ExactBuffer {
public:
    explicit ExactBuffer(const std::vector<uint8_t>& bytes)
        : size_(bytes.size()), data_(new uint8_t[bytes.size() ? bytes.size() : 1]) {
        if (size_) std::memcpy(data_.get(), bytes.data(), size_);
    }
    const uint8_t* data() const { return data_.get(); }
    size_t size() const { return size_; }
    vintrel::Bitstream view() const { return {data_.get(), size_}; }

private:
    size_t size_;
    std::unique_ptr<uint8_t[]> data_;
};

inline bool DecodeCoefficientsOn(OptimizationTarget t, const vintrel::Bitstream& view,
                                 uint64_t codedSize, int16_t* out,
                                 const vintrel::ComponentLayout& layout) {
    return vintrel::withPathTable(t, [&](auto dsp) {
        return decltype(dsp)::decodeCoefficients(view, codedSize, out, layout);
    });
}

inline void DecodeAlphaOn(OptimizationTarget t, const vintrel::Bitstream& view, unsigned alphaBits,
                          uint16_t* plane, unsigned count) {
    vintrel::withPathTable(
        t, [&](auto dsp) { decltype(dsp)::decodeAlpha(view, alphaBits, plane, count); });
}

inline vintrel::ComponentLayout Layout(unsigned blockCount, unsigned coefficientsPerBlock,
                                       unsigned downscaleLog2) {
    return {blockCount, unsigned(__builtin_ctz(blockCount)), coefficientsPerBlock, downscaleLog2};
}

}  // namespace vintrel_test

#endif
