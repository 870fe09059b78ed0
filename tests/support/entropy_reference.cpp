// SPDX-License-Identifier: BSD-2-Clause
#include "support/entropy_reference.h"

#include <cstring>

namespace vintrel_test {
namespace {

// Up to switchPoint leading zeros mean a Rice code with riceOrder low bits; more mean an
// exp-Golomb code that continues where the Rice values stop. With {2, 0, 1}, 0 to 2 zeros give 0
// to 2, and 3 zeros plus one bit give 3 or 4.
struct Book {
    uint32_t switchPoint, riceOrder, expGolombOrder;
};
const Book kFirstDC = {0, 5, 6};
const Book kDC[4] = {{0, 0, 1}, {0, 1, 2}, {1, 2, 3}, {0, 3, 4}};
const Book kRun[16] = {{2, 0, 1}, {2, 0, 1}, {1, 0, 1}, {1, 0, 1}, {0, 0, 1}, {1, 1, 2},
                       {1, 1, 2}, {1, 1, 2}, {1, 1, 2}, {0, 1, 2}, {0, 1, 2}, {0, 1, 2},
                       {0, 1, 2}, {0, 1, 2}, {0, 1, 2}, {0, 2, 3}};
const Book kLevel[9] = {{2, 0, 2}, {1, 0, 1}, {2, 0, 1}, {0, 0, 1}, {0, 1, 2},
                        {0, 1, 2}, {0, 1, 2}, {0, 1, 2}, {0, 2, 3}};

uint64_t lowMask(uint64_t n) { return n >= 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1; }
uint64_t shl(uint64_t v, uint64_t n) { return n >= 64 ? 0 : v << n; }
uint64_t shr(uint64_t v, uint64_t n) { return n >= 64 ? 0 : v >> n; }

// cache holds bitsInCache unread bits with zeros above them, which atEnd relies on when it tests
// the whole word. size counts the component's bytes not yet loaded, while viewEnd bounds only the
// look-ahead.
struct Reader {
    uint64_t cache = 0;  // right-aligned
    uint64_t bitsInCache = 0;
    const uint8_t* bits;
    uint64_t size;
    const uint8_t* viewEnd;
    bool overrun = false;
    bool error = false;

    uint32_t memoryByte(const uint8_t* p) const { return p < viewEnd ? *p : 0; }

    uint64_t readBits(uint64_t n) {  // n <= 32
        if (n == 0) return 0;
        if (bitsInCache >= n) {
            const uint64_t r = (cache >> (bitsInCache - n)) & lowMask(n);
            bitsInCache -= n;
            cache &= lowMask(bitsInCache);
            return r;
        }
        const uint64_t high = cache;
        const uint64_t need = n - bitsInCache;
        uint64_t word = 0, newBits = 0;
        if (size >= 8) {
            for (int i = 0; i < 8; ++i) word = (word << 8) | bits[i];
            bits += 8;
            size -= 8;
            newBits = 64;
        } else if (size > 0) {
            for (uint64_t i = 0; i < size; ++i) word = (word << 8) | bits[i];
            newBits = 8 * size;
            bits += size;
            size = 0;
        }
        uint64_t r;
        if (newBits >= need) {
            r = shl(high, need) | shr(word, newBits - need);
            bitsInCache = newBits - need;
            cache = word & lowMask(bitsInCache);
        } else {
            // Too few bits remain: the missing low bits read as 0 and overrun stays set, so later
            // reads return 0 as well.
            r = shl(high, need) | shl(word, need - newBits);
            overrun = true;
            cache = 0;
            bitsInCache = 0;
        }
        return r & lowMask(n);
    }

    // Up to 64 bits; only the low 32 of a longer field are kept by callers.
    uint64_t readLong(uint64_t n) {
        // An exp-Golomb suffix can exceed the 32 bits readBits allows: with kFirstDC, 30 zeros
        // make m = 35.
        if (n <= 32) return readBits(n);
        const uint64_t hi = readBits(n - 32);
        return (hi << 32) | readBits(32);
    }

    bool atEnd() const {
        if (overrun) return true;
        // Up to 64 unread bits count as padding if all are zero. A longer zero tail is read as
        // another code, whose prefix then fails.
        if (bitsInCache + 8 * size > 64) return false;
        if (cache != 0) return false;
        for (uint64_t i = 0; i < size; ++i)
            if (bits[i] != 0) return false;
        return true;
    }
};

struct CoefReader : Reader {
    PrefixRule rule;
    bool ruleMatters = false;
    // These starting values choose kDC[3] for the second block's delta, kRun[4] for the first run
    // and kLevel[1] for the first level.
    int32_t previousDCDelta = 3;
    uint32_t previousRun = 4;
    int32_t previousLevelCode = 1;

    bool prefix(uint32_t& q) {
        if (rule == PrefixRule::BitByBit) {
            q = 0;
            while (readBits(1) == 0) {
                ++q;
                if (q == 31) {
                    if (overrun) ruleMatters = true;
                    return false;
                }
            }
            if (q == 30 || overrun) ruleMatters = true;
            return true;
        }
        uint64_t window;
        if (bitsInCache >= 32) {
            window = (cache >> (bitsInCache - 32)) & 0xFFFFFFFFu;
        } else {
            uint64_t next = 0;
            // The look-ahead goes past the component into the bytes that follow it, then into
            // zeros, so bits outside the component can complete a prefix. The readBits call below
            // cannot consume those bytes and sets overrun instead.
            for (int i = 0; i < 4; ++i) next = (next << 8) | memoryByte(bits + i);
            window = (shl(cache, 32 - bitsInCache) | (next >> bitsInCache)) & 0xFFFFFFFFu;
        }
        if ((window >> 2) == 0) return false;
        q = 0;
        while (!(window & 0x80000000u)) {
            window <<= 1;
            ++q;
        }
        readBits(q + 1);
        return true;
    }

    uint32_t codeword(const Book& b) {
        uint32_t q;
        if (!prefix(q)) {
            error = true;
            return 0;
        }
        if (q <= b.switchPoint) return (q << b.riceOrder) + uint32_t(readBits(b.riceOrder));
        const uint32_t m = q - b.switchPoint - 1 + b.expGolombOrder;
        const uint64_t v = ((uint64_t(b.switchPoint) + 1) << b.riceOrder) + shl(1, m) +
                           readLong(m) - (uint64_t(1) << b.expGolombOrder);
        return uint32_t(v);
    }

    // Codes 0, 1, 2, 3, 4 become 0, -1, 1, -2, 2.
    static int32_t fold(uint32_t v) {
        const int32_t s = int32_t(v);
        // even: s / 2; odd: -(s + 1) / 2, in 64 bits so that nothing overflows
        if ((v & 1) == 0) return int32_t(int64_t(s) / 2);
        return int32_t(-((int64_t(s) + 1) / 2));
    }
};

}  // namespace

ReferenceOutcome ReferenceDecodeCoefficients(const uint8_t* view, uint64_t viewSize,
                                             uint64_t codedSize, int16_t* out, unsigned blockCount,
                                             unsigned log2BlockCount, unsigned coefficientsPerBlock,
                                             unsigned downscaleLog2, PrefixRule rule) {
    CoefReader r;
    r.bits = view;
    r.size = codedSize < viewSize ? codedSize : viewSize;
    r.viewEnd = view + viewSize;
    r.rule = rule;
    ReferenceOutcome outcome;
    std::memset(out, 0, sizeof(int16_t) * blockCount * coefficientsPerBlock);

    int32_t dc = CoefReader::fold(r.codeword(kFirstDC));
    out[0] = int16_t(dc);
    for (unsigned b = 1; b < blockCount; ++b) {
        const int64_t prev = r.previousDCDelta;
        const uint64_t magnitude = prev < 0 ? uint64_t(-prev) : uint64_t(prev);
        int64_t d = CoefReader::fold(r.codeword(kDC[magnitude < 3 ? magnitude : 3]));
        // The delta is coded relative to the sign of the previous one: after -2, a folded 1 means
        // -1. A previous 0 counts as positive.
        if (prev < 0) d = -d;
        r.previousDCDelta = int32_t(uint32_t(uint64_t(d)));
        dc = int32_t(uint32_t(dc) + uint32_t(uint64_t(d)));
        out[size_t(b) * coefficientsPerBlock] = int16_t(uint16_t(uint32_t(dc)));
    }
    outcome.prefixRuleMatters = r.ruleMatters;
    if (r.error) return outcome;
    // At this scale the DC values suffice, so errors in the AC codes go unnoticed.
    if (downscaleLog2 > 2) {
        outcome.ok = true;
        return outcome;
    }
    // Positions run through the blocks first, then the coefficients, and the DCs take up the first
    // blockCount of them. With 8 blocks of 16 coefficients, p = 19 is coefficient 2 of block 3,
    // stored at out[50]. The masking needs blockCount to be a power of two.
    uint64_t p = blockCount;
    while (!r.atEnd()) {
        const uint32_t run = r.codeword(kRun[r.previousRun < 15 ? r.previousRun : 15]);
        r.previousRun = run;
        if (r.error || p + run >= uint64_t(64) * blockCount) {
            outcome.prefixRuleMatters = r.ruleMatters;
            return outcome;
        }
        p += run;
        const uint32_t prevLevel = uint32_t(r.previousLevelCode);
        const uint32_t l = r.codeword(kLevel[prevLevel < 8 ? prevLevel : 8]);
        r.previousLevelCode = int32_t(l);
        const uint64_t sign = r.readBits(1);
        // Coefficients that are not kept must still be parsed, because later codes depend on them.
        if ((p >> log2BlockCount) < coefficientsPerBlock) {
            const uint32_t v = sign ? 0u - (l + 1) : l + 1;
            out[(p & (blockCount - 1)) * coefficientsPerBlock + (p >> log2BlockCount)] =
                int16_t(uint16_t(v));
        }
        ++p;
        if (r.error) break;
    }
    outcome.prefixRuleMatters = r.ruleMatters;
    outcome.ok = !r.error;
    return outcome;
}

void ReferenceDecodeAlpha(const uint8_t* view, uint64_t viewSize, unsigned alphaBits,
                          uint16_t* plane, unsigned valueCount) {
    Reader r;
    r.bits = view;
    r.size = viewSize;
    r.viewEnd = view + viewSize;
    const unsigned bits = alphaBits == 8 ? 8 : 16;
    const unsigned shortBits = bits == 16 ? 8 : 5;
    const uint32_t mask = bits == 8 ? 255 : 65535;
    // The running value lies in 0..mask after every step (-1 before the first).
    int64_t value = -1;
    unsigned position = 0;
    while (position < valueCount) {
        int64_t d;
        if (r.readBits(1)) {
            d = int64_t(r.readBits(bits));
        } else {
            // The lowest bit is the sign: 7 bits cover 1 to 64 either way for 16-bit alpha, 4 bits
            // 1 to 8 for 8-bit.
            const uint32_t c = uint32_t(r.readBits(shortBits - 1));
            d = (c >> 1) + 1;
            if (c & 1) d = -d;
        }
        uint32_t run;
        if (r.readBits(1)) {
            run = 1;
        } else {
            const uint32_t v = uint32_t(r.readBits(4));
            // Four bits give runs of 2 to 16; a zero there brings in 11 more for 1 to 2048. Once
            // the data is used up, each step reads as delta 1 and run 1, so the loop still ends.
            run = v != 0 ? v + 1 : uint32_t(r.readBits(11)) + 1;
        }
        // Every step, short or full, reduces the value to alphaBits bits.
        value = (value + d) & mask;
        for (uint32_t i = 0; i < run && position < valueCount; ++i)
            plane[position++] = uint16_t(uint64_t(value));
    }
}

}  // namespace vintrel_test
