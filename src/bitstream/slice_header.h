// SPDX-License-Identifier: BSD-2-Clause
// The slice header.
#ifndef VINTREL_BITSTREAM_SLICE_HEADER_H
#define VINTREL_BITSTREAM_SLICE_HEADER_H

#include <cstdint>

#include "bitstream/bitstream.h"

namespace vintrel {

struct SliceHeader {
    uint32_t sliceHeaderSize = 0;
    uint32_t quantizationIndex = 0;
    uint32_t codedSizeOfYData = 0;
    uint32_t codedSizeOfCbData = 0;
    uint32_t codedSizeOfCrData = 0;  // stored only in slices of frames with alpha
};

// Reads the slice header at the view's first byte. False when its fixed
// part (6 bytes, 8 with alpha) is not wholly in the view: such a slice has no
// data to decode, and decoding the zeros past the end would store a made-up
// picture.
bool readSliceHeader(const Bitstream& data, bool hasAlpha, SliceHeader& out);

}  // namespace vintrel

#endif
