// A Picture is one coded picture of a frame (the frame, or one field): its
// constructor reads the picture header and slice size table, lays out the
// slices and decodes them in two nested parallel loops.
#ifndef VINTREL_CORE_PICTURE_H
#define VINTREL_CORE_PICTURE_H

#include <cstdint>
#include <vector>

#include "core/frame.h"
#include "core/types.h"

namespace vintrel {

class SliceScratch;

template <OptimizationTarget Target>
class Picture : NonCopyable {
public:
    Picture(TemporalOrder order, const Frame& frame, const Bitstream& data);

    uint32_t pictureHeaderSize = 0;
    uint32_t pictureSize = 0;
    uint32_t log2DesiredSliceSizeInMB = 0;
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
    Bitstream sliceTable{nullptr,
                         0};  // the slice size table: coded bytes of every slice, row-major
    TemporalOrder temporalOrder;
    const Frame* frame;
    Bitstream bitstream;
    PixelBuffer output;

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

    void parsePictureHeader();
    // Decodes slices first to end - 1 of the picture (row-major), one after
    // another over one scratch, on the calling thread.
    void decodeSlices(uint64_t first, uint64_t end) const;
    // Decodes every slice of the picture in `threads` tasks of the caller's
    // arena, the calling thread running one of them.
    void decodeSlicesInParallel(unsigned threads) const;
    // False when the slice's data did not decode (the slice is left unwritten).
    bool decodeSlice(uint32_t row, uint32_t k, uint32_t offsetInRow, SliceScratch& scratch) const;

private:
    std::vector<uint64_t> rowOffsets;  // where each row's first slice starts, and the end
};

// Greedy split of a row of mbColumns macroblocks into power-of-two slices of
// at most 1 << log2DesiredSliceSizeInMB macroblocks, widths never growing.
std::vector<uint32_t> splitRowIntoSlices(uint32_t mbColumns, uint32_t log2DesiredSliceSizeInMB);

extern template class Picture<SSE2>;
extern template class Picture<AVX2>;

}  // namespace vintrel

#endif
