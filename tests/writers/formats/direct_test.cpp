// SPDX-License-Identifier: BSD-2-Clause
// The format writer's per-target steps (writers/formats/direct.h) against
// scalar references written from their arithmetic: the Y'CbCr values of
// planar 4:2:2 and 4:2:0 by each target's recipe (recipes_reference.h), the
// 4:2:0 chroma as the rounded mean of two rows' values, R'G'B' with the
// stated chroma upsampling and every step rounded on its own (SSE2) or fused
// (AVX2), and the v210 words; over every cut of a macroblock, both pitch
// signs, normal and extreme samples, with nothing stored outside the cut.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "support/kernel_harness.h"
#include "support/recipes_reference.h"
#include "support/test_support.h"
#include "writers/formats/direct.h"
#include "writers/formats/rows.h"

using vintrel::ChromaColumn;
using vintrel::FormatTraits;
using vintrel::MacroblockPlanes;
using vintrel::RGBConversion;
using vintrel_test::GuardedImage;
using vintrel_test::SampleKind;

namespace {

class FormatDirect : public vintrel_test::TargetTest {};
VINTREL_INSTANTIATE_TARGETS(FormatDirect);

// The writer constants of a depth and coding, as the format writer builds
// them (12 bits: the 16-bit constants with 4095 as the largest value).
template <OptimizationTarget T>
std::unique_ptr<vintrel::Slice422MacroblockWriter<T, float>> writerOf(uint32_t bits,
                                                                      uint32_t coding) {
    static uint8_t dummy[64];
    const PixelBuffer view =
        vintrel_test::MakeView(dummy, 64, 16, 16, 2, bits == 12 ? 16 : bits, coding);
    auto w = std::make_unique<vintrel::Slice422MacroblockWriter<T, float>>(view);
    if (bits == 12) {
        w->maxSample = 4095;
        w->maxSampleFloat = 4095.0f;
        w->ycbcrScale = 8.0f;
    }
    return w;
}

// Clamped to [0, top] and truncated, NaN 0: the conversion of every step.
uint32_t clampValue(float t, float top) {
    if (!(t > 0.0f)) return 0;
    if (t >= top) return uint32_t(top);
    return uint32_t(int32_t(t));
}

uint32_t ycbcrReference(OptimizationTarget target, float v, float scale, float top) {
    namespace r = vintrel_test::recipes;
    const float t = target == AVX2 ? r::scaleYCbCrFused(v, scale) : r::scaleYCbCr(v, scale);
    return clampValue(std::floor(t), top);
}

// Sample (x, row) of a full-size 4:2:2 macroblock's luma blocks (top-left,
// top-right, bottom-left, bottom-right) and sample i of a chroma row (top and
// bottom blocks).
float lumaAt(const std::vector<float>& y, unsigned x, unsigned r) {
    return y[(r / 8) * 128 + (x / 8) * 64 + (r % 8) * 8 + x % 8];
}
float chromaAt(const std::vector<float>& c, unsigned i, unsigned r) {
    return c[(r / 8) * 64 + (r % 8) * 8 + i];
}

struct Macroblock {
    std::vector<float> y = std::vector<float>(256), cb = std::vector<float>(128),
                       cr = std::vector<float>(128);
    Macroblock(SampleKind kind, std::mt19937& rng) {
        vintrel_test::fillFloats(y, kind, rng);
        vintrel_test::fillFloats(cb, kind, rng);
        vintrel_test::fillFloats(cr, kind, rng);
    }
};

uint32_t valueAt(const uint8_t* row, unsigned i, bool wide) {
    if (!wide) return row[i];
    uint16_t v;
    std::memcpy(&v, row + 2 * i, 2);
    return v;
}

// The target's steps, for one target chosen at run time.
void storePlanar422(OptimizationTarget t, uint32_t bits, const Macroblock& m,
                    const MacroblockPlanes& d, unsigned columns, unsigned rows) {
    if (t == AVX2) {
        const auto w = writerOf<AVX2>(bits, YCbCr);
        vintrel::avx2::StorePlanar422(w.get(), m.y.data(), m.cb.data(), m.cr.data(), d, columns,
                                      rows, bits > 8);
    } else {
        const auto w = writerOf<SSE2>(bits, YCbCr);
        vintrel::sse2::StorePlanar422(w.get(), m.y.data(), m.cb.data(), m.cr.data(), d, columns,
                                      rows, bits > 8);
    }
}
void storePlanar420(OptimizationTarget t, uint32_t bits, const Macroblock& m,
                    const MacroblockPlanes& d, unsigned columns, unsigned rows, unsigned chromaRows,
                    unsigned shift) {
    if (t == AVX2) {
        const auto w = writerOf<AVX2>(bits, YCbCr);
        vintrel::avx2::StorePlanar420(w.get(), m.y.data(), m.cb.data(), m.cr.data(), d, columns,
                                      rows, chromaRows, bits > 8, shift);
    } else {
        const auto w = writerOf<SSE2>(bits, YCbCr);
        vintrel::sse2::StorePlanar420(w.get(), m.y.data(), m.cb.data(), m.cr.data(), d, columns,
                                      rows, chromaRows, bits > 8, shift);
    }
}

struct Scale {
    float scale, top;
};
Scale scaleOf(uint32_t bits) {
    const float top = bits == 12 ? 4095.0f : float((1u << bits) - 1);
    return {bits == 12 ? 8.0f : float(double(top + 1) * 0.001953125), top};
}

}  // namespace

// Planar 4:2:2: Y' and the (columns + 1) / 2 chroma values of every row.
TEST_P(FormatDirect, Planar422StoresTheRecipesValuesOfTheCut) {
    std::mt19937 rng(422);
    for (const uint32_t bits : {8u, 10u, 12u})
        for (const SampleKind kind : vintrel_test::kSampleKinds)
            for (unsigned columns = 1; columns <= 16; ++columns)
                for (unsigned rows = 1; rows <= 16; rows += columns % 2 ? 1 : 5)
                    for (const bool negative : {false, true}) {
                        const Macroblock m(kind, rng);
                        const bool wide = bits > 8;
                        const unsigned b = wide ? 2 : 1, chroma = (columns + 1) / 2;
                        GuardedImage y(16 * b, rows, negative), cb(8 * b, rows, negative),
                            cr(8 * b, rows, negative);
                        const MacroblockPlanes d{y.row(0), cb.row(0), cr.row(0), y.rowBytes(),
                                                 cb.rowBytes()};
                        storePlanar422(target(), bits, m, d, columns, rows);
                        const Scale s = scaleOf(bits);
                        for (unsigned r = 0; r < rows; ++r) {
                            for (unsigned x = 0; x < columns; ++x)
                                ASSERT_EQ(
                                    valueAt(y.row(r), x, wide),
                                    ycbcrReference(target(), lumaAt(m.y, x, r), s.scale, s.top))
                                    << bits << " bits, row " << r << " x " << x;
                            for (unsigned i = 0; i < chroma; ++i) {
                                ASSERT_EQ(
                                    valueAt(cb.row(r), i, wide),
                                    ycbcrReference(target(), chromaAt(m.cb, i, r), s.scale, s.top));
                                ASSERT_EQ(
                                    valueAt(cr.row(r), i, wide),
                                    ycbcrReference(target(), chromaAt(m.cr, i, r), s.scale, s.top));
                            }
                        }
                        ASSERT_TRUE(y.untouchedOutside(columns * b, rows));
                        ASSERT_TRUE(cb.untouchedOutside(chroma * b, rows));
                        ASSERT_TRUE(cr.untouchedOutside(chroma * b, rows));
                    }
}

// 4:2:0: Y' as planar; chroma row j the rounded mean of the values of rows
// 2j and 2j + 1 (2j alone when it is the last), no further than chromaRows,
// shifted; in two planes or as pairs.
TEST_P(FormatDirect, Planar420StoresTheRoundedMeanOfTwoRows) {
    std::mt19937 rng(420);
    struct Case {
        uint32_t bits;
        unsigned shift;
        bool pairs;
    } cases[] = {{8, 0, false}, {8, 0, true}, {10, 0, false}, {10, 6, true}};
    for (const Case& c : cases)
        for (const SampleKind kind : vintrel_test::kSampleKinds)
            for (unsigned columns = 1; columns <= 16; ++columns)
                for (unsigned rows = 1; rows <= 16; ++rows)
                    for (const unsigned lessRows : {0u, 1u}) {
                        const Macroblock m(kind, rng);
                        const bool wide = c.bits > 8;
                        const unsigned b = wide ? 2 : 1, chroma = (columns + 1) / 2;
                        const unsigned pairRows = (rows + 1) / 2;
                        const unsigned chromaRows = pairRows > lessRows ? pairRows - lessRows : 0;
                        const bool negative = (columns + rows) % 2;
                        GuardedImage y(16 * b, rows, negative);
                        GuardedImage cb((c.pairs ? 16 : 8) * b, pairRows, negative);
                        GuardedImage cr(8 * b, pairRows, negative);
                        const MacroblockPlanes d{y.row(0), cb.row(0), c.pairs ? nullptr : cr.row(0),
                                                 y.rowBytes(), cb.rowBytes()};
                        storePlanar420(target(), c.bits, m, d, columns, rows, chromaRows, c.shift);
                        const Scale s = scaleOf(c.bits);
                        const auto value = [&](float v) {
                            return ycbcrReference(target(), v, s.scale, s.top);
                        };
                        for (unsigned r = 0; r < rows; ++r)
                            for (unsigned x = 0; x < columns; ++x)
                                ASSERT_EQ(valueAt(y.row(r), x, wide), value(lumaAt(m.y, x, r))
                                                                          << c.shift);
                        for (unsigned j = 0; j < chromaRows; ++j) {
                            const unsigned r0 = 2 * j, r1 = r0 + 1 < rows ? r0 + 1 : r0;
                            for (unsigned i = 0; i < chroma; ++i) {
                                const uint32_t u = (value(chromaAt(m.cb, i, r0)) +
                                                    value(chromaAt(m.cb, i, r1)) + 1) /
                                                   2;
                                const uint32_t v = (value(chromaAt(m.cr, i, r0)) +
                                                    value(chromaAt(m.cr, i, r1)) + 1) /
                                                   2;
                                const uint32_t gotU = c.pairs ? valueAt(cb.row(j), 2 * i, wide)
                                                              : valueAt(cb.row(j), i, wide);
                                const uint32_t gotV = c.pairs ? valueAt(cb.row(j), 2 * i + 1, wide)
                                                              : valueAt(cr.row(j), i, wide);
                                ASSERT_EQ(gotU, u << c.shift) << "row " << j << " i " << i;
                                ASSERT_EQ(gotV, v << c.shift) << "row " << j << " i " << i;
                            }
                        }
                        ASSERT_TRUE(y.untouchedOutside(columns * b, rows));
                        ASSERT_TRUE(
                            cb.untouchedOutside((c.pairs ? 2 : 1) * chroma * b, chromaRows));
                        if (!c.pairs) {
                            ASSERT_TRUE(cr.untouchedOutside(chroma * b, chromaRows));
                        }
                    }
}

namespace {

// R'G'B' values by the target's arithmetic: every product and sum rounded
// on its own (SSE2), or fused (AVX2).
struct RGBValues {
    uint32_t r, g, b;
};
RGBValues rgbReference(OptimizationTarget target, const RGBConversion& k, float y, float cb,
                       float cr) {
    if (target == AVX2) {
        const float t = std::fma(y, k.lumaScale, k.offset);
        return {clampValue(std::fma(cr, k.rFromCr, t), k.top),
                clampValue(std::fma(cr, k.gFromCr, std::fma(cb, k.gFromCb, t)), k.top),
                clampValue(std::fma(cb, k.bFromCb, t), k.top)};
    }
    const float t = y * k.lumaScale + k.offset;
    return {clampValue(t + cr * k.rFromCr, k.top),
            clampValue((t + cb * k.gFromCb) + cr * k.gFromCr, k.top),
            clampValue(t + cb * k.bFromCb, k.top)};
}

const vintrel::OutputFormat kRGBFormats[] = {
    vintrel::OutputFormat::BGRA, vintrel::OutputFormat::RGBX, vintrel::OutputFormat::RGBA64LE,
    vintrel::OutputFormat::BGRA64LE};

struct RGBSetup {
    FormatTraits t;
    RGBConversion k;
};
RGBSetup rgbSetup(vintrel::OutputFormat format, bool videoRange) {
    RGBSetup s;
    vintrel::FormatTraitsOf(uint32_t(format), s.t);
    const auto w = writerOf<SSE2>(s.t.bits, videoRange ? VideoRangeARGB : FullRangeARGB);
    s.k = RGBConversion(w->gFromCb, w->bFromCb, w->rFromCr, w->gFromCr, w->rgbScale, w->rgbOffset,
                        w->maxSampleFloat);
    return s;
}

// Pixel x's four stored values in the format's order.
void checkPixel(const uint8_t* row, unsigned x, const FormatTraits& t, const RGBValues& v,
                uint32_t alpha) {
    const bool wide = t.bits > 8;
    ASSERT_EQ(valueAt(row, 4 * x + t.rAt, wide), v.r) << "pixel " << x;
    ASSERT_EQ(valueAt(row, 4 * x + t.gAt, wide), v.g) << "pixel " << x;
    ASSERT_EQ(valueAt(row, 4 * x + t.bAt, wide), v.b) << "pixel " << x;
    ASSERT_EQ(valueAt(row, 4 * x + t.aAt, wide), alpha) << "pixel " << x;
}

}  // namespace

// R'G'B' of a macroblock: even pixels with their own chroma, odd ones with
// the mean of the two beside them, column 15 with the mean of its own and
// the next macroblock's first (or, without one, its own); A from the alpha
// values or the largest value.
TEST_P(FormatDirect, RGB422ConvertsTheUpsampledChroma) {
    std::mt19937 rng(8);
    for (const vintrel::OutputFormat format : kRGBFormats)
        for (const bool video : {false, true})
            for (const bool withAlpha : {false, true})
                for (const bool withNext : {false, true})
                    for (const SampleKind kind : vintrel_test::kSampleKinds)
                        for (unsigned columns = 1; columns <= 16; ++columns) {
                            const unsigned rows = 1 + (columns * 7) % 16;
                            const RGBSetup s = rgbSetup(format, video);
                            const Macroblock m(kind, rng);
                            std::vector<uint16_t> alpha(256);
                            for (uint16_t& a : alpha) a = uint16_t(rng() % (uint32_t(s.k.top) + 1));
                            ChromaColumn next;
                            std::vector<float> nextCb(16), nextCr(16);
                            vintrel_test::fillFloats(nextCb, kind, rng);
                            vintrel_test::fillFloats(nextCr, kind, rng);
                            std::memcpy(next.cb, nextCb.data(), sizeof next.cb);
                            std::memcpy(next.cr, nextCr.data(), sizeof next.cr);
                            const ChromaColumn* n = withNext ? &next : nullptr;
                            const unsigned pixelBytes = s.t.bits > 8 ? 8 : 4;
                            GuardedImage out(16 * pixelBytes, rows, columns % 2);
                            const uint16_t* a = withAlpha ? alpha.data() : nullptr;
                            if (target() == AVX2)
                                vintrel::avx2::StoreRGB422(s.k, s.t, m.y.data(), m.cb.data(),
                                                           m.cr.data(), a, out.row(0),
                                                           out.rowBytes(), columns, rows, n);
                            else
                                vintrel::sse2::StoreRGB422(s.k, s.t, m.y.data(), m.cb.data(),
                                                           m.cr.data(), a, out.row(0),
                                                           out.rowBytes(), columns, rows, n);
                            for (unsigned r = 0; r < rows; ++r)
                                for (unsigned x = 0; x < columns; ++x) {
                                    const unsigned i = x / 2;
                                    // The neighbour of an odd pixel's chroma.
                                    const bool odd = x & 1;
                                    const float cbNext = i < 7      ? chromaAt(m.cb, i + 1, r)
                                                         : withNext ? next.cb[r]
                                                                    : 0.0f;
                                    const float crNext = i < 7      ? chromaAt(m.cr, i + 1, r)
                                                         : withNext ? next.cr[r]
                                                                    : 0.0f;
                                    const bool mean = odd && (i < 7 || withNext);
                                    const float cb = mean ? (chromaAt(m.cb, i, r) + cbNext) * 0.5f
                                                          : chromaAt(m.cb, i, r);
                                    const float cr = mean ? (chromaAt(m.cr, i, r) + crNext) * 0.5f
                                                          : chromaAt(m.cr, i, r);
                                    const uint32_t expectedA = withAlpha && !s.t.opaque
                                                                   ? alpha[16 * r + x]
                                                                   : uint32_t(s.k.top);
                                    checkPixel(
                                        out.row(r), x, s.t,
                                        rgbReference(target(), s.k, lumaAt(m.y, x, r), cb, cr),
                                        expectedA);
                                }
                            ASSERT_TRUE(out.untouchedOutside(columns * pixelBytes, rows))
                                << columns << " columns";
                        }
}

// One pixel to each of n rows from per-pixel samples.
TEST_P(FormatDirect, RGBColumnConvertsOnePixelARow) {
    std::mt19937 rng(16);
    for (const vintrel::OutputFormat format : kRGBFormats)
        for (const SampleKind kind : vintrel_test::kSampleKinds)
            for (unsigned n = 1; n <= 16; ++n) {
                const RGBSetup s = rgbSetup(format, n % 2);
                std::vector<float> y(16), cb(16), cr(16);
                vintrel_test::fillFloats(y, kind, rng);
                vintrel_test::fillFloats(cb, kind, rng);
                vintrel_test::fillFloats(cr, kind, rng);
                std::vector<uint16_t> alpha(16);
                for (uint16_t& a : alpha) a = uint16_t(rng() % (uint32_t(s.k.top) + 1));
                const unsigned pixelBytes = s.t.bits > 8 ? 8 : 4;
                GuardedImage out(pixelBytes, n, n % 3 == 0);
                if (target() == AVX2)
                    vintrel::avx2::StoreRGBColumn(s.k, s.t, y.data(), cb.data(), cr.data(),
                                                  alpha.data(), n, out.row(0), out.rowBytes());
                else
                    vintrel::sse2::StoreRGBColumn(s.k, s.t, y.data(), cb.data(), cr.data(),
                                                  alpha.data(), n, out.row(0), out.rowBytes());
                for (unsigned r = 0; r < n; ++r)
                    checkPixel(out.row(r), 0, s.t, rgbReference(target(), s.k, y[r], cb[r], cr[r]),
                               s.t.opaque ? uint32_t(s.k.top) : alpha[r]);
                ASSERT_TRUE(out.untouchedOutside(pixelBytes, n));
            }
}

// v210 words: three 10-bit samples in bits 0-9, 10-19, 20-29.
TEST_P(FormatDirect, V210WordsHoldThreeSamples) {
    std::mt19937 rng(210);
    for (unsigned words = 0; words <= 41; ++words) {
        std::vector<uint16_t> samples(3 * words + 16);
        for (uint16_t& v : samples) v = uint16_t(rng() % 1024);
        std::vector<uint8_t> out(4 * words + 16, 0xA5);
        if (target() == AVX2)
            vintrel::avx2::PackV210Words(samples.data(), words, out.data());
        else
            vintrel::sse2::PackV210Words(samples.data(), words, out.data());
        for (unsigned w = 0; w < words; ++w) {
            uint32_t v;
            std::memcpy(&v, &out[4 * w], 4);
            ASSERT_EQ(v, uint32_t(samples[3 * w]) | uint32_t(samples[3 * w + 1]) << 10 |
                             uint32_t(samples[3 * w + 2]) << 20)
                << words << " words, word " << w;
        }
        for (size_t i = 4 * words; i < out.size(); ++i) ASSERT_EQ(out[i], 0xA5);
    }
}
