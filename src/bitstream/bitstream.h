// SPDX-License-Identifier: BSD-2-Clause
// The read view over compressed bytes and the one safe byte primitive that
// every reader goes through: bytes past the end of the view read as zero and
// no load ever touches memory at or beyond bits + size.
#ifndef VINTREL_BITSTREAM_BITSTREAM_H
#define VINTREL_BITSTREAM_BITSTREAM_H

#include <cstdint>
#include <cstring>

namespace vintrel {

struct Bitstream {
    const uint8_t* bits;
    uint64_t size;  // bytes left

    // Moves forward by n bytes, cut to the bytes left.
    void advance(uint64_t n) {
        if (n > size) n = size;
        bits += n;
        size -= n;
    }
};

// Big-endian load of n (0..8) bytes at p, zero-extended on the right: the
// result's top 8n bits are the bytes, the rest zero.
static inline uint64_t loadPartialBE64(const uint8_t* p, uint64_t n) {
    uint64_t v = 0;
    for (uint64_t i = 0; i < n; ++i) v |= uint64_t(p[i]) << (56 - 8 * i);
    return v;
}

// The 8 bytes at p as one big-endian word; bytes at or past p + available
// read as zero and are not touched.
static inline uint64_t loadBE64(const uint8_t* p, uint64_t available) {
    if (available >= 8) {
        uint64_t v;
        std::memcpy(&v, p, 8);
        return __builtin_bswap64(v);
    }
    return loadPartialBE64(p, available);
}

// Byte i of the view, zero past its end.
static inline uint32_t byteAt(const Bitstream& view, uint64_t i) {
    return i < view.size ? view.bits[i] : 0u;
}
static inline uint32_t readBE16(const Bitstream& view, uint64_t i) {
    return (byteAt(view, i) << 8) | byteAt(view, i + 1);
}
static inline uint32_t readBE32(const Bitstream& view, uint64_t i) {
    return (readBE16(view, i) << 16) | readBE16(view, i + 2);
}

}  // namespace vintrel

#endif
