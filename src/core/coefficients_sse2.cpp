// Coefficient entropy decoding of one component, SSE2 path: the shared
// component decoder under the bit-by-bit prefix rule.
#include "core/bitreader.h"
#include "core/entropy.h"

namespace vintrel {
namespace sse2 {

bool decodeCoefficients(const Bitstream& view, uint64_t codedSize, int16_t* out,
                        const ComponentLayout& layout) {
    return decodeComponent<SSE2Prefix>(view, codedSize, out, layout.blockCount,
                                       layout.log2BlockCount, layout.coefficientsPerBlock,
                                       layout.downscaleLog2);
}

}  // namespace sse2
}  // namespace vintrel
