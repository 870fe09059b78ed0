// SPDX-License-Identifier: BSD-2-Clause
// The choosers of the SSE2 writers: SelectSlice<class>Kernel1 to 8 give the
// kernel of one operation by the rule of their class (ChooseKernel), for the
// writer's view (only its colorCoding and bitsPerSample are read) and, for
// the 4:4:4:4 writer, the stream alpha depth.
#ifndef VINTREL_WRITERS_CHOOSERS_H
#define VINTREL_WRITERS_CHOOSERS_H

#include "writers/writer.h"

namespace vintrel {
namespace sse2 {

using Kernel = MacroblockKernel<SSE2>;
Kernel SelectSlice422Kernel1(const PixelBuffer& view);
Kernel SelectSlice422Kernel2(const PixelBuffer& view);
Kernel SelectSlice422Kernel3(const PixelBuffer& view);
Kernel SelectSlice422Kernel4(const PixelBuffer& view);
Kernel SelectSlice422Kernel5(const PixelBuffer& view);
Kernel SelectSlice422Kernel6(const PixelBuffer& view);
Kernel SelectSlice422Kernel7(const PixelBuffer& view);
Kernel SelectSlice422Kernel8(const PixelBuffer& view);
Kernel SelectSlice444Kernel1(const PixelBuffer& view);
Kernel SelectSlice444Kernel2(const PixelBuffer& view);
Kernel SelectSlice444Kernel3(const PixelBuffer& view);
Kernel SelectSlice444Kernel4(const PixelBuffer& view);
Kernel SelectSlice444Kernel5(const PixelBuffer& view);
Kernel SelectSlice444Kernel6(const PixelBuffer& view);
Kernel SelectSlice444Kernel7(const PixelBuffer& view);
Kernel SelectSlice444Kernel8(const PixelBuffer& view);
Kernel SelectSlice4444Kernel1(const PixelBuffer& view, unsigned alphaBits);
Kernel SelectSlice4444Kernel2(const PixelBuffer& view, unsigned alphaBits);
Kernel SelectSlice4444Kernel3(const PixelBuffer& view, unsigned alphaBits);
Kernel SelectSlice4444Kernel4(const PixelBuffer& view, unsigned alphaBits);
Kernel SelectSlice4444Kernel5(const PixelBuffer& view, unsigned alphaBits);
Kernel SelectSlice4444Kernel6(const PixelBuffer& view, unsigned alphaBits);
Kernel SelectSlice4444Kernel7(const PixelBuffer& view, unsigned alphaBits);
Kernel SelectSlice4444Kernel8(const PixelBuffer& view, unsigned alphaBits);

}  // namespace sse2
}  // namespace vintrel

#endif
