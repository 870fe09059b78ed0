// The per-target table: every stage entry point that has one instance per
// code path, listed once for both (Dsp<SSE2> for SSE2, Dsp<AVX2> for AVX2). The
// slice, the tests and the benchmarks reach the instances of a target through
// Dsp<Target>, so that mapping a target to its code lives here alone.
//
// Entries are constexpr function pointers: a call through Dsp<Target>::name
// is a direct call. The writer kernels are chosen per slice view, class by
// class (on SSE2 through the choosers, on AVX2 by the same rules inline),
// with the writer classes in writer.cpp.
#ifndef VINTREL_CORE_DSP_H
#define VINTREL_CORE_DSP_H

#include "core/entropy.h"
#include "core/reconstruct.h"
#include "core/types.h"
#include "platform/idct.h"

namespace vintrel {

// An entry: the instance of `entry` for the target Dsp is named for.
#define VINTREL_DSP_ENTRY(entry) static constexpr auto entry = isAVX2 ? avx2::entry : sse2::entry;

template <OptimizationTarget Target>
struct Dsp {
    static_assert(Target == SSE2 || Target == AVX2, "two code paths");
    static constexpr bool isAVX2 = Target == AVX2;
    static constexpr OptimizationTarget target = Target;
    static constexpr const char* name = isAVX2 ? "avx2" : "sse2";

    // Entropy decoding (core/entropy.h).
    VINTREL_DSP_ENTRY(decodeCoefficients)
    VINTREL_DSP_ENTRY(decodeAlpha)

    // Reconstruction (core/reconstruct.h).
    VINTREL_DSP_ENTRY(reconstructFullBlocks)
    VINTREL_DSP_ENTRY(prepareFullSizeWeights)
    VINTREL_DSP_ENTRY(rescaleFullSizeWeights)
    VINTREL_DSP_ENTRY(reconstructFullBlocksPrepared)
    VINTREL_DSP_ENTRY(reconstructFullMacroblock)
    VINTREL_DSP_ENTRY(reconstructHalfBlocksInt16)
    VINTREL_DSP_ENTRY(reconstructQuarterBlocksInt16)
    VINTREL_DSP_ENTRY(reconstructEighthBlocksInt16)
    VINTREL_DSP_ENTRY(reconstructHalfBlocks)
    VINTREL_DSP_ENTRY(reconstructQuarterBlocks)
    VINTREL_DSP_ENTRY(reconstructEighthBlocks)
    VINTREL_DSP_ENTRY(reconstructEighthChromaBlocks)

    // Inverse transforms (platform/idct.h).
    VINTREL_DSP_ENTRY(InverseDCT8x8)
    VINTREL_DSP_ENTRY(InverseDCT8x8Int16)
    VINTREL_DSP_ENTRY(InverseDCT8x8To4x4)
    VINTREL_DSP_ENTRY(InverseDCT8x8To2x2)
};

#undef VINTREL_DSP_ENTRY

// Calls f(Dsp<SSE2>()) or f(Dsp<AVX2>()) for a target chosen at run time (the
// tests' and the benchmarks' loops over both paths).
template <class F>
decltype(auto) withDsp(OptimizationTarget target, F&& f) {
    if (target == AVX2) return f(Dsp<AVX2>());
    return f(Dsp<SSE2>());
}

}  // namespace vintrel

#endif
