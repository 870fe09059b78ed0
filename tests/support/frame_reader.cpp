// SPDX-License-Identifier: BSD-2-Clause
#include "support/frame_reader.h"

#include <fstream>
#include <iterator>

#include "support/test_encoder.h"

namespace vintrel_test {

namespace {

struct Bytes {
    const uint8_t* data;
    size_t size;
    uint32_t at(size_t i) const { return i < size ? data[i] : 0u; }
    uint32_t be16(size_t i) const { return (at(i) << 8) | at(i + 1); }
    uint32_t be32(size_t i) const { return (be16(i) << 16) | be16(i + 2); }
};

size_t clampTo(size_t value, size_t size) { return value < size ? value : size; }

// Exact only for powers of two, and undefined for 0.
unsigned log2Of(unsigned v) { return unsigned(__builtin_ctz(v)); }

}  // namespace

FrameLayout ReadFrameLayout(const uint8_t* data, size_t size) {
    const Bytes b{data, size};
    FrameLayout f;
    const size_t header = 8;
    f.width = b.be16(header + 8);
    f.height = b.be16(header + 10);
    f.chromaFormat = b.at(header + 12) >> 6;
    f.interlaceMode = (b.at(header + 12) >> 2) & 3;
    f.alphaChannelType = b.at(header + 17) & 15;
    const bool hasAlpha = f.alphaChannelType != 0;
    size_t picture = clampTo(header + b.be16(header), size);
    for (unsigned p = 0; p < PictureCount(f.interlaceMode); ++p) {
        const uint32_t pictureHeaderSize = b.at(picture) >> 3;
        const uint32_t pictureSize = b.be32(picture + 1);
        const unsigned log2Slice = (b.at(picture + 7) >> 4) & 3;
        const unsigned height = PictureHeight(f.height, f.interlaceMode, p);
        const unsigned mbColumns = (f.width + 15) >> 4;
        // Partial macroblocks count as whole ones: a height of 1080 gives 68 rows.
        const unsigned mbRows = (height + 15) >> 4;
        const std::vector<unsigned> widths = SliceWidths(mbColumns, log2Slice);
        const size_t table = clampTo(picture + pictureHeaderSize, size);
        const size_t sliceCount = size_t(mbRows) * widths.size();
        size_t offset = clampTo(table + 2 * sliceCount, size);
        for (size_t i = 0; i < sliceCount; ++i) {
            SliceRef s;
            s.picture = p;
            s.mbY = unsigned(i / widths.size());
            s.indexInRow = unsigned(i % widths.size());
            s.mbX = 0;
            for (unsigned k = 0; k < s.indexInRow; ++k) s.mbX += widths[k];
            s.mbCount = widths[s.indexInRow];
            s.size = b.be16(table + 2 * i);
            s.offset = offset;
            s.headerSize = b.at(offset) >> 3;
            s.quantizationIndex = b.at(offset + 1);
            const uint32_t ySize = b.be16(offset + 2), cbSize = b.be16(offset + 4);
            // Without alpha the Cr size is not stored and is what remains of the slice: 1000 - 6 -
            // 500 - 250 = 244. If the other parts exceed the slice, this wraps to a huge value,
            // which the alphaOffset line catches before narrowing it.
            const uint64_t crSize =
                hasAlpha ? b.be16(offset + 6)
                         : uint64_t(uint32_t(s.size - s.headerSize)) - ySize - cbSize;
            const unsigned chroma = (f.chromaFormat == 3 ? 4 : 2) * s.mbCount;
            size_t at = clampTo(offset + s.headerSize, size);
            // Only the offset is clamped; the size stays as declared and may reach past the data.
            s.component[0] = {at, ySize, 4 * s.mbCount, log2Of(4 * s.mbCount)};
            at = clampTo(at + ySize, size);
            s.component[1] = {at, cbSize, chroma, log2Of(chroma)};
            at = clampTo(at + cbSize, size);
            s.component[2] = {at, crSize, chroma, log2Of(chroma)};
            s.alphaOffset = crSize > size ? size : clampTo(at + size_t(crSize), size);
            // The last row holds just the lines left in the picture: at height 1080, 1080 - 16 *
            // 67 = 8, so 8 macroblocks carry 16 * 8 * 8 = 1024 alpha values.
            const unsigned lines = s.mbY == mbRows - 1 ? height - 16 * (mbRows - 1) : 16;
            s.alphaValues = hasAlpha ? 16 * s.mbCount * lines : 0;
            f.slices.push_back(s);
            // Steps by the size in the slice table, so wrong component sizes do not shift the
            // slices after it.
            offset = clampTo(offset + s.size, size);
        }
        picture = clampTo(picture + pictureSize, size);
    }
    return f;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

}  // namespace vintrel_test
