// SPDX-License-Identifier: BSD-2-Clause
// Where two slices of a macroblock row meet, for the formats whose stored
// values there depend on both: the odd pixel left of a slice boundary of
// R'G'B' from a 4:2:2 frame (its chroma is the mean of the samples on both
// sides), and the v210 word that holds samples of both slices. Slices decode
// in parallel, so neither side may store such a value alone: each side hands
// on what the other needs, here, and the second of the two to arrive stores
// the value for every row of the boundary. One picture's slices share one
// store.
#ifndef VINTREL_WRITERS_FORMATS_EDGES_H
#define VINTREL_WRITERS_FORMATS_EDGES_H

#include <atomic>
#include <cstdint>
#include <memory>

#include "writers/formats/format.h"

namespace vintrel {

class FormatEdges {
public:
    // What a slice did with its pixels.
    enum State : uint8_t {
        Untouched = 0,  // did not decode and was left as the buffer held it
        Decoded = 1,
        Filled = 2,  // did not decode and was filled with black
    };

    // One boundary of one macroblock row; each row of it has room for what
    // the left slice hands on (16 bytes) and what the right one does (8
    // bytes), in the form the format's writer gives them.
    struct Edge {
        std::atomic<uint32_t> arrived{0};
        uint8_t leftState = Untouched;
        uint8_t rightState = Untouched;
        alignas(16) unsigned char left[16][16];
        unsigned char right[16][8];
    };

    FormatEdges(uint32_t mbRows, uint32_t slicesPerRow)
        : perRow_(slicesPerRow), edges_(new Edge[size_t(mbRows) * slicesPerRow]) {}

    // The boundary on the left of slice k (1 or more) of a macroblock row.
    Edge& leftOf(uint32_t mbRow, uint32_t k) const { return edges_[size_t(mbRow) * perRow_ + k]; }

    // Whether a format's slices share their boundaries (a picture of more
    // than one slice per row then makes a store).
    static bool Needed(const FormatTraits& t, uint32_t chromaFormat) {
        return t.family == FormatFamily::V210 ||
               (t.family == FormatFamily::RGB && chromaFormat != 3);
    }

private:
    uint32_t perRow_;
    std::unique_ptr<Edge[]> edges_;
};

}  // namespace vintrel

#endif
