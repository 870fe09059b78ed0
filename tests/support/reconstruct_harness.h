// The shared part of the reconstruction tests (reconstruct_test.cpp and
// reconstruct_edges_test.cpp): each target's routines, the suite
// Reconstruction parametrised by target (instantiated in reconstruct_test.cpp),
// plain scalar references of the routines' arithmetic and random inputs.
#ifndef VINTREL_TESTS_SUPPORT_RECONSTRUCT_HARNESS_H
#define VINTREL_TESTS_SUPPORT_RECONSTRUCT_HARNESS_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/dsp.h"
#include "core/reconstruct.h"
#include "core/reduced_basis.h"
#include "platform/idct.h"
#include "support/idct_reference.h"
#include "support/kernel_harness.h"
#include "support/transform_order.h"

namespace vintrel_test {
namespace reconstruct {


inline const char* Name(OptimizationTarget t) { return vintrel_test::targetName(t); }

// Parameters in order: coefficients, block count, 64 weights, output, scale, and the progressive
// flag.
template <class Out>
using Routine = void (*)(const int16_t*, unsigned, const float*, Out*, float, bool);

// One target's entry points behind plain function pointers, so a test can loop over targets and
// sizes without being a template itself.
struct Routines {
    OptimizationTarget target;
    Routine<float> full, half, quarter, eighth, eighthChroma;
    Routine<int16_t> halfInt16, quarterInt16, eighthInt16;
    void (*idct)(const float*, float*);
    void (*idct16)(const int16_t*, int16_t*);
    void (*to4x4)(const int16_t*, int16_t*);
    void (*to2x2)(const int16_t*, int16_t*);
};

// Full-size reconstruction of scan-order blocks, the reduced routines' form.
template <class D>
void FullFromScanOrder(const int16_t* coefficients, unsigned n, const float* weights, float* out, float qs,
                       bool progressive) {
    // The full-size routine takes no progressive flag and expects its input already permuted, so
    // the flag is used up here. This adapter gives full size the same signature as the reduced
    // routines.
    std::vector<int16_t> ordered = InTransformOrder(coefficients, n, progressive);
    D::reconstructFullBlocks(ordered.data(), n, weights, out, qs);
}

// withDsp turns the run-time target into a type, and the lambda reads the static routines off that
// type. The dsp object itself carries no data that is used here.
inline Routines RoutinesOf(OptimizationTarget target) {
    return vintrel::withDsp(target, [target](auto dsp) -> Routines {
        using D = decltype(dsp);
        // Filled by position, so the order must follow the fields of Routines. Neighbours of the
        // same pointer type, such as half and quarter, would swap without a compile error.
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
    // This instance's routines, as a one-element list for the loops below.
    std::vector<Routines> Targets() const { return {RoutinesOf(target())}; }
};

// Comparing bit patterns is stricter than ==: it tells -0.0f from 0.0f and lets a NaN equal
// itself.
inline uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Linear up to 128, then four times as steep. The pieces meet at 128 (4 * 128 - 384 = 128); after
// that 129 gives 132 and 255 gives 636.
inline float QuantizationScale(unsigned index) { return float(index <= 128 ? int(index) : 4 * int(index) - 384); }

// ---- Scalar references: the routines' arithmetic written out plainly ----

struct Reference {
    // Single-precision products depend on their order, so each method repeats the order and the
    // fused steps of the chosen target. scan maps a raster position to the coefficient's index in
    // the block, while w is indexed by raster position directly.
    OptimizationTarget target;
    const uint8_t* scan;
    const float* w;
    float qs;

    // weight x scale first, except where the AVX2 path forms coefficient x scale first.
    float dequantise(int16_t c, int raster, bool coefficientFirst) const {
        // Both forms are equal in exact arithmetic, but the intermediate product is rounded, so
        // the last bit can differ.
        if (coefficientFirst) return (float(c) * qs) * w[raster];
        return (w[raster] * qs) * float(c);
    }
    // Nearest sends ties to the even integer: 2.5 gives 2, 3.5 gives 4, and -2.5 has floor -3,
    // which is odd, so it gives -2. The other mode cuts toward zero, so -2.7 gives -2. d must not
    // be NaN.
    static int16_t toInt16(float d, bool nearest) {
        double x = d;
        if (nearest) {
            const double f = std::floor(x), diff = x - f;
            x = diff > 0.5 ? f + 1 : diff < 0.5 ? f : (std::fmod(f, 2.0) == 0 ? f : f + 1);
        } else {
            x = std::trunc(x);
        }
        // Clamped while still a double, because converting an out-of-range value to int16_t is not
        // defined.
        return int16_t(std::clamp(x, -32768.0, 32767.0));
    }
    bool avx2() const { return target == AVX2; }

    // The transform is passed in, so this reference covers only the reordering and dequantisation
    // around it.
    void full(const int16_t* c, float* out, void (*idct)(const float*, float*)) const {
        alignas(32) float block[64];
        for (int r = 0; r < 64; ++r) block[r] = dequantise(c[scan[r]], r, avx2());
        idct(block, out);
    }
    // Only the 4x4 low-frequency corner is dequantised; the rest of the block stays zero.
    // Progressive blocks go to the reduced transform, while interlaced ones take the full 8x8
    // transform and are then thinned out.
    void halfInt16(const int16_t* c, bool progressive, int16_t* out, const Routines& t) const {
        alignas(32) int16_t block[64] = {};
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k)
                block[8 * r + k] = toInt16(dequantise(c[scan[8 * r + k]], 8 * r + k, avx2()), avx2());
        if (progressive) {
            t.to4x4(block, out);
        } else {
            alignas(32) int16_t i[64];
            t.idct16(block, i);
            // Keeps rows 0, 2, 4 and 6 (16 * k is every second row) and averages horizontal pairs
            // only, so lines of the two fields are not mixed. Halves round up: 3 and 4 give 4, -3
            // and -4 give -3.
            for (int k = 0; k < 4; ++k)
                for (int j = 0; j < 4; ++j) out[4 * k + j] = int16_t((i[16 * k + 2 * j] + i[16 * k + 2 * j + 1] + 1) >> 1);
        }
    }
    void quarterInt16(const int16_t* c, int16_t* out, const Routines& t) const {
        alignas(32) int16_t block[64] = {};
        // Raster positions of the 2x2 low-frequency corner.
        for (int raster : {0, 1, 8, 9}) block[raster] = toInt16(dequantise(c[scan[raster]], raster, avx2()), avx2());
        t.to2x2(block, out);
    }
    // Both targets multiply weight by scale first and truncate here, unlike the larger sizes. The
    // DC is then divided by 8, halves rounding up: 12 gives 2 and -12 gives -1. The sum is an int,
    // so 32767 + 4 does not wrap.
    int16_t eighthInt16(const int16_t* c) const {
        const int x = toInt16(dequantise(c[0], 0, false), false);
        return int16_t((x + 4) >> 3);
    }
    // Separable transform: the first pass combines the coefficient rows into T, the second
    // combines the columns of T. Swapping the passes would change the rounding.
    void half(const int16_t* c, float* out) const {
        const auto& B = vintrel::halfSizeBasis;
        float D[4][4], T[4][4];
        for (int n = 0; n < 4; ++n)
            for (int j = 0; j < 4; ++j) D[n][j] = dequantise(c[scan[8 * n + j]], 8 * n + j, avx2());
        for (int k = 0; k < 4; ++k)
            for (int j = 0; j < 4; ++j) {
                // Terms 0 and 2 are summed apart from 1 and 3, and the two halves are added last.
                // With fused steps, the products of terms 2 and 3 are rounded first and those of 0
                // and 1 are not.
                if (avx2()) {
                    T[k][j] = std::fma(B[k][0], D[0][j], B[k][2] * D[2][j]) + std::fma(B[k][1], D[1][j], B[k][3] * D[3][j]);
                } else {
                    T[k][j] = (B[k][0] * D[0][j] + B[k][2] * D[2][j]) + (B[k][1] * D[1][j] + B[k][3] * D[3][j]);
                }
            }
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k) {
                // This pass accumulates from term 0 to term 3 in order, without the pairing of the
                // first pass.
                float o;
                if (avx2()) {
                    o = T[r][0] * B[k][0];
                    for (int n = 1; n < 4; ++n) o = std::fma(T[r][n], B[k][n], o);
                } else {
                    o = ((T[r][0] * B[k][0] + T[r][1] * B[k][1]) + T[r][2] * B[k][2]) + T[r][3] * B[k][3];
                }
                out[4 * r + k] = o;
            }
    }
    // Both targets share the dequantisation order and the unfused first pass; they differ only in
    // the last sum, where the AVX2 form fuses the second term.
    void quarter(const int16_t* c, float* out) const {
        const auto& B = vintrel::quarterSizeBasis;
        float D[2][2], T[2][2];
        for (int n = 0; n < 2; ++n)
            for (int j = 0; j < 2; ++j) D[n][j] = dequantise(c[scan[8 * n + j]], 8 * n + j, false);
        for (int k = 0; k < 2; ++k)
            for (int j = 0; j < 2; ++j) T[k][j] = B[k][0] * D[0][j] + B[k][1] * D[1][j];
        for (int r = 0; r < 2; ++r)
            for (int k = 0; k < 2; ++k)
                out[2 * r + k] = avx2() ? std::fma(T[r][1], B[k][1], T[r][0] * B[k][0])
                                        : T[r][0] * B[k][0] + T[r][1] * B[k][1];
    }
    // The three products group the same four factors differently. luma matters only outside AVX2:
    // luma scales the weight by the squared basis before the coefficient, chroma applies it last.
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
    // One random input set, shared by all output sizes; Layout cuts the form that a size needs
    // from it.
    bool progressive;
    unsigned blockCount;
    unsigned quantizationIndex;
    float scale;  // the index's scale, or an odd one that shows product orders
    std::vector<float> weights;
    std::vector<int16_t> coefficients;  // 64 per block, whatever the size
};

// The same seed gives the same cases. Progressive alternates with k and the amplitude changes
// every second case, so eight cases pair each amplitude with both picture kinds.
inline std::vector<Case> RandomCases(unsigned seed, int count) {
    std::mt19937 rng(seed);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<Case> cases;
    for (int k = 0; k < count; ++k) {
        Case c;
        c.progressive = k % 2 == 0;
        c.blockCount = unsigned(uniform(1, 4));
        // About one case in four takes an index from the steep part of the scale.
        c.quantizationIndex = unsigned(uniform(0, 3) == 0 ? uniform(129, 255) : uniform(1, 128));
        // Every fifth case replaces the scale by an odd integer from 129 to 1023, so
        // quantizationIndex does not describe it.
        c.scale = k % 5 == 4 ? float(uniform(129, 1023) | 1) : QuantizationScale(c.quantizationIndex);
        c.weights.resize(64);
        // Eighths from 0.125 to 31.875, which a float holds exactly.
        for (float& w : c.weights) w = float(uniform(1, 255)) * 0.125f;
        // From small values up to the full range, where the int16 results saturate.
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
inline std::vector<int16_t> Layout(const Case& c, unsigned s) {
    // Progressive blocks take 16, 4 and 1 values for s = 1, 2 and 3.
    const size_t stride = (!c.progressive || s == 0) ? 64 : 64u >> (2 * s);
    std::vector<int16_t> out(stride * c.blockCount);
    for (unsigned b = 0; b < c.blockCount; ++b)
        std::copy_n(c.coefficients.begin() + 64 * b, stride, out.begin() + stride * b);
    return out;
}

// The whole buffer, not just the 16 extra values at the end, starts as guard, so both a write past
// n and an element left unwritten can be detected.
template <class T>
std::vector<T> Guarded(size_t n, T guard) {
    return std::vector<T>(n + 16, guard);
}

}  // namespace reconstruct
}  // namespace vintrel_test

#endif
