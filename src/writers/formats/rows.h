// SPDX-License-Identifier: BSD-2-Clause
// The row steps of the format writer: one row of a slice's band (the packed
// output of its reconstruction, or its float samples) into the rows of the
// format's planes. Integer repacks and the R'G'B' conversion from float
// samples, compiled once and shared by both code paths: they are exact, so
// the two paths differ only in the samples they hand over. Destinations
// may have any alignment; nothing past a row's last value is written.
#ifndef VINTREL_WRITERS_FORMATS_ROWS_H
#define VINTREL_WRITERS_FORMATS_ROWS_H

#include <cstddef>
#include <cstdint>

#include "writers/formats/format.h"

namespace vintrel {

// CbY'CrY' pixel pairs (8-bit bytes or 16-bit words, as T) into planes:
// `pixels` Y' values, and (pixels + 1) / 2 Cb and Cr values (a last odd
// pixel takes the chroma of its whole pair, which the band holds).
void SplitCbYCrY(const uint8_t* src, uint32_t pixels, uint8_t* y, uint8_t* cb, uint8_t* cr);
void SplitCbYCrY(const uint16_t* src, uint32_t pixels, uint8_t* y, uint8_t* cb, uint8_t* cr);

// Two rows of CbY'CrY' pairs of one field into 4:2:0: their Y' values (b and
// yb null: a has no second row) and the rounded mean (a + b + 1) >> 1 of
// their chroma, into two planes or, with cr null, as Cb, Cr pairs into cb;
// each stored value shifted left by `shift`.
void SplitCbYCrY420(const uint8_t* a, const uint8_t* b, uint32_t pixels, uint8_t* ya, uint8_t* yb,
                    uint8_t* cb, uint8_t* cr);
void SplitCbYCrY420(const uint16_t* a, const uint16_t* b, uint32_t pixels, unsigned shift,
                    uint8_t* ya, uint8_t* yb, uint8_t* cb, uint8_t* cr);

// A, Y', Cb, Cr pixels into planes (alpha null: A is dropped).
void SplitAYCbCr(const uint8_t* src, uint32_t pixels, uint8_t* y, uint8_t* cb, uint8_t* cr,
                 uint8_t* alpha);
void SplitAYCbCr(const uint16_t* src, uint32_t pixels, uint8_t* y, uint8_t* cb, uint8_t* cr,
                 uint8_t* alpha);

// A, R, G, B pixels into the order of an R'G'B' format (X: the largest
// value), bytes or 16-bit words.
void ReorderARGB(const uint8_t* src, uint32_t pixels, const FormatTraits& t, uint8_t* dst);
void ReorderARGB(const uint16_t* src, uint32_t pixels, const FormatTraits& t, uint8_t* dst);

// v210: 10-bit samples three to a little-endian 32-bit word, `words` words.
void PackV210(const uint16_t* samples, uint32_t words, uint8_t* dst);
// One word from its three samples.
constexpr uint32_t V210Word(uint32_t s0, uint32_t s1, uint32_t s2) {
    return (s0 & 0x3FF) | (s1 & 0x3FF) << 10 | (s2 & 0x3FF) << 20;
}

// The R'G'B' conversion of float samples with the weights of a writer,
// folded so that each value is t + weights x chroma with
// t = y x lumaScale + offset, every product and sum rounded to single
// precision on its own, then clamped to [0, top] (NaN gives 0) and rounded
// down: the only rounding to an integer.
struct RGBConversion {
    float lumaScale = 0, offset = 0;
    float rFromCr = 0, gFromCb = 0, gFromCr = 0, bFromCb = 0;
    float top = 0;  // the largest value, 255 or 65535

    // From the writer's weights (each per normalised chroma), range scale and
    // offset: luma normalised as (v + 224) / 438, chroma as v / 448.
    RGBConversion(float weightGFromCb, float weightBFromCb, float weightRFromCr,
                  float weightGFromCr, float rgbScale, float rgbOffset, float largest);
    RGBConversion() = default;
};

// `pixels` pixels from per-pixel Y', Cb and Cr samples and output alpha
// values (alpha null: the largest value), stored in the order of t (8-bit or
// 16-bit as t.bits says).
void ConvertRGB(const RGBConversion& k, const float* y, const float* cb, const float* cr,
                const uint16_t* alpha, uint32_t pixels, const FormatTraits& t, uint8_t* dst);

// One value of ConvertRGB: the scalar steps that its vector steps take lane
// by lane.
inline uint32_t RGBValue(const RGBConversion& k, float t) {
    if (!(t > 0.0f)) return 0;
    if (t >= k.top) return uint32_t(k.top);
    return uint32_t(int32_t(t));
}

}  // namespace vintrel

#endif
