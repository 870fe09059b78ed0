// SPDX-License-Identifier: BSD-2-Clause
// Coefficient entropy decoding of one component, SSE2 path: the shared
// component decoder under the bit-by-bit prefix rule (BitByBitPrefix).
#include <emmintrin.h>

#include "entropy/coefficients.h"
#include "entropy/entropy.h"

namespace vintrel {
namespace sse2 {

namespace {

// Sets n values to zero: two 16-byte stores at a time when n is a multiple
// of 16 (every component at full and half size), else memset. (The empty asm
// keeps the compiler from turning the loop back into a call to memset.)
struct ClearValues {
    void operator()(int16_t* out, size_t n) const {
        if ((n & 15) != 0) {
            std::memset(out, 0, n * sizeof(int16_t));
            return;
        }
        const __m128i zero = _mm_setzero_si128();
        for (size_t i = 0; i < n; i += 16) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), zero);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), zero);
            __asm__("");
        }
    }
};

}  // namespace

bool decodeCoefficients(const Bitstream& view, uint64_t codedSize, int16_t* out,
                        const ComponentLayout& layout) {
    return decodeComponent<BitByBitPrefix>(view, codedSize, out, layout, ClearValues());
}

}  // namespace sse2
}  // namespace vintrel
