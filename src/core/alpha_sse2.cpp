// Alpha plane decoding, SSE2 path: an AlphaReader and its two codeword
// readers; runs are stored eight values at a time.
#include <emmintrin.h>

#include "core/bitreader.h"
#include "core/entropy.h"

namespace vintrel {
namespace sse2 {

void decodeAlpha(const Bitstream& view, unsigned alphaBits, uint16_t* plane, unsigned valueCount) {
    const uint32_t bitsPerValue = alphaBits == 8 ? 8 : 16;
    const uint32_t mask = bitsPerValue == 8 ? 0xFFu : 0xFFFFu;
    AlphaReader r(view, bitsPerValue);
    uint32_t value = 0xFFFFFFFFu;  // -1
    uint32_t position = 0;
    while (position < valueCount) {
        const uint32_t difference = uint32_t(r.readAlphaDifference());
        const uint32_t run = r.readAlphaRun();
        // A full-width difference wraps the value to alphaBits; a short one
        // leaves it as it is (an 8-bit plane can step outside 0..255).
        value = (value + difference) & (r.lastDifferenceWasFull ? mask : 0xFFFFFFFFu);
        const uint32_t left = valueCount - position;
        const uint32_t n = run < left ? run : left;
        const uint16_t stored = uint16_t(value);
        uint16_t* dst = plane + position;
        if (left >= 8) {
            // Eight values at once; those past the run belong to later steps,
            // which overwrite them, and none lies past the plane.
            const __m128i v = _mm_set1_epi16(int16_t(stored));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), v);
            for (uint32_t i = 8; i < n; i += 8) {
                const uint32_t at = i + 8 <= n ? i : n - 8;
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + at), v);
            }
        } else {
            for (uint32_t i = 0; i < n; ++i) dst[i] = stored;
        }
        position += n;
    }
}

}  // namespace sse2
}  // namespace vintrel
