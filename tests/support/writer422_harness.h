// The shared part of the tests of the "CbY'CrY'" writer kernels
// (writers422_test.cpp and writers422_layout_test.cpp): the slots and depths,
// macroblock samples, running a slot on either target, the reference
// parameters, the sweep of cuts, and the suite Writer422 parametrised by target
// (instantiated in writers422_test.cpp).
#ifndef VINTREL_TESTS_SUPPORT_WRITER422_HARNESS_H
#define VINTREL_TESTS_SUPPORT_WRITER422_HARNESS_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/writer.h"
#include "platform/cpu.h"
#include "support/kernel_harness.h"
#include "support/reference422.h"
#include "support/test_support.h"
#include "writers/422/kernels422.h"

namespace vintrel_test {
namespace writer422 {

using vintrel_test::GuardedImage;
using vintrel_test::MakeView;
using vintrel_test::Reference422Params;
using vintrel_test::SampleArithmetic;
using vintrel_test::SampleKind;
using vintrel_test::ViewCut;

inline constexpr uint32_t kDepths[] = {8, 10, 15, 16};

// What each slot's kernel takes: size reduction and sample type.
struct SlotShape {
    unsigned downscaleLog2;
    bool int16Input;
};
inline constexpr SlotShape kSlots[8] = {{0, false}, {0, true}, {1, true},  {2, true},
                                 {3, true},  {1, false}, {2, false}, {3, false}};

// Sample blocks of one macroblock at one size, sized exactly so that a read
// past them is caught by the address sanitizer.
struct Blocks {
    std::vector<float> yf, cbf, crf;
    std::vector<int16_t> yi, cbi, cri;
    Blocks(unsigned s) {
        const size_t n = size_t(64) >> (2 * s);
        yf.resize(4 * n);
        cbf.resize(2 * n);
        crf.resize(2 * n);
        yi.resize(4 * n);
        cbi.resize(2 * n);
        cri.resize(2 * n);
    }
    const void* y(bool i16) const { return i16 ? (const void*)yi.data() : (const void*)yf.data(); }
    const void* cb(bool i16) const {
        return i16 ? (const void*)cbi.data() : (const void*)cbf.data();
    }
    const void* cr(bool i16) const {
        return i16 ? (const void*)cri.data() : (const void*)crf.data();
    }
};

// Fills the blocks with samples of one kind (see vintrel_test::SampleKind).
inline void Fill(Blocks& b, SampleKind kind, std::mt19937& rng) {
    for (auto* p : {&b.yf, &b.cbf, &b.crf}) vintrel_test::fillFloats(*p, kind, rng);
    for (auto* p : {&b.yi, &b.cbi, &b.cri}) vintrel_test::fillInt16(*p, kind, rng);
}

inline PixelBuffer ViewFor(GuardedImage& img, size_t width, size_t height, uint32_t bits, unsigned s,
                    uint32_t coding = YCbCr422ReducedDeep) {
    return MakeView(img.base(), img.rowBytes(), width, height, 2, bits, coding, 1, 1080, s);
}

// Runs slot `slot` of the Target writer built on `view` for one macroblock.
// Returns false when the slot holds no kernel.
template <OptimizationTarget Target>
bool RunSlot(const PixelBuffer& view, int slot, uint32_t mb, const Blocks& b) {
    vintrel::Slice422MacroblockWriter<Target, float> w(view);
    if (!w.kernels[slot]) return false;
    const bool i16 = kSlots[slot].int16Input;
    w.kernels[slot](&w, mb, b.y(i16), b.cb(i16), b.cr(i16), nullptr);
    return true;
}
inline bool RunSlotOn(OptimizationTarget target, const PixelBuffer& view, int slot, uint32_t mb, const Blocks& b) {
    return target == SSE2 ? RunSlot<SSE2>(view, slot, mb, b) : RunSlot<AVX2>(view, slot, mb, b);
}

// The reference arithmetic of a target: two roundings on SSE2, fused on AVX2.
inline SampleArithmetic ArithmeticOf(OptimizationTarget target) {
    return target == SSE2 ? SampleArithmetic::TwoRoundings : SampleArithmetic::Fused;
}

inline Reference422Params ParamsFor(const PixelBuffer& view, SampleArithmetic arithmetic) {
    vintrel::Slice422MacroblockWriter<SSE2, float> w(view);
    return Reference422Params{view, w.minSample, w.maxSample, w.ycbcrScale, arithmetic};
}
inline Reference422Params ParamsFor(const PixelBuffer& view, OptimizationTarget target) {
    return ParamsFor(view, ArithmeticOf(target));
}

inline std::string KernelName(int slot) { return "422 slot " + std::to_string(slot + 1); }

// The sweep of the first test: every depth and slot with a kernel, every cut
// of three macroblock positions (every visible column count, including none,
// every height, both pitch signs) and three kinds of samples. Calls
// f(bits, slot, cut, kind, blocks) with fresh samples for each; the samples do
// not depend on the target.
template <typename F>
void SweepCuts(F&& f) {
    std::mt19937 rng(422);
    for (uint32_t bits : kDepths) {
        for (int slot = 0; slot < 8; ++slot) {
            const unsigned s = kSlots[slot].downscaleLog2;
            Blocks blocks(s);
            vintrel_test::forEachCut(16u >> s, {0u, 1u, 3u}, [&](const ViewCut& cut) {
                for (SampleKind kind : vintrel_test::kSampleKinds) {
                    Fill(blocks, kind, rng);
                    f(bits, slot, cut, kind, blocks);
                }
            });
        }
    }
}

inline size_t DepthIndex(uint32_t bits) { return bits == 8 ? 0 : bits == 10 ? 1 : bits == 15 ? 2 : 3; }

// The geometry of one cut in a failure message.
inline std::string Geometry(uint32_t bits, const ViewCut& cut) {
    return std::to_string(bits) + " bits, " + cut.describe();
}

class Writer422 : public vintrel_test::TargetTest {};

}  // namespace writer422
}  // namespace vintrel_test

#endif
