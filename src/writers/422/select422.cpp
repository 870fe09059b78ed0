// Kernel choice of the SSE2 4:2:2 writer: one table of kernels per slot.
#include "writers/422/kernels422.h"
#include "writers/choosers.h"

namespace vintrel {
namespace sse2 {

namespace {

// Per slot, by depth: [9 bits or more]. Slots 6 to 8 hold the deep
// reduced-size kernels, which serve only the coding that asks for them.
constexpr Kernel kBySlot[8][2] = {
    {Write422CbYCrYU8, Write422CbYCrYU16},
    {Write422CbYCrYU8FromInt16, Write422CbYCrYU16FromInt16},
    {Write422HalfCbYCrYU8FromInt16, nullptr},
    {Write422QuarterCbYCrYU8FromInt16, nullptr},
    {Write422EighthCbYCrYU8FromInt16, nullptr},
    {nullptr, Write422HalfCbYCrYU16},
    {nullptr, Write422QuarterCbYCrYU16},
    {nullptr, Write422EighthCbYCrYU16},
};

Kernel choose(unsigned slot, const PixelBuffer& v) {
    if (slot >= 5 && v.colorCoding != YCbCr422ReducedDeep) return nullptr;
    return kBySlot[slot][v.bitsPerSample >= 9];
}

}  // namespace

VINTREL_DEFINE_CHOOSERS(422, (const PixelBuffer& v), (v))

}  // namespace sse2
}  // namespace vintrel
