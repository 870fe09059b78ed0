// SPDX-License-Identifier: BSD-2-Clause
// The four control bytes in front of every fuzz_entropy input: the layout of
// the coefficient component, its coded size, and the alpha plane's depth and
// size. The target reads them with Parse; the seed generator writes them with
// Encode, so seeds cut from real slices decode as those slices do.
#ifndef VINTREL_FUZZ_ENTROPY_CONTROLS_H
#define VINTREL_FUZZ_ENTROPY_CONTROLS_H

#include <cstddef>
#include <cstdint>

namespace vintrel_fuzz {

struct EntropyControls {
    unsigned log2BlockCount = 1;  // 1..5: 2 to 32 blocks
    unsigned downscaleLog2 = 0;   // 0..3
    bool interlaced = false;      // all 64 coefficients per block at every size
    // How the coded size relates to the n data bytes: 0 n, 1 a fraction
    // sizeParameter/63 of n, 2 n + sizeParameter, 3 near 2^64 (~0 - sizeParameter).
    unsigned sizeRule = 0;
    unsigned sizeParameter = 0;  // 0..63
    unsigned alphaBits = 8;      // 8 or 16
    unsigned alphaValues = 0;    // 0..2048

    static constexpr size_t kBytes = 4;
    static constexpr unsigned kMaxAlphaValues = 2048;

    static EntropyControls Parse(const uint8_t* p) {
        EntropyControls c;
        c.log2BlockCount = 1 + (p[0] & 3) + ((p[0] >> 2) & 1);
        c.downscaleLog2 = (p[0] >> 3) & 3;
        c.interlaced = (p[0] >> 5) & 1;
        c.sizeRule = p[1] >> 6;
        c.sizeParameter = p[1] & 63;
        c.alphaBits = (p[2] & 1) ? 16 : 8;
        c.alphaValues = ((unsigned(p[2] >> 1) << 8) | p[3]) % (kMaxAlphaValues + 1);
        return c;
    }
    void Encode(uint8_t* p) const {
        const unsigned l = log2BlockCount - 1;  // 0..4
        p[0] = uint8_t((l == 4 ? 3 | 4 : l) | (downscaleLog2 & 3) << 3 | unsigned(interlaced) << 5);
        p[1] = uint8_t((sizeRule & 3) << 6 | (sizeParameter & 63));
        p[2] = uint8_t(unsigned(alphaBits == 16) | (alphaValues >> 8) << 1);
        p[3] = uint8_t(alphaValues & 255);
    }

    unsigned blockCount() const { return 1u << log2BlockCount; }
    unsigned coefficientsPerBlock() const { return interlaced ? 64 : 64u >> (2 * downscaleLog2); }
    uint64_t codedSize(size_t n) const {
        switch (sizeRule) {
            case 0: return n;
            case 1: return n ? (uint64_t(sizeParameter) * n) / 63 : 0;
            case 2: return n + sizeParameter;
            default: return ~uint64_t(0) - sizeParameter;
        }
    }
};

}  // namespace vintrel_fuzz

#endif
