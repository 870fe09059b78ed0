// Placeholder reconstruction until the real routines land: all samples zero.
#include "core/reconstruct.h"

namespace vintrel {
// Writes blockCount * n samples and reads none of its inputs, so the output buffer needs room for
// all of them: four blocks with n = 16 set 64 elements.
#define VINTREL_STUB(name, out_t, n)                                                 \
    void name(const int16_t*, unsigned blockCount, const float*, out_t* output, float, \
              bool) {                                                                \
        for (unsigned i = 0; i < blockCount * (n); ++i) output[i] = 0;               \
    }
// The last argument is the samples per block, from 64 for a full 8x8 block down to 1.
#define VINTREL_STUBS                                    \
    VINTREL_STUB(reconstructFullBlocks, float, 64)       \
    VINTREL_STUB(reconstructHalfBlocksInt16, int16_t, 16) \
    VINTREL_STUB(reconstructQuarterBlocksInt16, int16_t, 4) \
    VINTREL_STUB(reconstructEighthBlocksInt16, int16_t, 1) \
    VINTREL_STUB(reconstructHalfBlocks, float, 16)       \
    VINTREL_STUB(reconstructQuarterBlocks, float, 4)     \
    VINTREL_STUB(reconstructEighthBlocks, float, 1)
namespace sse2 {
VINTREL_STUBS
}
namespace avx2 {
VINTREL_STUBS
}
}  // namespace vintrel
