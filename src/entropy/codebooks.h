// SPDX-License-Identifier: BSD-2-Clause
// The codebooks of the coefficient codewords, the form the decoders read
// them in, and the layout of the decode tables built from them at compile
// time: whole (run, level, sign) triples per pair of codebook classes, and DC
// differences per DC codebook.
//
// Included by the SSE2 and the AVX2 translation units. The two tables are
// plain data, defined once in codebooks.cpp and read by both paths; every
// function here has internal linkage, so each target gets its own copy.
#ifndef VINTREL_ENTROPY_CODEBOOKS_H
#define VINTREL_ENTROPY_CODEBOOKS_H

#include <cstdint>

#include "bitstream/scan.h"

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
constexpr Codebook runCodebooks[16] = {
    {2, 0, 1}, {2, 0, 1}, {1, 0, 1}, {1, 0, 1}, {0, 0, 1}, {1, 1, 2}, {1, 1, 2}, {1, 1, 2},
    {1, 1, 2}, {0, 1, 2}, {0, 1, 2}, {0, 1, 2}, {0, 1, 2}, {0, 1, 2}, {0, 1, 2}, {0, 2, 3}};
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

    // The bits after the prefix of q zeros, the terminating 1 included.
    constexpr uint32_t bitsAfter(uint32_t q) const {
        return q > switchPoint ? q + egBitsBias : riceBits;
    }
    // What a codeword with a prefix of q zeros adds to its n bits read as v.
    constexpr uint32_t offsetAt(uint32_t q) const {
        return q > switchPoint ? egOffset : (q << riceOrder) + riceOffset;
    }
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

inline constexpr uint32_t minU32(uint32_t a, uint32_t b) { return a < b ? a : b; }

// Even values stand for v / 2, odd ones for -(v + 1) / 2; values from 2^31 up
// read as negative numbers (an arithmetic shift of the signed value).
inline uint32_t signedFold(uint32_t v) { return uint32_t(int32_t(v) >> 1) ^ (0u - (v & 1u)); }

// q > limit ? above : otherwise, as a conditional move: the selects of the
// leading-zero decoder depend on the data, so a branch would be mispredicted
// about as often as it is taken (and GCC makes branches of such selects).
inline uint32_t selectAbove(uint32_t q, uint32_t limit, uint32_t above, uint32_t otherwise) {
    __asm__("cmpl %[limit], %[q]\n\tcmova %[above], %[r]"
            : [r] "+r"(otherwise)
            : [q] "r"(q), [limit] "rm"(limit), [above] "rm"(above)
            : "cc");
    return otherwise;
}

// ---------------------------------------------------------------------------
// Decoding of whole triples from leading-zero counts, for the stretches of a
// component whose codewords the triple table does not hold.
//
// A codebook as that decoder reads it, 16 bytes, indexed by the previous
// value (run: min(run, 15), level: min(level, 8)); the level's length counts
// the sign bit after it. A codeword with a prefix of q zeros is n bits long,
// q + riceLength up to the switch point and 2q + egLength beyond it, and
// worth its n bits read as a number plus (q << riceOrder) + riceOffset, or
// plus egOffset beyond the switch point (wrapping 32-bit arithmetic).
struct PrefixForm {
    uint8_t switchPoint;
    uint8_t riceOrder;
    int8_t egLength;
    uint8_t riceLength;
    uint32_t riceOffset;
    uint32_t egOffset;
    uint32_t unused;
};

constexpr PrefixForm prefixFormOf(const Codebook& c, uint32_t signBits) {
    return {uint8_t(c.switchPoint),
            uint8_t(c.riceOrder),
            int8_t(int32_t(c.expGolombOrder) - int32_t(c.switchPoint) + int32_t(signBits)),
            uint8_t(1 + c.riceOrder + signBits),
            0u - (1u << c.riceOrder),
            ((c.switchPoint + 1) << c.riceOrder) - (1u << c.expGolombOrder),
            0};
}

struct PrefixForms {
    PrefixForm run[16];
    PrefixForm level[16];
};

constexpr PrefixForms makePrefixForms() {
    PrefixForms f{};
    for (uint32_t i = 0; i < 16; ++i) {
        f.run[i] = prefixFormOf(runCodebooks[i], 0);
        f.level[i] = prefixFormOf(levelCodebooks[i < 8 ? i : 8], 1);
    }
    return f;
}

constexpr PrefixForms prefixForms = makePrefixForms();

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

constexpr CodebookForm runClassForms[kClassCount] = {
    formOf(runCodebooks[runOfClass[0]]), formOf(runCodebooks[runOfClass[1]]),
    formOf(runCodebooks[runOfClass[2]]), formOf(runCodebooks[runOfClass[3]]),
    formOf(runCodebooks[runOfClass[4]]), formOf(runCodebooks[runOfClass[5]])};
constexpr CodebookForm levelClassForms[kClassCount] = {
    formOf(levelCodebooks[levelOfClass[0]]), formOf(levelCodebooks[levelOfClass[1]]),
    formOf(levelCodebooks[levelOfClass[2]]), formOf(levelCodebooks[levelOfClass[3]]),
    formOf(levelCodebooks[levelOfClass[4]]), formOf(levelCodebooks[levelOfClass[5]])};

// Ten bits, not counting the sign bit of the last triple in the window: an
// entry decodes the run and level codewords within the ten bits, and the
// sign bit that follows them is read from the cache when the entry is used.
// So the window covers triples of up to eleven bits with rows of 4 KiB, half
// the size the same cover takes with the sign inside the index: the look-ups
// of a component walk a few rows at random, and the first-level cache holds
// twice as many of them (bench/README.md has the measurements).
//
// Entry layout: bits 0-3 the length in bits of the entry's triples, signs
// included (0: not in the table; bits 4-5 are zero, so a shift by the entry's
// low 6 bits shifts by the length, and a sum of a few entries holds the sum
// of their lengths in its low 6 bits), bits 10-15 the next class pair (run
// class x 6 + level class), which masked in place is the offset of its table,
// bits 16-20 the run of the first triple, bits 26-31 the magnitude of the
// last triple's coefficient (within the window at most 60), to which the
// sign bit after the codewords (the entry's last bit) applies. Bits 6-9 and
// 21-25 describe a second triple that follows within the window: bits 6-9
// the step from the first coefficient's position to the second's (0: no
// second triple, else its run + 1), bits 21-25 the first coefficient, signed
// (its sign bit lies within the window; 0 with one triple, so that the
// decoders store it where the last one then goes and the last one wins); the
// next class pair is then the one after the second triple. Two triples per
// look-up halve the chain of dependent loads where codes are short, and the
// sign of only the last one is ever applied.
//
// When only the run codeword lies within the bits, the entry gives the run
// alone: length 0, bits 6-9 the run codeword's length, bits 16-20 the run,
// bits 22-24 the level class and bits 25-27 the run class of the next pair.
// An entry of 0 decodes nothing.
static_assert(kTripleBits == 10, "the entry holds the next table's offset in place");
constexpr uint32_t kEntryPairMask = 63u << kTripleBits;
constexpr uint32_t kLongestSecondStep = 15;  // the largest step of bits 6-9
inline constexpr uint32_t entryLength(uint32_t e) { return e & 15u; }
inline constexpr uint32_t entryRun(uint32_t e) { return (e >> 16) & 31u; }
inline constexpr uint32_t entryTable(uint32_t e) { return e & kEntryPairMask; }
inline constexpr uint32_t entrySecondStep(uint32_t e) { return (e >> 6) & 15u; }
// The coefficient of the first of two triples (0 with one), and that of the
// last given `sign`, all ones when the entry's last bit (the sign of its last
// triple) is 1, else 0.
inline constexpr int16_t entryFirstCoefficient(uint32_t e) {
    return int16_t(int32_t(e << 6) >> 27);
}
inline constexpr int16_t entryLastCoefficient(uint32_t e, uint32_t sign) {
    return int16_t(((e >> 26) ^ sign) - sign);
}
inline constexpr uint32_t entryRunLength(uint32_t e) { return (e >> 6) & 15u; }
inline constexpr uint32_t entryLevelClass(uint32_t e) { return (e >> 22) & 7u; }
inline constexpr uint32_t entryNextRunClass(uint32_t e) { return (e >> 25) & 7u; }

// Table decoding of DC differences: for each DC codebook, indexed by the
// next kDCBits bits, the codeword those bits start with when it lies within
// them. Entry layout, 16 bits (8 KiB in all, so that the DC phase of a
// component evicts little of the triple table from the first-level cache):
// bits 0-3 the codeword's length (0: not in the table), bits 4-5 the codebook
// that the difference selects next (min(|d|, 3)), bits 6-15 the signed fold
// of the codeword's value (to be negated after a negative difference; within
// the window it is at most 64 in magnitude).
constexpr uint32_t kDCBits = 10;
inline constexpr uint32_t dcEntryLength(uint32_t e) { return e & 15u; }
// The offset of the next codebook's table.
inline constexpr uint32_t dcEntryNextTable(uint32_t e) { return (e & 0x30u) << (kDCBits - 4); }
inline constexpr int32_t dcEntryFold(uint32_t e) { return int32_t(int16_t(uint16_t(e))) >> 6; }

}  // namespace

// The two decode tables, defined once (codebooks.cpp) for both paths; hidden,
// so that the decoders address them directly rather than through the GOT.
struct TripleTable {
    uint32_t entry[kClassPairs << kTripleBits];
};
struct DCTable {
    uint16_t entry[4 << kDCBits];
};
extern const TripleTable tripleTable __attribute__((visibility("hidden")));
extern const DCTable dcTable __attribute__((visibility("hidden")));

// Where the decoders store the coefficient of position p of a component of
// blocks of 64 coefficients (position p is scan index p >> log2BlockCount of
// block p & (blockCount - 1)): its element in the component, for each order
// and block count, so that a store costs one look-up. The positions a group
// of table entries can reach past the last one (kPositionsPast) go to
// element 0: the decoders test for a run past the last position once per
// group, and the component then fails.
constexpr uint32_t kPositionsPast = 4 * (31 + kLongestSecondStep + 1);
constexpr uint32_t kPositionsPerOrder =
    64 * ((1u << 6) - 1) + 6 * kPositionsPast;  // log2BlockCount 0 to 5
struct PositionTables {
    uint16_t element[3][kPositionsPerOrder];
};
extern const PositionTables positionTables __attribute__((visibility("hidden")));
// Internal linkage, as everything the two paths compile (unoptimised
// builds emit inline functions).
namespace {
constexpr uint32_t positionsOffset(uint32_t log2BlockCount) {
    return 64 * ((1u << log2BlockCount) - 1) + kPositionsPast * log2BlockCount;
}
inline const uint16_t* positionsOf(CoefficientOrder order, uint32_t log2BlockCount) {
    return positionTables.element[int(order)] + positionsOffset(log2BlockCount);
}
}  // namespace

}  // namespace vintrel

#endif
