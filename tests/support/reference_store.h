// SPDX-License-Identifier: BSD-2-Clause
// Stores one pixel of a reference macroblock: the four values (alpha first)
// at pixel `column` of row `row` of the view, each reduced to the low bits of
// the view's sample, bytes at 8 bits and native 16-bit words deeper. Shared by
// the full-size 4:4:4 and 4:4:4:4 references, which lay out pixels alike.
#ifndef VINTREL_TESTS_SUPPORT_REFERENCE_STORE_H
#define VINTREL_TESTS_SUPPORT_REFERENCE_STORE_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vintrel/vintrel.h"

namespace vintrel_test {

inline void StoreReferencePixel(const PixelBuffer& output, uint32_t row, uint64_t column,
                                const uint32_t (&v)[4]) {
    const size_t bytes = output.bitsPerSample >= 9 ? 2 : 1;
    uint8_t* dst = static_cast<uint8_t*>(output.baseAddress) +
                   ptrdiff_t(output.rowBytes) * ptrdiff_t(row) + ptrdiff_t(column * 4 * bytes);
    for (int k = 0; k < 4; ++k) {
        if (bytes == 1) {
            dst[k] = static_cast<uint8_t>(v[k]);
        } else {
            const uint16_t word = static_cast<uint16_t>(v[k]);
            std::memcpy(dst + 2 * k, &word, 2);
        }
    }
}

}  // namespace vintrel_test

#endif
