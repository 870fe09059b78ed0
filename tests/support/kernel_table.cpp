// SPDX-License-Identifier: BSD-2-Clause
#include "support/kernel_table.h"

#include <stdexcept>

#include "support/test_support.h"
#include "writers/422/kernels422.h"
#include "writers/444/kernels444.h"
#include "writers/4444/kernels4444.h"

namespace vintrel_test {

namespace {

// Both pointers come from the same identifier in the namespaces sse2 and avx2, so a listed kernel
// must exist in both.
struct Named {
    const char* name;
    vintrel::WriterClass writerClass;
    vintrel::MacroblockKernel<SSE2> sse2;
    vintrel::MacroblockKernel<AVX2> avx2;
};

// Every kernel of the three lists the library declares, in list order.
#define VINTREL_K(writerClass, name) \
    {#name, vintrel::WriterClass::writerClass, vintrel::sse2::name, vintrel::avx2::name},
#define VINTREL_K422(name) VINTREL_K(Slice422, name)
#define VINTREL_K444(name) VINTREL_K(Slice444, name)
#define VINTREL_K4444(name) VINTREL_K(Slice4444, name)
// Each expansion ends in a comma, which lets the three lists follow one another without
// separators.
const Named kNamed[] = {VINTREL_KERNELS422_LIST(VINTREL_K422) VINTREL_KERNELS444_LIST(VINTREL_K444)
                            VINTREL_KERNELS4444_LIST(VINTREL_K4444)};
#undef VINTREL_K4444
#undef VINTREL_K444
#undef VINTREL_K422
#undef VINTREL_K

// The first configuration whose kernel rule gives each kernel: operations in
// order, then depths, codings and stream alpha depths.
std::vector<WriterKernel> buildTable() {
    // The order matters: a kernel chosen at both 16 and 8 bits is recorded with 16, because the
    // first match wins.
    const uint32_t depths[] = {16, 10, 15, 8};
    const uint32_t codings[] = {YCbCr, FullRangeARGB, VideoRangeARGB, YCbCr444ReducedDeep,
                                YCbCr422ReducedDeep};
    std::vector<WriterKernel> table;
    for (const Named& n : kNamed) {
        bool found = false;
        for (size_t i = 0; i < vintrel::kWriterOperations && !found; ++i)
            for (uint32_t bits : depths) {
                // A break leaves one loop only, so each outer level tests found again.
                if (found) break;
                for (uint32_t coding : codings) {
                    if (found) break;
                    for (unsigned alphaBits : {8u, 16u}) {
                        const auto op = static_cast<vintrel::WriterOperation>(i);
                        // Only the SSE2 choice is searched. The AVX2 kernel of the row comes from
                        // the list, and installed() compares it with what an AVX2 writer holds.
                        if (vintrel::ChooseKernel<SSE2>(n.writerClass, op, coding, bits,
                                                        alphaBits) != n.sse2)
                            continue;
                        table.push_back({n.name, n.writerClass, n.sse2, n.avx2, op, bits, coding,
                                         alphaBits, vintrel::DownscaleOf(op),
                                         vintrel::TakesInt16(op)});
                        found = true;
                        break;
                    }
                }
            }
        // A listed kernel that no combination selects stops the build of the table, so it cannot
        // silently go untested.
        if (!found) throw std::logic_error(std::string("no writer installs ") + n.name);
    }
    return table;
}

}  // namespace

// Built on the first call and kept, so the reference stays valid for later callers. If buildTable
// throws, the next call tries again.
const std::vector<WriterKernel>& writerKernels() {
    static const std::vector<WriterKernel> table = buildTable();
    return table;
}

PixelBuffer kernelView(const WriterKernel& k, void* base, int32_t rowBytes, size_t width,
                       size_t height) {
    return MakeView(base, rowBytes, width, height, uint32_t(k.samplesPerPixel()), k.bits, k.coding,
                    1, 1080, k.downscaleLog2, k.alphaBits == 16 ? 2 : 1);
}

// Only the pair of the runner's target is set; the other stays null. The slots pointer refers to
// the kernels array inside the owned writer and is valid only as long as that writer.
struct KernelRunner::Writers {
    std::unique_ptr<vintrel::SliceMacroblockWriter<SSE2, float>> sse2;
    std::unique_ptr<vintrel::SliceMacroblockWriter<AVX2, float>> avx2;
    vintrel::MacroblockKernel<SSE2>* sse2Slots = nullptr;
    vintrel::MacroblockKernel<AVX2>* avx2Slots = nullptr;
};

namespace {
template <OptimizationTarget T, typename W>
void make(std::unique_ptr<vintrel::SliceMacroblockWriter<T, float>>& out,
          vintrel::MacroblockKernel<T>*& slots, W* w) {
    // Taken while the concrete type is still known; reset moves ownership, not the object, so the
    // pointer stays good.
    slots = w->kernels;
    out.reset(w);
}

template <OptimizationTarget T>
void build(const WriterKernel& k, const PixelBuffer& view, size_t stride,
           std::unique_ptr<vintrel::SliceMacroblockWriter<T, float>>& out,
           vintrel::MacroblockKernel<T>*& slots) {
    // Only the 4444 writer receives the alpha depth and stride; the other two ignore them.
    if (k.writerClass == vintrel::WriterClass::Slice422)
        make<T>(out, slots, new vintrel::Slice422MacroblockWriter<T, float>(view));
    else if (k.writerClass == vintrel::WriterClass::Slice444)
        make<T>(out, slots, new vintrel::Slice444MacroblockWriter<T, float>(view));
    else
        make<T>(out, slots,
                new vintrel::Slice4444MacroblockWriter<T, float>(view, k.alphaBits, stride));
}
}  // namespace

KernelRunner::KernelRunner(const WriterKernel& k, OptimizationTarget target,
                           const PixelBuffer& view, size_t alphaRowStride)
    : k_(k), target_(target), w_(new Writers) {
    if (target == SSE2)
        build<SSE2>(k, view, alphaRowStride, w_->sse2, w_->sse2Slots);
    else
        build<AVX2>(k, view, alphaRowStride, w_->avx2, w_->avx2Slots);
}

// Defined here because Writers is a complete type only in this file.
KernelRunner::~KernelRunner() = default;

// Tells whether the writer, set up from the view, chose the kernel that the table names for this
// operation.
bool KernelRunner::installed() const {
    const size_t slot = static_cast<size_t>(k_.operation);
    return target_ == SSE2 ? w_->sse2Slots[slot] == k_.sse2 : w_->avx2Slots[slot] == k_.avx2;
}

// Calls the kernel of the table directly, not the writer's slot, so a wrong choice shows in
// installed() alone. The planes are untyped: the caller must pass the sample type that the
// operation takes.
void KernelRunner::run(uint32_t mb, const void* y, const void* cb, const void* cr,
                       const uint16_t* alpha) const {
    if (target_ == SSE2)
        k_.sse2(w_->sse2.get(), mb, y, cb, cr, alpha);
    else
        k_.avx2(w_->avx2.get(), mb, y, cb, cr, alpha);
}

}  // namespace vintrel_test
