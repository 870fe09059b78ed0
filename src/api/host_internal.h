// SPDX-License-Identifier: BSD-2-Clause
// What the host interfaces share behind their entry points: the decode of
// one request through a context, and the output check, with the output
// flags of the C interface.
#ifndef VINTREL_API_HOST_INTERNAL_H
#define VINTREL_API_HOST_INTERNAL_H

#include <cstddef>
#include <cstdint>

#include "decode/context.h"
#include "decode/request.h"
#include "vintrel/host.h"

namespace vintrel {

// The output flags, with the values of the C interface's VINTREL_FLAG_*.
constexpr uint32_t kReducedAlpha = 1u << 0;
constexpr uint32_t kAcceptTruncated = 1u << 1;
constexpr uint32_t kFillFailed = 1u << 2;
constexpr uint32_t kWholeLastPair = 1u << 3;
constexpr uint32_t kVideoRange = 1u << 4;
constexpr uint32_t kKnownOutputFlags =
    kReducedAlpha | kAcceptTruncated | kFillFailed | kWholeLastPair | kVideoRange;

// Decodes one request through the context (DecodeFrame with flags); the
// request's thread count is the context's. Throws only std::bad_alloc.
DecodeResult decodeInto(DecodeContext& context, const unsigned char* bits, uint64_t size,
                        const OutputRequest& request, uint32_t flags, void* buffer,
                        size_t bufferBytes, int32_t rowBytes);

// GetOutputGeometry with flags.
Status checkOutput(const FrameInfo& info, const OutputRequest& request, uint32_t flags,
                   OutputGeometry& geometry);

// One plane the host gives: its allocation and signed pitch.
struct OutputPlane {
    void* data = nullptr;
    int32_t pitch = 0;
    uint64_t bytes = 0;
};

// The output of a format other than the packed layout (a known format code)
// for a probed frame: its request rule without the pitches, and the shape.
// The request's coding and depth are not read.
Status checkFormatOutput(const FrameInfo& info, const OutputRequest& request, uint32_t format,
                         uint32_t flags, FormatShape& shape);

// decodeInto for a format other than the packed layout, into the format's
// planes (those past its plane count are not read).
DecodeResult decodeFormatInto(DecodeContext& context, const unsigned char* bits, uint64_t size,
                              const OutputRequest& request, uint32_t format, uint32_t flags,
                              const OutputPlane planes[4]);

}  // namespace vintrel

#endif
