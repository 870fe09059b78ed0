// Inverse scan tables: entry r = 8 x row + column is the scan index of the
// coefficient that belongs at that raster position. The interlaced table is
// the transpose of the progressive one and is built from it. The one place
// they are written; constexpr, so kernels can build their own shuffle plans
// from them at compile time, and of internal linkage, so no AVX2 object
// exports them.
#ifndef VINTREL_CORE_SCAN_H
#define VINTREL_CORE_SCAN_H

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

}  // namespace vintrel

#endif
