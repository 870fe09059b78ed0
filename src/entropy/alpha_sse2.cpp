// SPDX-License-Identifier: BSD-2-Clause
// Alpha plane decoding, SSE2 path: the shared plane decoder, runs stored
// eight values at a time, and runs of full-width single-value steps taken
// eight steps at a time from 64-bit words at fixed places.
#include <emmintrin.h>

#include <cstring>

#include "entropy/alpha.h"
#include "entropy/entropy.h"

namespace vintrel {
namespace sse2 {

namespace {

// Eight steps of Bits bits from bit b0 (0..7) of a byte are Bits whole
// bytes; they are read as 64-bit big-endian words shifted left by b0, each
// of which holds at least 57 bits. Step i lies in word `word[i]`, starting
// `at[i]` bits from its top; the words start `offset[j]` bytes on, and
// `pattern[j]` has the flag and run bits of the word's steps.
template <uint32_t Bits>
struct WordLayout {
    uint32_t words = 0;
    uint32_t offset[8] = {};
    uint64_t pattern[8] = {};
    uint32_t word[8] = {};
    uint32_t at[8] = {};
};

template <uint32_t Bits>
constexpr WordLayout<Bits> makeWordLayout() {
    WordLayout<Bits> t{};
    for (uint32_t i = 0; i < 8; ++i) {
        const uint32_t start = Bits * i;
        if (t.words == 0 || start - 8 * t.offset[t.words - 1] + Bits > 57)
            t.offset[t.words++] = start / 8;
        const uint32_t j = t.words - 1;
        t.word[i] = j;
        t.at[i] = start - 8 * t.offset[j];
        t.pattern[j] |= (uint64_t(1) << (63 - t.at[i])) | (uint64_t(1) << (64 - Bits - t.at[i]));
    }
    return t;
}

template <uint32_t Bits>
constexpr WordLayout<Bits> kWordLayout = makeWordLayout<Bits>();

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
    void sixteen(uint16_t* dst, uint16_t stored) const {
        const __m128i v = _mm_set1_epi16(int16_t(stored));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 8), v);
    }

    // Runs of single-value full-width steps, 8 steps at once: the contract
    // of the AVX2 path's `singles`, with blocks of 8 steps, AlphaBits + 2
    // bytes apart, and 8 values each, but only whole blocks are taken: the
    // steps taken are a multiple of 8, possibly 0.
    static constexpr uint32_t kBlock = 8;
    template <uint32_t AlphaBits>
    static constexpr uint32_t singlesReach() {
        constexpr const WordLayout<AlphaBits + 2>& layout = kWordLayout<AlphaBits + 2>;
        return layout.offset[layout.words - 1] + 8;
    }
    template <uint32_t AlphaBits>
    uint32_t singles(const uint8_t* p, uint32_t b0, const uint8_t* last, uint16_t* dst,
                     uint32_t left, uint32_t& value) const {
        constexpr uint32_t bits = AlphaBits + 2;
        constexpr const WordLayout<bits>& layout = kWordLayout<bits>;
        constexpr uint32_t mask = AlphaBits == 16 ? 0xFFFFu : 0xFFu;
        uint32_t taken = 0;
        for (;;) {
            // The flag and run bits missing from the words' steps: none when
            // all eight are such steps.
            uint64_t w[layout.words];
            uint64_t missing = 0;
            for (uint32_t j = 0; j < layout.words; ++j) {
                uint64_t x;
                std::memcpy(&x, p + layout.offset[j], 8);
                w[j] = __builtin_bswap64(x) << b0;
                missing |= ~w[j] & layout.pattern[j];
            }
            if (missing != 0) return taken;
            // The difference with its flag bit and the bits before it
            // above it: multiples of 2^AlphaBits, which the reduction
            // removes (for 16-bit planes the store to 16 bits).
            uint16_t* const out = dst + taken;
            for (uint32_t i = 0; i < 8; ++i) {
                value += uint32_t(w[layout.word[i]] >> (63 - AlphaBits - layout.at[i]));
                if (AlphaBits != 16) value &= mask;
                out[i] = uint16_t(value);
            }
            taken += 8;
            p += bits;
            if (taken + 8 > left || p > last) return taken;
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

}  // namespace sse2
}  // namespace vintrel
