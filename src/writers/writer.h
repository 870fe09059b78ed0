// SPDX-License-Identifier: BSD-2-Clause
// The per-slice writer: the slice's output view, the per-sample constants
// every kernel reads, and the eight operations that forward one reconstructed
// macroblock to the kernel chosen for it once, at construction.
#ifndef VINTREL_WRITERS_WRITER_H
#define VINTREL_WRITERS_WRITER_H

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "writers/operations.h"

namespace vintrel {

// The writer classes are named with their sample type,
// SliceMacroblockWriter<SSE2, float> and so on, and float is the only one: each is declared for any
// second argument but defined for float alone, so no other instance exists.
template <OptimizationTarget Target, typename Sample>
class SliceMacroblockWriter;
template <OptimizationTarget Target, typename Sample>
class Slice422MacroblockWriter;
template <OptimizationTarget Target, typename Sample>
class Slice444MacroblockWriter;
template <OptimizationTarget Target, typename Sample>
class Slice4444MacroblockWriter;

// One kernel per operation: (writer, mbIndexInSlice, Y, Cb, Cr, alphaPlane).
// Y, Cb and Cr point to this macroblock's sample blocks, floats for
// WriteMacroblock and the three reduced sizes without Int16, signed 16-bit
// values for the four Int16 operations, raw aligned storage either way.
// alphaPlane is the slice's whole alpha plane (one value per full-size pixel,
// rows alphaRowStride apart), null for frames without alpha.
template <OptimizationTarget Target>
using MacroblockKernel = void (*)(const SliceMacroblockWriter<Target, float>* writer,
                                  uint32_t mbIndexInSlice, const void* y, const void* cb,
                                  const void* cr, const uint16_t* alphaPlane);

// The kernel that the kernel rule of writerClass gives operation op, of the
// Target path: the rules of writers/422/kernels422.h, writers/444/kernels444.h
// and writers/4444/kernels4444.h over their kernel lists, the same for both
// targets; null where the rule gives none. alphaBits is the stream alpha
// depth of a 4:4:4:4 writer (16, or 8 for any other value).
template <OptimizationTarget Target>
MacroblockKernel<Target> ChooseKernel(WriterClass writerClass, WriterOperation op,
                                      uint32_t colorCoding, uint32_t bitsPerSample,
                                      unsigned alphaBits);
extern template MacroblockKernel<SSE2> ChooseKernel<SSE2>(WriterClass, WriterOperation, uint32_t,
                                                          uint32_t, unsigned);
extern template MacroblockKernel<AVX2> ChooseKernel<AVX2>(WriterClass, WriterOperation, uint32_t,
                                                          uint32_t, unsigned);

// The kernels of a writer's eight slots, in operation order: what
// ChooseKernel gives each operation of one class, coding, depth and alpha
// depth. Every slice of a frame shares them, so a decode chooses them once
// and hands them to each slice's writer.
template <OptimizationTarget Target>
struct WriterKernels {
    MacroblockKernel<Target> kernels[kWriterOperations];
};
template <OptimizationTarget Target>
WriterKernels<Target> ChooseWriterKernels(WriterClass writerClass, uint32_t colorCoding,
                                          uint32_t bitsPerSample, unsigned alphaBits);
extern template WriterKernels<SSE2> ChooseWriterKernels<SSE2>(WriterClass, uint32_t, uint32_t,
                                                              unsigned);
extern template WriterKernels<AVX2> ChooseWriterKernels<AVX2>(WriterClass, uint32_t, uint32_t,
                                                              unsigned);

template <OptimizationTarget Target>
class SliceMacroblockWriter<Target, float> {
public:
    // Throws std::runtime_error("Unsupported bit depth in PixelBuffer") for a
    // depth other than 8, 10, 15 or 16.
    explicit SliceMacroblockWriter(const PixelBuffer& sliceView);
    virtual ~SliceMacroblockWriter();

    virtual void WriteMacroblock(uint32_t mbIndexInSlice, const float* y, const float* cb,
                                 const float* cr, const uint16_t* alphaPlane) const = 0;
    virtual void WriteMacroblockInt16(uint32_t mbIndexInSlice, const int16_t* y, const int16_t* cb,
                                      const int16_t* cr, const uint16_t* alphaPlane) const = 0;
    virtual void WriteHalfMacroblockInt16(uint32_t mbIndexInSlice, const int16_t* y,
                                          const int16_t* cb, const int16_t* cr,
                                          const uint16_t* alphaPlane) const = 0;
    virtual void WriteQuarterMacroblockInt16(uint32_t mbIndexInSlice, const int16_t* y,
                                             const int16_t* cb, const int16_t* cr,
                                             const uint16_t* alphaPlane) const = 0;
    virtual void WriteEighthMacroblockInt16(uint32_t mbIndexInSlice, const int16_t* y,
                                            const int16_t* cb, const int16_t* cr,
                                            const uint16_t* alphaPlane) const = 0;
    virtual void WriteHalfMacroblock(uint32_t mbIndexInSlice, const float* y, const float* cb,
                                     const float* cr, const uint16_t* alphaPlane) const = 0;
    virtual void WriteQuarterMacroblock(uint32_t mbIndexInSlice, const float* y, const float* cb,
                                        const float* cr, const uint16_t* alphaPlane) const = 0;
    virtual void WriteEighthMacroblock(uint32_t mbIndexInSlice, const float* y, const float* cb,
                                       const float* cr, const uint16_t* alphaPlane) const = 0;

    // After the slice's macroblocks, decoded true, or when its data did not
    // decode. The packed writers store each macroblock as it comes, so they
    // only fill a slice that did not decode with black (FillBlack) when
    // fillFailed asks for it; a writer that stores a slice at its end stores
    // it here.
    virtual void EndSlice(bool decoded, bool fillFailed) const;

    PixelBuffer output;  // the slice's rectangle, cut at the frame's edges
    int32_t minSample;
    int32_t maxSample;
    float maxSampleFloat;
    float alpha8Scale;
    float alpha16Scale;
    float ycbcrScale;
    float gFromCb;
    float bFromCb;
    float rFromCr;
    float gFromCr;
    float rgbScale;
    float rgbOffset;
};

// Forwards each of the eight operations to the kernel of its slot, shared
// by the three writer classes.
template <OptimizationTarget Target, typename Derived>
class OperationForwarder : public SliceMacroblockWriter<Target, float> {
public:
    using SliceMacroblockWriter<Target, float>::SliceMacroblockWriter;

#define VINTREL_FORWARD(name, type)                                                              \
    void name(uint32_t mb, const type* y, const type* cb, const type* cr, const uint16_t* alpha) \
        const final {                                                                            \
        static_cast<const Derived*>(this)->kernels[static_cast<size_t>(WriterOperation::name)](  \
            this, mb, y, cb, cr, alpha);                                                         \
    }
    VINTREL_FORWARD(WriteMacroblock, float)
    VINTREL_FORWARD(WriteMacroblockInt16, int16_t)
    VINTREL_FORWARD(WriteHalfMacroblockInt16, int16_t)
    VINTREL_FORWARD(WriteQuarterMacroblockInt16, int16_t)
    VINTREL_FORWARD(WriteEighthMacroblockInt16, int16_t)
    VINTREL_FORWARD(WriteHalfMacroblock, float)
    VINTREL_FORWARD(WriteQuarterMacroblock, float)
    VINTREL_FORWARD(WriteEighthMacroblock, float)
#undef VINTREL_FORWARD
};

// Writer for frames whose chroma format is not 3 ("CbY'CrY'" output).
template <OptimizationTarget Target>
class Slice422MacroblockWriter<Target, float> final
    : public OperationForwarder<Target, Slice422MacroblockWriter<Target, float>> {
public:
    explicit Slice422MacroblockWriter(const PixelBuffer& sliceView);
    // With kernels already chosen for the view's coding and depth.
    Slice422MacroblockWriter(const PixelBuffer& sliceView, const WriterKernels<Target>& chosen);
    MacroblockKernel<Target> kernels[kWriterOperations];
};

// Writer for 4:4:4 frames without alpha.
template <OptimizationTarget Target>
class Slice444MacroblockWriter<Target, float> final
    : public OperationForwarder<Target, Slice444MacroblockWriter<Target, float>> {
public:
    explicit Slice444MacroblockWriter(const PixelBuffer& sliceView);
    // With kernels already chosen for the view's coding and depth.
    Slice444MacroblockWriter(const PixelBuffer& sliceView, const WriterKernels<Target>& chosen);
    uint16_t opaqueAlpha;  // maxSample, stored as the alpha of every pixel
    MacroblockKernel<Target> kernels[kWriterOperations];
};

// Writer for 4:4:4 frames with alpha.
template <OptimizationTarget Target>
class Slice4444MacroblockWriter<Target, float> final
    : public OperationForwarder<Target, Slice4444MacroblockWriter<Target, float>> {
public:
    Slice4444MacroblockWriter(const PixelBuffer& sliceView, unsigned alphaBits,
                              size_t alphaRowStride);
    // With kernels already chosen for the view's coding and depth and the
    // stream alpha depth.
    Slice4444MacroblockWriter(const PixelBuffer& sliceView, size_t alphaRowStride,
                              const WriterKernels<Target>& chosen);
    size_t alphaRowStride;  // values between two rows of the slice's alpha plane
    MacroblockKernel<Target> kernels[kWriterOperations];
};

// Every member is defined in writer.cpp, compiled for the SSE2 path, so no
// translation unit of the AVX2 path can instantiate one.
extern template class SliceMacroblockWriter<SSE2, float>;
extern template class SliceMacroblockWriter<AVX2, float>;
extern template class Slice422MacroblockWriter<SSE2, float>;
extern template class Slice422MacroblockWriter<AVX2, float>;
extern template class Slice444MacroblockWriter<SSE2, float>;
extern template class Slice444MacroblockWriter<AVX2, float>;
extern template class Slice4444MacroblockWriter<SSE2, float>;
extern template class Slice4444MacroblockWriter<AVX2, float>;

// ---------------------------------------------------------------------------
// The shared per-sample recipes, exact scalar code. They have internal
// linkage so that a copy compiled for the AVX2 path can never stand in for the
// SSE2 path's. Kernels that evaluate several pixels at once must give each
// sample the result of these functions, except where their own rules say how
// they differ.

// Clamps a float that has already been rounded down to an integer value into
// [minSample, maxSample] before converting it, so that huge values and NaN
// never reach an undefined conversion (NaN stores minSample).
template <OptimizationTarget Target>
static inline int32_t ClampRoundedSample(const SliceMacroblockWriter<Target, float>& w, float d) {
    if (!(d >= static_cast<float>(w.minSample))) return w.minSample;
    if (d >= w.maxSampleFloat) return w.maxSample;
    return static_cast<int32_t>(d);
}

// floor((v + 256) * ycbcrScale + 0.5), each step rounded to single precision,
// clamped to [minSample, maxSample].
template <OptimizationTarget Target>
static inline int32_t ScaleYCbCrSample(const SliceMacroblockWriter<Target, float>& w, float v) {
    float t = v + 256.0f;
    t = t * w.ycbcrScale;
    t = t + 0.5f;
    return ClampRoundedSample(w, std::floor(t));
}

// Normalised Y', Cb and Cr as ConvertYCbCrToRGB forms them: double-precision
// multiplications by the reciprocals, each rounded once to single precision.
static inline float NormalizeLuma(float vY) {
    return static_cast<float>(static_cast<double>(vY) * (1.0 / 438.0) + 112.0 / 219.0);
}
static inline float NormalizeChroma(float v) {
    return static_cast<float>(static_cast<double>(v) * (1.0 / 448.0));
}

struct RGBSample {
    int32_t r, g, b;
};

// Y'CbCr samples to R', G', B' codes with the writer's weights and range.
template <OptimizationTarget Target>
static inline RGBSample ConvertYCbCrToRGB(const SliceMacroblockWriter<Target, float>& w, float vY,
                                          float vCb, float vCr) {
    const float y = NormalizeLuma(vY);
    const float cb = NormalizeChroma(vCb);
    const float cr = NormalizeChroma(vCr);
    const float r = y + w.rFromCr * cr;
    const float g = (y + w.gFromCb * cb) + w.gFromCr * cr;
    const float b = y + w.bFromCb * cb;
    const float o = w.rgbOffset + 0.5f;
    RGBSample out;
    out.r = ClampRoundedSample(w, std::floor(r * w.rgbScale + o));
    out.g = ClampRoundedSample(w, std::floor(g * w.rgbScale + o));
    out.b = ClampRoundedSample(w, std::floor(b * w.rgbScale + o));
    return out;
}

// Stream alpha to output alpha, exact integer arithmetic with an unsigned
// product: floor(alpha * maxSample / 65535) or floor(alpha * maxSample / 255).
// 8-bit planes can hold values above 255 after corrupt data; the product still
// fits in 32 bits.
template <OptimizationTarget Target>
static inline uint32_t ScaleAlpha16(const SliceMacroblockWriter<Target, float>& w, uint16_t a) {
    return static_cast<uint32_t>(a) * static_cast<uint32_t>(w.maxSample) / 65535u;
}
template <OptimizationTarget Target>
static inline uint32_t ScaleAlpha8(const SliceMacroblockWriter<Target, float>& w, uint16_t a) {
    return static_cast<uint32_t>(a) * static_cast<uint32_t>(w.maxSample) / 255u;
}

// True for the two codings that take the ARGB kernels.
static constexpr bool IsARGBCoding(uint32_t colorCoding) {
    return colorCoding == FullRangeARGB || colorCoding == VideoRangeARGB;
}

}  // namespace vintrel

#endif
