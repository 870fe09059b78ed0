// The half-, quarter- and eighth-size kernels of the 4:4:4:4 writer (frames
// with alpha), written once over the arithmetic of one target. The alpha
// plane holds no decoded values at these sizes and is never read: every pixel
// is stored opaque.
//
// Include this file inside namespace vintrel::sse2 or vintrel::avx2, after the
// target's headers and its policy type `Arithmetic`, which supplies
//   __m128i load4(const int16_t*)                 four samples in 32-bit lanes
//   __m128i scaleSample(const YCbCrConstants&, __m128 / __m128i)
//                                                 the Y'CbCr recipe, clamped
//   __m128i convertARGB(const RGBConstants&, alpha, vY, vCb, vCr)
//                                                 the exact colour conversion
//   __m128i halfARGBWhole(...)                    a whole half-size block row
//   __m128i halfAYCbCrWhole(const YCbCrConstants&, uint8_t alpha, y, cb, cr)
//   template <bool A16> __m128i pairPixels(w, alpha, y, cb, cr, count)
// Everything defined here lies in the including target's namespace (the
// kernels) or in an anonymous namespace inside it (the walks), so nothing
// compiled for one target can stand in for the other.
#ifndef VINTREL_WRITERS_4444_REDUCED_BODY_H
#define VINTREL_WRITERS_4444_REDUCED_BODY_H

namespace {

// --- Half size (8 x 8 pixels, 4 x 4 samples per block) ----------------------

template <typename P>
void writeHalfARGB(const Writer* w, uint32_t mb, const int16_t* y, const int16_t* cb,
                   const int16_t* cr) {
    Extent e;
    if (!visibleExtent<8, 4>(w, mb, e)) return;
    const RGBConstants k(w);
    const __m128i alpha = _mm_set1_epi32(255);
    auto run = [&](uint8_t* dst, const int16_t* ys, const int16_t* cbs, const int16_t* crs,
                   uint32_t count) {
        const __m128i vY = P::load4(ys), vCb = P::load4(cbs), vCr = P::load4(crs);
        storeBytePixels(dst,
                        count == 4 ? P::halfARGBWhole(k, alpha, vY, vCb, vCr)
                                   : P::convertARGB(k, alpha, vY, vCb, vCr),
                        count);
    };
    for (uint32_t r = 0; r < e.rows; ++r) {
        const HalfRow h = halfRow(e, r);
        uint8_t* dst = e.row(r);
        run(dst, y + h.lumaLeft, cb + h.chromaLeft, cr + h.chromaLeft, h.leftCount);
        if (h.rightCount)
            run(dst + 16, y + h.lumaRight, cb + h.chromaRight, cr + h.chromaRight, h.rightCount);
    }
}

template <typename P>
void writeHalfAYCbCrU8(const Writer* w, uint32_t mb, const int16_t* y, const int16_t* cb,
                       const int16_t* cr) {
    Extent e;
    if (!visibleExtent<8, 4>(w, mb, e)) return;
    const YCbCrConstants k(w);
    const uint8_t alphaByte = static_cast<uint8_t>(w->maxSample & 0xFF);
    const __m128i alpha = byteAlpha(w);
    auto run = [&](uint8_t* dst, const int16_t* ys, const int16_t* cbs, const int16_t* crs,
                   uint32_t count) {
        if (count == 4) {
            storeBytePixels(dst, P::halfAYCbCrWhole(k, alphaByte, ys, cbs, crs), 4);
            return;
        }
        storeBytePixels(dst,
                        bytePixels(alpha, P::scaleSample(k, P::load4(ys)),
                                   P::scaleSample(k, P::load4(cbs)),
                                   P::scaleSample(k, P::load4(crs))),
                        count);
    };
    for (uint32_t r = 0; r < e.rows; ++r) {
        const HalfRow h = halfRow(e, r);
        uint8_t* dst = e.row(r);
        run(dst, y + h.lumaLeft, cb + h.chromaLeft, cr + h.chromaLeft, h.leftCount);
        if (h.rightCount)
            run(dst + 16, y + h.lumaRight, cb + h.chromaRight, cr + h.chromaRight, h.rightCount);
    }
}

template <typename P>
void writeHalfAYCbCrU16(const Writer* w, uint32_t mb, const float* y, const float* cb,
                        const float* cr) {
    Extent e;
    if (!visibleExtent<8, 8>(w, mb, e)) return;
    const YCbCrConstants k(w);
    const __m128i alpha = wordAlpha(w);
    auto run = [&](uint8_t* dst, const float* ys, const float* cbs, const float* crs,
                   uint32_t count) {
        storeWordPixels(dst,
                        wordPixels(alpha, P::scaleSample(k, _mm_loadu_ps(ys)),
                                   P::scaleSample(k, _mm_loadu_ps(cbs)),
                                   P::scaleSample(k, _mm_loadu_ps(crs))),
                        count);
    };
    for (uint32_t r = 0; r < e.rows; ++r) {
        const HalfRow h = halfRow(e, r);
        uint8_t* dst = e.row(r);
        run(dst, y + h.lumaLeft, cb + h.chromaLeft, cr + h.chromaLeft, h.leftCount);
        if (h.rightCount)
            run(dst + 32, y + h.lumaRight, cb + h.chromaRight, cr + h.chromaRight, h.rightCount);
    }
}

// --- Quarter size (4 x 4 pixels, 2 x 2 samples per block) -------------------

// Each visible half-row of two pixels is one pixel-pair call; a half-row cut
// to one pixel is converted here with the arithmetic of the pair's first pixel.
template <typename P, bool Alpha16>
void writeQuarterARGB(const Writer* w, uint32_t mb, const int16_t* y, const int16_t* cb,
                      const int16_t* cr) {
    Extent e;
    if (!visibleExtent<4, 4>(w, mb, e)) return;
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

template <typename P>
void writeQuarterAYCbCrU8(const Writer* w, uint32_t mb, const int16_t* y, const int16_t* cb,
                          const int16_t* cr) {
    Extent e;
    if (!visibleExtent<4, 4>(w, mb, e)) return;
    const YCbCrConstants k(w);
    const __m128i alpha = byteAlpha(w);
    for (uint32_t r = 0; r < e.rows; ++r) {
        const QuarterRow q = quarterRow(r);
        storeBytePixels(e.row(r),
                        bytePixels(alpha, P::scaleSample(k, quarterInt16(y, q.lumaLeft, q.lumaRight)),
                                   P::scaleSample(k, quarterInt16(cb, q.chromaLeft, q.chromaRight)),
                                   P::scaleSample(k, quarterInt16(cr, q.chromaLeft, q.chromaRight))),
                        e.columns);
    }
}

template <typename P>
void writeQuarterAYCbCrU16(const Writer* w, uint32_t mb, const float* y, const float* cb,
                           const float* cr) {
    Extent e;
    if (!visibleExtent<4, 8>(w, mb, e)) return;
    const YCbCrConstants k(w);
    const __m128i alpha = wordAlpha(w);
    for (uint32_t r = 0; r < e.rows; ++r) {
        const QuarterRow q = quarterRow(r);
        storeWordPixels(e.row(r),
                        wordPixels(alpha, P::scaleSample(k, quarterFloat(y, q.lumaLeft, q.lumaRight)),
                                   P::scaleSample(k, quarterFloat(cb, q.chromaLeft, q.chromaRight)),
                                   P::scaleSample(k, quarterFloat(cr, q.chromaLeft, q.chromaRight))),
                        e.columns);
    }
}

// --- Eighth size (2 x 2 pixels, one sample per block) -----------------------

template <typename P>
void writeEighthAYCbCrU16(const Writer* w, uint32_t mb, const float* y, const float* cb,
                          const float* cr) {
    Extent e;
    if (!visibleExtent<2, 8>(w, mb, e)) return;
    const YCbCrConstants k(w);
    const WordPixels px =
        wordPixels(wordAlpha(w), P::scaleSample(k, _mm_setr_ps(y[0], y[1], y[2], y[3])),
                   P::scaleSample(k, _mm_setr_ps(cb[0], cb[2], cb[1], cb[3])),
                   P::scaleSample(k, _mm_setr_ps(cr[0], cr[2], cr[1], cr[3])));
    uint8_t bytes[4][8];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes[0]), px.p01);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes[2]), px.p23);
    storeEighth<8>(e, bytes);
}

inline const int16_t* int16s(const void* p) { return static_cast<const int16_t*>(p); }
inline const float* floats(const void* p) { return static_cast<const float*>(p); }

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
VINTREL_DECLARE_KERNEL(Write4444HalfARGBU8A16FromInt16) {
    writeHalfARGB<Arithmetic>(writer, mbIndexInSlice, int16s(y), int16s(cb), int16s(cr));
}
VINTREL_DECLARE_KERNEL(Write4444HalfARGBU8A8FromInt16) {
    writeHalfARGB<Arithmetic>(writer, mbIndexInSlice, int16s(y), int16s(cb), int16s(cr));
}
VINTREL_DECLARE_KERNEL(Write4444HalfAYCbCrU8A16FromInt16) {
    writeHalfAYCbCrU8<Arithmetic>(writer, mbIndexInSlice, int16s(y), int16s(cb), int16s(cr));
}
VINTREL_DECLARE_KERNEL(Write4444HalfAYCbCrU8A8FromInt16) {
    writeHalfAYCbCrU8<Arithmetic>(writer, mbIndexInSlice, int16s(y), int16s(cb), int16s(cr));
}
VINTREL_DECLARE_KERNEL(Write4444QuarterARGBU8A16FromInt16) {
    writeQuarterARGB<Arithmetic, true>(writer, mbIndexInSlice, int16s(y), int16s(cb), int16s(cr));
}
VINTREL_DECLARE_KERNEL(Write4444QuarterARGBU8A8FromInt16) {
    writeQuarterARGB<Arithmetic, false>(writer, mbIndexInSlice, int16s(y), int16s(cb), int16s(cr));
}
VINTREL_DECLARE_KERNEL(Write4444QuarterAYCbCrU8FromInt16) {
    writeQuarterAYCbCrU8<Arithmetic>(writer, mbIndexInSlice, int16s(y), int16s(cb), int16s(cr));
}
VINTREL_DECLARE_KERNEL(Write4444EighthARGBU8FromInt16) {
    const int16_t* Y = int16s(y);
    const int16_t* Cb = int16s(cb);
    const int16_t* Cr = int16s(cr);
    const RGBConstants k(writer);
    writeEighthU8(writer, mbIndexInSlice,
                  Arithmetic::convertARGB(k, byteAlpha(writer), eighthLuma(Y), eighthChroma(Cb),
                                          eighthChroma(Cr)));
}
VINTREL_DECLARE_KERNEL(Write4444EighthAYCbCrU8FromInt16) {
    const int16_t* Y = int16s(y);
    const int16_t* Cb = int16s(cb);
    const int16_t* Cr = int16s(cr);
    const YCbCrConstants k(writer);
    writeEighthU8(writer, mbIndexInSlice,
                  bytePixels(byteAlpha(writer), Arithmetic::scaleSample(k, eighthLuma(Y)),
                             Arithmetic::scaleSample(k, eighthChroma(Cb)),
                             Arithmetic::scaleSample(k, eighthChroma(Cr))));
}
VINTREL_DECLARE_KERNEL(Write4444HalfAYCbCrU16) {
    writeHalfAYCbCrU16<Arithmetic>(writer, mbIndexInSlice, floats(y), floats(cb), floats(cr));
}
VINTREL_DECLARE_KERNEL(Write4444QuarterAYCbCrU16) {
    writeQuarterAYCbCrU16<Arithmetic>(writer, mbIndexInSlice, floats(y), floats(cb), floats(cr));
}
VINTREL_DECLARE_KERNEL(Write4444EighthAYCbCrU16) {
    writeEighthAYCbCrU16<Arithmetic>(writer, mbIndexInSlice, floats(y), floats(cb), floats(cr));
}

#endif
