// SPDX-License-Identifier: BSD-2-Clause
// The coefficient layout of full-size reconstruction, written out plainly for
// the tests: blocks of 64 coefficients in scan order (as the tests make them)
// moved to where the decoder stores them for the transform.
#ifndef VINTREL_TESTS_SUPPORT_TRANSFORM_ORDER_H
#define VINTREL_TESTS_SUPPORT_TRANSFORM_ORDER_H

#include <cstdint>
#include <vector>

#include "bitstream/scan.h"

namespace vintrel_test {

// The coefficient of raster position (row, column) goes to element
// 16 (column / 2) + 2 row + column % 2 of its block: each 32-bit lane of a
// 16-element group holds one row of two neighbouring columns.
inline std::vector<int16_t> InTransformOrder(const int16_t* scanOrder, unsigned n,
                                             bool progressive) {
    const uint8_t* scan =
        progressive ? vintrel::inverseProgressiveScan : vintrel::inverseInterlacedScan;
    std::vector<int16_t> out(size_t(n) * 64);
    for (unsigned b = 0; b < n; ++b)
        for (int row = 0; row < 8; ++row)
            for (int column = 0; column < 8; ++column)
                out[64 * b + 16 * (column / 2) + 2 * row + column % 2] =
                    scanOrder[64 * b + scan[8 * row + column]];
    return out;
}

}  // namespace vintrel_test

#endif
