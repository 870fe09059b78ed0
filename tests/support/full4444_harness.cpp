/*
 * Supplies tests of the 4:4:4:4 kernels with the kernels, the output configurations, random inputs
 * and a probe for single values. The flags in a kernel's table entry steer the rest: ConfigsFor
 * picks depths and codings from them, AlphaBits the alpha width, and ProbeAVX2 the pixel size. The
 * random helpers draw from the caller's generator, so a fixed seed and call order repeat the same
 * draws.
 */
#include "support/full4444_harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "support/test_support.h"
#include "writers/4444/kernels4444.h"

namespace vintrel_test {
namespace full4444 {

// The macro takes the printed name and both instances from one token, so they cannot drift apart.
// The flags are typed by hand and must match the kernel. The table is static, so references from
// Find stay valid.
const std::vector<KernelEntry>& Kernels() {
    static const std::vector<KernelEntry> table = {
#define VINTREL_ENTRY(name, argb, a16, deep) \
    {#name, vintrel::avx2::name, vintrel::sse2::name, {argb, a16, deep}}
        VINTREL_ENTRY(Write4444ARGBU16A16, true, true, true),
        VINTREL_ENTRY(Write4444ARGBU16A8, true, false, true),
        VINTREL_ENTRY(Write4444AYCbCrU16A16, false, true, true),
        VINTREL_ENTRY(Write4444AYCbCrU16A8, false, false, true),
        VINTREL_ENTRY(Write4444ARGBU8A16, true, true, false),
        VINTREL_ENTRY(Write4444ARGBU8A8, true, false, false),
        VINTREL_ENTRY(Write4444AYCbCrU8A16, false, true, false),
        VINTREL_ENTRY(Write4444AYCbCrU8A8, false, false, false),
#undef VINTREL_ENTRY
    };
    return table;
}

// Throws on an unknown name, so a misspelt kernel stops the test instead of being skipped.
const KernelEntry& Find(const char* name) {
    for (const auto& k : Kernels())
        if (std::strcmp(k.name, name) == 0) return k;
    throw std::logic_error("no such kernel");
}

// Returns each depth with each coding: 12 configurations for a deep ARGB kernel, 9 for a deep
// YCbCr one, and 4 or 3 for the 8-bit ones.
std::vector<Config> ConfigsFor(const KernelEntry& k) {
    std::vector<uint32_t> depths;
    if (k.kind.deep)
        depths = {10, 15, 16};
    else
        depths = {8};
    std::vector<std::pair<uint32_t, uint32_t>> codings;  // coding, matrix
    if (k.kind.argb)
        codings = {{::FullRangeARGB, 1},
                   {::VideoRangeARGB, 1},
                   {::FullRangeARGB, 6},
                   {::VideoRangeARGB, 9}};
    else
        codings = {{::YCbCr, 1},
                   {::YCbCr444ReducedDeep, 1},
                   {::YCbCr422ReducedDeep, 1}};
    std::vector<Config> out;
    for (uint32_t d : depths)
        for (const auto& c : codings) out.push_back({d, c.first, c.second});
    return out;
}

std::string Describe(const KernelEntry& k, const Config& c) {
    return std::string(k.name) + " depth " + std::to_string(c.depth) + " coding " +
           std::to_string(c.coding) + " matrix " + std::to_string(c.matrix);
}

// Column 3, sample 1 lies at byte 13 of an 8-bit row and at byte 26 of a deep one. The copy avoids
// a misaligned or aliased 16-bit read.
uint32_t ReadSample(const GuardedImage& img, bool deep, uint32_t row, uint32_t col, int s) {
    if (!deep) return img.row(row)[4 * col + s];
    uint16_t v;
    std::memcpy(&v, img.row(row) + 8 * col + 2 * s, 2);
    return v;
}

unsigned AlphaBits(const KernelEntry& k) { return k.kind.alpha16 ? 16u : 8u; }

float RandomSample(std::mt19937& rng, bool wild) {
    static const float kEdgeValues[] = {0.0f,     -256.0f, -255.75f, -0.25f,   0.25f,
                                     255.0f,   255.5f,  255.9921875f, 256.0f, 1e6f,
                                     -1e6f,    1e12f,   -1e12f,   3e38f,    -3e38f,
                                     0.99999994f, -224.0f, 214.0f, -5.0f,  -151.0f,
                                     -163.0f,  -300.0f, 300.0f};
    std::uniform_int_distribution<int> pick(0, 99);
    const int p = pick(rng);
    if (p < 60) return std::uniform_real_distribution<float>(-300.0f, 300.0f)(rng);
    if (p < 80) return static_cast<float>(std::uniform_int_distribution<int>(-520, 520)(rng)) * 0.5f;
    // Without wild, the last 20 percent are all edge values, which still reach 3e38 but stay
    // finite. With wild, edges get 12 percent, huge magnitudes 5, and each infinity and NaN 1.
    if (!wild || p < 92) {
        const size_t n = sizeof kEdgeValues / sizeof kEdgeValues[0];
        return kEdgeValues[std::uniform_int_distribution<size_t>(0, n - 1)(rng)];
    }
    if (p < 97) {
        // Drawing the exponent evenly spreads the samples over all magnitudes from 1e3 to 1e38,
        // just inside the range of float.
        const float mag = std::pow(10.0f, std::uniform_real_distribution<float>(3.0f, 38.0f)(rng));
        return pick(rng) < 50 ? mag : -mag;
    }
    if (p < 98) return std::numeric_limits<float>::infinity();
    if (p < 99) return -std::numeric_limits<float>::infinity();
    return std::numeric_limits<float>::quiet_NaN();
}

uint16_t RandomAlpha(std::mt19937& rng, bool alpha16, bool malformed) {
    static const uint16_t kEdgeAlpha16[] = {0,     1,     3,     33,    128,   129,
                                          257,   386,   32767, 32768, 32769, 45772,
                                          65407, 65408, 65534, 65535};
    std::uniform_int_distribution<int> pick(0, 99);
    const int p = pick(rng);
    if (alpha16) {
        if (p < 70) return static_cast<uint16_t>(std::uniform_int_distribution<int>(0, 65535)(rng));
        // The index range must match the table's 16 entries; change both together.
        return kEdgeAlpha16[std::uniform_int_distribution<int>(0, 15)(rng)];
    }
    if (!malformed || p < 80)
        return static_cast<uint16_t>(std::uniform_int_distribution<int>(0, 255)(rng));
    if (p < 90) {
        static const uint16_t kBad[] = {256, 300, 1000, 65535};
        return kBad[std::uniform_int_distribution<int>(0, 3)(rng)];
    }
    return static_cast<uint16_t>(std::uniform_int_distribution<int>(256, 65535)(rng));
}

Probe ProbeAVX2(const KernelEntry& k, const Config& c, float vY, float vCb, float vCr,
                uint16_t alpha) {
    const size_t bpp = k.kind.deep ? 8 : 4;
    // The row has room for 16 pixels but the view is 12 wide, so a write to columns 12-15 lands in
    // memory that the check below can inspect.
    GuardedImage img(16 * bpp, 1, false);
    const PixelBuffer view = MakeView(img.base(), img.rowBytes(), 12, 1, 4, c.depth, c.coding,
                                      c.matrix, 1080, 0, k.kind.alpha16 ? 2 : 1);
    vintrel::Slice4444MacroblockWriter<AVX2, float> w(view, AlphaBits(k), 16);
    Blocks b;
    for (int i = 0; i < 256; ++i) {
        b.y[i] = vY;
        b.cb[i] = vCb;
        b.cr[i] = vCr;
    }
    uint16_t plane[16];
    for (auto& a : plane) a = alpha;
    k.avx2(&w, 0, b.y, b.cb, b.cr, plane);
    // A failure here is not fatal, so the probe still returns its values.
    EXPECT_TRUE(img.untouchedOutside(12 * bpp, 1)) << Describe(k, c);

    Probe p;
    // Column 8 starts at byte 64 in deep images and at byte 32 in 8-bit ones.
    for (int i = 0; i < 4; ++i) {
        if (k.kind.deep) {
            uint16_t g, q;
            std::memcpy(&g, img.row(0) + 2 * i, 2);
            std::memcpy(&q, img.row(0) + 8 * 8 + 2 * i, 2);
            p.group[i] = g;
            p.pixel[i] = q;
        } else {
            p.group[i] = img.row(0)[i];
            p.pixel[i] = img.row(0)[8 * 4 + i];
        }
    }
    return p;
}

}  // namespace full4444
}  // namespace vintrel_test
