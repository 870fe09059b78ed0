// SSE2 kernels of the 4:4:4:4 writer (frames with alpha) at full size from
// signed 16-bit samples. Four pixels are converted at a time in packed
// arithmetic that performs, lane by lane, exactly the writer's scalar recipes
// (ScaleYCbCrSample, ConvertYCbCrToRGB, ScaleAlpha): the same operations in
// the same order, each rounded on its own. The rounding down is an exact
// vector floor instead of floorf; alpha is scaled in exact integer lanes; a
// cut run of one to three pixels is converted in a padded scratch group and
// copied out pixel by pixel.
#include <emmintrin.h>

#include <cstring>

#include "writers/4444/int16_layout.h"
#include "writers/4444/kernels4444.h"
#include "writers/common_sse2.h"

namespace vintrel {
namespace sse2 {

namespace {

using Writer4444 = Slice4444MacroblockWriter<0, float>;

// floor(alpha * maxSample / 65535) or floor(alpha * maxSample / 255) for four
// alpha values, reduced to the low bits of the output sample. The product of
// two 16-bit numbers is formed exactly from its low and high halves.
template <typename Out, bool A16>
struct Alpha {
    __m128i m;
    explicit Alpha(const Writer4444& w)
        : m(_mm_set1_epi16(static_cast<short>(static_cast<uint16_t>(w.maxSample)))) {}
    __m128i four(const uint16_t* a) const {
        const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a));
        const __m128i p = _mm_unpacklo_epi16(_mm_mullo_epi16(v, m), _mm_mulhi_epu16(v, m));
        const __m128i q = A16 ? divide65535(p) : divide255(p);
        return _mm_and_si128(q, _mm_set1_epi32(sizeof(Out) == 1 ? 0xFF : 0xFFFF));
    }
};

// Every visible pixel of the macroblock, four at a time through Recipe
// (YCbCrRecipe or RGBRecipe) with their alpha values. The 16-bit word
// kernels sum G's two chroma products first in a complete half-row and add y
// to the Cb product first in a shorter one; the byte kernels always take the
// second order.
template <typename Out, typename Recipe, bool A16>
inline void writeMacroblock(const Writer* writer, uint32_t mb, const void* y, const void* cb,
                            const void* cr, const uint16_t* alphaPlane) {
    const Writer4444& w = *static_cast<const Writer4444*>(writer);
    const Recipe recipe(w);
    const Alpha<Out, A16> scaleAlpha(w);
    forEachHalfRow4444(
        w, mb, sizeof(Out), y, cb, cr, alphaPlane,
        [&](uint8_t* dst, const int16_t* ys, const int16_t* cbs, const int16_t* crs,
            const uint16_t* as, uint32_t n) {
            const bool chromaFirst = sizeof(Out) == 2 && n == 8;
            const auto four = [&](uint8_t* d, const int16_t* y4, const int16_t* cb4,
                                  const int16_t* cr4, const uint16_t* a4) {
                convertStore4<Out>(recipe, d, scaleAlpha.four(a4), load4(y4), load4(cb4),
                                   load4(cr4), chromaFirst);
            };
            convertByFours<4 * sizeof(Out)>(dst, n, four, ys, cbs, crs, as);
        });
}

}  // namespace

VINTREL_DEFINE_KERNEL(Write4444ARGBU16A16FromInt16, writeMacroblock<uint16_t, RGBRecipe, true>)
VINTREL_DEFINE_KERNEL(Write4444ARGBU16A8FromInt16, writeMacroblock<uint16_t, RGBRecipe, false>)
VINTREL_DEFINE_KERNEL(Write4444AYCbCrU16A16FromInt16, writeMacroblock<uint16_t, YCbCrRecipe, true>)
VINTREL_DEFINE_KERNEL(Write4444AYCbCrU16A8FromInt16, writeMacroblock<uint16_t, YCbCrRecipe, false>)
VINTREL_DEFINE_KERNEL(Write4444ARGBU8A16FromInt16, writeMacroblock<uint8_t, RGBRecipe, true>)
VINTREL_DEFINE_KERNEL(Write4444ARGBU8A8FromInt16, writeMacroblock<uint8_t, RGBRecipe, false>)
VINTREL_DEFINE_KERNEL(Write4444AYCbCrU8A16FromInt16, writeMacroblock<uint8_t, YCbCrRecipe, true>)
VINTREL_DEFINE_KERNEL(Write4444AYCbCrU8A8FromInt16, writeMacroblock<uint8_t, YCbCrRecipe, false>)

}  // namespace sse2
}  // namespace vintrel
