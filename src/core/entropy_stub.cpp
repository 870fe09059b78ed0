// Placeholder entropy decoders until the real ones land: every component fails.
#include "core/entropy.h"

namespace vintrel {
// A failed component leaves `out` untouched, not even cleared when layout.zeroed is false. The
// alpha plane gets exactly n zeros at either bit depth.
#define VINTREL_STUB                                                                     \
    bool decodeCoefficients(const Bitstream&, uint64_t, int16_t*, const ComponentLayout&) { \
        return false;                                                                    \
    }                                                                                    \
    void decodeAlpha(const Bitstream&, unsigned, uint16_t* plane, unsigned n) {          \
        for (unsigned i = 0; i < n; ++i) plane[i] = 0;                                   \
    }
namespace sse2 {
VINTREL_STUB
}
namespace avx2 {
// Dsp<AVX2> takes its entropy entries from this namespace and Dsp<SSE2> from the other, so each
// needs its own definitions.
VINTREL_STUB
}
}  // namespace vintrel
