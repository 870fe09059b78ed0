// SPDX-License-Identifier: BSD-2-Clause
// Alpha at reduced sizes, on request: after a slice's macroblocks have been
// written (with opaque alpha, as the reduced-size kernels always store), its
// A samples are overwritten from the slice's full-size alpha plane. One
// integer step, compiled once, the same for both code paths.
#ifndef VINTREL_WRITERS_REDUCED_ALPHA_H
#define VINTREL_WRITERS_REDUCED_ALPHA_H

#include <cstddef>
#include <cstdint>

#include "writers/operations.h"

namespace vintrel {

// Pixel (x, y) of `view` (a slice's rectangle at size 1/2^s, four samples per
// pixel, alpha first) gets, as its A sample, the rounded mean of the plane
// values of the 2^s x 2^s box at plane column x << s, row y << s, then the
// output scaling of full-size alpha: floor(mean x maxSample / divisor) with
// divisor 255 or 65535, whose low 8 or 16 bits are stored. The plane has
// `planeRows` rows of `planeStride` values; a box that reaches past its last
// row (the extra reduced row of a field) averages the rows that exist. Every
// box starts inside the plane.
void StoreReducedAlpha(const PixelBuffer& view, unsigned downscaleLog2, const uint16_t* plane,
                       size_t planeStride, uint32_t planeRows, uint32_t maxSample,
                       uint32_t divisor);

// The rounded mean of the box, before the scaling: what StoreReducedAlpha
// scales (tests use it as the model of one reduced pixel).
static inline uint32_t ReducedAlphaMean(const uint16_t* plane, size_t planeStride,
                                        uint32_t planeRows, unsigned s, size_t x, size_t y) {
    const size_t side = size_t(1) << s;
    size_t row0 = y << s;
    if (row0 >= planeRows) row0 = planeRows - 1;  // never for a box of the slice's view
    const size_t rows = row0 + side <= planeRows ? side : planeRows - row0;
    uint32_t sum = 0;  // at most 64 values of 16 bits
    for (size_t r = 0; r < rows; ++r) {
        const uint16_t* p = plane + (row0 + r) * planeStride + (x << s);
        for (size_t c = 0; c < side; ++c) sum += p[c];
    }
    const uint32_t count = uint32_t(rows * side);
    return (sum + count / 2) / count;
}

}  // namespace vintrel

#endif
