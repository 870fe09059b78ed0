// SPDX-License-Identifier: BSD-2-Clause
#include "decode/picture.h"

#include <atomic>
#include <memory>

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

// The slices of a frame's pictures as one row-major sequence: the first
// picture's, then the second's (a field's slices follow the other field's).
struct PictureSequence {
    const Picture* pictures;  // one, or two fields
    uint64_t firstOfSecond;   // the first picture's slice count
    uint64_t total;

    // Where slice i of the sequence lies: its picture and its place there.
    struct Place {
        unsigned picture = 0;
        Picture::SlicePlace place;
    };
    Place placeOf(uint64_t i) const {
        const unsigned p = i >= firstOfSecond ? 1 : 0;
        return Place{p, pictures[p].placeOf(p ? i - firstOfSecond : i)};
    }
    // From the place of a slice to that of the next one.
    void stepPlace(Place& at) const {
        const Picture& picture = pictures[at.picture];
        picture.stepPlace(at.place);
        if (at.place.row == picture.mbRows) at = Place{at.picture + 1, {}};
    }
};

// The memory of the slices a thread decodes: the same for every decode that
// runs a slice loop on the thread, whatever its context (a thread runs one
// loop's slices at a time: nothing in a slice waits for other tasks), made
// the first time, kept until the thread ends. So a decode allocates no
// scratch, and each thread's scratch stays in its own caches.
SliceScratch& threadScratch() {
    thread_local std::unique_ptr<SliceScratch> scratch;
    if (!scratch) scratch = std::make_unique<SliceScratch>();
    return *scratch;
}

// Decodes the slice at `at`, returns whether it decoded.
template <OptimizationTarget Target>
bool decodeAt(const PictureSequence& sequence, const PictureSequence::Place& at,
              const WriterKernels<Target>& kernels, SliceScratch& scratch) {
    return decodeSlice<Target>(sequence.pictures[at.picture], at.place.row, at.place.k,
                               at.place.offsetInRow, kernels, scratch);
}

// Every slice of the sequence, one after another on the calling thread;
// returns those that did not decode.
template <OptimizationTarget Target>
uint32_t decodeSlicesInOrder(const PictureSequence& sequence,
                             const WriterKernels<Target>& kernels) {
    const DefaultFloatingPointControl control;
    SliceScratch& scratch = threadScratch();
    scratch.startPicture();
    PictureSequence::Place at = sequence.placeOf(0);
    uint32_t failed = 0;
    try {
        for (uint64_t i = 0; i != sequence.total; ++i) {
            failed += !decodeAt(sequence, at, kernels, scratch);
            sequence.stepPlace(at);
        }
    } catch (...) {
        scratch.forgetZeros();
        throw;
    }
    return failed;
}

// Every slice of the sequence in `tasks` tasks of the caller's arena, the
// calling thread running one of them (scheduler.h).
template <OptimizationTarget Target>
uint32_t decodeSlicesInParallel(const PictureSequence& sequence,
                                const WriterKernels<Target>& kernels, unsigned tasks) {
    SliceRanges ranges(sequence.total, tasks);
    std::atomic<uint32_t> failedTotal{0};
    runTasks(tasks, [&] {
        const DefaultFloatingPointControl control;
        const unsigned own = ranges.claim();
        SliceScratch& scratch = threadScratch();
        scratch.startPicture();
        // The slice decoded next and its place: known without summing while
        // the slices follow each other.
        uint64_t next = sequence.total;
        PictureSequence::Place at;
        uint32_t failed = 0;
        try {
            uint64_t i;
            while (ranges.next(own, i)) {
                if (i != next) at = sequence.placeOf(i);
                failed += !decodeAt(sequence, at, kernels, scratch);
                next = i + 1;
                sequence.stepPlace(at);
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
uint32_t decodePictures(const Picture* pictures, unsigned count,
                        const WriterKernels<Target>& kernels) {
    const uint64_t first = pictures[0].sliceCount();
    const PictureSequence sequence{pictures, first,
                                   first + (count > 1 ? pictures[1].sliceCount() : 0)};
    if (sequence.total == 0) return 0;
    const unsigned threads = pictures[0].frame->request.decodeSerially ? 1 : availableThreads();
    const unsigned tasks = loopTasks(sequence.total, threads);
    // One task: the slices in order on the calling thread, with no task to
    // split.
    if (tasks == 1) return decodeSlicesInOrder<Target>(sequence, kernels);
    return decodeSlicesInParallel<Target>(sequence, kernels, tasks);
}

template uint32_t decodePictures<SSE2>(const Picture*, unsigned, const WriterKernels<SSE2>&);
template uint32_t decodePictures<AVX2>(const Picture*, unsigned, const WriterKernels<AVX2>&);

}  // namespace vintrel
