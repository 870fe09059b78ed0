// SPDX-License-Identifier: BSD-2-Clause
// The parallel slice loop. The slices of a picture are split into one
// contiguous range per thread, each as long as the others. Every task owns
// one range and decodes it in order; one that has finished its own takes the
// upper half of the longest range left, as often as there is one. So each
// thread decodes long runs of neighbouring slices (whose rows of output
// continue where the last slice's ended), the calling thread starts on its
// range at once, threads that join late take half of what another has left,
// and a thread that the system preempts leaves no more than its current
// slice behind. No lock is taken.
#ifndef VINTREL_DECODE_SCHEDULER_H
#define VINTREL_DECODE_SCHEDULER_H

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_group.h>
#include <xmmintrin.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace vintrel {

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

// Threads that may run a picture's tasks: the current arena's, within the
// process's limit on parallelism.
unsigned availableThreads();

// The tasks of a loop over `slices` slices on `threads` threads: one per
// thread, no more than there are slices, and one (the calling thread, with
// no task to spawn) for a single slice. A worker's task starts soon enough
// to pay for even one slice: fewer tasks for small pictures measured slower
// (bench/README.md).
unsigned loopTasks(uint64_t slices, unsigned threads);

// The ranges of one parallel loop over `count` slices, one per task.
class SliceRanges {
public:
    SliceRanges(uint64_t count, unsigned tasks);
    SliceRanges(const SliceRanges&) = delete;
    SliceRanges& operator=(const SliceRanges&) = delete;

    unsigned tasks() const { return tasks_; }

    // The range a task owns: that of its thread's place in the arena if it
    // is free, so that a thread decodes the same part of a picture call
    // after call and finds the output it wrote there, and the frame's bytes,
    // still in its caches when a host decodes into the same buffer again.
    unsigned claim();
    // The next slice of task `own`: its range's first, else one of the upper
    // half of the longest range left, moved into its own. False when every
    // range is empty.
    bool next(unsigned own, uint64_t& slice);
    // Empties every range: the other tasks stop after their current slice.
    void cancel();

private:
    // The slices first to end - 1 that one task has yet to decode, packed
    // into one word (first << 32 | end: a picture has fewer than 2^24
    // slices), on a cache line of its own. Its owner takes the first slice
    // at a time; another task that has run out steals the upper half.
    // Whatever lies in a range is claimed by no one, so each slice is
    // decoded exactly once: by the task that moved it out of a range.
    struct alignas(64) Range {
        std::atomic<uint64_t> packed{0};
        std::atomic<bool> owned{false};  // by a task
    };
    bool takeFirst(Range& r, uint64_t& slice);
    bool steal(unsigned own);

    // The ranges of up to kInline tasks lie in the object (on the stack of
    // the loop's caller), so a loop allocates nothing on a machine of up to
    // that many threads.
    static constexpr unsigned kInline = 32;
    unsigned tasks_ = 0;
    Range* ranges_;
    std::unique_ptr<Range[]> allocated_;
    Range inline_[kInline];
};

// Runs task() in `tasks` tasks of the current arena, spawned as a tree, so
// that the calling thread starts on the first after a few spawns and the
// workers find tasks in more than one place. Isolated: a decode call is
// independent of the caller's task tree, so a host's cancellation never
// cuts it short; exceptions of the tasks still reach the caller.
template <class Task>
void runTasks(unsigned tasks, Task&& task) {
    tbb::task_group_context context(tbb::task_group_context::isolated);
    tbb::parallel_for(
        tbb::blocked_range<unsigned>(0, tasks, 1),
        [&](const tbb::blocked_range<unsigned>& r) {
            for (unsigned t = r.begin(); t != r.end(); ++t) task();
        },
        tbb::simple_partitioner(), context);
}

}  // namespace vintrel

#endif
