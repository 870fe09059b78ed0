#include "core/picture.h"

#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>
#include <xmmintrin.h>

#include "core/slice.h"

namespace vintrel {

namespace {

// Puts the SSE control register to its default (round to nearest, no
// flush-to-zero, no denormals-are-zero, every exception masked) for the
// guard's lifetime and gives the thread back what it had. The samples then
// never depend on the caller's floating-point settings or on the ones the
// task scheduler captured when it started.
class DefaultFloatingPointControl {
public:
    DefaultFloatingPointControl() : saved_(_mm_getcsr()) {
        // The low six bits are the sticky exception flags, not settings.
        changed_ = (saved_ & ~kFlags) != kDefault;
        if (changed_) _mm_setcsr(kDefault);
    }
    ~DefaultFloatingPointControl() {
        if (changed_) _mm_setcsr(saved_);
    }
    DefaultFloatingPointControl(const DefaultFloatingPointControl&) = delete;
    DefaultFloatingPointControl& operator=(const DefaultFloatingPointControl&) = delete;

private:
    static constexpr unsigned kDefault = 0x1F80;
    static constexpr unsigned kFlags = 0x3F;
    unsigned saved_;
    bool changed_;
};

// Threads that may run the picture's tasks: the arena's, within the
// process's limit on parallelism.
unsigned availableThreads() {
    const size_t arena = size_t(tbb::this_task_arena::max_concurrency());
    const size_t limit = tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism);
    const size_t n = arena < limit ? arena : limit;
    return n > 0 ? unsigned(n) : 1;
}

}  // namespace

// A task takes several slices of a row, one after another over one scratch
// (whose coefficients it clears once): about kChunksPerThread chunks of work
// per thread across the picture are enough to keep every thread busy to the
// end, so a picture with rows enough for that takes whole rows, and one with
// few rows splits each into that many pieces. At most about 16 chunks per
// row in any case, so that a row of thousands of tiny slices (a hostile
// header) does not pay a task per slice.
uint32_t sliceGrainFor(uint32_t mbRows, uint32_t slicesPerRow) {
    constexpr uint64_t kChunksPerThread = 16;
    const uint64_t wanted = kChunksPerThread * availableThreads();
    uint64_t piecesPerRow = (wanted + mbRows - 1) / mbRows;
    if (piecesPerRow > slicesPerRow) piecesPerRow = slicesPerRow;
    const uint64_t grain = (slicesPerRow + piecesPerRow - 1) / piecesPerRow;
    const uint32_t hostile = slicesPerRow / 16;
    return uint32_t(grain > hostile ? grain : hostile);
}

std::vector<uint32_t> splitRowIntoSlices(uint32_t mbColumns, uint32_t log2DesiredSliceSizeInMB) {
    std::vector<uint32_t> widths;
    widths.reserve((mbColumns >> log2DesiredSliceSizeInMB) + log2DesiredSliceSizeInMB);
    uint32_t w = 1u << log2DesiredSliceSizeInMB;
    uint32_t left = mbColumns;
    while (left > 0) {
        if (left >= w) {
            widths.push_back(w);
            left -= w;
        } else {
            w >>= 1;
        }
    }
    return widths;
}

template <OptimizationTarget Target>
Picture<Target>::Picture(TemporalOrder order, const Frame& f, const Bitstream& data)
    : temporalOrder(order), frame(&f), bitstream(data) {
    parsePictureHeader();
    bitstream.advance(pictureHeaderSize);

    // A picture with no macroblock row or no slice has nothing to decode.
    if (mbRows == 0 || slicesPerRow == 0) return;

    // The slice size table is read where it lies (bytes past the end of the
    // data read as zero); only each row's first offset is kept, so a header
    // that claims millions of slices costs no memory per slice.
    const uint64_t sliceCount = uint64_t(mbRows) * slicesPerRow;
    sliceTable = Bitstream{bitstream.bits, bitstream.size < 2 * sliceCount ? bitstream.size : 2 * sliceCount};
    bitstream.advance(2 * sliceCount);
    rowOffsets.resize(size_t(mbRows) + 1);
    rowOffsets[0] = 0;
    for (uint32_t row = 0; row < mbRows; ++row) {
        uint64_t rowBytes = 0;
        for (uint32_t k = 0; k < slicesPerRow; ++k) rowBytes += sliceSize(row, k);
        rowOffsets[row + 1] = rowOffsets[row] + rowBytes;
    }

    if (frame->request->decodeSerially == 1) {
        const DefaultFloatingPointControl control;
        SliceScratch scratch;
        std::vector<uint32_t> offsets;
        uint32_t failed = 0;
        for (uint32_t row = 0; row < mbRows; ++row) {
            sliceOffsetsInRow(row, offsets);
            for (uint32_t k = 0; k < slicesPerRow; ++k) failed += !decodeSlice(row, k, offsets[k], scratch);
        }
        frame->slicesFailed.fetch_add(failed, std::memory_order_relaxed);
    } else {
        sliceGrain = sliceGrainFor(mbRows, slicesPerRow);
        // Isolated: a decode call is independent of the caller's task tree,
        // so a host's cancellation never cuts it short; exceptions of the
        // slice tasks still reach the caller.
        tbb::task_group_context context(tbb::task_group_context::isolated);
        tbb::parallel_for(
            tbb::blocked_range<unsigned>(0, mbRows, 1),
            [this](const tbb::blocked_range<unsigned>& rows) {
                if (sliceGrain < slicesPerRow) {
                    for (unsigned row = rows.begin(); row != rows.end(); ++row) decodeRow(row);
                    return;
                }
                // Whole rows: no loop over the slices of each, the task's rows
                // one after another over one scratch.
                const DefaultFloatingPointControl control;
                SliceScratch scratch;
                std::vector<uint32_t> offsets;
                uint32_t failed = 0;
                for (unsigned row = rows.begin(); row != rows.end(); ++row) {
                    sliceOffsetsInRow(row, offsets);
                    for (uint32_t k = 0; k < slicesPerRow; ++k) failed += !decodeSlice(row, k, offsets[k], scratch);
                }
                // One count per task, none per slice that decodes.
                if (failed) frame->slicesFailed.fetch_add(failed, std::memory_order_relaxed);
            },
            tbb::auto_partitioner(), context);
    }
    bitstream.advance(rowOffsets[mbRows]);
}

template <OptimizationTarget Target>
void Picture<Target>::sliceOffsetsInRow(uint32_t row, std::vector<uint32_t>& offsets) const {
    // A row holds at most 4,096 slices of at most 65,535 bytes: the sums fit
    // in 32 bits.
    offsets.resize(slicesPerRow);
    uint32_t at = 0;
    for (uint32_t k = 0; k < slicesPerRow; ++k) {
        offsets[k] = at;
        at += sliceSize(row, k);
    }
}

template <OptimizationTarget Target>
void Picture<Target>::parsePictureHeader() {
    pictureHeaderSize = byteAt(bitstream, 0) >> 3;
    pictureSize = readBE32(bitstream, 1);
    log2DesiredSliceSizeInMB = (byteAt(bitstream, 7) >> 4) & 3;

    const uint32_t v = frame->verticalSize;
    const uint32_t mode = frame->interlaceMode;
    const bool first = temporalOrder == FirstPicture;
    switch (mode) {
        case 0: pictureHeight = v; break;
        case 1: pictureHeight = first ? (v + 1) >> 1 : v >> 1; break;
        case 2: pictureHeight = first ? v >> 1 : (v + 1) >> 1; break;
        default: pictureHeight = v >> 1; break;
    }
    mbColumns = (frame->horizontalSize + 15) >> 4;
    mbRows = (pictureHeight + 15) >> 4;
    sliceWidths = splitRowIntoSlices(mbColumns, log2DesiredSliceSizeInMB);
    slicesPerRow = static_cast<uint32_t>(sliceWidths.size());
    // Every row splits the same way, so each slice's first column is summed
    // once here rather than by every slice.
    sliceFirstColumns.resize(slicesPerRow);
    uint32_t column = 0;
    for (uint32_t k = 0; k < slicesPerRow; ++k) {
        sliceFirstColumns[k] = column;
        column += sliceWidths[k];
    }

    // At a reduced size a field writes the output rows of its parity (top
    // field on the even rows): the field that owns the last row decodes one
    // more reduced row than its own height gives, which its macroblock rows
    // always cover. Mode 3 fills every other row only.
    const uint32_t s = frame->request->downscaleLog2;
    const uint32_t frameRows = v >> s;
    const bool topField = (mode == 1 && first) || (mode == 2 && !first);
    switch (mode) {
        case 0: outputRows = frameRows; break;
        case 1:
        case 2: outputRows = topField ? (frameRows + 1) >> 1 : frameRows >> 1; break;
        default: outputRows = pictureHeight >> s; break;
    }

    output = frame->output;
    if (mode != 0) {
        // Field rows fall on every other row of the caller's buffer; the
        // bottom field starts one frame row down.
        output.height = outputRows;
        output.rowBytes = static_cast<int32_t>(uint32_t(frame->output.rowBytes) * 2u);
        const bool bottomField = (mode == 1 && !first) || (mode == 2 && first);
        if (bottomField)
            output.baseAddress =
                static_cast<uint8_t*>(output.baseAddress) + ptrdiff_t(frame->output.rowBytes);
    }
}

template <OptimizationTarget Target>
void Picture<Target>::decodeRow(uint32_t row) const {
    if (slicesPerRow == 0) return;
    std::vector<uint32_t> offsets;
    sliceOffsetsInRow(row, offsets);
    tbb::task_group_context context(tbb::task_group_context::isolated);
    tbb::parallel_for(
        tbb::blocked_range<unsigned>(0, slicesPerRow, sliceGrain),
        [this, row, &offsets](const tbb::blocked_range<unsigned>& slices) {
            const DefaultFloatingPointControl control;
            SliceScratch scratch;
            uint32_t failed = 0;
            for (unsigned k = slices.begin(); k != slices.end(); ++k)
                failed += !decodeSlice(row, k, offsets[k], scratch);
            // One count per chunk of slices, none per slice that decodes.
            if (failed) frame->slicesFailed.fetch_add(failed, std::memory_order_relaxed);
        },
        tbb::auto_partitioner(), context);
}

template <OptimizationTarget Target>
bool Picture<Target>::decodeSlice(uint32_t row, uint32_t k, uint32_t offsetInRow, SliceScratch& scratch) const {
    const uint64_t off = rowOffsets[row] + offsetInRow;
    const uint64_t n = off < bitstream.size ? off : bitstream.size;
    const Bitstream view{bitstream.bits + n, bitstream.size - n};
    const Slice<Target> slice(row, k, *this, view, scratch);
    return slice.decoded;
}

template class Picture<SSE2>;
template class Picture<AVX2>;

}  // namespace vintrel
