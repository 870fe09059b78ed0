// SPDX-License-Identifier: BSD-2-Clause
// What a decoder context keeps from one call to the next: its own thread
// arena (for a thread count of 2 or more). The slices' scratch belongs to the
// threads that decode them (one per thread, whatever the context), and the
// loop's ranges to the call, on its stack, so a context made for one call
// allocates no more than one kept for many. It keeps nothing of a frame or a
// buffer after a call. One thread at a time uses a context; many contexts
// may decode at once.
#ifndef VINTREL_DECODE_CONTEXT_H
#define VINTREL_DECODE_CONTEXT_H

#include <tbb/task_arena.h>

#include <memory>

#include "decode/frame.h"

namespace vintrel {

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

private:
    unsigned threads_;
    std::unique_ptr<tbb::task_arena> arena_;
};

}  // namespace vintrel

#endif
