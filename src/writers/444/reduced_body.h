// The half-, quarter- and eighth-size kernels of the 4:4:4 writer (frames
// without alpha), written once over the pixel conversions of one target.
//
// Include this file inside namespace vintrel::sse2 or vintrel::avx2, after
// reduced_layout.h and the target's conversions: the type Writer444 and
// the converters YCbCrU8, YCbCrU16, ARGBU8 and ARGBU16 (aggregates of a
// `const Writer444&`, each with lanes() and run(), see reduced_layout.h),
// and writeQuarterARGBU8(w, mb, y, cb, cr), the one kernel whose walk differs
// between the targets. The kernels are defined in the including target's
// namespace, so nothing compiled for one target can stand in for the other.
#ifndef VINTREL_WRITERS_444_REDUCED_BODY_H
#define VINTREL_WRITERS_444_REDUCED_BODY_H

namespace {

// The walks with the kernel's arguments, for a converter of the target.
#define VINTREL_REDUCED444_WALK(walk, Walk)                                                    \
    template <uint32_t P, typename S, typename Convert>                                        \
    void walk(const Writer* writer, uint32_t mb, const void* y, const void* cb, const void* cr, \
              const uint16_t*) {                                                               \
        const Writer444& w = *static_cast<const Writer444*>(writer);                          \
        Walk<P, S>(w, mb, y, cb, cr, Convert{w});                                              \
    }
VINTREL_REDUCED444_WALK(half, halfMacroblock)
VINTREL_REDUCED444_WALK(quarter, quarterMacroblock)
VINTREL_REDUCED444_WALK(eighth, eighthMacroblock)
#undef VINTREL_REDUCED444_WALK

inline void quarterARGBU8(const Writer* writer, uint32_t mb, const void* y, const void* cb,
                          const void* cr, const uint16_t*) {
    writeQuarterARGBU8(*static_cast<const Writer444*>(writer), mb, y, cb, cr);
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
