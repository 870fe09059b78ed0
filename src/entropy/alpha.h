// SPDX-License-Identifier: BSD-2-Clause
// The alpha plane decoder, shared by both code paths: each step is a
// difference (full width or short) and a run length, decoded in one peek at
// the cache; runs are stored by the target's `fillRun`.
//
// Included by the SSE2 and the AVX2 translation units; everything here has
// internal linkage, so each target gets its own copy.
#ifndef VINTREL_ENTROPY_ALPHA_H
#define VINTREL_ENTROPY_ALPHA_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bitstream/bitstream.h"

namespace vintrel {
namespace {

// A whole alpha plane; `store.run(dst, n, left, stored)` stores `stored` in
// the n values at dst, of which `left` lie before the plane's end (n <= left),
// and `store.sixteen(dst, stored)` in the 16 values at dst.
//
// A step: the difference, flag 1 and the next AlphaBits bits unsigned, or
// flag 0 and c in shortBits - 1 bits, giving (c >> 1) + 1, negated when c is
// odd; then the run, 1 (a run of 1) | 0 vvvv (v from 1 to 15: v + 1) |
// 0 0000 w (11 bits: w + 1). At most 1 + 16 + 1 + 4 + 11 = 33 bits, decoded
// with selects instead of branches. The running value starts at -1 and is
// reduced to AlphaBits bits after every step.
//
// Far from the plane's end (16 values or more left) and from the data's
// end (8 bytes or more), the reader state lives in locals and the refill is
// one unconditional 8-byte load, which leaves at least 56 bits. Planes that
// are not flat code nearly every value as a full-width difference with a
// run of 1 (AlphaBits + 2 bits); when the cache starts with as many such
// steps as fit in 54 bits, they are decoded together, one value each. Any
// other step is decoded without a branch on its kind (only a run longer than
// 16 branches) and stored as 16 values by `store.sixteen`: the values past
// its run belong to later steps, which overwrite them.
template <uint32_t AlphaBits, class Store>
inline void decodeAlphaPlane(const Bitstream& view, uint16_t* plane, uint32_t valueCount,
                             Store store) {
    constexpr uint32_t shortBits = AlphaBits == 16 ? 8 : 5;
    constexpr uint32_t mask = AlphaBits == 16 ? 0xFFFFu : 0xFFu;
    constexpr uint32_t stepBits = AlphaBits + 2;  // flag 1, difference, run bit 1
    constexpr uint32_t batch = 54 / stepBits;     // 3 (16-bit) or 5 (8-bit)
    constexpr uint64_t stepPattern = (uint64_t(1) << 63) | (uint64_t(1) << (62 - AlphaBits));
    constexpr uint64_t batchPattern = [] {
        uint64_t m = 0;
        for (uint32_t i = 0; i < batch; ++i) m |= stepPattern >> (i * stepBits);
        return m;
    }();
    // The two tables of a step, in one object (one base address in the
    // loop): the short difference of the top shortBits bits (flag 0, then c),
    // and the run of the first 5 bits of its code (low byte) with the code's
    // length (above it): 1xxxx a run of 1 (1 bit), 0vvvv a run of v + 1 (5
    // bits), 00000 a long run (run 0 here: 11 more bits follow).
    struct StepTables {
        int16_t shortDifference[1u << shortBits];
        uint16_t runCode[32];
    };
    static constexpr StepTables tables = [] {
        StepTables t{};
        for (uint32_t c = 0; c < (1u << (shortBits - 1)); ++c)
            t.shortDifference[c] = int16_t(c & 1 ? -int32_t((c >> 1) + 1) : int32_t((c >> 1) + 1));
        for (uint32_t v = 0; v < 32; ++v)
            t.runCode[v] = uint16_t((v >= 16 ? 1 : v != 0 ? v + 1 : 0) | (v >= 16 ? 1 : 5) << 8);
        return t;
    }();

    const uint8_t* cur = view.bits;
    const uint8_t* const end = view.bits + view.size;
    uint64_t cache = 0;
    uint64_t count = 0;
    uint32_t value = 0xFFFFFFFFu;  // -1
    uint32_t position = 0;
    while (position < valueCount) {
        const uint32_t left = valueCount - position;
        if (__builtin_expect(size_t(end - cur) >= 8 && left >= 16, 1)) {
            uint64_t word;
            std::memcpy(&word, cur, 8);
            cache |= __builtin_bswap64(word) >> count;
            cur += (63 - count) >> 3;
            count |= 56;
            // A run of single-value full-width steps, taken by the target
            // from the bytes themselves, Store::kBlock at a time; the
            // cache is then reloaded at the bit after them.
            constexpr uint32_t reach = Store::template singlesReach<AlphaBits>();
            constexpr uint32_t reload = ((7 + Store::kBlock * stepBits) >> 3) + 8;
            constexpr uint32_t need = reach > reload ? reach : reload;
            if ((cache & batchPattern) == batchPattern && size_t(end - cur) >= need) {
                const uint8_t* p = cur - ((count + 7) >> 3);
                const uint32_t b0 = uint32_t(0 - count) & 7;
                const uint32_t k = store.template singles<AlphaBits>(p, b0, end - need,
                                                                     plane + position, left, value);
                if (k != 0) {
                    position += k;
                    const uint64_t bit = b0 + uint64_t(k) * stepBits;
                    p += bit >> 3;
                    uint64_t word;
                    std::memcpy(&word, p, 8);
                    cache = __builtin_bswap64(word) << (bit & 7);
                    cur = p + 7;
                    count = 56 - (bit & 7);
                    continue;
                }
                // None taken: the batch below takes the first steps.
            }
            if ((cache & batchPattern) == batchPattern) {
                for (uint32_t i = 0; i < batch; ++i) {
                    const uint32_t d = uint32_t(cache >> (63 - AlphaBits - i * stepBits)) & mask;
                    value = (value + d) & mask;
                    plane[position + i] = uint16_t(value);
                }
                position += batch;
                cache <<= batch * stepBits;
                count -= batch * stepBits;
                continue;
            }
            // One step of at most 33 bits, all of them in the cache. A full
            // difference is read with its flag bit above it, which adds
            // 2^AlphaBits and vanishes in the reduction (for 16-bit planes
            // the store to 16 bits: the running value is reduced only where
            // it is stored).
            auto step = [&](uint32_t valuesLeft) {
                const uint64_t c = cache;
                const uint32_t fullMask = uint32_t(int64_t(c) >> 63);
                const uint32_t fullCode = uint32_t(c >> (63 - AlphaBits));
                const uint32_t shortCode =
                    uint32_t(int32_t(tables.shortDifference[c >> (64 - shortBits)]));
                value +=
                    __builtin_expect_with_probability(fullMask != 0, 1, 0.5) ? fullCode : shortCode;
                if (AlphaBits != 16) value &= mask;
                const uint32_t diffLength = shortBits + (fullMask & (AlphaBits + 1 - shortBits));
                const uint32_t runEntry = tables.runCode[(c << diffLength) >> 59];
                uint32_t run = runEntry & 0xFF;
                uint32_t length = diffLength + (runEntry >> 8);
                store.sixteen(plane + position, uint16_t(value));
                if (__builtin_expect(run == 0, 0)) {
                    run = uint32_t(((c << diffLength) >> 48) & 0x7FF) + 1;
                    length = diffLength + 16;
                    run = run < valuesLeft ? run : valuesLeft;
                    store.run(plane + position, run, valuesLeft, uint16_t(value));
                }
                cache <<= length;
                count -= length;
                position += run;
            };
            step(left);
            // Most steps leave room for a second one before the next refill.
            if (__builtin_expect(count >= 33 && valueCount - position >= 16, 1) &&
                (cache & batchPattern) != batchPattern)
                step(valueCount - position);
            continue;
        }
        if (size_t(end - cur) >= 8) {
            uint64_t word;
            std::memcpy(&word, cur, 8);
            cache |= __builtin_bswap64(word) >> count;
            cur += (63 - count) >> 3;
            count |= 56;
        } else {
            // The last bytes: the exact refill, zero bits past the data.
            const uint64_t size = uint64_t(end - cur);
            cache |= loadBE64(cur, size) >> count;
            const uint64_t room = (63 - count) >> 3;
            const uint64_t take = room < size ? room : size;
            cur += take;
            count += 8 * take;
        }
        // Near the end of the plane or of the data: one step with the exact
        // fills. At most 33 bits: within the cache after the refill, or
        // the data ends inside it and the missing bits are zero.
        const uint64_t c = cache;
        const uint32_t full = uint32_t(c >> 63);
        const uint32_t diffBits = full ? AlphaBits : shortBits - 1;
        const uint32_t code = uint32_t((c << 1) >> (63 - diffBits) >> 1);
        const uint32_t magnitude = (code >> 1) + 1;
        const uint32_t negate = 0u - (code & 1u);
        const uint32_t difference = full ? code : (magnitude ^ negate) - negate;
        const uint32_t diffLength = 1 + diffBits;
        const uint64_t rc = c << diffLength;
        const uint32_t top5 = uint32_t(rc >> 59);
        const uint32_t w = uint32_t((rc >> 48) & 0x7FF);
        const bool one = top5 >= 16;
        const bool medium = !one && top5 != 0;
        const uint32_t run = one ? 1 : medium ? top5 + 1 : w + 1;
        const uint32_t length = diffLength + (one ? 1 : medium ? 5 : 16);
        cache <<= length;
        count = length > count ? 0 : count - length;
        // Every step wraps the value to alphaBits, short or full: encoders
        // code a nearly opaque first value as a short step down from the
        // largest one, and an 8-bit plane's values stay in 0..255.
        value = (value + difference) & mask;
        const uint32_t n = run < left ? run : left;
        store.run(plane + position, n, left, uint16_t(value));
        position += n;
    }
}

}  // namespace
}  // namespace vintrel

#endif
