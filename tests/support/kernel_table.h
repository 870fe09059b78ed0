// SPDX-License-Identifier: BSD-2-Clause
// The writer kernels of every family in one table, for the kernel tests and
// the kernel benchmarks: the library's kernel lists with each kernel's name,
// both target instances, and a writer configuration (operation, depth,
// coding, stream alpha depth) whose kernel rule gives it; and a runner that
// builds that writer on a view and calls the kernel.
#ifndef VINTREL_TESTS_SUPPORT_KERNEL_TABLE_H
#define VINTREL_TESTS_SUPPORT_KERNEL_TABLE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "writers/writer.h"

namespace vintrel_test {

struct WriterKernel {
    const char* name;  // the kernel's name, e.g. "Write444HalfARGBU8FromInt16"
    vintrel::WriterClass writerClass;
    vintrel::MacroblockKernel<SSE2> sse2;
    vintrel::MacroblockKernel<AVX2> avx2;
    // A writer that installs the kernel: the operation, depth, coding and
    // stream alpha depth (4:4:4:4 only).
    vintrel::WriterOperation operation;
    uint32_t bits;
    uint32_t coding;
    unsigned alphaBits;
    // What the operation's kernels take.
    unsigned downscaleLog2;
    bool int16Input;

    size_t macroblockSize() const { return 16u >> downscaleLog2; }
    size_t samplesPerPixel() const { return writerClass == vintrel::WriterClass::Slice422 ? 2 : 4; }
    size_t bytesPerSample() const { return vintrel::BytesPerSample(bits); }
    // Samples of each component block set: Y, Cb, Cr.
    size_t lumaSamples() const { return 4 * (size_t(64) >> (2 * downscaleLog2)); }
    size_t chromaSamples() const {
        return writerClass == vintrel::WriterClass::Slice422 ? lumaSamples() / 2 : lumaSamples();
    }
};

// Test output names the kernel.
inline void PrintTo(const WriterKernel& k, std::ostream* os) { *os << k.name; }

// Every writer kernel of the library, each with the first configuration
// (operations in slot order, then depths 16, 10, 15, 8, then codings, then
// alpha depths) whose kernel rule gives it: the word kernels at a word depth.
const std::vector<WriterKernel>& writerKernels();

// The view of a kernel's writer: width x height output pixels at `base`.
PixelBuffer kernelView(const WriterKernel& k, void* base, int32_t rowBytes, size_t width,
                       size_t height);

// Calls f(writer) with the writer of `writerClass` of the Target path built
// on `view`, as the decoder builds it (alphaBits and alphaRowStride: the
// 4:4:4:4 writer's stream alpha depth and alpha plane stride).
template <OptimizationTarget Target, typename F>
void withWriter(vintrel::WriterClass writerClass, const PixelBuffer& view, unsigned alphaBits,
                size_t alphaRowStride, F&& f) {
    if (writerClass == vintrel::WriterClass::Slice422)
        f(vintrel::Slice422MacroblockWriter<Target, float>(view));
    else if (writerClass == vintrel::WriterClass::Slice444)
        f(vintrel::Slice444MacroblockWriter<Target, float>(view));
    else
        f(vintrel::Slice4444MacroblockWriter<Target, float>(view, alphaBits, alphaRowStride));
}

// The kernel's writer of one target on one view, and a call of its kernel.
class KernelRunner {
public:
    // alphaRowStride: values between two rows of the 4:4:4:4 alpha plane.
    KernelRunner(const WriterKernel& k, OptimizationTarget target, const PixelBuffer& view,
                 size_t alphaRowStride = 16);
    ~KernelRunner();
    // True when the writer installed the table's kernel in the operation's slot.
    bool installed() const;
    void run(uint32_t mb, const void* y, const void* cb, const void* cr,
             const uint16_t* alpha) const;

private:
    struct Writers;
    const WriterKernel& k_;
    OptimizationTarget target_;
    std::unique_ptr<Writers> w_;
};

}  // namespace vintrel_test

#endif
