// Placeholder transforms until the real ones land: all outputs zero.
#include "platform/idct.h"

namespace vintrel {
// Expanded once per target namespace, so both define the same four functions. The source is never
// read; the loop bounds are the output sizes: 64 samples for 8x8, 16 for 4x4, 4 for 2x2.
#define VINTREL_STUBS                                                                   \
    void InverseDCT8x8(const float*, float* d) { for (int i = 0; i < 64; ++i) d[i] = 0; } \
    void InverseDCT8x8Int16(const int16_t*, int16_t* d) { for (int i = 0; i < 64; ++i) d[i] = 0; } \
    void InverseDCT8x8To4x4(const int16_t*, int16_t* d) { for (int i = 0; i < 16; ++i) d[i] = 0; } \
    void InverseDCT8x8To2x2(const int16_t*, int16_t* d) { for (int i = 0; i < 4; ++i) d[i] = 0; }
namespace sse2 {
VINTREL_STUBS
}
namespace avx2 {
VINTREL_STUBS
}
}  // namespace vintrel
