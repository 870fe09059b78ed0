// SPDX-License-Identifier: BSD-2-Clause
// The format writer's AVX2 steps (writers/formats/direct.h): eight values a
// vector. Y'CbCr values by the fused recipe of the AVX2 packed kernels,
// R'G'B' with fused multiply-adds: t = fma(y, lumaScale, offset), then
// fma(chroma, weight, t) (G: the Cb term first), clamped to [0, top] and
// truncated.
#include <immintrin.h>

#include <cstring>

#include "writers/common_avx2.h"
#include "writers/formats/direct.h"
#include "writers/formats/direct_stores.h"
#include "writers/prefetch.h"

namespace vintrel {
namespace avx2 {

namespace {

inline __m256i recipeSamples(const YCbCrFusedRecipe& k, const float* p) {
    return k.sample(_mm256_loadu_ps(p));
}

// Eight 32-bit values in [0, 65535] to eight words.
inline __m128i words8(__m256i v) {
    return _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}
// Sixteen words (two vectors of eight) in order.
inline __m256i words16(__m256i a, __m256i b) {
    return _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xD8);
}

// Stores the first n values of 16 (words when wide, else bytes); the whole
// vector when n is 16.
inline void storeValues(uint8_t* d, __m256i words, unsigned n, bool wide) {
    if (wide) {
        if (n == 16) return _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), words);
        alignas(32) uint8_t tmp[32];
        _mm256_store_si256(reinterpret_cast<__m256i*>(tmp), words);
        std::memcpy(d, tmp, 2 * n);
        return;
    }
    const __m128i bytes =
        _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
    if (n == 16) return _mm_storeu_si128(reinterpret_cast<__m128i*>(d), bytes);
    alignas(16) uint8_t tmp[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(tmp), bytes);
    std::memcpy(d, tmp, n);
}

// The value operations of the planar steps (direct_planar_body.h).
struct PlanarOps {
    using Recipe = YCbCrFusedRecipe;
    using Luma = __m256i;
    static Luma luma(const Recipe& k, const float* yl, const float* yr) {
        return words16(recipeSamples(k, yl), recipeSamples(k, yr));
    }
    static Luma shifted(Luma v, __m128i s) { return _mm256_sll_epi16(v, s); }
    static void storeLuma(uint8_t* d, Luma v, unsigned n, bool wide) { storeValues(d, v, n, wide); }
    static __m128i chroma(const Recipe& k, const float* p) { return words8(recipeSamples(k, p)); }
    static void storePairs(uint8_t* d, __m128i u, __m128i v, unsigned n, bool wide) {
        storeValues(d, _mm256_set_m128i(_mm_unpackhi_epi16(u, v), _mm_unpacklo_epi16(u, v)), n,
                    wide);
    }
};

}  // namespace

#include "writers/formats/direct_planar_body.h"

namespace {

// R'G'B' of eight pixels as 32-bit lanes: each value clamped above to top
// (its first operand, so that NaN passes), truncated; values below 0 and NaN
// (the integer indefinite value) go to 0 in the unsigned saturating packs
// that store them, which also leave every value at or below top.
struct RGBLanes {
    __m256 ls, off, rc, gb, gr, bb, top;
    explicit RGBLanes(const RGBConversion& k)
        : ls(_mm256_set1_ps(k.lumaScale)),
          off(_mm256_set1_ps(k.offset)),
          rc(_mm256_set1_ps(k.rFromCr)),
          gb(_mm256_set1_ps(k.gFromCb)),
          gr(_mm256_set1_ps(k.gFromCr)),
          bb(_mm256_set1_ps(k.bFromCb)),
          top(_mm256_set1_ps(k.top)) {}
    __m256i value(__m256 x) const { return _mm256_cvttps_epi32(_mm256_min_ps(top, x)); }
    void convert(__m256 y, __m256 cb, __m256 cr, __m256i& r, __m256i& g, __m256i& b) const {
        const __m256 t = _mm256_fmadd_ps(y, ls, off);
        r = value(_mm256_fmadd_ps(cr, rc, t));
        g = value(_mm256_fmadd_ps(cr, gr, _mm256_fmadd_ps(cb, gb, t)));
        b = value(_mm256_fmadd_ps(cb, bb, t));
    }
};

// Eight pixels (channels as 32-bit lanes) in the format's order, 32 bytes or
// 64 bytes into out.
template <bool Wide, bool BGR>
inline void packPixels(uint8_t* out, __m256i r, __m256i g, __m256i b, __m256i a) {
    const __m256i c0 = BGR ? b : r, c2 = BGR ? r : b;
    if (Wide) {
        // Words c0 g | c2 a per lane, then the pixels' four words together.
        const __m256i c0g = _mm256_packus_epi32(c0, g), c2a = _mm256_packus_epi32(c2, a);
        const __m256i lo = _mm256_unpacklo_epi16(c0g, _mm256_srli_si256(c0g, 8));
        const __m256i hi = _mm256_unpacklo_epi16(c2a, _mm256_srli_si256(c2a, 8));
        const __m256i p0 = _mm256_unpacklo_epi32(lo, hi), p1 = _mm256_unpackhi_epi32(lo, hi);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                            _mm256_permute2x128_si256(p0, p1, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32),
                            _mm256_permute2x128_si256(p0, p1, 0x31));
    } else {
        // Bytes c0 0-3, g 0-3, c2 0-3, a 0-3 per lane, transposed.
        const __m256i bytes =
            _mm256_packus_epi16(_mm256_packus_epi32(c0, g), _mm256_packus_epi32(c2, a));
        const __m256i order =
            _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1,
                             5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_shuffle_epi8(bytes, order));
    }
}

// The first n of eight pixels.
template <bool Wide, bool BGR>
inline void storePixels(uint8_t* d, __m256i r, __m256i g, __m256i b, __m256i a, unsigned n) {
    if (n == 8) return packPixels<Wide, BGR>(d, r, g, b, a);
    alignas(32) uint8_t tmp[64];
    packPixels<Wide, BGR>(tmp, r, g, b, a);
    std::memcpy(d, tmp, size_t(n) * (Wide ? 8 : 4));
}

inline __m256i alphaLanes(const uint16_t* a) {
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)));
}

template <bool Wide, bool BGR, bool Alpha>
void rgb422(const RGBConversion& k, const float* y, const float* cb, const float* cr,
            const uint16_t* alpha, uint8_t* dst, ptrdiff_t pitch, uint32_t columns, uint32_t rows,
            const ChromaColumn* next) {
    const RGBLanes lanes(k);
    const __m256i opaque = _mm256_set1_epi32(int(k.top));
    // Each chroma sample's right neighbour; the last one's is the next
    // macroblock's, or none.
    const __m256i right = _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 7);
    const __m256 half = _mm256_set1_ps(0.5f);
    constexpr size_t kPixelBytes = Wide ? 8 : 4;
    for (uint32_t r = 0; r < rows; ++r) {
        const Row422 row(y, cb, cr, r);
        uint8_t* d = dst + pitch * ptrdiff_t(r);
        prefetchAhead(d, 16 * kPixelBytes);
        // Chroma of the row's 16 pixels: even ones their own, odd ones the
        // mean with the next sample.
        const auto up = [&](const float* c, const float* after, __m256& lo, __m256& hi) {
            const __m256 v = _mm256_loadu_ps(c);
            __m256 n = _mm256_permutevar8x32_ps(v, right);
            if (after) n = _mm256_blend_ps(n, _mm256_broadcast_ss(after + r), 0x80);
            __m256 m = _mm256_mul_ps(_mm256_add_ps(v, n), half);
            // With no neighbour the last pixel keeps its own sample.
            if (!after) m = _mm256_blend_ps(m, v, 0x80);
            const __m256 l = _mm256_unpacklo_ps(v, m), h = _mm256_unpackhi_ps(v, m);
            lo = _mm256_permute2f128_ps(l, h, 0x20);
            hi = _mm256_permute2f128_ps(l, h, 0x31);
        };
        __m256 bl, br, rl, rr;
        up(row.cb, next ? next->cb : nullptr, bl, br);
        up(row.cr, next ? next->cr : nullptr, rl, rr);
        const uint16_t* a = Alpha ? alpha + 16 * size_t(r) : nullptr;
        __m256i R, G, B;
        lanes.convert(_mm256_loadu_ps(row.yl), bl, rl, R, G, B);
        if (columns == 16) {
            packPixels<Wide, BGR>(d, R, G, B, Alpha ? alphaLanes(a) : opaque);
            lanes.convert(_mm256_loadu_ps(row.yr), br, rr, R, G, B);
            packPixels<Wide, BGR>(d + 8 * kPixelBytes, R, G, B, Alpha ? alphaLanes(a + 8) : opaque);
            continue;
        }
        storePixels<Wide, BGR>(d, R, G, B, Alpha ? alphaLanes(a) : opaque,
                               columns < 8 ? columns : 8);
        if (columns > 8) {
            lanes.convert(_mm256_loadu_ps(row.yr), br, rr, R, G, B);
            storePixels<Wide, BGR>(d + 8 * kPixelBytes, R, G, B, Alpha ? alphaLanes(a + 8) : opaque,
                                   columns - 8);
        }
    }
}

template <bool Wide, bool BGR>
void rgbColumn(const RGBConversion& k, bool opaque, const float* y, const float* cb,
               const float* cr, const uint16_t* alpha, uint32_t n, uint8_t* dst, ptrdiff_t pitch) {
    const RGBLanes lanes(k);
    alignas(32) float ys[16] = {}, bs[16] = {}, rs[16] = {};
    alignas(32) uint16_t as[16];
    for (uint32_t i = 0; i < 16; ++i) as[i] = uint16_t(k.top);
    std::memcpy(ys, y, 4 * size_t(n));
    std::memcpy(bs, cb, 4 * size_t(n));
    std::memcpy(rs, cr, 4 * size_t(n));
    if (alpha && !opaque) std::memcpy(as, alpha, 2 * size_t(n));
    alignas(32) uint8_t pixels[16 * 8];
    constexpr size_t kPixelBytes = Wide ? 8 : 4;
    for (unsigned half = 0; half < 2; ++half) {
        __m256i R, G, B;
        lanes.convert(_mm256_load_ps(ys + 8 * half), _mm256_load_ps(bs + 8 * half),
                      _mm256_load_ps(rs + 8 * half), R, G, B);
        packPixels<Wide, BGR>(pixels + 8 * half * kPixelBytes, R, G, B, alphaLanes(as + 8 * half));
    }
    for (uint32_t i = 0; i < n; ++i)
        std::memcpy(dst + pitch * ptrdiff_t(i), pixels + i * kPixelBytes, kPixelBytes);
}

}  // namespace

void StoreRGB422(const RGBConversion& k, const FormatTraits& t, const float* y, const float* cb,
                 const float* cr, const uint16_t* alpha, uint8_t* dst, ptrdiff_t pitch,
                 uint32_t columns, uint32_t rows, const ChromaColumn* next) {
    const bool wide = t.bits > 8, bgr = t.rAt == 2, a = alpha && !t.opaque;
#define VINTREL_RGB422(W, B, A)          \
    if (wide == W && bgr == B && a == A) \
        return rgb422<W, B, A>(k, y, cb, cr, alpha, dst, pitch, columns, rows, next);
    VINTREL_RGB422(false, false, false)
    VINTREL_RGB422(false, false, true)
    VINTREL_RGB422(false, true, false)
    VINTREL_RGB422(false, true, true)
    VINTREL_RGB422(true, false, false)
    VINTREL_RGB422(true, false, true)
    VINTREL_RGB422(true, true, false)
    VINTREL_RGB422(true, true, true)
#undef VINTREL_RGB422
}

void StoreRGBColumn(const RGBConversion& k, const FormatTraits& t, const float* y, const float* cb,
                    const float* cr, const uint16_t* alpha, uint32_t n, uint8_t* dst,
                    ptrdiff_t pitch) {
    const bool wide = t.bits > 8, bgr = t.rAt == 2;
    if (wide)
        return bgr ? rgbColumn<true, true>(k, t.opaque, y, cb, cr, alpha, n, dst, pitch)
                   : rgbColumn<true, false>(k, t.opaque, y, cb, cr, alpha, n, dst, pitch);
    return bgr ? rgbColumn<false, true>(k, t.opaque, y, cb, cr, alpha, n, dst, pitch)
               : rgbColumn<false, false>(k, t.opaque, y, cb, cr, alpha, n, dst, pitch);
}

void PackV210Words(const uint16_t* s, uint32_t words, uint8_t* dst) {
    // Four words from 12 samples, per 128-bit lane: the pairs (s0, s1),
    // (s3, s4), (s6, s7), (s9, s10) as s + 1024 s' by a multiply-add of
    // words, the third samples shifted into bits 20-29. A lane reads s0-s7
    // and s4-s11 of its 12.
    const __m256i pairsLo = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(0, 1, 2, 3, 6, 7, 8, 9, 12, 13, 14, 15, -1, -1, -1, -1));
    const __m256i pairsHi = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 10, 11, 12, 13));
    const __m256i thirdLo = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(4, 5, -1, -1, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
    const __m256i thirdHi = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 8, 9, -1, -1, 14, 15, -1, -1));
    const __m256i weights = _mm256_set1_epi32(1 | (1024 << 16));
    const auto load2 = [](const uint16_t* a, const uint16_t* b) {
        return _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), 1);
    };
    const auto pack = [&](__m256i lo, __m256i hi) {
        const __m256i pairs =
            _mm256_or_si256(_mm256_shuffle_epi8(lo, pairsLo), _mm256_shuffle_epi8(hi, pairsHi));
        const __m256i third =
            _mm256_or_si256(_mm256_shuffle_epi8(lo, thirdLo), _mm256_shuffle_epi8(hi, thirdHi));
        return _mm256_or_si256(_mm256_madd_epi16(pairs, weights), _mm256_slli_epi32(third, 20));
    };
    const auto eight = [&](uint32_t w) {
        const uint16_t* p = s + 3 * w;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * size_t(w)),
                            pack(load2(p, p + 12), load2(p + 4, p + 16)));
    };
    uint32_t w = 0;
    for (; w + 8 <= words; w += 8) eight(w);
    // The last words of a run of eight or more: the eight that end there,
    // again over words already stored (the same values).
    if (w < words && words >= 8) return eight(words - 8);
    if (w + 4 <= words) {
        const uint16_t* p = s + 3 * w;
        const __m256i v =
            pack(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                 _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * size_t(w)),
                         _mm256_castsi256_si128(v));
        w += 4;
    }
    for (; w < words; ++w) {
        const uint32_t v =
            (s[3 * w] & 0x3FFu) | (s[3 * w + 1] & 0x3FFu) << 10 | (s[3 * w + 2] & 0x3FFu) << 20;
        std::memcpy(dst + 4 * size_t(w), &v, 4);
    }
}

void CopyFloats(float* dst, const float* src, size_t n) {
    for (size_t i = 0; i < n; i += 16) {
        const __m256 a = _mm256_loadu_ps(src + i), b = _mm256_loadu_ps(src + i + 8);
        _mm256_store_ps(dst + i, a);
        _mm256_store_ps(dst + i + 8, b);
    }
}

}  // namespace avx2
}  // namespace vintrel
