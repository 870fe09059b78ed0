// SPDX-License-Identifier: BSD-2-Clause
// Test-side encoder: coefficient components and alpha planes with the
// decoder's codebooks and adaptation, and whole frames (leading words, frame
// header with optional matrices, one or two pictures, slice tables, slices)
// from coefficients and alpha values that the caller supplies, with hooks for
// deliberately corrupt data.
#ifndef VINTREL_TESTS_SUPPORT_TEST_ENCODER_H
#define VINTREL_TESTS_SUPPORT_TEST_ENCODER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace vintrel_test {

// Big-endian bit writer; finish() pads the last byte with zero bits.
class BitWriter {
public:
    void put(uint64_t value, unsigned bitCount);  // bitCount 0..64, value's low bits
    void putZeros(unsigned bitCount);
    size_t bitCount() const { return bytes_.size() * 8 + pending_; }
    std::vector<uint8_t> finish();

private:
    std::vector<uint8_t> bytes_;
    uint32_t acc_ = 0;
    unsigned pending_ = 0;
};

struct CodebookParams {
    uint32_t switchPoint, riceOrder, expGolombOrder;
};

// Writes `value` as a codeword of the given codebook.
void PutCodeword(BitWriter& w, uint32_t value, const CodebookParams& book);

// The codebooks, as the decoder adapts them.
CodebookParams FirstDCBook();
CodebookParams DCBook(int32_t previousDCDelta);
CodebookParams RunBook(uint32_t previousRun);
CodebookParams LevelBook(uint32_t previousLevelCode);

// One component: `blockCount` (a power of two) blocks of 64 coefficients, each
// in scan order, block after block. Trailing zeros are not coded.
std::vector<uint8_t> EncodeComponent(const int16_t* blocks, unsigned blockCount);

// An alpha plane of `count` values (0..255 for alphaBits 8, else 0..65535):
// short differences where they reach, full-width ones elsewhere, runs of up
// to 2048 equal values.
std::vector<uint8_t> EncodeAlpha(const uint16_t* values, size_t count, unsigned alphaBits);

// Frame layout, as the decoder derives it.
std::vector<unsigned> SliceWidths(unsigned mbColumns, unsigned log2DesiredSliceSizeInMB);
unsigned PictureCount(unsigned interlaceMode);
unsigned PictureHeight(unsigned verticalSize, unsigned interlaceMode, unsigned picture);

struct BlockId {
    unsigned picture;    // 0: first picture in the data, 1: second
    unsigned mbX, mbY;   // macroblock in the picture
    unsigned component;  // 0 Y, 1 Cb, 2 Cr
    unsigned block;      // in coded order within the macroblock: 0..3 (Y, 4:4:4
                         // chroma) or 0..1 (4:2:2 chroma)
};

// One slice as it is about to be assembled; editSlice may change anything.
struct SliceParts {
    unsigned picture, mbY, indexInRow, mbX, mbCount;
    uint32_t headerSize;  // bytes; the header is padded with zeros
    uint32_t quantizationIndex;
    std::vector<uint8_t> y, cb, cr, alpha;
    // Coded sizes written in the header; -1: the size of the data above.
    int64_t codedSizeY = -1, codedSizeCb = -1, codedSizeCr = -1;
    // The slice size table entry; -1: the assembled slice's length.
    int64_t tableSize = -1;
    // When not empty, the whole slice (header included) as written, instead
    // of the assembly of the fields above.
    std::vector<uint8_t> raw;
};

struct FrameSpec {
    uint32_t width = 16, height = 16;
    uint32_t chromaFormat = 2;      // 2 (4:2:2) or 3 (4:4:4); other values are written as given
    uint32_t interlaceMode = 0;     // 0 progressive, 1 top first, 2 bottom first, 3 half height
    uint32_t alphaChannelType = 0;  // 0 none, 1 8-bit, 2 16-bit
    uint32_t log2DesiredSliceSizeInMB = 3;
    uint32_t quantizationIndex = 4;         // of every slice (editSlice can change it)
    uint32_t frameIdentifier = 0x69637066;  // 'icpf'
    uint32_t bitstreamVersion = 0;
    uint32_t encoderIdentifier = 0x74657374;  // 'test'
    uint32_t aspectRatioInformation = 0, frameRateCode = 0;
    uint32_t colorPrimaries = 1, transferCharacteristic = 1, matrixCoefficients = 1;
    bool loadLumaMatrix = false, loadChromaMatrix = false;
    uint8_t lumaMatrix[64] = {}, chromaMatrix[64] = {};
    int64_t frameSizeField = -1;   // -1: the frame's length
    int64_t frameHeaderSize = -1;  // -1: 20 plus the matrices
    uint32_t pictureHeaderSize = 8;
    int64_t sliceHeaderSize = -1;  // -1: 6, or 8 with alpha
    int64_t sliceCountField = -1;  // picture header bytes 5-6; -1: the real count

    // The 64 quantised coefficients (scan order) of one block; null: all zero.
    std::function<void(const BlockId&, int16_t* coefficients)> coefficients;
    // The alpha value of pixel (x, y) of a picture (y counts the picture's
    // lines, x may pass the frame's right edge); null: the largest value.
    std::function<uint32_t(unsigned picture, unsigned x, unsigned y)> alpha;
    // Called for every slice before it is assembled.
    std::function<void(SliceParts&)> editSlice;
};

// The whole frame, as a host would pass it.
std::vector<uint8_t> EncodeFrame(const FrameSpec& spec);

}  // namespace vintrel_test

#endif
