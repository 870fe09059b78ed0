// SPDX-License-Identifier: BSD-2-Clause
// Entropy decoding of one slice component (coefficients) and of a slice's
// alpha plane, one instance per target.
#ifndef VINTREL_ENTROPY_ENTROPY_H
#define VINTREL_ENTROPY_ENTROPY_H

#include <cstdint>

#include "bitstream/bitstream.h"
#include "bitstream/scan.h"

namespace vintrel {

// What decodeCoefficients needs of the slice besides the bytes.
struct ComponentLayout {
    unsigned blockCount;  // 2 to 32, a power of two
    unsigned log2BlockCount;
    unsigned coefficientsPerBlock;  // 64, 16, 4 or 1
    unsigned downscaleLog2;         // above 2: only the DC coefficients are read
    // The order of blocks of 64 coefficients (scan order, or the transform
    // order of full-size reconstruction); blocks of fewer coefficients are
    // always in scan order.
    CoefficientOrder order = CoefficientOrder::Scan;
    // The component's values hold zeros already (the slice's buffer between
    // slices): only the coded coefficients are written. Otherwise every value
    // is cleared first.
    bool zeroed = false;
};

#define VINTREL_ENTROPY_DECLS                                                          \
    /* Decodes one component. `view` starts at the component's first byte and */       \
    /* runs to the end of the slice's data; at most min(codedSize, view.size) */       \
    /* bytes are data, and no byte at or past view.bits + view.size is read. */        \
    /* Fills blockCount x coefficientsPerBlock values of `out` (in the layout's */     \
    /* order per block). False on a codeword error or a run past the last position. */ \
    bool decodeCoefficients(const Bitstream& view, uint64_t codedSize, int16_t* out,   \
                            const ComponentLayout& layout);                            \
    /* Fills all valueCount values of the alpha plane from `view` (the rest of */      \
    /* the slice's data); alphaBits is 8 or 16. Never fails. */                        \
    void decodeAlpha(const Bitstream& view, unsigned alphaBits, uint16_t* plane,       \
                     unsigned valueCount);

namespace sse2 {
VINTREL_ENTROPY_DECLS
}
namespace avx2 {
VINTREL_ENTROPY_DECLS
}
#undef VINTREL_ENTROPY_DECLS

}  // namespace vintrel

#endif
