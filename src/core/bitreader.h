// The bit readers behind entropy decoding: a 64-bit cache over one
// component's bytes, the codebooks of the coefficient codewords with their
// adaptation, and the alpha plane's reader.
//
// This header is included by the SSE2 and the AVX2 translation units; all of
// it has internal linkage, so each target gets its own copy, compiled with its
// own flags, and nothing built for AVX2 can be merged into the baseline path.
#ifndef VINTREL_CORE_BITREADER_H
#define VINTREL_CORE_BITREADER_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/bitstream.h"

namespace vintrel {
namespace {

// One variable-length code: Rice with `riceOrder` up to a prefix of
// `switchPoint` zeros, exponential-Golomb of order `expGolombOrder` beyond.
struct Codebook {
    uint32_t switchPoint;
    uint32_t riceOrder;
    uint32_t expGolombOrder;
};

constexpr Codebook firstDCCodebook = {0, 5, 6};
constexpr Codebook dcCodebooks[4] = {{0, 0, 1}, {0, 1, 2}, {1, 2, 3}, {0, 3, 4}};
constexpr Codebook runCodebooks[16] = {{2, 0, 1}, {2, 0, 1}, {1, 0, 1}, {1, 0, 1},
                                       {0, 0, 1}, {1, 1, 2}, {1, 1, 2}, {1, 1, 2},
                                       {1, 1, 2}, {0, 1, 2}, {0, 1, 2}, {0, 1, 2},
                                       {0, 1, 2}, {0, 1, 2}, {0, 1, 2}, {0, 2, 3}};
constexpr Codebook levelCodebooks[9] = {{2, 0, 2}, {1, 0, 1}, {2, 0, 1}, {0, 0, 1}, {0, 1, 2},
                                        {0, 1, 2}, {0, 1, 2}, {0, 1, 2}, {0, 2, 3}};

// A codebook in the form the decoders use. A codeword is q zeros and then
// `n` bits that start with the terminating 1: n = 1 + riceOrder in the Rice
// part (q <= switchPoint), n = q - switchPoint + expGolombOrder beyond it.
// Read as one number v, the value is v + (q << riceOrder) - 2^riceOrder in
// the Rice part and v + egOffset beyond, in wrapping 32-bit arithmetic.
struct CodebookForm {
    uint32_t switchPoint;
    uint32_t riceOrder;
    uint32_t riceBits;    // 1 + riceOrder
    uint32_t egBitsBias;  // expGolombOrder - switchPoint (wrapping)
    uint32_t riceOffset;  // -2^riceOrder (wrapping)
    uint32_t egOffset;    // (switchPoint + 1) * 2^riceOrder - 2^expGolombOrder (wrapping)
};

constexpr CodebookForm formOf(const Codebook& c) {
    return {c.switchPoint,
            c.riceOrder,
            1 + c.riceOrder,
            c.expGolombOrder - c.switchPoint,
            0u - (1u << c.riceOrder),
            ((c.switchPoint + 1) << c.riceOrder) - (1u << c.expGolombOrder)};
}

constexpr CodebookForm firstDCForm = formOf(firstDCCodebook);
constexpr CodebookForm dcForms[4] = {formOf(dcCodebooks[0]), formOf(dcCodebooks[1]),
                                     formOf(dcCodebooks[2]), formOf(dcCodebooks[3])};
constexpr CodebookForm runForms[16] = {
    formOf(runCodebooks[0]),  formOf(runCodebooks[1]),  formOf(runCodebooks[2]),
    formOf(runCodebooks[3]),  formOf(runCodebooks[4]),  formOf(runCodebooks[5]),
    formOf(runCodebooks[6]),  formOf(runCodebooks[7]),  formOf(runCodebooks[8]),
    formOf(runCodebooks[9]),  formOf(runCodebooks[10]), formOf(runCodebooks[11]),
    formOf(runCodebooks[12]), formOf(runCodebooks[13]), formOf(runCodebooks[14]),
    formOf(runCodebooks[15])};
constexpr CodebookForm levelForms[9] = {
    formOf(levelCodebooks[0]), formOf(levelCodebooks[1]), formOf(levelCodebooks[2]),
    formOf(levelCodebooks[3]), formOf(levelCodebooks[4]), formOf(levelCodebooks[5]),
    formOf(levelCodebooks[6]), formOf(levelCodebooks[7]), formOf(levelCodebooks[8])};

inline uint32_t minU32(uint32_t a, uint32_t b) { return a < b ? a : b; }

// Even values stand for v / 2, odd ones for -(v + 1) / 2; values from 2^31 up
// read as negative numbers (an arithmetic shift of the signed value).
inline uint32_t signedFold(uint32_t v) {
    return uint32_t(int32_t(v) >> 1) ^ (0u - (v & 1u));
}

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

    // True when the data is used up: after an overrun, or when at most 64
    // bits are left and all of them are zero.
    bool atEnd() const {
        if (bitsInCache + 8 * bitstream.size > 64) return overrun != 0;
        return overrun != 0 ||
               (cache == 0 && loadBE64(bitstream.bits, bitstream.size) == 0);
    }

    // The rest of a codeword after its prefix of q zeros, the cache refilled
    // before the prefix: its value under `form`. The prefix's terminating 1
    // lies within the data.
    uint32_t finishCodeword(uint32_t q, const CodebookForm& form) {
        const bool golomb = q > form.switchPoint;
        const uint32_t n = golomb ? q + form.egBitsBias : form.riceBits;
        const uint32_t offset = golomb ? form.egOffset : (q << form.riceOrder) + form.riceOffset;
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
        return v + offset;
    }
};

// Prefix rule of the SSE2 path: zero bits are counted up to the first 1, and
// the 31st zero in a row is a codeword error. The cache holds the next 31
// bits of the data (or zeros past its end) after a refill, so one count of
// leading zeros gives the same answer as reading bit by bit.
struct SSE2Prefix {
    static constexpr uint32_t kLongestFastPrefix = 30;
    template <class Reader>
    static bool find(const Reader& r, uint32_t& q) {
        if ((r.cache >> 33) == 0) return false;
        q = uint32_t(__builtin_clzll(r.cache));
        return true;
    }
};

// Coefficient reader: the bit reader bounded by the component's coded size,
// and the adaptive state of the codeword readers.
template <class Prefix>
struct CoefficientReaderOf : BitReader {
    int32_t previousDCDelta = 3;
    uint32_t previousRun = 4;
    int32_t previousLevelCode = 1;
    const uint8_t* viewEnd;  // the end of the whole view, for look-ahead rules

    CoefficientReaderOf(const Bitstream& view, uint64_t codedSize)
        : BitReader(Bitstream{view.bits, codedSize < view.size ? codedSize : view.size}),
          viewEnd(view.bits + view.size) {}

    // One codeword; on a codeword error sets `error`, consumes nothing and
    // gives 0. Fast path: the whole codeword lies within the cached bits and
    // its prefix is short enough for the prefix rule not to matter, so one
    // count of leading zeros decides it. Otherwise the cache is refilled and
    // the prefix rule applied.
    uint32_t readCodeword(const CodebookForm& form) {
        const uint32_t q = uint32_t(__builtin_clzll(cache | 1));
        const bool golomb = q > form.switchPoint;
        const uint32_t n = golomb ? q + form.egBitsBias : form.riceBits;
        const uint32_t total = q + n;
        if (__builtin_expect(total <= bitsInCache && q <= Prefix::kLongestFastPrefix, 1)) {
            const uint32_t offset = golomb ? form.egOffset : (q << form.riceOrder) + form.riceOffset;
            const uint32_t v = uint32_t(cache >> (64 - total));
            cache <<= total;
            bitsInCache -= total;
            return v + offset;
        }
        return readCodewordSlow(form);
    }

    uint32_t readCodewordSlow(const CodebookForm& form) {
        refill();
        uint32_t q;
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

using CoefficientReader = CoefficientReaderOf<SSE2Prefix>;

// Stores the coefficient of position p, or drops it when its scan index lies
// beyond the coefficients kept per block; without a branch on the data.
inline void storeCoefficient(int16_t* out, int16_t* sink, uint64_t p, uint32_t log2BlockCount,
                             uint32_t coefficientsPerBlock, uint32_t levelCode, uint32_t signBit) {
    const uint64_t scan = p >> log2BlockCount;
    const uint64_t block = p & ((uint64_t(1) << log2BlockCount) - 1);
    int16_t* dst = scan < coefficientsPerBlock ? out + block * coefficientsPerBlock + scan : sink;
    const uint32_t negate = 0u - signBit;
    *dst = int16_t(uint16_t(((levelCode + 1) ^ negate) - negate));
}

// ---------------------------------------------------------------------------
// Table decoding of whole (run, level, sign) triples.
//
// The run codebooks fall into six distinct codes, and so do the level
// codebooks; a codebook class is one of them. For each pair of classes a
// table indexed by the next kTripleBits bits of the data gives the triple
// that those bits start with, when the whole triple (run codeword, level
// codeword and sign bit) lies within them, together with the class pair that
// the decoded run and level select for the next triple.

constexpr uint32_t kTripleBits = 10;
constexpr uint32_t kClassCount = 6;
constexpr uint32_t kClassPairs = kClassCount * kClassCount;

constexpr uint32_t runClassOfIndex[16] = {0, 0, 1, 1, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 5};
constexpr uint32_t levelClassOfIndex[9] = {0, 1, 2, 3, 4, 4, 4, 4, 5};
// A previous value that selects each class (for the codeword readers).
constexpr uint32_t runOfClass[kClassCount] = {0, 2, 4, 5, 9, 15};
constexpr uint32_t levelOfClass[kClassCount] = {0, 1, 2, 3, 4, 8};

constexpr uint32_t runClassOf(uint32_t run) { return runClassOfIndex[run < 15 ? run : 15]; }
constexpr uint32_t levelClassOf(uint32_t level) { return levelClassOfIndex[level < 8 ? level : 8]; }

// Entry layout: bits 0-3 the triple's length in bits (0: not in the table;
// bits 4-9 are zero, so a shift by the entry shifts by the length and a sum
// of a few entries holds the sum of their lengths below bit 10), bits
// 10-15 the next class pair (run class x 6 + level class), which masked in
// place is the offset of its table, bits 16-20 the run and bits 21-31 the
// signed coefficient.
//
// When only the run codeword lies within the bits, the entry gives the run
// alone: length 0, bits 6-9 the run codeword's length, bits 16-20 the run,
// bits 21-23 the level class and bits 24-26 the run class of the next pair.
// An entry of 0 decodes nothing.
static_assert(kTripleBits == 10, "the entry holds the next table's offset in place");
constexpr uint32_t kEntryPairMask = 63u << kTripleBits;
inline uint32_t entryLength(uint32_t e) { return e & 15u; }
inline uint32_t entryRun(uint32_t e) { return (e >> 16) & 31u; }
inline uint32_t entryTable(uint32_t e) { return e & kEntryPairMask; }
inline int16_t entryCoefficient(uint32_t e) { return int16_t(int32_t(e) >> 21); }
inline uint32_t entryRunLength(uint32_t e) { return (e >> 6) & 15u; }
inline uint32_t entryLevelClass(uint32_t e) { return (e >> 21) & 7u; }
inline uint32_t entryNextRunClass(uint32_t e) { return (e >> 24) & 7u; }

struct TripleTable {
    uint32_t entry[kClassPairs << kTripleBits];
};

// The codewords of a codebook by prefix length q: `n` bits after the q
// zeros (the first of them the terminating 1), and what a codeword of n
// bits read as one number v gives: v + offset.
constexpr uint32_t codewordBits(const Codebook& c, uint32_t q) {
    return q <= c.switchPoint ? 1 + c.riceOrder : q - c.switchPoint + c.expGolombOrder;
}
constexpr uint32_t codewordOffset(const Codebook& c, uint32_t q) {
    return q <= c.switchPoint ? (q << c.riceOrder) + formOf(c).riceOffset : formOf(c).egOffset;
}

// Sets the entries of every window that starts with the `length` bits
// `bits` (length <= kTripleBits).
constexpr void fillWindows(uint32_t* row, uint32_t bits, uint32_t length, uint32_t entry) {
    const uint32_t first = bits << (kTripleBits - length);
    for (uint32_t i = 0; i < (1u << (kTripleBits - length)); ++i) row[first + i] = entry;
}

// Built codeword by codeword: every window that starts with a run codeword
// gets the run-only entry, and then every window that starts with a whole
// triple gets the triple's entry. (Each prefix code is prefix-free, so no
// window is claimed twice at either stage.)
constexpr TripleTable makeTripleTable() {
    TripleTable t{};
    for (uint32_t pair = 0; pair < kClassPairs; ++pair) {
        const Codebook& runBook = runCodebooks[runOfClass[pair / kClassCount]];
        const Codebook& levelBook = levelCodebooks[levelOfClass[pair % kClassCount]];
        uint32_t* row = t.entry + (pair << kTripleBits);
        for (uint32_t q = 0; q + codewordBits(runBook, q) <= kTripleBits; ++q) {
            const uint32_t n = codewordBits(runBook, q);
            const uint32_t runLength = q + n;
            for (uint32_t v = 1u << (n - 1); v < (1u << n); ++v) {
                const uint32_t run = v + codewordOffset(runBook, q);
                if (run > 31) continue;
                fillWindows(row, v, runLength,
                            (runLength << 6) | (run << 16) | ((pair % kClassCount) << 21) |
                                (runClassOf(run) << 24));
                for (uint32_t ql = 0; runLength + ql + codewordBits(levelBook, ql) + 1 <= kTripleBits;
                     ++ql) {
                    const uint32_t nl = codewordBits(levelBook, ql);
                    const uint32_t levelLength = ql + nl;
                    for (uint32_t vl = 1u << (nl - 1); vl < (1u << nl); ++vl) {
                        const uint32_t level = vl + codewordOffset(levelBook, ql);
                        if (level > 1022) continue;
                        const uint32_t next = runClassOf(run) * kClassCount + levelClassOf(level);
                        const uint32_t length = runLength + levelLength + 1;
                        for (uint32_t sign = 0; sign < 2; ++sign) {
                            const uint32_t coefficient = sign ? 0u - (level + 1) : level + 1;
                            fillWindows(row, (((v << levelLength) | vl) << 1) | sign, length,
                                        length | (next << kTripleBits) | (run << 16) |
                                            (coefficient << 21));
                        }
                    }
                }
            }
        }
    }
    return t;
}

constexpr TripleTable tripleTable = makeTripleTable();

// Table decoding of DC differences: for each DC codebook, indexed by the
// next kDCBits bits, the codeword those bits start with when it lies within
// them. Entry layout: bits 0-3 the codeword's length (0: not in the table),
// bits 10-11 the codebook that the difference selects next (min(|d|, 3),
// which masked in place is the offset of its table), bits 16-31 the signed
// fold of the codeword's value (to be negated after a negative difference).
constexpr uint32_t kDCBits = 10;

struct DCTable {
    uint32_t entry[4 << kDCBits];
};

constexpr DCTable makeDCTable() {
    DCTable t{};
    for (uint32_t book = 0; book < 4; ++book) {
        const Codebook& c = dcCodebooks[book];
        uint32_t* row = t.entry + (book << kDCBits);
        for (uint32_t q = 0; q + codewordBits(c, q) <= kDCBits; ++q) {
            const uint32_t n = codewordBits(c, q);
            const uint32_t length = q + n;
            for (uint32_t v = 1u << (n - 1); v < (1u << n); ++v) {
                const uint32_t value = v + codewordOffset(c, q);
                const int32_t fold = (value & 1) ? -int32_t((value + 1) / 2) : int32_t(value / 2);
                const uint32_t magnitude = uint32_t(fold < 0 ? -fold : fold);
                const uint32_t entry = length | ((magnitude < 3 ? magnitude : 3) << kDCBits) |
                                       (uint32_t(fold) << 16);
                const uint32_t first = v << (kDCBits - length);
                for (uint32_t i = 0; i < (1u << (kDCBits - length)); ++i) row[first + i] = entry;
            }
        }
    }
    return t;
}

constexpr DCTable dcTable = makeDCTable();

constexpr CodebookForm runClassForms[kClassCount] = {
    formOf(runCodebooks[runOfClass[0]]), formOf(runCodebooks[runOfClass[1]]),
    formOf(runCodebooks[runOfClass[2]]), formOf(runCodebooks[runOfClass[3]]),
    formOf(runCodebooks[runOfClass[4]]), formOf(runCodebooks[runOfClass[5]])};
constexpr CodebookForm levelClassForms[kClassCount] = {
    formOf(levelCodebooks[levelOfClass[0]]), formOf(levelCodebooks[levelOfClass[1]]),
    formOf(levelCodebooks[levelOfClass[2]]), formOf(levelCodebooks[levelOfClass[3]]),
    formOf(levelCodebooks[levelOfClass[4]]), formOf(levelCodebooks[levelOfClass[5]])};

// The codeword readers for the rare codewords the inline decoding leaves
// (very long ones, and prefixes where the prefix rule matters).
template <class Reader>
__attribute__((noinline)) uint32_t readRunSlow(Reader& r) {
    r.refill();
    return r.readRun();
}
template <class Reader>
__attribute__((noinline)) uint32_t readLevelSlow(Reader& r, uint32_t& signBit) {
    r.refill();
    const uint32_t level = uint32_t(r.readLevelCode());
    signBit = r.readSignBit();
    return level;
}

template <class Reader>
__attribute__((noinline)) uint32_t readDCDeltaSlow(Reader& r) {
    r.refill();
    return uint32_t(r.readDCDelta());
}

// The reader state of the component loops, in locals. While at least
// kTailBytes bytes of the component are left before a refill, `cur` walks
// the component's own bytes and a refill is one unconditional 8-byte load
// within them; the end test cannot hold then, since more than 64 bits are
// left. Below that, the bytes left are copied to `tail` and followed by
// zeros, and `cur` walks the copy: a refill is still one unconditional load,
// and bits past the data read as zero, as the exact reader supplies them.
// `count` may then include such zero bits; the bits of data left are
// count + 8 * (end - cur), negative once the reads have passed the data's
// end (the exact reader's overrun).
//
// After a refill the cache holds the 64 bits from the read position, so
// when at most 64 bits of data are left the cache holds all of them followed
// by zero bits: they are all zero exactly when the cache is zero.
//
// A codeword whose prefix ends with a 1 bit found in the cache is wholly
// data up to that bit (the copy's zeros hold no 1), so it decodes as with
// the exact reader; codewords whose prefix reaches past the cache, or is
// long enough for the prefix rule to matter, go through the exact reader,
// which gets the state converted back (with pointers into the view, for the
// look-ahead of the window prefix rule).
constexpr ptrdiff_t kTailBytes = 16;

// Copies the n (< kTailBytes) bytes at `from` to `tail` and fills the rest
// of its 48 bytes with zeros, which leaves room for reads up to 15 bytes past
// the copy and a load there.
constexpr size_t kTailSize = 48;
__attribute__((noinline)) inline void copyTail(uint8_t* tail, const uint8_t* from, size_t n) {
    std::memset(tail, 0, kTailSize);
    if (n >= 8) {
        std::memcpy(tail, from, 8);
        std::memcpy(tail + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(tail, from, 4);
        std::memcpy(tail + n - 4, from + n - 4, 4);
    } else {
        for (size_t i = 0; i < n; ++i) tail[i] = from[i];
    }
}

// A whole component under the prefix rule of `Prefix`; `clear(out, n)`
// sets n values to zero.
template <bool FullBlocks, class Prefix, class Clear>
inline bool decodeComponentOf(const Bitstream& view, uint64_t codedSize, int16_t* out,
                              uint32_t blockCount, uint32_t log2BlockCount,
                              uint32_t coefficientsPerBlock, bool dcOnly, Clear clear) {
    CoefficientReaderOf<Prefix> r(view, codedSize);
    clear(out, size_t(blockCount) * coefficientsPerBlock);

    // DC coefficients: a first value, then differences; a 32-bit sum of which
    // each block keeps the low 16 bits.
    r.refill();
    uint32_t dc = uint32_t(r.readFirstDC());
    if (r.error) return false;
    out[0] = int16_t(uint16_t(dc));
    // The reader state (see kTailBytes).
    uint64_t cache = r.cache;
    uint64_t count = r.bitsInCache;
    const uint8_t* cur = r.bitstream.bits;
    const uint8_t* end = cur + r.bitstream.size;
    ptrdiff_t limit = kTailBytes;      // lower than any end - cur after the copy
    const uint8_t* tailBase = nullptr;  // the component byte that tail[0] copies
    alignas(16) uint8_t tail[kTailSize];
    auto refill = [&]() __attribute__((always_inline)) {
        if (__builtin_expect(end - cur < limit, 0)) {
            const size_t n = size_t(end - cur);
            copyTail(tail, cur, n);
            tailBase = cur;
            cur = tail;
            end = tail + n;
            limit = -ptrdiff_t(kTailSize);
        }
        uint64_t word;
        std::memcpy(&word, cur, 8);
        cache |= __builtin_bswap64(word) >> count;
        cur += (63 - count) >> 3;
        count |= 56;
    };
    auto bitsLeft = [&]() { return int64_t(count) + 8 * (end - cur); };
    auto toReader = [&]() {
        r.cache = cache;
        if (tailBase == nullptr) {
            r.bitsInCache = count;
            r.bitstream = Bitstream{cur, uint64_t(end - cur)};
        } else if (cur <= end) {
            r.bitsInCache = count;
            r.bitstream = Bitstream{tailBase + (cur - tail), uint64_t(end - cur)};
        } else {
            // Every byte loaded: the data bits left, then zeros.
            const int64_t left = bitsLeft();
            r.bitsInCache = left < 0 ? 0 : uint64_t(left);
            r.overrun |= uint8_t(left < 0);
            r.bitstream = Bitstream{tailBase + (end - tail), 0};
        }
    };
    auto fromReader = [&]() {
        cache = r.cache;
        count = r.bitsInCache;
        cur = tailBase == nullptr ? r.bitstream.bits : tail + (r.bitstream.bits - tailBase);
    };
    {
        // The table of the codebook that the previous difference selects;
        // the index is taken before the refill, as the table decoding of
        // the triples does (at least 46 bits are cached after a table entry).
        int32_t previous = r.previousDCDelta;
        const uint32_t* dcRow = dcTable.entry + (minU32(uint32_t(previous), 3) << kDCBits);
        refill();
        uint32_t top = uint32_t(cache >> (64 - kDCBits));
        for (uint32_t b = 1; b < blockCount; ++b) {
            const uint32_t e = dcRow[top];
            const uint32_t sign = uint32_t(previous >> 31);  // 0 or all ones
            uint32_t d;
            if (__builtin_expect((e & 15u) != 0, 1)) {
                cache <<= (e & 15u);
                count -= e & 15u;
                d = (uint32_t(int32_t(e) >> 16) ^ sign) - sign;
                dcRow = dcTable.entry + (e & (3u << kDCBits));
                top = uint32_t(cache >> (64 - kDCBits));
                refill();
            } else {
                const uint32_t magnitude = (uint32_t(previous) ^ sign) - sign;
                const CodebookForm& form = dcForms[minU32(magnitude, 3)];
                const uint32_t q = uint32_t(__builtin_clzll(cache | 1));
                const bool golomb = q > form.switchPoint;
                const uint32_t n = golomb ? q + form.egBitsBias : form.riceBits;
                const uint32_t total = q + n;
                if (__builtin_expect(total <= count && q <= Prefix::kLongestFastPrefix, 1)) {
                    const uint32_t offset =
                        golomb ? form.egOffset : (q << form.riceOrder) + form.riceOffset;
                    const uint32_t v = uint32_t(cache >> (64 - total)) + offset;
                    cache <<= total;
                    count -= total;
                    d = (signedFold(v) ^ sign) - sign;
                } else {
                    toReader();
                    r.previousDCDelta = previous;
                    d = readDCDeltaSlow(r);
                    if (r.error) return false;
                    fromReader();
                }
                const uint32_t dSign = uint32_t(int32_t(d) >> 31);
                dcRow = dcTable.entry + (minU32((d ^ dSign) - dSign, 3) << kDCBits);
                refill();
                top = uint32_t(cache >> (64 - kDCBits));
            }
            previous = int32_t(d);
            dc += d;
            out[size_t(b) * coefficientsPerBlock] = int16_t(uint16_t(dc));
        }
    }
    if (dcOnly) return true;

    // AC coefficients: (run, level, sign) over positions that interleave the
    // blocks; position p is scan index p >> log2BlockCount of block
    // p & (blockCount - 1).
    const uint64_t positions = uint64_t(64) << log2BlockCount;
    const uint64_t lastPosition = positions - 1;
    const uint64_t blockMask = (uint64_t(1) << log2BlockCount) - 1;
    uint64_t p = uint64_t(1) << log2BlockCount;
    int16_t sink;

    // The table of the current class pair.
    const uint32_t* row = tripleTable.entry + ((runClassOf(r.previousRun) * kClassCount +
                                                levelClassOf(uint32_t(r.previousLevelCode)))
                                               << kTripleBits);
    auto pairOfRow = [&]() { return uint32_t(row - tripleTable.entry) >> kTripleBits; };
    auto store = [&](int16_t coefficient) {
        if (FullBlocks) {
            // Block p & blockMask, scan index p >> log2BlockCount: p rotated
            // by 6 bits within its log2BlockCount + 6 bits.
            out[((p << 6) | (p >> log2BlockCount)) & lastPosition] = coefficient;
        } else {
            const uint64_t scan = p >> log2BlockCount;
            int16_t* dst = scan < coefficientsPerBlock
                               ? out + (p & blockMask) * coefficientsPerBlock + scan
                               : &sink;
            *dst = coefficient;
        }
    };
    // One codeword within the cached bits with a bit to spare, or false.
    auto codeword = [&](const CodebookForm& form, uint32_t& value) -> bool {
        const uint32_t q = uint32_t(__builtin_clzll(cache | 1));
        const bool golomb = q > form.switchPoint;
        const uint32_t n = golomb ? q + form.egBitsBias : form.riceBits;
        const uint32_t total = q + n;
        if (__builtin_expect(total >= count || q > Prefix::kLongestFastPrefix, 0)) return false;
        const uint32_t offset = golomb ? form.egOffset : (q << form.riceOrder) + form.riceOffset;
        value = uint32_t(cache >> (64 - total)) + offset;
        cache <<= total;
        count -= total;
        return true;
    };
    // The level code and sign bit of class `levelClass`, inline or through
    // the codeword readers; false on a codeword error.
    auto levelAndSign = [&](uint32_t levelClass, uint32_t& level, uint32_t& signBit)
                            __attribute__((always_inline)) -> bool {
        if (codeword(levelClassForms[levelClass], level)) {
            signBit = uint32_t(cache >> 63);  // a bit is left: total < count
            cache <<= 1;
            count -= 1;
            return true;
        }
        r.previousLevelCode = int32_t(levelOfClass[levelClass]);
        toReader();
        level = readLevelSlow(r, signBit);
        if (r.error) return false;
        fromReader();
        return true;
    };
    // A triple that the table does not decode whole, its entry e: the run
    // from the table and the level inline, or one codeword at a time; false
    // when the component fails.
    auto missedTriple = [&](uint32_t e) __attribute__((always_inline)) -> bool {
        uint32_t run, levelClass, nextRunClass;
        if (entryRunLength(e) != 0) {
            cache <<= entryRunLength(e);
            count -= entryRunLength(e);
            run = entryRun(e);
            levelClass = entryLevelClass(e);
            nextRunClass = entryNextRunClass(e);
        } else {
            const uint32_t pair = pairOfRow();
            if (!codeword(runClassForms[pair / kClassCount], run)) {
                r.previousRun = runOfClass[pair / kClassCount];
                toReader();
                run = readRunSlow(r);
                if (r.error) return false;
                fromReader();
            }
            // A second refill: the level code then lies within the cache
            // unless it is very long.
            refill();
            levelClass = pair % kClassCount;
            nextRunClass = runClassOf(run);
        }
        if (p + run >= positions) return false;
        p += run;
        uint32_t level, signBit;
        if (!levelAndSign(levelClass, level, signBit)) return false;
        const uint32_t negate = 0u - signBit;
        store(int16_t(uint16_t(((level + 1) ^ negate) - negate)));
        ++p;
        row = tripleTable.entry + ((nextRunClass * kClassCount + levelClassOf(level)) << kTripleBits);
        return true;
    };
    // Before the copy: up to four table triples per refill. At least 9 bytes
    // are left after the refill, so more than 64 bits remain after three
    // table triples (at most 30 bits) and the end test cannot hold within
    // the group. A triple that fits the table costs one look-up.
    refill();
    if (tailBase == nullptr) {
        // The table index: the top bits of the cache, data since at least
        // 16 bits are cached whenever it is taken. A refill leaves them as
        // they are, so after a table triple the next index is taken before
        // the refill, which keeps the refill off the chain of look-ups.
        uint32_t top = uint32_t(cache >> (64 - kTripleBits));
        for (;;) {
            // Each table triple takes at most kTripleBits bits, so 16 or more
            // stay cached for the index. The entries' sum below bit 10 is
            // the sum of their lengths.
            uint32_t e = 0;
            uint32_t used = 0;
            bool miss = false;
#pragma GCC unroll 4
            for (int i = 0; i < 4; ++i) {
                e = row[top];
                if (__builtin_expect(entryLength(e) == 0, 0)) {
                    miss = true;
                    break;
                }
                // The shift by the entry is the shift by its length.
                cache <<= (e & 63u);
                top = uint32_t(cache >> (64 - kTripleBits));
                used += e;
                row = tripleTable.entry + entryTable(e);
                p += entryRun(e);
                if (p > lastPosition) return false;
                store(entryCoefficient(e));
                ++p;
            }
            count -= used & 1023u;
            if (__builtin_expect(miss, 0)) {
                if (!missedTriple(e)) return false;
                refill();
                if (tailBase != nullptr) break;
                top = uint32_t(cache >> (64 - kTripleBits));
                continue;
            }
            refill();
            if (tailBase != nullptr) break;
        }
    }

    // The last bytes, from the copy: the exact end test before every triple.
    for (;;) {
        refill();
        const int64_t left = bitsLeft();
        if (left <= 64 && (left < 0 || cache == 0 || r.overrun)) return true;
        const uint32_t e = row[cache >> (64 - kTripleBits)];
        if (__builtin_expect(entryLength(e) != 0, 1)) {
            cache <<= entryLength(e);
            count -= entryLength(e);
            row = tripleTable.entry + entryTable(e);
            p += entryRun(e);
            if (p > lastPosition) return false;
            store(entryCoefficient(e));
            ++p;
            continue;
        }
        if (!missedTriple(e)) return false;
    }
}

template <class Prefix, class Clear>
inline bool decodeComponent(const Bitstream& view, uint64_t codedSize, int16_t* out,
                            uint32_t blockCount, uint32_t log2BlockCount,
                            uint32_t coefficientsPerBlock, uint32_t downscaleLog2, Clear clear) {
    if (coefficientsPerBlock == 64)
        return decodeComponentOf<true, Prefix>(view, codedSize, out, blockCount, log2BlockCount,
                                               64, downscaleLog2 > 2, clear);
    return decodeComponentOf<false, Prefix>(view, codedSize, out, blockCount, log2BlockCount,
                                            coefficientsPerBlock, downscaleLog2 > 2, clear);
}

// Alpha: a difference (full width or short) and a run length per step.
struct AlphaReader : BitReader {
    uint32_t alphaBits;
    uint32_t shortDifferenceBits;
    uint8_t lastDifferenceWasFull = 0;

    AlphaReader(const Bitstream& view, uint32_t bits)
        : BitReader(view), alphaBits(bits), shortDifferenceBits(bits == 16 ? 8 : 5) {}

    // Flag 1: the next alphaBits bits as an unsigned difference. Flag 0: c in
    // shortDifferenceBits - 1 bits, giving (c >> 1) + 1, negated when c is odd.
    int32_t readAlphaDifference() {
        if (bitsInCache < 17) refill();
        const uint64_t c = cache;
        const uint32_t full = uint32_t(c >> 63);
        const uint32_t n = full ? alphaBits : shortDifferenceBits - 1;
        const uint32_t code = uint32_t((c << 1) >> (63 - n) >> 1);
        const uint32_t negate = 0u - (code & 1u);
        const uint32_t shortDifference = (((code >> 1) + 1) ^ negate) - negate;
        take(1 + n);
        lastDifferenceWasFull = uint8_t(full);
        return int32_t(full ? code : shortDifference);
    }

    // 1 | 0 vvvv (v from 1 to 15: v + 1) | 0 0000 w (11 bits: w + 1).
    uint32_t readAlphaRun() {
        if (bitsInCache < 16) refill();
        const uint64_t c = cache;
        const uint32_t top5 = uint32_t(c >> 59);
        const uint32_t w = uint32_t((c >> 48) & 0x7FF);
        const bool one = top5 >= 16;
        const bool medium = !one && top5 != 0;
        take(one ? 1 : medium ? 5 : 16);
        return one ? 1 : medium ? top5 + 1 : w + 1;
    }
};

// One step of the alpha plane in a single peek: the difference and the run,
// at most 1 + 16 + 1 + 4 + 11 = 33 bits, decoded with selects instead of
// branches. Gives the same values and the same reader state as
// readAlphaDifference followed by readAlphaRun.
struct AlphaStep {
    uint32_t difference;  // wrapping
    uint32_t full;        // 1 after a full-width difference
    uint32_t run;         // 1 to 2048
};

inline AlphaStep readAlphaStep(BitReader& r, uint32_t alphaBits, uint32_t shortBits) {
    r.refill();
    AlphaStep s;
    // Difference: flag, then alphaBits bits (full) or shortBits - 1 bits.
    const uint64_t c = r.cache;
    s.full = uint32_t(c >> 63);
    const uint32_t diffBits = s.full ? alphaBits : shortBits - 1;
    const uint32_t code = uint32_t((c << 1) >> (63 - diffBits) >> 1);
    const uint32_t magnitude = (code >> 1) + 1;
    const uint32_t negate = 0u - (code & 1u);
    s.difference = s.full ? code : (magnitude ^ negate) - negate;
    const uint32_t diffLength = 1 + diffBits;
    // Run: 1 | 0 vvvv (v != 0) | 0 0000 wwwwwwwwwww.
    const uint64_t rc = c << diffLength;
    const uint32_t top5 = uint32_t(rc >> 59);
    const uint32_t w = uint32_t((rc >> 48) & 0x7FF);
    const bool one = top5 >= 16;
    const bool medium = !one && top5 != 0;
    s.run = one ? 1 : medium ? top5 + 1 : w + 1;
    const uint32_t runLength = one ? 1 : medium ? 5 : 16;
    // At most 33 bits: within the cache after the refill, or the data ends
    // inside the step and take() supplies the zero bits and the overrun.
    r.take(diffLength + runLength);
    return s;
}

// A whole alpha plane; `fillRun(dst, n, left, stored)` stores `stored` in
// the n values at dst, of which `left` lie before the plane's end (n <= left).
//
// While at least 8 bytes of the view are left, the reader state lives in
// locals and the refill is one unconditional 8-byte load. Typical planes
// that are not flat code nearly every value as a full-width difference with
// a run of 1 (alphaBits + 2 bits); when the cache starts with as many such
// steps as fit in 54 bits, they are decoded together, one value each.
// Every other step goes through the same decoding as readAlphaStep.
template <uint32_t AlphaBits, class FillRun>
inline void decodeAlphaPlane(const Bitstream& view, uint16_t* plane, uint32_t valueCount,
                             FillRun fillRun) {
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

    const uint8_t* cur = view.bits;
    const uint8_t* const end = view.bits + view.size;
    uint64_t cache = 0;
    uint64_t count = 0;
    uint32_t value = 0xFFFFFFFFu;  // -1
    uint32_t position = 0;
    while (position < valueCount) {
        if (__builtin_expect(size_t(end - cur) >= 8, 1)) {
            uint64_t word;
            std::memcpy(&word, cur, 8);
            cache |= __builtin_bswap64(word) >> count;
            cur += (63 - count) >> 3;
            count |= 56;
            if ((cache & batchPattern) == batchPattern && valueCount - position >= batch) {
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
        } else {
            // The last bytes: the exact refill, zero bits past the data.
            const uint64_t size = uint64_t(end - cur);
            cache |= loadBE64(cur, size) >> count;
            const uint64_t room = (63 - count) >> 3;
            const uint64_t take = room < size ? room : size;
            cur += take;
            count += 8 * take;
        }
        // One step, at most 33 bits: within the cache after the refill, or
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
        const uint32_t left = valueCount - position;
        const uint32_t n = run < left ? run : left;
        fillRun(plane + position, n, left, uint16_t(value));
        position += n;
    }
}

}  // namespace
}  // namespace vintrel

#endif
