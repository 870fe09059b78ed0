// SPDX-License-Identifier: BSD-2-Clause
#include "bitstream/picture_header.h"

namespace vintrel {

PictureHeader readPictureHeader(const Bitstream& data) {
    PictureHeader h;
    h.pictureHeaderSize = byteAt(data, 0) >> 3;
    h.pictureSize = readBE32(data, 1);
    h.log2DesiredSliceSizeInMB = (byteAt(data, 7) >> 4) & 3;
    return h;
}

uint32_t pictureHeightOf(uint32_t v, uint32_t mode, TemporalOrder order) {
    const bool first = order == FirstPicture;
    switch (mode) {
        case 0: return v;
        case 1: return first ? (v + 1) >> 1 : v >> 1;
        case 2: return first ? v >> 1 : (v + 1) >> 1;
        default: return v >> 1;
    }
}

std::vector<uint32_t> splitRowIntoSlices(uint32_t mbColumns, uint32_t log2DesiredSliceSizeInMB) {
    std::vector<uint32_t> widths;
    widths.reserve((mbColumns >> log2DesiredSliceSizeInMB) + log2DesiredSliceSizeInMB);
    uint32_t w = 1u << log2DesiredSliceSizeInMB;
    uint32_t left = mbColumns;
    while (left > 0) {
        if (left >= w) {
            widths.push_back(w);
            left -= w;
        } else {
            w >>= 1;
        }
    }
    return widths;
}

}  // namespace vintrel
