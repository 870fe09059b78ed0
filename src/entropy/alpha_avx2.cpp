// SPDX-License-Identifier: BSD-2-Clause
// Alpha plane decoding, AVX2 path: the shared plane decoder, runs stored
// sixteen values at a time, and sixteen full-width single-value steps
// unpacked and summed at once.
#include <immintrin.h>

#include "entropy/alpha.h"
#include "entropy/entropy.h"

namespace vintrel {
namespace avx2 {

namespace {

// Where the 8 steps of Bits bits that start at bit b0 (0..7) of a byte lie
// in the 32 bytes of two 16-byte loads, the second `kHighLoad` bytes on: for
// step i, the shuffle that gathers the 4 bytes holding it as a big-endian
// 32-bit word (within its 128-bit lane), and the right shift that then puts
// its last bit at the bottom.
template <uint32_t Bits>
struct StepLayout {
    static constexpr uint32_t kHighLoad = (4 * Bits) >> 3;
    alignas(32) uint8_t shuffle[8][32];
    alignas(32) uint32_t shift[8][8];
};

template <uint32_t Bits>
constexpr StepLayout<Bits> makeStepLayout() {
    StepLayout<Bits> t{};
    for (uint32_t b0 = 0; b0 < 8; ++b0)
        for (uint32_t i = 0; i < 8; ++i) {
            const uint32_t bit = b0 + Bits * i;
            const uint32_t first = (bit >> 3) - (i >= 4 ? StepLayout<Bits>::kHighLoad : 0);
            for (uint32_t m = 0; m < 4; ++m) t.shuffle[b0][4 * i + m] = uint8_t(first + 3 - m);
            t.shift[b0][i] = 32 - Bits - (bit & 7);
        }
    return t;
}

template <uint32_t Bits>
constexpr StepLayout<Bits> kStepLayout = makeStepLayout<Bits>();

// The 8 steps of Bits bits from bit b0 of p, each ending at bit 0 of a 32-bit
// lane (the bits above it are those before it in the data).
template <uint32_t Bits>
inline __m256i loadSteps(const uint8_t* p, __m256i shuffle, __m256i shift) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i high =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + StepLayout<Bits>::kHighLoad));
    const __m256i bytes = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
    return _mm256_srlv_epi32(_mm256_shuffle_epi8(bytes, shuffle), shift);
}

// Word 7 of each 128-bit lane of d in every word of the next lane up (the
// low lane gets zero).
inline __m256i lastWordOfLowLane(__m256i d) {
    const __m256i word7 = _mm256_set1_epi16(0x0F0E);
    return _mm256_shuffle_epi8(_mm256_permute2x128_si256(d, d, 0x08), word7);
}

// Word 15 of d in every word.
inline __m256i lastWord(__m256i d) {
    return _mm256_shuffle_epi8(_mm256_permute4x64_epi64(d, 0xFF), _mm256_set1_epi16(0x0F0E));
}

// Running sums of the 16 words, modulo 2^16.
inline __m256i prefixSum16(__m256i d) {
    d = _mm256_add_epi16(d, _mm256_slli_si256(d, 2));
    d = _mm256_add_epi16(d, _mm256_slli_si256(d, 4));
    d = _mm256_add_epi16(d, _mm256_slli_si256(d, 8));
    // The low lane's total into every word of the high lane.
    return _mm256_add_epi16(d, lastWordOfLowLane(d));
}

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

    // Runs of single-value full-width steps, 16 steps at once: the steps of
    // AlphaBits + 2 bits from bit b0 of p are unpacked 16 at a time, and the
    // leading ones that are such steps (flag 1, run bit 1; the first one is)
    // summed onto `value` and stored from dst on, 16 values per block (those
    // past the steps taken are overwritten by later steps). A block reads
    // `singlesReach` bytes from its first byte; blocks start 2 x (AlphaBits
    // + 2) bytes apart, and one is read only when its first byte is at most
    // `last` and its 16 values lie within the `left` values at dst. Gives
    // the steps taken (1 or more); `value` is then the last one stored.
    static constexpr uint32_t kBlock = 16;
    template <uint32_t AlphaBits>
    static constexpr uint32_t singlesReach() {
        return (AlphaBits + 2) + StepLayout<AlphaBits + 2>::kHighLoad + 16;
    }
    template <uint32_t AlphaBits>
    uint32_t singles(const uint8_t* p, uint32_t b0, const uint8_t* last, uint16_t* dst,
                     uint32_t left, uint32_t& value) const {
        constexpr uint32_t bits = AlphaBits + 2;
        const StepLayout<bits>& layout = kStepLayout<bits>;
        const __m256i shuffle =
            _mm256_load_si256(reinterpret_cast<const __m256i*>(layout.shuffle[b0]));
        const __m256i shift = _mm256_load_si256(reinterpret_cast<const __m256i*>(layout.shift[b0]));
        const __m256i pattern = _mm256_set1_epi32(int32_t((1u << (bits - 1)) | 1u));
        const __m256i low16 = _mm256_set1_epi32(0xFFFF);
        const __m256i mask8 = _mm256_set1_epi16(0xFF);
        __m256i running = _mm256_set1_epi16(int16_t(value));
        uint32_t taken = 0;
        for (;;) {
            // Eight steps are `bits` whole bytes: the second eight start at
            // the same bit of the byte `bits` on.
            const __m256i x0 = loadSteps<bits>(p, shuffle, shift);
            const __m256i x1 = loadSteps<bits>(p + bits, shuffle, shift);
            const __m256i ok0 = _mm256_cmpeq_epi32(_mm256_and_si256(x0, pattern), pattern);
            const __m256i ok1 = _mm256_cmpeq_epi32(_mm256_and_si256(x1, pattern), pattern);
            const uint32_t good = uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(ok0))) |
                                  (uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(ok1))) << 8);
            // The differences in 16-bit lanes, in step order: their flag bit
            // and the bits before it lie above the low 16 bits, multiples of
            // 2^AlphaBits that the reduction removes.
            const __m256i d = _mm256_permute4x64_epi64(
                _mm256_packus_epi32(_mm256_and_si256(_mm256_srli_epi32(x0, 1), low16),
                                    _mm256_and_si256(_mm256_srli_epi32(x1, 1), low16)),
                0xD8);
            __m256i values = _mm256_add_epi16(prefixSum16(d), running);
            if (AlphaBits != 16) values = _mm256_and_si256(values, mask8);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + taken), values);
            if (good == 0xFFFF) {
                taken += 16;
                running = lastWord(values);
                p += 2 * bits;
                if (taken + 16 <= left && p <= last) continue;
                value = uint32_t(_mm256_cvtsi256_si32(running)) & 0xFFFF;
                return taken;
            }
            const uint32_t k = uint32_t(__builtin_ctz(~good));  // 0..15
            taken += k;
            if (k == 0) {
                value = uint32_t(_mm256_cvtsi256_si32(running)) & 0xFFFF;
            } else {
                // The value of the last step taken, from the register
                // (reading it back from dst would wait for the store).
                const __m256i at = _mm256_castsi128_si256(_mm_cvtsi32_si128(int32_t((k - 1) >> 1)));
                const uint32_t pair =
                    uint32_t(_mm256_cvtsi256_si32(_mm256_permutevar8x32_epi32(values, at)));
                value = (pair >> (((k - 1) & 1) * 16)) & 0xFFFF;
            }
            return taken;
        }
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
