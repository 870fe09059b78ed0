// SPDX-License-Identifier: BSD-2-Clause
// Coefficient entropy decoding of one component, AVX2 path: the shared
// component decoder under the look-ahead prefix rule (WindowPrefix), where
// each prefix is found with one leading-zero count over a 32-bit window.
#include <immintrin.h>

#include <cstring>

#include "entropy/coefficients.h"
#include "entropy/entropy.h"

namespace vintrel {
namespace avx2 {

namespace {

// Sets n values to zero: two 32-byte stores at a time when n is a multiple
// of 32 (every component at full and half size), else memset. (The empty asm
// keeps the compiler from turning the loop back into a call to memset.)
struct ClearValues {
    void operator()(int16_t* out, size_t n) const {
        if ((n & 31) != 0) {
            std::memset(out, 0, n * sizeof(int16_t));
            return;
        }
        const __m256i zero = _mm256_setzero_si256();
        for (size_t i = 0; i < n; i += 32) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), zero);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 16), zero);
            __asm__("");
        }
    }
};

}  // namespace

bool decodeCoefficients(const Bitstream& view, uint64_t codedSize, int16_t* out,
                        const ComponentLayout& layout) {
    return decodeComponent<WindowPrefix>(view, codedSize, out, layout, ClearValues());
}

}  // namespace avx2
}  // namespace vintrel
