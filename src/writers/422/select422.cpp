// Kernel choice of the SSE2 4:2:2 writer, one chooser per operation.
#include "writers/422/kernels422.h"

namespace vintrel {
namespace sse2 {

namespace {
bool deep(const PixelBuffer& v) { return v.bitsPerSample >= 9; }
bool reducedDeep(const PixelBuffer& v) { return deep(v) && v.colorCoding == YCbCr422ReducedDeep; }
}  // namespace

Kernel SelectSlice422Kernel1(const PixelBuffer& v) {
    return deep(v) ? Write422CbYCrYU16 : Write422CbYCrYU8;
}
Kernel SelectSlice422Kernel2(const PixelBuffer& v) {
    return deep(v) ? Write422CbYCrYU16FromInt16 : Write422CbYCrYU8FromInt16;
}
Kernel SelectSlice422Kernel3(const PixelBuffer& v) {
    return deep(v) ? nullptr : Write422HalfCbYCrYU8FromInt16;
}
Kernel SelectSlice422Kernel4(const PixelBuffer& v) {
    return deep(v) ? nullptr : Write422QuarterCbYCrYU8FromInt16;
}
Kernel SelectSlice422Kernel5(const PixelBuffer& v) {
    return deep(v) ? nullptr : Write422EighthCbYCrYU8FromInt16;
}
Kernel SelectSlice422Kernel6(const PixelBuffer& v) {
    return reducedDeep(v) ? Write422HalfCbYCrYU16 : nullptr;
}
Kernel SelectSlice422Kernel7(const PixelBuffer& v) {
    return reducedDeep(v) ? Write422QuarterCbYCrYU16 : nullptr;
}
Kernel SelectSlice422Kernel8(const PixelBuffer& v) {
    return reducedDeep(v) ? Write422EighthCbYCrYU16 : nullptr;
}

}  // namespace sse2
}  // namespace vintrel
