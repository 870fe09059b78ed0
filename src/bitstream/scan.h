// SPDX-License-Identifier: BSD-2-Clause
// Inverse scan tables: entry r = 8 x row + column is the scan index of the
// coefficient that belongs at that raster position. The interlaced table is
// the transpose of the progressive one and is built from it. The one place
// they are written; constexpr, so kernels can build their own shuffle plans
// from them at compile time, and of internal linkage, so no AVX2 object
// exports them.
#ifndef VINTREL_BITSTREAM_SCAN_H
#define VINTREL_BITSTREAM_SCAN_H

#include <cstdint>

namespace vintrel {

constexpr uint8_t inverseProgressiveScan[64] = {
    0,  1,  4,  5,  16, 17, 21, 22,  //
    2,  3,  6,  7,  18, 20, 23, 28,  //
    8,  9,  12, 13, 19, 24, 27, 29,  //
    10, 11, 14, 15, 25, 26, 30, 31,  //
    32, 33, 37, 38, 45, 46, 53, 54,  //
    34, 36, 39, 44, 47, 52, 55, 60,  //
    35, 40, 43, 48, 51, 56, 59, 61,  //
    41, 42, 49, 50, 57, 58, 62, 63,
};

namespace scan_detail {
struct Table {
    uint8_t entries[64];
};
constexpr Table transposed(const uint8_t (&t)[64]) {
    Table out{};
    for (int r = 0; r < 64; ++r) out.entries[r] = t[(r % 8) * 8 + r / 8];
    return out;
}
static constexpr Table kInterlaced = transposed(inverseProgressiveScan);
}  // namespace scan_detail

// The interlaced table, transposed from the progressive one at compile time.
static constexpr const uint8_t (&inverseInterlacedScan)[64] = scan_detail::kInterlaced.entries;

// Where a block's coefficients stand in the slice's coefficient buffer.
//
// Scan order (reduced sizes): element k holds scan index k.
//
// Transform order (full size, both picture kinds): the coefficient of raster
// position (row, column) stands at element transformElement(row, column), so
// that the 16 elements from 16p hold columns 2p and 2p + 1, row r in the
// 32-bit lane r and column 2p in its low half: what the first pass of the
// float transform takes on both paths, with plain loads. The 4x4
// low-frequency corner is elements 0-7 and 16-23, its rows 0 and 1 elements
// 0-3 and 16-19.
constexpr int transformElement(int row, int column) {
    return 16 * (column >> 1) + 2 * row + (column & 1);
}

// The orders a block's coefficients are stored in.
enum class CoefficientOrder : uint8_t {
    Scan,                  // reduced sizes
    ProgressiveTransform,  // full size, progressive pictures
    InterlacedTransform,   // full size, interlaced pictures
};

// The element of a block that scan index k (0-63) goes to in `order`.
constexpr int elementOfScanIndex(CoefficientOrder order, int k) {
    if (order == CoefficientOrder::Scan) return k;
    const uint8_t* scan = order == CoefficientOrder::ProgressiveTransform
                              ? inverseProgressiveScan
                              : scan_detail::kInterlaced.entries;
    for (int r = 0; r < 64; ++r)
        if (scan[r] == k) return transformElement(r / 8, r % 8);
    return -1;
}

}  // namespace vintrel

#endif
