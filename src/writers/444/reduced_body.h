// SPDX-License-Identifier: BSD-2-Clause
// The half-, quarter- and eighth-size kernels of the 4:4:4 writer (frames
// without alpha), written once over the pixel conversions of one target.
//
// Include this file inside namespace vintrel::sse2 or vintrel::avx2, after
// reduced_layout.h and the target's conversions: the type Writer444 and
// the converters YCbCrU8, YCbCrU16, ARGBU8 and ARGBU16 (aggregates of a
// `const Writer444&`, each with lanes() and run(), see reduced_layout.h),
// and writeQuarterARGBU8(w, cut, samples), the one kernel whose walk differs
// between the targets. The kernels are defined in the including target's
// namespace, so nothing compiled for one target can stand in for the other.
#ifndef VINTREL_WRITERS_444_REDUCED_BODY_H
#define VINTREL_WRITERS_444_REDUCED_BODY_H

namespace {

// The kernels: the cut of a macroblock N pixels square, P bytes per pixel,
// then the walk of the size over samples S and a converter of the target.
template <uint32_t N, uint32_t P, typename S, typename Walk>
inline void walkReduced(const Writer* writer, uint32_t mb, const void* y, const void* cb,
                        const void* cr, const Walk& walk) {
    const Writer444& w = *static_cast<const Writer444*>(writer);
    MacroblockCut m;
    if (cutMacroblock(w, mb, N, P, m)) walk(w, m, Planes<S>(y, cb, cr));
}
#define VINTREL_REDUCED444_WALK(walk, N, Walk)                                                     \
    template <uint32_t P, typename S, typename Convert>                                            \
    void walk(const Writer* writer, uint32_t mb, const void* y, const void* cb, const void* cr,    \
              const uint16_t*) {                                                                   \
        walkReduced<N, P, S>(writer, mb, y, cb, cr,                                                \
                             [](const Writer444& w, const MacroblockCut& m, const Planes<S>& in) { \
                                 Walk<P>(m, in, Convert{w});                                       \
                             });                                                                   \
    }
VINTREL_REDUCED444_WALK(half, 8, halfMacroblock)
VINTREL_REDUCED444_WALK(quarter, 4, quarterMacroblock)
VINTREL_REDUCED444_WALK(eighth, 2, eighthMacroblock)
#undef VINTREL_REDUCED444_WALK

inline void quarterARGBU8(const Writer* writer, uint32_t mb, const void* y, const void* cb,
                          const void* cr, const uint16_t*) {
    walkReduced<4, 4, int16_t>(writer, mb, y, cb, cr, writeQuarterARGBU8);
}

}  // namespace

VINTREL_DEFINE_KERNEL(Write444HalfAYCbCrU8FromInt16, half<4, int16_t, YCbCrU8>)
VINTREL_DEFINE_KERNEL(Write444HalfARGBU8FromInt16, half<4, int16_t, ARGBU8>)
VINTREL_DEFINE_KERNEL(Write444HalfAYCbCrU16FromInt16, half<8, int16_t, YCbCrU16>)
VINTREL_DEFINE_KERNEL(Write444HalfARGBU16FromInt16, half<8, int16_t, ARGBU16>)
VINTREL_DEFINE_KERNEL(Write444QuarterAYCbCrU8FromInt16, quarter<4, int16_t, YCbCrU8>)
VINTREL_DEFINE_KERNEL(Write444QuarterARGBU8FromInt16, quarterARGBU8)
VINTREL_DEFINE_KERNEL(Write444EighthAYCbCrU8FromInt16, eighth<4, int16_t, YCbCrU8>)
VINTREL_DEFINE_KERNEL(Write444EighthARGBU8FromInt16, eighth<4, int16_t, ARGBU8>)
VINTREL_DEFINE_KERNEL(Write444HalfAYCbCrU16, half<8, float, YCbCrU16>)
VINTREL_DEFINE_KERNEL(Write444QuarterAYCbCrU16, quarter<8, float, YCbCrU16>)
VINTREL_DEFINE_KERNEL(Write444EighthAYCbCrU16, eighth<8, float, YCbCrU16>)

#endif
