// SPDX-License-Identifier: BSD-2-Clause
// SSE2 kernels of the 4:4:4 writer (frames without alpha) at full size, from
// float and from signed 16-bit samples. Four pixels are converted at a time in
// packed arithmetic that performs, lane by lane, exactly the scalar recipes of
// the writer (ScaleYCbCrSample, ConvertYCbCrToRGB): the same operations, in
// the same order, each rounded on its own. The rounding down is an exact
// vector floor instead of floorf, and a cut run of one to three pixels is
// converted in a padded scratch group and copied out pixel by pixel.
#include <emmintrin.h>

#include <cstring>

#include "writers/444/full_layout.h"
#include "writers/444/kernels444.h"
#include "writers/common_sse2.h"

namespace vintrel {
namespace sse2 {

namespace {

using Writer444 = Slice444MacroblockWriter<SSE2, float>;

inline __m128 load4(const float* p) { return _mm_loadu_ps(p); }

// Every visible pixel of the macroblock, four at a time through Recipe
// (YCbCrRecipe or RGBRecipe), with the opaque alpha of the output depth.
// Flattened, so that the recipe's constants stay in registers.
template <typename Out, typename Recipe, typename Sample>
__attribute__((flatten)) inline void writeMacroblock(const Writer* writer, uint32_t mb,
                                                     const void* y, const void* cb, const void* cr,
                                                     const uint16_t* = nullptr) {
    const Writer444& w = *static_cast<const Writer444*>(writer);
    MacroblockCut cut;
    if (!cutMacroblock(w, mb, 16, 4 * sizeof(Out), cut)) return;
    const Recipe recipe(w);
    const __m128i alpha =
        _mm_set1_epi32(sizeof(Out) == 1 ? (w.opaqueAlpha & 0xFFu) : w.opaqueAlpha);
    const auto four = [&](uint8_t* dst, const Sample* y4, const Sample* cb4, const Sample* cr4) {
        convertStore4<Out>(recipe, dst, alpha, load4(y4), load4(cb4), load4(cr4), false);
    };
    forEachHalfRow444<Sample, sizeof(Sample) == sizeof(float)>(
        cut, sizeof(Out), y, cb, cr,
        [&four](uint8_t* dst, const Sample* ys, const Sample* cbs, const Sample* crs, uint32_t n) {
            convertByFours<4 * sizeof(Out)>(dst, n, four, ys, cbs, crs);
        });
}

}  // namespace

VINTREL_DEFINE_KERNEL(Write444ARGBU16, writeMacroblock<uint16_t, RGBRecipe, float>)
VINTREL_DEFINE_KERNEL(Write444ARGBU8, writeMacroblock<uint8_t, RGBRecipe, float>)
VINTREL_DEFINE_KERNEL(Write444AYCbCrU16, writeMacroblock<uint16_t, YCbCrRecipe, float>)
VINTREL_DEFINE_KERNEL(Write444AYCbCrU8, writeMacroblock<uint8_t, YCbCrRecipe, float>)
VINTREL_DEFINE_KERNEL(Write444ARGBU16FromInt16,
                      fullSizeOnly<writeMacroblock<uint16_t, RGBRecipe, int16_t>>)
VINTREL_DEFINE_KERNEL(Write444ARGBU8FromInt16,
                      fullSizeOnly<writeMacroblock<uint8_t, RGBRecipe, int16_t>>)
VINTREL_DEFINE_KERNEL(Write444AYCbCrU16FromInt16,
                      fullSizeOnly<writeMacroblock<uint16_t, YCbCrRecipe, int16_t>>)
VINTREL_DEFINE_KERNEL(Write444AYCbCrU8FromInt16,
                      fullSizeOnly<writeMacroblock<uint8_t, YCbCrRecipe, int16_t>>)

}  // namespace sse2
}  // namespace vintrel
