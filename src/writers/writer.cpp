// SPDX-License-Identifier: BSD-2-Clause
// The writer base constructor (per-slice constants), the three writer classes
// and their kernel choice: each class's rule over its kernel list, applied
// alike by the writers of both targets.
#include "writers/writer.h"

#include "writers/422/kernels422.h"
#include "writers/444/kernels444.h"
#include "writers/4444/kernels4444.h"
#include "writers/fill.h"

namespace vintrel {

namespace {

struct ColorMatrix {
    double kb, kr, kg;
};
constexpr ColorMatrix kBT709{0.0722, 0.2126, 0.7152};
constexpr ColorMatrix kBT601{0.114, 0.299, 0.587};
constexpr ColorMatrix kBT2020{0.0593, 0.2627, 0.678};

}  // namespace

template <OptimizationTarget Target>
SliceMacroblockWriter<Target, float>::SliceMacroblockWriter(const PixelBuffer& sliceView)
    : output(sliceView), minSample(0), maxSample(int32_t(sliceView.GetMaxSampleValue())) {
    gFromCb = bFromCb = rFromCr = gFromCr = 0.0f;
    rgbScale = rgbOffset = 0.0f;
    maxSampleFloat = static_cast<float>(maxSample);
    ycbcrScale = static_cast<float>(static_cast<double>(maxSample + 1) * 0.001953125);
    // Single-precision products with the stored reciprocals, not quotients.
    alpha8Scale = maxSampleFloat * 0.003921569f;
    alpha16Scale = maxSampleFloat * 1.5259022e-05f;
    if (output.colorCoding == YCbCr) return;

    ColorMatrix m = kBT709;
    switch (argbMatrixOf(output.matrixCoefficients, uint32_t(output.frameHeight))) {
        case RGBMatrix::BT601: m = kBT601; break;
        case RGBMatrix::BT709: m = kBT709; break;
        case RGBMatrix::BT2020: m = kBT2020; break;
    }
    gFromCb = static_cast<float>(((m.kb * -2.0) * (1.0 - m.kb)) * (1.0 / m.kg));
    bFromCb = static_cast<float>((1.0 - m.kb) + (1.0 - m.kb));
    rFromCr = static_cast<float>((1.0 - m.kr) + (1.0 - m.kr));
    gFromCr = static_cast<float>(((m.kr * -2.0) * (1.0 - m.kr)) * (1.0 / m.kg));

    if (output.colorCoding == FullRangeARGB) {
        rgbScale = maxSampleFloat;
    } else if (output.colorCoding == VideoRangeARGB) {
        rgbScale = static_cast<float>(static_cast<double>(maxSample + 1) * 0.85546875);
        rgbOffset = static_cast<float>(static_cast<double>(maxSample + 1) * 0.0625);
    }
}

template <OptimizationTarget Target>
SliceMacroblockWriter<Target, float>::~SliceMacroblockWriter() = default;

template <OptimizationTarget Target>
void SliceMacroblockWriter<Target, float>::EndSlice(bool decoded, bool fillFailed) const {
    if (!decoded && fillFailed) FillBlack(*this);
}

// --- Kernel choice: one rule per class over its kernel list, both targets ---

namespace {

// Each family's kernels in the order of its list, after the null of None, per
// target: the rule's id indexes them.
template <OptimizationTarget Target, typename Id>
struct KernelTable;
#define VINTREL_SSE2_KERNEL(name) sse2::name,
#define VINTREL_AVX2_KERNEL(name) avx2::name,
#define VINTREL_KERNEL_TABLES(Id, LIST)                                                           \
    template <>                                                                                   \
    struct KernelTable<SSE2, Id> {                                                                \
        static constexpr MacroblockKernel<SSE2> kernels[] = {nullptr, LIST(VINTREL_SSE2_KERNEL)}; \
    };                                                                                            \
    template <>                                                                                   \
    struct KernelTable<AVX2, Id> {                                                                \
        static constexpr MacroblockKernel<AVX2> kernels[] = {nullptr, LIST(VINTREL_AVX2_KERNEL)}; \
    };
VINTREL_KERNEL_TABLES(Kernel422, VINTREL_KERNELS422_LIST)
VINTREL_KERNEL_TABLES(Kernel444, VINTREL_KERNELS444_LIST)
VINTREL_KERNEL_TABLES(Kernel4444, VINTREL_KERNELS4444_LIST)
#undef VINTREL_KERNEL_TABLES
#undef VINTREL_AVX2_KERNEL
#undef VINTREL_SSE2_KERNEL

template <OptimizationTarget Target, typename Id>
MacroblockKernel<Target> kernelOf(Id id) {
    return KernelTable<Target, Id>::kernels[static_cast<size_t>(id)];
}

}  // namespace

template <OptimizationTarget Target>
MacroblockKernel<Target> ChooseKernel(WriterClass writerClass, WriterOperation op,
                                      uint32_t colorCoding, uint32_t bitsPerSample,
                                      unsigned alphaBits) {
    switch (writerClass) {
        case WriterClass::Slice422:
            return kernelOf<Target>(Choose422Kernel(op, colorCoding, bitsPerSample, alphaBits));
        case WriterClass::Slice444:
            return kernelOf<Target>(Choose444Kernel(op, colorCoding, bitsPerSample, alphaBits));
        case WriterClass::Slice4444:
            return kernelOf<Target>(Choose4444Kernel(op, colorCoding, bitsPerSample, alphaBits));
    }
    return nullptr;
}
template MacroblockKernel<SSE2> ChooseKernel<SSE2>(WriterClass, WriterOperation, uint32_t, uint32_t,
                                                   unsigned);
template MacroblockKernel<AVX2> ChooseKernel<AVX2>(WriterClass, WriterOperation, uint32_t, uint32_t,
                                                   unsigned);

template <OptimizationTarget Target>
WriterKernels<Target> ChooseWriterKernels(WriterClass writerClass, uint32_t colorCoding,
                                          uint32_t bitsPerSample, unsigned alphaBits) {
    WriterKernels<Target> chosen;
    for (size_t i = 0; i < kWriterOperations; ++i)
        chosen.kernels[i] = ChooseKernel<Target>(writerClass, static_cast<WriterOperation>(i),
                                                 colorCoding, bitsPerSample, alphaBits);
    return chosen;
}
template WriterKernels<SSE2> ChooseWriterKernels<SSE2>(WriterClass, uint32_t, uint32_t, unsigned);
template WriterKernels<AVX2> ChooseWriterKernels<AVX2>(WriterClass, uint32_t, uint32_t, unsigned);

// Every id but None has a kernel on both targets, so the SSE2 table answers.
bool WriterHasKernel(WriterClass writerClass, WriterOperation op, uint32_t colorCoding,
                     uint32_t bitsPerSample) {
    return ChooseKernel<SSE2>(writerClass, op, colorCoding, bitsPerSample, 8) != nullptr;
}

namespace {

// Every slot of a writer, in operation order.
template <OptimizationTarget Target>
void copyKernels(MacroblockKernel<Target> (&kernels)[kWriterOperations],
                 const WriterKernels<Target>& chosen) {
    for (size_t i = 0; i < kWriterOperations; ++i) kernels[i] = chosen.kernels[i];
}

}  // namespace

template <OptimizationTarget Target>
Slice422MacroblockWriter<Target, float>::Slice422MacroblockWriter(const PixelBuffer& v)
    : Slice422MacroblockWriter(v, ChooseWriterKernels<Target>(WriterClass::Slice422, v.colorCoding,
                                                              v.bitsPerSample, 0)) {}

template <OptimizationTarget Target>
Slice422MacroblockWriter<Target, float>::Slice422MacroblockWriter(
    const PixelBuffer& v, const WriterKernels<Target>& chosen)
    : Slice422MacroblockWriter::OperationForwarder(v) {
    copyKernels(kernels, chosen);
}

template <OptimizationTarget Target>
Slice444MacroblockWriter<Target, float>::Slice444MacroblockWriter(const PixelBuffer& v)
    : Slice444MacroblockWriter(v, ChooseWriterKernels<Target>(WriterClass::Slice444, v.colorCoding,
                                                              v.bitsPerSample, 0)) {}

template <OptimizationTarget Target>
Slice444MacroblockWriter<Target, float>::Slice444MacroblockWriter(
    const PixelBuffer& v, const WriterKernels<Target>& chosen)
    : Slice444MacroblockWriter::OperationForwarder(v),
      opaqueAlpha(static_cast<uint16_t>(this->maxSample)) {
    copyKernels(kernels, chosen);
}

template <OptimizationTarget Target>
Slice4444MacroblockWriter<Target, float>::Slice4444MacroblockWriter(const PixelBuffer& v,
                                                                    unsigned alphaBits,
                                                                    size_t stride)
    : Slice4444MacroblockWriter(v, stride,
                                ChooseWriterKernels<Target>(WriterClass::Slice4444, v.colorCoding,
                                                            v.bitsPerSample, alphaBits)) {}

template <OptimizationTarget Target>
Slice4444MacroblockWriter<Target, float>::Slice4444MacroblockWriter(
    const PixelBuffer& v, size_t stride, const WriterKernels<Target>& chosen)
    : Slice4444MacroblockWriter::OperationForwarder(v), alphaRowStride(stride) {
    copyKernels(kernels, chosen);
}

template class SliceMacroblockWriter<SSE2, float>;
template class SliceMacroblockWriter<AVX2, float>;
template class Slice422MacroblockWriter<SSE2, float>;
template class Slice422MacroblockWriter<AVX2, float>;
template class Slice444MacroblockWriter<SSE2, float>;
template class Slice444MacroblockWriter<AVX2, float>;
template class Slice4444MacroblockWriter<SSE2, float>;
template class Slice4444MacroblockWriter<AVX2, float>;

}  // namespace vintrel
