// Kernel choice of the SSE2 4:4:4:4 writer (frames with alpha). The ARGB
// kernels serve only the two ARGB codings; the A16 kernels are taken when the
// stream alpha has 16 bits, the A8 kernels for any other value.
#include "writers/4444/kernels4444.h"

namespace vintrel {
namespace sse2 {

namespace {
bool argb(const PixelBuffer& v) { return IsARGBCoding(v.colorCoding); }
bool deep(const PixelBuffer& v) { return v.bitsPerSample >= 9; }
bool reducedDeep(const PixelBuffer& v) {
    return v.colorCoding == YCbCr444ReducedDeep || (v.colorCoding == YCbCr && v.bitsPerSample == 16);
}
}  // namespace

Kernel SelectSlice4444Kernel1(const PixelBuffer& v, unsigned alphaBits) {
    const bool a16 = alphaBits == 16;
    if (argb(v)) {
        if (deep(v)) return a16 ? Write4444ARGBU16A16 : Write4444ARGBU16A8;
        return a16 ? Write4444ARGBU8A16 : Write4444ARGBU8A8;
    }
    if (deep(v)) return a16 ? Write4444AYCbCrU16A16 : Write4444AYCbCrU16A8;
    return a16 ? Write4444AYCbCrU8A16 : Write4444AYCbCrU8A8;
}
Kernel SelectSlice4444Kernel2(const PixelBuffer& v, unsigned alphaBits) {
    const bool a16 = alphaBits == 16;
    if (argb(v)) {
        if (deep(v)) return a16 ? Write4444ARGBU16A16FromInt16 : Write4444ARGBU16A8FromInt16;
        return a16 ? Write4444ARGBU8A16FromInt16 : Write4444ARGBU8A8FromInt16;
    }
    if (deep(v)) return a16 ? Write4444AYCbCrU16A16FromInt16 : Write4444AYCbCrU16A8FromInt16;
    return a16 ? Write4444AYCbCrU8A16FromInt16 : Write4444AYCbCrU8A8FromInt16;
}
Kernel SelectSlice4444Kernel3(const PixelBuffer& v, unsigned alphaBits) {
    if (v.bitsPerSample != 8) return nullptr;
    const bool a16 = alphaBits == 16;
    if (argb(v)) return a16 ? Write4444HalfARGBU8A16FromInt16 : Write4444HalfARGBU8A8FromInt16;
    return a16 ? Write4444HalfAYCbCrU8A16FromInt16 : Write4444HalfAYCbCrU8A8FromInt16;
}
Kernel SelectSlice4444Kernel4(const PixelBuffer& v, unsigned alphaBits) {
    if (v.bitsPerSample != 8) return nullptr;
    if (argb(v))
        return alphaBits == 16 ? Write4444QuarterARGBU8A16FromInt16 : Write4444QuarterARGBU8A8FromInt16;
    return Write4444QuarterAYCbCrU8FromInt16;
}
Kernel SelectSlice4444Kernel5(const PixelBuffer& v, unsigned) {
    if (v.bitsPerSample != 8) return nullptr;
    return argb(v) ? Write4444EighthARGBU8FromInt16 : Write4444EighthAYCbCrU8FromInt16;
}
Kernel SelectSlice4444Kernel6(const PixelBuffer& v, unsigned) {
    return reducedDeep(v) ? Write4444HalfAYCbCrU16 : nullptr;
}
Kernel SelectSlice4444Kernel7(const PixelBuffer& v, unsigned) {
    return reducedDeep(v) ? Write4444QuarterAYCbCrU16 : nullptr;
}
Kernel SelectSlice4444Kernel8(const PixelBuffer& v, unsigned) {
    return reducedDeep(v) ? Write4444EighthAYCbCrU16 : nullptr;
}

}  // namespace sse2
}  // namespace vintrel
