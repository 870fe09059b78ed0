// Alpha plane decoding, AVX2 path: the shared plane decoder, runs stored
// sixteen values at a time.
#include <immintrin.h>

#include "core/alpha.h"
#include "core/entropy.h"

namespace vintrel {
namespace avx2 {

namespace {

struct Store {
    void run(uint16_t* dst, uint32_t n, uint32_t left, uint16_t stored) const {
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
    }
    void sixteen(uint16_t* dst, uint16_t stored) const {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_set1_epi16(int16_t(stored)));
    }
};

}  // namespace

void decodeAlpha(const Bitstream& view, unsigned alphaBits, uint16_t* plane, unsigned valueCount) {
    if (alphaBits == 8)
        decodeAlphaPlane<8>(view, plane, valueCount, Store());
    else
        decodeAlphaPlane<16>(view, plane, valueCount, Store());
}

}  // namespace avx2
}  // namespace vintrel
