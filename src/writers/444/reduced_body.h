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
inline const Writer444& as444(const Writer* w) { return *static_cast<const Writer444*>(w); }
}  // namespace

VINTREL_DECLARE_KERNEL(Write444HalfAYCbCrU8FromInt16) {
    const Writer444& w = as444(writer);
    halfMacroblock<4, int16_t>(w, mbIndexInSlice, y, cb, cr, YCbCrU8{w});
}
VINTREL_DECLARE_KERNEL(Write444HalfARGBU8FromInt16) {
    const Writer444& w = as444(writer);
    halfMacroblock<4, int16_t>(w, mbIndexInSlice, y, cb, cr, ARGBU8{w});
}
VINTREL_DECLARE_KERNEL(Write444HalfAYCbCrU16FromInt16) {
    const Writer444& w = as444(writer);
    halfMacroblock<8, int16_t>(w, mbIndexInSlice, y, cb, cr, YCbCrU16{w});
}
VINTREL_DECLARE_KERNEL(Write444HalfARGBU16FromInt16) {
    const Writer444& w = as444(writer);
    halfMacroblock<8, int16_t>(w, mbIndexInSlice, y, cb, cr, ARGBU16{w});
}
VINTREL_DECLARE_KERNEL(Write444QuarterAYCbCrU8FromInt16) {
    const Writer444& w = as444(writer);
    quarterMacroblock<4, int16_t>(w, mbIndexInSlice, y, cb, cr, YCbCrU8{w});
}
VINTREL_DECLARE_KERNEL(Write444QuarterARGBU8FromInt16) {
    writeQuarterARGBU8(as444(writer), mbIndexInSlice, y, cb, cr);
}
VINTREL_DECLARE_KERNEL(Write444EighthAYCbCrU8FromInt16) {
    const Writer444& w = as444(writer);
    eighthMacroblock<4, int16_t>(w, mbIndexInSlice, y, cb, cr, YCbCrU8{w});
}
VINTREL_DECLARE_KERNEL(Write444EighthARGBU8FromInt16) {
    const Writer444& w = as444(writer);
    eighthMacroblock<4, int16_t>(w, mbIndexInSlice, y, cb, cr, ARGBU8{w});
}
VINTREL_DECLARE_KERNEL(Write444HalfAYCbCrU16) {
    const Writer444& w = as444(writer);
    halfMacroblock<8, float>(w, mbIndexInSlice, y, cb, cr, YCbCrU16{w});
}
VINTREL_DECLARE_KERNEL(Write444QuarterAYCbCrU16) {
    const Writer444& w = as444(writer);
    quarterMacroblock<8, float>(w, mbIndexInSlice, y, cb, cr, YCbCrU16{w});
}
VINTREL_DECLARE_KERNEL(Write444EighthAYCbCrU16) {
    const Writer444& w = as444(writer);
    eighthMacroblock<8, float>(w, mbIndexInSlice, y, cb, cr, YCbCrU16{w});
}

#endif
