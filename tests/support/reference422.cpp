// SPDX-License-Identifier: BSD-2-Clause
#include "support/reference422.h"
#include "support/recipes_reference.h"

#include <cmath>
#include <cstring>

namespace vintrel_test {

uint32_t Reference422Sample(const Reference422Params& p, float v) {
    const float c = p.arithmetic == SampleArithmetic::Fused
                        ? recipes::scaleYCbCrFused(v, p.ycbcrScale)
                        : recipes::scaleYCbCr(v, p.ycbcrScale);
    const float d = std::floor(c);
    // NaN fails every ordered comparison, so it needs its own test to reach minSample.
    if (std::isnan(d) || d < static_cast<float>(p.minSample)) return uint32_t(p.minSample);
    if (d > static_cast<float>(p.maxSample)) return uint32_t(p.maxSample);
    return static_cast<uint32_t>(static_cast<int64_t>(d));
}

namespace {

float sampleAt(const void* plane, bool int16Input, size_t i) {
    if (int16Input) return static_cast<float>(static_cast<const int16_t*>(plane)[i]);
    return static_cast<const float*>(plane)[i];
}

}  // namespace

void Reference422Macroblock(const Reference422Params& p, unsigned s, bool int16Input,
                            uint32_t mbIndexInSlice, const void* y, const void* cb,
                            const void* cr) {
    const size_t b = 8u >> s, m = 16u >> s;
    const size_t bytesPerSample = p.view.bitsPerSample >= 9 ? 2 : 1;
    const size_t x0 = size_t(mbIndexInSlice) * m;
    // A macroblock wholly right of the view writes nothing; this test also keeps the subtraction
    // below from wrapping.
    if (x0 >= p.view.width) return;
    const size_t columns = p.view.width - x0 < m ? p.view.width - x0 : m;
    const size_t rows = p.view.height < m ? p.view.height : m;
    for (size_t r = 0; r < rows; ++r) {
        uint8_t* row = static_cast<uint8_t*>(p.view.baseAddress) +
                       ptrdiff_t(p.view.rowBytes) * ptrdiff_t(r) +
                       ptrdiff_t(x0 * 2 * bytesPerSample);
        const size_t blockRow = r / b, inRow = r % b;
        for (size_t c = 0; c < columns; ++c) {
            // Luma blocks run left to right, then down. At full size, row 9 and column 10 give
            // block 3 and index 3 * 64 + 8 + 2 = 202.
            const size_t yIndex = (2 * blockRow + c / b) * b * b + inRow * b + c % b;
            // Chroma has one block across and two down. Columns 10 and 11 share index 64 + 8 + 5 =
            // 77, the even one taking Cb and the odd one Cr.
            const size_t chromaIndex = blockRow * b * b + inRow * b + c / 2;
            const float chroma = sampleAt(c % 2 == 0 ? cb : cr, int16Input, chromaIndex);
            const uint32_t out[2] = {Reference422Sample(p, chroma),
                                     Reference422Sample(p, sampleAt(y, int16Input, yIndex))};
            for (size_t k = 0; k < 2; ++k) {
                uint8_t* d = row + (2 * c + k) * bytesPerSample;
                if (bytesPerSample == 1) {
                    *d = static_cast<uint8_t>(out[k]);
                } else {
                    const uint16_t w = static_cast<uint16_t>(out[k]);
                    std::memcpy(d, &w, 2);
                }
            }
        }
    }
}

}  // namespace vintrel_test
