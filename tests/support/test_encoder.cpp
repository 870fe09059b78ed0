// SPDX-License-Identifier: BSD-2-Clause
#include "support/test_encoder.h"

namespace vintrel_test {

void BitWriter::put(uint64_t value, unsigned bitCount) {
    for (unsigned i = bitCount; i-- > 0;) {
        acc_ = (acc_ << 1) | uint32_t((value >> i) & 1);
        if (++pending_ == 8) {
            bytes_.push_back(uint8_t(acc_));
            acc_ = 0;
            pending_ = 0;
        }
    }
}

void BitWriter::putZeros(unsigned bitCount) {
    while (bitCount >= 32) {
        put(0, 32);
        bitCount -= 32;
    }
    put(0, bitCount);
}

std::vector<uint8_t> BitWriter::finish() {
    if (pending_) put(0, 8 - pending_);
    std::vector<uint8_t> out;
    out.swap(bytes_);
    return out;
}

void PutCodeword(BitWriter& w, uint32_t value, const CodebookParams& book) {
    const uint64_t riceLimit = (uint64_t(book.switchPoint) + 1) << book.riceOrder;
    if (value < riceLimit) {
        w.putZeros(unsigned(value >> book.riceOrder));
        w.put(1, 1);
        w.put(value, book.riceOrder);
        return;
    }
    const uint64_t x = value - riceLimit + (uint64_t(1) << book.expGolombOrder);
    const unsigned m = 63 - unsigned(__builtin_clzll(x));
    w.putZeros(m - book.expGolombOrder + book.switchPoint + 1);
    w.put(x, m + 1);
}

CodebookParams FirstDCBook() { return {0, 5, 6}; }

CodebookParams DCBook(int32_t previousDCDelta) {
    static const CodebookParams books[4] = {{0, 0, 1}, {0, 1, 2}, {1, 2, 3}, {0, 3, 4}};
    const int64_t m = previousDCDelta < 0 ? -int64_t(previousDCDelta) : previousDCDelta;
    return books[m < 3 ? m : 3];
}

CodebookParams RunBook(uint32_t previousRun) {
    static const CodebookParams books[16] = {
        {2, 0, 1}, {2, 0, 1}, {1, 0, 1}, {1, 0, 1}, {0, 0, 1}, {1, 1, 2}, {1, 1, 2}, {1, 1, 2},
        {1, 1, 2}, {0, 1, 2}, {0, 1, 2}, {0, 1, 2}, {0, 1, 2}, {0, 1, 2}, {0, 1, 2}, {0, 2, 3}};
    return books[previousRun < 15 ? previousRun : 15];
}

CodebookParams LevelBook(uint32_t previousLevelCode) {
    static const CodebookParams books[9] = {{2, 0, 2}, {1, 0, 1}, {2, 0, 1}, {0, 0, 1}, {0, 1, 2},
                                            {0, 1, 2}, {0, 1, 2}, {0, 1, 2}, {0, 2, 3}};
    return books[previousLevelCode < 8 ? previousLevelCode : 8];
}

namespace {

uint32_t unfold(int64_t x) { return uint32_t(x >= 0 ? 2 * x : -2 * x - 1); }

}  // namespace

std::vector<uint8_t> EncodeComponent(const int16_t* blocks, unsigned blockCount) {
    BitWriter w;
    int32_t previousDC = blocks[0];
    PutCodeword(w, unfold(previousDC), FirstDCBook());
    int32_t previousDelta = 3;
    for (unsigned b = 1; b < blockCount; ++b) {
        const int32_t dc = blocks[size_t(b) * 64];
        const int32_t d = dc - previousDC;
        PutCodeword(w, unfold(previousDelta < 0 ? -int64_t(d) : d), DCBook(previousDelta));
        previousDelta = d;
        previousDC = dc;
    }
    uint32_t previousRun = 4, previousLevel = 1;
    uint64_t next = blockCount;  // the position after the last coded one
    for (unsigned scan = 1; scan < 64; ++scan) {
        for (unsigned b = 0; b < blockCount; ++b) {
            const int32_t c = blocks[size_t(b) * 64 + scan];
            if (c == 0) continue;
            const uint64_t p = uint64_t(scan) * blockCount + b;
            const uint32_t run = uint32_t(p - next);
            PutCodeword(w, run, RunBook(previousRun));
            previousRun = run;
            const uint32_t level = uint32_t(c < 0 ? -c : c) - 1;
            PutCodeword(w, level, LevelBook(previousLevel));
            previousLevel = level;
            w.put(c < 0 ? 1 : 0, 1);
            next = p + 1;
        }
    }
    return w.finish();
}

std::vector<uint8_t> EncodeAlpha(const uint16_t* values, size_t count, unsigned alphaBits) {
    const unsigned bits = alphaBits == 8 ? 8 : 16;
    const unsigned shortBits = bits == 8 ? 5 : 8;
    const int64_t mask = bits == 8 ? 255 : 65535;
    const int64_t maxShort = bits == 8 ? 8 : 64;
    BitWriter w;
    int64_t current = -1;
    size_t i = 0;
    while (i < count) {
        const int64_t v = values[i] & mask;
        size_t n = 1;
        while (i + n < count && (values[i + n] & mask) == v && n < 2048) ++n;
        const int64_t d = v - current;
        const int64_t magnitude = d < 0 ? -d : d;
        if (d != 0 && magnitude <= maxShort) {
            w.put(0, 1);
            w.put(uint64_t(((magnitude - 1) << 1) | (d < 0 ? 1 : 0)), shortBits - 1);
        } else {
            w.put(1, 1);
            w.put(uint64_t(d & mask), bits);
        }
        if (n == 1) {
            w.put(1, 1);
        } else if (n <= 16) {
            w.put(0, 1);
            w.put(n - 1, 4);
        } else {
            w.put(0, 5);
            w.put(n - 1, 11);
        }
        current = v;
        i += n;
    }
    return w.finish();
}

std::vector<unsigned> SliceWidths(unsigned mbColumns, unsigned log2DesiredSliceSizeInMB) {
    std::vector<unsigned> widths;
    unsigned w = 1u << log2DesiredSliceSizeInMB;
    for (unsigned left = mbColumns; left > 0;) {
        if (left >= w) {
            widths.push_back(w);
            left -= w;
        } else {
            w >>= 1;
        }
    }
    return widths;
}

unsigned PictureCount(unsigned interlaceMode) {
    return interlaceMode == 1 || interlaceMode == 2 ? 2 : 1;
}

unsigned PictureHeight(unsigned v, unsigned interlaceMode, unsigned picture) {
    switch (interlaceMode) {
        case 0: return v;
        case 1: return picture == 0 ? (v + 1) >> 1 : v >> 1;
        case 2: return picture == 0 ? v >> 1 : (v + 1) >> 1;
        default: return v >> 1;
    }
}

namespace {

void putBE(std::vector<uint8_t>& out, uint64_t value, unsigned bytes) {
    for (unsigned i = bytes; i-- > 0;) out.push_back(uint8_t(value >> (8 * i)));
}

void setBE(std::vector<uint8_t>& out, size_t at, uint64_t value, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i) out[at + i] = uint8_t(value >> (8 * (bytes - 1 - i)));
}

std::vector<uint8_t> assembleSlice(const SliceParts& s, bool hasAlpha) {
    if (!s.raw.empty()) return s.raw;
    const uint32_t fixed = hasAlpha ? 8 : 6;
    std::vector<uint8_t> fields(fixed > s.headerSize ? fixed : s.headerSize, 0);
    fields[0] = uint8_t(s.headerSize << 3);
    fields[1] = uint8_t(s.quantizationIndex);
    setBE(fields, 2, s.codedSizeY >= 0 ? uint64_t(s.codedSizeY) : s.y.size(), 2);
    setBE(fields, 4, s.codedSizeCb >= 0 ? uint64_t(s.codedSizeCb) : s.cb.size(), 2);
    if (hasAlpha) setBE(fields, 6, s.codedSizeCr >= 0 ? uint64_t(s.codedSizeCr) : s.cr.size(), 2);
    // A header shorter than its fixed fields lets the data start inside them.
    std::vector<uint8_t> out(fields.begin(), fields.begin() + s.headerSize);
    for (const auto* part : {&s.y, &s.cb, &s.cr, &s.alpha})
        out.insert(out.end(), part->begin(), part->end());
    return out;
}

std::vector<uint8_t> writePicture(const FrameSpec& spec, unsigned picture) {
    const bool hasAlpha = spec.alphaChannelType != 0;
    const unsigned alphaBits = spec.alphaChannelType == 1 ? 8 : 16;
    const uint32_t alphaMask = alphaBits == 8 ? 0xFF : 0xFFFF;
    const unsigned height = PictureHeight(spec.height, spec.interlaceMode, picture);
    const unsigned mbColumns = (spec.width + 15) >> 4;
    const unsigned mbRows = (height + 15) >> 4;
    const std::vector<unsigned> widths = SliceWidths(mbColumns, spec.log2DesiredSliceSizeInMB);
    const unsigned chromaBlocks = spec.chromaFormat == 3 ? 4 : 2;

    std::vector<uint8_t> table, slices;
    for (unsigned mbY = 0; mbY < mbRows; ++mbY) {
        unsigned mbX = 0;
        for (unsigned k = 0; k < widths.size(); ++k) {
            SliceParts s;
            s.picture = picture;
            s.mbY = mbY;
            s.indexInRow = k;
            s.mbX = mbX;
            s.mbCount = widths[k];
            s.headerSize = uint32_t(spec.sliceHeaderSize >= 0 ? spec.sliceHeaderSize
                                    : hasAlpha                ? 8
                                                              : 6);
            s.quantizationIndex = spec.quantizationIndex;
            for (unsigned c = 0; c < 3; ++c) {
                const unsigned perMb = c == 0 ? 4 : chromaBlocks;
                std::vector<int16_t> blocks(size_t(perMb) * s.mbCount * 64, 0);
                if (spec.coefficients)
                    for (unsigned m = 0; m < s.mbCount; ++m)
                        for (unsigned b = 0; b < perMb; ++b)
                            spec.coefficients(BlockId{picture, mbX + m, mbY, c, b},
                                              &blocks[(size_t(m) * perMb + b) * 64]);
                std::vector<uint8_t> bytes = EncodeComponent(blocks.data(), perMb * s.mbCount);
                (c == 0 ? s.y : c == 1 ? s.cb : s.cr) = std::move(bytes);
            }
            if (hasAlpha) {
                const unsigned lines = mbY == mbRows - 1 ? height - 16 * (mbRows - 1) : 16;
                const unsigned w = 16 * s.mbCount;
                std::vector<uint16_t> plane(size_t(w) * lines);
                for (unsigned y = 0; y < lines; ++y)
                    for (unsigned x = 0; x < w; ++x)
                        plane[size_t(y) * w + x] = uint16_t(
                            spec.alpha ? spec.alpha(picture, 16 * mbX + x, 16 * mbY + y) & alphaMask
                                       : alphaMask);
                s.alpha = EncodeAlpha(plane.data(), plane.size(), alphaBits);
            }
            if (spec.editSlice) spec.editSlice(s);
            const std::vector<uint8_t> bytes = assembleSlice(s, hasAlpha);
            putBE(table, s.tableSize >= 0 ? uint64_t(s.tableSize) : bytes.size(), 2);
            slices.insert(slices.end(), bytes.begin(), bytes.end());
            mbX += widths[k];
        }
    }
    const size_t sliceCount = size_t(mbRows) * widths.size();
    std::vector<uint8_t> out(spec.pictureHeaderSize > 8 ? spec.pictureHeaderSize : 8, 0);
    out[0] = uint8_t(spec.pictureHeaderSize << 3);
    setBE(out, 5, spec.sliceCountField >= 0 ? uint64_t(spec.sliceCountField) : sliceCount, 2);
    out[7] = uint8_t((spec.log2DesiredSliceSizeInMB & 3) << 4);
    out.resize(spec.pictureHeaderSize);
    out.insert(out.end(), table.begin(), table.end());
    out.insert(out.end(), slices.begin(), slices.end());
    if (out.size() >= 5) setBE(out, 1, out.size(), 4);
    return out;
}

}  // namespace

std::vector<uint8_t> EncodeFrame(const FrameSpec& spec) {
    std::vector<uint8_t> out;
    putBE(out, 0, 4);  // frame size, set below
    putBE(out, spec.frameIdentifier, 4);
    const size_t headerStart = out.size();
    const uint64_t headerSize = spec.frameHeaderSize >= 0
                                    ? uint64_t(spec.frameHeaderSize)
                                    : 20 + 64 * (spec.loadLumaMatrix + spec.loadChromaMatrix);
    putBE(out, headerSize, 2);
    out.push_back(0);
    out.push_back(uint8_t(spec.bitstreamVersion));
    putBE(out, spec.encoderIdentifier, 4);
    putBE(out, spec.width, 2);
    putBE(out, spec.height, 2);
    out.push_back(uint8_t(((spec.chromaFormat & 3) << 6) | ((spec.interlaceMode & 3) << 2)));
    out.push_back(uint8_t(((spec.aspectRatioInformation & 15) << 4) | (spec.frameRateCode & 15)));
    out.push_back(uint8_t(spec.colorPrimaries));
    out.push_back(uint8_t(spec.transferCharacteristic));
    out.push_back(uint8_t(spec.matrixCoefficients));
    out.push_back(uint8_t(spec.alphaChannelType & 15));
    out.push_back(0);
    out.push_back(uint8_t((spec.loadLumaMatrix ? 2 : 0) | (spec.loadChromaMatrix ? 1 : 0)));
    if (spec.loadLumaMatrix) out.insert(out.end(), spec.lumaMatrix, spec.lumaMatrix + 64);
    if (spec.loadChromaMatrix) out.insert(out.end(), spec.chromaMatrix, spec.chromaMatrix + 64);
    // The pictures start frame_header_size bytes after the header's start.
    out.resize(headerStart + headerSize, 0);
    for (unsigned p = 0; p < PictureCount(spec.interlaceMode); ++p) {
        const std::vector<uint8_t> picture = writePicture(spec, p);
        out.insert(out.end(), picture.begin(), picture.end());
    }
    setBE(out, 0, spec.frameSizeField >= 0 ? uint64_t(spec.frameSizeField) : out.size(), 4);
    return out;
}

}  // namespace vintrel_test
