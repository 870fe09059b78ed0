// SPDX-License-Identifier: BSD-2-Clause
// Copies of a progressive frame whose slices change places, for benchmarks
// that must not decode the very same bytes call after call.
//
// A benchmark that decodes one frame again and again flatters the decoder:
// the processor's branch predictors learn the frame's codewords, and the
// smaller each core's share of the frame (the more threads), the more of its
// share they hold from the call before (bench/README.md has the figures). A
// clip gives a decoder a new frame every call. These copies come close: each
// slice moves to the place of another slice of the same width (the slices of
// one column of slices trade rows), so every copy has the same slices, the
// same cost per slice and the same size, but each core meets other slices in
// each call. The pictures are scrambled, which a benchmark does not look at.
#ifndef VINTREL_BENCH_VARIED_FRAMES_H
#define VINTREL_BENCH_VARIED_FRAMES_H

#include <cstdint>
#include <random>
#include <vector>

namespace vintrel_bench {

using FrameBytes = std::vector<unsigned char>;

inline uint32_t bigEndian(const FrameBytes& f, size_t at, unsigned bytes) {
    uint32_t v = 0;
    for (unsigned i = 0; i < bytes; ++i) v = v << 8 | f[at + i];
    return v;
}

// `count` copies of `frame` (the first one the frame itself), each with the
// slices of every column of slices shuffled among its rows; just the frame
// when it is interlaced or its layout does not parse.
inline std::vector<FrameBytes> ShuffledCopies(const FrameBytes& frame, unsigned count) {
    std::vector<FrameBytes> copies{frame};
    if (frame.size() < 28 || (frame[20] >> 2 & 3) != 0) return copies;
    const uint32_t frameHeaderSize = bigEndian(frame, 8, 2);
    const size_t picture = 8 + frameHeaderSize;
    if (picture + 8 > frame.size()) return copies;
    const uint32_t pictureHeaderSize = frame[picture] >> 3;
    const uint32_t log2SliceSize = (frame[picture + 7] >> 4) & 3;
    const uint32_t mbColumns = (bigEndian(frame, 16, 2) + 15) / 16;
    const uint32_t mbRows = (bigEndian(frame, 18, 2) + 15) / 16;
    uint32_t perRow = 0;
    for (uint32_t left = mbColumns, w = 1u << log2SliceSize; left > 0;)
        left >= w ? (left -= w, ++perRow) : (w >>= 1);
    const size_t slices = size_t(perRow) * mbRows;
    const size_t table = picture + pictureHeaderSize;
    const size_t data = table + 2 * slices;
    if (perRow == 0 || data > frame.size()) return copies;
    std::vector<size_t> offset(slices + 1, data);
    for (size_t i = 0; i < slices; ++i)
        offset[i + 1] = offset[i] + bigEndian(frame, table + 2 * i, 2);
    if (offset[slices] > frame.size()) return copies;

    std::mt19937 random(20270105);
    for (unsigned c = 1; c < count; ++c) {
        // rows[k][r]: the row whose slice k lands in row r.
        std::vector<std::vector<uint32_t>> rows(perRow, std::vector<uint32_t>(mbRows));
        for (auto& column : rows) {
            for (uint32_t r = 0; r < mbRows; ++r) column[r] = r;
            std::shuffle(column.begin(), column.end(), random);
        }
        FrameBytes copy(frame.begin(), frame.begin() + long(data));
        for (uint32_t r = 0; r < mbRows; ++r)
            for (uint32_t k = 0; k < perRow; ++k) {
                const size_t from = size_t(rows[k][r]) * perRow + k, to = size_t(r) * perRow + k;
                const size_t bytes = offset[from + 1] - offset[from];
                copy[table + 2 * to] = uint8_t(bytes >> 8);
                copy[table + 2 * to + 1] = uint8_t(bytes);
            }
        for (uint32_t r = 0; r < mbRows; ++r)
            for (uint32_t k = 0; k < perRow; ++k) {
                const size_t from = size_t(rows[k][r]) * perRow + k;
                copy.insert(copy.end(), frame.begin() + long(offset[from]),
                            frame.begin() + long(offset[from + 1]));
            }
        copy.insert(copy.end(), frame.begin() + long(offset[slices]), frame.end());
        copies.push_back(std::move(copy));
    }
    return copies;
}

}  // namespace vintrel_bench

#endif
