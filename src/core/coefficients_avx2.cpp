// Coefficient entropy decoding of one component, AVX2 path: the reader state
// lives in local variables, and each prefix is found with one leading-zero
// count over a 32-bit look-ahead window.
#include <immintrin.h>

#include <cstring>

#include "core/bitreader.h"
#include "core/entropy.h"

namespace vintrel {
namespace avx2 {

namespace {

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

}  // namespace

bool decodeCoefficients(const Bitstream& view, uint64_t codedSize, int16_t* out,
                        const ComponentLayout& layout) {
    const uint32_t blockCount = layout.blockCount;
    const uint32_t log2BlockCount = layout.log2BlockCount;
    const uint32_t coefficientsPerBlock = layout.coefficientsPerBlock;
    std::memset(out, 0, size_t(blockCount) * coefficientsPerBlock * sizeof(int16_t));

    // Reader state, as a BitReader holds it (see core/bitreader.h).
    const uint8_t* const viewEnd = view.bits + view.size;
    const uint8_t* bits = view.bits;
    uint64_t size = codedSize < view.size ? codedSize : view.size;
    uint64_t cache = 0;
    uint64_t bitsInCache = 0;
    uint32_t overrun = 0;
    uint32_t error = 0;
    int32_t previousDCDelta = 3;
    uint32_t previousRun = 4;
    uint32_t previousLevelCode = 1;

    auto refill = [&]() {
        const uint64_t word = loadBE64(bits, size);
        cache |= word >> bitsInCache;
        const uint64_t room = (63 - bitsInCache) >> 3;
        const uint64_t take = room < size ? room : size;
        bits += take;
        size -= take;
        bitsInCache += 8 * take;
    };
    auto take = [&](uint32_t n) -> uint64_t {
        const uint64_t v = (cache >> (63 - n)) >> 1;
        cache <<= n;
        const bool shortfall = n > bitsInCache;
        overrun |= uint32_t(shortfall);
        bitsInCache = shortfall ? 0 : bitsInCache - n;
        return v;
    };
    auto readBits = [&](uint32_t n) -> uint32_t {
        if (bitsInCache < n) refill();
        return uint32_t(take(n));
    };
    // The prefix rule: a window of the cached bits, then the bytes in memory
    // at `bits` (needed only when fewer than 32 bits are cached, which after
    // a refill happens only at the end of the component's data); 30 leading
    // zeros are a codeword error, else q is the window's leading-zero count
    // and q + 1 bits are consumed.
    auto readCodewordSlow = [&](const CodebookForm& form) -> uint32_t {
        refill();
        uint64_t window = cache;
        if (bitsInCache < 32) window |= (uint64_t(loadBE32(bits, viewEnd)) << 32) >> bitsInCache;
        const uint32_t top = uint32_t(window >> 32);
        if ((top >> 2) == 0) {
            error = 1;
            return 0;
        }
        const uint32_t q = _lzcnt_u32(top);
        const bool golomb = q > form.switchPoint;
        const uint32_t n = golomb ? q + form.egBitsBias : form.riceBits;
        const uint32_t offset = golomb ? form.egOffset : (q << form.riceOrder) + form.riceOffset;
        const uint32_t total = q + n;
        uint32_t v;
        if (total <= bitsInCache) {
            v = uint32_t(take(total));
        } else {
            take(q + 1);
            uint32_t rest = n - 1;
            const uint32_t lead = rest < 32 ? 1u << rest : 0u;
            if (rest > 32) {
                readBits(rest - 32);
                rest = 32;
            }
            v = lead + readBits(rest);
        }
        return v + offset;
    };
    // Fast path: the codeword lies within the cached bits and its prefix is
    // shorter than 30 zeros, so the window is the cache's top and one count
    // of leading zeros decides it.
    auto readCodeword = [&](const CodebookForm& form) -> uint32_t {
        const uint32_t q = uint32_t(_lzcnt_u64(cache));
        const bool golomb = q > form.switchPoint;
        const uint32_t n = golomb ? q + form.egBitsBias : form.riceBits;
        const uint32_t total = q + n;
        if (__builtin_expect(total <= bitsInCache && q < 30, 1)) {
            const uint32_t offset = golomb ? form.egOffset : (q << form.riceOrder) + form.riceOffset;
            const uint32_t v = uint32_t(cache >> (64 - total));
            cache <<= total;
            bitsInCache -= total;
            return v + offset;
        }
        return readCodewordSlow(form);
    };
    auto readSignBit = [&]() -> uint32_t {
        if (__builtin_expect(bitsInCache != 0, 1)) {
            const uint32_t bit = uint32_t(cache >> 63);
            cache <<= 1;
            bitsInCache -= 1;
            return bit;
        }
        return readBits(1);
    };
    auto atEnd = [&]() -> bool {
        if (bitsInCache + 8 * size > 64) return overrun != 0;
        return overrun != 0 || (cache == 0 && loadBE64(bits, size) == 0);
    };

    // DC coefficients.
    refill();
    uint32_t dc = signedFold(readCodeword(firstDCForm));
    out[0] = int16_t(uint16_t(dc));
    for (uint32_t b = 1; b < blockCount; ++b) {
        refill();
        const uint32_t sign = uint32_t(previousDCDelta >> 31);
        const uint32_t magnitude = (uint32_t(previousDCDelta) ^ sign) - sign;
        const uint32_t d = (signedFold(readCodeword(dcForms[minU32(magnitude, 3)])) ^ sign) - sign;
        previousDCDelta = int32_t(d);
        dc += d;
        out[size_t(b) * coefficientsPerBlock] = int16_t(uint16_t(dc));
    }
    if (error) return false;
    if (layout.downscaleLog2 > 2) return true;

    // AC coefficients.
    const uint64_t positions = uint64_t(64) * blockCount;
    int16_t sink;
    uint64_t p = blockCount;
    while (!atEnd()) {
        refill();  // once per (run, level, sign)
        const uint32_t run = readCodeword(runForms[minU32(previousRun, 15)]);
        previousRun = run;
        if (error | (p + run >= positions)) return false;
        p += run;
        const uint32_t levelCode = readCodeword(levelForms[minU32(previousLevelCode, 8)]);
        previousLevelCode = levelCode;
        const uint32_t signBit = readSignBit();
        storeCoefficient(out, &sink, p, log2BlockCount, coefficientsPerBlock, levelCode, signBit);
        ++p;
    }
    return !error;
}

}  // namespace avx2
}  // namespace vintrel
