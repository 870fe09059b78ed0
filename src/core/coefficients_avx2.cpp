// Coefficient entropy decoding of one component, AVX2 path: the shared
// component decoder under the look-ahead prefix rule, where each prefix is
// found with one leading-zero count over a 32-bit window.
#include <immintrin.h>

#include <cstring>

#include "core/bitreader.h"
#include "core/entropy.h"

namespace vintrel {
namespace avx2 {

namespace {

// The 4 bytes at p as a big-endian word, bytes at or past `end` read as zero.
inline uint32_t loadBE32(const uint8_t* p, const uint8_t* end) {
    const size_t available = size_t(end - p);
    if (__builtin_expect(available >= 4, 1)) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return __builtin_bswap32(v);
    }
    return uint32_t(loadPartialBE64(p, available) >> 32);
}

// The prefix rule: a window of the cached bits, then the bytes in memory at
// `bits` (needed only when fewer than 32 bits are cached, which after a
// refill happens only at the end of the component's data); 30 leading zeros
// are a codeword error, else q is the window's leading-zero count. The
// caller then consumes q + 1 bits (zero bits past the component's data).
struct WindowPrefix {
    static constexpr uint32_t kLongestFastPrefix = 29;
    template <class Reader>
    static bool find(const Reader& r, uint32_t& q) {
        uint64_t window = r.cache;
        if (r.bitsInCache < 32)
            window |= (uint64_t(loadBE32(r.bitstream.bits, r.viewEnd)) << 32) >> r.bitsInCache;
        const uint32_t top = uint32_t(window >> 32);
        if ((top >> 2) == 0) return false;
        q = _lzcnt_u32(top);
        return true;
    }
};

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
    return decodeComponent<WindowPrefix>(view, codedSize, out, layout.blockCount,
                                         layout.log2BlockCount, layout.coefficientsPerBlock,
                                         layout.downscaleLog2, ClearValues());
}

}  // namespace avx2
}  // namespace vintrel
