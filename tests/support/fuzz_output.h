// SPDX-License-Identifier: BSD-2-Clause
// The caller's buffer of a fuzzed decode, and the check that the decode wrote
// nothing outside the picture's rows.
//
// AddressSanitizer cannot see a stray write into row padding, between rows,
// just past the last row or into the slack of a larger allocation (those
// bytes belong to the allocation), so the buffer sits between guard bytes and
// all of it is filled with a marker before the call. After it, no byte
// outside the picture's rows may have changed, and no byte at all when the
// decode wrote nothing (a refused request, a frame that did not decode).
// Used by both whole-frame fuzz inputs (fuzz_input.h, host_fuzz_input.h) and
// the tests that replay them.
#ifndef VINTREL_TESTS_SUPPORT_FUZZ_OUTPUT_H
#define VINTREL_TESTS_SUPPORT_FUZZ_OUTPUT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace vintrel_test {

// A buffer of bufferBytes() bytes between kGuard guard bytes on each side,
// all filled with kMarker, and the picture's rows inside it: rows() rows of
// pixelBytes() bytes, the top one at base(), each pitch() bytes after the one
// above it (a negative pitch stores bottom-up, the top row last in memory).
class FuzzOutput {
public:
    static constexpr uint8_t kMarker = 0xA5;
    static constexpr size_t kGuard = 64;

    // Exactly the rows of a picture, each pixelBytes + padding long, top-down
    // or bottom-up: the buffer DecompressFrameFromBits decodes into.
    FuzzOutput(size_t pixelBytes, size_t rows, unsigned padding, bool negativePitch)
        : FuzzOutput((pixelBytes + padding) * rows) {
        const int32_t rowBytes = int32_t(pixelBytes + padding);
        setRows(negativePitch && rows ? size_t(rowBytes) * (rows - 1) : 0,
                negativePitch ? -rowBytes : rowBytes, rows, pixelBytes);
    }

    // A host's allocation of bufferBytes bytes, as the host interface takes
    // it: it finds the rows itself, so they are named after the call
    // (setRows) once the geometry is known. Until then there are none, and
    // every byte counts.
    explicit FuzzOutput(size_t bufferBytes)
        : bufferBytes_(bufferBytes), bytes_(kGuard + bufferBytes + kGuard, kMarker) {}

    // The picture's rows: `rows` rows of `pixelBytes` bytes, the top one
    // `topOffset` bytes into the buffer, each `pitch` bytes after the one
    // above. They must lie in the buffer, without overlapping.
    void setRows(size_t topOffset, int32_t pitch, size_t rows, size_t pixelBytes) {
        topOffset_ = topOffset;
        pitch_ = pitch;
        rows_ = rows;
        pixelBytes_ = pixelBytes;
    }

    // The allocation the caller passes, and its top row.
    uint8_t* buffer() { return bytes_.data() + kGuard; }
    size_t bufferBytes() const { return bufferBytes_; }
    uint8_t* base() { return buffer() + topOffset_; }
    int32_t pitch() const { return pitch_; }
    // The whole allocation, guards included.
    uint8_t* allocation() { return bytes_.data(); }
    size_t allocationSize() const { return bytes_.size(); }
    // Whether every byte, guards included, equals the other's.
    bool sameBytes(const FuzzOutput& other) const { return bytes_ == other.bytes_; }

    // Empty when no byte outside the picture's rows changed (with
    // `nothingWritten`, when no byte at all changed); else where the first
    // stray byte lies. The picture's rows are, for every output row r, the
    // bytes [0, pixelBytes) at base + r * pitch, whatever the pitch's sign,
    // and whichever field of an interlaced frame writes them.
    std::string strayByte(bool nothingWritten) const {
        const size_t total = bytes_.size();
        if (nothingWritten) return describe(firstChanged(0, total), "though nothing was written");
        const size_t absolutePitch = size_t(pitch_ < 0 ? -int64_t(pitch_) : int64_t(pitch_));
        // The rows' lowest address, from which they follow |pitch| apart.
        size_t lowest = topOffset_;
        if (rows_) {
            const size_t span = absolutePitch * (rows_ - 1);
            if (rows_ > 1 && absolutePitch < pixelBytes_) return "the rows overlap";
            if (pitch_ < 0 && topOffset_ < span) return "the rows start before the buffer";
            if (pitch_ < 0) lowest -= span;
            if (lowest + span + pixelBytes_ > bufferBytes_) return "the rows end past the buffer";
        }
        size_t cursor = 0;
        for (size_t i = 0; i < rows_; ++i) {
            // Rows in address order: bottom-up buffers put the last row first.
            const size_t row = kGuard + lowest + absolutePitch * i;
            std::string stray = describe(firstChanged(cursor, row), "outside the rows");
            if (!stray.empty()) return stray;
            cursor = row + pixelBytes_;
        }
        return describe(firstChanged(cursor, total), "outside the rows");
    }

private:
    // The first offset in [from, to) whose byte is not the marker, or SIZE_MAX.
    size_t firstChanged(size_t from, size_t to) const {
        static const std::vector<uint8_t> markers(4096, kMarker);
        while (from < to) {
            const size_t n = to - from < markers.size() ? to - from : markers.size();
            if (std::memcmp(bytes_.data() + from, markers.data(), n) != 0) {
                while (bytes_[from] == kMarker) ++from;
                return from;
            }
            from += n;
        }
        return SIZE_MAX;
    }

    std::string describe(size_t offset, const char* what) const {
        if (offset == SIZE_MAX) return {};
        const ptrdiff_t fromBuffer = ptrdiff_t(offset) - ptrdiff_t(kGuard);
        char text[256];
        std::snprintf(text, sizeof text,
                      "byte changed %s: offset %td from the buffer's start (%zu rows of %zu bytes, "
                      "the top one "
                      "at offset %zu, pitch %d, in %zu bytes), now 0x%02x",
                      what, fromBuffer, rows_, pixelBytes_, topOffset_, int(pitch_), bufferBytes_,
                      unsigned(bytes_[offset]));
        return text;
    }

    size_t bufferBytes_;
    std::vector<uint8_t> bytes_;
    size_t topOffset_ = 0;
    int32_t pitch_ = 0;
    size_t rows_ = 0;
    size_t pixelBytes_ = 0;
};

}  // namespace vintrel_test

#endif
