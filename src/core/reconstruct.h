// Dequantisation with the inverse scan and the inverse transforms, per
// component of one macroblock: full size (float samples) and the six
// reduced-size routines, one instance per target.
#ifndef VINTREL_CORE_RECONSTRUCT_H
#define VINTREL_CORE_RECONSTRUCT_H

#include <cstdint>

#include "core/scan.h"

namespace vintrel {

// Weights of full-size reconstruction, prepared once per slice and component
// kind by the target's prepareFullSizeWeights: transposed (entry 8u + v holds
// the weight of raster position 8v + u) and times 1/8 (exact; the float
// transform's scale of 8), already multiplied by the scale on the SSE2 path
// (which dequantises as (w x scale) x c), plain weights on the AVX2 path
// ((scale x c) x w).
struct FullSizeWeights {
    alignas(32) float transposed[64];
    // The weights of scan positions 0-15 (the 4x4 low-frequency corner),
    // prepared as `transposed` is, in the order the target's sparse-block
    // routine takes them: [0] for progressive blocks, [1] for interlaced ones.
    alignas(32) float cornerInScanOrder[2][16];
    float quantizationScale;
    // quantizationScale when it is a whole number from 1 to 32767 (every
    // scale of real slices), else 0.
    int32_t integerScale;
    // Every weight and the scale above zero: exactly the zero coefficients
    // dequantise to +0 and none to -0, which lets blocks with only
    // low-frequency coefficients take shorter transforms with the same result.
    bool zeroAware;
};

#define VINTREL_RECONSTRUCT_DECL(name, out_t)                                                  \
    void name(const int16_t* coefficients, unsigned blockCount, const float* weights,          \
              out_t* output, float quantizationScale, bool isProgressive);

#define VINTREL_RECONSTRUCT_DECLS                                                              \
    /* Full size, weights prepared once per slice (the slice loop's form). */                 \
    void prepareFullSizeWeights(const float* weights, float quantizationScale, FullSizeWeights& out); \
    void reconstructFullBlocksPrepared(const int16_t* coefficients, unsigned blockCount,         \
                                       const FullSizeWeights& weights, float* output, bool isProgressive); \
    /* The same in one call: blockCount blocks of 64 coefficients to 64 floats each. */        \
    inline void reconstructFullBlocks(const int16_t* coefficients, unsigned blockCount, const float* weights, \
                                      float* output, float quantizationScale, bool isProgressive) { \
        FullSizeWeights prepared;                                                               \
        prepareFullSizeWeights(weights, quantizationScale, prepared);                           \
        reconstructFullBlocksPrepared(coefficients, blockCount, prepared, output, isProgressive); \
    }                                                                                           \
    VINTREL_RECONSTRUCT_DECL(reconstructHalfBlocksInt16, int16_t)                               \
    VINTREL_RECONSTRUCT_DECL(reconstructQuarterBlocksInt16, int16_t)                            \
    VINTREL_RECONSTRUCT_DECL(reconstructEighthBlocksInt16, int16_t)                             \
    VINTREL_RECONSTRUCT_DECL(reconstructHalfBlocks, float)                                      \
    VINTREL_RECONSTRUCT_DECL(reconstructQuarterBlocks, float)                                   \
    VINTREL_RECONSTRUCT_DECL(reconstructEighthBlocks, float)                                    \
    /* Eighth size, float samples, for Cb and Cr: the SSE2 path multiplies */              \
    /* in another order for chroma than for luma; elsewhere the same routine. */               \
    VINTREL_RECONSTRUCT_DECL(reconstructEighthChromaBlocks, float)

// Block b of the input starts at b x coefficientsPerBlock: 64 at full size and
// for interlaced pictures, else 16, 4 or 1 at half, quarter and eighth size.
// Each routine writes blockCount blocks of (8 >> s) x (8 >> s) samples.
namespace sse2 {
VINTREL_RECONSTRUCT_DECLS
}
namespace avx2 {
VINTREL_RECONSTRUCT_DECLS
}
#undef VINTREL_RECONSTRUCT_DECLS
#undef VINTREL_RECONSTRUCT_DECL

}  // namespace vintrel

#endif
