// Inverse scan tables: entry r = 8 x row + column is the scan index of the
// coefficient that belongs at that raster position. The interlaced table is
// the transpose of the progressive one. The one place they are written;
// constexpr, so kernels can build their own shuffle plans from them at
// compile time, and of internal linkage, so no AVX2 object exports them.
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

constexpr uint8_t inverseInterlacedScan[64] = {
    0,  2,  8,  10, 32, 34, 35, 41,  //
    1,  3,  9,  11, 33, 36, 40, 42,  //
    4,  6,  12, 14, 37, 39, 43, 49,  //
    5,  7,  13, 15, 38, 44, 48, 50,  //
    16, 18, 19, 25, 45, 47, 51, 57,  //
    17, 20, 24, 26, 46, 52, 56, 58,  //
    21, 23, 27, 30, 53, 55, 59, 62,  //
    22, 28, 29, 31, 54, 60, 61, 63,
};

namespace scan_check {
constexpr bool interlacedIsTheTranspose() {
    for (int r = 0; r < 64; ++r)
        if (inverseInterlacedScan[r] != inverseProgressiveScan[(r % 8) * 8 + r / 8]) return false;
    return true;
}
static_assert(interlacedIsTheTranspose(), "the interlaced scan is the transposed progressive scan");
}  // namespace scan_check

}  // namespace vintrel

#endif
