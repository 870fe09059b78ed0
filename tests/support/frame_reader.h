// SPDX-License-Identifier: BSD-2-Clause
// Test-side walk over a whole frame's layout: where each slice and each of
// its components lies, with the block counts the decoder uses. For tests and
// benchmarks that feed real slice data to the component decoders.
#ifndef VINTREL_TESTS_SUPPORT_FRAME_READER_H
#define VINTREL_TESTS_SUPPORT_FRAME_READER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vintrel_test {

struct ComponentRef {
    size_t offset;       // first byte, from the frame's start
    uint64_t codedSize;  // as the slice header gives it (or derived for Cr)
    unsigned blockCount;
    unsigned log2BlockCount;
};

struct SliceRef {
    unsigned picture, mbY, indexInRow, mbX, mbCount;
    uint32_t headerSize, quantizationIndex;
    size_t offset;              // the slice's first byte, from the frame's start
    uint32_t size;              // its slice table entry
    ComponentRef component[3];  // Y, Cb, Cr
    size_t alphaOffset;         // the alpha data's first byte (frames with alpha)
    unsigned alphaValues;       // values of the slice's alpha plane at full size
};

struct FrameLayout {
    uint32_t width = 0, height = 0, chromaFormat = 0, interlaceMode = 0, alphaChannelType = 0;
    std::vector<SliceRef> slices;
};

// Reads the layout of the frame in data[0, size); missing bytes read as zero.
FrameLayout ReadFrameLayout(const uint8_t* data, size_t size);

// The bytes of a file; empty when it cannot be read.
std::vector<uint8_t> ReadFile(const std::string& path);

}  // namespace vintrel_test

#endif
