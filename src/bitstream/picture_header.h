// SPDX-License-Identifier: BSD-2-Clause
// The picture header, the slice split of a macroblock row and the geometry
// of a picture (the frame, or one field of it).
#ifndef VINTREL_BITSTREAM_PICTURE_HEADER_H
#define VINTREL_BITSTREAM_PICTURE_HEADER_H

#include <cstdint>
#include <vector>

#include "bitstream/bitstream.h"

namespace vintrel {

enum TemporalOrder : int32_t {
    FirstPicture = 0,   // the first picture of a frame in the data
    SecondPicture = 1,  // the second picture of an interlaced frame
};

struct PictureHeader {
    uint32_t pictureHeaderSize = 0;
    uint32_t pictureSize = 0;
    uint32_t log2DesiredSliceSizeInMB = 0;
};

// Reads the picture header at the view's first byte; bytes past the end read
// as zero.
PictureHeader readPictureHeader(const Bitstream& data);

// Rows of a picture: the frame's for a progressive frame, else the field's
// (interlace mode 1 puts the extra row of an odd height in the first field,
// mode 2 in the second; mode 3 has v / 2 rows).
uint32_t pictureHeightOf(uint32_t verticalSize, uint32_t interlaceMode, TemporalOrder order);

// Greedy split of a row of mbColumns macroblocks into power-of-two slices of
// at most 1 << log2DesiredSliceSizeInMB macroblocks, widths never growing.
std::vector<uint32_t> splitRowIntoSlices(uint32_t mbColumns, uint32_t log2DesiredSliceSizeInMB);

}  // namespace vintrel

#endif
