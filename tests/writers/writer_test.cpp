// SPDX-License-Identifier: BSD-2-Clause
// The writer base constants, the three writer classes' kernel slots on both
// targets, and the shared recipes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "writers/writer.h"
#include "support/kernel_harness.h"
#include "support/kernel_table.h"
#include "support/test_support.h"
#include "writers/422/kernels422.h"
#include "writers/444/kernels444.h"
#include "writers/4444/kernels4444.h"
#include "writers/choosers.h"

using vintrel::Slice422MacroblockWriter;
using vintrel::Slice4444MacroblockWriter;
using vintrel::Slice444MacroblockWriter;
using vintrel::WriterOperation;
using vintrel_test::kWriterOperationList;
using vintrel_test::MakeView;

namespace {

// Copies the object representation, so two floats can be told apart by their last bit. memcpy is
// the defined way to do this; reading the float through a uint32_t pointer would break the
// aliasing rules.
uint32_t bitsOf(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Describes a 16 x 16 image without providing one: rows are declared 7680 bytes apart over 16
// bytes of storage. That is enough to build writers and compare their fields, but no real kernel
// may run on such a view. A test that writes pixels needs its own buffer. Callers for the 4:2:2
// writer must pass 2 samples per pixel, as the default is 4.
PixelBuffer view(uint32_t bits, uint32_t coding, uint32_t matrix = 1, size_t frameHeight = 1080,
                 uint32_t spp = 4) {
    // Static, so the address in the returned view stays valid after the call and is the same in
    // every view.
    static unsigned char storage[16];
    return MakeView(storage, 7680, 16, 16, spp, bits, coding, matrix, frameHeight);
}

}  // namespace

// Compares with EXPECT_EQ, not a tolerance, so the order of multiplications and divisions in the
// constructor matters: a rearrangement that moves a constant by one ulp fails here.
TEST(WriterBase, DepthConstants) {
    struct Case {
        uint32_t bits;
        int32_t maxSample;
        // With n = maxSample + 1, ycbcrScale is n / 512, videoScale is 219 * n / 256 and
        // videoOffset is 16 * n / 256. The alpha scales use maxSample itself, divided by 255 and
        // by 65535. Depth 15 is the odd row, because its maximum is 32768 and not 32767: n is
        // 32769, giving 32769 / 512 = 64.001953125 and 16 * 32769 / 256 = 2048.0625.
        float ycbcrScale, alpha8, alpha16, videoScale, videoOffset;
    } cases[] = {
        {8, 255, 0.5f, 1.0f, 0.0038910506f, 219.0f, 16.0f},
        {10, 1023, 2.0f, 4.011765f, 0.01560998f, 876.0f, 64.0f},
        {15, 32768, 64.001953125f, 128.50197f, 0.5000076f, 28032.85546875f, 2048.0625f},
        {16, 65535, 128.0f, 257.0f, 1.0f, 56064.0f, 4096.0f},
    };
    for (const Case& c : cases) {
        Slice444MacroblockWriter<SSE2, float> w(view(c.bits, VideoRangeARGB));
        EXPECT_EQ(w.minSample, 0);
        EXPECT_EQ(w.maxSample, c.maxSample);
        EXPECT_EQ(w.maxSampleFloat, float(c.maxSample));
        EXPECT_EQ(w.ycbcrScale, c.ycbcrScale) << c.bits;
        EXPECT_EQ(w.alpha8Scale, c.alpha8) << c.bits;
        EXPECT_EQ(w.alpha16Scale, c.alpha16) << c.bits;
        EXPECT_EQ(w.rgbScale, c.videoScale) << c.bits;
        EXPECT_EQ(w.rgbOffset, c.videoOffset) << c.bits;
        // The 15-bit maximum, 32768, fits an unsigned 16-bit sample but not a signed one, so the
        // opaque value has to stay unsigned.
        EXPECT_EQ(w.opaqueAlpha, uint16_t(c.maxSample));
        // The table holds the video range figures; full range needs no columns of its own, since
        // its scale is the largest sample and its offset is zero. Using the other target here also
        // runs the AVX2 constructor at every depth.
        Slice444MacroblockWriter<AVX2, float> a(view(c.bits, FullRangeARGB));
        EXPECT_EQ(a.rgbScale, float(c.maxSample));
        EXPECT_EQ(a.rgbOffset, 0.0f);
    }
    // 4.0117645 is the float nearest 1023/255; the product is one ulp above.
    EXPECT_NE(bitsOf(4.011765f), bitsOf(4.0117645f));
}

// The constructor itself must refuse the depth, before a writer with unset constants can exist.
// The list surrounds the accepted 8, 10, 15 and 16 and includes 12 and 14, so a plain range check
// from 8 to 16 would not pass.
TEST(WriterBase, UnsupportedDepthsThrow) {
    for (uint32_t bits : {0u, 7u, 9u, 12u, 14u, 17u, 32u}) {
        try {
            Slice422MacroblockWriter<SSE2, float> w(view(bits, YCbCr, 1, 1080, 2));
            ADD_FAILURE() << bits;
        } catch (const std::runtime_error& e) {
            // EXPECT_THROW sees the exception type but not its text, hence the try block for this
            // one writer.
            EXPECT_STREQ(e.what(), "Unsupported bit depth in PixelBuffer");
        }
        // The extra parentheses keep the comma between the template arguments from splitting the
        // macro's arguments.
        EXPECT_THROW((Slice4444MacroblockWriter<AVX2, float>(view(bits, YCbCr), 16, 16)),
                     std::runtime_error);
    }
}

// One helper gives the bytes of an output sample, and the exported member
// agrees with it at every depth, accepted or not.
TEST(WriterBase, BytesPerSampleAgreesWithPixelBuffer) {
    // Being in a static_assert, this also requires BytesPerSample to stay usable in constant
    // expressions. The step from one byte to two lies between 8 and 9 bits.
    static_assert(vintrel::BytesPerSample(8) == 1 && vintrel::BytesPerSample(9) == 2, "");
    // Building the view must not throw for a depth the writers refuse: the depth check belongs to
    // the writer constructors, not to the view.
    for (uint32_t bits : {0u, 1u, 7u, 8u, 9u, 10u, 15u, 16u, 17u, 32u, 0xFFFFFFFFu})
        EXPECT_EQ(view(bits, YCbCr).GetBytesPerSample(), vintrel::BytesPerSample(bits)) << bits;
}

// Matrix values 1, 6 and 9 decide the weights whatever the height. The rows for 2, 0 and 255 show
// the fallback by height: 480 and 576 give the weights of matrix 6, and 577 gives those of matrix
// 1. So 576 is the last height on the lower side.
TEST(WriterBase, ColourWeightsByMatrixHeightAndCoding) {
    struct Case {
        uint32_t matrix;
        size_t frameHeight;
        float gFromCb, bFromCb, rFromCr, gFromCr;
    } cases[] = {
        {1, 480, -0.18732427f, 1.8556f, 1.5748f, -0.46812427f},
        {6, 1080, -0.3441363f, 1.772f, 1.402f, -0.7141363f},
        {9, 480, -0.16455312f, 1.8814f, 1.4746f, -0.57135314f},
        {2, 576, -0.3441363f, 1.772f, 1.402f, -0.7141363f},
        {0, 577, -0.18732427f, 1.8556f, 1.5748f, -0.46812427f},
        {255, 480, -0.3441363f, 1.772f, 1.402f, -0.7141363f},
    };
    for (const Case& c : cases) {
        // The weights are filled in for the reduced deep codings and for the unknown value 99 as
        // well, not just for ARGB. Plain YCbCr is the exception and is checked after this loop.
        for (uint32_t coding :
             {uint32_t(FullRangeARGB), uint32_t(VideoRangeARGB), uint32_t(YCbCr444ReducedDeep),
              uint32_t(YCbCr422ReducedDeep), 99u}) {
            Slice444MacroblockWriter<SSE2, float> w(view(10, coding, c.matrix, c.frameHeight));
            Slice444MacroblockWriter<AVX2, float> a(view(10, coding, c.matrix, c.frameHeight));
            EXPECT_EQ(w.gFromCb, c.gFromCb) << c.matrix << " " << coding;
            EXPECT_EQ(w.bFromCb, c.bFromCb);
            EXPECT_EQ(w.rFromCr, c.rFromCr);
            EXPECT_EQ(w.gFromCr, c.gFromCr);
            // Compares 48 bytes starting at minSample, so it relies on the two integers and the
            // ten float constants lying next to each other in the writer. Adding, removing or
            // moving one of those fields means changing this size too. As a comparison of bits it
            // is stricter than EXPECT_EQ: 0.0f and -0.0f would differ.
            EXPECT_EQ(
                std::memcmp(&w.minSample, &a.minSample, 2 * sizeof(int32_t) + 10 * sizeof(float)),
                0);
            // Relies on the numbering of the codings: a value above VideoRangeARGB counts as not
            // RGB and gets no RGB range, although its colour weights are set.
            if (coding > VideoRangeARGB) {
                EXPECT_EQ(w.rgbScale, 0.0f);
                EXPECT_EQ(w.rgbOffset, 0.0f);
            }
        }
        Slice444MacroblockWriter<SSE2, float> y(view(16, YCbCr, c.matrix, c.frameHeight));
        EXPECT_EQ(y.gFromCb, 0.0f);
        EXPECT_EQ(y.bFromCb, 0.0f);
        EXPECT_EQ(y.rFromCr, 0.0f);
        EXPECT_EQ(y.gFromCr, 0.0f);
        EXPECT_EQ(y.rgbScale, 0.0f);
        EXPECT_EQ(y.rgbOffset, 0.0f);
    }
}

// The view is copied but the pixels are shared: the base address in the writer equals the
// caller's.
TEST(WriterBase, ViewIsCopiedWhole) {
    PixelBuffer v = view(15, YCbCr, 9, 2160);
    // view() has no parameters for these two fields, so they are set afterwards, before the writer
    // takes its copy.
    v.alphaChannelType = 2;
    v.downscaleLog2 = 1;
    // The alpha depth of 16 and the row stride of 128 differ on purpose of the check below: if the
    // constructor mixed up the two arguments, alphaRowStride would be 16.
    Slice4444MacroblockWriter<SSE2, float> w(v, 16, 128);
    EXPECT_EQ(w.output.baseAddress, v.baseAddress);
    EXPECT_EQ(w.output.rowBytes, v.rowBytes);
    EXPECT_EQ(w.output.frameHeight, 2160u);
    EXPECT_EQ(w.output.downscaleLog2, 1u);
    EXPECT_EQ(w.output.alphaChannelType, 2u);
    EXPECT_EQ(w.alphaRowStride, 128u);
}

// The kernel of every operation of every class, by depth and coding, on both
// targets: the writers of both targets install kernels of the same names.
TEST(WriterKernels, SlotsFollowTheRulesOnBothTargets) {
    using K0 = vintrel::MacroblockKernel<SSE2>;
    using K1 = vintrel::MacroblockKernel<AVX2>;
    // Compares function addresses slot by slot. The kernel types of the two targets differ, so
    // each needs its own expected array. The operation's value is the index, which fixes the order
    // of every array below: full size from float, full size from int16, then half, quarter and
    // eighth from int16, then half, quarter and eighth from float. A null entry means that the
    // writer has no kernel for the operation.
    auto same = [](const K0* s, const K1* a, const K0* es, const K1* ea, const char* what) {
        for (WriterOperation op : kWriterOperationList) {
            const size_t i = static_cast<size_t>(op);
            EXPECT_EQ(s[i], es[i]) << what << " " << op;
            EXPECT_EQ(a[i], ea[i]) << what << " " << op;
        }
    };
    namespace s = vintrel::sse2;
    namespace a = vintrel::avx2;
    {  // 4:2:2: the coding only matters for the reduced sizes from float samples
        for (uint32_t coding :
             {uint32_t(YCbCr), uint32_t(YCbCr444ReducedDeep), uint32_t(YCbCr422ReducedDeep)}) {
            // At 8 bits the reduced sizes come from int16 samples alone. The last three slots stay
            // null even for YCbCr422ReducedDeep, so that coding has no effect at this depth.
            Slice422MacroblockWriter<SSE2, float> w8(view(8, coding, 1, 1080, 2));
            Slice422MacroblockWriter<AVX2, float> v8(view(8, coding, 1, 1080, 2));
            const K0 e8[8] = {s::Write422CbYCrYU8,
                              s::Write422CbYCrYU8FromInt16,
                              s::Write422HalfCbYCrYU8FromInt16,
                              s::Write422QuarterCbYCrYU8FromInt16,
                              s::Write422EighthCbYCrYU8FromInt16,
                              nullptr,
                              nullptr,
                              nullptr};
            const K1 f8[8] = {a::Write422CbYCrYU8,
                              a::Write422CbYCrYU8FromInt16,
                              a::Write422HalfCbYCrYU8FromInt16,
                              a::Write422QuarterCbYCrYU8FromInt16,
                              a::Write422EighthCbYCrYU8FromInt16,
                              nullptr,
                              nullptr,
                              nullptr};
            same(w8.kernels, v8.kernels, e8, f8, "422 8-bit");
            Slice422MacroblockWriter<SSE2, float> w10(view(10, coding, 1, 1080, 2));
            Slice422MacroblockWriter<AVX2, float> v10(view(10, coding, 1, 1080, 2));
            // Above 8 bits the int16 reductions are gone and the float ones depend on this coding.
            // YCbCr444ReducedDeep does not count here: each of these two writers answers to the
            // reduced deep coding of its own chroma format.
            const bool deep = coding == YCbCr422ReducedDeep;
            const K0 e10[8] = {s::Write422CbYCrYU16,
                               s::Write422CbYCrYU16FromInt16,
                               nullptr,
                               nullptr,
                               nullptr,
                               deep ? s::Write422HalfCbYCrYU16 : nullptr,
                               deep ? s::Write422QuarterCbYCrYU16 : nullptr,
                               deep ? s::Write422EighthCbYCrYU16 : nullptr};
            const K1 f10[8] = {a::Write422CbYCrYU16,
                               a::Write422CbYCrYU16FromInt16,
                               nullptr,
                               nullptr,
                               nullptr,
                               deep ? a::Write422HalfCbYCrYU16 : nullptr,
                               deep ? a::Write422QuarterCbYCrYU16 : nullptr,
                               deep ? a::Write422EighthCbYCrYU16 : nullptr};
            same(w10.kernels, v10.kernels, e10, f10, "422 deep");
        }
    }
    {  // 4:4:4 without alpha: ARGB kernels only for the two ARGB codings
        Slice444MacroblockWriter<SSE2, float> w(view(8, FullRangeARGB));
        Slice444MacroblockWriter<AVX2, float> v(view(8, FullRangeARGB));
        const K0 e[8] = {s::Write444ARGBU8,
                         s::Write444ARGBU8FromInt16,
                         s::Write444HalfARGBU8FromInt16,
                         s::Write444QuarterARGBU8FromInt16,
                         s::Write444EighthARGBU8FromInt16,
                         nullptr,
                         nullptr,
                         nullptr};
        const K1 f[8] = {a::Write444ARGBU8,
                         a::Write444ARGBU8FromInt16,
                         a::Write444HalfARGBU8FromInt16,
                         a::Write444QuarterARGBU8FromInt16,
                         a::Write444EighthARGBU8FromInt16,
                         nullptr,
                         nullptr,
                         nullptr};
        same(w.kernels, v.kernels, e, f, "444 argb 8");
        // YCbCr422ReducedDeep gives this writer no float reductions, and the unknown coding 7 is
        // handled as plain YCbCr. Unlike 4:2:2, the deep 4:4:4 writer keeps a half-size kernel
        // from int16 samples, while quarter and eighth have none.
        for (uint32_t coding : {uint32_t(YCbCr), uint32_t(YCbCr422ReducedDeep), 7u}) {
            Slice444MacroblockWriter<SSE2, float> wd(view(15, coding));
            Slice444MacroblockWriter<AVX2, float> vd(view(15, coding));
            const K0 ed[8] = {s::Write444AYCbCrU16,
                              s::Write444AYCbCrU16FromInt16,
                              s::Write444HalfAYCbCrU16FromInt16,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr};
            const K1 fd[8] = {a::Write444AYCbCrU16,
                              a::Write444AYCbCrU16FromInt16,
                              a::Write444HalfAYCbCrU16FromInt16,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr};
            same(wd.kernels, vd.kernels, ed, fd, "444 ycbcr deep");
        }
        // The matching reduced deep coding adds the three float reductions and leaves the int16
        // slots as they were, so half size is now available from both sample types.
        Slice444MacroblockWriter<SSE2, float> wr(view(10, YCbCr444ReducedDeep));
        Slice444MacroblockWriter<AVX2, float> vr(view(10, YCbCr444ReducedDeep));
        const K0 er[8] = {s::Write444AYCbCrU16,
                          s::Write444AYCbCrU16FromInt16,
                          s::Write444HalfAYCbCrU16FromInt16,
                          nullptr,
                          nullptr,
                          s::Write444HalfAYCbCrU16,
                          s::Write444QuarterAYCbCrU16,
                          s::Write444EighthAYCbCrU16};
        const K1 fr[8] = {a::Write444AYCbCrU16,
                          a::Write444AYCbCrU16FromInt16,
                          a::Write444HalfAYCbCrU16FromInt16,
                          nullptr,
                          nullptr,
                          a::Write444HalfAYCbCrU16,
                          a::Write444QuarterAYCbCrU16,
                          a::Write444EighthAYCbCrU16};
        same(wr.kernels, vr.kernels, er, fr, "444 reduced deep");
    }
    {  // 4:4:4:4: A16 only for 16-bit stream alpha; YCbCr at 16 bits enables the
       // reduced sizes from float samples
        Slice4444MacroblockWriter<SSE2, float> w(view(16, YCbCr), 16, 16);
        Slice4444MacroblockWriter<AVX2, float> v(view(16, YCbCr), 16, 16);
        const K0 e[8] = {s::Write4444AYCbCrU16A16,
                         s::Write4444AYCbCrU16A16FromInt16,
                         nullptr,
                         nullptr,
                         nullptr,
                         s::Write4444HalfAYCbCrU16,
                         s::Write4444QuarterAYCbCrU16,
                         s::Write4444EighthAYCbCrU16};
        const K1 f[8] = {a::Write4444AYCbCrU16A16,
                         a::Write4444AYCbCrU16A16FromInt16,
                         nullptr,
                         nullptr,
                         nullptr,
                         a::Write4444HalfAYCbCrU16,
                         a::Write4444QuarterAYCbCrU16,
                         a::Write4444EighthAYCbCrU16};
        same(w.kernels, v.kernels, e, f, "4444 ycbcr 16");
        // Alpha depths other than 16 end up with the A8 kernels, including 0 and 3, which are not
        // rejected.
        for (unsigned alphaBits : {8u, 0u, 3u}) {
            Slice4444MacroblockWriter<SSE2, float> w8(view(8, VideoRangeARGB), alphaBits, 16);
            Slice4444MacroblockWriter<AVX2, float> v8(view(8, VideoRangeARGB), alphaBits, 16);
            const K0 e8[8] = {s::Write4444ARGBU8A8,
                              s::Write4444ARGBU8A8FromInt16,
                              s::Write4444HalfARGBU8A8FromInt16,
                              s::Write4444QuarterARGBU8A8FromInt16,
                              s::Write4444EighthARGBU8FromInt16,
                              nullptr,
                              nullptr,
                              nullptr};
            const K1 f8[8] = {a::Write4444ARGBU8A8,
                              a::Write4444ARGBU8A8FromInt16,
                              a::Write4444HalfARGBU8A8FromInt16,
                              a::Write4444QuarterARGBU8A8FromInt16,
                              a::Write4444EighthARGBU8FromInt16,
                              nullptr,
                              nullptr,
                              nullptr};
            same(w8.kernels, v8.kernels, e8, f8, "4444 argb 8 a8");
        }
        // The reduced deep coding enables the float reductions by itself, whatever the depth: the
        // U16 kernels stand beside the U8 ones, and all eight slots are filled. The 4:2:2 writer
        // differs, as it leaves these slots null at 8 bits.
        Slice4444MacroblockWriter<SSE2, float> y8(view(8, YCbCr444ReducedDeep), 16, 16);
        Slice4444MacroblockWriter<AVX2, float> z8(view(8, YCbCr444ReducedDeep), 16, 16);
        const K0 ey[8] = {s::Write4444AYCbCrU8A16,
                          s::Write4444AYCbCrU8A16FromInt16,
                          s::Write4444HalfAYCbCrU8A16FromInt16,
                          s::Write4444QuarterAYCbCrU8FromInt16,
                          s::Write4444EighthAYCbCrU8FromInt16,
                          s::Write4444HalfAYCbCrU16,
                          s::Write4444QuarterAYCbCrU16,
                          s::Write4444EighthAYCbCrU16};
        const K1 fy[8] = {a::Write4444AYCbCrU8A16,
                          a::Write4444AYCbCrU8A16FromInt16,
                          a::Write4444HalfAYCbCrU8A16FromInt16,
                          a::Write4444QuarterAYCbCrU8FromInt16,
                          a::Write4444EighthAYCbCrU8FromInt16,
                          a::Write4444HalfAYCbCrU16,
                          a::Write4444QuarterAYCbCrU16,
                          a::Write4444EighthAYCbCrU16};
        same(y8.kernels, z8.kernels, ey, fy, "4444 reduced-deep coding at 8 bits");
        // Plain YCbCr enables the float reductions at 16 bits but not at 10, so the rule depends
        // on coding and depth together.
        Slice4444MacroblockWriter<SSE2, float> y10(view(10, YCbCr), 8, 16);
        for (WriterOperation op :
             {WriterOperation::WriteHalfMacroblock, WriterOperation::WriteQuarterMacroblock,
              WriterOperation::WriteEighthMacroblock})
            EXPECT_EQ(vintrel_test::kernelOf(y10, op), nullptr) << op;
    }
}

// In every configuration the SSE2 chooser of each operation (SelectSlice<class>
// Kernel1 to 8, in operation order) returns what the SSE2 writer installs for
// it, and the AVX2 writer installs the AVX2 instance of the same kernel (or
// none where the SSE2 writer has none).
TEST(WriterKernels, ChoosersAndBothTargetsAgreeInEverySlot) {
    namespace s = vintrel::sse2;
    using K0 = vintrel::MacroblockKernel<SSE2>;
    using K1 = vintrel::MacroblockKernel<AVX2>;
    using Chooser = K0 (*)(const PixelBuffer&);
    using AlphaChooser = K0 (*)(const PixelBuffer&, unsigned);
    // The position in these arrays must match the operation's value, because chosen[i] is later
    // compared with kernels[i].
    const Chooser c422[8] = {s::SelectSlice422Kernel1, s::SelectSlice422Kernel2,
                             s::SelectSlice422Kernel3, s::SelectSlice422Kernel4,
                             s::SelectSlice422Kernel5, s::SelectSlice422Kernel6,
                             s::SelectSlice422Kernel7, s::SelectSlice422Kernel8};
    const Chooser c444[8] = {s::SelectSlice444Kernel1, s::SelectSlice444Kernel2,
                             s::SelectSlice444Kernel3, s::SelectSlice444Kernel4,
                             s::SelectSlice444Kernel5, s::SelectSlice444Kernel6,
                             s::SelectSlice444Kernel7, s::SelectSlice444Kernel8};
    const AlphaChooser c4444[8] = {s::SelectSlice4444Kernel1, s::SelectSlice4444Kernel2,
                                   s::SelectSlice4444Kernel3, s::SelectSlice4444Kernel4,
                                   s::SelectSlice4444Kernel5, s::SelectSlice4444Kernel6,
                                   s::SelectSlice4444Kernel7, s::SelectSlice4444Kernel8};
    // Finds the AVX2 partner through the kernel table, which pairs the two instances of each
    // kernel. The search stops at the first match, so it depends on no SSE2 kernel being listed
    // twice. A kernel that a writer installs but the table lacks is reported here.
    auto avx2Twin = [](K0 k) -> K1 {
        for (const auto& entry : vintrel_test::writerKernels())
            if (entry.sse2 == k) return entry.avx2;
        // ADD_FAILURE records the failure and goes on. FAIL would return without a value, which a
        // lambda that returns a kernel cannot do.
        ADD_FAILURE() << "a kernel outside the lists";
        return nullptr;
    };
    auto expectSlots = [&](const K0* sse2, const K1* avx2, const K0* chosen,
                           const std::string& what) {
        for (WriterOperation op : kWriterOperationList) {
            const size_t i = static_cast<size_t>(op);
            EXPECT_EQ(chosen[i], sse2[i]) << what << " " << op;
            // The null test comes first because an empty slot has no partner to look up; passing
            // null to avx2Twin would report a kernel outside the lists.
            EXPECT_EQ(avx2[i], sse2[i] ? avx2Twin(sse2[i]) : nullptr) << what << " " << op;
        }
    };
    // There are 28 pairs of depth and coding, each tried on the 4:2:2 writer, the 4:4:4 writer and
    // the 4:4:4:4 writer at five alpha depths. That makes 196 configurations of eight slots.
    for (uint32_t bits : {8u, 10u, 15u, 16u})
        for (uint32_t coding : {0u, 1u, 2u, 3u, 4u, 7u, 0xFFFFFFFFu}) {
            const std::string what =
                "bits " + std::to_string(bits) + " coding " + std::to_string(coding);
            const PixelBuffer v2 = view(bits, coding, 1, 1080, 2), v4 = view(bits, coding);
            // Shared by the three classes: all eight entries are overwritten before each call of
            // expectSlots, so nothing carries over from the class before.
            K0 chosen[8];
            const Slice422MacroblockWriter<SSE2, float> v0(v2);
            const Slice422MacroblockWriter<AVX2, float> v1(v2);
            for (int i = 0; i < 8; ++i) chosen[i] = c422[i](v2);
            expectSlots(v0.kernels, v1.kernels, chosen, "422 " + what);
            const Slice444MacroblockWriter<SSE2, float> w0(v4);
            const Slice444MacroblockWriter<AVX2, float> w1(v4);
            for (int i = 0; i < 8; ++i) chosen[i] = c444[i](v4);
            expectSlots(w0.kernels, w1.kernels, chosen, "444 " + what);
            // 0, 2 and 32 are not real alpha depths for the writer, yet the choosers and the
            // constructor must settle them in the same way.
            for (unsigned alphaBits : {8u, 16u, 0u, 2u, 32u}) {
                const Slice4444MacroblockWriter<SSE2, float> a0(v4, alphaBits, 16);
                const Slice4444MacroblockWriter<AVX2, float> a1(v4, alphaBits, 16);
                for (int i = 0; i < 8; ++i) chosen[i] = c4444[i](v4, alphaBits);
                expectSlots(a0.kernels, a1.kernels, chosen,
                            "4444 alpha " + std::to_string(alphaBits) + " " + what);
            }
        }
}

TEST(WriterRecipes, ScaleYCbCrSampleClampsHugeAndNaN) {
    Slice444MacroblockWriter<SSE2, float> w8(view(8, YCbCr));
    Slice444MacroblockWriter<SSE2, float> w15(view(15, YCbCr));
    // The results fit (sample + 256) * ycbcrScale: 256 * 0.5 = 128.
    EXPECT_EQ(vintrel::ScaleYCbCrSample(w8, 0.0f), 128);
    // 256 * 64.001953125 is 16384.5, which comes out as 16385. Truncation or rounding half to even
    // would give 16384.
    EXPECT_EQ(vintrel::ScaleYCbCrSample(w15, 0.0f), 16385);
    // 512 * 64.001953125 is 32769, one above the largest sample, so the upper clamp is needed even
    // for the end of the ordinary range.
    EXPECT_EQ(vintrel::ScaleYCbCrSample(w15, 256.0f), 32768);
    EXPECT_EQ(vintrel::ScaleYCbCrSample(w8, -256.0f), 0);
    // The clamp has to come before the conversion to an integer. A float beyond the int32 range
    // has no defined conversion, and the SSE instruction returns the most negative integer for it,
    // which a later clamp would turn into 0 instead of 255.
    EXPECT_EQ(vintrel::ScaleYCbCrSample(w8, 1e30f), 255);
    EXPECT_EQ(vintrel::ScaleYCbCrSample(w8, -1e30f), 0);
    EXPECT_EQ(vintrel::ScaleYCbCrSample(w8, std::numeric_limits<float>::infinity()), 255);
    // Comparisons with NaN are false, so the operand order in the clamp decides which bound a NaN
    // gets. This fixes it to the lower one.
    EXPECT_EQ(vintrel::ScaleYCbCrSample(w8, std::numeric_limits<float>::quiet_NaN()), 0);
    Slice444MacroblockWriter<SSE2, float> rgb(view(10, FullRangeARGB));
    // At 8 bits, (-224 + 256) * 0.5 is 16 and (214 + 256) * 0.5 is 235, the video range ends of
    // luma. Full range output stretches them to 0 and 1023, and with zero chroma the three
    // channels are equal.
    const vintrel::RGBSample black = vintrel::ConvertYCbCrToRGB(rgb, -224.0f, 0.0f, 0.0f);
    EXPECT_EQ(black.r, 0);
    EXPECT_EQ(black.g, 0);
    EXPECT_EQ(black.b, 0);
    const vintrel::RGBSample white = vintrel::ConvertYCbCrToRGB(rgb, 214.0f, 0.0f, 0.0f);
    EXPECT_EQ(white.r, 1023);
    EXPECT_EQ(white.g, 1023);
    EXPECT_EQ(white.b, 1023);
    // A NaN luma makes each sum NaN whatever the chroma adds, so the channels checked here get the
    // lower bound as above.
    const vintrel::RGBSample nan = vintrel::ConvertYCbCrToRGB(rgb, std::nanf(""), 1e38f, -1e38f);
    EXPECT_EQ(nan.r, 0);
    EXPECT_EQ(nan.g, 0);
    Slice4444MacroblockWriter<SSE2, float> a(view(10, YCbCr), 8, 16);
    // Shows why the scale one ulp above the nearest float matters: 255 * 4.0117645 is about
    // 1022.99995, which truncation would turn into 1022, and opaque alpha would no longer be the
    // largest sample.
    EXPECT_EQ(vintrel::ScaleAlpha8(a, 255), 1023u);
    // The result, 262911, needs more than 16 bits: ScaleAlpha8 neither clamps nor narrows it, so
    // keeping the input within 0 to 255 is up to the caller.
    EXPECT_EQ(vintrel::ScaleAlpha8(a, 65535), 65535u * 1023u / 255u);
    EXPECT_EQ(vintrel::ScaleAlpha16(a, 65535), 1023u);
    // The product is about 511.508 and the result 511: alpha is truncated, where ScaleYCbCrSample
    // rounds.
    EXPECT_EQ(vintrel::ScaleAlpha16(a, 32768), 511u);
}

namespace {
struct SpyRecord {
    const void* writer;
    uint32_t mb;
    const void *y, *cb, *cr;
    const uint16_t* alpha;
    WriterOperation operation;
};
// Kernels are plain function pointers and cannot capture anything, so the spies report through
// this variable. Each call overwrites it, and it must be checked before the next operation runs.
SpyRecord lastSpy;
// One instance per operation gives each slot a function of its own, so the record tells which slot
// was called.
template <WriterOperation Op>
void spyKernel(const vintrel::SliceMacroblockWriter<SSE2, float>* w, uint32_t mb, const void* y,
               const void* cb, const void* cr, const uint16_t* alpha) {
    lastSpy = {w, mb, y, cb, cr, alpha, Op};
}
}  // namespace

// Each operation calls the kernel of its own slot with the writer and its
// arguments unchanged.
TEST(WriterKernels, OperationsForwardToTheirSlotUnchanged) {
    Slice4444MacroblockWriter<SSE2, float> w(view(8, YCbCr), 16, 16);
// Takes the slot and the spy from the same name, so the two cannot be mismatched by a typing slip.
#define VINTREL_SPY(op) \
    w.kernels[static_cast<size_t>(WriterOperation::op)] = spyKernel<WriterOperation::op>
    // Every slot must be replaced before the calls below. A real kernel would read whole planes
    // from the three-element arrays and write through the small storage behind view().
    VINTREL_SPY(WriteMacroblock);
    VINTREL_SPY(WriteMacroblockInt16);
    VINTREL_SPY(WriteHalfMacroblockInt16);
    VINTREL_SPY(WriteQuarterMacroblockInt16);
    VINTREL_SPY(WriteEighthMacroblockInt16);
    VINTREL_SPY(WriteHalfMacroblock);
    VINTREL_SPY(WriteQuarterMacroblock);
    VINTREL_SPY(WriteEighthMacroblock);
#undef VINTREL_SPY
    // The operations are called through the base class, and its address is what a kernel receives,
    // so the check compares with &base.
    const vintrel::SliceMacroblockWriter<SSE2, float>& base = w;
    // Left uninitialised because only the addresses are used; the spies never read the samples.
    float f[3];
    int16_t i[3];
    const uint16_t alpha[1] = {0};
    auto check = [&](WriterOperation op, uint32_t mb, const void* y, const void* cb,
                     const void* cr) {
        EXPECT_EQ(lastSpy.operation, op);
        EXPECT_EQ(lastSpy.writer, &base);
        EXPECT_EQ(lastSpy.mb, mb);
        EXPECT_EQ(lastSpy.y, y);
        EXPECT_EQ(lastSpy.cb, cb);
        EXPECT_EQ(lastSpy.cr, cr);
        EXPECT_EQ(lastSpy.alpha, alpha);
    };
    // The macroblock number changes with each call and the plane pointers vary in order, so
    // swapped planes or a record left from the previous call would show up in check.
    base.WriteMacroblock(7, &f[0], &f[1], &f[2], alpha);
    check(WriterOperation::WriteMacroblock, 7, &f[0], &f[1], &f[2]);
    base.WriteMacroblockInt16(6, &i[0], &i[1], &i[2], alpha);
    check(WriterOperation::WriteMacroblockInt16, 6, &i[0], &i[1], &i[2]);
    base.WriteHalfMacroblockInt16(5, &i[2], &i[1], &i[0], alpha);
    check(WriterOperation::WriteHalfMacroblockInt16, 5, &i[2], &i[1], &i[0]);
    base.WriteQuarterMacroblockInt16(4, &i[0], &i[0], &i[1], alpha);
    check(WriterOperation::WriteQuarterMacroblockInt16, 4, &i[0], &i[0], &i[1]);
    base.WriteEighthMacroblockInt16(3, &i[1], &i[2], &i[0], alpha);
    check(WriterOperation::WriteEighthMacroblockInt16, 3, &i[1], &i[2], &i[0]);
    base.WriteHalfMacroblock(2, &f[2], &f[0], &f[1], alpha);
    check(WriterOperation::WriteHalfMacroblock, 2, &f[2], &f[0], &f[1]);
    base.WriteQuarterMacroblock(1, &f[1], &f[1], &f[0], alpha);
    check(WriterOperation::WriteQuarterMacroblock, 1, &f[1], &f[1], &f[0]);
    // The largest 32-bit value shows that the macroblock number is passed on without narrowing or
    // a range check.
    base.WriteEighthMacroblock(0xFFFFFFFFu, &f[0], &f[2], &f[2], alpha);
    check(WriterOperation::WriteEighthMacroblock, 0xFFFFFFFFu, &f[0], &f[2], &f[2]);
}
