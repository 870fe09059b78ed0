// SPDX-License-Identifier: BSD-2-Clause
// Cache hints for the stores of the full-size kernels into the caller's
// buffer. Each row of a macroblock goes to its own line (or two) of the
// output, so a macroblock's stores touch 16 to 48 lines that are usually in
// neither of the first two cache levels, and the stores wait for each of them
// in turn. A kernel asks, row by row, for the lines of the same row two
// macroblocks to the right, which arrive while the macroblock in between is
// reconstructed and written. Past the last macroblock of a slice these are
// the lines of the first macroblocks of the slice to its right, which is
// where a thread usually goes next (bench/README.md: that part of the hint
// matters most). A prefetch only reads, never faults and is dropped for memory that
// is not cached: it changes no byte of the buffer or of anything else, and
// its address is formed as an integer because it may lie outside the view
// and outside the caller's buffer. SSE instructions only; internal linkage, so
// each target's translation unit has its own copy.
#ifndef VINTREL_WRITERS_PREFETCH_H
#define VINTREL_WRITERS_PREFETCH_H

#include <xmmintrin.h>

#include <cstddef>
#include <cstdint>

namespace vintrel {
namespace {

// How far ahead the lines are asked for, in macroblocks.
constexpr size_t kPrefetchMacroblocks = 2;

// Asks for the lines of the row segment kPrefetchMacroblocks macroblocks to
// the right of `row`, the first byte of a row segment of RowSegment bytes
// (what one macroblock stores per row): one hint per 64 bytes of the
// segment. A line that the segment shares with the next one is asked for by
// the next macroblock's call.
template <size_t RowSegment>
inline void prefetchAhead(const uint8_t* row) {
    const uintptr_t p = reinterpret_cast<uintptr_t>(row) + kPrefetchMacroblocks * RowSegment;
    for (size_t offset = 0; offset < RowSegment; offset += 64)
        _mm_prefetch(reinterpret_cast<const char*>(p + offset), _MM_HINT_T0);
}

// The same for a row segment of `bytes` bytes known only at run time (the
// planes of the output formats): one hint, two past 64 bytes; a segment of
// less than 32 bytes asks for the next line instead.
inline void prefetchAhead(const uint8_t* row, size_t bytes) {
    const size_t distance = bytes >= 32 ? kPrefetchMacroblocks * bytes : 64;
    const uintptr_t p = reinterpret_cast<uintptr_t>(row) + distance;
    _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0);
    if (bytes > 64) _mm_prefetch(reinterpret_cast<const char*>(p + 64), _MM_HINT_T0);
}

}  // namespace
}  // namespace vintrel

#endif
