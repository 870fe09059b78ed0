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

using Writer444 = Slice444MacroblockWriter<0, float>;

inline __m128 load4(const float* p) { return _mm_loadu_ps(p); }
// The recipes with the opaque alpha of the output depth.
template <typename Out>
inline __m128i opaqueAlpha(const Writer444& w) {
    return _mm_set1_epi32(sizeof(Out) == 1 ? (w.opaqueAlpha & 0xFFu) : w.opaqueAlpha);
}
template <typename Out>
struct YCbCrGroup : YCbCrRecipe {
    __m128i alpha;
    explicit YCbCrGroup(const Writer444& w) : YCbCrRecipe(w), alpha(opaqueAlpha<Out>(w)) {}
    template <typename Sample>
    void four(uint8_t* dst, const Sample* y, const Sample* cb, const Sample* cr) const {
        store4<Out>(dst, alpha, sample(load4(y)), sample(load4(cb)), sample(load4(cr)));
    }
};
template <typename Out>
struct RGBGroup : RGBRecipe {
    __m128i alpha;
    explicit RGBGroup(const Writer444& w) : RGBRecipe(w), alpha(opaqueAlpha<Out>(w)) {}
    template <typename Sample>
    void four(uint8_t* dst, const Sample* ys, const Sample* cbs, const Sample* crs) const {
        __m128i r, g, b;
        convert(load4(ys), load4(cbs), load4(crs), false, r, g, b);
        store4<Out>(dst, alpha, r, g, b);
    }
};

// Converts n (1..8) pixels of a half-row: whole groups of four straight into
// the output, a last group of one to three through padded scratch arrays.
template <typename Out, typename Group, typename Sample>
struct HalfRow {
    const Group& group;
    void operator()(uint8_t* dst, const Sample* y, const Sample* cb, const Sample* cr,
                    uint32_t n) const {
        constexpr size_t pixelBytes = 4 * sizeof(Out);
        uint32_t i = 0;
        for (; i + 4 <= n; i += 4) group.four(dst + i * pixelBytes, y + i, cb + i, cr + i);
        const uint32_t rest = n - i;
        if (rest == 0) return;
        Sample ys[4] = {}, cbs[4] = {}, crs[4] = {};
        for (uint32_t k = 0; k < rest; ++k) {
            ys[k] = y[i + k];
            cbs[k] = cb[i + k];
            crs[k] = cr[i + k];
        }
        alignas(16) uint8_t pixels[4 * pixelBytes];
        group.four(pixels, ys, cbs, crs);
        std::memcpy(dst + i * pixelBytes, pixels, rest * pixelBytes);
    }
};

template <typename Out, template <typename> class Recipe, typename Sample>
inline void writeMacroblock(const Writer* writer, uint32_t mb, const void* y, const void* cb,
                            const void* cr, const uint16_t* = nullptr) {
    const Writer444& w = *static_cast<const Writer444*>(writer);
    const Recipe<Out> group(w);
    forEachHalfRow444<Sample>(w, mb, sizeof(Out), y, cb, cr,
                              HalfRow<Out, Recipe<Out>, Sample>{group});
}


}  // namespace

VINTREL_DEFINE_KERNEL(Write444ARGBU16, writeMacroblock<uint16_t, RGBGroup, float>)
VINTREL_DEFINE_KERNEL(Write444ARGBU8, writeMacroblock<uint8_t, RGBGroup, float>)
VINTREL_DEFINE_KERNEL(Write444AYCbCrU16, writeMacroblock<uint16_t, YCbCrGroup, float>)
VINTREL_DEFINE_KERNEL(Write444AYCbCrU8, writeMacroblock<uint8_t, YCbCrGroup, float>)
VINTREL_DEFINE_KERNEL(Write444ARGBU16FromInt16,
                      fullSizeOnly<writeMacroblock<uint16_t, RGBGroup, int16_t>>)
VINTREL_DEFINE_KERNEL(Write444ARGBU8FromInt16,
                      fullSizeOnly<writeMacroblock<uint8_t, RGBGroup, int16_t>>)
VINTREL_DEFINE_KERNEL(Write444AYCbCrU16FromInt16,
                      fullSizeOnly<writeMacroblock<uint16_t, YCbCrGroup, int16_t>>)
VINTREL_DEFINE_KERNEL(Write444AYCbCrU8FromInt16,
                      fullSizeOnly<writeMacroblock<uint8_t, YCbCrGroup, int16_t>>)

}  // namespace sse2
}  // namespace vintrel
