// Full-size kernels of the 4:4:4:4 writer (frames with alpha) for the AVX2
// path: float Y', Cb, Cr samples and the slice's alpha plane to A, R, G, B or
// A, Y', Cb, Cr pixels, bytes at 8 bits, native 16-bit words deeper.
//
// Each block row (one pixel row of one 8x8 quadrant) whose eight pixels are
// all visible goes through the group conversion: eight single-precision lanes,
// alpha scaled by the writer's float factor and rounded to nearest (taken as
// it stands where that factor is exactly 1). The visible pixels of any other
// block row (only macroblocks cut by the frame's right edge have them) go
// through the per-pixel conversion: colour normalisation in double precision,
// alpha scaled exactly in integers and rounded down. The two can store R, G,
// B or A values one apart; Y', Cb and Cr always agree.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "writers/4444/kernels4444.h"
#include "writers/common_avx2.h"
#include "writers/macroblock_cut.h"
#include "writers/prefetch.h"

namespace vintrel {
namespace avx2 {

namespace {

using AlphaWriter = Slice4444MacroblockWriter<1, float>;

enum class Coding { ARGB, AYCbCr };

// --- per-pixel conversion (scalar, explicit rounding instructions) ---------

struct PixelConstants {
    float lo, hi;  // minSample and maxSample as floats, for the clamp
    int32_t minSample, maxSample;
    uint32_t alphaNumerator;
    float ycbcrScale;
    float gFromCb, bFromCb, rFromCr, gFromCr, rgbScale, rangeOffset;
};

inline PixelConstants makePixelConstants(const AlphaWriter& w) {
    PixelConstants k;
    k.minSample = w.minSample;
    k.maxSample = w.maxSample;
    k.lo = static_cast<float>(w.minSample);
    k.hi = static_cast<float>(w.maxSample);
    k.alphaNumerator = static_cast<uint32_t>(w.maxSample);
    k.ycbcrScale = w.ycbcrScale;
    k.gFromCb = w.gFromCb;
    k.bFromCb = w.bFromCb;
    k.rFromCr = w.rFromCr;
    k.gFromCr = w.gFromCr;
    k.rgbScale = w.rgbScale;
    k.rangeOffset = w.rgbOffset + 0.5f;
    return k;
}

// floor(x) clamped to [minSample, maxSample]; NaN gives minSample. The clamp
// is done in float so no conversion sees an out-of-range value.
inline uint32_t pixelFloorClamp(const PixelConstants& k, float x) {
    const __m128 v = _mm_set_ss(x);
    const float d = _mm_cvtss_f32(_mm_round_ss(v, v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
    if (!(d >= k.lo)) return static_cast<uint32_t>(k.minSample);
    if (d >= k.hi) return static_cast<uint32_t>(k.maxSample);
    return static_cast<uint32_t>(_mm_cvttss_si32(_mm_set_ss(d)));
}

inline uint32_t pixelYCbCr(const PixelConstants& k, float v) {
    return pixelFloorClamp(k, scaleYCbCrFused(v, k.ycbcrScale));
}

inline void pixelRGB(const PixelConstants& k, float vY, float vCb, float vCr, uint32_t out[3]) {
    float r, g, b;
    convertRGBFused<Normalization::Double>(vY, vCb, vCr, false, k.gFromCb, k.bFromCb, k.rFromCr,
                                           k.gFromCr, r, g, b);
    out[0] = pixelFloorClamp(k, fmaS(r, k.rgbScale, k.rangeOffset));
    out[1] = pixelFloorClamp(k, fmaS(g, k.rgbScale, k.rangeOffset));
    out[2] = pixelFloorClamp(k, fmaS(b, k.rgbScale, k.rangeOffset));
}

// Exact floor(a * maxSample / divisor); an 8-bit plane value above 255 gives a
// quotient above maxSample, of which the store keeps the low bits.
template <bool Alpha16>
inline uint32_t pixelAlpha(const PixelConstants& k, uint16_t a) {
    return static_cast<uint32_t>(a) * k.alphaNumerator / (Alpha16 ? 65535u : 255u);
}

template <Coding C, bool Alpha16, bool Deep>
inline void convertPixels(const PixelConstants& k, const float* y, const float* cb,
                          const float* cr, const uint16_t* alpha, uint8_t* dst, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t v[4];
        v[0] = pixelAlpha<Alpha16>(k, alpha[i]);
        if (C == Coding::ARGB) {
            pixelRGB(k, y[i], cb[i], cr[i], v + 1);
        } else {
            v[1] = pixelYCbCr(k, y[i]);
            v[2] = pixelYCbCr(k, cb[i]);
            v[3] = pixelYCbCr(k, cr[i]);
        }
        // Low 16 bits or low 8 bits of each value; the caller's buffer need
        // not be aligned.
        if (Deep) {
            const uint16_t words[4] = {static_cast<uint16_t>(v[0]), static_cast<uint16_t>(v[1]),
                                       static_cast<uint16_t>(v[2]), static_cast<uint16_t>(v[3])};
            std::memcpy(dst + 8 * static_cast<size_t>(i), words, sizeof words);
        } else {
            const uint8_t bytes[4] = {static_cast<uint8_t>(v[0]), static_cast<uint8_t>(v[1]),
                                      static_cast<uint8_t>(v[2]), static_cast<uint8_t>(v[3])};
            std::memcpy(dst + 4 * static_cast<size_t>(i), bytes, sizeof bytes);
        }
    }
}

// --- group conversion (eight lanes) ---------------------------------------

struct GroupConstants {
    RGBWeights weights;
    __m256 alphaScale, half, top;
    __m256 ycbcrScale;
    __m256 rgbScale, rgbOffset;
    __m256i maxSample;   // maxSample in every 32-bit lane
    __m256i lowByte;     // 0xFF in every 32-bit lane
    __m256i pixelOrder;  // byte shuffle from planar AAAA RRRR GGGG BBBB to ARGB
    explicit GroupConstants(const AlphaWriter& w) : weights(w) {}
};

template <bool Alpha16, bool Deep>
inline GroupConstants makeGroupConstants(const AlphaWriter& w) {
    GroupConstants g(w);
    g.alphaScale = _mm256_set1_ps(Alpha16 ? w.alpha16Scale : w.alpha8Scale);
    g.half = _mm256_set1_ps(0.5f);
    // Upper float bound before truncation: maxSample for words, the byte
    // range for bytes (where maxSample is 255).
    g.top = _mm256_set1_ps(Deep ? w.maxSampleFloat : 255.0f);
    g.ycbcrScale = _mm256_set1_ps(w.ycbcrScale);
    g.rgbScale = _mm256_set1_ps(w.rgbScale);
    g.rgbOffset = _mm256_set1_ps(w.rgbOffset);
    g.maxSample = _mm256_set1_epi32(w.maxSample);
    g.lowByte = _mm256_set1_epi32(0xFF);
    g.pixelOrder = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,  //
                                    0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    return g;
}

// floor(x) limited to [0, top], the lower limit left to the saturating packs
// that follow every use. top is the first operand of the minimum, so NaN
// passes through it; NaN, values of -1 and below and values too large for the
// conversion give a negative integer (the indefinite value for the last two),
// which the packs turn into 0, and a value in (-1, 0) truncates to 0. A
// value in [0, top] truncates to its floor.
inline __m256i floorLimit(const GroupConstants& g, __m256 x) {
    return _mm256_cvttps_epi32(_mm256_min_ps(g.top, x));
}

inline __m256i groupYCbCr(const GroupConstants& g, __m256 v) {
    return floorLimit(g, scaleYCbCrFused(v, g.ycbcrScale));
}

// X * rgbScale + rgbOffset with one rounding, then + 0.5 with a second.
inline __m256i groupRange(const GroupConstants& g, __m256 x) {
    return floorLimit(g, _mm256_add_ps(_mm256_fmadd_ps(x, g.rgbScale, g.rgbOffset), g.half));
}

// UnitAlpha: the alpha scale is exactly 1 (16-bit alpha at 16 bits, 8-bit
// alpha at 8 bits). a * 1 + 0.5 then truncates to a for every 16-bit a, so
// the plane values are the alpha samples as they stand.
template <Coding C, bool Alpha16, bool Deep, bool UnitAlpha>
inline void convertGroup(const GroupConstants& g, const float* ys, const float* cbs,
                         const float* crs, const uint16_t* alpha, uint8_t* dst) {
    const __m256 vY = _mm256_loadu_ps(ys);
    const __m256 vCb = _mm256_loadu_ps(cbs);
    const __m256 vCr = _mm256_loadu_ps(crs);
    __m256i a = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(alpha)));
    if (!UnitAlpha) {
        // a * scale + 0.5 is at least 0.5 and below 2^31: truncation is the
        // floor. Words are limited to maxSample, which a scale of 1 never
        // exceeds (the scale is 1 for words only at 16 bits).
        a = _mm256_cvttps_epi32(_mm256_fmadd_ps(_mm256_cvtepi32_ps(a), g.alphaScale, g.half));
        if (Deep) a = _mm256_min_epi32(a, g.maxSample);
    }

    __m256i c0, c1, c2;
    if (C == Coding::ARGB) {
        __m256 r, gr, b;
        g.weights.convert<Normalization::Single>(vY, vCb, vCr, true, r, gr, b);
        c0 = groupRange(g, r);
        c1 = groupRange(g, gr);
        c2 = groupRange(g, b);
    } else {
        c0 = groupYCbCr(g, vY);
        c1 = groupYCbCr(g, vCb);
        c2 = groupYCbCr(g, vCr);
    }

    if (Deep) {
        // Saturating packs give lanes [A0-3 C0 0-3 | A4-7 C0 4-7] and the same
        // for the last two components, every word within [0, maxSample]; two
        // interleaves put each pixel's words together.
        const __m256i ac = _mm256_packus_epi32(a, c0);
        const __m256i cc = _mm256_packus_epi32(c1, c2);
        const __m256i t0 = _mm256_unpacklo_epi16(ac, cc);  // A c1 A c1 ...
        const __m256i t1 = _mm256_unpackhi_epi16(ac, cc);  // c0 c2 c0 c2 ...
        const __m256i p0 = _mm256_unpacklo_epi16(t0, t1);  // pixels 0, 1 | 4, 5
        const __m256i p1 = _mm256_unpackhi_epi16(t0, t1);  // pixels 2, 3 | 6, 7
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_permute2x128_si256(p0, p1, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32),
                            _mm256_permute2x128_si256(p0, p1, 0x31));
    } else {
        // The alpha byte is the low 8 bits of its integer; colour is at most
        // 255 or negative, which the signed then unsigned saturating packs
        // turn into 0.
        a = _mm256_and_si256(a, g.lowByte);
        const __m256i ac = _mm256_packs_epi32(a, c0);
        const __m256i cc = _mm256_packs_epi32(c1, c2);
        const __m256i planar = _mm256_packus_epi16(ac, cc);  // per lane: 4 A, 4 c0, 4 c1, 4 c2
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst),
                            _mm256_shuffle_epi8(planar, g.pixelOrder));
    }
}

// --- the macroblock -------------------------------------------------------

template <Coding C, bool Alpha16, bool Deep, bool UnitAlpha>
inline void writeMacroblock4444(const AlphaWriter& w, uint32_t mbIndexInSlice, const void* yv,
                                const void* cbv, const void* crv, const uint16_t* alphaPlane) {
    const size_t bytesPerPixel = Deep ? 8 : 4;
    MacroblockCut cut;
    if (!cutMacroblock(w, mbIndexInSlice, 16, bytesPerPixel, cut)) return;
    const uint32_t leftCols = cut.leftColumns(8), rightCols = cut.rightColumns(8);

    const float* y = static_cast<const float*>(yv);
    const float* cb = static_cast<const float*>(cbv);
    const float* cr = static_cast<const float*>(crv);
    const uint16_t* const alphaBase = alphaPlane + 16u * static_cast<size_t>(mbIndexInSlice);

    const PixelConstants pk = makePixelConstants(w);
    const GroupConstants gk = makeGroupConstants<Alpha16, Deep>(w);

    for (uint32_t r = 0; r < cut.rows; ++r) {
        uint8_t* const dst = cut.row(r);
        prefetchAhead<Deep ? 128 : 64>(dst);
        const uint16_t* const alpha = alphaBase + static_cast<size_t>(r) * w.alphaRowStride;
        const size_t rowInBlock = 8 * static_cast<size_t>(r & 7);
        const bool bottom = r >= 8;
        // Luma blocks TL, TR, BL, BR; chroma blocks TL, BL, TR, BR.
        const size_t yLeft = (bottom ? 128 : 0) + rowInBlock;
        const size_t yRight = (bottom ? 192 : 64) + rowInBlock;
        const size_t cLeft = (bottom ? 64 : 0) + rowInBlock;
        const size_t cRight = (bottom ? 192 : 128) + rowInBlock;

        if (leftCols == 8)
            convertGroup<C, Alpha16, Deep, UnitAlpha>(gk, y + yLeft, cb + cLeft, cr + cLeft, alpha,
                                                      dst);
        else
            convertPixels<C, Alpha16, Deep>(pk, y + yLeft, cb + cLeft, cr + cLeft, alpha, dst,
                                            leftCols);
        if (rightCols == 8)
            convertGroup<C, Alpha16, Deep, UnitAlpha>(gk, y + yRight, cb + cRight, cr + cRight,
                                                      alpha + 8, dst + 8 * bytesPerPixel);
        else if (rightCols != 0)
            convertPixels<C, Alpha16, Deep>(pk, y + yRight, cb + cRight, cr + cRight, alpha + 8,
                                            dst + 8 * bytesPerPixel, rightCols);
    }
}

template <Coding C, bool Alpha16, bool Deep>
void writeMacroblock4444(const Writer* writer, uint32_t mbIndexInSlice, const void* y,
                         const void* cb, const void* cr, const uint16_t* alphaPlane) {
    const AlphaWriter& w = *static_cast<const AlphaWriter*>(writer);
    // Calls the decoder never makes (reduced size, no alpha plane, a
    // macroblock at or past the right edge) write nothing.
    if (w.output.downscaleLog2 != 0 || alphaPlane == nullptr) return;
    if ((Alpha16 ? w.alpha16Scale : w.alpha8Scale) == 1.0f)
        writeMacroblock4444<C, Alpha16, Deep, true>(w, mbIndexInSlice, y, cb, cr, alphaPlane);
    else
        writeMacroblock4444<C, Alpha16, Deep, false>(w, mbIndexInSlice, y, cb, cr, alphaPlane);
}

}  // namespace

VINTREL_DEFINE_KERNEL(Write4444ARGBU16A16, writeMacroblock4444<Coding::ARGB, true, true>)
VINTREL_DEFINE_KERNEL(Write4444ARGBU16A8, writeMacroblock4444<Coding::ARGB, false, true>)
VINTREL_DEFINE_KERNEL(Write4444AYCbCrU16A16, writeMacroblock4444<Coding::AYCbCr, true, true>)
VINTREL_DEFINE_KERNEL(Write4444AYCbCrU16A8, writeMacroblock4444<Coding::AYCbCr, false, true>)
VINTREL_DEFINE_KERNEL(Write4444ARGBU8A16, writeMacroblock4444<Coding::ARGB, true, false>)
VINTREL_DEFINE_KERNEL(Write4444ARGBU8A8, writeMacroblock4444<Coding::ARGB, false, false>)
VINTREL_DEFINE_KERNEL(Write4444AYCbCrU8A16, writeMacroblock4444<Coding::AYCbCr, true, false>)
VINTREL_DEFINE_KERNEL(Write4444AYCbCrU8A8, writeMacroblock4444<Coding::AYCbCr, false, false>)

}  // namespace avx2
}  // namespace vintrel
