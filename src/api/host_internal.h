// What the host interfaces share behind their entry points: the decode of
// one request through a context, and the output check, with the output
// flags of the C interface.
#ifndef VINTREL_API_HOST_INTERNAL_H
#define VINTREL_API_HOST_INTERNAL_H

#include <cstddef>
#include <cstdint>

#include "decode/context.h"
#include "vintrel/host.h"

namespace vintrel {

// The output flags, with the values of the C interface's VINTREL_FLAG_*.
constexpr uint32_t kReducedAlpha = 1u << 0;
constexpr uint32_t kAcceptTruncated = 1u << 1;
constexpr uint32_t kFillFailed = 1u << 2;
constexpr uint32_t kWholeLastPair = 1u << 3;
constexpr uint32_t kKnownOutputFlags =
    kReducedAlpha | kAcceptTruncated | kFillFailed | kWholeLastPair;

// Decodes one request through the context (DecodeFrame with flags); the
// request's thread count is the context's. Throws only std::bad_alloc.
DecodeResult decodeInto(DecodeContext& context, const unsigned char* bits, uint64_t size,
                        const OutputRequest& request, uint32_t flags, void* buffer,
                        size_t bufferBytes, int32_t rowBytes);

// GetOutputGeometry with flags.
Status checkOutput(const FrameInfo& info, const OutputRequest& request, uint32_t flags,
                   OutputGeometry& geometry);

}  // namespace vintrel

#endif
