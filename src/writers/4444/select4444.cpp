// Kernel choice of the SSE2 4:4:4:4 writer (frames with alpha): one table of
// kernels per slot. The ARGB kernels serve only the two ARGB codings; the A16
// kernels are taken when the stream alpha has 16 bits, the A8 kernels for any
// other value.
#include "writers/4444/kernels4444.h"
#include "writers/choosers.h"

namespace vintrel {
namespace sse2 {

namespace {

// Slots 1 and 2 by coding, depth and stream alpha: [ARGB][9 bits or more][16-bit alpha].
constexpr Kernel kFullSize[2][2][2][2] = {
    {{{Write4444AYCbCrU8A8, Write4444AYCbCrU8A16}, {Write4444AYCbCrU16A8, Write4444AYCbCrU16A16}},
     {{Write4444ARGBU8A8, Write4444ARGBU8A16}, {Write4444ARGBU16A8, Write4444ARGBU16A16}}},
    {{{Write4444AYCbCrU8A8FromInt16, Write4444AYCbCrU8A16FromInt16},
      {Write4444AYCbCrU16A8FromInt16, Write4444AYCbCrU16A16FromInt16}},
     {{Write4444ARGBU8A8FromInt16, Write4444ARGBU8A16FromInt16},
      {Write4444ARGBU16A8FromInt16, Write4444ARGBU16A16FromInt16}}},
};
// Slots 3 to 5, 8 bits only, by coding and stream alpha: [ARGB][16-bit alpha].
constexpr Kernel kReduced8[3][2][2] = {
    {{Write4444HalfAYCbCrU8A8FromInt16, Write4444HalfAYCbCrU8A16FromInt16},
     {Write4444HalfARGBU8A8FromInt16, Write4444HalfARGBU8A16FromInt16}},
    {{Write4444QuarterAYCbCrU8FromInt16, Write4444QuarterAYCbCrU8FromInt16},
     {Write4444QuarterARGBU8A8FromInt16, Write4444QuarterARGBU8A16FromInt16}},
    {{Write4444EighthAYCbCrU8FromInt16, Write4444EighthAYCbCrU8FromInt16},
     {Write4444EighthARGBU8FromInt16, Write4444EighthARGBU8FromInt16}},
};
// Slots 6 to 8: the deep reduced-size kernels, for YCbCr444ReducedDeep at
// any depth and YCbCr at 16 bits.
constexpr Kernel kReducedDeep[3] = {Write4444HalfAYCbCrU16, Write4444QuarterAYCbCrU16,
                                    Write4444EighthAYCbCrU16};

Kernel choose(unsigned slot, const PixelBuffer& v, unsigned alphaBits) {
    const bool argb = IsARGBCoding(v.colorCoding), a16 = alphaBits == 16;
    if (slot >= 5) {
        const bool reducedDeep = v.colorCoding == YCbCr444ReducedDeep ||
                                 (v.colorCoding == YCbCr && v.bitsPerSample == 16);
        return reducedDeep ? kReducedDeep[slot - 5] : nullptr;
    }
    if (slot >= 2) return v.bitsPerSample == 8 ? kReduced8[slot - 2][argb][a16] : nullptr;
    return kFullSize[slot][argb][v.bitsPerSample >= 9][a16];
}

}  // namespace

VINTREL_DEFINE_CHOOSERS(4444, (const PixelBuffer& v, unsigned alphaBits),
                        (v, alphaBits))

}  // namespace sse2
}  // namespace vintrel
