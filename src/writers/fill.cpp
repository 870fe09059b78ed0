// SPDX-License-Identifier: BSD-2-Clause
#include "writers/fill.h"

#include <cstring>

namespace vintrel {

namespace {

// Reconstructed samples of black: (v + 256) / 512 is the normalised code
// value, 64/1024 for Y', 512/1024 for Cb and Cr.
constexpr float kBlackLuma = -224.0f;
constexpr float kNeutralChroma = 0.0f;

}  // namespace

template <OptimizationTarget Target>
void FillBlack(const SliceMacroblockWriter<Target, float>& w) {
    const PixelBuffer& o = w.output;
    const uint32_t y = uint32_t(ScaleYCbCrSample(w, kBlackLuma));
    const uint32_t c = uint32_t(ScaleYCbCrSample(w, kNeutralChroma));
    uint32_t pixel[4];
    size_t samples;  // per pixel group
    if (o.samplesPerPixel == 2) {
        // CbY'CrY': one pair is two pixels; an odd width ends on Cb, Y'.
        pixel[0] = c, pixel[1] = y, pixel[2] = c, pixel[3] = y;
        samples = 4;
    } else if (IsARGBCoding(o.colorCoding)) {
        const RGBSample rgb = ConvertYCbCrToRGB(w, kBlackLuma, kNeutralChroma, kNeutralChroma);
        pixel[0] = uint32_t(w.maxSample), pixel[1] = uint32_t(rgb.r), pixel[2] = uint32_t(rgb.g),
        pixel[3] = uint32_t(rgb.b);
        samples = 4;
    } else {
        pixel[0] = uint32_t(w.maxSample), pixel[1] = y, pixel[2] = c, pixel[3] = c;
        samples = 4;
    }
    const size_t rowSamples = o.width * o.samplesPerPixel;
    const bool wide = BytesPerSample(o.bitsPerSample) == 2;
    for (size_t row = 0; row < o.height; ++row) {
        uint8_t* p = static_cast<uint8_t*>(o.baseAddress) + ptrdiff_t(o.rowBytes) * ptrdiff_t(row);
        for (size_t i = 0; i < rowSamples; ++i) {
            const uint32_t v = pixel[i % samples];
            if (wide) {
                const uint16_t word = uint16_t(v);
                std::memcpy(p + 2 * i, &word, 2);
            } else {
                p[i] = uint8_t(v);
            }
        }
    }
}

template void FillBlack<SSE2>(const SliceMacroblockWriter<SSE2, float>&);
template void FillBlack<AVX2>(const SliceMacroblockWriter<AVX2, float>&);

}  // namespace vintrel
