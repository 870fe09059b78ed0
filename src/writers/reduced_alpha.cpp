// SPDX-License-Identifier: BSD-2-Clause
#include "writers/reduced_alpha.h"

#include <cstring>

namespace vintrel {

void StoreReducedAlpha(const PixelBuffer& view, unsigned s, const uint16_t* plane,
                       size_t planeStride, uint32_t planeRows, uint32_t maxSample,
                       uint32_t divisor) {
    const bool words = BytesPerSample(view.bitsPerSample) == 2;
    const ptrdiff_t pixelBytes = ptrdiff_t(view.samplesPerPixel) * (words ? 2 : 1);
    for (size_t y = 0; y < view.height; ++y) {
        uint8_t* row =
            static_cast<uint8_t*>(view.baseAddress) + ptrdiff_t(view.rowBytes) * ptrdiff_t(y);
        for (size_t x = 0; x < view.width; ++x) {
            const uint32_t mean = ReducedAlphaMean(plane, planeStride, planeRows, s, x, y);
            // The mean is at most 65535, so the product fits in 32 bits.
            const uint32_t a = mean * maxSample / divisor;
            uint8_t* p = row + ptrdiff_t(x) * pixelBytes;
            if (words) {
                const uint16_t w = static_cast<uint16_t>(a);
                std::memcpy(p, &w, 2);
            } else {
                *p = static_cast<uint8_t>(a);
            }
        }
    }
}

}  // namespace vintrel
