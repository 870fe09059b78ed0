// SPDX-License-Identifier: BSD-2-Clause
#include "bitstream/slice_header.h"

namespace vintrel {

bool readSliceHeader(const Bitstream& data, bool hasAlpha, SliceHeader& out) {
    if (data.size < (hasAlpha ? 8u : 6u)) return false;
    out.sliceHeaderSize = byteAt(data, 0) >> 3;
    out.quantizationIndex = byteAt(data, 1);
    out.codedSizeOfYData = readBE16(data, 2);
    out.codedSizeOfCbData = readBE16(data, 4);
    if (hasAlpha) out.codedSizeOfCrData = readBE16(data, 6);
    return true;
}

}  // namespace vintrel
