// SPDX-License-Identifier: BSD-2-Clause
// The writer of the output formats beside the packed layout. Full-size
// macroblocks of 4:2:2 frames go straight into planar 4:2:2, 4:2:0 and
// R'G'B' (writers/formats/direct.h). Otherwise it collects a slice's
// macroblocks in a band, the slice's rows in the thread's scratch: the
// packed output of the macroblocks as the packed writers store it (their
// kernels, into the band), or, for R'G'B' of a reduced size from 4:2:2 or
// from the reduced deep reconstruction, the float samples themselves; when
// the slice ends (EndSlice) the band's rows go into the format's planes:
// repacked, averaged into 4:2:0 or converted to R'G'B'. What depends on the
// neighbouring slice goes through the picture's FormatEdges.
#ifndef VINTREL_WRITERS_FORMATS_FORMAT_WRITER_H
#define VINTREL_WRITERS_FORMATS_FORMAT_WRITER_H

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "writers/formats/edges.h"
#include "writers/formats/format.h"
#include "writers/writer.h"

namespace vintrel {

// What a slice's format writer is told by the slice step.
struct FormatSlice {
    uint32_t format = 0;  // an OutputFormat other than Packed
    bool videoRange = false;
    uint32_t chromaFormat = 2;
    uint32_t alphaChannelType = 0;
    // At reduced sizes, A from the box means of the alpha plane (which the
    // slice step then decodes).
    bool reducedAlpha = false;
    FormatPlanes planes;           // the picture's planes: a field's take every other row
    uint32_t x = 0, y = 0;         // the slice's first output column and picture row
    uint32_t width = 0;            // its visible pixels (the frame's right edge cuts it)
    uint32_t height = 0;           // its visible rows
    uint32_t pictureWidth = 0;     // the output's width
    uint32_t chromaRows = 0;       // 4:2:0: rows of the chroma planes the picture writes
    size_t alphaRowStride = 0;     // values between two rows of the slice's alpha plane
    uint32_t alphaRows = 0;        // rows of the slice's alpha plane
    FormatEdges* edges = nullptr;  // the picture's boundaries (null: one slice per row)
    uint32_t mbRow = 0, sliceIndex = 0;
    // The frame's output: the size, the frame height and the matrix code the
    // writers' constants come from.
    PixelBuffer frameOutput;
};

// Room for the packed writer over a packed band (any of the three classes,
// built in place inside the format writer).
template <OptimizationTarget Target>
constexpr size_t kPackedBandWriterBytes =
    std::max({sizeof(Slice422MacroblockWriter<Target, float>),
              sizeof(Slice444MacroblockWriter<Target, float>),
              sizeof(Slice4444MacroblockWriter<Target, float>)});
template <OptimizationTarget Target>
constexpr size_t kPackedBandWriterAlignment =
    std::max({alignof(Slice422MacroblockWriter<Target, float>),
              alignof(Slice444MacroblockWriter<Target, float>),
              alignof(Slice4444MacroblockWriter<Target, float>)});

// Room for one slice's format writer, its packed band writer included: the
// slice step builds it in the thread's writer storage, so that no slice
// allocates (format_writer.cpp checks that the writer fits).
constexpr size_t kFormatWriterBytes =
    1024 + std::max(kPackedBandWriterBytes<SSE2>, kPackedBandWriterBytes<AVX2>);
constexpr size_t kFormatWriterAlignment = 64;

// Builds the slice's writer in `storage` (kFormatWriterBytes, aligned to
// kFormatWriterAlignment) and returns it; the caller destroys it in place.
template <OptimizationTarget Target>
SliceMacroblockWriter<Target, float>* BuildFormatWriter(void* storage, const FormatSlice& slice);

extern template SliceMacroblockWriter<SSE2, float>* BuildFormatWriter<SSE2>(void*,
                                                                            const FormatSlice&);
extern template SliceMacroblockWriter<AVX2, float>* BuildFormatWriter<AVX2>(void*,
                                                                            const FormatSlice&);

}  // namespace vintrel

#endif
