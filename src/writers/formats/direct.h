// SPDX-License-Identifier: BSD-2-Clause
// The format writer's per-target steps: full-size 4:2:2 macroblocks of
// float samples straight into planar Y'CbCr, 4:2:0 and R'G'B' (the formats
// a display or encode pipeline takes most), and the v210 packing. Each
// target has its own arithmetic: the Y'CbCr values are those of the target's
// packed kernels (the recipes of writers/common_sse2.h and common_avx2.h),
// the R'G'B' values fused on the AVX2 path and not on the SSE2 path.
#ifndef VINTREL_WRITERS_FORMATS_DIRECT_H
#define VINTREL_WRITERS_FORMATS_DIRECT_H

#include <cstddef>
#include <cstdint>

#include "writers/formats/format.h"
#include "writers/formats/rows.h"
#include "writers/writer.h"

namespace vintrel {

// Where one macroblock's rows go: its first value in each plane and the
// planes' pitches (cr null: Cb, Cr pairs in the cb plane).
struct MacroblockPlanes {
    uint8_t* y;
    uint8_t* cb;
    uint8_t* cr;
    ptrdiff_t yPitch;
    ptrdiff_t cPitch;
};

// The first chroma column of the macroblock to the right of one: the
// neighbours of its last pixels' chroma.
struct ChromaColumn {
    float cb[16], cr[16];
};

// Internal linkage: each target's steps get a copy of their own.
namespace {

// Row r of a full-size 4:2:2 macroblock: its two luma block rows and its
// chroma block row.
struct Row422 {
    const float *yl, *yr, *cb, *cr;
    Row422(const float* y, const float* cb0, const float* cr0, uint32_t r) {
        const uint32_t band = r / 8, rr = r % 8;
        yl = y + band * 128 + rr * 8;
        yr = yl + 64;
        cb = cb0 + band * 64 + rr * 8;
        cr = cr0 + band * 64 + rr * 8;
    }
};

}  // namespace

}  // namespace vintrel

// The steps, declared alike for both targets (DirectWriter is the target's
// writer base):
//
// StorePlanar422: the first `columns` pixels of `rows` rows of a full-size
// macroblock into planar 4:2:2, each value by the writer's Y'CbCr recipe (its
// largest value 255, 1023 or 4095), one word each when wide, else a byte.
//
// StorePlanar420: Y' as StorePlanar422; for each pair of rows 2j, 2j + 1 one
// chroma row j, the rounded mean of the two rows' values (a last row alone:
// its own), rows from chromaRows on left out; every value shifted left by
// `shift`.
//
// StoreRGB422: R'G'B' of a full-size 4:2:2 macroblock, pixels [0, columns)
// of `rows` rows: odd pixels take the mean of the chroma beside them, the
// last one (column 15) the mean with `next` (the right neighbour's first
// chroma), or with null its own; alpha (16 output values a row) or null for
// opaque.
//
// StoreRGBColumn: n pixels (at most 16) from per-pixel samples, one to each
// of n rows `pitch` apart: the last column of a slice once its neighbour's
// chroma is known, or of a cut macroblock.
//
// PackV210Words: 10-bit samples three to a little-endian word, `words`
// words.
//
// CopyFloats: n floats (a multiple of 16) into the 32-byte aligned dst, at
// the target's widest moves: a macroblock's samples into the band, where a
// string move would cost more than the copy.
#define VINTREL_FORMAT_DIRECT_STEPS                                                               \
    void StorePlanar422(const DirectWriter* w, const float* y, const float* cb, const float* cr,  \
                        const MacroblockPlanes& d, uint32_t columns, uint32_t rows, bool wide);   \
    void StorePlanar420(const DirectWriter* w, const float* y, const float* cb, const float* cr,  \
                        const MacroblockPlanes& d, uint32_t columns, uint32_t rows,               \
                        uint32_t chromaRows, bool wide, unsigned shift);                          \
    void StoreRGB422(const RGBConversion& k, const FormatTraits& t, const float* y,               \
                     const float* cb, const float* cr, const uint16_t* alpha, uint8_t* dst,       \
                     ptrdiff_t pitch, uint32_t columns, uint32_t rows, const ChromaColumn* next); \
    void StoreRGBColumn(const RGBConversion& k, const FormatTraits& t, const float* y,            \
                        const float* cb, const float* cr, const uint16_t* alpha, uint32_t n,      \
                        uint8_t* dst, ptrdiff_t pitch);                                           \
    void PackV210Words(const uint16_t* samples, uint32_t words, uint8_t* dst);                    \
    void CopyFloats(float* dst, const float* src, size_t n);

namespace vintrel {
namespace sse2 {
using DirectWriter = SliceMacroblockWriter<SSE2, float>;
VINTREL_FORMAT_DIRECT_STEPS
}  // namespace sse2
namespace avx2 {
using DirectWriter = SliceMacroblockWriter<AVX2, float>;
VINTREL_FORMAT_DIRECT_STEPS
}  // namespace avx2
}  // namespace vintrel

#undef VINTREL_FORMAT_DIRECT_STEPS

#endif
