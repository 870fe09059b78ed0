// SPDX-License-Identifier: BSD-2-Clause
// The format writer's row steps, in SSE2 where a row is long enough and one
// value at a time for the rest; both forms store the same values.
#include "writers/formats/rows.h"

#include <emmintrin.h>

#include <cstring>

namespace vintrel {

namespace {

inline void put(uint8_t* d, size_t i, uint8_t v) { d[i] = v; }
inline void put(uint8_t* d, size_t i, uint16_t v) { std::memcpy(d + 2 * i, &v, 2); }

inline __m128i loadu(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void storeu(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
inline void storel(void* p, __m128i v) { _mm_storel_epi64(static_cast<__m128i*>(p), v); }

// The even and the odd 16-bit words of two vectors (16 words), any values.
inline void splitWords(__m128i a, __m128i b, __m128i& even, __m128i& odd) {
    const auto gather = [](__m128i v) {
        v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 1, 2, 0));
        v = _mm_shufflehi_epi16(v, _MM_SHUFFLE(3, 1, 2, 0));
        return _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 1, 2, 0));  // evens | odds
    };
    const __m128i ga = gather(a), gb = gather(b);
    even = _mm_unpacklo_epi64(ga, gb);
    odd = _mm_unpackhi_epi64(ga, gb);
}

// The even and the odd bytes of two vectors (32 bytes).
inline void splitBytes(__m128i a, __m128i b, __m128i& even, __m128i& odd) {
    const __m128i low = _mm_set1_epi16(0x00FF);
    even = _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low));
    odd = _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
}

}  // namespace

void SplitCbYCrY(const uint8_t* src, uint32_t pixels, uint8_t* y, uint8_t* cb, uint8_t* cr) {
    uint32_t p = 0;
    // 16 pixels: 32 bytes in, 16 Y', 8 Cb and 8 Cr out.
    for (; p + 16 <= pixels; p += 16) {
        __m128i c, l;
        splitBytes(loadu(src + 2 * p), loadu(src + 2 * p + 16), c, l);
        storeu(y + p, l);
        __m128i b, r;
        splitBytes(c, c, b, r);
        storel(cb + p / 2, b);
        storel(cr + p / 2, r);
    }
    for (; p < pixels; ++p) {
        y[p] = src[2 * p + 1];
        if ((p & 1) == 0) {
            cb[p / 2] = src[2 * p];
            cr[p / 2] = src[2 * p + 2];
        }
    }
}

void SplitCbYCrY(const uint16_t* src, uint32_t pixels, uint8_t* y, uint8_t* cb, uint8_t* cr) {
    uint32_t p = 0;
    // 8 pixels: 16 words in, 8 Y', 4 Cb and 4 Cr out.
    for (; p + 8 <= pixels; p += 8) {
        __m128i c, l;
        splitWords(loadu(src + 2 * p), loadu(src + 2 * p + 8), c, l);
        storeu(y + 2 * p, l);
        __m128i b, r;
        splitWords(c, c, b, r);
        storel(cb + p, b);
        storel(cr + p, r);
    }
    for (; p < pixels; ++p) {
        put(y, p, src[2 * p + 1]);
        if ((p & 1) == 0) {
            put(cb, p / 2, src[2 * p]);
            put(cr, p / 2, src[2 * p + 2]);
        }
    }
}

namespace {

// The rounded mean of the chroma of two rows (b null: a's own) and the Y'
// values of both, one value at a time from pixel p on.
template <typename T>
inline void split420Tail(const T* a, const T* b, uint32_t p, uint32_t pixels, unsigned shift,
                         uint8_t* ya, uint8_t* yb, uint8_t* cb, uint8_t* cr) {
    const auto mean = [&](uint32_t i) {
        const uint32_t v = b ? (uint32_t(a[i]) + b[i] + 1) >> 1 : a[i];
        return T(v << shift);
    };
    for (; p < pixels; ++p) {
        put(ya, p, T(uint32_t(a[2 * p + 1]) << shift));
        if (b) put(yb, p, T(uint32_t(b[2 * p + 1]) << shift));
        if ((p & 1) == 0) {
            if (cr) {
                put(cb, p / 2, mean(2 * p));
                put(cr, p / 2, mean(2 * p + 2));
            } else {
                put(cb, p, mean(2 * p));
                put(cb, p + 1, mean(2 * p + 2));
            }
        }
    }
}

}  // namespace

void SplitCbYCrY420(const uint8_t* a, const uint8_t* b, uint32_t pixels, uint8_t* ya, uint8_t* yb,
                    uint8_t* cb, uint8_t* cr) {
    uint32_t p = 0;
    if (b) {
        for (; p + 16 <= pixels; p += 16) {
            __m128i ca, la, cbb, lb;
            splitBytes(loadu(a + 2 * p), loadu(a + 2 * p + 16), ca, la);
            splitBytes(loadu(b + 2 * p), loadu(b + 2 * p + 16), cbb, lb);
            storeu(ya + p, la);
            storeu(yb + p, lb);
            const __m128i c = _mm_avg_epu8(ca, cbb);  // (a + b + 1) >> 1
            if (cr) {
                __m128i u, v;
                splitBytes(c, c, u, v);
                storel(cb + p / 2, u);
                storel(cr + p / 2, v);
            } else {
                storeu(cb + p, c);
            }
        }
    }
    split420Tail(a, b, p, pixels, 0, ya, yb, cb, cr);
}

void SplitCbYCrY420(const uint16_t* a, const uint16_t* b, uint32_t pixels, unsigned shift,
                    uint8_t* ya, uint8_t* yb, uint8_t* cb, uint8_t* cr) {
    uint32_t p = 0;
    if (b) {
        const __m128i s = _mm_cvtsi32_si128(int(shift));
        for (; p + 8 <= pixels; p += 8) {
            __m128i ca, la, cbb, lb;
            splitWords(loadu(a + 2 * p), loadu(a + 2 * p + 8), ca, la);
            splitWords(loadu(b + 2 * p), loadu(b + 2 * p + 8), cbb, lb);
            storeu(ya + 2 * p, _mm_sll_epi16(la, s));
            storeu(yb + 2 * p, _mm_sll_epi16(lb, s));
            const __m128i c = _mm_sll_epi16(_mm_avg_epu16(ca, cbb), s);
            if (cr) {
                __m128i u, v;
                splitWords(c, c, u, v);
                storel(cb + p, u);
                storel(cr + p, v);
            } else {
                storeu(cb + 2 * p, c);
            }
        }
    }
    split420Tail(a, b, p, pixels, shift, ya, yb, cb, cr);
}

namespace {

template <typename T>
inline void splitAYCbCr(const T* src, uint32_t pixels, uint8_t* y, uint8_t* cb, uint8_t* cr,
                        uint8_t* alpha) {
    for (uint32_t p = 0; p < pixels; ++p) {
        if (alpha) put(alpha, p, src[4 * p]);
        put(y, p, src[4 * p + 1]);
        put(cb, p, src[4 * p + 2]);
        put(cr, p, src[4 * p + 3]);
    }
}

}  // namespace

void SplitAYCbCr(const uint8_t* src, uint32_t pixels, uint8_t* y, uint8_t* cb, uint8_t* cr,
                 uint8_t* alpha) {
    uint32_t p = 0;
    for (; p + 16 <= pixels; p += 16) {
        // A Y' | Cb Cr bytes, then A | Y' and Cb | Cr.
        __m128i ay0, cc0, ay1, cc1;
        splitWords(loadu(src + 4 * p), loadu(src + 4 * p + 16), ay0, cc0);
        splitWords(loadu(src + 4 * p + 32), loadu(src + 4 * p + 48), ay1, cc1);
        __m128i a, l, b, r;
        splitBytes(ay0, ay1, a, l);
        splitBytes(cc0, cc1, b, r);
        if (alpha) storeu(alpha + p, a);
        storeu(y + p, l);
        storeu(cb + p, b);
        storeu(cr + p, r);
    }
    splitAYCbCr(src + 4 * p, pixels - p, y + p, cb + p, cr + p, alpha ? alpha + p : nullptr);
}

void SplitAYCbCr(const uint16_t* src, uint32_t pixels, uint8_t* y, uint8_t* cb, uint8_t* cr,
                 uint8_t* alpha) {
    uint32_t p = 0;
    for (; p + 8 <= pixels; p += 8) {
        // A Y' pairs and Cb Cr pairs as 32-bit lanes, then each pair split.
        const __m128i v0 = loadu(src + 4 * p), v1 = loadu(src + 4 * p + 8);
        const __m128i v2 = loadu(src + 4 * p + 16), v3 = loadu(src + 4 * p + 24);
        const auto dwords = [](__m128i a, __m128i b, __m128i& even, __m128i& odd) {
            const __m128i ga = _mm_shuffle_epi32(a, _MM_SHUFFLE(3, 1, 2, 0));
            const __m128i gb = _mm_shuffle_epi32(b, _MM_SHUFFLE(3, 1, 2, 0));
            even = _mm_unpacklo_epi64(ga, gb);
            odd = _mm_unpackhi_epi64(ga, gb);
        };
        __m128i ay0, cc0, ay1, cc1;
        dwords(v0, v1, ay0, cc0);
        dwords(v2, v3, ay1, cc1);
        __m128i a, l, b, r;
        splitWords(ay0, ay1, a, l);
        splitWords(cc0, cc1, b, r);
        if (alpha) storeu(alpha + 2 * p, a);
        storeu(y + 2 * p, l);
        storeu(cb + 2 * p, b);
        storeu(cr + 2 * p, r);
    }
    splitAYCbCr(src + 4 * p, pixels - p, y + 2 * p, cb + 2 * p, cr + 2 * p,
                alpha ? alpha + 2 * p : nullptr);
}

void ReorderARGB(const uint8_t* src, uint32_t pixels, const FormatTraits& t, uint8_t* dst) {
    const bool bgr = t.rAt == 2;
    uint32_t p = 0;
    const __m128i zero = _mm_setzero_si128();
    const __m128i opaque = _mm_set1_epi32(t.opaque ? int(0xFF000000u) : 0);
    for (; p + 4 <= pixels; p += 4) {
        const __m128i v = loadu(src + 4 * p);  // A R G B per pixel
        __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
        if (bgr) {  // B G R A
            lo = _mm_shufflehi_epi16(_mm_shufflelo_epi16(lo, _MM_SHUFFLE(0, 1, 2, 3)),
                                     _MM_SHUFFLE(0, 1, 2, 3));
            hi = _mm_shufflehi_epi16(_mm_shufflelo_epi16(hi, _MM_SHUFFLE(0, 1, 2, 3)),
                                     _MM_SHUFFLE(0, 1, 2, 3));
        } else {  // R G B A
            lo = _mm_shufflehi_epi16(_mm_shufflelo_epi16(lo, _MM_SHUFFLE(0, 3, 2, 1)),
                                     _MM_SHUFFLE(0, 3, 2, 1));
            hi = _mm_shufflehi_epi16(_mm_shufflelo_epi16(hi, _MM_SHUFFLE(0, 3, 2, 1)),
                                     _MM_SHUFFLE(0, 3, 2, 1));
        }
        storeu(dst + 4 * p, _mm_or_si128(_mm_packus_epi16(lo, hi), opaque));
    }
    for (; p < pixels; ++p) {
        const uint8_t* s = src + 4 * p;
        uint8_t* d = dst + 4 * p;
        d[t.aAt] = t.opaque ? 255 : s[0];
        d[t.rAt] = s[1];
        d[t.gAt] = s[2];
        d[t.bAt] = s[3];
    }
}

void ReorderARGB(const uint16_t* src, uint32_t pixels, const FormatTraits& t, uint8_t* dst) {
    const bool bgr = t.rAt == 2;
    for (uint32_t p = 0; p < pixels; ++p) {
        __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + 4 * p));
        v = bgr ? _mm_shufflelo_epi16(v, _MM_SHUFFLE(0, 1, 2, 3))
                : _mm_shufflelo_epi16(v, _MM_SHUFFLE(0, 3, 2, 1));
        if (t.opaque) v = _mm_or_si128(v, _mm_set_epi32(0, 0, int(0xFFFF0000u), 0));
        storel(dst + 8 * p, v);
    }
}

void PackV210(const uint16_t* s, uint32_t words, uint8_t* dst) {
    uint32_t w = 0;
    // Four words (12 samples) at a time.
    for (; w + 4 <= words; w += 4) {
        uint32_t out[4];
        for (uint32_t i = 0; i < 4; ++i)
            out[i] = V210Word(s[3 * (w + i)], s[3 * (w + i) + 1], s[3 * (w + i) + 2]);
        std::memcpy(dst + 4 * w, out, 16);
    }
    for (; w < words; ++w) {
        const uint32_t v = V210Word(s[3 * w], s[3 * w + 1], s[3 * w + 2]);
        std::memcpy(dst + 4 * w, &v, 4);
    }
}

RGBConversion::RGBConversion(float weightGFromCb, float weightBFromCb, float weightRFromCr,
                             float weightGFromCr, float rgbScale, float rgbOffset, float largest) {
    const double scale = rgbScale;
    lumaScale = float(scale / 438.0);
    offset = float(scale * (224.0 / 438.0) + double(rgbOffset) + 0.5);
    rFromCr = float(scale * double(weightRFromCr) / 448.0);
    gFromCb = float(scale * double(weightGFromCb) / 448.0);
    gFromCr = float(scale * double(weightGFromCr) / 448.0);
    bFromCb = float(scale * double(weightBFromCb) / 448.0);
    top = largest;
}

void ConvertRGB(const RGBConversion& k, const float* y, const float* cb, const float* cr,
                const uint16_t* alpha, uint32_t pixels, const FormatTraits& t, uint8_t* dst) {
    const bool wide = t.bits > 8;
    const uint32_t opaque = uint32_t(k.top);
    uint32_t p = 0;
    const __m128 ls = _mm_set1_ps(k.lumaScale), off = _mm_set1_ps(k.offset);
    const __m128 rc = _mm_set1_ps(k.rFromCr), gb = _mm_set1_ps(k.gFromCb);
    const __m128 gr = _mm_set1_ps(k.gFromCr), bb = _mm_set1_ps(k.bFromCb);
    const __m128 zero = _mm_setzero_ps(), top = _mm_set1_ps(k.top);
    const auto value = [&](__m128 x) {
        return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(x, zero), top));
    };
    for (; p + 4 <= pixels; p += 4) {
        const __m128 vy = _mm_loadu_ps(y + p), vb = _mm_loadu_ps(cb + p), vr = _mm_loadu_ps(cr + p);
        const __m128 base = _mm_add_ps(_mm_mul_ps(vy, ls), off);
        __m128i ch[4];
        ch[t.rAt] = value(_mm_add_ps(base, _mm_mul_ps(vr, rc)));
        ch[t.gAt] = value(_mm_add_ps(_mm_add_ps(base, _mm_mul_ps(vb, gb)), _mm_mul_ps(vr, gr)));
        ch[t.bAt] = value(_mm_add_ps(base, _mm_mul_ps(vb, bb)));
        if (alpha && !t.opaque) {
            ch[t.aAt] = _mm_unpacklo_epi16(
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(alpha + p)), _mm_setzero_si128());
        } else {
            ch[t.aAt] = _mm_set1_epi32(int(opaque));
        }
        if (wide) {
            const __m128i lo = _mm_or_si128(ch[0], _mm_slli_epi32(ch[1], 16));
            const __m128i hi = _mm_or_si128(ch[2], _mm_slli_epi32(ch[3], 16));
            storeu(dst + 8 * p, _mm_unpacklo_epi32(lo, hi));
            storeu(dst + 8 * p + 16, _mm_unpackhi_epi32(lo, hi));
        } else {
            const __m128i v =
                _mm_or_si128(_mm_or_si128(ch[0], _mm_slli_epi32(ch[1], 8)),
                             _mm_or_si128(_mm_slli_epi32(ch[2], 16), _mm_slli_epi32(ch[3], 24)));
            storeu(dst + 4 * p, v);
        }
    }
    for (; p < pixels; ++p) {
        const float base = y[p] * k.lumaScale + k.offset;
        uint32_t ch[4];
        ch[t.rAt] = RGBValue(k, base + cr[p] * k.rFromCr);
        ch[t.gAt] = RGBValue(k, (base + cb[p] * k.gFromCb) + cr[p] * k.gFromCr);
        ch[t.bAt] = RGBValue(k, base + cb[p] * k.bFromCb);
        ch[t.aAt] = alpha && !t.opaque ? alpha[p] : opaque;
        for (uint32_t i = 0; i < 4; ++i) {
            if (wide)
                put(dst + 8 * p, i, uint16_t(ch[i]));
            else
                dst[4 * p + i] = uint8_t(ch[i]);
        }
    }
}

}  // namespace vintrel
