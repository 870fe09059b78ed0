#include "core/picture.h"

#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>
#include <xmmintrin.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>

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

// The task scheduler keeps the process's limit on parallelism in objects of
// its own library, which exit() destroys while threads that the host never
// joined may still be decoding; reading the limit after that calls into a
// destroyed object ("pure virtual method called", then abort). So the reads
// are counted, and a handler that exit() runs before it destroys those
// objects closes them: exit() runs its handlers in the reverse order of their
// registration, and this one is registered when this library's own objects
// are set up, after those of the libraries it depends on. A reader counts
// itself before it looks at the flag, the handler sets the flag before it
// looks at the count (both sequentially consistent): a read that found the
// flag clear is one the handler waits for. Plain atomics, which no
// destructor touches.
std::atomic<unsigned> limitReaders{0};
std::atomic<bool> limitClosed{false};

// No read starts after this returns, and none is under way.
void closeLimitReads() {
    limitClosed.store(true);
    while (limitReaders.load() != 0) std::this_thread::yield();
}

[[maybe_unused]] const bool limitReadsCloseAtExit = std::atexit(closeLimitReads) == 0;

// Threads that may run the picture's tasks: the arena's, within the
// process's limit on parallelism. One, the calling thread alone, once the
// process is exiting: a decode still running then touches no more of the
// scheduler than it already has.
unsigned availableThreads() {
    limitReaders.fetch_add(1);
    size_t n = 1;
    if (!limitClosed.load()) {
        const size_t arena = size_t(tbb::this_task_arena::max_concurrency());
        const size_t limit =
            tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism);
        n = arena < limit ? arena : limit;
    }
    limitReaders.fetch_sub(1, std::memory_order_release);
    return n > 0 ? unsigned(n) : 1;
}

}  // namespace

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

    const unsigned threads = frame->request->decodeSerially == 1 ? 1 : availableThreads();
    if (threads == 1) {
        // One thread: the slices in order on the calling thread, with no task
        // to split and no scratch per run of slices.
        decodeSlices(0, sliceCount);
    } else {
        decodeSlicesInParallel(threads);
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
    SlicePlace place = placeOf(first);
    uint32_t failed = 0;
    for (uint64_t i = first; i != end; ++i) {
        failed += !decodeSlice(place.row, place.k, place.offsetInRow, scratch);
        stepPlace(place);
    }
    // One count per run of slices, none per slice that decodes.
    if (failed) frame->slicesFailed.fetch_add(failed, std::memory_order_relaxed);
}

namespace {

// The slices first to end - 1 that one task of the parallel loop has yet to
// decode, packed into one word (first << 32 | end: a picture has fewer than
// 2^24 slices), on a cache line of its own. Its owner takes the first slice
// at a time; another task that has run out of slices steals the upper half.
// Whatever lies in a range is claimed by no one, so each slice is decoded
// exactly once: by the task that moved it out of a range.
struct alignas(64) SliceRange {
    std::atomic<uint64_t> packed{0};
    std::atomic<bool> owned{false};  // by a task

    static uint64_t pack(uint64_t first, uint64_t end) { return first << 32 | end; }
    static uint64_t firstOf(uint64_t p) { return p >> 32; }
    static uint64_t endOf(uint64_t p) { return p & 0xFFFFFFFFu; }
    static uint64_t sizeOf(uint64_t p) { return firstOf(p) < endOf(p) ? endOf(p) - firstOf(p) : 0; }

    // The owner's next slice; false when the range is empty.
    bool takeFirst(uint64_t& slice) {
        uint64_t p = packed.load(std::memory_order_relaxed);
        do {
            if (sizeOf(p) == 0) return false;
        } while (
            !packed.compare_exchange_weak(p, p + (uint64_t(1) << 32), std::memory_order_relaxed));
        slice = firstOf(p);
        return true;
    }
};

}  // namespace

// The slices are split into one contiguous range per thread, each as long as
// the others. Every task owns one range and decodes it in order; one that has
// finished its own takes the upper half of the longest range left, as often
// as there is one. So each thread decodes long runs of neighbouring slices
// (whose rows of output continue where the last slice's ended: claims of
// 1/15 of a picture's slices were 7-8% faster on all cores than runs of two
// or three slices), the calling thread starts on its range at once, threads
// that join late take half of what another has left, and a thread that the
// system preempts leaves no more than its current slice behind.
template <OptimizationTarget Target>
void Picture<Target>::decodeSlicesInParallel(unsigned threads) const {
    const uint64_t count = sliceCount();
    std::unique_ptr<SliceRange[]> ranges(new SliceRange[threads]);
    for (unsigned t = 0; t < threads; ++t)
        ranges[t].packed.store(SliceRange::pack(count * t / threads, count * (t + 1) / threads),
                               std::memory_order_relaxed);

    // Moves the upper half of the longest range (at least one slice) into
    // range `own`, which is empty; false when every range is empty.
    auto steal = [&](unsigned own) {
        for (;;) {
            unsigned victim = threads;
            uint64_t most = 0, seen = 0;
            for (unsigned i = 0; i < threads; ++i) {
                const uint64_t p = ranges[i].packed.load(std::memory_order_relaxed);
                if (i != own && SliceRange::sizeOf(p) > most) {
                    most = SliceRange::sizeOf(p);
                    victim = i;
                    seen = p;
                }
            }
            if (victim == threads) return false;
            const uint64_t first = SliceRange::firstOf(seen), end = SliceRange::endOf(seen);
            const uint64_t middle = end - (most + 1) / 2;
            if (ranges[victim].packed.compare_exchange_strong(seen, SliceRange::pack(first, middle),
                                                              std::memory_order_relaxed)) {
                ranges[own].packed.store(SliceRange::pack(middle, end), std::memory_order_relaxed);
                return true;
            }
        }
    };

    auto work = [&] {
        const DefaultFloatingPointControl control;
        SliceScratch scratch;
        // Every task owns one range (there are as many tasks as ranges):
        // that of its thread's place in the arena if it is free, so that a
        // thread decodes the same part of a picture call after call and finds
        // the output it wrote there, and the frame's bytes, still in its
        // caches when a host decodes into the same buffer again (8% faster
        // on the proxy frame at 8 and 15 threads, 2-4% on the others, than
        // ranges handed out in the order the tasks start).
        unsigned own = unsigned(tbb::this_task_arena::current_thread_index()) % threads;
        while (ranges[own].owned.exchange(true, std::memory_order_relaxed))
            own = (own + 1) % threads;
        SliceRange& mine = ranges[own];
        // The slice decoded next and its place: known without summing
        // while the slices follow each other.
        uint64_t next = count;
        SlicePlace place;
        uint32_t failed = 0;
        try {
            for (;;) {
                uint64_t i;
                if (!mine.takeFirst(i)) {
                    if (!steal(own)) break;
                    continue;
                }
                if (i != next) place = placeOf(i);
                failed += !decodeSlice(place.row, place.k, place.offsetInRow, scratch);
                next = i + 1;
                stepPlace(place);
            }
        } catch (...) {
            // The other tasks stop after their current slice.
            for (unsigned t = 0; t < threads; ++t)
                ranges[t].packed.store(0, std::memory_order_relaxed);
            throw;
        }
        // One count per task, none per slice that decodes.
        if (failed) frame->slicesFailed.fetch_add(failed, std::memory_order_relaxed);
    };

    // One task per thread, spawned as a tree, so that the calling thread
    // starts on the first range after a few spawns and the workers find
    // tasks in more than one place. Isolated: a decode call is independent
    // of the caller's task tree, so a host's cancellation never cuts it
    // short; exceptions of the tasks still reach the caller.
    tbb::task_group_context context(tbb::task_group_context::isolated);
    tbb::parallel_for(
        tbb::blocked_range<unsigned>(0, threads, 1),
        [&](const tbb::blocked_range<unsigned>& tasks) {
            for (unsigned t = tasks.begin(); t != tasks.end(); ++t) work();
        },
        tbb::simple_partitioner(), context);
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
