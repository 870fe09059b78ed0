// Kernel choice of the SSE2 4:4:4 writer (frames without alpha). The ARGB
// kernels serve only the two ARGB codings; every other coding takes the
// AY'CbCr kernels.
#include "writers/444/kernels444.h"

namespace vintrel {
namespace sse2 {

namespace {
bool argb(const PixelBuffer& v) { return IsARGBCoding(v.colorCoding); }
bool reducedDeep(const PixelBuffer& v) {
    return v.colorCoding == YCbCr444ReducedDeep && v.bitsPerSample >= 9;
}
}  // namespace

Kernel SelectSlice444Kernel1(const PixelBuffer& v) {
    if (v.bitsPerSample >= 9) return argb(v) ? Write444ARGBU16 : Write444AYCbCrU16;
    return argb(v) ? Write444ARGBU8 : Write444AYCbCrU8;
}
Kernel SelectSlice444Kernel2(const PixelBuffer& v) {
    if (v.bitsPerSample >= 9) return argb(v) ? Write444ARGBU16FromInt16 : Write444AYCbCrU16FromInt16;
    return argb(v) ? Write444ARGBU8FromInt16 : Write444AYCbCrU8FromInt16;
}
Kernel SelectSlice444Kernel3(const PixelBuffer& v) {
    if (v.bitsPerSample == 8) return argb(v) ? Write444HalfARGBU8FromInt16 : Write444HalfAYCbCrU8FromInt16;
    if (v.bitsPerSample > 8)
        return argb(v) ? Write444HalfARGBU16FromInt16 : Write444HalfAYCbCrU16FromInt16;
    return nullptr;
}
Kernel SelectSlice444Kernel4(const PixelBuffer& v) {
    if (v.bitsPerSample != 8) return nullptr;
    return argb(v) ? Write444QuarterARGBU8FromInt16 : Write444QuarterAYCbCrU8FromInt16;
}
Kernel SelectSlice444Kernel5(const PixelBuffer& v) {
    if (v.bitsPerSample != 8) return nullptr;
    return argb(v) ? Write444EighthARGBU8FromInt16 : Write444EighthAYCbCrU8FromInt16;
}
Kernel SelectSlice444Kernel6(const PixelBuffer& v) {
    return reducedDeep(v) ? Write444HalfAYCbCrU16 : nullptr;
}
Kernel SelectSlice444Kernel7(const PixelBuffer& v) {
    return reducedDeep(v) ? Write444QuarterAYCbCrU16 : nullptr;
}
Kernel SelectSlice444Kernel8(const PixelBuffer& v) {
    return reducedDeep(v) ? Write444EighthAYCbCrU16 : nullptr;
}

}  // namespace sse2
}  // namespace vintrel
