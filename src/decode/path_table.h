// SPDX-License-Identifier: BSD-2-Clause
// The per-target table: every stage entry point that has one instance per
// code path, listed once for both (PathTable<SSE2> for SSE2, PathTable<AVX2> for AVX2). The
// slice, the tests and the benchmarks reach the instances of a target through
// PathTable<Target>, so that mapping a target to its code lives here alone.
//
// Entries are constexpr function pointers: a call through PathTable<Target>::name
// is a direct call. The writer kernels are chosen per slice view, class by
// class (on SSE2 through the choosers, on AVX2 by the same rules inline),
// with the writer classes in writer.cpp.
#ifndef VINTREL_DECODE_PATH_TABLE_H
#define VINTREL_DECODE_PATH_TABLE_H

#include "entropy/entropy.h"
#include "reconstruct/reconstruct.h"
#include "platform/idct.h"
#include "vintrel/vintrel.h"

namespace vintrel {

// An entry: the instance of `entry` for the target the table is named for.
#define VINTREL_PATH_ENTRY(entry) static constexpr auto entry = isAVX2 ? avx2::entry : sse2::entry;

template <OptimizationTarget Target>
struct PathTable {
    static_assert(Target == SSE2 || Target == AVX2, "two code paths");
    static constexpr bool isAVX2 = Target == AVX2;
    static constexpr OptimizationTarget target = Target;
    static constexpr const char* name = isAVX2 ? "avx2" : "sse2";

    // Entropy decoding (entropy/entropy.h).
    VINTREL_PATH_ENTRY(decodeCoefficients)
    VINTREL_PATH_ENTRY(decodeAlpha)

    // Reconstruction (reconstruct/reconstruct.h).
    VINTREL_PATH_ENTRY(reconstructFullBlocks)
    VINTREL_PATH_ENTRY(prepareFullSizeWeights)
    VINTREL_PATH_ENTRY(rescaleFullSizeWeights)
    VINTREL_PATH_ENTRY(reconstructFullBlocksPrepared)
    VINTREL_PATH_ENTRY(reconstructFullMacroblock)
    VINTREL_PATH_ENTRY(reconstructHalfBlocksInt16)
    VINTREL_PATH_ENTRY(reconstructQuarterBlocksInt16)
    VINTREL_PATH_ENTRY(reconstructEighthBlocksInt16)
    VINTREL_PATH_ENTRY(reconstructHalfBlocks)
    VINTREL_PATH_ENTRY(reconstructQuarterBlocks)
    VINTREL_PATH_ENTRY(reconstructEighthBlocks)
    VINTREL_PATH_ENTRY(reconstructEighthChromaBlocks)

    // Inverse transforms (platform/idct.h).
    VINTREL_PATH_ENTRY(InverseDCT8x8)
    VINTREL_PATH_ENTRY(InverseDCT8x8Int16)
    VINTREL_PATH_ENTRY(InverseDCT8x8To4x4)
    VINTREL_PATH_ENTRY(InverseDCT8x8To2x2)
};

#undef VINTREL_PATH_ENTRY

// Calls f(PathTable<SSE2>()) or f(PathTable<AVX2>()) for a target chosen at run time (the
// tests' and the benchmarks' loops over both paths).
template <class F>
decltype(auto) withPathTable(OptimizationTarget target, F&& f) {
    if (target == AVX2) return f(PathTable<AVX2>());
    return f(PathTable<SSE2>());
}

}  // namespace vintrel

#endif
