// The writer base constructor (per-slice constants), the three writer classes
// and their kernel choice: the SSE2 writers through the choosers, the AVX2
// writers by the same rules inline.
#include "core/writer.h"

#include "writers/422/kernels422.h"
#include "writers/444/kernels444.h"
#include "writers/4444/kernels4444.h"

namespace vintrel {

namespace {

// Luma weights of blue, red and green. In each of the three sets below they add up to 1, which
// lets the constructor derive all four chroma factors from them.
struct ColorMatrix {
    double kb, kr, kg;
};
constexpr ColorMatrix kBT709{0.0722, 0.2126, 0.7152};
constexpr ColorMatrix kBT601{0.114, 0.299, 0.587};
constexpr ColorMatrix kBT2020{0.0593, 0.2627, 0.678};

}  // namespace

template <int Target, typename Sample>
SliceMacroblockWriter<Target, Sample>::SliceMacroblockWriter(const PixelBuffer& sliceView)
    : output(sliceView), minSample(0), maxSample(int32_t(sliceView.GetMaxSampleValue())) {
    gFromCb = bFromCb = rFromCr = gFromCr = 0.0f;
    rgbScale = rgbOffset = 0.0f;
    maxSampleFloat = static_cast<float>(maxSample);
    ycbcrScale = static_cast<float>(static_cast<double>(maxSample + 1) * 0.001953125);
    // Single-precision products with the stored reciprocals, not quotients.
    alpha8Scale = maxSampleFloat * 0.003921569f;
    alpha16Scale = maxSampleFloat * 1.5259022e-05f;
    if (output.colorCoding == YCbCr) return;

    ColorMatrix m;
    switch (output.matrixCoefficients) {
        case 1: m = kBT709; break;
        case 6: m = kBT601; break;
        case 9: m = kBT2020; break;
        default: m = output.frameHeight < 577 ? kBT601 : kBT709; break;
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

template <int Target, typename Sample>
SliceMacroblockWriter<Target, Sample>::~SliceMacroblockWriter() = default;

// --- Kernel choice: the SSE2 writers through the choosers, the AVX2 writers
// by the same rules inline; overloaded on the target of the slots ---

namespace {

// SSE2: slot i from chooser i.
template <typename... Alpha>
void fillFromChoosers(MacroblockKernel<0>* k,
                      sse2::Kernel (*const (&choosers)[8])(const PixelBuffer&, Alpha...),
                      const PixelBuffer& v, Alpha... alphaBits) {
    for (int i = 0; i < 8; ++i) k[i] = choosers[i](v, alphaBits...);
}

void chooseKernels422(const PixelBuffer& v, MacroblockKernel<0>* k) {
    using namespace sse2;
    static constexpr Kernel (*choosers[8])(const PixelBuffer&) = {
        SelectSlice422Kernel1, SelectSlice422Kernel2, SelectSlice422Kernel3, SelectSlice422Kernel4,
        SelectSlice422Kernel5, SelectSlice422Kernel6, SelectSlice422Kernel7, SelectSlice422Kernel8};
    fillFromChoosers(k, choosers, v);
}

void chooseKernels444(const PixelBuffer& v, MacroblockKernel<0>* k) {
    using namespace sse2;
    static constexpr Kernel (*choosers[8])(const PixelBuffer&) = {
        SelectSlice444Kernel1, SelectSlice444Kernel2, SelectSlice444Kernel3, SelectSlice444Kernel4,
        SelectSlice444Kernel5, SelectSlice444Kernel6, SelectSlice444Kernel7, SelectSlice444Kernel8};
    fillFromChoosers(k, choosers, v);
}

void chooseKernels4444(const PixelBuffer& v, unsigned a, MacroblockKernel<0>* k) {
    using namespace sse2;
    static constexpr Kernel (*choosers[8])(const PixelBuffer&, unsigned) = {
        SelectSlice4444Kernel1, SelectSlice4444Kernel2, SelectSlice4444Kernel3, SelectSlice4444Kernel4,
        SelectSlice4444Kernel5, SelectSlice4444Kernel6, SelectSlice4444Kernel7, SelectSlice4444Kernel8};
    fillFromChoosers(k, choosers, v, a);
}

// AVX2: three reduced-size slots (half, quarter, eighth) from `slot` on, null
// where `available` is false.
void setReducedSlots(MacroblockKernel<1>* slot, bool available, MacroblockKernel<1> half,
                     MacroblockKernel<1> quarter, MacroblockKernel<1> eighth) {
    slot[0] = available ? half : nullptr;
    slot[1] = available ? quarter : nullptr;
    slot[2] = available ? eighth : nullptr;
}

void chooseKernels422(const PixelBuffer& v, MacroblockKernel<1>* k) {
    using namespace avx2;
    const bool deep = v.bitsPerSample >= 9;
    k[0] = deep ? Write422CbYCrYU16 : Write422CbYCrYU8;
    k[1] = deep ? Write422CbYCrYU16FromInt16 : Write422CbYCrYU8FromInt16;
    setReducedSlots(k + 2, !deep, Write422HalfCbYCrYU8FromInt16, Write422QuarterCbYCrYU8FromInt16,
                    Write422EighthCbYCrYU8FromInt16);
    setReducedSlots(k + 5, deep && v.colorCoding == YCbCr422ReducedDeep, Write422HalfCbYCrYU16,
                    Write422QuarterCbYCrYU16, Write422EighthCbYCrYU16);
}

void chooseKernels444(const PixelBuffer& v, MacroblockKernel<1>* k) {
    using namespace avx2;
    const bool deep = v.bitsPerSample >= 9;
    if (IsARGBCoding(v.colorCoding)) {
        k[0] = deep ? Write444ARGBU16 : Write444ARGBU8;
        k[1] = deep ? Write444ARGBU16FromInt16 : Write444ARGBU8FromInt16;
        k[2] = deep ? Write444HalfARGBU16FromInt16 : Write444HalfARGBU8FromInt16;
        k[3] = deep ? nullptr : Write444QuarterARGBU8FromInt16;
        k[4] = deep ? nullptr : Write444EighthARGBU8FromInt16;
    } else {
        k[0] = deep ? Write444AYCbCrU16 : Write444AYCbCrU8;
        k[1] = deep ? Write444AYCbCrU16FromInt16 : Write444AYCbCrU8FromInt16;
        k[2] = deep ? Write444HalfAYCbCrU16FromInt16 : Write444HalfAYCbCrU8FromInt16;
        k[3] = deep ? nullptr : Write444QuarterAYCbCrU8FromInt16;
        k[4] = deep ? nullptr : Write444EighthAYCbCrU8FromInt16;
    }
    setReducedSlots(k + 5, deep && v.colorCoding == YCbCr444ReducedDeep, Write444HalfAYCbCrU16,
                    Write444QuarterAYCbCrU16, Write444EighthAYCbCrU16);
}

void chooseKernels4444(const PixelBuffer& v, unsigned a, MacroblockKernel<1>* k) {
    using namespace avx2;
    const bool deep = v.bitsPerSample >= 9;
    const bool a16 = a == 16;
    if (IsARGBCoding(v.colorCoding)) {
        k[0] = deep ? (a16 ? Write4444ARGBU16A16 : Write4444ARGBU16A8)
                    : (a16 ? Write4444ARGBU8A16 : Write4444ARGBU8A8);
        k[1] = deep ? (a16 ? Write4444ARGBU16A16FromInt16 : Write4444ARGBU16A8FromInt16)
                    : (a16 ? Write4444ARGBU8A16FromInt16 : Write4444ARGBU8A8FromInt16);
        setReducedSlots(k + 2, !deep,
                        a16 ? Write4444HalfARGBU8A16FromInt16 : Write4444HalfARGBU8A8FromInt16,
                        a16 ? Write4444QuarterARGBU8A16FromInt16 : Write4444QuarterARGBU8A8FromInt16,
                        Write4444EighthARGBU8FromInt16);
    } else {
        k[0] = deep ? (a16 ? Write4444AYCbCrU16A16 : Write4444AYCbCrU16A8)
                    : (a16 ? Write4444AYCbCrU8A16 : Write4444AYCbCrU8A8);
        k[1] = deep ? (a16 ? Write4444AYCbCrU16A16FromInt16 : Write4444AYCbCrU16A8FromInt16)
                    : (a16 ? Write4444AYCbCrU8A16FromInt16 : Write4444AYCbCrU8A8FromInt16);
        setReducedSlots(k + 2, !deep,
                        a16 ? Write4444HalfAYCbCrU8A16FromInt16 : Write4444HalfAYCbCrU8A8FromInt16,
                        Write4444QuarterAYCbCrU8FromInt16, Write4444EighthAYCbCrU8FromInt16);
    }
    const bool reducedDeep =
        v.colorCoding == YCbCr444ReducedDeep || (v.colorCoding == YCbCr && v.bitsPerSample == 16);
    setReducedSlots(k + 5, reducedDeep, Write4444HalfAYCbCrU16, Write4444QuarterAYCbCrU16,
                    Write4444EighthAYCbCrU16);
}

}  // namespace

template <int Target, typename Sample>
Slice422MacroblockWriter<Target, Sample>::Slice422MacroblockWriter(const PixelBuffer& v)
    : Slice422MacroblockWriter::KernelSlots(v) {
    chooseKernels422(v, kernels);
}

template <int Target, typename Sample>
Slice444MacroblockWriter<Target, Sample>::Slice444MacroblockWriter(const PixelBuffer& v)
    : Slice444MacroblockWriter::KernelSlots(v),
      opaqueAlpha(static_cast<uint16_t>(this->maxSample)) {
    chooseKernels444(v, kernels);
}

template <int Target, typename Sample>
Slice4444MacroblockWriter<Target, Sample>::Slice4444MacroblockWriter(const PixelBuffer& v,
                                                                     unsigned alphaBits,
                                                                     size_t stride)
    : Slice4444MacroblockWriter::KernelSlots(v), alphaRowStride(stride) {
    chooseKernels4444(v, alphaBits, kernels);
}

template class SliceMacroblockWriter<0, float>;
template class SliceMacroblockWriter<1, float>;
template class Slice422MacroblockWriter<0, float>;
template class Slice422MacroblockWriter<1, float>;
template class Slice444MacroblockWriter<0, float>;
template class Slice444MacroblockWriter<1, float>;
template class Slice4444MacroblockWriter<0, float>;
template class Slice4444MacroblockWriter<1, float>;

}  // namespace vintrel
