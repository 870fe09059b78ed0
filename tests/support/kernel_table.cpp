#include "support/kernel_table.h"

#include <stdexcept>

#include "support/test_support.h"
#include "writers/422/kernels422.h"
#include "writers/444/kernels444.h"
#include "writers/4444/kernels4444.h"

namespace vintrel_test {

namespace {

struct Named {
    const char* name;
    Family family;
    vintrel::MacroblockKernel<0> sse2;
    vintrel::MacroblockKernel<1> avx2;
};

#define VINTREL_K(family, name) {#name, Family::family, vintrel::sse2::name, vintrel::avx2::name}
const Named kNamed[] = {
    VINTREL_K(CbYCrY422, Write422CbYCrYU16),
    VINTREL_K(CbYCrY422, Write422CbYCrYU8),
    VINTREL_K(CbYCrY422, Write422CbYCrYU16FromInt16),
    VINTREL_K(CbYCrY422, Write422CbYCrYU8FromInt16),
    VINTREL_K(CbYCrY422, Write422HalfCbYCrYU8FromInt16),
    VINTREL_K(CbYCrY422, Write422QuarterCbYCrYU8FromInt16),
    VINTREL_K(CbYCrY422, Write422EighthCbYCrYU8FromInt16),
    VINTREL_K(CbYCrY422, Write422HalfCbYCrYU16),
    VINTREL_K(CbYCrY422, Write422QuarterCbYCrYU16),
    VINTREL_K(CbYCrY422, Write422EighthCbYCrYU16),
    VINTREL_K(NoAlpha444, Write444ARGBU16),
    VINTREL_K(NoAlpha444, Write444ARGBU8),
    VINTREL_K(NoAlpha444, Write444AYCbCrU16),
    VINTREL_K(NoAlpha444, Write444AYCbCrU8),
    VINTREL_K(NoAlpha444, Write444ARGBU16FromInt16),
    VINTREL_K(NoAlpha444, Write444ARGBU8FromInt16),
    VINTREL_K(NoAlpha444, Write444AYCbCrU16FromInt16),
    VINTREL_K(NoAlpha444, Write444AYCbCrU8FromInt16),
    VINTREL_K(NoAlpha444, Write444HalfARGBU8FromInt16),
    VINTREL_K(NoAlpha444, Write444HalfAYCbCrU8FromInt16),
    VINTREL_K(NoAlpha444, Write444HalfARGBU16FromInt16),
    VINTREL_K(NoAlpha444, Write444HalfAYCbCrU16FromInt16),
    VINTREL_K(NoAlpha444, Write444QuarterARGBU8FromInt16),
    VINTREL_K(NoAlpha444, Write444QuarterAYCbCrU8FromInt16),
    VINTREL_K(NoAlpha444, Write444EighthARGBU8FromInt16),
    VINTREL_K(NoAlpha444, Write444EighthAYCbCrU8FromInt16),
    VINTREL_K(NoAlpha444, Write444HalfAYCbCrU16),
    VINTREL_K(NoAlpha444, Write444QuarterAYCbCrU16),
    VINTREL_K(NoAlpha444, Write444EighthAYCbCrU16),
    VINTREL_K(Alpha4444, Write4444ARGBU16A16),
    VINTREL_K(Alpha4444, Write4444ARGBU16A8),
    VINTREL_K(Alpha4444, Write4444AYCbCrU16A16),
    VINTREL_K(Alpha4444, Write4444AYCbCrU16A8),
    VINTREL_K(Alpha4444, Write4444ARGBU8A16),
    VINTREL_K(Alpha4444, Write4444ARGBU8A8),
    VINTREL_K(Alpha4444, Write4444AYCbCrU8A16),
    VINTREL_K(Alpha4444, Write4444AYCbCrU8A8),
    VINTREL_K(Alpha4444, Write4444ARGBU16A16FromInt16),
    VINTREL_K(Alpha4444, Write4444ARGBU16A8FromInt16),
    VINTREL_K(Alpha4444, Write4444AYCbCrU16A16FromInt16),
    VINTREL_K(Alpha4444, Write4444AYCbCrU16A8FromInt16),
    VINTREL_K(Alpha4444, Write4444ARGBU8A16FromInt16),
    VINTREL_K(Alpha4444, Write4444ARGBU8A8FromInt16),
    VINTREL_K(Alpha4444, Write4444AYCbCrU8A16FromInt16),
    VINTREL_K(Alpha4444, Write4444AYCbCrU8A8FromInt16),
    VINTREL_K(Alpha4444, Write4444HalfARGBU8A16FromInt16),
    VINTREL_K(Alpha4444, Write4444HalfARGBU8A8FromInt16),
    VINTREL_K(Alpha4444, Write4444HalfAYCbCrU8A16FromInt16),
    VINTREL_K(Alpha4444, Write4444HalfAYCbCrU8A8FromInt16),
    VINTREL_K(Alpha4444, Write4444QuarterARGBU8A16FromInt16),
    VINTREL_K(Alpha4444, Write4444QuarterARGBU8A8FromInt16),
    VINTREL_K(Alpha4444, Write4444QuarterAYCbCrU8FromInt16),
    VINTREL_K(Alpha4444, Write4444EighthARGBU8FromInt16),
    VINTREL_K(Alpha4444, Write4444EighthAYCbCrU8FromInt16),
    VINTREL_K(Alpha4444, Write4444HalfAYCbCrU16),
    VINTREL_K(Alpha4444, Write4444QuarterAYCbCrU16),
    VINTREL_K(Alpha4444, Write4444EighthAYCbCrU16),
};
#undef VINTREL_K

// Size reduction of each slot's kernels, and whether they take 16-bit samples.
constexpr unsigned kSlotDownscale[8] = {0, 0, 1, 2, 3, 1, 2, 3};
constexpr bool kSlotInt16[8] = {false, true, true, true, true, false, false, false};

// The SSE2 writer's slot table for one configuration (all null when the
// writer refuses it).
void slotsOf(Family f, uint32_t bits, uint32_t coding, unsigned alphaBits,
             vintrel::MacroblockKernel<0> (&out)[8]) {
    static uint8_t pixel[64];
    const PixelBuffer view = MakeView(pixel, 64, 1, 1, f == Family::CbYCrY422 ? 2 : 4, bits, coding);
    for (auto& k : out) k = nullptr;
    try {
        if (f == Family::CbYCrY422) {
            const vintrel::Slice422MacroblockWriter<0, float> w(view);
            for (int i = 0; i < 8; ++i) out[i] = w.kernels[i];
        } else if (f == Family::NoAlpha444) {
            const vintrel::Slice444MacroblockWriter<0, float> w(view);
            for (int i = 0; i < 8; ++i) out[i] = w.kernels[i];
        } else {
            const vintrel::Slice4444MacroblockWriter<0, float> w(view, alphaBits, 16);
            for (int i = 0; i < 8; ++i) out[i] = w.kernels[i];
        }
    } catch (const std::exception&) {
    }
}

std::vector<WriterKernel> buildTable() {
    const uint32_t depths[] = {16, 10, 15, 8};
    const uint32_t codings[] = {YCbCr, FullRangeARGB, VideoRangeARGB, YCbCr444ReducedDeep,
                                YCbCr422ReducedDeep};
    std::vector<WriterKernel> table;
    for (const Named& n : kNamed) {
        bool found = false;
        for (int slot = 0; slot < 8 && !found; ++slot)
            for (uint32_t bits : depths) {
                if (found) break;
                for (uint32_t coding : codings) {
                    if (found) break;
                    for (unsigned alphaBits : {8u, 16u}) {
                        vintrel::MacroblockKernel<0> slots[8];
                        slotsOf(n.family, bits, coding, alphaBits, slots);
                        if (slots[slot] != n.sse2) continue;
                        table.push_back({n.name, n.family, n.sse2, n.avx2, slot, bits, coding,
                                         alphaBits, kSlotDownscale[slot], kSlotInt16[slot]});
                        found = true;
                        break;
                    }
                }
            }
        if (!found) throw std::logic_error(std::string("no writer installs ") + n.name);
    }
    return table;
}

}  // namespace

const std::vector<WriterKernel>& writerKernels() {
    static const std::vector<WriterKernel> table = buildTable();
    return table;
}

PixelBuffer kernelView(const WriterKernel& k, void* base, int32_t rowBytes, size_t width,
                       size_t height) {
    return MakeView(base, rowBytes, width, height, uint32_t(k.samplesPerPixel()), k.bits, k.coding,
                    1, 1080, k.downscaleLog2, k.alphaBits == 16 ? 2 : 1);
}

struct KernelRunner::Writers {
    std::unique_ptr<vintrel::SliceMacroblockWriter<0, float>> sse2;
    std::unique_ptr<vintrel::SliceMacroblockWriter<1, float>> avx2;
    vintrel::MacroblockKernel<0>* sse2Slots = nullptr;
    vintrel::MacroblockKernel<1>* avx2Slots = nullptr;
};

namespace {
template <int T, typename W>
void make(std::unique_ptr<vintrel::SliceMacroblockWriter<T, float>>& out,
          vintrel::MacroblockKernel<T>*& slots, W* w) {
    slots = w->kernels;
    out.reset(w);
}

template <int T>
void build(const WriterKernel& k, const PixelBuffer& view, size_t stride,
           std::unique_ptr<vintrel::SliceMacroblockWriter<T, float>>& out,
           vintrel::MacroblockKernel<T>*& slots) {
    if (k.family == Family::CbYCrY422)
        make<T>(out, slots, new vintrel::Slice422MacroblockWriter<T, float>(view));
    else if (k.family == Family::NoAlpha444)
        make<T>(out, slots, new vintrel::Slice444MacroblockWriter<T, float>(view));
    else
        make<T>(out, slots, new vintrel::Slice4444MacroblockWriter<T, float>(view, k.alphaBits, stride));
}
}  // namespace

KernelRunner::KernelRunner(const WriterKernel& k, int target, const PixelBuffer& view,
                           size_t alphaRowStride)
    : k_(k), target_(target), w_(new Writers) {
    if (target == 0)
        build<0>(k, view, alphaRowStride, w_->sse2, w_->sse2Slots);
    else
        build<1>(k, view, alphaRowStride, w_->avx2, w_->avx2Slots);
}

KernelRunner::~KernelRunner() = default;

bool KernelRunner::installed() const {
    return target_ == 0 ? w_->sse2Slots[k_.slot] == k_.sse2 : w_->avx2Slots[k_.slot] == k_.avx2;
}

void KernelRunner::run(uint32_t mb, const void* y, const void* cb, const void* cr,
                       const uint16_t* alpha) const {
    if (target_ == 0)
        k_.sse2(w_->sse2.get(), mb, y, cb, cr, alpha);
    else
        k_.avx2(w_->avx2.get(), mb, y, cb, cr, alpha);
}

}  // namespace vintrel_test
