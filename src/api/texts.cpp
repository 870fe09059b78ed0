// SPDX-License-Identifier: BSD-2-Clause
#include "api/texts.h"

#include "vintrel/host.h"

namespace vintrel {

const char* refusalText(Refusal refusal) {
    switch (refusal) {
        case Refusal::None: break;
        case Refusal::RGBFor422:
            return "RGB output for 4:2:2 frames is not supported by ProRes decoder.";
        case Refusal::LineStride: return "ProRes decoder: insufficient line stride given.";
        case Refusal::Downscale: return "ProRes decoder: unsupported downscale factor.";
        case Refusal::ReducedDeep:
            return "ProRes decoder: reduced-size output deeper than 8 bits is not supported for "
                   "this "
                   "color coding.";
        case Refusal::InterlacedStride:
            return "ProRes decoder: line stride too large for interlaced output.";
        case Refusal::BitDepth: return "Unsupported bit depth in PixelBuffer";
        case Refusal::Format: return "ProRes decoder: the output format does not fit this frame.";
    }
    return "";
}

const char* statusText(int code) {
    const Status status = static_cast<Status>(code);
    switch (status) {
        case Status::Ok: return "ProRes decoder: frame decoded completely.";
        case Status::Partial:
            return "ProRes decoder: frame decoded in part; slices that did not decode were left "
                   "unwritten.";
        case Status::NothingDecoded:
            return "ProRes decoder: no slice of the frame decoded; nothing was written.";
        case Status::RefusedRGBFor422: return refusalText(Refusal::RGBFor422);
        case Status::RefusedLineStride: return refusalText(Refusal::LineStride);
        case Status::RefusedDownscale: return refusalText(Refusal::Downscale);
        case Status::RefusedReducedDeep: return refusalText(Refusal::ReducedDeep);
        case Status::RefusedInterlacedStride: return refusalText(Refusal::InterlacedStride);
        case Status::RefusedBitDepth: return refusalText(Refusal::BitDepth);
        case Status::BufferTooSmall:
            return "ProRes decoder: buffer too small for the requested output.";
        case Status::InvalidArgument: return "ProRes decoder: invalid argument.";
        case Status::NotAFrame: return "ProRes decoder: not a ProRes frame.";
        case Status::OutOfMemory: return "ProRes decoder: out of memory.";
        case Status::InternalError: return "ProRes decoder: internal error.";
        case Status::Truncated:
            return "ProRes decoder: frame cut short; its header is whole but its data ends early.";
        case Status::RefusedFormat: return refusalText(Refusal::Format);
    }
    return "unknown status";
}

}  // namespace vintrel
