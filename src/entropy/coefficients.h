// SPDX-License-Identifier: BSD-2-Clause
// The coefficient decoder of one component, shared by both code paths: the
// DC coefficients and the AC (run, level, sign) triples, decoded through the
// tables of codebooks.h with the reader state in registers, and through the
// exact codeword readers of bitreader.h where the tables stop.
//
// Included by the SSE2 and the AVX2 translation units; everything here has
// internal linkage, so each target gets its own copy.
#ifndef VINTREL_ENTROPY_COEFFICIENTS_H
#define VINTREL_ENTROPY_COEFFICIENTS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "entropy/bitreader.h"
#include "entropy/codebooks.h"
#include "entropy/entropy.h"

#ifdef __LZCNT__
#include <immintrin.h>
#endif

namespace vintrel {
namespace {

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

// While at least kTailBytes bytes of the component are left before a
// refill, the reader walks the component's own bytes and a refill is one
// unconditional 8-byte load within them; the end test cannot hold then,
// since more than 64 bits are left. Below that, the bytes left are copied to
// a tail buffer and followed by zeros, and the reader walks the copy: a
// refill is still one unconditional load, and bits past the data read as
// zero, as the exact reader supplies them.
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

// The reader state of the component loops, kept in locals (registers):
// `cur` walks the component's bytes, or the tail copy once `tailBase` is
// set. `count` may then include zero bits past the data; the bits of data
// left are count + 8 * (end - cur), negative once the reads have passed the
// data's end (the exact reader's overrun).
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
template <class Prefix>
struct ComponentBits {
    uint64_t cache;
    uint64_t count;
    const uint8_t* cur;
    const uint8_t* end;
    ptrdiff_t limit = kTailBytes;       // lower than any end - cur after the copy
    const uint8_t* tailBase = nullptr;  // the component byte that tail[0] copies
    uint8_t* tail;                      // kTailSize bytes

    ComponentBits(const BitReader& r, uint8_t* tailBuffer)
        : cache(r.cache),
          count(r.bitsInCache),
          cur(r.bitstream.bits),
          end(r.bitstream.bits + r.bitstream.size),
          tail(tailBuffer) {}

    bool inTail() const { return tailBase != nullptr; }
    int64_t bitsLeft() const { return int64_t(count) + 8 * (end - cur); }

    __attribute__((always_inline)) void refill() {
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
    }

    __attribute__((always_inline)) void skip(uint32_t n) {
        cache <<= n;
        count -= n;
    }

    // Hands the state to the exact reader, and takes it back. (Inline, as
    // every member here: the state must stay in registers.)
    __attribute__((always_inline)) void toReader(BitReader& r) const {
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
    }
    __attribute__((always_inline)) void fromReader(const BitReader& r) {
        cache = r.cache;
        count = r.bitsInCache;
        cur = tailBase == nullptr ? r.bitstream.bits : tail + (r.bitstream.bits - tailBase);
    }

    // One codeword within the cached bits with a bit to spare, or false.
    __attribute__((always_inline)) bool codeword(const CodebookForm& form, uint32_t& value) {
        const uint32_t q = uint32_t(__builtin_clzll(cache | 1));
        const uint32_t total = q + form.bitsAfter(q);
        if (__builtin_expect(total >= count || q > Prefix::kLongestFastPrefix, 0)) return false;
        value = uint32_t(cache >> (64 - total)) + form.offsetAt(q);
        skip(total);
        return true;
    }
};

// DC coefficients: a first value, then differences; a 32-bit sum of which
// each block keeps the low 16 bits. The table of the codebook that the
// previous difference selects is indexed by the top bits of the cache, taken
// before the refill, as the table decoding of the triples does (at least 46
// bits are cached after a table entry). False on a codeword error.
template <class Prefix>
__attribute__((always_inline)) inline bool decodeDC(CoefficientReaderOf<Prefix>& r,
                                                    ComponentBits<Prefix>& bits, uint32_t dc,
                                                    int16_t* out, uint32_t blockCount,
                                                    uint32_t coefficientsPerBlock) {
    int32_t previous = r.previousDCDelta;
    const uint16_t* dcRow = dcTable.entry + (minU32(uint32_t(previous), 3) << kDCBits);
    bits.refill();
    uint32_t top = uint32_t(bits.cache >> (64 - kDCBits));
    for (uint32_t b = 1; b < blockCount; ++b) {
        const uint32_t e = dcRow[top];
        const uint32_t sign = uint32_t(previous >> 31);  // 0 or all ones
        uint32_t d;
        if (__builtin_expect(dcEntryLength(e) != 0, 1)) {
            bits.skip(dcEntryLength(e));
            d = (uint32_t(dcEntryFold(e)) ^ sign) - sign;
            dcRow = dcTable.entry + dcEntryNextTable(e);
            top = uint32_t(bits.cache >> (64 - kDCBits));
            bits.refill();
        } else {
            const uint32_t magnitude = (uint32_t(previous) ^ sign) - sign;
            const CodebookForm& form = dcForms[minU32(magnitude, 3)];
            const uint32_t q = uint32_t(__builtin_clzll(bits.cache | 1));
            const uint32_t total = q + form.bitsAfter(q);
            if (__builtin_expect(total <= bits.count && q <= Prefix::kLongestFastPrefix, 1)) {
                const uint32_t v = uint32_t(bits.cache >> (64 - total)) + form.offsetAt(q);
                bits.skip(total);
                d = (signedFold(v) ^ sign) - sign;
            } else {
                bits.toReader(r);
                r.previousDCDelta = previous;
                d = readDCDeltaSlow(r);
                if (r.error) return false;
                bits.fromReader(r);
            }
            const uint32_t dSign = uint32_t(int32_t(d) >> 31);
            dcRow = dcTable.entry + (minU32((d ^ dSign) - dSign, 3) << kDCBits);
            bits.refill();
            top = uint32_t(bits.cache >> (64 - kDCBits));
        }
        previous = int32_t(d);
        dc += d;
        out[size_t(b) * coefficientsPerBlock] = int16_t(uint16_t(dc));
    }
    return true;
}

// The AC positions interleave the blocks: position p is scan index
// p >> log2BlockCount of block p & (blockCount - 1). `p` is the next
// position, `row` the triple table of the current class pair.
template <bool FullBlocks>
struct AcPositions {
    int16_t* out;
    int16_t* sink;              // takes the coefficients past coefficientsPerBlock
    const uint16_t* elementOf;  // blocks of 64: the element of each position
    uint32_t log2BlockCount;
    uint32_t coefficientsPerBlock;
    uint64_t positions;  // 64 << log2BlockCount
    uint64_t p;
    const uint32_t* row;

    uint32_t pairOfRow() const { return uint32_t(row - tripleTable.entry) >> kTripleBits; }

    // Stores the coefficient of position at (at most the last), without a
    // branch on the data.
    __attribute__((always_inline)) void storeAt(uint64_t at, int16_t coefficient) {
        if (FullBlocks) {
            out[elementOf[at]] = coefficient;
        } else {
            const uint64_t scan = at >> log2BlockCount;
            const uint64_t block = at & ((uint64_t(1) << log2BlockCount) - 1);
            int16_t* dst =
                scan < coefficientsPerBlock ? out + block * coefficientsPerBlock + scan : sink;
            *dst = coefficient;
        }
    }
};

// The level code and sign bit of class `levelClass`, inline or through the
// codeword readers; false on a codeword error.
template <class Prefix>
__attribute__((always_inline)) inline bool levelAndSign(CoefficientReaderOf<Prefix>& r,
                                                        ComponentBits<Prefix>& bits,
                                                        uint32_t levelClass, uint32_t& level,
                                                        uint32_t& signBit) {
    if (bits.codeword(levelClassForms[levelClass], level)) {
        signBit = uint32_t(bits.cache >> 63);  // a bit is left: total < count
        bits.skip(1);
        return true;
    }
    r.previousLevelCode = int32_t(levelOfClass[levelClass]);
    bits.toReader(r);
    level = readLevelSlow(r, signBit);
    if (r.error) return false;
    bits.fromReader(r);
    return true;
}

// A triple that the table does not decode whole, its entry e: the run from
// the table and the level inline, or one codeword at a time; false when the
// component fails.
template <bool FullBlocks, class Prefix>
__attribute__((always_inline)) inline bool missedTriple(CoefficientReaderOf<Prefix>& r,
                                                        ComponentBits<Prefix>& bits,
                                                        AcPositions<FullBlocks>& ac, uint32_t e) {
    uint32_t run, levelClass, nextRunClass;
    if (entryRunLength(e) != 0) {
        bits.skip(entryRunLength(e));
        run = entryRun(e);
        levelClass = entryLevelClass(e);
        nextRunClass = entryNextRunClass(e);
    } else {
        const uint32_t pair = ac.pairOfRow();
        if (!bits.codeword(runClassForms[pair / kClassCount], run)) {
            r.previousRun = runOfClass[pair / kClassCount];
            bits.toReader(r);
            run = readRunSlow(r);
            if (r.error) return false;
            bits.fromReader(r);
        }
        // A second refill: the level code then lies within the cache unless
        // it is very long.
        bits.refill();
        levelClass = pair % kClassCount;
        nextRunClass = runClassOf(run);
    }
    if (ac.p + run >= ac.positions) return false;
    ac.p += run;
    uint32_t level, signBit;
    if (!levelAndSign(r, bits, levelClass, level, signBit)) return false;
    const uint32_t negate = 0u - signBit;
    ac.storeAt(ac.p, int16_t(uint16_t(((level + 1) ^ negate) - negate)));
    ++ac.p;
    ac.row =
        tripleTable.entry + ((nextRunClass * kClassCount + levelClassOf(level)) << kTripleBits);
    return true;
}

// The one or two triples of a table entry e (not 0), whose bits start at
// the top of `bits` (the cache before the entry is consumed). The entry's
// last bit is the sign of its last triple. Without a branch on the entry's
// kind: with one triple the first store (of 0) goes where the last one goes,
// and the last one, stored after it, wins. Without a test for a run past the
// last position either: the stores of a group can reach kPositionsPast
// positions past it harmlessly (element 0, or the sink), and the group's
// caller tests once that ac.p is not past `positions`.
template <bool FullBlocks>
__attribute__((always_inline)) inline void tableTriples(AcPositions<FullBlocks>& ac, uint32_t e,
                                                        uint64_t bits) {
    ac.row = tripleTable.entry + entryTable(e);
    const uint64_t first = ac.p + entryRun(e);
    const uint64_t last = first + entrySecondStep(e);
    const uint32_t sign = uint32_t(int64_t(bits << (entryLength(e) - 1)) >> 63);
    ac.storeAt(first, entryFirstCoefficient(e));
    ac.storeAt(last, entryLastCoefficient(e, sign));
    ac.p = last + 1;
}

// The number of leading zeros of x (x = 0: 63 or 64): one lzcnt where the
// target has it (the AVX2 path), else one bsr of x | 1.
inline uint32_t leadingZeros64(uint64_t x) {
#ifdef __LZCNT__
    return uint32_t(_lzcnt_u64(x));
#else
    return uint32_t(__builtin_clzll(x | 1));
#endif
}

// Where the table loop meets a triple it does not hold: the triples from
// there on, decoded from leading-zero counts with the codebooks selected in
// registers (`runIndex`, `levelIndex`), up to four per refill, until a group
// of them is short again (each at most kShortTriple bits, which the table
// holds), or the component ends or fails. Gives 0 to go back to the table
// (the state in `bits`, `ac.p` and the indices), 1 at the component's end,
// -1 when it fails.
//
// Exact without a test per codeword: after a refill at least 56 bits are
// cached, and a group's triples are taken only while their bits add up to at
// most kGroupBits = 56; a codeword of n bits then has a prefix of at most
// (n + 1) / 2 <= 28 zeros, short enough for neither prefix rule to matter,
// and its terminating 1 lies in the cache, so within the data (the tail
// copy's zeros hold no 1); bits past the data read as zero, as the exact
// reader supplies them, and the end test below sees the overrun. A triple
// that does not fit a fresh refill (a very long one, the zero bits at the
// component's end, data past the end) goes one codeword at a time through
// the exact end test and the codeword readers, as the table loop's misses did.
constexpr uint32_t kShortTriple = 9;
constexpr uint32_t kGroupBits = 56;

template <bool FullBlocks, class Prefix>
__attribute__((always_inline)) inline int decodeLongTriples(CoefficientReaderOf<Prefix>& r,
                                                            ComponentBits<Prefix>& bits,
                                                            AcPositions<FullBlocks>& ac,
                                                            uint32_t& runIndex,
                                                            uint32_t& levelIndex) {
    uint64_t p = ac.p;
    const uint64_t positions = ac.positions;
    // In a register: rows of both tables at one base and an index.
    const PrefixForms* forms = &prefixForms;
    __asm__("" : "+r"(forms));
    for (;;) {
        bits.refill();
        uint64_t cache = bits.cache;
        uint32_t used = 0;
        uint32_t longest = 0;
        bool fresh = true;
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            const PrefixForm& rf = forms->run[runIndex];
            const PrefixForm& lf = forms->level[levelIndex];
            const uint64_t c = cache;
            const uint32_t q1 = leadingZeros64(c);
            const uint32_t n1 = selectAbove(
                q1, rf.switchPoint, 2 * q1 + uint32_t(int32_t(rf.egLength)), q1 + rf.riceLength);
            const uint32_t o1 =
                selectAbove(q1, rf.switchPoint, rf.egOffset, (q1 << rf.riceOrder) + rf.riceOffset);
            const uint64_t c2 = c << (n1 & 63);
            const uint32_t q2 = leadingZeros64(c2);
            const uint32_t n2 = selectAbove(
                q2, lf.switchPoint, 2 * q2 + uint32_t(int32_t(lf.egLength)), q2 + lf.riceLength);
            const uint32_t o2 =
                selectAbove(q2, lf.switchPoint, lf.egOffset, (q2 << lf.riceOrder) + lf.riceOffset);
            const uint32_t total = n1 + n2;
            if (__builtin_expect(used + total > kGroupBits, 0)) {
                fresh = used == 0;
                longest = 64;
                break;
            }
            fresh = false;
            longest = longest > total ? longest : total;
            // The level code's bits with the sign bit below them.
            const uint64_t levelBits = c2 >> ((64 - n2) & 63);
            const uint32_t run = uint32_t(c >> ((64 - n1) & 63)) + o1;
            const uint32_t level = uint32_t(levelBits >> 1) + o2;
            const uint32_t negate = 0u - uint32_t(levelBits & 1);
            cache = c2 << (n2 & 63);
            used += total;
            p += run;
            if (__builtin_expect(p >= positions, 0)) return -1;
            ac.storeAt(p, int16_t(uint16_t(((level + 1) ^ negate) - negate)));
            ++p;
            runIndex = minU32(run, 15);
            levelIndex = minU32(level, 8);
        }
        bits.cache = cache;
        bits.count -= used;
        if (longest <= kShortTriple) {
            ac.p = p;
            return 0;
        }
        if (__builtin_expect(!fresh, 1)) continue;
        // The exact end test, then the triple one codeword at a time.
        const int64_t left = bits.bitsLeft();
        if (left <= 64 && (left < 0 || bits.cache == 0 || r.overrun)) return 1;
        uint32_t run;
        if (!bits.codeword(runForms[runIndex], run)) {
            r.previousRun = runIndex;
            bits.toReader(r);
            run = readRunSlow(r);
            if (r.error) return -1;
            bits.fromReader(r);
        }
        bits.refill();
        if (p + run >= positions) return -1;
        p += run;
        uint32_t level, signBit;
        if (bits.codeword(levelForms[levelIndex], level)) {
            signBit = uint32_t(bits.cache >> 63);  // a bit is left: total < count
            bits.skip(1);
        } else {
            r.previousLevelCode = int32_t(levelIndex);
            bits.toReader(r);
            level = readLevelSlow(r, signBit);
            if (r.error) return -1;
            bits.fromReader(r);
        }
        const uint32_t negate = 0u - signBit;
        ac.storeAt(p, int16_t(uint16_t(((level + 1) ^ negate) - negate)));
        ++p;
        runIndex = minU32(run, 15);
        levelIndex = minU32(level, 8);
    }
}

// A whole component under the prefix rule of `Prefix`; `clear(out, n)`
// sets n values to zero, unless they hold zeros already (`zeroed`), when
// only the coded coefficients are stored. Blocks of 64 coefficients store
// position p at element elementOf[p].
template <bool FullBlocks, bool LongTriples, class Prefix, class Clear>
inline bool decodeComponentOf(const Bitstream& view, uint64_t codedSize, int16_t* out,
                              uint32_t blockCount, uint32_t log2BlockCount,
                              uint32_t coefficientsPerBlock, const uint16_t* elementOf, bool dcOnly,
                              bool zeroed, Clear clear) {
    CoefficientReaderOf<Prefix> r(view, codedSize);
    if (!zeroed) clear(out, size_t(blockCount) * coefficientsPerBlock);

    r.refill();
    const uint32_t dc = uint32_t(r.readFirstDC());
    if (r.error) return false;
    out[0] = int16_t(uint16_t(dc));
    alignas(16) uint8_t tail[kTailSize];
    ComponentBits<Prefix> bits(r, tail);
    if (!decodeDC(r, bits, dc, out, blockCount, coefficientsPerBlock)) return false;
    if (dcOnly) return true;

    int16_t sink;
    AcPositions<FullBlocks> ac{
        out,
        &sink,
        elementOf,
        log2BlockCount,
        coefficientsPerBlock,
        uint64_t(64) << log2BlockCount,
        uint64_t(1) << log2BlockCount,
        tripleTable.entry +
            ((runClassOf(r.previousRun) * kClassCount + levelClassOf(uint32_t(r.previousLevelCode)))
             << kTripleBits)};

    // Up to four table entries per refill; a triple that fits the table
    // costs one look-up, two short ones that fit it together cost one between
    // them. The end test is made only where a look-up finds nothing: at the
    // end the bits left are all zero (and the copy's zeros follow them), and
    // no table entry decodes a window of zeros, while a window with a 1 bit
    // in it means the data goes on. So the loop runs to the end of the
    // component, the last bytes (from the copy) included.
    bits.refill();
    // The table index: the top bits of the cache, data since at least 12
    // bits are cached whenever it is taken. A refill leaves them as they are,
    // so after a table triple the next index is taken before the refill,
    // which keeps the refill off the chain of look-ups.
    uint32_t top = uint32_t(bits.cache >> (64 - kTripleBits));
    for (;;) {
        // Each table entry takes at most kTripleBits + 1 bits, so 12 or more stay
        // cached for the index. The entries' sum below bit 6 is the sum of
        // their lengths.
        uint32_t e = 0;
        uint32_t used = 0;
        bool miss = false;
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            e = ac.row[top];
            if (__builtin_expect(entryLength(e) == 0, 0)) {
                miss = true;
                break;
            }
            // The shift by the entry is the shift by its length.
            const uint64_t before = bits.cache;
            bits.cache <<= (e & 63u);
            top = uint32_t(bits.cache >> (64 - kTripleBits));
            used += e;
            tableTriples(ac, e, before);
        }
        // A run past the last position (p is one past the last coefficient).
        if (ac.p > ac.positions) return false;
        bits.count -= used & 63u;
        bits.refill();
        if (__builtin_expect(miss, 0)) {
            // The exact end test, for an entry that decodes nothing (one that
            // decodes a run has a 1 bit in its window, so the data goes on):
            // at most 64 bits of data left, all of them zero (after the
            // refill the cache holds them, then zeros), or the reads have
            // passed the end.
            if (entryRunLength(e) == 0) {
                const int64_t left = bits.bitsLeft();
                if (left <= 64 && (left < 0 || bits.cache == 0 || r.overrun)) return true;
            }
            if (LongTriples) {
                const uint32_t pair = ac.pairOfRow();
                uint32_t runIndex = runOfClass[pair / kClassCount];
                uint32_t levelIndex = levelOfClass[pair % kClassCount];
                const int status = decodeLongTriples(r, bits, ac, runIndex, levelIndex);
                if (status != 0) return status > 0;
                ac.row = tripleTable.entry +
                         ((runClassOf(runIndex) * kClassCount + levelClassOf(levelIndex))
                          << kTripleBits);
            } else if (!missedTriple(r, bits, ac, e)) {
                return false;
            }
            bits.refill();
            top = uint32_t(bits.cache >> (64 - kTripleBits));
        }
    }
}

// The table loop alone, or with its misses decoded by decodeLongTriples:
// components of 8 to 23 coded bytes per block (dense, short codewords, as in
// high-rate 4:2:2) decode fastest through the table alone; sparser ones
// (long runs) and denser ones (long level codes) with the leading-zero
// decoder taking over where the table misses (bench/README.md).
constexpr uint64_t kTableOnlyFrom = 8, kTableOnlyBelow = 24;  // coded bytes per block

template <bool FullBlocks, class Prefix, class Clear>
inline bool decodeComponentChoosing(const Bitstream& view, uint64_t codedSize, int16_t* out,
                                    uint32_t blockCount, uint32_t log2BlockCount,
                                    uint32_t coefficientsPerBlock, const uint16_t* elementOf,
                                    bool dcOnly, bool zeroed, Clear clear) {
    if (codedSize >= kTableOnlyFrom * blockCount && codedSize < kTableOnlyBelow * blockCount)
        return decodeComponentOf<FullBlocks, false, Prefix>(view, codedSize, out, blockCount,
                                                            log2BlockCount, coefficientsPerBlock,
                                                            elementOf, dcOnly, zeroed, clear);
    return decodeComponentOf<FullBlocks, true, Prefix>(view, codedSize, out, blockCount,
                                                       log2BlockCount, coefficientsPerBlock,
                                                       elementOf, dcOnly, zeroed, clear);
}

template <class Prefix, class Clear>
inline bool decodeComponent(const Bitstream& view, uint64_t codedSize, int16_t* out,
                            const ComponentLayout& layout, Clear clear) {
    if (layout.coefficientsPerBlock == 64)
        return decodeComponentChoosing<true, Prefix>(
            view, codedSize, out, layout.blockCount, layout.log2BlockCount, 64,
            positionsOf(layout.order, layout.log2BlockCount), layout.downscaleLog2 > 2,
            layout.zeroed, clear);
    return decodeComponentChoosing<false, Prefix>(
        view, codedSize, out, layout.blockCount, layout.log2BlockCount, layout.coefficientsPerBlock,
        nullptr, layout.downscaleLog2 > 2, layout.zeroed, clear);
}

}  // namespace
}  // namespace vintrel

#endif
