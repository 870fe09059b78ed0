// Kernel choice of the SSE2 4:4:4 writer (frames without alpha): one table of
// kernels per slot. The ARGB kernels serve only the two ARGB codings; every
// other coding takes the AY'CbCr kernels.
#include "writers/444/kernels444.h"
#include "writers/choosers.h"

namespace vintrel {
namespace sse2 {

namespace {

// Per slot, by coding and depth: [ARGB][9 bits or more]. Slots 6 to 8 hold
// the deep reduced-size kernels, which serve only the coding that asks for
// them; the reduced sizes take 8 bits or more.
constexpr Kernel kBySlot[8][2][2] = {
    {{Write444AYCbCrU8, Write444AYCbCrU16}, {Write444ARGBU8, Write444ARGBU16}},
    {{Write444AYCbCrU8FromInt16, Write444AYCbCrU16FromInt16},
     {Write444ARGBU8FromInt16, Write444ARGBU16FromInt16}},
    {{Write444HalfAYCbCrU8FromInt16, Write444HalfAYCbCrU16FromInt16},
     {Write444HalfARGBU8FromInt16, Write444HalfARGBU16FromInt16}},
    {{Write444QuarterAYCbCrU8FromInt16, nullptr}, {Write444QuarterARGBU8FromInt16, nullptr}},
    {{Write444EighthAYCbCrU8FromInt16, nullptr}, {Write444EighthARGBU8FromInt16, nullptr}},
    {{nullptr, Write444HalfAYCbCrU16}, {nullptr, nullptr}},
    {{nullptr, Write444QuarterAYCbCrU16}, {nullptr, nullptr}},
    {{nullptr, Write444EighthAYCbCrU16}, {nullptr, nullptr}},
};

Kernel choose(unsigned slot, const PixelBuffer& v) {
    if (slot >= 2 && v.bitsPerSample < 8) return nullptr;
    if (slot >= 5 && v.colorCoding != YCbCr444ReducedDeep) return nullptr;
    return kBySlot[slot][IsARGBCoding(v.colorCoding)][v.bitsPerSample >= 9];
}

}  // namespace

VINTREL_DEFINE_CHOOSERS(444, (const PixelBuffer& v), (v))

}  // namespace sse2
}  // namespace vintrel
