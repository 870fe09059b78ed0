// Alpha plane decoding, AVX2 path: the reader state in local variables, one
// difference and run decoded per refill, runs stored sixteen values at a time.
#include <immintrin.h>

#include "core/bitreader.h"
#include "core/entropy.h"

namespace vintrel {
namespace avx2 {

void decodeAlpha(const Bitstream& view, unsigned alphaBits, uint16_t* plane, unsigned valueCount) {
    const uint32_t bitsPerValue = alphaBits == 8 ? 8 : 16;
    const uint32_t shortBits = bitsPerValue == 8 ? 5 : 8;
    const uint32_t mask = bitsPerValue == 8 ? 0xFFu : 0xFFFFu;
    BitReader r(view);
    uint32_t value = 0xFFFFFFFFu;  // -1
    uint32_t position = 0;
    while (position < valueCount) {
        const AlphaStep s = readAlphaStep(r, bitsPerValue, shortBits);
        value = (value + s.difference) & (s.full ? mask : 0xFFFFFFFFu);
        const uint32_t left = valueCount - position;
        const uint32_t n = s.run < left ? s.run : left;
        const uint16_t stored = uint16_t(value);
        uint16_t* dst = plane + position;
        if (left >= 16) {
            // Sixteen values at once; those past the run are overwritten by
            // later steps, and none lies past the plane.
            const __m256i v = _mm256_set1_epi16(int16_t(stored));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), v);
            for (uint32_t i = 16; i < n; i += 16) {
                const uint32_t at = i + 16 <= n ? i : n - 16;
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + at), v);
            }
        } else {
            for (uint32_t i = 0; i < n; ++i) dst[i] = stored;
        }
        position += n;
    }
}

}  // namespace avx2
}  // namespace vintrel
