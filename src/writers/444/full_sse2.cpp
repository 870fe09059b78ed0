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
// The per-slice constants of the Y'CbCr recipe, broadcast once per call.
template <typename Out>
struct YCbCrGroup {
    __m128 scale, lo, hi;
    __m128i alpha;
    explicit YCbCrGroup(const Writer444& w)
        : scale(_mm_set1_ps(w.ycbcrScale)),
          lo(_mm_set1_ps(static_cast<float>(w.minSample))),
          hi(_mm_set1_ps(static_cast<float>(w.maxSample))),
          alpha(_mm_set1_epi32(sizeof(Out) == 1 ? (w.opaqueAlpha & 0xFFu) : w.opaqueAlpha)) {}

    // floor(((v + 256) * ycbcrScale) + 0.5), each step rounded to single.
    __m128i sample(__m128 v) const { return floorClamp(scaleYCbCr(v, scale), lo, hi); }
    template <typename Sample>
    void four(uint8_t* dst, const Sample* y, const Sample* cb, const Sample* cr) const {
        store4<Out>(dst, alpha, sample(load4(y)), sample(load4(cb)), sample(load4(cr)));
    }
};

// The per-slice constants of the R'G'B' recipe, broadcast once per call.
template <typename Out>
struct RGBGroup {
    __m128 gFromCb, bFromCb, rFromCr, gFromCr, scale, offset, lo, hi;
    __m128i alpha;
    explicit RGBGroup(const Writer444& w)
        : gFromCb(_mm_set1_ps(w.gFromCb)),
          bFromCb(_mm_set1_ps(w.bFromCb)),
          rFromCr(_mm_set1_ps(w.rFromCr)),
          gFromCr(_mm_set1_ps(w.gFromCr)),
          scale(_mm_set1_ps(w.rgbScale)),
          offset(_mm_set1_ps(w.rgbOffset + 0.5f)),
          lo(_mm_set1_ps(static_cast<float>(w.minSample))),
          hi(_mm_set1_ps(static_cast<float>(w.maxSample))),
          alpha(_mm_set1_epi32(sizeof(Out) == 1 ? (w.opaqueAlpha & 0xFFu) : w.opaqueAlpha)) {}

    __m128i sample(__m128 x) const { return floorClamp(scaleRGB(x, scale, offset), lo, hi); }
    template <typename Sample>
    void four(uint8_t* dst, const Sample* ys, const Sample* cbs, const Sample* crs) const {
        const __m128 y = normalizeLumaDouble(load4(ys));
        const __m128 cb = normalizeChromaDouble(load4(cbs));
        const __m128 cr = normalizeChromaDouble(load4(crs));
        const __m128 r = addWeighted(y, rFromCr, cr);
        const __m128 g = greenCbFirst(y, cb, cr, gFromCb, gFromCr);
        const __m128 b = addWeighted(y, bFromCb, cb);
        store4<Out>(dst, alpha, sample(r), sample(g), sample(b));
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
    Macroblock444Cut cut;
    if (!cutMacroblock444(w, mb, sizeof(Out), cut)) return;
    const Recipe<Out> group(w);
    HalfRow<Out, Recipe<Out>, Sample> half{group};
    forEachHalfRow444(cut, 4 * sizeof(Out), static_cast<const Sample*>(y),
                      static_cast<const Sample*>(cb), static_cast<const Sample*>(cr), half);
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
