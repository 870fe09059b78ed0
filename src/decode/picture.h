// SPDX-License-Identifier: BSD-2-Clause
// The picture step: a Picture describes one coded picture of a frame (the
// frame, or one field): its header, slice layout, slice size table and the
// output rows it writes (a plain value, made by preparePicture);
// decodePictures decodes the slices of a frame's pictures, in parallel where
// the arena has threads.
#ifndef VINTREL_DECODE_PICTURE_H
#define VINTREL_DECODE_PICTURE_H

#include <cstdint>
#include <memory>
#include <vector>

#include "bitstream/picture_header.h"
#include "decode/frame.h"
#include "writers/formats/edges.h"
#include "writers/writer.h"

namespace vintrel {

struct Picture : PictureHeader {
    uint32_t pictureHeight = 0;
    // Rows of the (reduced) output this picture writes: for a field, the
    // output rows of its parity, so that together the two fields fill every
    // one of the frame's vertical_size >> downscaleLog2 rows.
    uint32_t outputRows = 0;
    uint32_t mbColumns = 0;
    uint32_t mbRows = 0;
    std::vector<uint32_t> sliceWidths;        // macroblocks per slice, the same for every row
    std::vector<uint32_t> sliceFirstColumns;  // first macroblock column of each slice in a row
    uint32_t slicesPerRow = 0;
    // The slice size table: coded bytes of every slice, row-major.
    Bitstream sliceTable{nullptr, 0};
    TemporalOrder temporalOrder = FirstPicture;
    const Frame* frame = nullptr;
    Bitstream slices{nullptr, 0};  // the coded slices, after the slice size table
    PixelBuffer output;
    std::vector<uint64_t> rowOffsets;  // where each row's first slice starts, and the end
    // An output format other than the packed layout: its planes as this
    // picture writes them (a field's every other row of the frame's), the
    // rows of a 4:2:0 format's chroma planes that are the picture's, and the
    // boundaries its slices share (null when they share none).
    FormatPlanes planes;
    uint32_t chromaRows = 0;
    std::shared_ptr<FormatEdges> edges;

    uint16_t sliceSize(uint32_t row, uint32_t k) const {
        return static_cast<uint16_t>(readBE16(sliceTable, 2 * (uint64_t(row) * slicesPerRow + k)));
    }

    // Slices of the picture: every row splits the same way.
    uint32_t sliceCount() const { return mbRows * slicesPerRow; }

    // Where a slice lies: its row, its place in the row and its byte offset
    // there (a row holds at most 4,096 slices of at most 65,535 bytes, so
    // offsets within a row fit in 32 bits).
    struct SlicePlace {
        uint32_t row = 0, k = 0, offsetInRow = 0;
    };
    // The place of slice i (row-major), from the sizes before it in its row.
    SlicePlace placeOf(uint64_t i) const {
        SlicePlace p{uint32_t(i / slicesPerRow), uint32_t(i % slicesPerRow), 0};
        for (uint32_t j = 0; j < p.k; ++j) p.offsetInRow += sliceSize(p.row, j);
        return p;
    }
    // From the place of a slice to that of the next one.
    void stepPlace(SlicePlace& p) const {
        p.offsetInRow += sliceSize(p.row, p.k);
        if (++p.k == slicesPerRow) p = SlicePlace{p.row + 1, 0, 0};
    }
};

// Reads the picture header at data and lays the picture out: slice widths,
// the output view (a field's rows every other row of the caller's buffer)
// and the slice size table, read where it lies (bytes past the end of the
// data read as zero); only each row's first offset is kept, so a header that
// claims millions of slices costs no memory per slice. A picture with no
// macroblock row or no slice has nothing to decode (sliceCount() is 0).
Picture preparePicture(TemporalOrder order, const Frame& frame, const Bitstream& data);

// Decodes every slice of a frame's `count` pictures (1, or 2 for the fields
// of an interlaced frame) in one loop, on the threads of the current arena,
// with the frame's writer kernels (chooseSliceKernels); returns the number
// that did not decode (left unwritten, or black where the request asks for
// it).
template <OptimizationTarget Target>
uint32_t decodePictures(const Picture* pictures, unsigned count,
                        const WriterKernels<Target>& kernels);

extern template uint32_t decodePictures<SSE2>(const Picture*, unsigned, const WriterKernels<SSE2>&);
extern template uint32_t decodePictures<AVX2>(const Picture*, unsigned, const WriterKernels<AVX2>&);

}  // namespace vintrel

#endif
