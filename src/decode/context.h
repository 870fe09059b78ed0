// What a decoder context keeps from one call to the next: its own thread
// arena (for a thread count of 2 or more), one slice scratch per task of the
// parallel loop and the loop's ranges. It keeps nothing of a frame or a
// buffer after a call. One thread at a time uses a context; many contexts
// may decode at once.
#ifndef VINTREL_DECODE_CONTEXT_H
#define VINTREL_DECODE_CONTEXT_H

#include <tbb/task_arena.h>

#include <memory>
#include <vector>

#include "decode/frame.h"

namespace vintrel {

class SliceScratch;
class SliceRanges;

class DecodeContext {
public:
    // threads: 0 the process's task scheduler at its default concurrency, 1
    // the calling thread alone, N an arena of its own of N threads.
    explicit DecodeContext(unsigned threads);
    ~DecodeContext();
    DecodeContext(const DecodeContext&) = delete;
    DecodeContext& operator=(const DecodeContext&) = delete;

    // Decodes the frame's pictures (decodeFrame) on the context's threads.
    FrameOutcome decode(const Frame& frame);

    unsigned threads() const { return threads_; }
    // Scratch for task t of the running loop (t below the loop's tasks), kept
    // from call to call.
    SliceScratch& scratch(unsigned task);
    // The ranges of a loop of `tasks` tasks over `count` slices.
    SliceRanges& ranges(uint64_t count, unsigned tasks);

private:
    unsigned threads_;
    std::unique_ptr<tbb::task_arena> arena_;
    std::vector<std::unique_ptr<SliceScratch>> scratch_;
    std::unique_ptr<SliceRanges> ranges_;
};

}  // namespace vintrel

#endif
