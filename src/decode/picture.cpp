#include "decode/picture.h"

#include <atomic>

#include "decode/context.h"
#include "decode/scheduler.h"
#include "decode/slice.h"

namespace vintrel {

namespace {

void layOutPicture(Picture& p) {
    const Frame& frame = *p.frame;
    const uint32_t v = frame.verticalSize;
    const uint32_t mode = frame.interlaceMode;
    const bool first = p.temporalOrder == FirstPicture;
    p.pictureHeight = pictureHeightOf(v, mode, p.temporalOrder);
    p.mbColumns = (frame.horizontalSize + 15) >> 4;
    p.mbRows = (p.pictureHeight + 15) >> 4;
    p.sliceWidths = splitRowIntoSlices(p.mbColumns, p.log2DesiredSliceSizeInMB);
    p.slicesPerRow = static_cast<uint32_t>(p.sliceWidths.size());
    // Every row splits the same way, so each slice's first column is summed
    // once here rather than by every slice.
    p.sliceFirstColumns.resize(p.slicesPerRow);
    uint32_t column = 0;
    for (uint32_t k = 0; k < p.slicesPerRow; ++k) {
        p.sliceFirstColumns[k] = column;
        column += p.sliceWidths[k];
    }

    // At a reduced size a field writes the output rows of its parity (top
    // field on the even rows): the field that owns the last row decodes one
    // more reduced row than its own height gives, which its macroblock rows
    // always cover. Mode 3 fills every other row only.
    const uint32_t s = frame.request.downscaleLog2;
    const uint32_t frameRows = v >> s;
    const bool topField = (mode == 1 && first) || (mode == 2 && !first);
    switch (mode) {
        case 0: p.outputRows = frameRows; break;
        case 1:
        case 2: p.outputRows = topField ? (frameRows + 1) >> 1 : frameRows >> 1; break;
        default: p.outputRows = p.pictureHeight >> s; break;
    }

    p.output = frame.output;
    p.planes = frame.request.planes;
    // A 4:2:0 format's chroma rows: every other one a field's, the top
    // field's (or the one picture's of mode 3) first.
    const uint32_t chromaRows = (frameRows + 1) / 2;
    p.chromaRows = mode == 0 ? chromaRows : (chromaRows + (topField || mode == 3 ? 1 : 0)) / 2;
    if (mode != 0) {
        // Field rows fall on every other row of the caller's buffer; the
        // bottom field starts one frame row down.
        p.output.height = p.outputRows;
        p.output.rowBytes = static_cast<int32_t>(uint32_t(frame.output.rowBytes) * 2u);
        const bool bottomField = (mode == 1 && !first) || (mode == 2 && first);
        if (bottomField)
            p.output.baseAddress =
                static_cast<uint8_t*>(p.output.baseAddress) + ptrdiff_t(frame.output.rowBytes);
        for (uint32_t i = 0; i < 4; ++i) {
            if (bottomField) p.planes.top[i] += ptrdiff_t(p.planes.pitch[i]);
            p.planes.pitch[i] = static_cast<int32_t>(uint32_t(p.planes.pitch[i]) * 2u);
        }
    }
}

// Slices first to end - 1 of the picture (row-major), one after another over
// one scratch, on the calling thread; returns those that did not decode.
template <OptimizationTarget Target>
uint32_t decodeSlicesInOrder(const Picture& picture, uint64_t first, uint64_t end,
                             SliceScratch& scratch) {
    const DefaultFloatingPointControl control;
    scratch.startPicture();
    Picture::SlicePlace place = picture.placeOf(first);
    uint32_t failed = 0;
    try {
        for (uint64_t i = first; i != end; ++i) {
            failed += !decodeSlice<Target>(picture, place.row, place.k, place.offsetInRow, scratch);
            picture.stepPlace(place);
        }
    } catch (...) {
        scratch.forgetZeros();
        throw;
    }
    return failed;
}

// Every slice of the picture in `threads` tasks of the caller's arena, the
// calling thread running one of them (scheduler.h).
template <OptimizationTarget Target>
uint32_t decodeSlicesInParallel(const Picture& picture, unsigned threads, DecodeContext* context) {
    std::unique_ptr<SliceRanges> ownRanges;
    SliceRanges& ranges =
        context ? context->ranges(picture.sliceCount(), threads)
                : *(ownRanges = std::make_unique<SliceRanges>(picture.sliceCount(), threads));
    std::atomic<uint32_t> failedTotal{0};
    runTasks(threads, [&] {
        const DefaultFloatingPointControl control;
        const unsigned own = ranges.claim();
        // Without a context, the task's own scratch on its stack (16 KiB).
        SliceScratch local;
        SliceScratch& scratch = context ? context->scratch(own) : local;
        scratch.startPicture();
        // The slice decoded next and its place: known without summing while
        // the slices follow each other.
        uint64_t next = picture.sliceCount();
        Picture::SlicePlace place;
        uint32_t failed = 0;
        try {
            uint64_t i;
            while (ranges.next(own, i)) {
                if (i != next) place = picture.placeOf(i);
                failed +=
                    !decodeSlice<Target>(picture, place.row, place.k, place.offsetInRow, scratch);
                next = i + 1;
                picture.stepPlace(place);
            }
        } catch (...) {
            scratch.forgetZeros();
            ranges.cancel();
            throw;
        }
        // One count per task, none per slice that decodes.
        if (failed) failedTotal.fetch_add(failed, std::memory_order_relaxed);
    });
    return failedTotal.load(std::memory_order_relaxed);
}

}  // namespace

Picture preparePicture(TemporalOrder order, const Frame& frame, const Bitstream& data) {
    Picture p;
    static_cast<PictureHeader&>(p) = readPictureHeader(data);
    p.temporalOrder = order;
    p.frame = &frame;
    layOutPicture(p);

    Bitstream rest = data;
    rest.advance(p.pictureHeaderSize);
    if (p.mbRows == 0 || p.slicesPerRow == 0) {
        return p;
    }
    const uint64_t sliceCount = uint64_t(p.mbRows) * p.slicesPerRow;
    p.sliceTable = Bitstream{rest.bits, rest.size < 2 * sliceCount ? rest.size : 2 * sliceCount};
    rest.advance(2 * sliceCount);
    p.slices = rest;
    FormatTraits traits;
    if (FormatTraitsOf(frame.request.format, traits) && p.slicesPerRow > 1 &&
        FormatEdges::Needed(traits, frame.chromaFormat))
        p.edges = std::make_shared<FormatEdges>(p.mbRows, p.slicesPerRow);
    p.rowOffsets.resize(size_t(p.mbRows) + 1);
    p.rowOffsets[0] = 0;
    for (uint32_t row = 0; row < p.mbRows; ++row) {
        uint64_t rowBytes = 0;
        for (uint32_t k = 0; k < p.slicesPerRow; ++k) rowBytes += p.sliceSize(row, k);
        p.rowOffsets[row + 1] = p.rowOffsets[row] + rowBytes;
    }
    return p;
}

template <OptimizationTarget Target>
uint32_t decodePicture(const Picture& picture, DecodeContext* context) {
    if (picture.sliceCount() == 0) return 0;
    const unsigned threads = picture.frame->request.decodeSerially ? 1 : availableThreads();
    if (threads == 1) {
        // One thread: the slices in order on the calling thread, with no task
        // to split.
        if (context)
            return decodeSlicesInOrder<Target>(picture, 0, picture.sliceCount(),
                                               context->scratch(0));
        SliceScratch scratch;
        return decodeSlicesInOrder<Target>(picture, 0, picture.sliceCount(), scratch);
    }
    return decodeSlicesInParallel<Target>(picture, threads, context);
}

template uint32_t decodePicture<SSE2>(const Picture&, DecodeContext*);
template uint32_t decodePicture<AVX2>(const Picture&, DecodeContext*);

}  // namespace vintrel
