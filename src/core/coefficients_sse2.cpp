// Coefficient entropy decoding of one component, SSE2 path: a
// CoefficientReader and its codeword readers.
#include <cstring>

#include "core/bitreader.h"
#include "core/entropy.h"

namespace vintrel {
namespace sse2 {

bool decodeCoefficients(const Bitstream& view, uint64_t codedSize, int16_t* out,
                        const ComponentLayout& layout) {
    const uint32_t blockCount = layout.blockCount;
    const uint32_t log2BlockCount = layout.log2BlockCount;
    const uint32_t coefficientsPerBlock = layout.coefficientsPerBlock;
    CoefficientReader r(view, codedSize);
    std::memset(out, 0, size_t(blockCount) * coefficientsPerBlock * sizeof(int16_t));

    // DC coefficients: a first value, then differences; a 32-bit sum of which
    // each block keeps the low 16 bits.
    r.refill();
    uint32_t dc = uint32_t(r.readFirstDC());
    out[0] = int16_t(uint16_t(dc));
    for (uint32_t b = 1; b < blockCount; ++b) {
        r.refill();
        dc += uint32_t(r.readDCDelta());
        out[size_t(b) * coefficientsPerBlock] = int16_t(uint16_t(dc));
    }
    if (r.error) return false;
    if (layout.downscaleLog2 > 2) return true;

    // AC coefficients: (run, level, sign) over positions that interleave the
    // blocks; position p is scan index p >> log2BlockCount of block
    // p & (blockCount - 1).
    const uint64_t positions = uint64_t(64) * blockCount;
    int16_t sink;
    uint64_t p = blockCount;
    while (!r.atEnd()) {
        // One refill per (run, level, sign): at least 56 bits, which hold the
        // whole triple unless its codewords are unusually long.
        r.refill();
        const uint32_t run = r.readRun();
        if (r.error | (p + run >= positions)) return false;
        p += run;
        const uint32_t levelCode = uint32_t(r.readLevelCode());
        const uint32_t signBit = r.readSignBit();
        storeCoefficient(out, &sink, p, log2BlockCount, coefficientsPerBlock, levelCode, signBit);
        ++p;
    }
    return !r.error;
}

}  // namespace sse2
}  // namespace vintrel
