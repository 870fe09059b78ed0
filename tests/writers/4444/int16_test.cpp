// SPDX-License-Identifier: BSD-2-Clause
// The full-size operation from 16-bit samples (WriteMacroblockInt16) of the
// 4:4:4:4 writer (frames with alpha), all sixteen kernels, once per target
// (Writer4444Int16.*/SSE2, .../AVX2): against their per-path scalar references
// over every cut width and height, both pitch signs, an alpha row stride
// wider than the view, guard bytes, every depth, coding and stream alpha
// depth; every 16-bit sample and alpha value on each path; the addressing of
// the alpha plane; the documented example values; a macroblock cut between
// the paths; the kernel choice; the codings without ARGB range; and the calls
// that write nothing. The references against the writer's recipes are
// Writer4444Int16Recipe, how far the two targets may differ
// Writer4444Int16CrossTarget.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "writers/writer.h"
#include "support/kernel_harness.h"
#include "support/reference4444_int16.h"
#include "support/test_support.h"
#include "writers/4444/kernels4444.h"
#include "writers/choosers.h"

namespace {

using vintrel_test::GuardedImage;
using vintrel_test::MakeView;
using vintrel_test::maxSampleOf;
using vintrel_test::storedAt;
namespace ref = vintrel_test::ref4444int16;

// --- the harness --------------------------------------------------------------------

struct Config {
    // Chooses the writer instantiation in RunKernel and, passed on as a plain argument, the
    // arithmetic the reference imitates in RunReference.
    OptimizationTarget target;
    uint32_t bits;
    uint32_t coding;
    unsigned alphaBits;  // 16: 16-bit stream alpha; any other value: 8-bit
    // The default suits the tests that do not vary the matrix; the AY'CbCr cases need no other
    // value because their samples do not pass through the matrix.
    uint32_t matrix = 1;
    // Matters only together with a matrix code other than 1, 6 and 9, where the height decides
    // between BT.601 and BT.709.
    size_t frameHeight = 1080;
};

std::string Describe(const Config& c) {
    std::ostringstream s;
    s << c.target << " bits " << c.bits << " coding " << c.coding << " alphaBits " << c.alphaBits
      << " matrix " << c.matrix;
    return s.str();
}

// TargetTest supplies target(), so a TEST_P body is written once and reads the instruction set
// from there instead of looping over both.
class Writer4444Int16 : public vintrel_test::TargetTest {};
VINTREL_INSTANTIATE_TARGETS(Writer4444Int16);

using vintrel_test::kOutputDepths;
// The last entry, 7, stands for an unknown coding. It and YCbCr444ReducedDeep must end up on the
// AY'CbCr kernels, which OtherCodingsStoreAYCbCr checks directly.
const uint32_t kCodings[] = {YCbCr, FullRangeARGB, VideoRangeARGB, YCbCr444ReducedDeep, 7};

// One macroblock's samples (exactly 256 per component) and the slice's alpha
// plane (exactly `rows` rows of `stride` values, so that a read past it is a
// heap overflow under the sanitizers).
struct Input {
    // Y', Cb and Cr in that order, each as four consecutive 8x8 blocks of 64 values. Luma blocks
    // run left to right and then down, chroma blocks run down and then right; the exhaustive test
    // below spells out both index formulas.
    std::vector<int16_t> s[3];
    std::vector<uint16_t> alpha;
    // Counted in alpha values, not bytes, and handed to the writer's constructor unchanged.
    size_t stride;
    // Both buffers start as zeros, so a test that fills only part of them still has defined input.
    // The row count should be the view's height and not 16: with height 3 the plane ends after row
    // 2, and a kernel that fetches alpha for a row below the view leaves the allocation.
    Input(size_t alphaStride, size_t rows) : alpha(alphaStride * rows), stride(alphaStride) {
        for (auto& c : s) c.assign(256, 0);
    }
};

// Calls the writer's operation WriteMacroblockInt16 for macroblock `mb` of a
// view of width x height pixels in `image`.
void RunKernel(const Config& c, GuardedImage& image, size_t width, size_t height, uint32_t mb,
               const Input& in, uint32_t downscaleLog2 = 0) {
    // The last argument follows the stream alpha depth: 2 for 16-bit alpha and 1 for everything
    // else, matching the rule that any alphaBits other than 16 means 8-bit.
    const PixelBuffer view =
        MakeView(image.base(), image.rowBytes(), width, height, 4, c.bits, c.coding, c.matrix,
                 c.frameHeight, downscaleLog2, c.alphaBits == 16 ? 2 : 1);
    // A generic lambda, because the two writers are different types that share only the name and
    // signature of the operation.
    auto run = [&](const auto& w) {
        w.WriteMacroblockInt16(mb, in.s[0].data(), in.s[1].data(), in.s[2].data(), in.alpha.data());
    };
    // The target is a template argument of the writer, so the run-time value has to be turned into
    // a type by a branch. Any target other than SSE2 runs the AVX2 writer, so the caller must
    // already know that the processor has it.
    if (c.target == SSE2)
        run(vintrel::Slice4444MacroblockWriter<SSE2, float>(view, c.alphaBits, in.stride));
    else
        run(vintrel::Slice4444MacroblockWriter<AVX2, float>(view, c.alphaBits, in.stride));
}

void RunReference(const Config& c, GuardedImage& image, size_t width, size_t height, uint32_t mb,
                  const Input& in) {
    // Built from the same geometry, depth, coding, matrix and frame height as in RunKernel; if the
    // two views drifted apart, the reference would work from other scaling fields and the
    // comparison would mean nothing.
    const PixelBuffer view = MakeView(image.base(), image.rowBytes(), width, height, 4, c.bits,
                                      c.coding, c.matrix, c.frameHeight);
    // The writer fields are the same on both targets.
    vintrel::Slice4444MacroblockWriter<SSE2, float> w(view, c.alphaBits, in.stride);
    // The writer here is used just as a source of fields. Which target's rounding and operation
    // order the reference follows comes from c.target, so an AVX2 reference can be computed
    // through the SSE2 writer type.
    ref::ReferenceMacroblock(ref::FieldsOf(w), c.target, c.alphaBits == 16, mb, in.s[0].data(),
                             in.s[1].data(), in.s[2].data(), in.alpha.data());
}

// First differing byte of the used rows, or "" (the harness's report).
std::string FirstDifference(const GuardedImage& got, const GuardedImage& want, size_t rowBytes,
                            size_t rows, const Config& c, const std::string& geometry) {
    return vintrel_test::firstDifference(got, want, rowBytes, rows,
                                         {Describe(c), c.target, geometry, "random"},
                                         vintrel::BytesPerSample(c.bits), 4);
}

// Samples: mostly around the coded range, with 16-bit extremes; alpha: any
// 16-bit value (with its ends and the values where scaling and shifting
// differ) for 16-bit alpha, mostly 0..255 with some larger values for 8-bit.
void Fill(Input& in, std::mt19937& rng, bool a16) {
    // Twelve equally likely kinds. For samples, 8 of 12 are in -300..300, 2 of 12 are any 16-bit
    // value, and 1 of 12 each is -32768 and 32767, so nearly every macroblock mixes ordinary
    // values with ones that must be clamped.
    std::uniform_int_distribution<int> pick(0, 11);
    // Reaches somewhat beyond -256..256, the span over which Y'CbCr output goes from zero to its
    // maximum, so both the ramp and the start of clamping are hit often.
    std::uniform_int_distribution<int> whole(-300, 300);
    std::uniform_int_distribution<int> any16(-32768, 32767);
    std::uniform_int_distribution<int> anyU16(0, 65535);
    std::uniform_int_distribution<int> byte(0, 255);
    for (auto& c : in.s)
        for (auto& v : c) {
            const int kind = pick(rng);
            v = kind < 8     ? int16_t(whole(rng))
                : kind < 10  ? int16_t(any16(rng))
                : kind == 10 ? int16_t(-32768)
                             : int16_t(32767);
        }
    // 255, 256 and 257 surround the first step of a 16-bit to 8-bit reduction: 256 is 1 when
    // shifted right by eight but 0 when multiplied by 255/65535 and truncated. 32767 and 32768
    // surround the sign bit, which matters once a word is packed as a signed value.
    const uint16_t special[] = {0, 255, 256, 257, 65280, 65534, 65535, 32767, 32768};
    for (auto& a : in.alpha) {
        // One value in twelve is special at either depth. The remaining eleven are arbitrary words
        // for 16-bit alpha; for 8-bit alpha one of them is an arbitrary word and ten are bytes,
        // since larger values are out of range there but must still give a defined result.
        const int kind = pick(rng);
        if (kind == 0)
            a = special[size_t(byte(rng)) % (sizeof(special) / sizeof(special[0]))];
        else if (a16 || kind == 1)
            a = uint16_t(anyU16(rng));
        else
            a = uint16_t(byte(rng));
    }
}

// --- against the references -----------------------------------------------------------

// Every cut width 1..16 and height 1..16, both pitch signs, the macroblock at
// index 0 or 1 of its slice, an alpha row stride at or beyond the slice's
// full width, against the reference, with guard bytes.
void SweepAgainstReference(const Config& c, std::mt19937& rng, int* failures) {
    const size_t bytes = vintrel::BytesPerSample(c.bits);
    for (size_t h = 1; h <= 16; ++h)
        for (size_t cut = 1; cut <= 16; ++cut)
            for (int neg = 0; neg < 2; ++neg) {
                // The parity ties the macroblock index to the pitch sign, so each cut and height
                // is tried at index 0 and at index 1 without doubling the sweep. With h = 1 and
                // cut = 1, the positive pitch uses macroblock 0 and the negative one macroblock 1.
                const uint32_t mb = uint32_t((h + cut + neg) % 2);
                // Makes macroblock mb the last one of the view with exactly `cut` columns left: mb
                // = 1 and cut = 5 give a width of 21, of which columns 16 to 20 belong to it.
                const size_t width = mb * 16 + cut;
                // Room for whole macroblocks even when the view is narrower, so that bytes stored
                // right of the cut land inside the row, where the comparison with the reference
                // finds them.
                const size_t rowBytes = (mb + 1) * 16 * 4 * bytes;
                // The slice's full width plus 0, 16 or 32 values. The varying surplus exposes a
                // kernel that steps through alpha by the view width or the macroblock width
                // instead of the stride.
                const size_t stride = (mb + 1) * 16 + 16 * ((h + cut) % 3);
                Input in(stride, h);
                Fill(in, rng, c.alphaBits == 16);
                GuardedImage got(rowBytes, 16, neg != 0, 32);
                GuardedImage want(rowBytes, 16, neg != 0, 32);
                RunKernel(c, got, width, h, mb, in);
                RunReference(c, want, width, h, mb, in);
                // All 16 rows and the full row width are compared, not just the cut area. The
                // reference leaves the rest at the guard value, so a stray store by the kernel
                // shows up as a difference here.
                const std::string diff = FirstDifference(
                    got, want, rowBytes, 16, c,
                    "width " + std::to_string(cut) + " height " + std::to_string(h));
                // Called with h rows, so it also covers rows of the image that lie below the view,
                // as well as the guard bytes around the image.
                const bool guardsOk = got.untouchedOutside(rowBytes, h);
                if (!diff.empty() || !guardsOk) {
                    ADD_FAILURE() << Describe(c) << " width " << cut << " (mb " << mb << ") height "
                                  << h << " stride " << stride << (neg ? " negative pitch" : "")
                                  << ": " << (diff.empty() ? "write outside the view" : diff);
                    // The count is shared by all configurations of one test. Returning here ends
                    // only this sweep, so the caller has to look at the count as well to stop its
                    // own loops.
                    if (++*failures > 10) return;
                }
            }
}

TEST_P(Writer4444Int16, EveryKernelMatchesItsReferenceOverEveryCut) {
    // A fixed seed makes a failure repeatable. The one generator runs on through all
    // configurations, so the data of a given case depends on the cases before it and changes when
    // the loops are reordered.
    std::mt19937 rng(4444);
    int failures = 0;
    for (uint32_t bits : kOutputDepths)
        for (uint32_t coding : kCodings)
            for (unsigned alphaBits : {16u, 8u}) {
                SweepAgainstReference({target(), bits, coding, alphaBits}, rng, &failures);
                // Ends the test after a handful of reports, since one wrong kernel would otherwise
                // fail for hundreds of cut and height pairs.
                if (failures > 10) return;
            }
}

TEST_P(Writer4444Int16, EveryMatrixMatchesTheReference) {
    // 1, 6 and 9 by code; any other code by frame height (576: BT.601, 577: BT.709).
    const struct {
        // Code 2 appears twice on purpose: only the frame height separates the two entries, and
        // 576 and 577 sit on either side of the switch.
        uint32_t matrix;
        size_t frameHeight;
    } matrices[] = {{1, 1080}, {6, 1080}, {9, 1080}, {2, 576}, {2, 577}};
    std::mt19937 rng(709);
    int failures = 0;
    for (uint32_t bits : kOutputDepths)
        for (uint32_t coding : {FullRangeARGB, VideoRangeARGB})
            for (const auto& m : matrices)
                for (size_t cut : {16u, 13u, 8u, 5u}) {
                    // The cuts chosen above cover the ways a row can split: 16 is two complete
                    // halves, 13 a complete left half and five pixels, 8 a complete left half
                    // alone, and 5 a short left half alone.
                    const Config c{target(), bits, coding, 16, m.matrix, m.frameHeight};
                    // The plane is two macroblocks wide although the view has one, so the alpha of
                    // row 1 starts at value 32 and not at 16.
                    Input in(32, 16);
                    Fill(in, rng, true);
                    const size_t rowBytes = 16 * 4 * vintrel::BytesPerSample(bits);
                    // Odd cuts, 13 and 5, run with a negative pitch and even ones with a positive
                    // pitch. Both images need the same sign, or their rows would not correspond.
                    GuardedImage got(rowBytes, 16, cut % 2 == 1, 32);
                    GuardedImage want(rowBytes, 16, cut % 2 == 1, 32);
                    RunKernel(c, got, cut, 16, 0, in);
                    RunReference(c, want, cut, 16, 0, in);
                    const std::string diff =
                        FirstDifference(got, want, rowBytes, 16, c, "width " + std::to_string(cut));
                    if (!diff.empty() || !got.untouchedOutside(rowBytes, 16)) {
                        ADD_FAILURE() << Describe(c) << " width " << cut << ": " << diff;
                        if (++failures > 10) return;
                    }
                }
}

// Every 16-bit sample value in each component and every 16-bit alpha value
// pass through each kernel on each of its paths: a complete macroblock (every
// half-row complete), one cut to 12 columns (complete left, four-pixel right
// runs) and one cut to 7 (short half-rows with a run of four and single
// pixels).
TEST_P(Writer4444Int16, EverySampleAndAlphaValueOnEveryPath) {
    int failures = 0;
    for (uint32_t bits : kOutputDepths)
        for (uint32_t coding : {YCbCr, FullRangeARGB, VideoRangeARGB})
            for (unsigned alphaBits : {16u, 8u})
                for (size_t cut : {16u, 12u, 7u}) {
                    const Config c{target(), bits, coding, alphaBits};
                    const size_t rowBytes = 16 * 4 * vintrel::BytesPerSample(bits);
                    // Counts the values handed out so far. A macroblock consumes 16 x cut of them,
                    // so covering all 65536 takes 256 macroblocks at cut 16, 342 at cut 12 and 586
                    // at cut 7.
                    uint32_t next = 0;
                    while (next < 65536u) {
                        // A fresh input for each macroblock, so the positions right of the cut
                        // hold zeros and not values left from the previous round.
                        Input in(16, 16);
                        for (size_t r = 0; r < 16; ++r)
                            for (size_t col = 0; col < cut; ++col) {
                                // The last macroblock may be only partly needed; its surplus
                                // pixels get 0 while the counter keeps rising, which ends the
                                // loop. At cut 12 the 342 macroblocks hold 65664 pixels, so 128
                                // are padding.
                                const uint32_t v = next < 65536u ? next : 0u;
                                ++next;
                                // Position inside an 8x8 block, the same for luma and chroma
                                // because 4:4:4 has one chroma sample per pixel.
                                const size_t i = (r % 8) * 8 + (col % 8);
                                // Luma blocks are numbered across and then down. The pixel at row
                                // 0, column 8 is in block 1, hence at index 64.
                                const size_t luma = (2 * (r / 8) + (col / 8)) * 64 + i;
                                // Chroma blocks are numbered down and then across, so the same
                                // pixel at row 0, column 8 is in block 2, at index 128. Using the
                                // luma order here would swap the upper right and lower left
                                // blocks.
                                const size_t chroma = (2 * (col / 8) + (r / 8)) * 64 + i;
                                // three different orders of the 65536 values
                                in.s[0][luma] = int16_t(uint16_t(v));
                                // Multiplying by an odd number modulo 65536 is one-to-one, so Cb
                                // still takes each 16-bit value once while being scattered against
                                // Y'. For example v = 2 gives 81006, which wraps to 15470.
                                in.s[1][chroma] = int16_t(uint16_t(v * 40503u));
                                // Half the range away from Y', so v = 0 pairs with a Cr of -32768
                                // and v = 32768 with a Cr of 0.
                                in.s[2][chroma] = int16_t(uint16_t(v + 32768u));
                                // One-to-one as well, since 3 is odd: v = 0 gives 7, v = 1 gives
                                // 10. The index uses the stride of 16 given to Input, also for the
                                // narrower cuts.
                                in.alpha[r * 16 + col] = uint16_t(v * 3u + 7u);
                            }
                        GuardedImage got(rowBytes, 16, false, 16);
                        GuardedImage want(rowBytes, 16, false, 16);
                        RunKernel(c, got, cut, 16, 0, in);
                        RunReference(c, want, cut, 16, 0, in);
                        const std::string diff = FirstDifference(
                            got, want, rowBytes, 16, c,
                            "cut " + std::to_string(cut) + " from value " + std::to_string(next));
                        // Here the allowed area ends at the cut, so the columns right of it must
                        // still hold guard bytes independently of what the reference did.
                        if (!diff.empty() ||
                            !got.untouchedOutside(cut * 4 * vintrel::BytesPerSample(bits), 16)) {
                            ADD_FAILURE() << Describe(c) << " cut " << cut << " from value " << next
                                          << ": " << diff;
                            if (++failures > 10) return;
                            // Leaves only the loop over values. The next cut, alpha depth or
                            // coding still runs, so a fault in one kernel does not hide the
                            // others.
                            break;
                        }
                    }
                }
}

// The SSE2 reference is the writer's own recipes (ScaleYCbCrSample,
// ConvertYCbCrToRGB with G's Cb term added to y first, ScaleAlpha) for every
// 16-bit value.
TEST(Writer4444Int16Recipe, SSE2ReferenceIsTheWritersRecipe) {
    std::mt19937 rng(8);
    std::uniform_int_distribution<int> any16(-32768, 32767);
    for (uint32_t bits : kOutputDepths)
        for (uint32_t coding : {YCbCr, FullRangeARGB, VideoRangeARGB}) {
            // Backing for a view of one pixel, four samples of up to two bytes. No operation is
            // run on this writer; only its fields are used.
            uint8_t dummy[8];
            vintrel::Slice4444MacroblockWriter<SSE2, float> w(
                MakeView(dummy, 64, 1, 1, 4, bits, coding, 6, 1080), 16, 16);
            const ref::Fields f = ref::FieldsOf(w);
            // The recipes return wider integers while the reference holds what is stored, so only
            // the stored width is compared. An 8-bit alpha of 256 at 16 bits scales to 65792 and
            // is stored as 256.
            const uint32_t mask = bits >= 9 ? 0xFFFFu : 0xFFu;
            // The counter is an int because an int16_t could never exceed 32767 and the loop would
            // not end.
            for (int v = -32768; v <= 32767; ++v) {
                // Y' is exhaustive and the chroma is drawn at random beside it; all combinations
                // of the three would be far too many.
                const int16_t y = int16_t(v), cb = int16_t(any16(rng)), cr = int16_t(any16(rng));
                // Shifts the signed counter to 0..65535, so alpha is exhaustive in the same pass.
                const uint16_t a = uint16_t(v + 32768);
                for (bool a16 : {true, false}) {
                    const ref::Pixel p = ref::ReferencePixel(f, SSE2, a16, false, y, cb, cr, a);
                    const uint32_t alpha =
                        a16 ? vintrel::ScaleAlpha16(w, a) : vintrel::ScaleAlpha8(w, a);
                    ASSERT_EQ(p.a, alpha & mask) << a;
                    // One component is enough for this layout: Y', Cb and Cr share one mapping,
                    // and y already runs through all its inputs.
                    if (coding == YCbCr) {
                        ASSERT_EQ(p.c0, uint32_t(vintrel::ScaleYCbCrSample(w, float(y))) & mask)
                            << y;
                    } else {
                        const auto rgb =
                            vintrel::ConvertYCbCrToRGB(w, float(y), float(cb), float(cr));
                        ASSERT_EQ(p.c0, uint32_t(rgb.r) & mask) << y << " " << cb << " " << cr;
                        ASSERT_EQ(p.c1, uint32_t(rgb.g) & mask) << y << " " << cb << " " << cr;
                        ASSERT_EQ(p.c2, uint32_t(rgb.b) & mask) << y << " " << cb << " " << cr;
                    }
                }
            }
        }
}

// Alpha addressing without a reference: at 16 bits with 16-bit stream alpha
// every kernel stores the alpha value itself, so each pixel's A names the
// plane position it came from (mb x 16 + row x alphaRowStride + column).
TEST_P(Writer4444Int16, AlphaComesFromThePixelsPlanePosition) {
    for (uint32_t coding : {YCbCr, FullRangeARGB})
        for (uint32_t mb : {0u, 2u})
            for (size_t cut : {16u, 12u, 8u, 3u})
                for (size_t h : {16u, 9u, 1u})
                    for (int neg = 0; neg < 2; ++neg) {
                        const Config c{target(), 16, coding, 16};
                        // Always 48 values more than the slice is wide: 64 for macroblock 0 and 96
                        // for macroblock 2. A kernel that confuses stride and width therefore
                        // reads a wrong position from row 1 on.
                        const size_t stride = (mb + 1) * 16 + 48;
                        Input in(stride, h);
                        // The largest plane has 96 x 16 = 1536 positions, so the values reach 1535
                        // x 7 + 1 = 10746 and stay distinct without wrapping. That lets a wrong
                        // value be traced back to the position it was read from.
                        for (size_t i = 0; i < in.alpha.size(); ++i)
                            in.alpha[i] = uint16_t(i * 7 + 1);
                        // Eight bytes per pixel: four samples of two bytes each.
                        const size_t rowBytes = (mb + 1) * 16 * 8;
                        GuardedImage img(rowBytes, 16, neg != 0, 16);
                        RunKernel(c, img, mb * 16 + cut, h, mb, in);
                        for (size_t r = 0; r < h; ++r)
                            for (size_t col = 0; col < cut; ++col)
                                ASSERT_EQ(storedAt(img, 16, r, mb * 16 + col, 0),
                                          in.alpha[mb * 16 + r * stride + col])
                                    << Describe(c) << " mb " << mb << " cut " << cut << " row " << r
                                    << " col " << col;
                        // nothing left of the macroblock, below its rows or right of its cut
                        EXPECT_TRUE(img.untouchedOutside(rowBytes, h)) << Describe(c);
                        // The check above treats the whole width of the rows as writable, so
                        // columns beside the macroblock need this separate pass.
                        for (size_t r = 0; r < h; ++r)
                            for (size_t x = 0; x < rowBytes; ++x) {
                                // A byte range, half open. Macroblock 2 cut to 3 columns may touch
                                // bytes 256 to 279 of a row and nothing else.
                                const bool inside = x >= mb * 16 * 8 && x < (mb * 16 + cut) * 8;
                                if (!inside) {
                                    ASSERT_EQ(img.row(r)[x], GuardedImage::kGuard);
                                }
                            }
                    }
}

// The two single-precision reciprocals of the AVX2 eight-pixel byte path.
TEST(Writer4444Int16Recipe, SinglePrecisionReciprocals) {
    // The literals are exact decimal expansions of the float values, and widening a float to
    // double loses nothing, so equality is the right test. A reciprocal computed in double
    // precision would not match.
    EXPECT_EQ(double(1.0f / 438.0f), 0.00228310492821037769317626953125);
    EXPECT_EQ(double(1.0f / 448.0f), 0.00223214295692741870880126953125);
}

// --- documented example values ---------------------------------------------------

using vintrel_test::kOnAVX2;
using vintrel_test::kOnBoth;
using vintrel_test::kOnSSE2;
// Bits, so that one example can name either layout or both; DocumentedExampleValues tests them
// with a bitwise and.
enum Layout { kYCC = 1, kRGB = 2, kAnyLayout = 3 };
// Bits again: kComplete stands for half-rows of eight pixels, kShort for anything less, and
// kAnyRun for a result that does not depend on the path.
enum Run { kComplete = 1, kShort = 2, kAnyRun = 3 };
// Cannot collide with an expected value, because stored samples have at most 16 bits.
constexpr uint32_t kAny = 0xFFFFFFFFu;

// One input pixel and the four samples it must become, together with the targets, layouts and
// paths on which that holds. Results that differ between paths are entered as separate examples.
struct Example {
    int targets, layouts, runs;
    uint32_t bits, coding, matrix;
    unsigned alphaBits;
    int16_t vY, vCb, vCr;
    uint16_t a;
    // In storage order: A first, then Y', Cb, Cr or R, G, B.
    uint32_t wantA, c0, c1, c2;  // kAny: not checked
};

std::vector<Example> Examples() {
    std::vector<Example> e;
    // Index d into this list also selects the column of the `at` arrays below, so the order of the
    // depths must match the order of their columns.
    const uint32_t deep[] = {10, 15, 16};
    // Y', Cb and Cr words, the same mapping for all three, both targets.
    const struct {
        int16_t v;
        // Inputs at or below -256 give 0, and those at or above 256 give the depth's maximum. At
        // 15 bits that maximum is 32768, not 32767.
        uint32_t at[3];
    } ycc16[] = {
        {-32768, {0, 0, 0}},         {-256, {0, 0, 0}},           {-255, {2, 64, 128}},
        {-1, {510, 16320, 32640}},   {0, {512, 16385, 32768}},    {1, {514, 16449, 32896}},
        {255, {1022, 32705, 65408}}, {256, {1023, 32768, 65535}}, {32767, {1023, 32768, 65535}}};
    for (const auto& y : ycc16)
        for (int d = 0; d < 3; ++d)
            e.push_back({kOnBoth, kYCC, kAnyRun, deep[d], YCbCr, 1, 16, y.v, y.v, y.v, 0, 0,
                         y.at[d], y.at[d], y.at[d]});
    // Word alpha, both layouts and targets.
    const struct {
        uint16_t a;
        // These follow a truncated quotient. For 16-bit alpha at 10 bits, 64 x 1023 / 65535 is
        // just below 1 and gives 0, while 65 gives 1. For 8-bit alpha, 128 x 1023 / 255 is 513.5
        // and gives 513.
        uint32_t at[3];
    } alpha16[] = {{0, {0, 0, 0}},
                   {1, {0, 0, 1}},
                   {2, {0, 1, 2}},
                   {64, {0, kAny, kAny}},
                   {65, {1, 32, 65}},
                   {32768, {511, 16384, 32768}},
                   {32769, {511, 16384, 32769}},
                   {65534, {1022, 32767, 65534}},
                   {65535, {1023, 32768, 65535}}},
      alpha8[] = {{0, {0, 0, 0}},
                  {1, {4, 128, 257}},
                  {128, {513, 16448, 32896}},
                  {254, {1018, 32639, 65278}},
                  {255, {1023, 32768, 65535}},
                  {256, {1027, 32896, 256}},
                  {300, {1203, kAny, kAny}},
                  {65535, {kAny, kAny, 65279}}};
    for (int d = 0; d < 3; ++d) {
        // Entries of kAny are left out altogether here, since an example with nothing to check in
        // any sample would only add to the count.
        for (const auto& a : alpha16)
            if (a.at[d] != kAny)
                for (uint32_t coding : {YCbCr, FullRangeARGB})
                    e.push_back({kOnBoth, kAnyLayout, kAnyRun, deep[d], coding, 1, 16, 0, 0, 0, a.a,
                                 a.at[d], kAny, kAny, kAny});
        // 8-bit alpha above 255 is not clamped in the word formats. At 10 bits 256 becomes 1027,
        // beyond the nominal 1023, and at 16 bits 65535 x 257 keeps its low 16 bits, 65279.
        for (const auto& a : alpha8)
            if (a.at[d] != kAny)
                for (uint32_t coding : {YCbCr, VideoRangeARGB})
                    e.push_back({kOnBoth, kAnyLayout, kAnyRun, deep[d], coding, 1, 8, 0, 0, 0, a.a,
                                 a.at[d], kAny, kAny, kAny});
    }
    // With zero chroma the matrix contributes nothing, so R, G and B must be equal and one
    // expected value serves for all three. Alpha is 0 in and out.
    auto grey = [&](int targets, int runs, uint32_t bits, uint32_t coding, int16_t vY, uint32_t v) {
        e.push_back({targets, kRGB, runs, bits, coding, 1, 16, vY, 0, 0, 0, 0, v, v, v});
    };
    // ARGB words, grey: both targets.
    const struct {
        uint32_t coding, bits;
        int16_t vY;
        // Full range stretches -224..214 over the whole depth: at 10 bits Y' = 0 gives 224 x 1023
        // / 438 = 523.2, stored as 523. Video range at 10 bits adds two codes per step to 64, so 0
        // gives 512 and 214 gives 940. Values past the depth's ends are clamped, values merely
        // outside the nominal video range are not: 215 gives 942.
        uint32_t v;
    } greyWords[] = {{FullRangeARGB, 10, -32768, 0},    {FullRangeARGB, 10, -224, 0},
                     {FullRangeARGB, 10, -223, 2},      {FullRangeARGB, 10, -5, 512},
                     {FullRangeARGB, 10, 0, 523},       {FullRangeARGB, 10, 213, 1021},
                     {FullRangeARGB, 10, 214, 1023},    {FullRangeARGB, 10, 32767, 1023},
                     {FullRangeARGB, 15, -223, 75},     {FullRangeARGB, 15, -5, 16384},
                     {FullRangeARGB, 15, 0, 16758},     {FullRangeARGB, 15, 213, 32693},
                     {FullRangeARGB, 15, 214, 32768},   {FullRangeARGB, 16, -223, 150},
                     {FullRangeARGB, 16, -5, 32768},    {FullRangeARGB, 16, 0, 33516},
                     {FullRangeARGB, 16, 213, 65385},   {FullRangeARGB, 16, 214, 65535},
                     {FullRangeARGB, 16, 32767, 65535}, {VideoRangeARGB, 10, -32768, 0},
                     {VideoRangeARGB, 10, -225, 62},    {VideoRangeARGB, 10, -224, 64},
                     {VideoRangeARGB, 10, -223, 66},    {VideoRangeARGB, 10, -5, 502},
                     {VideoRangeARGB, 10, 0, 512},      {VideoRangeARGB, 10, 213, 938},
                     {VideoRangeARGB, 10, 214, 940},    {VideoRangeARGB, 10, 215, 942},
                     {VideoRangeARGB, 10, 32767, 1023}, {VideoRangeARGB, 16, -225, 3968},
                     {VideoRangeARGB, 16, -224, 4096},  {VideoRangeARGB, 16, -223, 4224},
                     {VideoRangeARGB, 16, 0, 32768},    {VideoRangeARGB, 16, 214, 60160},
                     {VideoRangeARGB, 16, 32767, 65535}};
    for (const auto& g : greyWords) grey(kOnBoth, kAnyRun, g.bits, g.coding, g.vY, g.v);
    const struct {
        int16_t vY;
        uint32_t v;
    } video15[] = {{-225, 1984}, {-224, 2048}, {0, 16385},
                   {214, 30081}, {215, 30145}, {32767, 32768}};
    // Entered for AVX2 alone, so the SSE2 run passes over these six at DocumentedExampleValues'
    // target filter.
    for (const auto& g : video15) grey(kOnAVX2, kAnyRun, 15, VideoRangeARGB, g.vY, g.v);
    // The order of G's terms (BT.709): on SSE2 it depends on the half-row.
    e.push_back({kOnSSE2, kRGB, kComplete, 16, VideoRangeARGB, 1, 16, -2, 3, -10, 0, 0, 30541,
                 33027, 33209});
    e.push_back(
        {kOnSSE2, kRGB, kShort, 16, VideoRangeARGB, 1, 16, -2, 3, -10, 0, 0, 30541, 33028, 33209});
    e.push_back(
        {kOnAVX2, kRGB, kAnyRun, 16, VideoRangeARGB, 1, 16, -2, 3, -10, 0, 0, 30541, 33028, 33209});
    // The same effect in the other direction at 10 bits: 537 on complete half-rows, 536 on short
    // ones and on AVX2.
    e.push_back(
        {kOnSSE2, kRGB, kComplete, 10, FullRangeARGB, 1, 16, 9, 13, 2, 0, 0, 551, 537, 599});
    e.push_back({kOnSSE2, kRGB, kShort, 10, FullRangeARGB, 1, 16, 9, 13, 2, 0, 0, 551, 536, 599});
    e.push_back({kOnAVX2, kRGB, kAnyRun, 10, FullRangeARGB, 1, 16, 9, 13, 2, 0, 0, 551, 536, 599});
    // Fused products (AVX2) against separately rounded ones (SSE2), BT.709.
    e.push_back(
        {kOnAVX2, kRGB, kAnyRun, 16, FullRangeARGB, 1, 16, -182, 0, 39, 0, 0, 15269, 3614, 6284});
    e.push_back(
        {kOnAVX2, kRGB, kAnyRun, 16, FullRangeARGB, 1, 16, -143, 0, -23, 0, 0, 6821, 13694, 12119});
    e.push_back(
        {kOnAVX2, kRGB, kAnyRun, 16, VideoRangeARGB, 1, 16, -222, 0, 20, 0, 0, 8293, 3180, 4352});
    // On SSE2 only the sample that shows the difference is pinned: R is 15268 here against 15269
    // on AVX2. The next two do the same for G, 13695 against 13694, and R, 8294 against 8293.
    e.push_back(
        {kOnSSE2, kRGB, kAnyRun, 16, FullRangeARGB, 1, 16, -182, 0, 39, 0, 0, 15268, kAny, kAny});
    e.push_back(
        {kOnSSE2, kRGB, kAnyRun, 16, FullRangeARGB, 1, 16, -143, 0, -23, 0, 0, kAny, 13695, kAny});
    e.push_back(
        {kOnSSE2, kRGB, kAnyRun, 16, VideoRangeARGB, 1, 16, -222, 0, 20, 0, 0, 8294, kAny, kAny});
    // Extreme chroma, every matrix, range and depth, both targets and layouts of ARGB.
    for (uint32_t bits : kOutputDepths)
        for (uint32_t coding : {FullRangeARGB, VideoRangeARGB})
            for (uint32_t matrix : {1u, 6u, 9u}) {
                const uint32_t m = maxSampleOf(bits);
                // Cb at its top and Cr at its bottom drive R to 0 and B to the maximum. G
                // subtracts both terms, and as Cr has the larger weight in G in all three
                // matrices, the negative Cr wins and G goes to the maximum too. The next example
                // mirrors this.
                e.push_back({kOnBoth, kRGB, kAnyRun, bits, coding, matrix, 16, 0, 32767, -32768, 0,
                             0, 0, m, m});
                e.push_back({kOnBoth, kRGB, kAnyRun, bits, coding, matrix, 16, 0, -32768, 32767, 0,
                             0, m, 0, 0});
            }
    // Y', Cb and Cr bytes, both targets and paths.
    const struct {
        int16_t v;
        uint32_t b;
    } ycc8[] = {{-32768, 0}, {-257, 0},  {-256, 0},  {-255, 1},  {-254, 1},  {-1, 128},   {0, 128},
                {1, 129},    {252, 254}, {253, 255}, {254, 255}, {255, 255}, {32767, 255}};
    for (const auto& y : ycc8)
        e.push_back({kOnBoth, kYCC, kAnyRun, 8, YCbCr, 1, 16, y.v, y.v, y.v, 0, 0, y.b, y.b, y.b});
    // Byte alpha: SSE2 on every path and AVX2 on short half-rows scale exactly;
    // AVX2 complete half-rows shift 16-bit alpha and saturate 8-bit alpha.
    const struct {
        uint16_t a;
        // exact16 truncates a x 255 / 65535, so 513 gives 1 while the shift gives 2. exact8 keeps
        // the low byte, so 300 gives 44. saturated8 packs the word as a signed value: 300 is
        // limited to 255, but 32768 and above count as negative and become 0.
        uint32_t exact16, shifted16, exact8, saturated8;
    } alpha8bit[] = {{0, 0, 0, 0, 0},
                     {1, 0, 0, 1, 1},
                     {255, 0, 0, 255, 255},
                     {256, 0, 1, 0, 255},
                     {257, 1, 1, 1, 255},
                     {300, 1, 1, 44, 255},
                     {511, 1, 1, 255, 255},
                     {512, 1, 2, 0, 255},
                     {513, 1, 2, 1, 255},
                     {514, 2, 2, 2, 255},
                     {32767, 127, 127, 255, 255},
                     {32768, 127, 128, 0, 0},
                     {65280, 254, 255, 0, 0},
                     {65534, 254, 255, 254, 0},
                     {65535, 255, 255, 255, 0}};
    for (const auto& a : alpha8bit)
        for (uint32_t coding : {YCbCr, FullRangeARGB}) {
            e.push_back({kOnSSE2, kAnyLayout, kAnyRun, 8, coding, 1, 16, 0, 0, 0, a.a, a.exact16,
                         kAny, kAny, kAny});
            e.push_back({kOnSSE2, kAnyLayout, kAnyRun, 8, coding, 1, 8, 0, 0, 0, a.a, a.exact8,
                         kAny, kAny, kAny});
            // Short half-rows on AVX2 share their expectations with SSE2, so only the two
            // complete-run entries that follow differ between the targets.
            e.push_back({kOnAVX2, kAnyLayout, kShort, 8, coding, 1, 16, 0, 0, 0, a.a, a.exact16,
                         kAny, kAny, kAny});
            e.push_back({kOnAVX2, kAnyLayout, kShort, 8, coding, 1, 8, 0, 0, 0, a.a, a.exact8, kAny,
                         kAny, kAny});
            e.push_back({kOnAVX2, kAnyLayout, kComplete, 8, coding, 1, 16, 0, 0, 0, a.a,
                         a.shifted16, kAny, kAny, kAny});
            e.push_back({kOnAVX2, kAnyLayout, kComplete, 8, coding, 1, 8, 0, 0, 0, a.a,
                         a.saturated8, kAny, kAny, kAny});
        }
    // ARGB bytes, grey. SSE2 on every path:
    const struct {
        uint32_t coding;
        int16_t vY;
        uint32_t v;
    } greySSE2[] = {
        {FullRangeARGB, -32768, 0},  {FullRangeARGB, -224, 0},   {FullRangeARGB, -223, 1},
        {FullRangeARGB, -5, 128},    {FullRangeARGB, -1, 130},   {FullRangeARGB, 0, 130},
        {FullRangeARGB, 213, 254},   {FullRangeARGB, 214, 255},  {FullRangeARGB, 32767, 255},
        {VideoRangeARGB, -32768, 0}, {VideoRangeARGB, -253, 2},  {VideoRangeARGB, -224, 16},
        {VideoRangeARGB, -5, 126},   {VideoRangeARGB, -1, 128},  {VideoRangeARGB, 0, 128},
        {VideoRangeARGB, 213, 235},  {VideoRangeARGB, 214, 235}, {VideoRangeARGB, 215, 236},
        {VideoRangeARGB, 219, 237},  {VideoRangeARGB, 233, 244}, {VideoRangeARGB, 247, 251},
        {VideoRangeARGB, 32767, 255}};
    for (const auto& g : greySSE2) grey(kOnSSE2, kAnyRun, 8, g.coding, g.vY, g.v);
    // AVX2: eight-pixel path, then one-pixel path.
    const struct {
        uint32_t coding;
        int16_t vY;
        // The two columns part where the exact result lies halfway between codes. Full range -151
        // gives 73 x 255 / 438 = 42.5, stored as 42 by the eight-pixel path and 43 by the
        // one-pixel path; video range -151 gives 73 / 2 + 16 = 52.5, stored as 52 and 53.
        uint32_t vector, perPixel;
    } greyAVX2[] = {{FullRangeARGB, -32768, 0, 0},   {FullRangeARGB, -224, 0, 0},
                    {FullRangeARGB, -223, 1, 1},     {FullRangeARGB, -151, 42, 43},
                    {FullRangeARGB, -5, 127, 128},   {FullRangeARGB, -1, 130, 130},
                    {FullRangeARGB, 0, 130, 130},    {FullRangeARGB, 213, 254, 254},
                    {FullRangeARGB, 214, 255, 255},  {FullRangeARGB, 32767, 255, 255},
                    {VideoRangeARGB, -32768, 0, 0},  {VideoRangeARGB, -253, 1, 1},
                    {VideoRangeARGB, -224, 16, 16},  {VideoRangeARGB, -223, 17, 17},
                    {VideoRangeARGB, -151, 52, 53},  {VideoRangeARGB, -5, 125, 126},
                    {VideoRangeARGB, -1, 127, 128},  {VideoRangeARGB, 0, 128, 128},
                    {VideoRangeARGB, 213, 234, 235}, {VideoRangeARGB, 214, 235, 235},
                    {VideoRangeARGB, 215, 236, 236}, {VideoRangeARGB, 32767, 255, 255}};
    for (const auto& g : greyAVX2) {
        grey(kOnAVX2, kComplete, 8, g.coding, g.vY, g.vector);
        grey(kOnAVX2, kShort, 8, g.coding, g.vY, g.perPixel);
    }
    return e;
}

// Each example fills a whole macroblock with one pixel's values; 16 columns
// put every pixel on complete half-rows, 5 columns on short ones.
TEST_P(Writer4444Int16, DocumentedExampleValues) {
    // Guards against the filters below rejecting everything, in which case the test would pass
    // without comparing a single sample.
    int checked = 0;
    for (const Example& x : Examples()) {
        if (!vintrel_test::inSet(x.targets, target())) continue;
        const bool argb = x.coding == FullRangeARGB || x.coding == VideoRangeARGB;
        // Skips examples whose layout does not match their own coding; those marked kAnyLayout
        // pass for either.
        if (!(x.layouts & (argb ? kRGB : kYCC))) continue;
        for (size_t cols : {16u, 5u}) {
            // Examples with kAnyRun are run at both widths, the others just at the width that
            // produces their path. Five columns never fill a half-row, so no pixel there takes the
            // complete path.
            if (!(x.runs & (cols == 16 ? kComplete : kShort))) continue;
            const Config c{target(), x.bits, x.coding, x.alphaBits, x.matrix};
            Input in(16, 16);
            // One loop serves samples and alpha because the plane, 16 rows with a stride of 16,
            // also holds 256 values. A uniform macroblock makes the result independent of block
            // order and addressing.
            for (int k = 0; k < 256; ++k) {
                in.s[0][k] = x.vY;
                in.s[1][k] = x.vCb;
                in.s[2][k] = x.vCr;
                in.alpha[k] = x.a;
            }
            const size_t rowBytes = 16 * 4 * vintrel::BytesPerSample(x.bits);
            GuardedImage got(rowBytes, 16, false, 16);
            GuardedImage want(rowBytes, 16, false, 16);
            RunKernel(c, got, cols, 16, 0, in);
            RunReference(c, want, cols, 16, 0, in);
            const uint32_t expect[4] = {x.wantA, x.c0, x.c1, x.c2};
            // The reference is held to the same literals as the kernel, so a mistake they have in
            // common cannot pass just because the two agree.
            for (const GuardedImage* img : {&got, &want})
                for (size_t r = 0; r < 16; ++r)
                    for (size_t col = 0; col < cols; ++col)
                        for (int k = 0; k < 4; ++k)
                            if (expect[k] != kAny) {
                                ASSERT_EQ(storedAt(*img, x.bits, r, col, k), expect[k])
                                    << Describe(c) << (img == &got ? " kernel" : " reference")
                                    << " cols " << cols << " sample " << k << " v " << x.vY << " "
                                    << x.vCb << " " << x.vCr << " a " << x.a;
                            }
            EXPECT_TRUE(got.untouchedOutside(cols * 4 * vintrel::BytesPerSample(x.bits), 16));
            ++checked;
        }
    }
    EXPECT_GT(checked, 0);
}

// A macroblock cut to 12 columns: columns 0-7 keep the complete macroblock's
// values, columns 8-11 take the short half-row's arithmetic.
TEST_P(Writer4444Int16, CutToTwelveColumnsSplitsThePaths) {
    const struct {
        OptimizationTarget target;
        uint32_t bits, coding;
        unsigned alphaBits;
        int16_t vY, vCb, vCr;
        uint16_t a;
        // Index of the sample to look at within the pixel: 0 is A, and 2 is G in the ARGB layouts.
        int sample;
        // Expected value in columns 0 to 7 and in columns 8 to 11. Equal values state that the
        // choice of path makes no difference for that kernel.
        uint32_t left, right;
    } cases[] = {
        // AVX2 bytes: 16-bit alpha 256 is 1 when shifted, 0 when scaled
        {AVX2, 8, YCbCr, 16, 0, 0, 0, 256, 0, 1, 0},
        {AVX2, 8, FullRangeARGB, 16, 0, 0, 0, 256, 0, 1, 0},
        // SSE2 ARGB words: G's order depends on the half-row (BT.709)
        {SSE2, 16, VideoRangeARGB, 16, -2, 3, -10, 0, 2, 33027, 33028},
        {SSE2, 10, FullRangeARGB, 16, 9, 13, 2, 0, 2, 537, 536},
        // AVX2 ARGB words: one order on every half-row
        {AVX2, 16, VideoRangeARGB, 16, -2, 3, -10, 0, 2, 33028, 33028},
        // SSE2 bytes: one arithmetic on every half-row
        {SSE2, 8, FullRangeARGB, 16, 0, 0, 0, 256, 0, 0, 0},
    };
    for (const auto& t : cases) {
        // Each target has cases of its own in the table, so neither instantiation runs empty.
        if (t.target != target()) continue;
        const Config c{t.target, t.bits, t.coding, t.alphaBits};
        Input in(16, 16);
        for (int k = 0; k < 256; ++k) {
            in.s[0][k] = t.vY;
            in.s[1][k] = t.vCb;
            in.s[2][k] = t.vCr;
            in.alpha[k] = t.a;
        }
        const size_t rowBytes = 16 * 4 * vintrel::BytesPerSample(t.bits);
        GuardedImage img(rowBytes, 16, true, 16);
        RunKernel(c, img, 12, 16, 0, in);
        // Every row is checked because the paths are chosen per half-row: the left half has all
        // eight pixels and the right half only four, in each of the 16 rows.
        for (size_t r = 0; r < 16; ++r)
            for (size_t col = 0; col < 12; ++col)
                ASSERT_EQ(storedAt(img, t.bits, r, col, t.sample), col < 8 ? t.left : t.right)
                    << Describe(c) << " row " << r << " col " << col;
        EXPECT_TRUE(img.untouchedOutside(12 * 4 * vintrel::BytesPerSample(t.bits), 16))
            << Describe(c);
    }
}

// --- the two targets ---------------------------------------------------------------

// AY'CbCr words agree exactly; AY'CbCr bytes agree in colour and differ in
// alpha only on complete half-rows (shifted 16-bit alpha at most one higher,
// saturated 8-bit alpha above 255); ARGB colour differs by at most one code
// value, ARGB alpha as for AY'CbCr.
TEST(Writer4444Int16CrossTarget, AVX2AgreesWithSSE2AsAllowed) {
    // This is a plain TEST that runs both targets itself, so it cannot rely on the fixture to
    // leave out a processor without AVX2.
    VINTREL_REQUIRE_AVX2();
    std::mt19937 rng(2);
    for (uint32_t bits : kOutputDepths)
        for (uint32_t coding : {YCbCr, FullRangeARGB, VideoRangeARGB})
            for (uint32_t matrix : {1u, 6u, 9u})
                for (unsigned alphaBits : {16u, 8u}) {
                    // The matrix plays no part in AY'CbCr output, so one pass is enough.
                    if (coding == YCbCr && matrix != 1) continue;
                    long colourDiffer = 0, alphaDiffer = 0, samples = 0;
                    for (int rep = 0; rep < 32; ++rep) {
                        // Every fourth macroblock is complete, and so are repetitions 15 and 31,
                        // which makes 10 of 32. The others take cuts from 2 to 15, so that short
                        // half-rows are compared as well.
                        const size_t cut = rep % 4 == 0 ? 16 : size_t(1 + rep % 16);
                        Input in(16, 16);
                        Fill(in, rng, alphaBits == 16);
                        const size_t rowBytes = 16 * 4 * vintrel::BytesPerSample(bits);
                        GuardedImage a(rowBytes, 16, false, 16), b(rowBytes, 16, false, 16);
                        // Both kernels get the same Input, so any difference comes from the
                        // arithmetic alone.
                        RunKernel({SSE2, bits, coding, alphaBits, matrix}, a, cut, 16, 0, in);
                        RunKernel({AVX2, bits, coding, alphaBits, matrix}, b, cut, 16, 0, in);
                        for (size_t r = 0; r < 16; ++r)
                            for (size_t col = 0; col < cut; ++col) {
                                // Judged per half: the left one is complete from cut 8 on, the
                                // right one only at cut 16. With cut 12, columns 0 to 7 count as
                                // complete and columns 8 to 11 as short.
                                const bool complete = col < 8 ? cut >= 8 : cut == 16;
                                const uint16_t av = in.alpha[r * 16 + col];
                                // AVX2 minus SSE2, so the sign tells which is higher; the shifted
                                // alpha may only be above the scaled one.
                                const int dA = int(storedAt(b, bits, r, col, 0)) -
                                               int(storedAt(a, bits, r, col, 0));
                                alphaDiffer += dA != 0;
                                // Where the alpha arithmetic is the same the values must match.
                                // What remains is bytes on complete half-rows: 16-bit alpha is
                                // tested below, while 8-bit alpha above 255 is only counted,
                                // because saturation can land far from the low byte, as with 300,
                                // which gives 255 against 44.
                                if (bits >= 9 || !complete || (alphaBits != 16 && av <= 255)) {
                                    ASSERT_EQ(dA, 0)
                                        << Describe({AVX2, bits, coding, alphaBits, matrix});
                                } else if (alphaBits == 16) {
                                    // Shifting divides by 256 where scaling divides by 257, so the
                                    // shifted result is equal or one higher: 256 gives 1 against
                                    // 0, and 65535 gives 255 on both.
                                    ASSERT_TRUE(dA == 0 || dA == 1) << av;
                                }
                                for (int k = 1; k < 4; ++k) {
                                    const int d = int(storedAt(b, bits, r, col, k)) -
                                                  int(storedAt(a, bits, r, col, k));
                                    ++samples;
                                    colourDiffer += d != 0;
                                    if (coding == YCbCr) {
                                        ASSERT_EQ(d, 0)
                                            << Describe({AVX2, bits, coding, alphaBits, matrix});
                                    } else {
                                        ASSERT_LE(std::abs(d), 1)
                                            << Describe({AVX2, bits, coding, alphaBits, matrix});
                                    }
                                }
                            }
                    }
                    // Printed for information; nothing is asserted on the counts. Reaching this
                    // point means that no colour sample was off by more than one.
                    if (coding != YCbCr)
                        std::cout << "[ count    ] bits " << bits << " coding " << coding
                                  << " matrix " << matrix << " alphaBits " << alphaBits << ": "
                                  << colourDiffer << " of " << samples
                                  << " colour samples differ by one, " << alphaDiffer
                                  << " alpha samples differ\n";
                }
}

// --- kernel choice, the codings without ARGB range, and calls that write nothing ---

TEST_P(Writer4444Int16, KernelChoiceOfWriteMacroblockInt16) {
    // The kernels are looked up but not called, so the view needs an address and no more than one
    // pixel of room.
    uint8_t dummy[8];
    for (uint32_t bits : kOutputDepths)
        for (uint32_t coding : {0u, 1u, 2u, 3u, 4u, 7u})
            for (unsigned alphaBits : {16u, 8u, 0u, 3u}) {
                const PixelBuffer v = MakeView(dummy, 64, 1, 1, 4, bits, coding);
                const bool argb = coding == FullRangeARGB || coding == VideoRangeARGB;
                // The depth selects between byte and word kernels, and anything but 16 in
                // alphaBits selects the 8-bit alpha kernels, including the odd values 0 and 3
                // tried here.
                const bool deep = bits >= 9, a16 = alphaBits == 16;
                namespace s = vintrel::sse2;
                namespace a = vintrel::avx2;
                // The expected kernel is written out by hand from the three conditions, so the
                // test does not depend on the chooser it examines.
                const auto wantS = argb ? (deep ? (a16 ? s::Write4444ARGBU16A16FromInt16
                                                       : s::Write4444ARGBU16A8FromInt16)
                                                : (a16 ? s::Write4444ARGBU8A16FromInt16
                                                       : s::Write4444ARGBU8A8FromInt16))
                                        : (deep ? (a16 ? s::Write4444AYCbCrU16A16FromInt16
                                                       : s::Write4444AYCbCrU16A8FromInt16)
                                                : (a16 ? s::Write4444AYCbCrU8A16FromInt16
                                                       : s::Write4444AYCbCrU8A8FromInt16));
                const auto wantA = argb ? (deep ? (a16 ? a::Write4444ARGBU16A16FromInt16
                                                       : a::Write4444ARGBU16A8FromInt16)
                                                : (a16 ? a::Write4444ARGBU8A16FromInt16
                                                       : a::Write4444ARGBU8A8FromInt16))
                                        : (deep ? (a16 ? a::Write4444AYCbCrU16A16FromInt16
                                                       : a::Write4444AYCbCrU16A8FromInt16)
                                                : (a16 ? a::Write4444AYCbCrU8A16FromInt16
                                                       : a::Write4444AYCbCrU8A8FromInt16));
                if (target() == SSE2) {
                    // On SSE2 the choice is checked twice: from the chooser directly and through a
                    // constructed writer, which also shows that the writer assigns that kernel to
                    // this operation.
                    EXPECT_EQ(s::SelectSlice4444Kernel2(v, alphaBits), wantS)
                        << bits << " " << coding;
                    vintrel::Slice4444MacroblockWriter<SSE2, float> ws(v, alphaBits, 16);
                    EXPECT_EQ(
                        vintrel_test::kernelOf(ws, vintrel::WriterOperation::WriteMacroblockInt16),
                        wantS)
                        << bits << " " << coding << " " << alphaBits;
                } else {
                    vintrel::Slice4444MacroblockWriter<AVX2, float> wa(v, alphaBits, 16);
                    EXPECT_EQ(
                        vintrel_test::kernelOf(wa, vintrel::WriterOperation::WriteMacroblockInt16),
                        wantA)
                        << bits << " " << coding << " " << alphaBits;
                }
            }
}

// The Y'CbCr codings other than YCbCr and unknown codings take the AY'CbCr
// kernels, so they store what YCbCr stores.
TEST_P(Writer4444Int16, OtherCodingsStoreAYCbCr) {
    std::mt19937 rng(3);
    for (uint32_t bits : kOutputDepths)
        for (uint32_t coding : {3u, 4u, 7u})
            for (size_t cut : {16u, 11u, 3u}) {
                // One input for both runs, so the coding is the only thing that differs between
                // the two images.
                Input in(16, 16);
                Fill(in, rng, true);
                const size_t rowBytes = 16 * 4 * vintrel::BytesPerSample(bits);
                GuardedImage a(rowBytes, 16, false, 16), b(rowBytes, 16, false, 16);
                RunKernel({target(), bits, YCbCr, 16}, a, cut, 16, 0, in);
                RunKernel({target(), bits, coding, 16}, b, cut, 16, 0, in);
                // The YCbCr image takes the place of the reference here, and an empty report means
                // that the two are identical over the full row width.
                EXPECT_EQ(FirstDifference(b, a, rowBytes, 16, {target(), bits, coding, 16},
                                          "cut " + std::to_string(cut)),
                          "")
                    << coding;
                EXPECT_TRUE(b.untouchedOutside(cut * 4 * vintrel::BytesPerSample(bits), 16));
            }
}

TEST_P(Writer4444Int16, CallsOutsideTheOperationWriteNothing) {
    std::mt19937 rng(1);
    for (uint32_t bits : kOutputDepths)
        for (uint32_t coding : {YCbCr, FullRangeARGB})
            for (unsigned alphaBits : {16u, 8u}) {
                const Config c{target(), bits, coding, alphaBits};
                Input in(48, 16);
                Fill(in, rng, alphaBits == 16);
                const size_t rowBytes = 48 * 4 * vintrel::BytesPerSample(bits);
                // The image is shared by all calls below and never reset, so every later check
                // also covers the calls before it.
                GuardedImage img(rowBytes, 16, false, 16);
                // a macroblock starting at the view's width, and one past it
                RunKernel(c, img, 16, 16, 1, in);
                RunKernel(c, img, 16, 16, 2, in);
                // Width 20 ends inside macroblock 1, which would be cut to four columns.
                // Macroblock 2 starts at column 32 and has none.
                RunKernel(c, img, 20, 16, 2, in);
                EXPECT_TRUE(img.untouchedOutside(0, 0)) << Describe(c);
                // a view without rows
                RunKernel(c, img, 16, 0, 0, in);
                EXPECT_TRUE(img.untouchedOutside(0, 0)) << Describe(c);
                // the operation on a reduced-size writer, every reduction
                for (uint32_t s : {1u, 2u, 3u}) {
                    // Macroblocks 0 and 1 of a 48 x 16 view would be written completely at full
                    // size, so only the reduction passed as s can be what stops the operation.
                    RunKernel(c, img, 48, 16, 0, in, s);
                    RunKernel(c, img, 48, 16, 1, in, s);
                    EXPECT_TRUE(img.untouchedOutside(0, 0)) << Describe(c) << " downscale " << s;
                }
            }
}

}  // namespace
