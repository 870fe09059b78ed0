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
    const size_t limit =
        tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism);
    const size_t n = arena < limit ? arena : limit;
    return n > 0 ? unsigned(n) : 1;
}

}  // namespace

// The fewest slices one task of the parallel loop takes. The partitioner
// hands each thread long runs of consecutive slices and splits them where a
// thread runs out of work, down to this grain, so a small grain shares out
// the picture's end evenly: larger ones left threads idle there (with two
// pieces of a row of 4:4:4:4 slices per task, 8 threads took 3 to 5%
// longer). But every run pays a fixed cost (its scratch cleared as far as its
// first slice reaches, the rounding-mode guard, the sizes summed up to its
// first slice), a noticeable share of a small slice: slices of less than
// about 2 KiB on average (the proxy, LT and 2160p HQ bench frames) go two at
// least, which was 2-3% faster on all cores, larger ones (the 4:4:4:4 frame)
// one. A row of thousands of tiny slices (a hostile header) takes at least a
// sixteenth of a row per task, so that it does not pay a task per slice.
uint32_t sliceGrainFor(uint32_t slicesPerRow, uint64_t bytesPerSlice) {
    const uint32_t grain = bytesPerSlice < 2048 ? 2 : 1;
    return slicesPerRow / 16 > grain ? slicesPerRow / 16 : grain;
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
    sliceTable = Bitstream{bitstream.bits,
                           bitstream.size < 2 * sliceCount ? bitstream.size : 2 * sliceCount};
    bitstream.advance(2 * sliceCount);
    rowOffsets.resize(size_t(mbRows) + 1);
    rowOffsets[0] = 0;
    for (uint32_t row = 0; row < mbRows; ++row) {
        uint64_t rowBytes = 0;
        for (uint32_t k = 0; k < slicesPerRow; ++k) rowBytes += sliceSize(row, k);
        rowOffsets[row + 1] = rowOffsets[row] + rowBytes;
    }

    if (frame->request->decodeSerially == 1 || availableThreads() == 1) {
        // One thread: the slices in order on the calling thread, with no task
        // to split and no scratch per run of slices.
        decodeSlices(0, sliceCount);
    } else {
        // Isolated: a decode call is independent of the caller's task tree,
        // so a host's cancellation never cuts it short; exceptions of the
        // slice tasks still reach the caller.
        tbb::task_group_context context(tbb::task_group_context::isolated);
        const uint32_t grain = sliceGrainFor(slicesPerRow, rowOffsets[mbRows] / sliceCount);
        tbb::parallel_for(
            tbb::blocked_range<uint64_t>(0, sliceCount, grain),
            [this](const tbb::blocked_range<uint64_t>& slices) {
                decodeSlices(slices.begin(), slices.end());
            },
            tbb::auto_partitioner(), context);
    }
    bitstream.advance(rowOffsets[mbRows]);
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
void Picture<Target>::decodeSlices(uint64_t first, uint64_t end) const {
    const DefaultFloatingPointControl control;
    SliceScratch scratch;
    uint32_t row = uint32_t(first / slicesPerRow);
    uint32_t k = uint32_t(first % slicesPerRow);
    // A row holds at most 4,096 slices of at most 65,535 bytes: offsets
    // within a row fit in 32 bits.
    uint32_t offsetInRow = 0;
    for (uint32_t j = 0; j < k; ++j) offsetInRow += sliceSize(row, j);
    uint32_t failed = 0;
    for (uint64_t i = first; i != end; ++i) {
        failed += !decodeSlice(row, k, offsetInRow, scratch);
        offsetInRow += sliceSize(row, k);
        if (++k == slicesPerRow) {
            k = 0;
            ++row;
            offsetInRow = 0;
        }
    }
    // One count per run of slices, none per slice that decodes.
    if (failed) frame->slicesFailed.fetch_add(failed, std::memory_order_relaxed);
}

template <OptimizationTarget Target>
bool Picture<Target>::decodeSlice(uint32_t row, uint32_t k, uint32_t offsetInRow,
                                  SliceScratch& scratch) const {
    const uint64_t off = rowOffsets[row] + offsetInRow;
    const uint64_t n = off < bitstream.size ? off : bitstream.size;
    const Bitstream view{bitstream.bits + n, bitstream.size - n};
    const Slice<Target> slice(row, k, *this, view, scratch);
    return slice.decoded;
}

template class Picture<SSE2>;
template class Picture<AVX2>;

}  // namespace vintrel
