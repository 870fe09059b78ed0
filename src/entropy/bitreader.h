// SPDX-License-Identifier: BSD-2-Clause
// The bit reader behind entropy decoding: a 64-bit cache over one
// component's bytes; the two prefix rules of the code paths side by side;
// and the exact codeword readers with their adaptive state, which the table
// decoders of coefficients.h fall back on for rare codewords.
//
// Included by the SSE2 and the AVX2 translation units; everything here has
// internal linkage, so each target gets its own copy, compiled with its own
// flags, and nothing built for AVX2 can be merged into the SSE2 path.
#ifndef VINTREL_ENTROPY_BITREADER_H
#define VINTREL_ENTROPY_BITREADER_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bitstream/bitstream.h"
#include "entropy/codebooks.h"

namespace vintrel {
namespace {

// Big-endian bit reader. `cache` holds the next bits of the data left-aligned:
// its top `bitsInCache` bits are loaded and not consumed, and the bits below
// them are either the data that follows or zero. `bitstream` is the part of
// the data not yet counted into the cache. Past the last byte the reader
// supplies zero bits and sets `overrun`.
struct BitReader {
    uint64_t cache = 0;
    uint64_t bitsInCache = 0;
    Bitstream bitstream;
    uint8_t overrun = 0;
    uint8_t error = 0;

    explicit BitReader(const Bitstream& view) : bitstream(view) {}

    // Tops the cache up with the whole bytes that fit: afterwards it holds at
    // least 56 bits, or every bit that is left. One big-endian load of the
    // next 8 bytes; bytes past the data read as zero and are not touched.
    void refill() {
        const uint64_t word = loadBE64(bitstream.bits, bitstream.size);
        cache |= word >> bitsInCache;  // bitsInCache < 64 here
        const uint64_t room = (63 - bitsInCache) >> 3;
        const uint64_t take = room < bitstream.size ? room : bitstream.size;
        bitstream.bits += take;
        bitstream.size -= take;
        bitsInCache += 8 * take;
    }

    // The top n (0..63) bits of the cache, consumed; bits beyond the data are
    // zero and reading them sets `overrun`. The caller has refilled when data
    // is left, so a shortfall means the data is used up.
    uint64_t take(uint32_t n) {
        const uint64_t v = (cache >> (63 - n)) >> 1;
        cache <<= n;
        const bool shortfall = n > bitsInCache;
        overrun |= uint8_t(shortfall);
        bitsInCache = shortfall ? 0 : bitsInCache - n;
        return v;
    }

    // The next n (0..32) bits, the first one the most significant.
    uint32_t readBits(uint32_t n) {
        if (bitsInCache < n) refill();
        return uint32_t(take(n));
    }

    // The next n (0..63) bits in wrapping 32-bit arithmetic: the low 32 bits.
    uint32_t readBitsLow32(uint32_t n) {
        if (n > 32) {
            readBits(n - 32);
            n = 32;
        }
        return readBits(n);
    }
};

// The two prefix rules. Each finds the prefix of zeros before a codeword's
// terminating 1 in a reader refilled just before, or reports a codeword
// error; below kLongestFastPrefix zeros within the cached bits both give the
// leading-zero count of the cache, so the table decoders need them only for
// the rare codewords beyond that.

// SSE2 path, bit by bit: zero bits are counted up to the first 1, and the
// 31st zero in a row is a codeword error. The cache holds the next 31 bits
// of the data (or zeros past its end) after a refill, so one count of
// leading zeros gives the same answer as reading bit by bit.
struct BitByBitPrefix {
    static constexpr uint32_t kLongestFastPrefix = 30;
    template <class Reader>
    static bool find(const Reader& r, uint32_t& q) {
        if ((r.cache >> 33) == 0) return false;
        q = uint32_t(__builtin_clzll(r.cache));
        return true;
    }
};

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

// AVX2 path, one look-ahead: a 32-bit window of the cached bits, then the
// bytes in memory at `bits` (needed only when fewer than 32 bits are cached,
// which after a refill happens only at the end of the component's data, and
// read up to the end of the whole view); 30 leading zeros are a codeword
// error, else q is the window's leading-zero count. The caller then consumes
// q + 1 bits (zero bits past the component's data).
struct WindowPrefix {
    static constexpr uint32_t kLongestFastPrefix = 29;
    template <class Reader>
    static bool find(const Reader& r, uint32_t& q) {
        uint64_t window = r.cache;
        if (r.bitsInCache < 32)
            window |= (uint64_t(loadBE32(r.bitstream.bits, r.viewEnd)) << 32) >> r.bitsInCache;
        const uint32_t top = uint32_t(window >> 32);
        if ((top >> 2) == 0) return false;
        q = uint32_t(__builtin_clz(top));  // one lzcnt on the AVX2 path
        return true;
    }
};

// Coefficient reader: the bit reader bounded by the component's coded size,
// the adaptive state of the codeword readers, and the readers themselves
// under the prefix rule `Prefix`.
template <class Prefix>
struct CoefficientReaderOf : BitReader {
    int32_t previousDCDelta = 3;
    uint32_t previousRun = 4;
    int32_t previousLevelCode = 1;
    const uint8_t* viewEnd;  // the end of the whole view, for look-ahead rules

    CoefficientReaderOf(const Bitstream& view, uint64_t codedSize)
        : BitReader(Bitstream{view.bits, codedSize < view.size ? codedSize : view.size}),
          viewEnd(view.bits + view.size) {}

    // The rest of a codeword after its prefix of q zeros, the cache refilled
    // before the prefix: its value under `form`. The prefix's terminating 1
    // lies within the data.
    uint32_t finishCodeword(uint32_t q, const CodebookForm& form) {
        const uint32_t n = form.bitsAfter(q);
        const uint32_t total = q + n;
        uint32_t v;
        if (total <= bitsInCache) {
            v = uint32_t(take(total));
        } else {
            // Long codeword (or one that runs past the data): the 1, then
            // n - 1 bits, which reach past 32 bits only in corrupt data.
            take(q + 1);
            const uint32_t rest = n - 1;
            v = (rest < 32 ? 1u << rest : 0u) + readBitsLow32(rest);
        }
        return v + form.offsetAt(q);
    }

    // One codeword; on a codeword error sets `error`, consumes nothing and
    // gives 0. Fast path: the whole codeword lies within the cached bits and
    // its prefix is short enough for the prefix rule not to matter, so one
    // count of leading zeros decides it. Otherwise the cache is refilled and
    // the prefix rule applied.
    uint32_t readCodeword(const CodebookForm& form) {
        uint32_t q = uint32_t(__builtin_clzll(cache | 1));
        const uint32_t total = q + form.bitsAfter(q);
        if (__builtin_expect(total <= bitsInCache && q <= Prefix::kLongestFastPrefix, 1)) {
            const uint32_t v = uint32_t(cache >> (64 - total));
            cache <<= total;
            bitsInCache -= total;
            return v + form.offsetAt(q);
        }
        refill();
        if (!Prefix::find(*this, q)) {
            error = 1;
            return 0;
        }
        return finishCodeword(q, form);
    }

    // The sign bit after a level code.
    uint32_t readSignBit() {
        if (__builtin_expect(bitsInCache != 0, 1)) {
            const uint32_t bit = uint32_t(cache >> 63);
            cache <<= 1;
            bitsInCache -= 1;
            return bit;
        }
        return readBits(1);
    }

    int32_t readFirstDC() { return int32_t(signedFold(readCodeword(firstDCForm))); }

    int32_t readDCDelta() {
        const uint32_t sign = uint32_t(previousDCDelta >> 31);  // 0 or all ones
        const uint32_t magnitude = (uint32_t(previousDCDelta) ^ sign) - sign;
        const uint32_t d = (signedFold(readCodeword(dcForms[minU32(magnitude, 3)])) ^ sign) - sign;
        previousDCDelta = int32_t(d);
        return int32_t(d);
    }

    uint32_t readRun() {
        previousRun = readCodeword(runForms[minU32(previousRun, 15)]);
        return previousRun;
    }

    // Level codes from 2^31 up (corrupt data only) select the last codebook.
    int32_t readLevelCode() {
        previousLevelCode =
            int32_t(readCodeword(levelForms[minU32(uint32_t(previousLevelCode), 8)]));
        return previousLevelCode;
    }
};

}  // namespace
}  // namespace vintrel

#endif
