// SPDX-License-Identifier: BSD-2-Clause
// The store of a run of eight plane values that both targets' direct steps
// (writers/formats/direct_*.cpp) end their rows with. SSE2 instructions
// only; internal linkage, so each target's translation unit has its own
// copy, compiled with its own instruction set.
#ifndef VINTREL_WRITERS_FORMATS_DIRECT_STORES_H
#define VINTREL_WRITERS_FORMATS_DIRECT_STORES_H

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace vintrel {
namespace {

// Stores the first n of eight values (words when wide, else bytes), nothing
// past them.
inline void storeValues8(uint8_t* d, __m128i words, unsigned n, bool wide) {
    alignas(16) uint8_t tmp[16];
    if (wide) {
        if (n == 8) return _mm_storeu_si128(reinterpret_cast<__m128i*>(d), words);
        _mm_store_si128(reinterpret_cast<__m128i*>(tmp), words);
        std::memcpy(d, tmp, 2 * size_t(n));
        return;
    }
    const __m128i bytes = _mm_packus_epi16(words, words);
    if (n == 8) return _mm_storel_epi64(reinterpret_cast<__m128i*>(d), bytes);
    _mm_store_si128(reinterpret_cast<__m128i*>(tmp), bytes);
    std::memcpy(d, tmp, n);
}

}  // namespace
}  // namespace vintrel

#endif
