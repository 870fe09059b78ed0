// SPDX-License-Identifier: BSD-2-Clause
// libFuzzer target for the component decoders. The first bytes choose the
// layout, the coded size and the alpha parameters (entropy_controls.h, where
// the seeds cut from real slices are encoded too); the rest is the data,
// placed at the very end of an exactly sized heap block. Each target must
// match the bit-by-bit reference under its own prefix rule.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "decode/path_table.h"
#include "entropy_controls.h"
#include "platform/cpu.h"
#include "support/entropy_reference.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < vintrel_fuzz::EntropyControls::kBytes) return 0;
    const vintrel_fuzz::EntropyControls controls = vintrel_fuzz::EntropyControls::Parse(input);
    input += vintrel_fuzz::EntropyControls::kBytes;
    size -= vintrel_fuzz::EntropyControls::kBytes;

    const size_t n = size;
    std::unique_ptr<uint8_t[]> data(new uint8_t[n ? n : 1]);
    if (n) std::memcpy(data.get(), input, n);
    const vintrel::Bitstream view{data.get(), n};

    // Coefficients.
    const unsigned log2BlockCount = controls.log2BlockCount;
    const unsigned blockCount = controls.blockCount();
    const unsigned downscaleLog2 = controls.downscaleLog2;
    const unsigned cpb = controls.coefficientsPerBlock();
    const uint64_t codedSize = controls.codedSize(n);
    const vintrel::ComponentLayout layout{blockCount, log2BlockCount, cpb, downscaleLog2};
    const size_t count = size_t(blockCount) * cpb;
    const bool avx2 = vintrel::hasAVX2Path();

    std::vector<int16_t> ref(count), out(count + 8, 0x5A5A);
    for (int rule = 0; rule < 2; ++rule) {
        if (rule == 1 && !avx2) break;
        const auto r = vintrel_test::ReferenceDecodeCoefficients(
            data.get(), n, codedSize, ref.data(), blockCount, log2BlockCount, cpb, downscaleLog2,
            rule ? vintrel_test::PrefixRule::Window32 : vintrel_test::PrefixRule::BitByBit);
        const bool ok =
            rule
                ? vintrel::PathTable<AVX2>::decodeCoefficients(view, codedSize, out.data(), layout)
                : vintrel::PathTable<SSE2>::decodeCoefficients(view, codedSize, out.data(), layout);
        check(ok == r.ok);
        if (ok) check(std::memcmp(out.data(), ref.data(), count * sizeof(int16_t)) == 0);
        for (size_t i = count; i < out.size(); ++i) check(out[i] == 0x5A5A);
    }

    // Alpha.
    const unsigned alphaBits = controls.alphaBits;
    const unsigned valueCount = controls.alphaValues;
    std::vector<uint16_t> plane(valueCount + 16, 0xA55A), refPlane(valueCount);
    vintrel_test::ReferenceDecodeAlpha(data.get(), n, alphaBits, refPlane.data(), valueCount);
    for (int target = 0; target < 2; ++target) {
        if (target == 1 && !avx2) break;
        if (target)
            vintrel::PathTable<AVX2>::decodeAlpha(view, alphaBits, plane.data(), valueCount);
        else
            vintrel::PathTable<SSE2>::decodeAlpha(view, alphaBits, plane.data(), valueCount);
        if (valueCount)
            check(std::memcmp(plane.data(), refPlane.data(), valueCount * sizeof(uint16_t)) == 0);
        for (size_t i = valueCount; i < plane.size(); ++i) check(plane[i] == 0xA55A);
    }
    return 0;
}
