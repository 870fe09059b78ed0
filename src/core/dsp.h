// The per-target table: every stage entry point that has one instance per
// code path, listed once for SSE2 (Dsp<0>) and once for AVX2 (Dsp<1>). The
// slice, the writer classes, the tests and the benchmarks reach the
// instances of a target through Dsp<Target>, so that mapping a target to its
// code lives here alone.
//
// Entries are constexpr function pointers: a call through Dsp<Target>::name
// is a direct call. The writer kernels are chosen per slice view, class by
// class (on SSE2 through the choosers, on AVX2 by the same rules inline);
// those choices are defined with the writer classes, in writer.cpp.
#ifndef VINTREL_CORE_DSP_H
#define VINTREL_CORE_DSP_H

#include "core/entropy.h"
#include "core/reconstruct.h"
#include "core/writer.h"
#include "platform/idct.h"

namespace vintrel {

template <int Target>
struct Dsp;

template <>
struct Dsp<0> {
    static constexpr OptimizationTarget target = SSE2;
    static constexpr const char* name = "sse2";

    // Entropy decoding (core/entropy.h).
    static constexpr auto decodeCoefficients = sse2::decodeCoefficients;
    static constexpr auto decodeAlpha = sse2::decodeAlpha;

    // Reconstruction (core/reconstruct.h).
    static constexpr auto reconstructFullBlocks = sse2::reconstructFullBlocks;
    static constexpr auto prepareFullSizeWeights = sse2::prepareFullSizeWeights;
    static constexpr auto reconstructFullBlocksPrepared = sse2::reconstructFullBlocksPrepared;
    static constexpr auto reconstructHalfBlocksInt16 = sse2::reconstructHalfBlocksInt16;
    static constexpr auto reconstructQuarterBlocksInt16 = sse2::reconstructQuarterBlocksInt16;
    static constexpr auto reconstructEighthBlocksInt16 = sse2::reconstructEighthBlocksInt16;
    static constexpr auto reconstructHalfBlocks = sse2::reconstructHalfBlocks;
    static constexpr auto reconstructQuarterBlocks = sse2::reconstructQuarterBlocks;
    static constexpr auto reconstructEighthBlocks = sse2::reconstructEighthBlocks;
    static constexpr auto reconstructEighthChromaBlocks = sse2::reconstructEighthChromaBlocks;

    // Inverse transforms (platform/idct.h).
    static constexpr auto InverseDCT8x8 = sse2::InverseDCT8x8;
    static constexpr auto InverseDCT8x8Int16 = sse2::InverseDCT8x8Int16;
    static constexpr auto InverseDCT8x8To4x4 = sse2::InverseDCT8x8To4x4;
    static constexpr auto InverseDCT8x8To2x2 = sse2::InverseDCT8x8To2x2;

    // The eight kernel slots of each writer class for a slice view.
    static void chooseSlice422Kernels(const PixelBuffer& view, MacroblockKernel<0>* slots);
    static void chooseSlice444Kernels(const PixelBuffer& view, MacroblockKernel<0>* slots);
    static void chooseSlice4444Kernels(const PixelBuffer& view, unsigned alphaBits,
                                       MacroblockKernel<0>* slots);
};

template <>
struct Dsp<1> {
    static constexpr OptimizationTarget target = AVX2;
    static constexpr const char* name = "avx2";

    static constexpr auto decodeCoefficients = avx2::decodeCoefficients;
    static constexpr auto decodeAlpha = avx2::decodeAlpha;

    static constexpr auto reconstructFullBlocks = avx2::reconstructFullBlocks;
    static constexpr auto prepareFullSizeWeights = avx2::prepareFullSizeWeights;
    static constexpr auto reconstructFullBlocksPrepared = avx2::reconstructFullBlocksPrepared;
    static constexpr auto reconstructHalfBlocksInt16 = avx2::reconstructHalfBlocksInt16;
    static constexpr auto reconstructQuarterBlocksInt16 = avx2::reconstructQuarterBlocksInt16;
    static constexpr auto reconstructEighthBlocksInt16 = avx2::reconstructEighthBlocksInt16;
    static constexpr auto reconstructHalfBlocks = avx2::reconstructHalfBlocks;
    static constexpr auto reconstructQuarterBlocks = avx2::reconstructQuarterBlocks;
    static constexpr auto reconstructEighthBlocks = avx2::reconstructEighthBlocks;
    static constexpr auto reconstructEighthChromaBlocks = avx2::reconstructEighthChromaBlocks;

    static constexpr auto InverseDCT8x8 = avx2::InverseDCT8x8;
    static constexpr auto InverseDCT8x8Int16 = avx2::InverseDCT8x8Int16;
    static constexpr auto InverseDCT8x8To4x4 = avx2::InverseDCT8x8To4x4;
    static constexpr auto InverseDCT8x8To2x2 = avx2::InverseDCT8x8To2x2;

    static void chooseSlice422Kernels(const PixelBuffer& view, MacroblockKernel<1>* slots);
    static void chooseSlice444Kernels(const PixelBuffer& view, MacroblockKernel<1>* slots);
    static void chooseSlice4444Kernels(const PixelBuffer& view, unsigned alphaBits,
                                       MacroblockKernel<1>* slots);
};

// Calls f(Dsp<0>()) or f(Dsp<1>()) for a target chosen at run time (the
// tests' and the benchmarks' loops over both paths).
template <class F>
decltype(auto) withDsp(OptimizationTarget target, F&& f) {
    if (target == AVX2) return f(Dsp<1>());
    return f(Dsp<0>());
}

}  // namespace vintrel

#endif
