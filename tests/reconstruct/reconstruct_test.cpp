// SPDX-License-Identifier: BSD-2-Clause
// Full- and reduced-size reconstruction, once per target
// (Reconstruction.*/SSE2, .../AVX2): against plain scalar references of each
// target's arithmetic (exact match) over random, sparse and corner-row
// blocks; the numeric edge cases of the routines (zero scales, DC-only
// blocks, the 16-bit conversion and saturation, interlaced half size); the
// float routines against a double evaluation of the same bases; the
// constants and scan tables they use (ReducedBasis, ScanTables); and the two
// targets against each other (ReconstructionCrossTarget).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "decode/path_table.h"
#include "reconstruct/reconstruct.h"
#include "reconstruct/reduced_basis.h"
#include "platform/idct.h"
#include "support/idct_reference.h"
#include "support/kernel_harness.h"
#include "support/transform_order.h"

using vintrel_test::InTransformOrder;

namespace {

const char* Name(OptimizationTarget t) { return vintrel_test::targetName(t); }

// The common signature of the reconstruction routines: scan-order coefficients, number of blocks,
// 64 weights in raster order, output, quantisation scale, and whether the picture is progressive.
// One signature lets the tests choose a routine by size.
template <class Out>
using Routine = void (*)(const int16_t*, unsigned, const float*, Out*, float, bool);

// One target's routines and the transforms beneath them. RoutinesOf fills the struct by position,
// so a member added or moved here has to be added or moved there too; many share a type, and the
// compiler would not notice a swap.
struct Routines {
    OptimizationTarget target;
    Routine<float> full, half, quarter, eighth, eighthChroma;
    Routine<int16_t> halfInt16, quarterInt16, eighthInt16;
    // The transforms are here so that Reference can run the target's own on a block it has
    // dequantised itself. A mismatch then points at the dequantisation, the product order or the
    // layout.
    void (*idct)(const float*, float*);
    void (*idct16)(const int16_t*, int16_t*);
    void (*to4x4)(const int16_t*, int16_t*);
    void (*to2x2)(const int16_t*, int16_t*);
};

// Full-size reconstruction of scan-order blocks, the reduced routines' form.
template <class D>
void FullFromScanOrder(const int16_t* coefficients, unsigned n, const float* weights, float* out,
                       float qs, bool progressive) {
    // reconstructFullBlocks wants its coefficients in transform order. The conversion yields a
    // buffer of its own, so the caller's blocks are still intact when the reference reads them
    // afterwards.
    std::vector<int16_t> ordered = InTransformOrder(coefficients, n, progressive);
    D::reconstructFullBlocks(ordered.data(), n, weights, out, qs);
}

Routines RoutinesOf(OptimizationTarget target) {
    return vintrel::withPathTable(target, [target](auto dsp) -> Routines {
        using D = decltype(dsp);
        return {target,
                FullFromScanOrder<D>,
                D::reconstructHalfBlocks,
                D::reconstructQuarterBlocks,
                D::reconstructEighthBlocks,
                D::reconstructEighthChromaBlocks,
                D::reconstructHalfBlocksInt16,
                D::reconstructQuarterBlocksInt16,
                D::reconstructEighthBlocksInt16,
                D::InverseDCT8x8,
                D::InverseDCT8x8Int16,
                D::InverseDCT8x8To4x4,
                D::InverseDCT8x8To2x2};
    });
}

class Reconstruction : public vintrel_test::TargetTest {
protected:
    // This instance's routines.
    Routines routines() const { return RoutinesOf(target()); }
};
VINTREL_INSTANTIATE_TARGETS(Reconstruction);

// Copies the representation so that comparisons are exact: -0 and +0 differ here though == calls
// them equal. memcpy is the defined way to do this, unlike reading through a cast pointer.
uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Scale for a quantisation index: the index itself up to 128, then steps of 4. Index 129 gives 4 x
// 129 - 384 = 132, 255 gives 636, and 0 gives 0.
float QuantizationScale(unsigned index) {
    return float(index <= 128 ? int(index) : 4 * int(index) - 384);
}

// ---- Scalar references: the routines' arithmetic written out plainly ----

struct Reference {
    // The pointers are borrowed: scan is one of the library's tables and w the caller's 64
    // weights, which must outlive the Reference. The target decides product order, rounding and
    // the use of fused multiply-adds.
    OptimizationTarget target;
    const uint8_t* scan;
    const float* w;
    float qs;

    // weight x scale first, except where the AVX2 path forms coefficient x scale first.
    float dequantise(int16_t c, int raster, bool coefficientFirst) const {
        // Float products are rounded, so the grouping can show in the last bit once an
        // intermediate product needs more than 24 significant bits. Each path is therefore
        // modelled with its own order.
        if (coefficientFirst) return (float(c) * qs) * w[raster];
        return (w[raster] * qs) * float(c);
    }
    // Converts like the vector instructions, in double, where every float is exact. The nearest
    // mode splits off the floor and settles ties by its parity: 2.5 has floor 2, even, and stays
    // 2; 3.5 has floor 3, odd, and becomes 4; -2.7 has floor -3 and a remainder of 0.3, so it
    // becomes -3.
    static int16_t toInt16(float d, bool nearest) {
        double x = d;
        if (nearest) {
            const double f = std::floor(x), diff = x - f;
            x = diff > 0.5 ? f + 1 : diff < 0.5 ? f : (std::fmod(f, 2.0) == 0 ? f : f + 1);
        } else {
            x = std::trunc(x);
        }
        // The clamp has to precede the cast, because converting an out-of-range double to int16_t
        // is undefined. 40000 becomes 32767.
        return int16_t(std::clamp(x, -32768.0, 32767.0));
    }
    bool avx2() const { return target == AVX2; }

    // Dequantises one scan-order block into raster order and hands it to the transform given.
    // Callers pass the target's own transform to check the dequantisation alone, or the scalar
    // model to check the whole path.
    void full(const int16_t* c, float* out, void (*idct)(const float*, float*)) const {
        alignas(32) float block[64];
        for (int r = 0; r < 64; ++r) block[r] = dequantise(c[scan[r]], r, avx2());
        idct(block, out);
    }
    void halfInt16(const int16_t* c, bool progressive, int16_t* out, const Routines& t) const {
        // Only the 4x4 corner is filled; the zeros elsewhere are part of the transform's input.
        alignas(32) int16_t block[64] = {};
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k)
                block[8 * r + k] =
                    toInt16(dequantise(c[scan[8 * r + k]], 8 * r + k, avx2()), avx2());
        if (progressive) {
            t.to4x4(block, out);
        } else {
            alignas(32) int16_t i[64];
            t.idct16(block, i);
            // Output row k is row 2k of the 8x8 result (16 * k is its first sample), and each
            // horizontal pair is averaged with halves going up. Rows 1, 3, 5 and 7 are not read.
            for (int k = 0; k < 4; ++k)
                for (int j = 0; j < 4; ++j)
                    out[4 * k + j] = int16_t((i[16 * k + 2 * j] + i[16 * k + 2 * j + 1] + 1) >> 1);
        }
    }
    void quarterInt16(const int16_t* c, int16_t* out, const Routines& t) const {
        alignas(32) int16_t block[64] = {};
        // The raster positions of the 2x2 corner. Quarter size treats progressive and interlaced
        // blocks alike apart from the scan table, so there is no flag here.
        for (int raster : {0, 1, 8, 9})
            block[raster] = toInt16(dequantise(c[scan[raster]], raster, avx2()), avx2());
        t.to2x2(block, out);
    }
    // Unlike half and quarter size, eighth size uses weight x scale first and truncation on both
    // targets. Working in int leaves room for the + 4 at 32767, which gives 4096.
    int16_t eighthInt16(const int16_t* c) const {
        const int x = toInt16(dequantise(c[0], 0, false), false);
        return int16_t((x + 4) >> 3);
    }
    // Two passes over the 4x4 corner with the operations in each path's exact order. Float
    // addition is not associative and fma rounds once where a product and a sum round twice, so
    // regrouping any of these expressions would break the bit-for-bit match.
    void half(const int16_t* c, float* out) const {
        const auto& B = vintrel::halfSizeBasis;
        float D[4][4], T[4][4];
        for (int n = 0; n < 4; ++n)
            for (int j = 0; j < 4; ++j) D[n][j] = dequantise(c[scan[8 * n + j]], 8 * n + j, avx2());
        // The vertical pass: T[k][j] is output row k of column j. Frequencies 0 and 2 are summed
        // apart from 1 and 3 on both paths, and the two partial sums are added last.
        for (int k = 0; k < 4; ++k)
            for (int j = 0; j < 4; ++j) {
                if (avx2()) {
                    T[k][j] = std::fma(B[k][0], D[0][j], B[k][2] * D[2][j]) +
                              std::fma(B[k][1], D[1][j], B[k][3] * D[3][j]);
                } else {
                    T[k][j] = (B[k][0] * D[0][j] + B[k][2] * D[2][j]) +
                              (B[k][1] * D[1][j] + B[k][3] * D[3][j]);
                }
            }
        // The horizontal pass takes the frequencies in ascending order: a chain of fused
        // multiply-adds on AVX2, a left-to-right sum of rounded products on SSE2.
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k) {
                float o;
                if (avx2()) {
                    o = T[r][0] * B[k][0];
                    for (int n = 1; n < 4; ++n) o = std::fma(T[r][n], B[k][n], o);
                } else {
                    o = ((T[r][0] * B[k][0] + T[r][1] * B[k][1]) + T[r][2] * B[k][2]) +
                        T[r][3] * B[k][3];
                }
                out[4 * r + k] = o;
            }
    }
    void quarter(const int16_t* c, float* out) const {
        const auto& B = vintrel::quarterSizeBasis;
        float D[2][2], T[2][2];
        // At quarter size the float path forms weight x scale first on both targets, hence the
        // fixed false.
        for (int n = 0; n < 2; ++n)
            for (int j = 0; j < 2; ++j) D[n][j] = dequantise(c[scan[8 * n + j]], 8 * n + j, false);
        for (int k = 0; k < 2; ++k)
            for (int j = 0; j < 2; ++j) T[k][j] = B[k][0] * D[0][j] + B[k][1] * D[1][j];
        // The first pass above is plain arithmetic on both targets; a fused multiply-add enters
        // only here, on AVX2, around the already rounded product of the first term.
        for (int r = 0; r < 2; ++r)
            for (int k = 0; k < 2; ++k)
                out[2 * r + k] = avx2() ? std::fma(T[r][1], B[k][1], T[r][0] * B[k][0])
                                        : T[r][0] * B[k][0] + T[r][1] * B[k][1];
    }
    // One sample: the dequantised DC times the squared DC basis. AVX2 has one product order for
    // luma and chroma, while SSE2 multiplies the basis into the scaled weight for luma and applies
    // it last for chroma, so their last bits may differ.
    float eighth(const int16_t* c, bool luma) const {
        const float square = vintrel::dcBasis * vintrel::dcBasis;
        const float dc = float(c[0]);
        if (avx2()) return square * (dc * (qs * w[0]));
        if (luma) return ((w[0] * qs) * square) * dc;
        return (dc * (w[0] * qs)) * square;
    }
};

// ---- Random inputs ----

struct Case {
    bool progressive;
    unsigned blockCount;
    // The index drawn for the case. When the scale below is an odd one the two do not belong
    // together, so the tests read the scale.
    unsigned quantizationIndex;
    float scale;  // the index's scale, or an odd one that shows product orders
    std::vector<float> weights;
    std::vector<int16_t> coefficients;  // 64 per block, whatever the size
};

// Draws the cases from the seed alone, so a test sees the same ones on each run. Coefficients are
// always made for full 64-value blocks; Layout cuts them down for the smaller sizes.
std::vector<Case> RandomCases(unsigned seed, int count) {
    std::mt19937 rng(seed);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<Case> cases;
    for (int k = 0; k < count; ++k) {
        Case c;
        c.progressive = k % 2 == 0;
        c.blockCount = unsigned(uniform(1, 4));
        // One case in four comes from the upper range of indices, where the scale grows by 4.
        // Index 0 is not drawn here and has a test of its own.
        c.quantizationIndex = unsigned(uniform(0, 3) == 0 ? uniform(129, 255) : uniform(1, 128));
        // Every fifth case takes an odd scale from 129 to 1023; the | 1 turns 500 into 501. 1023 x
        // 32767 is above 2^24, so float(c) * qs is then rounded and a wrong product order becomes
        // visible.
        c.scale =
            k % 5 == 4 ? float(uniform(129, 1023) | 1) : QuantizationScale(c.quantizationIndex);
        c.weights.resize(64);
        // Weights are multiples of 1/8 from 0.125 to 31.875, exact in float and short enough that
        // weight x scale is exact too for the scales drawn here.
        for (float& w : c.weights) w = float(uniform(1, 255)) * 0.125f;
        // k / 2 changes every second case while progressive alternates with each, so both picture
        // types meet all four amplitudes.
        const int amplitude = std::vector<int>{4, 64, 2048, 32767}[size_t(k / 2) % 4];
        c.coefficients.resize(64 * c.blockCount);
        for (auto& v : c.coefficients) v = int16_t(uniform(-amplitude, amplitude));
        cases.push_back(std::move(c));
    }
    return cases;
}

// The coefficient layout of one size: blocks `stride` apart (64 for
// interlaced pictures and at full size, else 64 >> 2s), the first values of
// each 64-value block of the case.
std::vector<int16_t> Layout(const Case& c, unsigned s) {
    // For four blocks at quarter size this gives 16 values for a progressive case and 256 for an
    // interlaced one.
    const size_t stride = (!c.progressive || s == 0) ? 64 : 64u >> (2 * s);
    std::vector<int16_t> out(stride * c.blockCount);
    for (unsigned b = 0; b < c.blockCount; ++b)
        std::copy_n(c.coefficients.begin() + 64 * b, stride, out.begin() + stride * b);
    return out;
}

// A buffer of n elements with 16 more behind them, all set to the guard value, so a write past the
// end shows as a changed guard.
template <class T>
std::vector<T> Guarded(size_t n, T guard) {
    return std::vector<T>(n + 16, guard);
}

// ---- Tests ----

TEST(ReducedBasis, ConstantsHaveTheirBitPatterns) {
    EXPECT_EQ(Bits(vintrel::dcBasis), 0x3eb504f3u);
    // The square comes out one step below 1/8, which would be 0x3e000000. This is why flat blocks
    // at reduced size land just under the round number, 127.999992 for 128.
    EXPECT_EQ(Bits(vintrel::dcBasis * vintrel::dcBasis), 0x3dffffffu);
    // Equal magnitudes with one negative sign: the two samples are the scaled sum and the scaled
    // difference of the two frequencies.
    const uint32_t quarter[4] = {0x3eb504f3, 0x3eb504f3, 0x3eb504f3, 0xbeb504f3};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Bits(vintrel::quarterSizeBasis[i / 2][i % 2]), quarter[i]) << i;
    // Rows are output samples, columns frequencies. Values that ideal cosines would make equal in
    // magnitude differ in their last digits, such as 0x3e43ef15 and 0xbe43ef25. The exact-match
    // tests depend on these very bits, so the constants must not be recomputed or evened out.
    const uint32_t half[16] = {0x3eb504f3, 0x3eec835e, 0x3eb504f3, 0x3e43ef15,
                               0x3eb504f3, 0x3e43ef15, 0xbeb504f3, 0xbeec835e,
                               0x3eb504f3, 0xbe43ef18, 0xbeb504f1, 0x3eec835f,
                               0x3eb504f3, 0xbeec8360, 0x3eb504f7, 0xbe43ef25};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(Bits(vintrel::halfSizeBasis[i / 4][i % 4]), half[i]) << i;
}

// The tables as the bitstream defines them (the interlaced one is built from
// the progressive one, so both are written out here).
TEST(ScanTables, AreTheBitstreamsTables) {
    // Indexed by raster position, giving the scan position. Entry 8 is 2: the coefficient at row
    // 1, column 0 comes third in the progressive scan.
    const uint8_t progressive[64] = {
        0,  1,  4,  5,  16, 17, 21, 22, 2,  3,  6,  7,  18, 20, 23, 28, 8,  9,  12, 13, 19, 24,
        27, 29, 10, 11, 14, 15, 25, 26, 30, 31, 32, 33, 37, 38, 45, 46, 53, 54, 34, 36, 39, 44,
        47, 52, 55, 60, 35, 40, 43, 48, 51, 56, 59, 61, 41, 42, 49, 50, 57, 58, 62, 63};
    const uint8_t interlaced[64] = {0,  2,  8,  10, 32, 34, 35, 41, 1,  3,  9,  11, 33, 36, 40, 42,
                                    4,  6,  12, 14, 37, 39, 43, 49, 5,  7,  13, 15, 38, 44, 48, 50,
                                    16, 18, 19, 25, 45, 47, 51, 57, 17, 20, 24, 26, 46, 52, 56, 58,
                                    21, 23, 27, 30, 53, 55, 59, 62, 22, 28, 29, 31, 54, 60, 61, 63};
    for (int r = 0; r < 64; ++r) {
        EXPECT_EQ(vintrel::inverseProgressiveScan[r], progressive[r]) << r;
        EXPECT_EQ(vintrel::inverseInterlacedScan[r], interlaced[r]) << r;
    }
}

TEST(ScanTables, CornersHoldTheFirstScanPositions) {
    for (const uint8_t* scan : {vintrel::inverseProgressiveScan, vintrel::inverseInterlacedScan}) {
        // Each scan position must turn up once, so that no coefficient is lost or read twice.
        bool seen[64] = {};
        for (int r = 0; r < 64; ++r) seen[scan[r]] = true;
        for (bool b : seen) EXPECT_TRUE(b);
        // The n x n corner must hold exactly the scan positions 0 to n * n - 1, in whatever order.
        // The packed layouts of 1, 4 and 16 values per block rest on this: the first values of a
        // block are the ones its reduced size needs.
        for (int n : {1, 2, 4}) {
            std::vector<int> corner;
            for (int r = 0; r < n; ++r)
                for (int c = 0; c < n; ++c) corner.push_back(scan[8 * r + c]);
            std::sort(corner.begin(), corner.end());
            for (int i = 0; i < n * n; ++i) EXPECT_EQ(corner[size_t(i)], i);
        }
    }
    // The interlaced table is the progressive one transposed: entry 1 (row 0, column 1) equals
    // progressive entry 8 (row 1, column 0), both 2.
    for (int r = 0; r < 64; ++r)
        EXPECT_EQ(vintrel::inverseInterlacedScan[r],
                  vintrel::inverseProgressiveScan[(r % 8) * 8 + r / 8]);
}

// Every routine of every target equals its scalar reference exactly, over
// random blocks, weights and scales, progressive and interlaced layouts,
// and writes nothing past its blocks.
TEST_P(Reconstruction, EveryRoutineMatchesItsScalarReference) {
    const float kFloatGuard = -12345.0f;
    const int16_t kIntGuard = 0x7a7a;
    const Routines t = routines();
    // The target is part of the seed, so the two instances draw different cases. Comparing the
    // targets on equal input is left to ReconstructionCrossTarget.
    for (const Case& c : RandomCases(100 + unsigned(t.target), 1200)) {
        const float qs = c.scale;
        const Reference ref{
            t.target,
            c.progressive ? vintrel::inverseProgressiveScan : vintrel::inverseInterlacedScan,
            c.weights.data(), qs};
        const std::string where =
            std::string(Name(t.target)) + (c.progressive ? " progressive" : " interlaced") +
            " scale " + std::to_string(c.scale) + " blocks " + std::to_string(c.blockCount);
        const unsigned n = c.blockCount;
        {  // full size
            const auto in = Layout(c, 0);
            auto out = Guarded<float>(64 * n, kFloatGuard);
            t.full(in.data(), n, c.weights.data(), out.data(), qs, c.progressive);
            for (unsigned b = 0; b < n; ++b) {
                alignas(32) float expected[64];
                // With the target's own transform on both sides, a mismatch here comes from the
                // dequantisation, the scan order or the block offsets.
                ref.full(in.data() + 64 * b, expected, t.idct);
                ASSERT_EQ(0, std::memcmp(expected, out.data() + 64 * b, sizeof expected))
                    << where << " full";
            }
            for (size_t i = 64 * n; i < out.size(); ++i) ASSERT_EQ(out[i], kFloatGuard) << where;
        }
        for (unsigned s = 1; s <= 3; ++s) {
            const auto in = Layout(c, s);
            // 64 for an interlaced case, otherwise 16, 4 or 1. The reference is given the start of
            // each block at this distance.
            const size_t stride = in.size() / n;
            const unsigned per = 64u >> (2 * s);
            auto outF = Guarded<float>(per * n, kFloatGuard);
            auto outC = Guarded<float>(per * n, kFloatGuard);
            auto outI = Guarded<int16_t>(per * n, kIntGuard);
            const Routine<float> fr = s == 1 ? t.half : s == 2 ? t.quarter : t.eighth;
            const Routine<int16_t> ir = s == 1   ? t.halfInt16
                                        : s == 2 ? t.quarterInt16
                                                 : t.eighthInt16;
            fr(in.data(), n, c.weights.data(), outF.data(), qs, c.progressive);
            ir(in.data(), n, c.weights.data(), outI.data(), qs, c.progressive);
            // The separate chroma routine exists at eighth size only; at the other sizes outC
            // keeps its guard values and is not looked at.
            if (s == 3)
                t.eighthChroma(in.data(), n, c.weights.data(), outC.data(), qs, c.progressive);
            for (unsigned b = 0; b < n; ++b) {
                const int16_t* block = in.data() + stride * b;
                // Room for the largest reduced block, the 16 samples of half size; the smaller
                // sizes fill the front.
                float ef[16];
                int16_t ei[16];
                if (s == 1) {
                    ref.half(block, ef);
                    ref.halfInt16(block, c.progressive, ei, t);
                } else if (s == 2) {
                    ref.quarter(block, ef);
                    ref.quarterInt16(block, ei, t);
                } else {
                    ef[0] = ref.eighth(block, true);
                    ei[0] = ref.eighthInt16(block);
                    // Luma and chroma are checked against their own product orders, so exchanging
                    // the two SSE2 routines would be noticed wherever the last bit differs.
                    ASSERT_EQ(Bits(ref.eighth(block, false)), Bits(outC[b]))
                        << where << " eighth chroma";
                }
                for (unsigned i = 0; i < per; ++i) {
                    ASSERT_EQ(Bits(ef[i]), Bits(outF[per * b + i]))
                        << where << " s " << s << " float sample " << i;
                    ASSERT_EQ(ei[i], outI[per * b + i])
                        << where << " s " << s << " int16 sample " << i;
                }
            }
            // The three buffers have the same length, so one loop covers their guards.
            for (size_t i = per * n; i < outF.size(); ++i) {
                ASSERT_EQ(outF[i], kFloatGuard) << where;
                ASSERT_EQ(outI[i], kIntGuard) << where;
                if (s == 3) {
                    ASSERT_EQ(outC[i], kFloatGuard) << where;
                }
            }
        }
    }
}

// Blocks of the shapes real frames are full of (only the DC, only the 4x4
// low-frequency corner, only a first row or column, a single coefficient
// just outside the corner), with weights and scales that include zero and
// negative coefficients (whose zero products are -0): every shape gives bit
// for bit the scalar model of the dequantised block's float transform,
// through both entry points, and the two paths agree.
// Sparse and dense coefficient blocks of every shape: calls f(k, progressive,
// scan, n, qs, weights, amplitude, in) for each case.
template <typename F>
void ForEachSparseCase(F&& f) {
    std::mt19937 rng(77);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // kShapes is the number of shapes and must stay last. kDense has no case of its own in the
    // switch and falls to the default.
    enum Shape { kZero, kDC, kCorner, kCorner2, kRow0, kColumn0, kOutside, kDense, kShapes };
    for (int k = 0; k < 4000; ++k) {
        const bool progressive = k % 2 == 0;
        const uint8_t* scan =
            progressive ? vintrel::inverseProgressiveScan : vintrel::inverseInterlacedScan;
        const unsigned n = unsigned(uniform(1, 4));
        // Every 17th case has scale 0, where negative coefficients give products of -0 that must
        // come out with the model's sign.
        const float qs = k % 17 == 3 ? 0.0f : QuantizationScale(unsigned(uniform(1, 255)));
        std::vector<float> weights(64);
        for (float& w : weights) w = float(uniform(1, 255)) * 0.125f;
        // A zero weight somewhere, and every 29th case one on the DC: nonzero coefficients may
        // thus dequantise to zero, so a shape judged from the coefficients and one judged from the
        // products differ.
        if (k % 13 == 5) weights[size_t(uniform(0, 63))] = 0.0f;
        if (k % 29 == 7) weights[0] = 0.0f;
        // The amplitude changes every third case, out of step with the picture type and the
        // shapes, so the combinations vary over the run.
        const int amplitude = std::vector<int>{1, 40, 2000, 32767}[size_t(k / 3) % 4];
        std::vector<int16_t> in(64 * n, 0);
        for (unsigned b = 0; b < n; ++b) {
            int16_t* c = in.data() + 64 * b;
            // Addresses a coefficient by row and column although the buffer is in scan order.
            auto at = [&](int row, int column) -> int16_t& { return c[scan[8 * row + column]]; };
            auto value = [&] { return int16_t(uniform(-amplitude, amplitude)); };
            // Adding b gives neighbouring blocks of one call different shapes, so a kernel chosen
            // for several blocks together meets mixed input.
            switch (Shape((k + int(b)) % kShapes)) {
                case kZero: break;
                case kDC: c[0] = value(); break;
                case kCorner:
                    // The first 16 scan positions are the 4x4 corner in both scans, as the
                    // ScanTables test checks.
                    for (int i = 0; i < 16; ++i) c[i] = value();
                    break;
                case kCorner2: at(0, 0) = value(), at(1, 1) = value(), at(3, 2) = value(); break;
                case kRow0:
                    for (int u = 0; u < 8; ++u) at(0, u) = value();
                    break;
                case kColumn0:
                    for (int v = 0; v < 8; ++v) at(v, 0) = value();
                    break;
                // Scan positions from 16 on lie outside the corner, so a single coefficient there
                // must keep the block off any shortcut for corner-only blocks.
                case kOutside: c[0] = value(), c[uniform(16, 63)] = value(); break;
                default:
                    for (int i = 0; i < 64; ++i) c[i] = value();
            }
            // Always negative and never zero: 0 becomes -1 and 32767 becomes -32768, which still
            // fits. In these cases even a kZero block carries a DC.
            if (k % 7 == 2) c[0] = int16_t(-std::abs(int(c[0])) - 1);  // negative DC
        }
        f(k, progressive, scan, n, qs, weights, amplitude, in);
    }
}

// Full-size reconstruction of n blocks, prepared, rescaled from weights
// prepared for another scale (as a slice after one of another quantisation
// index takes them) and in one call, equals the scalar model of the float
// transform bit for bit, and writes nothing past the blocks.
void ExpectFullSizeMatchesTheModel(const Routines& t, const uint8_t* scan,
                                   const std::vector<float>& weights, float qs,
                                   const std::vector<int16_t>& in, unsigned n, bool progressive,
                                   const std::string& what) {
    const Reference ref{t.target, scan, weights.data(), qs};
    auto prepared = Guarded<float>(64 * n, -7.0f);
    auto rescaled = Guarded<float>(64 * n, -7.0f);
    auto plain = Guarded<float>(64 * n, -7.0f);
    vintrel::FullSizeWeights fw, other;
    std::vector<int16_t> ordered = InTransformOrder(in.data(), n, progressive);
    std::vector<int16_t> again = ordered;
    // Another scale of each kind: whole, fractional, zero.
    const float otherScale = qs == 0.0f ? 2.5f : qs == 2.5f ? 7.0f : 0.0f;
    vintrel::withPathTable(t.target, [&](auto dsp) {
        using D = decltype(dsp);
        D::prepareFullSizeWeights(weights.data(), qs, fw);
        D::reconstructFullBlocksPrepared(ordered.data(), n, fw, prepared.data());
        D::prepareFullSizeWeights(weights.data(), otherScale, other);
        D::rescaleFullSizeWeights(weights.data(), qs, other);
        D::reconstructFullBlocksPrepared(again.data(), n, other, rescaled.data());
    });
    // The slice's buffer stays zero between slices: what was read is cleared.
    ASSERT_EQ(ordered, std::vector<int16_t>(ordered.size(), 0)) << what;
    ASSERT_EQ(0, std::memcmp(prepared.data(), rescaled.data(), prepared.size() * sizeof(float)))
        << what << ", rescaled from scale " << otherScale;
    t.full(in.data(), n, weights.data(), plain.data(), qs, progressive);
    for (unsigned b = 0; b < n; ++b) {
        alignas(32) float expected[64];
        ref.full(in.data() + 64 * b, expected, vintrel_test::ModelInverseDCT8x8);
        const std::string where = what + " block " + std::to_string(b);
        ASSERT_EQ(0, std::memcmp(expected, prepared.data() + 64 * b, sizeof expected)) << where;
        ASSERT_EQ(0, std::memcmp(expected, plain.data() + 64 * b, sizeof expected)) << where;
    }
    for (size_t i = 64 * n; i < prepared.size(); ++i) {
        ASSERT_EQ(prepared[i], -7.0f);
        ASSERT_EQ(plain[i], -7.0f);
    }
}

TEST_P(Reconstruction, SparseBlocksMatchTheFullTransform) {
    ForEachSparseCase([&](int k, bool progressive, const uint8_t* scan, unsigned n, float qs,
                          const std::vector<float>& weights, int, const std::vector<int16_t>& in) {
        // An ASSERT inside the helper returns from the helper alone. Without this check the
        // remaining cases would still run after the first failure.
        if (HasFatalFailure()) return;
        const Routines t = routines();
        ExpectFullSizeMatchesTheModel(t, scan, weights, qs, in, n, progressive,
                                      std::string(Name(t.target)) + " case " + std::to_string(k));
    });
}

// The slice's entry, one macroblock at a time: 4 luma blocks and 2 or 4
// blocks of each of Cb and Cr, each of any shape (so that a group's blocks
// take the kernel of the widest among them), luma and chroma weights apart.
// Every block equals the scalar model bit for bit, and every coefficient is
// zero afterwards.
TEST_P(Reconstruction, MacroblockEntryMatchesTheModelAndLeavesZeros) {
    std::mt19937 rng(91);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int k = 0; k < 1500; ++k) {
        const bool progressive = k % 2 == 0;
        const unsigned nc = (k / 2) % 2 ? 4 : 2;
        const uint8_t* scan =
            progressive ? vintrel::inverseProgressiveScan : vintrel::inverseInterlacedScan;
        const float qs = k % 23 == 4 ? 0.0f : QuantizationScale(unsigned(uniform(1, 255)));
        std::vector<float> lumaWeights(64), chromaWeights(64);
        for (float& w : lumaWeights) w = float(uniform(1, 255)) * 0.125f;
        for (float& w : chromaWeights) w = float(uniform(1, 255)) * 0.125f;
        if (k % 19 == 3) chromaWeights[size_t(uniform(0, 63))] = 0.0f;
        // Scan-order blocks: Y, then Cb, then Cr; a shape per block drawn
        // from the DC alone to dense, most of them sparse.
        const unsigned blocks = 4 + 2 * nc;
        std::vector<int16_t> in(64 * blocks, 0);
        const int amplitude = k % 5 == 0 ? 2000 : 60;
        for (unsigned b = 0; b < blocks; ++b) {
            int16_t* c = in.data() + 64 * b;
            const int reach = std::vector<int>{1, 1, 2, 4, 8, 16, 64}[size_t(uniform(0, 6))];
            for (int i = 0; i < reach; ++i)
                if (i == 0 || uniform(0, 2) == 0) c[i] = int16_t(uniform(-amplitude, amplitude));
            if (k % 3 == 0 && uniform(0, 3) == 0) {  // one row or column of the corner
                for (int j = 0; j < 4; ++j)
                    c[scan[uniform(0, 1) ? 8 * j : j]] = int16_t(uniform(-9, 9));
            }
        }
        std::vector<int16_t> ordered = InTransformOrder(in.data(), blocks, progressive);
        std::vector<float> out(64 * blocks, -7.0f);
        vintrel::withPathTable(target(), [&](auto dsp) {
            using D = decltype(dsp);
            vintrel::FullSizeWeights luma, chroma;
            D::prepareFullSizeWeights(lumaWeights.data(), qs, luma);
            D::prepareFullSizeWeights(chromaWeights.data(), qs, chroma);
            D::reconstructFullMacroblock(
                ordered.data(), ordered.data() + 4 * 64, ordered.data() + (4 + nc) * 64, nc, luma,
                chroma, out.data(), out.data() + 4 * 64, out.data() + (4 + nc) * 64);
        });
        const std::string what = std::string(Name(target())) + " case " + std::to_string(k);
        ASSERT_EQ(ordered, std::vector<int16_t>(ordered.size(), 0)) << what;
        for (unsigned b = 0; b < blocks; ++b) {
            const Reference ref{target(), scan, b < 4 ? lumaWeights.data() : chromaWeights.data(),
                                qs};
            alignas(32) float expected[64];
            ref.full(in.data() + 64 * b, expected, vintrel_test::ModelInverseDCT8x8);
            ASSERT_EQ(0, std::memcmp(expected, out.data() + 64 * b, sizeof expected))
                << what << " block " << b;
        }
    }
}

// The product orders agree while |scale x c| < 2^24, always true here except
// for the largest amplitudes with the largest scales.
TEST(ReconstructionCrossTarget, AVX2SparseBlocksMatchSSE2BelowTwoToThe24) {
    VINTREL_REQUIRE_AVX2();
    ForEachSparseCase([&](int k, bool progressive, const uint8_t*, unsigned n, float qs,
                          const std::vector<float>& weights, int amplitude,
                          const std::vector<int16_t>& in) {
        if (::testing::Test::HasFatalFailure() || amplitude * double(qs) >= 16777216.0) return;
        std::vector<float> a(64 * n), b(64 * n);
        std::vector<int16_t> forSSE2 = InTransformOrder(in.data(), n, progressive),
                             forAVX2 = forSSE2;
        vintrel::PathTable<SSE2>::reconstructFullBlocks(forSSE2.data(), n, weights.data(), a.data(),
                                                        qs);
        vintrel::PathTable<AVX2>::reconstructFullBlocks(forAVX2.data(), n, weights.data(), b.data(),
                                                        qs);
        ASSERT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof(float))) << "case " << k;
    });
}

// Blocks whose coefficients lie in rows 0 and 1 of the 4x4 corner (the
// commonest shapes of lightly coded pictures, which take a shortened first
// pass), one coefficient or many, with whole scales (products formed as
// integers) and others (float products), against the scalar model, both scan
// orders, both paths and entry points.
TEST_P(Reconstruction, CornerRowsMatchTheFullTransform) {
    std::mt19937 rng(31);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // 32767 is the largest whole scale that fits a signed 16-bit integer and 40000 lies beyond it,
    // while 2.5 is not whole; the list so covers both sides of the choice between integer and
    // float products.
    const float scales[] = {1.0f, 7.0f, 128.0f, 636.0f, 1023.0f, 32767.0f, 2.5f, 40000.0f};
    const int amplitudes[] = {1, 40, 32767};
    struct Shape {
        int rows, columns;  // coefficients drawn in rows [0, rows), columns [0, columns)
        bool single;        // one coefficient at a random place of that area
    };
    // One row of 2 or 4 columns, two rows of 2 or 4 columns, and a lone coefficient within two
    // rows or within one.
    const Shape shapes[] = {{1, 2, false}, {1, 4, false}, {2, 2, false},
                            {2, 4, false}, {2, 4, true},  {1, 4, true}};
    for (bool progressive : {true, false}) {
        const uint8_t* scan =
            progressive ? vintrel::inverseProgressiveScan : vintrel::inverseInterlacedScan;
        for (float qs : scales)
            for (int amplitude : amplitudes)
                for (const Shape& shape : shapes) {
                    const unsigned n = 4;
                    std::vector<float> weights(64);
                    for (float& w : weights) w = float(uniform(1, 255)) * 0.125f;
                    std::vector<int16_t> in(64 * n, 0);
                    for (unsigned b = 0; b < n; ++b) {
                        int16_t* c = in.data() + 64 * b;
                        auto value = [&] { return int16_t(uniform(-amplitude, amplitude)); };
                        // The single coefficient may be drawn as 0, and then the block is empty.
                        if (shape.single)
                            c[scan[8 * uniform(0, shape.rows - 1) +
                                   uniform(0, shape.columns - 1)]] = value();
                        else
                            for (int r = 0; r < shape.rows; ++r)
                                for (int j = 0; j < shape.columns; ++j)
                                    c[scan[8 * r + j]] = value();
                        // Block 1 always has a nonzero coefficient in the last row and column of
                        // its area, at the negative end of the range. At amplitude 1 a random draw
                        // would leave that place zero a third of the time.
                        if (b == 1)
                            c[scan[8 * (shape.rows - 1) + shape.columns - 1]] = int16_t(-amplitude);
                    }
                    const Routines t = routines();
                    ExpectFullSizeMatchesTheModel(
                        t, scan, weights, qs, in, n, progressive,
                        std::string(Name(t.target)) +
                            (progressive ? " progressive" : " interlaced") + " scale " +
                            std::to_string(qs) + " amplitude " + std::to_string(amplitude) +
                            " shape " + std::to_string(shape.rows) + "x" +
                            std::to_string(shape.columns));
                    // Leaves all the loops at the first failing combination, whose parameters are
                    // in the message.
                    if (HasFatalFailure()) return;
                }
    }
}

// Both targets give the same full-size samples while |scale x c| stays below
// 2^24; above it the two product orders may differ in the last bit, each
// path following its own order (checked by the reference test).
TEST(ReconstructionCrossTarget, AVX2FullSizeAgreesWithSSE2BelowTwoToThe24) {
    VINTREL_REQUIRE_AVX2();
    std::mt19937 rng(5);
    for (unsigned qi : {1u, 7u, 128u, 129u, 200u, 255u}) {
        const float qs = QuantizationScale(qi);
        const int limit = std::min(32767, int((16777215.0 / qs)));
        std::uniform_int_distribution<int> dist(-limit, limit);
        for (int k = 0; k < 300; ++k) {
            std::vector<int16_t> in(256);
            for (auto& v : in) v = int16_t(dist(rng));
            std::vector<float> weights(64);
            for (float& w : weights)
                w = float(std::uniform_int_distribution<int>(1, 255)(rng)) * 0.125f;
            float a[256], b[256];
            for (bool progressive : {true, false}) {
                std::vector<int16_t> forSSE2 = InTransformOrder(in.data(), 4, progressive),
                                     forAVX2 = forSSE2;
                vintrel::PathTable<SSE2>::reconstructFullBlocks(forSSE2.data(), 4, weights.data(),
                                                                a, qs);
                vintrel::PathTable<AVX2>::reconstructFullBlocks(forAVX2.data(), 4, weights.data(),
                                                                b, qs);
                ASSERT_EQ(0, std::memcmp(a, b, sizeof a)) << "qi " << qi;
                // Half size: the same up to the fused multiply-adds, relative
                // to the largest dequantised value.
                const double peak = double(limit) * qs * 32;
                vintrel::PathTable<SSE2>::reconstructHalfBlocks(in.data(), 4, weights.data(), a, qs,
                                                                progressive);
                vintrel::PathTable<AVX2>::reconstructHalfBlocks(in.data(), 4, weights.data(), b, qs,
                                                                progressive);
                for (int i = 0; i < 64; ++i) ASSERT_NEAR(a[i], b[i], peak * 1e-6);
            }
        }
    }
    // Above 2^24 the orders can differ. The decoder's scales above 128 are
    // multiples of 4, so for them scale x c stays exact; an odd scale shows it.
    const float w = 255 * 0.125f, qs = 635.0f;
    bool differs = false;
    for (int c = 26380; c <= 32767 && !differs; ++c)
        differs = (w * qs) * float(c) != (float(c) * qs) * w;
    EXPECT_TRUE(differs);
}

// Full size against a double evaluation of dequantisation and transform.
TEST_P(Reconstruction, FullSizeIsTheInverseDCTOfTheDequantisedBlock) {
    const Routines t = routines();
    for (const Case& c : RandomCases(300, 200)) {
        const float qs = c.scale;
        // Coefficients stay in scan order, and the table finds the one that belongs to each raster
        // position.
        const uint8_t* scan =
            c.progressive ? vintrel::inverseProgressiveScan : vintrel::inverseInterlacedScan;
        std::vector<float> out(64 * c.blockCount);
        t.full(c.coefficients.data(), c.blockCount, c.weights.data(), out.data(), qs,
               c.progressive);
        for (unsigned b = 0; b < c.blockCount; ++b) {
            // The peak begins at 1 so that the allowed error does not shrink to nothing for an
            // empty block.
            double block[64], f[64], peak = 1;
            for (int r = 0; r < 64; ++r) {
                // The reference works in double throughout and follows neither path's product
                // order, so it is compared within a tolerance relative to the block's largest
                // value.
                block[r] = double(c.coefficients[64 * b + scan[r]]) * c.weights[size_t(r)] * qs;
                peak = std::max(peak, std::fabs(block[r]));
            }
            vintrel_test::ReferenceInverseDCT(block, f);
            for (int i = 0; i < 64; ++i)
                ASSERT_NEAR(out[64 * b + i], f[i], peak * 1e-6) << Name(t.target);
        }
    }
}

// Half and quarter float samples against the same bases evaluated in double.
TEST_P(Reconstruction, ReducedFloatSamplesFollowTheirBases) {
    const Routines t = routines();
    for (const Case& c : RandomCases(400, 400)) {
        const float qs = c.scale;
        const uint8_t* scan =
            c.progressive ? vintrel::inverseProgressiveScan : vintrel::inverseInterlacedScan;
        for (unsigned s : {1u, 2u}) {
            const int m = 8 >> s;
            const auto in = Layout(c, s);
            // Derived from the layout's size, this is 64 for interlaced cases and m * m for
            // progressive ones.
            const size_t stride = in.size() / c.blockCount;
            std::vector<float> out(size_t(m * m) * c.blockCount);
            (s == 1 ? t.half : t.quarter)(in.data(), c.blockCount, c.weights.data(), out.data(), qs,
                                          c.progressive);
            for (unsigned b = 0; b < c.blockCount; ++b) {
                // Sized for half size; quarter size uses the top-left 2x2 part.
                double D[4][4], peak = 1;
                for (int r = 0; r < m; ++r)
                    for (int k = 0; k < m; ++k) {
                        D[r][k] = double(in[stride * b + scan[8 * r + k]]) *
                                  c.weights[size_t(8 * r + k)] * qs;
                        peak = std::max(peak, std::fabs(D[r][k]));
                    }
                // Sample k, frequency n, read from the float tables the routines use, so what
                // remains to be tolerated is rounding alone.
                auto B = [&](int k, int n) {
                    return s == 1 ? double(vintrel::halfSizeBasis[k][n])
                                  : double(vintrel::quarterSizeBasis[k][n]);
                };
                for (int r = 0; r < m; ++r)
                    for (int k = 0; k < m; ++k) {
                        // Both passes as one sum: D[a][n] is weighted by its vertical basis value
                        // for row r and its horizontal one for column k.
                        double sum = 0;
                        for (int a = 0; a < m; ++a)
                            for (int n = 0; n < m; ++n) sum += B(r, a) * D[a][n] * B(k, n);
                        ASSERT_NEAR(out[size_t(m * m) * b + size_t(m * r + k)], sum, peak * 1e-6)
                            << Name(t.target);
                    }
            }
        }
    }
}

TEST_P(Reconstruction, QuantizationIndexZeroGivesZeroEverywhere) {
    const Routines t = routines();
    for (const Case& c : RandomCases(500, 40)) {
        const float qs = QuantizationScale(0);
        ASSERT_EQ(qs, 0.0f);
        for (unsigned s = 0; s <= 3; ++s) {
            const auto in = Layout(c, s);
            const size_t per = 64u >> (2 * s);
            // Filled with 1 beforehand, so that the zeros found afterwards must have been written
            // by the routine.
            std::vector<float> f(per * c.blockCount, 1.0f);
            std::vector<int16_t> i(per * c.blockCount, 1);
            const Routine<float> fr = s == 0   ? t.full
                                      : s == 1 ? t.half
                                      : s == 2 ? t.quarter
                                               : t.eighth;
            fr(in.data(), c.blockCount, c.weights.data(), f.data(), qs, c.progressive);
            for (float v : f) ASSERT_EQ(v, 0.0f) << Name(t.target) << " s " << s;
            // There is no 16-bit full-size routine to check, only the three reduced sizes.
            if (s == 0) continue;
            const Routine<int16_t> ir = s == 1   ? t.halfInt16
                                        : s == 2 ? t.quarterInt16
                                                 : t.eighthInt16;
            ir(in.data(), c.blockCount, c.weights.data(), i.data(), qs, c.progressive);
            for (int16_t v : i) ASSERT_EQ(v, 0) << Name(t.target) << " s " << s;
        }
    }
    // Both sides of the change of step, and the top of the range.
    EXPECT_EQ(QuantizationScale(128), 128.0f);
    EXPECT_EQ(QuantizationScale(129), 132.0f);
    EXPECT_EQ(QuantizationScale(255), 636.0f);
}

// A DC of 1024 with weight 0.5 and scale 2 (d = 1024): the float paths give
// 127.999992 (0x42ffffff) at every reduced size, 8-bit eighth size 128.
TEST_P(Reconstruction, DCOnlyBlocksAtReducedSizes) {
    const std::vector<float> weights(64, 0.5f);
    const Routines t = routines();
    for (bool progressive : {true, false}) {
        for (unsigned s = 1; s <= 3; ++s) {
            const size_t stride = progressive ? 64u >> (2 * s) : 64;
            std::vector<int16_t> in(stride * 4, 0);
            // One DC per block, at the distance the layout prescribes: 16, 4 or 1 value for
            // progressive, 64 for interlaced.
            for (unsigned b = 0; b < 4; ++b) in[stride * b] = 1024;
            const size_t per = 64u >> (2 * s);
            std::vector<float> f(per * 4);
            const Routine<float> fr = s == 1 ? t.half : s == 2 ? t.quarter : t.eighth;
            fr(in.data(), 4, weights.data(), f.data(), 2.0f, progressive);
            // Exact bits are possible because 1024 is a power of two: multiplying the squared DC
            // basis by it changes only the exponent, and 0x3dffffff becomes 0x42ffffff.
            for (float v : f) ASSERT_EQ(Bits(v), 0x42ffffffu) << Name(t.target) << " s " << s;
            if (s == 3) {
                t.eighthChroma(in.data(), 4, weights.data(), f.data(), 2.0f, progressive);
                for (float v : f) ASSERT_EQ(Bits(v), 0x42ffffffu) << Name(t.target) << " chroma";
                std::vector<int16_t> i(4);
                t.eighthInt16(in.data(), 4, weights.data(), i.data(), 2.0f, progressive);
                // Integer arithmetic reaches the round value: (1024 + 4) >> 3 = 128.
                for (int16_t v : i) ASSERT_EQ(v, 128) << Name(t.target);
            }
        }
        // Full size: 64 equal samples of c x scale x w[0] / 8 = 16.
        std::vector<int16_t> in(64, 0);
        // 64 x 4 x 0.5 = 128, and a DC alone spreads as an eighth of itself, 16 in each sample.
        in[0] = 64;
        float out[64];
        t.full(in.data(), 1, weights.data(), out, 4.0f, progressive);
        for (float v : out) ASSERT_NEAR(v, 16.0f, 1e-5f) << Name(t.target);
    }
}

TEST_P(Reconstruction, EighthSizeInt16Rounding) {
    const std::vector<float> weights(64, 1.0f);
    // Input DC and expected result of (x + 4) >> 3, chosen around the halves: 3 stays at 0 and 4
    // reaches 1, -4 gives 0 and -5 gives -1, so halves move up on both sides of zero.
    const int cases[][2] = {{4, 1},    {3, 0}, {-4, 0}, {-5, -1}, {12, 2},
                            {-12, -1}, {0, 0}, {8, 1},  {-8, -1}};
    const Routines t = routines();
    for (const auto& c : cases) {
        const int16_t dc = int16_t(c[0]);
        // Starts at a value that is no expected result, so a missing write is noticed.
        int16_t out = 99;
        t.eighthInt16(&dc, 1, weights.data(), &out, 1.0f, true);
        EXPECT_EQ(out, c[1]) << Name(t.target) << " dc " << c[0];
    }
}

// The 16-bit conversion of d: truncation on the SSE2 path, round to
// nearest even on the AVX2 path at half and quarter size; truncation at
// eighth size on both. Every position read dequantises to the same d, and
// the output is compared with the transform of the expected integer block.
TEST_P(Reconstruction, Int16ConversionPerTarget) {
    struct ConversionCase {
        int16_t c;
        float w;
        int sse2, avx2;
    };
    // The products d are 2.5, 3.5, -2.7 and 4.5. Truncation gives 2, 3, -2, 4 and rounding to
    // nearest even 2, 4, -3, 4, so the second and third cases tell the paths apart.
    const ConversionCase cases[] = {
        {5, 0.5f, 2, 2}, {7, 0.5f, 3, 4}, {-27, 0.1f, -2, -3}, {9, 0.5f, 4, 4}};
    const Routines t = routines();
    for (const auto& cc : cases) {
        const int x = t.target == SSE2 ? cc.sse2 : cc.avx2;
        const std::vector<float> weights(64, cc.w);
        for (bool progressive : {true, false}) {
            std::vector<int16_t> in(64, cc.c);
            alignas(32) int16_t block[64] = {};
            // Half size reads the 4x4 corner only, so the expected block has x there and zeros
            // elsewhere, although the input is filled throughout.
            for (int r = 0; r < 4; ++r)
                for (int k = 0; k < 4; ++k) block[8 * r + k] = int16_t(x);
            int16_t expected[16], out[16];
            if (progressive) {
                t.to4x4(block, expected);
            } else {
                int16_t full[64];
                t.idct16(block, full);
                // For k = 5 this averages full[18] and full[19]: 16 * (k / 4) skips the odd rows,
                // and 2 * (k % 4) starts the horizontal pair.
                for (int k = 0; k < 16; ++k)
                    expected[k] = int16_t((full[16 * (k / 4) + 2 * (k % 4)] +
                                           full[16 * (k / 4) + 2 * (k % 4) + 1] + 1) >>
                                          1);
            }
            t.halfInt16(in.data(), 1, weights.data(), out, 1.0f, progressive);
            for (int k = 0; k < 16; ++k)
                ASSERT_EQ(out[k], expected[k]) << Name(t.target) << " c " << cc.c;

            alignas(32) int16_t qblock[64] = {};
            // The 2x2 corner in raster positions. The call after it reuses the front of expected
            // for its four samples.
            qblock[0] = qblock[1] = qblock[8] = qblock[9] = int16_t(x);
            t.to2x2(qblock, expected);
            t.quarterInt16(in.data(), 1, weights.data(), out, 1.0f, progressive);
            for (int k = 0; k < 4; ++k)
                ASSERT_EQ(out[k], expected[k]) << Name(t.target) << " c " << cc.c;
        }
        // Eighth size truncates on both paths: x = trunc(d), then (x + 4) >> 3.
        const int16_t dc[1] = {int16_t(cc.c * 8)};
        int16_t e = 0;
        // The DC was multiplied by 8 to survive the shift: c = 7 with weight 0.5 gives 56, d = 28,
        // and (28 + 4) >> 3 = 4.
        t.eighthInt16(dc, 1, weights.data(), &e, 1.0f, true);
        EXPECT_EQ(e, int16_t((int(std::trunc(double(cc.w * 1.0f) * dc[0])) + 4) >> 3))
            << Name(t.target);
    }
    // Checks the reference's own conversion, on which EveryRoutineMatchesItsScalarReference
    // relies.
    EXPECT_EQ(Reference::toInt16(2.5f, true), 2);
    EXPECT_EQ(Reference::toInt16(3.5f, true), 4);
    EXPECT_EQ(Reference::toInt16(-2.7f, true), -3);
    EXPECT_EQ(Reference::toInt16(-2.7f, false), -2);
}

// Dequantised values of +-40000 enter the 16-bit transforms saturated.
TEST_P(Reconstruction, Int16Saturation) {
    const std::vector<float> weights(64, 2.0f);
    const Routines t = routines();
    for (int sign : {1, -1}) {
        const int16_t c = int16_t(20000 * sign);
        // 20000 x 2 = 40000 does not fit 16 bits, so the transform must be fed the nearest bound.
        // A wrapped value would change sign and turn white into black.
        const int16_t sat = sign > 0 ? 32767 : -32768;
        std::vector<int16_t> in(64, 0);
        in[0] = c;
        int16_t out[16], expected[16];
        alignas(32) int16_t block[64] = {};
        block[0] = sat;
        for (bool progressive : {true, false}) {
            t.halfInt16(in.data(), 1, weights.data(), out, 1.0f, progressive);
            // Only the progressive form equals to4x4 of the saturated block; the interlaced one
            // averages the full 8x8 transform.
            if (progressive) {
                t.to4x4(block, expected);
                for (int k = 0; k < 16; ++k) ASSERT_EQ(out[k], expected[k]) << Name(t.target);
            }
            t.quarterInt16(in.data(), 1, weights.data(), out, 1.0f, progressive);
            t.to2x2(block, expected);
            for (int k = 0; k < 4; ++k) ASSERT_EQ(out[k], expected[k]) << Name(t.target);
            t.eighthInt16(in.data(), 1, weights.data(), out, 1.0f, progressive);
            // The final + 4 must not wrap at 32767: (32767 + 4) >> 3 = 4096. On the negative side
            // (-32768 + 4) >> 3 = -4096.
            ASSERT_EQ(out[0], sign > 0 ? 4096 : -4096) << Name(t.target);
        }
    }
}

// Interlaced 8-bit half size uses the even rows of the 16-bit transform,
// each horizontal pair averaged with halves rounded up; odd rows never count.
TEST_P(Reconstruction, InterlacedHalfSizeAveragesEvenRows) {
    const Routines t = routines();
    std::mt19937 rng(9);
    std::uniform_int_distribution<int> dist(-300, 300);
    const std::vector<float> weights(64, 1.0f);
    int hits = 0;
    for (int k = 0; k < 4000; ++k) {
        std::vector<int16_t> in(64, 0);
        // The corner's 16 scan positions are filled, and with weight and scale 1 each dequantised
        // value is a whole number, so the two conversions agree and the rounding of the average is
        // the only thing left to check.
        for (int i = 0; i < 16; ++i) in[size_t(i)] = int16_t(dist(rng));
        alignas(32) int16_t block[64] = {}, full[64];
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                block[8 * r + c] = in[vintrel::inverseInterlacedScan[8 * r + c]];
        t.idct16(block, full);
        int16_t out[16];
        t.halfInt16(in.data(), 1, weights.data(), out, 1.0f, false);
        // The first two samples of row 0, which make up the first output sample.
        const int a = full[0], b = full[1];
        ASSERT_EQ(out[0], (a + b + 1) >> 1);
        // (-1 + 1) >> 1 = 0, where rounding the half away from zero would give -1.
        if (a + b == -1) {  // like 3, -4: gives 0
            ASSERT_EQ(out[0], 0);
            ++hits;
        }
        // (-7 + 1) >> 1 = -3, the half of -3.5 going up.
        if (a + b == -7) {  // like -3, -4: gives -3
            ASSERT_EQ(out[0], -3);
            ++hits;
        }
    }
    // Makes sure that at least one of the 4000 blocks reached a negative odd sum of the two kinds
    // above.
    EXPECT_GT(hits, 0) << "no block hit the rounding cases";
}

}  // namespace
