// SPDX-License-Identifier: BSD-2-Clause
// The "CbY'CrY'" kernels of the 4:2:2 writer, written once over the row
// conversions of one target: the cut of the macroblock, its row walk and the
// kernel definitions.
//
// Include this file inside namespace vintrel::sse2 or vintrel::avx2, after the
// target's row conversions: a class template Rows<Out, In, DownscaleLog2>
// (Out the output sample, uint8_t or uint16_t; In the reconstructed sample,
// float or int16_t) with
//   using Out, In;
//   explicit Rows(const Writer*);
//   void row(uint8_t* d, const In* cb, const In* yl, const In* yr, const In* cr,
//            unsigned columns) const;
// where row() stores the first `columns` pixels (1 to the macroblock's width)
// of one output row at d and nothing right of them: pixel p takes Y' from
// yl[p] in the left half and yr[p - half] in the right half, and the chroma
// of its pair from cb[p / 2] and cr[p / 2]. Everything here lies in the
// including target's namespace (the kernels) or in an anonymous namespace
// inside it, so nothing compiled for one target can stand in for the other.
#ifndef VINTREL_WRITERS_422_KERNELS_BODY_H
#define VINTREL_WRITERS_422_KERNELS_BODY_H

namespace {

// The rows of the cut macroblock, whose blocks hold N x N samples (N = 8 >>
// downscaleLog2): row r takes Y' from row r mod N of the left and the right
// luma block of its band and Cb, Cr from row r mod N of the band's chroma
// blocks (luma blocks top-left, top-right, bottom-left, bottom-right; chroma
// blocks top, bottom), band by band with moving pointers. Whole: the whole
// macroblock is visible, so that the row conversion sees the constant width
// 2 N and the loops run a constant number of times.
template <uint32_t N, bool Whole, typename Rows>
inline void walkRows422(const MacroblockCut& cut, const Planes<typename Rows::In>& in,
                        const Rows& conversion) {
    using In = typename Rows::In;
    constexpr size_t kBlock = size_t(N) * N;
    const uint32_t columns = Whole ? 2 * N : cut.columns;
    uint8_t* d = cut.base;
    for (uint32_t band = 0; band < 2; ++band) {
        if (!Whole && band * N >= cut.rows) return;
        const uint32_t count = Whole || cut.rows >= (band + 1) * N ? N : cut.rows - band * N;
        const In* y = in.y + band * 2 * kBlock;
        const In* cb = in.cb + band * kBlock;
        const In* cr = in.cr + band * kBlock;
        for (uint32_t i = 0; i < count; ++i, y += N, cb += N, cr += N, d += cut.pitch)
            conversion.row(d, cb, y, y + kBlock, cr, columns);
    }
}

// A macroblock that the view's right or bottom edge cuts: out of line, since
// only the last macroblock column and row of a frame take it, and with the
// kernel's own arguments, so that the whole macroblocks pass nothing through
// memory on their way.
template <typename Out, typename In, uint32_t DownscaleLog2>
__attribute__((noinline)) void writeCut422(const Writer* w, uint32_t mb, const void* y,
                                           const void* cb, const void* cr) {
    constexpr uint32_t N = 8u >> DownscaleLog2;
    MacroblockCut cut;
    if (!cutMacroblock(*w, mb, 2 * N, 2 * sizeof(Out), cut)) return;
    walkRows422<N, false>(cut, Planes<In>(y, cb, cr), Rows<Out, In, DownscaleLog2>(w));
}

// The kernel with output Out, samples In, at size DownscaleLog2.
template <typename Out, typename In, uint32_t DownscaleLog2>
void write422(const Writer* w, uint32_t mb, const void* y, const void* cb, const void* cr,
              const uint16_t*) {
    constexpr uint32_t N = 8u >> DownscaleLog2;
    MacroblockCut cut;
    if (!cutMacroblock(*w, mb, 2 * N, 2 * sizeof(Out), cut)) return;
    if (cut.whole(2 * N))
        walkRows422<N, true>(cut, Planes<In>(y, cb, cr), Rows<Out, In, DownscaleLog2>(w));
    else
        writeCut422<Out, In, DownscaleLog2>(w, mb, y, cb, cr);
}

}  // namespace

VINTREL_DEFINE_KERNEL(Write422CbYCrYU16, write422<uint16_t, float, 0>)
VINTREL_DEFINE_KERNEL(Write422CbYCrYU8, write422<uint8_t, float, 0>)
VINTREL_DEFINE_KERNEL(Write422CbYCrYU16FromInt16, fullSizeOnly<write422<uint16_t, int16_t, 0>>)
VINTREL_DEFINE_KERNEL(Write422CbYCrYU8FromInt16, fullSizeOnly<write422<uint8_t, int16_t, 0>>)
VINTREL_DEFINE_KERNEL(Write422HalfCbYCrYU8FromInt16, write422<uint8_t, int16_t, 1>)
VINTREL_DEFINE_KERNEL(Write422QuarterCbYCrYU8FromInt16, write422<uint8_t, int16_t, 2>)
VINTREL_DEFINE_KERNEL(Write422EighthCbYCrYU8FromInt16, write422<uint8_t, int16_t, 3>)
VINTREL_DEFINE_KERNEL(Write422HalfCbYCrYU16, write422<uint16_t, float, 1>)
VINTREL_DEFINE_KERNEL(Write422QuarterCbYCrYU16, write422<uint16_t, float, 2>)
VINTREL_DEFINE_KERNEL(Write422EighthCbYCrYU16, write422<uint16_t, float, 3>)

#endif
