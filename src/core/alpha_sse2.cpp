// Alpha plane decoding, SSE2 path: the shared plane decoder, runs stored
// eight values at a time.
#include <emmintrin.h>

#include "core/alpha.h"
#include "core/entropy.h"

namespace vintrel {
namespace sse2 {

namespace {

struct Store {
    void run(uint16_t* dst, uint32_t n, uint32_t left, uint16_t stored) const {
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
    }
    static constexpr bool kSingles = false;  // no runs of single steps at once
    void sixteen(uint16_t* dst, uint16_t stored) const {
        const __m128i v = _mm_set1_epi16(int16_t(stored));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 8), v);
    }
};

}  // namespace

void decodeAlpha(const Bitstream& view, unsigned alphaBits, uint16_t* plane, unsigned valueCount) {
    if (alphaBits == 8)
        decodeAlphaPlane<8>(view, plane, valueCount, Store());
    else
        decodeAlphaPlane<16>(view, plane, valueCount, Store());
}

}  // namespace sse2
}  // namespace vintrel
