// SPDX-License-Identifier: BSD-2-Clause
// The planar 4:2:2 and 4:2:0 steps of the format writer (writers/formats/
// direct.h), written once over the value operations of one target: the row
// walk, the hints ahead, the chroma rows the picture has and the rounded
// mean of a 4:2:0 chroma row's two rows.
//
// Include this file inside namespace vintrel::sse2 or vintrel::avx2, after
// the target's `PlanarOps`:
//   Recipe                       the target's Y'CbCr recipe (of a DirectWriter)
//   Luma                         the 16 values of a row's Y'
//   luma(k, yl, yr)              those of the left and right halves
//   shifted(v, s)                each value shifted left by s
//   storeLuma(d, v, n, wide)     the first n of them, nothing past
//   chroma(k, p)                 8 values as words
//   storePairs(d, u, v, n, wide) the first n of the 16 values u0 v0 u1 v1 ...
// and storeValues8 (writers/formats/direct_stores.h).
#ifndef VINTREL_WRITERS_FORMATS_DIRECT_PLANAR_BODY_H
#define VINTREL_WRITERS_FORMATS_DIRECT_PLANAR_BODY_H

void StorePlanar422(const DirectWriter* w, const float* y, const float* cb, const float* cr,
                    const MacroblockPlanes& d, uint32_t columns, uint32_t rows, bool wide) {
    using P = PlanarOps;
    const P::Recipe k(*w);
    const unsigned chroma = (columns + 1) / 2;
    const size_t b = wide ? 2 : 1;
    for (uint32_t r = 0; r < rows; ++r) {
        const Row422 row(y, cb, cr, r);
        prefetchAhead(d.y + d.yPitch * ptrdiff_t(r), 16 * b);
        prefetchAhead(d.cb + d.cPitch * ptrdiff_t(r), 8 * b);
        prefetchAhead(d.cr + d.cPitch * ptrdiff_t(r), 8 * b);
        P::storeLuma(d.y + d.yPitch * ptrdiff_t(r), P::luma(k, row.yl, row.yr), columns, wide);
        storeValues8(d.cb + d.cPitch * ptrdiff_t(r), P::chroma(k, row.cb), chroma, wide);
        storeValues8(d.cr + d.cPitch * ptrdiff_t(r), P::chroma(k, row.cr), chroma, wide);
    }
}

void StorePlanar420(const DirectWriter* w, const float* y, const float* cb, const float* cr,
                    const MacroblockPlanes& d, uint32_t columns, uint32_t rows, uint32_t chromaRows,
                    bool wide, unsigned shift) {
    using P = PlanarOps;
    const P::Recipe k(*w);
    const __m128i s = _mm_cvtsi32_si128(int(shift));
    const unsigned chroma = (columns + 1) / 2;
    const size_t b = wide ? 2 : 1;
    for (uint32_t r = 0; r < rows; r += 2) {
        const bool second = r + 1 < rows;
        prefetchAhead(d.y + d.yPitch * ptrdiff_t(r), 16 * b);
        if (second) prefetchAhead(d.y + d.yPitch * ptrdiff_t(r + 1), 16 * b);
        if (r / 2 < chromaRows) {
            prefetchAhead(d.cb + d.cPitch * ptrdiff_t(r / 2), (d.cr ? 8 : 16) * b);
            if (d.cr) prefetchAhead(d.cr + d.cPitch * ptrdiff_t(r / 2), 8 * b);
        }
        const Row422 a(y, cb, cr, r);
        const Row422 b(y, cb, cr, second ? r + 1 : r);
        P::storeLuma(d.y + d.yPitch * ptrdiff_t(r), P::shifted(P::luma(k, a.yl, a.yr), s), columns,
                     wide);
        if (second)
            P::storeLuma(d.y + d.yPitch * ptrdiff_t(r + 1), P::shifted(P::luma(k, b.yl, b.yr), s),
                         columns, wide);
        const uint32_t j = r / 2;
        if (j >= chromaRows) continue;
        // The rounded mean of the two rows' values: (a + b + 1) >> 1.
        const __m128i u = _mm_sll_epi16(_mm_avg_epu16(P::chroma(k, a.cb), P::chroma(k, b.cb)), s);
        const __m128i v = _mm_sll_epi16(_mm_avg_epu16(P::chroma(k, a.cr), P::chroma(k, b.cr)), s);
        uint8_t* du = d.cb + d.cPitch * ptrdiff_t(j);
        if (d.cr) {
            storeValues8(du, u, chroma, wide);
            storeValues8(d.cr + d.cPitch * ptrdiff_t(j), v, chroma, wide);
        } else {
            P::storePairs(du, u, v, 2 * chroma, wide);
        }
    }
}

#endif
