// SPDX-License-Identifier: BSD-2-Clause
#include "decode/scheduler.h"

#include <tbb/global_control.h>
#include <tbb/task_arena.h>

#include <cstdlib>
#include <thread>

namespace vintrel {

namespace {

uint64_t pack(uint64_t first, uint64_t end) { return first << 32 | end; }
uint64_t firstOf(uint64_t p) { return p >> 32; }
uint64_t endOf(uint64_t p) { return p & 0xFFFFFFFFu; }
uint64_t sizeOf(uint64_t p) { return firstOf(p) < endOf(p) ? endOf(p) - firstOf(p) : 0; }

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

}  // namespace

// One, the calling thread alone, once the process is exiting: a decode still
// running then touches no more of the scheduler than it already has.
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

unsigned loopTasks(uint64_t slices, unsigned threads) {
    return slices < 2 ? 1 : slices < threads ? unsigned(slices) : threads;
}

SliceRanges::SliceRanges(uint64_t count, unsigned tasks) : tasks_(tasks), ranges_(inline_) {
    if (tasks > kInline) {
        allocated_.reset(new Range[tasks]);
        ranges_ = allocated_.get();
    }
    for (unsigned t = 0; t < tasks; ++t) {
        ranges_[t].packed.store(pack(count * t / tasks, count * (t + 1) / tasks),
                                std::memory_order_relaxed);
        ranges_[t].owned.store(false, std::memory_order_relaxed);
    }
}

unsigned SliceRanges::claim() {
    unsigned own = unsigned(tbb::this_task_arena::current_thread_index()) % tasks_;
    while (ranges_[own].owned.exchange(true, std::memory_order_relaxed)) own = (own + 1) % tasks_;
    return own;
}

bool SliceRanges::takeFirst(Range& r, uint64_t& slice) {
    uint64_t p = r.packed.load(std::memory_order_relaxed);
    do {
        if (sizeOf(p) == 0) return false;
    } while (
        !r.packed.compare_exchange_weak(p, p + (uint64_t(1) << 32), std::memory_order_relaxed));
    slice = firstOf(p);
    return true;
}

// Moves the upper half of the longest range (at least one slice) into range
// `own`, which is empty; false when every range is empty.
bool SliceRanges::steal(unsigned own) {
    for (;;) {
        unsigned victim = tasks_;
        uint64_t most = 0, seen = 0;
        for (unsigned i = 0; i < tasks_; ++i) {
            const uint64_t p = ranges_[i].packed.load(std::memory_order_relaxed);
            if (i != own && sizeOf(p) > most) {
                most = sizeOf(p);
                victim = i;
                seen = p;
            }
        }
        if (victim == tasks_) return false;
        const uint64_t first = firstOf(seen), end = endOf(seen);
        const uint64_t middle = end - (most + 1) / 2;
        if (ranges_[victim].packed.compare_exchange_strong(seen, pack(first, middle),
                                                           std::memory_order_relaxed)) {
            ranges_[own].packed.store(pack(middle, end), std::memory_order_relaxed);
            return true;
        }
    }
}

bool SliceRanges::next(unsigned own, uint64_t& slice) {
    for (;;) {
        if (takeFirst(ranges_[own], slice)) return true;
        if (!steal(own)) return false;
    }
}

void SliceRanges::cancel() {
    for (unsigned t = 0; t < tasks_; ++t) ranges_[t].packed.store(0, std::memory_order_relaxed);
}

}  // namespace vintrel
