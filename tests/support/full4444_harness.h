// Shared helpers of the tests of the full-size 4:4:4:4 kernels on the AVX2
// path: the kernel table, writer configurations, macroblock inputs and a
// single-pixel probe of both conversion paths.
#ifndef VINTREL_TESTS_SUPPORT_FULL4444_HARNESS_H
#define VINTREL_TESTS_SUPPORT_FULL4444_HARNESS_H

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/writer.h"
#include "support/reference4444_avx2.h"
#include "support/test_support.h"

namespace vintrel_test {
namespace full4444 {

struct KernelEntry {
    const char* name;
    vintrel::MacroblockKernel<AVX2> avx2;
    vintrel::MacroblockKernel<SSE2> sse2;
    ref::avx2::KernelKind kind;
};

// The eight full-size kernels, AVX2 and SSE2 instances side by side.
const std::vector<KernelEntry>& Kernels();
// The entry of the kernel called `name`.
const KernelEntry& Find(const char* name);

struct Config {
    uint32_t depth;
    uint32_t coding;
    uint32_t matrix;
};
// Output depths and codings that install the kernel.
std::vector<Config> ConfigsFor(const KernelEntry& k);
std::string Describe(const KernelEntry& k, const Config& c);

unsigned AlphaBits(const KernelEntry& k);

// One macroblock's samples (block layout: luma TL, TR, BL, BR; chroma TL, BL,
// TR, BR), raw aligned storage as the decoder hands it over.
struct Blocks {
    alignas(32) float y[256];
    alignas(32) float cb[256];
    alignas(32) float cr[256];
};

// Random sample value: mostly inside the coded range, with integers and
// halves, edge values, huge magnitudes, infinities and NaN mixed in.
float RandomSample(std::mt19937& rng, bool wild);
// Random alpha plane value for the kernel's stream alpha; 8-bit planes get
// some values above 255 (only malformed data leaves them) when `malformed`.
uint16_t RandomAlpha(std::mt19937& rng, bool alpha16, bool malformed);

// Stored value s (0 = A) of pixel (row, col) of an 8-bit (4 bytes a pixel) or
// 16-bit (8 bytes a pixel) image.
uint32_t ReadSample(const GuardedImage& img, bool deep, uint32_t row, uint32_t col, int s);

// The four stored values (A and three colour values) of column 0 (complete
// block row: group conversion) and column 8 (cut block row: per-pixel
// conversion) of a macroblock 12 columns wide, every sample and alpha value
// set to the given ones. Fails the test when columns 12-15 are touched.
struct Probe {
    uint32_t group[4];
    uint32_t pixel[4];
};
Probe ProbeAVX2(const KernelEntry& k, const Config& c, float vY, float vCb, float vCr,
                uint16_t alpha);

}  // namespace full4444
}  // namespace vintrel_test

#endif
