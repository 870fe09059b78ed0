// SPDX-License-Identifier: BSD-2-Clause
#include "decode/context.h"

#include <climits>

namespace vintrel {

DecodeContext::DecodeContext(unsigned threads) : threads_(threads) {
    if (threads >= 2)
        arena_ =
            std::make_unique<tbb::task_arena>(threads > unsigned(INT_MAX) ? INT_MAX : int(threads));
}

DecodeContext::~DecodeContext() = default;

FrameOutcome DecodeContext::decode(const Frame& frame) {
    if (!arena_) return decodeFrame(frame);
    FrameOutcome outcome;
    arena_->execute([&] { outcome = decodeFrame(frame); });
    return outcome;
}

}  // namespace vintrel
