#include "decode/context.h"

#include <climits>

#include "decode/scheduler.h"
#include "decode/slice.h"

namespace vintrel {

DecodeContext::DecodeContext(unsigned threads) : threads_(threads) {
    if (threads >= 2)
        arena_ =
            std::make_unique<tbb::task_arena>(threads > unsigned(INT_MAX) ? INT_MAX : int(threads));
    scratch_.push_back(std::make_unique<SliceScratch>());
}

DecodeContext::~DecodeContext() = default;

FrameOutcome DecodeContext::decode(const Frame& frame) {
    if (!arena_) return decodeFrame(frame, this);
    FrameOutcome outcome;
    arena_->execute([&] { outcome = decodeFrame(frame, this); });
    return outcome;
}

SliceScratch& DecodeContext::scratch(unsigned task) { return *scratch_[task]; }

SliceRanges& DecodeContext::ranges(uint64_t count, unsigned tasks) {
    // Every task's scratch exists before the tasks start.
    while (scratch_.size() < tasks) scratch_.push_back(std::make_unique<SliceScratch>());
    if (!ranges_)
        ranges_ = std::make_unique<SliceRanges>(count, tasks);
    else
        ranges_->reset(count, tasks);
    return *ranges_;
}

}  // namespace vintrel
