// SPDX-License-Identifier: BSD-2-Clause
// The decode tables of the coefficient decoders, built at compile time from
// the codebooks and the scan orders and defined here once: both code paths
// read the same constant data (no code, so nothing here can carry AVX2
// instructions).
#include "entropy/codebooks.h"

namespace vintrel {
namespace {

// Sets the entries of every window that starts with the `length` bits
// `bits` (length <= kTripleBits).
constexpr void fillWindows(uint32_t* row, uint32_t bits, uint32_t length, uint32_t entry) {
    const uint32_t first = bits << (kTripleBits - length);
    for (uint32_t i = 0; i < (1u << (kTripleBits - length)); ++i) row[first + i] = entry;
}

// Calls f(bits, length, value) for every codeword of `book` of at most
// `maxBits` bits, in the order of its prefix lengths: the codeword's bits
// right-aligned, its length and the value it codes.
template <class F>
constexpr void forEachCodeword(const CodebookForm& book, uint32_t maxBits, F&& f) {
    for (uint32_t q = 0; q + book.bitsAfter(q) <= maxBits; ++q) {
        const uint32_t n = book.bitsAfter(q);
        for (uint32_t v = 1u << (n - 1); v < (1u << n); ++v) f(v, q + n, v + book.offsetAt(q));
    }
}

// Built codeword by codeword: every window that starts with a run codeword
// gets the run-only entry, and then every window that starts with the run
// and level codewords of a triple gets the triple's entry (its sign bit comes
// after them, inside the window or just past it). (Each prefix code is
// prefix-free, so no window is claimed twice at either stage.)
constexpr TripleTable makeSingleTriples() {
    TripleTable t{};
    for (uint32_t pair = 0; pair < kClassPairs; ++pair) {
        const CodebookForm& runBook = runClassForms[pair / kClassCount];
        const CodebookForm& levelBook = levelClassForms[pair % kClassCount];
        uint32_t* row = t.entry + (pair << kTripleBits);
        forEachCodeword(runBook, kTripleBits, [&](uint32_t v, uint32_t runLength, uint32_t run) {
            if (run > 31) return;
            fillWindows(row, v, runLength,
                        (runLength << 6) | (run << 16) | ((pair % kClassCount) << 22) |
                            (runClassOf(run) << 25));
            forEachCodeword(levelBook, kTripleBits - runLength,
                            [&](uint32_t vl, uint32_t levelLength, uint32_t level) {
                                if (level > 510) return;
                                const uint32_t next =
                                    runClassOf(run) * kClassCount + levelClassOf(level);
                                const uint32_t codewords = runLength + levelLength;
                                // Within the field, or the constant evaluation (and the build)
                                // stops here.
                                if (level + 1 > 63) throw "a coefficient past its field";
                                fillWindows(row, (v << levelLength) | vl, codewords,
                                            (codewords + 1) | (next << kTripleBits) | (run << 16) |
                                                ((level + 1) << 26));
                            });
        });
    }
    return t;
}

// Second triples, in the rows of the pairs from firstPair to endPair: where
// the first triple's sign bit lies within the window, the entry of the bits
// after it, in the table of the pair the first triple selects, decides them,
// as it depends only on the codewords of its own triple, which lie within
// the window too. The entry then holds the first coefficient with its sign
// (when it fits its field) and the second's magnitude.
constexpr TripleTable withSecondTriples(TripleTable t, const TripleTable& single,
                                        uint32_t firstPair, uint32_t endPair) {
    for (uint32_t pair = firstPair; pair < endPair; ++pair) {
        uint32_t* row = t.entry + (pair << kTripleBits);
        for (uint32_t w = 0; w < (1u << kTripleBits); ++w) {
            const uint32_t e = row[w];
            const uint32_t first = entryLength(e);  // codewords and the sign bit
            if (first == 0 || first >= kTripleBits) continue;
            const uint32_t negative = (w >> (kTripleBits - first)) & 1u;
            const uint32_t rest = (w << first) & ((1u << kTripleBits) - 1);
            const uint32_t e2 = single.entry[entryTable(e) + rest];
            const uint32_t second = entryLength(e2);
            const uint32_t magnitude1 = e >> 26;
            // Its codewords within the window (its sign bit may be the one
            // after it), its step and the first coefficient within their fields.
            if (second == 0 || first + second > kTripleBits + 1 ||
                entryRun(e2) + 1 > kLongestSecondStep || magnitude1 > 15)
                continue;
            const uint32_t signed1 = negative ? 0u - magnitude1 : magnitude1;
            row[w] = (first + second) | ((entryRun(e2) + 1) << 6) | entryTable(e2) |
                     (entryRun(e) << 16) | ((signed1 & 31u) << 21) | (e2 & (63u << 26));
        }
    }
    return t;
}

// Built in a few constant evaluations, each within the compilers' default
// limits on the steps of one.
constexpr TripleTable singleTriples = makeSingleTriples();
constexpr TripleTable tripleTableA = withSecondTriples(singleTriples, singleTriples, 0, 12);
constexpr TripleTable tripleTableB = withSecondTriples(tripleTableA, singleTriples, 12, 24);

constexpr DCTable makeDCTable() {
    DCTable t{};
    for (uint32_t book = 0; book < 4; ++book) {
        uint16_t* row = t.entry + (book << kDCBits);
        forEachCodeword(dcForms[book], kDCBits, [&](uint32_t v, uint32_t length, uint32_t value) {
            const int32_t fold = (value & 1) ? -int32_t((value + 1) / 2) : int32_t(value / 2);
            const uint32_t magnitude = uint32_t(fold < 0 ? -fold : fold);
            // Within the field, or the constant evaluation (and the build) stops here.
            if (magnitude >= 512) throw "a DC fold past its field";
            const uint16_t entry = uint16_t(length | ((magnitude < 3 ? magnitude : 3) << 4) |
                                            ((uint32_t(fold) & 0x3FFu) << 6));
            const uint32_t first = v << (kDCBits - length);
            for (uint32_t i = 0; i < (1u << (kDCBits - length)); ++i) row[first + i] = entry;
        });
    }
    return t;
}

constexpr PositionTables makePositionTables() {
    PositionTables t{};
    const CoefficientOrder orders[3] = {CoefficientOrder::Scan,
                                        CoefficientOrder::ProgressiveTransform,
                                        CoefficientOrder::InterlacedTransform};
    for (int o = 0; o < 3; ++o) {
        int element[64] = {};
        for (int k = 0; k < 64; ++k) element[k] = elementOfScanIndex(orders[o], k);
        for (uint32_t log2 = 0; log2 < 6; ++log2) {
            uint16_t* row = t.element[o] + positionsOffset(log2);
            for (uint32_t p = 0; p < (64u << log2); ++p)
                row[p] = uint16_t(((p & ((1u << log2) - 1)) << 6) | uint32_t(element[p >> log2]));
            // Past the last position: element 0 (already zero in `t`).
        }
    }
    return t;
}

}  // namespace

// constexpr: built by the compiler (a build error, never a run-time
// initialiser, if a limit stopped it).
extern constexpr TripleTable tripleTable =
    withSecondTriples(tripleTableB, singleTriples, 24, kClassPairs);
extern constexpr DCTable dcTable = makeDCTable();
extern constexpr PositionTables positionTables = makePositionTables();

}  // namespace vintrel
