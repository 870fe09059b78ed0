// SPDX-License-Identifier: BSD-2-Clause
// The choosers of the SSE2 writers, each a call of its class's kernel rule
// for the operation its number stands for.
#include "writers/choosers.h"

namespace vintrel {
namespace sse2 {

// Defines one chooser by pasting the class and number into its name. The body reads a parameter
// called view, so every params list must use that name, while alphaBits is replaced by whatever
// expression the caller passes.
#define VINTREL_CHOOSER(writerClass, n, op, params, alphaBits)                          \
    Kernel SelectSlice##writerClass##Kernel##n params {                                 \
        return ChooseKernel<SSE2>(WriterClass::Slice##writerClass, WriterOperation::op, \
                                  view.colorCoding, view.bitsPerSample, alphaBits);     \
    }
// The number fixes the operation: 1 is full size, 2 its Int16 form, 3 to 5 the reduced Int16 sizes
// and 6 to 8 the reduced sizes without Int16. Reordering them would still compile but return
// kernels for another operation.
#define VINTREL_CHOOSERS(writerClass, params, alphaBits)                            \
    VINTREL_CHOOSER(writerClass, 1, WriteMacroblock, params, alphaBits)             \
    VINTREL_CHOOSER(writerClass, 2, WriteMacroblockInt16, params, alphaBits)        \
    VINTREL_CHOOSER(writerClass, 3, WriteHalfMacroblockInt16, params, alphaBits)    \
    VINTREL_CHOOSER(writerClass, 4, WriteQuarterMacroblockInt16, params, alphaBits) \
    VINTREL_CHOOSER(writerClass, 5, WriteEighthMacroblockInt16, params, alphaBits)  \
    VINTREL_CHOOSER(writerClass, 6, WriteHalfMacroblock, params, alphaBits)         \
    VINTREL_CHOOSER(writerClass, 7, WriteQuarterMacroblock, params, alphaBits)      \
    VINTREL_CHOOSER(writerClass, 8, WriteEighthMacroblock, params, alphaBits)

// The parentheses around the parameter list keep its comma, as in the 4444 case, from splitting
// the macro argument. The 422 and 444 choosers take no alpha depth and pass 0.
VINTREL_CHOOSERS(422, (const PixelBuffer& view), 0)
VINTREL_CHOOSERS(444, (const PixelBuffer& view), 0)
VINTREL_CHOOSERS(4444, (const PixelBuffer& view, unsigned alphaBits), alphaBits)

#undef VINTREL_CHOOSERS
#undef VINTREL_CHOOSER

}  // namespace sse2
}  // namespace vintrel
