// SPDX-License-Identifier: BSD-2-Clause
// Dequantisation with the inverse scan and the inverse transforms, per
// component of one macroblock: full size (float samples) and the six
// reduced-size routines, one instance per target.
#ifndef VINTREL_RECONSTRUCT_RECONSTRUCT_H
#define VINTREL_RECONSTRUCT_RECONSTRUCT_H

#include <cstdint>

#include "bitstream/scan.h"

namespace vintrel {

// Weights of full-size reconstruction, prepared once per slice and component
// kind by the target's prepareFullSizeWeights: transposed (entry 8u + v holds
// the weight of raster position 8v + u) and times 1/8 (exact; the float
// transform's scale of 8), already multiplied by the scale on the SSE2 path
// (which dequantises as (w x scale) x c), plain weights on the AVX2 path
// ((scale x c) x w).
struct FullSizeWeights {
    alignas(32) float transposed[64];
    // Those of rows 0 and 1 of the 4x4 corner, prepared as `transposed` is, in
    // the order their coefficients stand at elements 0-3 and 16-19 of a block
    // in transform order: (0, 0), (0, 1), (1, 0), (1, 1), (0, 2), (0, 3),
    // (1, 2), (1, 3) as (row, column).
    alignas(32) float cornerRows01[8];
    float quantizationScale;
    // quantizationScale when it is a whole number from 1 to 32767 (every
    // scale of real slices), else 0.
    int32_t integerScale;
    // Every weight and the scale above zero: exactly the zero coefficients
    // dequantise to +0 and none to -0, which lets blocks with only
    // low-frequency coefficients take shorter transforms with the same result.
    bool zeroAware;
    // Every weight above zero (zeroAware without the scale's part).
    bool positiveWeights;
};

// The shapes of full-size coefficient blocks that take shortened
// transforms, each allowing non-zero coefficients only where the wider ones
// do: the DC alone, raster row 0, rows 0 and 1 of the 4x4 low-frequency
// corner, the corner; kAny for every other block.
enum BlockShape : int { kConstant, kRow0, kRows01, kCorner, kAny };

// `blocks` blocks of 64 coefficients from `coefficients`, their samples from
// `samples` on.
struct BlockRun {
    int16_t* coefficients;
    unsigned blocks;
    float* samples;
};

#define VINTREL_RECONSTRUCT_DECL(name, out_t)                                         \
    void name(const int16_t* coefficients, unsigned blockCount, const float* weights, \
              out_t* output, float quantizationScale, bool isProgressive);

#define VINTREL_RECONSTRUCT_DECLS                                                               \
    /* Full size, weights prepared once per slice and component kind: */                        \
    /* blocks of 64 coefficients in transform order (scan.h), whatever the */                   \
    /* picture kind, to 64 floats each in raster order; the coefficients are */                 \
    /* left zero (the slice's buffer stays zero between slices). */                             \
    void prepareFullSizeWeights(const float* weights, float quantizationScale,                  \
                                FullSizeWeights& out);                                          \
    /* The same for another scale, `out` prepared from the same weights before: */              \
    /* on the AVX2 path, whose prepared weights leave the scale out, only the */                \
    /* scale's fields change. */                                                                \
    void rescaleFullSizeWeights(const float* weights, float quantizationScale,                  \
                                FullSizeWeights& out);                                          \
    /* One macroblock (the slice's entry): its 4 luma blocks at y and the */                    \
    /* chromaBlocks (2 or 4) blocks of each of Cb and Cr. */                                    \
    void reconstructFullMacroblock(int16_t* y, int16_t* cb, int16_t* cr, unsigned chromaBlocks, \
                                   const FullSizeWeights& lumaWeights,                          \
                                   const FullSizeWeights& chromaWeights, float* yOut,           \
                                   float* cbOut, float* crOut);                                 \
    /* blockCount blocks that share their weights. */                                           \
    void reconstructFullBlocksPrepared(int16_t* coefficients, unsigned blockCount,              \
                                       const FullSizeWeights& weights, float* output);          \
    /* The same in one call. */                                                                 \
    inline void reconstructFullBlocks(int16_t* coefficients, unsigned blockCount,               \
                                      const float* weights, float* output,                      \
                                      float quantizationScale) {                                \
        FullSizeWeights prepared;                                                               \
        prepareFullSizeWeights(weights, quantizationScale, prepared);                           \
        reconstructFullBlocksPrepared(coefficients, blockCount, prepared, output);              \
    }                                                                                           \
    VINTREL_RECONSTRUCT_DECL(reconstructHalfBlocksInt16, int16_t)                               \
    VINTREL_RECONSTRUCT_DECL(reconstructQuarterBlocksInt16, int16_t)                            \
    VINTREL_RECONSTRUCT_DECL(reconstructEighthBlocksInt16, int16_t)                             \
    VINTREL_RECONSTRUCT_DECL(reconstructHalfBlocks, float)                                      \
    VINTREL_RECONSTRUCT_DECL(reconstructQuarterBlocks, float)                                   \
    VINTREL_RECONSTRUCT_DECL(reconstructEighthBlocks, float)                                    \
    /* Eighth size, float samples, for Cb and Cr: the SSE2 path multiplies */                   \
    /* in another order for chroma than for luma; elsewhere the same routine. */                \
    VINTREL_RECONSTRUCT_DECL(reconstructEighthChromaBlocks, float)

// Reduced sizes: block b of the input starts at b x coefficientsPerBlock (64
// for interlaced pictures, else 16, 4 or 1 at half, quarter and eighth size),
// in scan order. Each routine writes blockCount blocks of (8 >> s) x (8 >> s)
// samples.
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
