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

// Each entry is the instance of the target Dsp is named for.
template <OptimizationTarget Target>
struct Dsp {
    static_assert(Target == SSE2 || Target == AVX2, "two code paths");
    static constexpr bool isAVX2 = Target == AVX2;
    static constexpr OptimizationTarget target = Target;
    static constexpr const char* name = isAVX2 ? "avx2" : "sse2";

    // Entropy decoding (core/entropy.h).
    static constexpr auto decodeCoefficients =
        isAVX2 ? avx2::decodeCoefficients : sse2::decodeCoefficients;
    static constexpr auto decodeAlpha = isAVX2 ? avx2::decodeAlpha : sse2::decodeAlpha;

    // Reconstruction (core/reconstruct.h).
    static constexpr auto reconstructFullBlocks =
        isAVX2 ? avx2::reconstructFullBlocks : sse2::reconstructFullBlocks;
    static constexpr auto prepareFullSizeWeights =
        isAVX2 ? avx2::prepareFullSizeWeights : sse2::prepareFullSizeWeights;
    static constexpr auto rescaleFullSizeWeights =
        isAVX2 ? avx2::rescaleFullSizeWeights : sse2::rescaleFullSizeWeights;
    static constexpr auto reconstructFullBlocksPrepared =
        isAVX2 ? avx2::reconstructFullBlocksPrepared : sse2::reconstructFullBlocksPrepared;
    static constexpr auto reconstructFullMacroblock =
        isAVX2 ? avx2::reconstructFullMacroblock : sse2::reconstructFullMacroblock;
    static constexpr auto reconstructHalfBlocksInt16 =
        isAVX2 ? avx2::reconstructHalfBlocksInt16 : sse2::reconstructHalfBlocksInt16;
    static constexpr auto reconstructQuarterBlocksInt16 =
        isAVX2 ? avx2::reconstructQuarterBlocksInt16 : sse2::reconstructQuarterBlocksInt16;
    static constexpr auto reconstructEighthBlocksInt16 =
        isAVX2 ? avx2::reconstructEighthBlocksInt16 : sse2::reconstructEighthBlocksInt16;
    static constexpr auto reconstructHalfBlocks =
        isAVX2 ? avx2::reconstructHalfBlocks : sse2::reconstructHalfBlocks;
    static constexpr auto reconstructQuarterBlocks =
        isAVX2 ? avx2::reconstructQuarterBlocks : sse2::reconstructQuarterBlocks;
    static constexpr auto reconstructEighthBlocks =
        isAVX2 ? avx2::reconstructEighthBlocks : sse2::reconstructEighthBlocks;
    static constexpr auto reconstructEighthChromaBlocks =
        isAVX2 ? avx2::reconstructEighthChromaBlocks : sse2::reconstructEighthChromaBlocks;

    // Inverse transforms (platform/idct.h).
    static constexpr auto InverseDCT8x8 = isAVX2 ? avx2::InverseDCT8x8 : sse2::InverseDCT8x8;
    static constexpr auto InverseDCT8x8Int16 =
        isAVX2 ? avx2::InverseDCT8x8Int16 : sse2::InverseDCT8x8Int16;
    static constexpr auto InverseDCT8x8To4x4 =
        isAVX2 ? avx2::InverseDCT8x8To4x4 : sse2::InverseDCT8x8To4x4;
    static constexpr auto InverseDCT8x8To2x2 =
        isAVX2 ? avx2::InverseDCT8x8To2x2 : sse2::InverseDCT8x8To2x2;
};

// Calls f(Dsp<SSE2>()) or f(Dsp<AVX2>()) for a target chosen at run time (the
// tests' and the benchmarks' loops over both paths).
template <class F>
decltype(auto) withDsp(OptimizationTarget target, F&& f) {
    if (target == AVX2) return f(Dsp<AVX2>());
    return f(Dsp<SSE2>());
}

}  // namespace vintrel

#endif
