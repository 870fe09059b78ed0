// SPDX-License-Identifier: BSD-2-Clause
// The half-, quarter- and eighth-size kernels of the 4:4:4:4 writer (frames
// with alpha), written once over the arithmetic of one target. The alpha
// plane holds no decoded values at these sizes and is never read: every pixel
// is stored opaque.
//
// Include this file inside namespace vintrel::sse2 or vintrel::avx2, after the
// target's headers and its policy type `Arithmetic`, which supplies
//   types RGB and YCbCr                           the recipes' constants, built
//                                                 from the writer
//   __m128i load4(const int16_t*)                 four samples in 32-bit lanes
//   __m128i scaleSample(const YCbCr&, __m128)     the Y'CbCr recipe, clamped
//   __m128i convertARGB(const RGB&, alpha, vY, vCb, vCr)
//                                                 the exact colour conversion
//   __m128i halfARGBWhole(...)                    a whole half-size block row
//   __m128i halfAYCbCrWhole(const YCbCr&, uint8_t alpha, y, cb, cr)
//   template <bool A16> __m128i pairPixels(w, alpha, y, cb, cr, count)
// Everything defined here lies in the including target's namespace (the
// kernels) or in an anonymous namespace inside it (the walks), so nothing
// compiled for one target can stand in for the other.
#ifndef VINTREL_WRITERS_4444_REDUCED_BODY_H
#define VINTREL_WRITERS_4444_REDUCED_BODY_H

namespace {

inline const int16_t* int16s(const void* p) { return static_cast<const int16_t*>(p); }
inline const float* floats(const void* p) { return static_cast<const float*>(p); }

inline __m128i load4Lanes(const int16_t* p) { return Arithmetic::load4(p); }
inline __m128 load4Lanes(const float* p) { return _mm_loadu_ps(p); }

// The target's Y'CbCr recipe on four lanes of float samples, or of 16-bit
// samples in 32-bit lanes (converted to float exactly).
template <typename P>
inline __m128i scaled(const typename P::YCbCr& k, __m128 v) {
    return P::scaleSample(k, v);
}
template <typename P>
inline __m128i scaled(const typename P::YCbCr& k, __m128i v) {
    return P::scaleSample(k, _mm_cvtepi32_ps(v));
}

// The two output depths: 4-byte pixels of bytes and 8-byte pixels of words,
// alpha the largest sample.
struct Bytes {
    static constexpr size_t kPixelBytes = 4;
    static __m128i alpha(const Writer* w) { return byteAlpha(w); }
    static void store(uint8_t* dst, __m128i a, __m128i c0, __m128i c1, __m128i c2, uint32_t n) {
        storeBytePixels(dst, bytePixels(a, c0, c1, c2), n);
    }
};
struct Words {
    static constexpr size_t kPixelBytes = 8;
    static __m128i alpha(const Writer* w) { return wordAlpha(w); }
    static void store(uint8_t* dst, __m128i a, __m128i c0, __m128i c1, __m128i c2, uint32_t n) {
        storeWordPixels(dst, wordPixels(a, c0, c1, c2), n);
    }
};

// --- Half size (8 x 8 pixels, 4 x 4 samples per block) ----------------------

// Calls run(dst, y, cb, cr, count) for the left and the right block row of
// every visible row: the walk of the 4:4:4 writer at half size.
template <size_t PixelBytes, typename S, typename Run>
void forEachHalfRun(const Writer* w, uint32_t mb, const S* y, const S* cb, const S* cr, Run run) {
    MacroblockCut e;
    if (!cutMacroblock(*w, mb, 8, PixelBytes, e)) return;
    forEachPlacedHalfRow444<S, 4>(
        e, PixelBytes / 4, y, cb, cr,
        [&run](uint8_t* dst, const S* ys, const S* cbs, const S* crs, uint32_t count, uint32_t,
               uint32_t) { run(dst, ys, cbs, crs, count); });
}

// A whole block row takes the target's whole-row form, a cut one the exact form.
template <typename P>
void writeHalfARGB(const Writer* w, uint32_t mb, const void* yv, const void* cbv, const void* crv,
                   const uint16_t*) {
    const int16_t *y = int16s(yv), *cb = int16s(cbv), *cr = int16s(crv);
    const typename P::RGB k(*w);
    const __m128i alpha = _mm_set1_epi32(255);
    forEachHalfRun<4>(w, mb, y, cb, cr,
                      [&](uint8_t* dst, const int16_t* ys, const int16_t* cbs, const int16_t* crs,
                          uint32_t count) {
                          const __m128i vY = P::load4(ys), vCb = P::load4(cbs), vCr = P::load4(crs);
                          storeBytePixels(dst,
                                          count == 4 ? P::halfARGBWhole(k, alpha, vY, vCb, vCr)
                                                     : P::convertARGB(k, alpha, vY, vCb, vCr),
                                          count);
                      });
}

// Bytes from 16-bit samples: a whole block row takes the target's whole-row
// form; words from floats: every block row the scaled form.
template <typename P, typename Out, typename S>
void writeHalfAYCbCr(const Writer* w, uint32_t mb, const void* yv, const void* cbv, const void* crv,
                     const uint16_t*) {
    const S *y = static_cast<const S*>(yv), *cb = static_cast<const S*>(cbv),
            *cr = static_cast<const S*>(crv);
    const typename P::YCbCr k(*w);
    const uint8_t alphaByte = static_cast<uint8_t>(w->maxSample & 0xFF);
    const __m128i alpha = Out::alpha(w);
    forEachHalfRun<Out::kPixelBytes>(
        w, mb, y, cb, cr,
        [&](uint8_t* dst, const S* ys, const S* cbs, const S* crs, uint32_t count) {
            if constexpr (Out::kPixelBytes == 4) {
                if (count == 4) {
                    storeBytePixels(dst, P::halfAYCbCrWhole(k, alphaByte, ys, cbs, crs), 4);
                    return;
                }
            }
            Out::store(dst, alpha, scaled<P>(k, load4Lanes(ys)), scaled<P>(k, load4Lanes(cbs)),
                       scaled<P>(k, load4Lanes(crs)), count);
        });
}

// --- Quarter size (4 x 4 pixels, 2 x 2 samples per block) -------------------

// Each visible half-row of two pixels is one pixel-pair call; a half-row cut
// to one pixel is converted here with the arithmetic of the pair's first pixel.
template <typename P, bool Alpha16>
void writeQuarterARGB(const Writer* w, uint32_t mb, const void* yv, const void* cbv,
                      const void* crv, const uint16_t*) {
    const int16_t *y = int16s(yv), *cb = int16s(cbv), *cr = int16s(crv);
    MacroblockCut e;
    if (!cutMacroblock(*w, mb, 4, 4, e)) return;
    static constexpr uint16_t kOpaquePair[2] = {65535, 65535};
    for (uint32_t r = 0; r < e.rows; ++r) {
        const QuarterRow q = quarterRow(r);
        uint8_t* dst = e.row(r);
        for (uint32_t column = 0; column < 4; column += 2) {
            const uint32_t lumaAt = column ? q.lumaRight : q.lumaLeft;
            const uint32_t chromaAt = column ? q.chromaRight : q.chromaLeft;
            if (e.columns >= column + 2) {
                // A direct call: the pair's own target and alpha depth.
                if (Alpha16)
                    Write4444ARGBPixelPairU8A16FromInt16(w, kOpaquePair, y + lumaAt, cb + chromaAt,
                                                         cr + chromaAt, dst + 4 * column);
                else
                    Write4444ARGBPixelPairU8A8FromInt16(w, kOpaquePair, y + lumaAt, cb + chromaAt,
                                                        cr + chromaAt, dst + 4 * column);
            } else if (e.columns == column + 1) {
                storeBytePixels(dst + 4 * column,
                                P::template pairPixels<Alpha16>(w, kOpaquePair, y + lumaAt,
                                                                cb + chromaAt, cr + chromaAt, 1),
                                1);
            }
        }
    }
}

template <typename P, typename Out, typename S>
void writeQuarterAYCbCr(const Writer* w, uint32_t mb, const void* yv, const void* cbv,
                        const void* crv, const uint16_t*) {
    const S *y = static_cast<const S*>(yv), *cb = static_cast<const S*>(cbv),
            *cr = static_cast<const S*>(crv);
    MacroblockCut e;
    if (!cutMacroblock(*w, mb, 4, Out::kPixelBytes, e)) return;
    const typename P::YCbCr k(*w);
    const __m128i alpha = Out::alpha(w);
    for (uint32_t r = 0; r < e.rows; ++r) {
        const QuarterRow q = quarterRow(r);
        Out::store(e.row(r), alpha, scaled<P>(k, quarterLanes(y, q.lumaLeft, q.lumaRight)),
                   scaled<P>(k, quarterLanes(cb, q.chromaLeft, q.chromaRight)),
                   scaled<P>(k, quarterLanes(cr, q.chromaLeft, q.chromaRight)), e.columns);
    }
}

// --- Eighth size (2 x 2 pixels, one sample per block) -----------------------

template <typename P>
void writeEighthARGBU8(const Writer* w, uint32_t mb, const void* y, const void* cb, const void* cr,
                       const uint16_t*) {
    const typename P::RGB k(*w);
    writeEighthU8(w, mb,
                  P::convertARGB(k, byteAlpha(w), eighthLuma(int16s(y)), eighthChroma(int16s(cb)),
                                 eighthChroma(int16s(cr))));
}
template <typename P>
void writeEighthAYCbCrU8(const Writer* w, uint32_t mb, const void* y, const void* cb,
                         const void* cr, const uint16_t*) {
    const typename P::YCbCr k(*w);
    writeEighthU8(
        w, mb,
        bytePixels(byteAlpha(w), scaled<P>(k, eighthLuma(int16s(y))),
                   scaled<P>(k, eighthChroma(int16s(cb))), scaled<P>(k, eighthChroma(int16s(cr)))));
}

template <typename P>
void writeEighthAYCbCrU16(const Writer* w, uint32_t mb, const void* yv, const void* cbv,
                          const void* crv, const uint16_t*) {
    const float *y = floats(yv), *cb = floats(cbv), *cr = floats(crv);
    MacroblockCut e;
    if (!cutMacroblock(*w, mb, 2, 8, e)) return;
    const typename P::YCbCr k(*w);
    const WordPixels px =
        wordPixels(wordAlpha(w), scaled<P>(k, eighthLuma(y)), scaled<P>(k, eighthChroma(cb)),
                   scaled<P>(k, eighthChroma(cr)));
    uint8_t bytes[4][8];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes[0]), px.p01);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes[2]), px.p23);
    storeEighth<8>(e, bytes);
}

}  // namespace

// --- Kernels -----------------------------------------------------------------

VINTREL_DECLARE_PIXEL_PAIR_4444(Write4444ARGBPixelPairU8A16FromInt16) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(destination),
                     Arithmetic::pairPixels<true>(writer, alphaPair, yPair, cbPair, crPair, 2));
}
VINTREL_DECLARE_PIXEL_PAIR_4444(Write4444ARGBPixelPairU8A8FromInt16) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(destination),
                     Arithmetic::pairPixels<false>(writer, alphaPair, yPair, cbPair, crPair, 2));
}

// The A16 and A8 members of a size differ only in the stream alpha they are
// chosen for; at reduced sizes both store opaque alpha.
VINTREL_DEFINE_KERNEL(Write4444HalfARGBU8A16FromInt16, writeHalfARGB<Arithmetic>)
VINTREL_DEFINE_KERNEL(Write4444HalfARGBU8A8FromInt16, writeHalfARGB<Arithmetic>)
VINTREL_DEFINE_KERNEL(Write4444HalfAYCbCrU8A16FromInt16,
                      writeHalfAYCbCr<Arithmetic, Bytes, int16_t>)
VINTREL_DEFINE_KERNEL(Write4444HalfAYCbCrU8A8FromInt16, writeHalfAYCbCr<Arithmetic, Bytes, int16_t>)
VINTREL_DEFINE_KERNEL(Write4444QuarterARGBU8A16FromInt16, writeQuarterARGB<Arithmetic, true>)
VINTREL_DEFINE_KERNEL(Write4444QuarterARGBU8A8FromInt16, writeQuarterARGB<Arithmetic, false>)
VINTREL_DEFINE_KERNEL(Write4444QuarterAYCbCrU8FromInt16,
                      writeQuarterAYCbCr<Arithmetic, Bytes, int16_t>)
VINTREL_DEFINE_KERNEL(Write4444EighthARGBU8FromInt16, writeEighthARGBU8<Arithmetic>)
VINTREL_DEFINE_KERNEL(Write4444EighthAYCbCrU8FromInt16, writeEighthAYCbCrU8<Arithmetic>)
VINTREL_DEFINE_KERNEL(Write4444HalfAYCbCrU16, writeHalfAYCbCr<Arithmetic, Words, float>)
VINTREL_DEFINE_KERNEL(Write4444QuarterAYCbCrU16, writeQuarterAYCbCr<Arithmetic, Words, float>)
VINTREL_DEFINE_KERNEL(Write4444EighthAYCbCrU16, writeEighthAYCbCrU16<Arithmetic>)

#endif
