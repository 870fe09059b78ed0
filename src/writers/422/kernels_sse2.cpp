// The "CbY'CrY'" kernels of the SSE2 4:2:2 writer, full and reduced size.
//
// Every sample is ((v + 256) * ycbcrScale) + 0.5 with the product and the sum
// rounded separately, rounded down and clamped to [minSample, maxSample]. The
// clamp is done in float before the conversion: on [0, maxSample] truncation
// equals rounding down, a value below 0 (or NaN) stores minSample (always 0)
// and a value above maxSample stores maxSample, which is what floor-then-clamp
// gives, without a per-sample call and without an out-of-range conversion.
//
// A row of a macroblock stores 2 x (visible columns) samples: pixel pairs Cb,
// Y', Cr, Y', and an unpaired last pixel as Cb, Y'. Complete runs are stored
// with vector stores; a cut row is converted into a local buffer and copied
// sample by sample, so nothing right of the view's width is touched.
#include <emmintrin.h>

#include <cstring>

#include "writers/422/kernels422.h"
#include "writers/422/kernels_layout.h"
#include "writers/common_sse2.h"
#include "writers/prefetch.h"

namespace vintrel {
namespace sse2 {

namespace {

// Per-call constants of the sample conversion.
struct Conv {
    __m128 scale;
    __m128 maxF;
    float scaleScalar;
    float maxScalar;
    explicit Conv(const Writer* w)
        : scale(_mm_set1_ps(w->ycbcrScale)),
          maxF(_mm_set1_ps(w->maxSampleFloat)),
          scaleScalar(w->ycbcrScale),
          maxScalar(w->maxSampleFloat) {}
};

inline __m128i convert4(__m128 v, const Conv& k) {
    __m128 t = scaleYCbCr(v, k.scale);
    t = _mm_max_ps(t, _mm_setzero_ps());  // maxps returns its second operand for NaN
    t = _mm_min_ps(t, k.maxF);
    return _mm_cvttps_epi32(t);
}

inline uint32_t convert1(float v, const Conv& k) {
    return clampTruncate1(scaleYCbCr(v, k.scaleScalar), k.maxScalar);
}

// Signed 16-bit samples to floats, exactly.
inline void widen(__m128i x, __m128& lo, __m128& hi) {
    lo = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16));
    hi = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(x, x), 16));
}

// Converted samples (each in [0, 65535]) to words. SSE2 packs with signed
// saturation only, so the values are moved into the signed range and back.
inline __m128i packWords(__m128i a, __m128i b) {
    const __m128i bias = _mm_set1_epi32(32768);
    const __m128i p = _mm_packs_epi32(_mm_sub_epi32(a, bias), _mm_sub_epi32(b, bias));
    return _mm_xor_si128(p, _mm_set1_epi16(static_cast<short>(0x8000)));
}
inline __m128i packBytes(__m128i a, __m128i b, __m128i c, __m128i d) {
    return _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
}

// Stores of converted samples in output order, per output width.
template <typename Out>
struct Sink;

template <>
struct Sink<uint16_t> {
    static void store16(uint8_t* d, __m128i a, __m128i b, __m128i c, __m128i e) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), packWords(a, b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), packWords(c, e));
    }
    static void store8(uint8_t* d, __m128i a, __m128i b) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), packWords(a, b));
    }
};

template <>
struct Sink<uint8_t> {
    static void store16(uint8_t* d, __m128i a, __m128i b, __m128i c, __m128i e) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), packBytes(a, b, c, e));
    }
    static void store8(uint8_t* d, __m128i a, __m128i b) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d), packBytes(a, b, a, b));
    }
};

// Interleaves 4 Cb, 8 Y' (yA then yB, four each) and 4 Cr into the 16 samples
// of four pixel pairs, Cb Y' Cr Y'.
inline void interleaveRun(const float* cb, const float* yA, const float* yB, const float* cr,
                          __m128 s[4]) {
    const __m128 b = _mm_loadu_ps(cb), r = _mm_loadu_ps(cr);
    const __m128 ya = _mm_loadu_ps(yA), yb = _mm_loadu_ps(yB);
    const __m128 clo = _mm_unpacklo_ps(b, r), chi = _mm_unpackhi_ps(b, r);
    s[0] = _mm_unpacklo_ps(clo, ya);
    s[1] = _mm_unpackhi_ps(clo, ya);
    s[2] = _mm_unpacklo_ps(chi, yb);
    s[3] = _mm_unpackhi_ps(chi, yb);
}
inline void interleaveRun(const int16_t* cb, const int16_t* yA, const int16_t* yB,
                          const int16_t* cr, __m128 s[4]) {
    const __m128i c = _mm_unpacklo_epi16(load64(cb), load64(cr));
    const __m128i y = _mm_unpacklo_epi64(load64(yA), load64(yB));
    widen(_mm_unpacklo_epi16(c, y), s[0], s[1]);
    widen(_mm_unpackhi_epi16(c, y), s[2], s[3]);
}

// One run of 8 pixels (16 samples) from 4 Cb, 8 Y' and 4 Cr samples.
template <typename Out, typename In>
inline void writeRun(const Conv& k, const In* cb, const In* yA, const In* yB, const In* cr,
                     uint8_t* d) {
    __m128 s[4];
    interleaveRun(cb, yA, yB, cr, s);
    Sink<Out>::store16(d, convert4(s[0], k), convert4(s[1], k), convert4(s[2], k),
                       convert4(s[3], k));
}

inline void Write422CbYCrYRunU16(const Conv& k, const float* cb, const float* y, const float* cr,
                                 uint8_t* d) {
    writeRun<uint16_t>(k, cb, y, y + 4, cr, d);
}
inline void Write422CbYCrYRunU8(const Conv& k, const float* cb, const float* y, const float* cr,
                                uint8_t* d) {
    writeRun<uint8_t>(k, cb, y, y + 4, cr, d);
}
inline void Write422CbYCrYRunU16FromInt16(const Conv& k, const int16_t* cb, const int16_t* y,
                                          const int16_t* cr, uint8_t* d) {
    writeRun<uint16_t>(k, cb, y, y + 4, cr, d);
}
inline void Write422CbYCrYRunU8FromInt16(const Conv& k, const int16_t* cb, const int16_t* y,
                                         const int16_t* cr, uint8_t* d) {
    writeRun<uint8_t>(k, cb, y, y + 4, cr, d);
}

// Four pixels of one block row of a half-size macroblock: Cb0 Y0 Cr0 Y1 Cb1 Y2
// Cr1 Y3, eight bytes.
inline void Write422CbYCrYShortRunU8FromInt16(const Conv& k, const int16_t* cb, const int16_t* y,
                                              const int16_t* cr, uint8_t* d) {
    const __m128i c = _mm_unpacklo_epi16(load32(cb), load32(cr));
    __m128 lo, hi;
    widen(_mm_unpacklo_epi16(c, load64(y)), lo, hi);
    Sink<uint8_t>::store8(d, convert4(lo, k), convert4(hi, k));
}

inline void storeSample(uint8_t* d, unsigned i, uint32_t v, uint8_t*) {
    d[i] = static_cast<uint8_t>(v);
}
inline void storeSample(uint8_t* d, unsigned i, uint32_t v, uint16_t*) {
    const uint16_t w = static_cast<uint16_t>(v);
    std::memcpy(d + 2 * i, &w, 2);
}

// Pixels [first, first + n) of a row, pairs first and an odd last pixel as Cb,
// Y'; first is even. Pixel p takes Y' from yA[p] below column b, else from
// yB[p - b], and the chroma of its pair from index p / 2.
template <typename Out, typename In>
inline void writePixels(const Conv& k, const In* cb, const In* yA, const In* yB, const In* cr,
                        unsigned b, unsigned first, unsigned n, uint8_t* d) {
    for (unsigned p = first; p < first + n; ++p) {
        const float yv = static_cast<float>(p < b ? yA[p] : yB[p - b]);
        if ((p & 1) == 0) {
            storeSample(d, 2 * p, convert1(static_cast<float>(cb[p / 2]), k),
                        static_cast<Out*>(nullptr));
            storeSample(d, 2 * p + 1, convert1(yv, k), static_cast<Out*>(nullptr));
        } else {
            storeSample(d, 2 * p, convert1(static_cast<float>(cr[p / 2]), k),
                        static_cast<Out*>(nullptr));
            storeSample(d, 2 * p + 1, convert1(yv, k), static_cast<Out*>(nullptr));
        }
    }
}

// The constants of the complete-row steps, loaded once per call.
struct RowConv {
    __m128 scale, maxF, zero;
    explicit RowConv(const Conv& k) : scale(k.scale), maxF(k.maxF), zero(_mm_setzero_ps()) {}
    // The steps of convert4 with the constants in registers.
    __m128i convert(const float* p) const {
        __m128 t = scaleYCbCr(_mm_loadu_ps(p), scale);
        t = _mm_max_ps(t, zero);  // maxps returns its second operand for NaN
        return _mm_cvttps_epi32(_mm_min_ps(t, maxF));
    }
    // Eight samples in [0, 255] as words.
    __m128i smallWords(const float* p) const {
        return _mm_packs_epi32(convert(p), convert(p + 4));
    }
};

// Rows [0, n) of one band (top or bottom blocks) of a macroblock whose rows
// are all 16 pixels wide. The samples are converted plane by plane into
// 32-bit lanes, each in [0, maxSample] and so within 16 bits; Cb and Cr are
// interleaved lane by lane and each lane takes its Y' in its upper half,
// which gives the words Cb Y' Cr Y' of the pixel pairs without a pack (the
// signed-only packs of SSE2 would need a bias on the way in and out). Each
// row first asks for the lines of the same row two macroblocks on
// (writers/prefetch.h).
inline void completeBand(const RowConv& k, const float* cb, const float* y, const float* cr,
                         uint8_t* d, ptrdiff_t stride, unsigned n, uint16_t*) {
    for (unsigned i = 0; i < n; ++i, cb += 8, cr += 8, y += 8, d += stride) {
        prefetchAhead<64>(d);
        const __m128i b0 = k.convert(cb), b1 = k.convert(cb + 4);
        const __m128i r0 = k.convert(cr), r1 = k.convert(cr + 4);
        __m128i* o = reinterpret_cast<__m128i*>(d);
        _mm_storeu_si128(o, _mm_or_si128(_mm_unpacklo_epi32(b0, r0),
                                         _mm_slli_epi32(k.convert(y), 16)));
        _mm_storeu_si128(o + 1, _mm_or_si128(_mm_unpackhi_epi32(b0, r0),
                                             _mm_slli_epi32(k.convert(y + 4), 16)));
        _mm_storeu_si128(o + 2, _mm_or_si128(_mm_unpacklo_epi32(b1, r1),
                                             _mm_slli_epi32(k.convert(y + 64), 16)));
        _mm_storeu_si128(o + 3, _mm_or_si128(_mm_unpackhi_epi32(b1, r1),
                                             _mm_slli_epi32(k.convert(y + 68), 16)));
    }
}
inline void completeBand(const RowConv& k, const float* cb, const float* y, const float* cr,
                         uint8_t* d, ptrdiff_t stride, unsigned n, uint8_t*) {
    for (unsigned i = 0; i < n; ++i, cb += 8, cr += 8, y += 8, d += stride) {
        prefetchAhead<32>(d);
        const __m128i b = k.smallWords(cb), r = k.smallWords(cr);
        // Cb0 Cr0 Cb1 Cr1 ... Cb7 Cr7 and the 16 Y' of the row, as bytes.
        const __m128i c =
            _mm_packus_epi16(_mm_unpacklo_epi16(b, r), _mm_unpackhi_epi16(b, r));
        const __m128i yb = _mm_packus_epi16(k.smallWords(y), k.smallWords(y + 64));
        __m128i* o = reinterpret_cast<__m128i*>(d);
        _mm_storeu_si128(o, _mm_unpacklo_epi8(c, yb));
        _mm_storeu_si128(o + 1, _mm_unpackhi_epi8(c, yb));
    }
}

// Every row of a macroblock 16 pixels wide: the top blocks, then the bottom.
template <typename Out>
inline void writeComplete(const Writer* w, const MacroblockCut& e, const float* y, const float* cb,
                          const float* cr) {
    const RowConv k{Conv(w)};
    const ptrdiff_t stride = w->output.rowBytes;
    Out* tag = nullptr;
    if (e.rows == 16) {
        completeBand(k, cb, y, cr, e.base, stride, 8, tag);
        completeBand(k, cb + 64, y + 128, cr + 64, e.base + 8 * stride, stride, 8, tag);
        return;
    }
    const unsigned top = e.rows < 8 ? e.rows : 8;
    completeBand(k, cb, y, cr, e.base, stride, top, tag);
    if (e.rows > 8)
        completeBand(k, cb + 64, y + 128, cr + 64, e.base + 8 * stride, stride, e.rows - 8, tag);
}

// Full size: 16 x 16 pixels from four 8 x 8 Y' blocks and two 8 x 8 blocks
// of each chroma component (top, bottom).
template <typename Out, typename In,
          void (*run)(const Conv&, const In*, const In*, const In*, uint8_t*)>
inline void writeFull(const Writer* w, uint32_t mb, const void* yv, const void* cbv,
                      const void* crv, const uint16_t*) {
    MacroblockCut e;
    if (!cutMacroblock(*w, mb, 16, 2 * sizeof(Out), e)) return;
    const Planes<In> in(yv, cbv, crv);
    if constexpr (sizeof(In) == sizeof(float)) {
        if (e.columns == 16) return writeComplete<Out>(w, e, in.y, in.cb, in.cr);
    }
    const Conv k(w);
    const unsigned left = e.columns < 8 ? e.columns : 8;
    for (unsigned r = 0; r < e.rows; ++r) {
        const unsigned blk = r >> 3, off = (r & 7) * 8;
        const In* yl = in.y + blk * 128 + off;
        const In* yr = yl + 64;
        const In* b = in.cb + blk * 64 + off;
        const In* c = in.cr + blk * 64 + off;
        uint8_t* d = e.row(r);
        if (left == 8) run(k, b, yl, c, d);
        else writePixels<Out>(k, b, yl, yl, c, 8, 0, left, d);
        if (e.columns == 16) run(k, b + 4, yr, c + 4, d + 16 * sizeof(Out));
        else if (e.columns > 8)
            writePixels<Out>(k, b + 4, yr, yr, c + 4, 8, 0, e.columns - 8,
                             d + 16 * sizeof(Out));
    }
}

// Half size: 8 x 8 pixels, 4 x 4 samples per block; a row is one run of 8
// pixels whose Y' comes from the left and the right block.
template <typename Out, typename In, typename RowFn>
inline void writeHalf(const Writer* w, uint32_t mb, const void* yv, const void* cbv,
                      const void* crv, const uint16_t*) {
    const RowFn fullRow{};
    MacroblockCut e;
    if (!cutMacroblock(*w, mb, 8, 2 * sizeof(Out), e)) return;
    const Conv k(w);
    const Planes<In> in(yv, cbv, crv);
    for (unsigned r = 0; r < e.rows; ++r) {
        const unsigned blk = r >> 2, off = (r & 3) * 4;
        const In* yl = in.y + blk * 32 + off;
        const In* yr = yl + 16;
        const In* b = in.cb + blk * 16 + off;
        const In* c = in.cr + blk * 16 + off;
        uint8_t* d = e.row(r);
        fullRow(k, b, yl, yr, c, d, e.columns);
    }
}

// Quarter size: 4 x 4 pixels, 2 x 2 samples per block.
template <typename Out, typename In>
inline void interleaveQuarter(const In* cb, const In* yl, const In* yr, const In* cr, __m128& s0,
                              __m128& s1);
template <>
inline void interleaveQuarter<uint16_t, float>(const float* cb, const float* yl, const float* yr,
                                               const float* cr, __m128& s0, __m128& s1) {
    const __m128 c = _mm_unpacklo_ps(load2f(cb), load2f(cr));
    const __m128 y = _mm_movelh_ps(load2f(yl), load2f(yr));
    s0 = _mm_unpacklo_ps(c, y);
    s1 = _mm_unpackhi_ps(c, y);
}
template <>
inline void interleaveQuarter<uint8_t, int16_t>(const int16_t* cb, const int16_t* yl,
                                                const int16_t* yr, const int16_t* cr, __m128& s0,
                                                __m128& s1) {
    const __m128i c = _mm_unpacklo_epi16(load32(cb), load32(cr));
    const __m128i y = _mm_unpacklo_epi32(load32(yl), load32(yr));
    widen(_mm_unpacklo_epi16(c, y), s0, s1);
}

template <typename Out, typename In>
inline void writeQuarter(const Writer* w, uint32_t mb, const void* yv, const void* cbv,
                         const void* crv, const uint16_t*) {
    MacroblockCut e;
    if (!cutMacroblock(*w, mb, 4, 2 * sizeof(Out), e)) return;
    const Conv k(w);
    const Planes<In> in(yv, cbv, crv);
    for (unsigned r = 0; r < e.rows; ++r) {
        const unsigned blk = r >> 1, off = (r & 1) * 2;
        const In* yl = in.y + blk * 8 + off;
        const In* b = in.cb + blk * 4 + off;
        const In* c = in.cr + blk * 4 + off;
        uint8_t* d = e.row(r);
        if (e.columns == 4) {
            __m128 s0, s1;
            interleaveQuarter<Out, In>(b, yl, yl + 4, c, s0, s1);
            Sink<Out>::store8(d, convert4(s0, k), convert4(s1, k));
        } else {
            writePixels<Out>(k, b, yl, yl + 4, c, 2, 0, e.columns, d);
        }
    }
}

// Eighth size: 2 x 2 pixels, one sample per block. Row 0 holds Cb 0, Y 0,
// Cr 0, Y 1; row 1 holds Cb 1, Y 2, Cr 1, Y 3.
template <typename Out, typename In>
inline void writeEighth(const Writer* w, uint32_t mb, const void* yv, const void* cbv,
                        const void* crv, const uint16_t*) {
    MacroblockCut e;
    if (!cutMacroblock(*w, mb, 2, 2 * sizeof(Out), e)) return;
    const Conv k(w);
    const Planes<In> in(yv, cbv, crv);
    for (unsigned r = 0; r < e.rows; ++r)
        writePixels<Out>(k, in.cb + r, in.y + 2 * r, in.y + 2 * r + 1, in.cr + r, 1, 0, e.columns,
                         e.row(r));
}

// Row writers of the half-size kernels: a whole row as runs, a cut row by
// complete four-pixel block runs (8-bit) and then pixel by pixel.
struct HalfRowU16 {
    void operator()(const Conv& k, const float* b, const float* yl, const float* yr,
                    const float* c, uint8_t* d, unsigned columns) const {
        if (columns == 8) writeRun<uint16_t>(k, b, yl, yr, c, d);
        else writePixels<uint16_t>(k, b, yl, yr, c, 4, 0, columns, d);
    }
};
struct HalfRowU8FromInt16 {
    void operator()(const Conv& k, const int16_t* b, const int16_t* yl, const int16_t* yr,
                    const int16_t* c, uint8_t* d, unsigned columns) const {
        unsigned done = 0;
        if (columns >= 4) {
            Write422CbYCrYShortRunU8FromInt16(k, b, yl, c, d);
            done = 4;
        }
        if (columns == 8) {
            Write422CbYCrYShortRunU8FromInt16(k, b + 2, yr, c + 2, d + 8);
            return;
        }
        writePixels<uint8_t>(k, b, yl, yr, c, 4, done, columns - done, d);
    }
};

}  // namespace

VINTREL_DEFINE_KERNEL(Write422CbYCrYU16, writeFull<uint16_t, float, Write422CbYCrYRunU16>)
VINTREL_DEFINE_KERNEL(Write422CbYCrYU8, writeFull<uint8_t, float, Write422CbYCrYRunU8>)
VINTREL_DEFINE_KERNEL(Write422CbYCrYU16FromInt16,
                      fullSizeOnly<writeFull<uint16_t, int16_t, Write422CbYCrYRunU16FromInt16>>)
VINTREL_DEFINE_KERNEL(Write422CbYCrYU8FromInt16,
                      fullSizeOnly<writeFull<uint8_t, int16_t, Write422CbYCrYRunU8FromInt16>>)
VINTREL_DEFINE_KERNEL(Write422HalfCbYCrYU8FromInt16,
                      writeHalf<uint8_t, int16_t, HalfRowU8FromInt16>)
VINTREL_DEFINE_KERNEL(Write422QuarterCbYCrYU8FromInt16, writeQuarter<uint8_t, int16_t>)
VINTREL_DEFINE_KERNEL(Write422EighthCbYCrYU8FromInt16, writeEighth<uint8_t, int16_t>)
VINTREL_DEFINE_KERNEL(Write422HalfCbYCrYU16, writeHalf<uint16_t, float, HalfRowU16>)
VINTREL_DEFINE_KERNEL(Write422QuarterCbYCrYU16, writeQuarter<uint16_t, float>)
VINTREL_DEFINE_KERNEL(Write422EighthCbYCrYU16, writeEighth<uint16_t, float>)

}  // namespace sse2
}  // namespace vintrel
