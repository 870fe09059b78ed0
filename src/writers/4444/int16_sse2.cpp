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

template <typename Out>
struct YCbCrGroup : YCbCrRecipe {
    using YCbCrRecipe::YCbCrRecipe;
    void four(uint8_t* dst, const int16_t* y, const int16_t* cb, const int16_t* cr, __m128i a,
              bool) const {
        store4<Out>(dst, a, sample(load4(y)), sample(load4(cb)), sample(load4(cr)));
    }
};

// The 16-bit word kernels sum G's two chroma products first in a complete
// half-row and add y to the Cb product first in a shorter one; the byte
// kernels always take the second order.
template <typename Out>
struct RGBGroup : RGBRecipe {
    using RGBRecipe::RGBRecipe;
    void four(uint8_t* dst, const int16_t* ys, const int16_t* cbs, const int16_t* crs, __m128i a,
              bool complete) const {
        __m128i r, g, b;
        convert(load4(ys), load4(cbs), load4(crs), sizeof(Out) == 2 && complete, r, g, b);
        store4<Out>(dst, a, r, g, b);
    }
};

// Converts n (1..8) pixels of a half-row: whole groups of four straight into
// the output, a last group of one to three through padded scratch arrays.
template <typename Out, typename Color, bool A16>
struct HalfRow {
    const Color& color;
    const Alpha<Out, A16>& alpha;
    void operator()(uint8_t* dst, const int16_t* y, const int16_t* cb, const int16_t* cr,
                    const uint16_t* a, uint32_t n) const {
        constexpr size_t pixelBytes = 4 * sizeof(Out);
        const bool complete = n == 8;
        uint32_t i = 0;
        for (; i + 4 <= n; i += 4)
            color.four(dst + i * pixelBytes, y + i, cb + i, cr + i, alpha.four(a + i), complete);
        const uint32_t rest = n - i;
        if (rest == 0) return;
        int16_t ys[4] = {}, cbs[4] = {}, crs[4] = {};
        uint16_t as[4] = {};
        for (uint32_t k = 0; k < rest; ++k) {
            ys[k] = y[i + k];
            cbs[k] = cb[i + k];
            crs[k] = cr[i + k];
            as[k] = a[i + k];
        }
        alignas(16) uint8_t pixels[4 * pixelBytes];
        color.four(pixels, ys, cbs, crs, alpha.four(as), complete);
        std::memcpy(dst + i * pixelBytes, pixels, rest * pixelBytes);
    }
};

template <typename Out, template <typename> class Recipe, bool A16>
inline void writeMacroblock(const Writer* writer, uint32_t mb, const void* y, const void* cb,
                            const void* cr, const uint16_t* alphaPlane) {
    const Writer4444& w = *static_cast<const Writer4444*>(writer);
    const Recipe<Out> color(w);
    const Alpha<Out, A16> scaleAlpha(w);
    forEachHalfRow4444(w, mb, sizeof(Out), y, cb, cr, alphaPlane,
                       HalfRow<Out, Recipe<Out>, A16>{color, scaleAlpha});
}

}  // namespace

VINTREL_DEFINE_KERNEL(Write4444ARGBU16A16FromInt16, writeMacroblock<uint16_t, RGBGroup, true>)
VINTREL_DEFINE_KERNEL(Write4444ARGBU16A8FromInt16, writeMacroblock<uint16_t, RGBGroup, false>)
VINTREL_DEFINE_KERNEL(Write4444AYCbCrU16A16FromInt16, writeMacroblock<uint16_t, YCbCrGroup, true>)
VINTREL_DEFINE_KERNEL(Write4444AYCbCrU16A8FromInt16, writeMacroblock<uint16_t, YCbCrGroup, false>)
VINTREL_DEFINE_KERNEL(Write4444ARGBU8A16FromInt16, writeMacroblock<uint8_t, RGBGroup, true>)
VINTREL_DEFINE_KERNEL(Write4444ARGBU8A8FromInt16, writeMacroblock<uint8_t, RGBGroup, false>)
VINTREL_DEFINE_KERNEL(Write4444AYCbCrU8A16FromInt16, writeMacroblock<uint8_t, YCbCrGroup, true>)
VINTREL_DEFINE_KERNEL(Write4444AYCbCrU8A8FromInt16, writeMacroblock<uint8_t, YCbCrGroup, false>)

}  // namespace sse2
}  // namespace vintrel
