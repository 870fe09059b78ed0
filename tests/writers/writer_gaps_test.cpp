// SPDX-License-Identifier: BSD-2-Clause
// The calls the decoder never makes write nothing, on both targets: the
// operation from 16-bit samples (WriteMacroblockInt16) of every writer class
// at a reduced size, and the full-size float operation (WriteMacroblock) of
// the 4:4:4:4 writer for a reduced-size view or without an alpha plane. Each
// case is checked on a sentinel buffer, beside the same call on a full-size
// view with an alpha plane, which must write, so that the check is sharp.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "writers/writer.h"
#include "support/kernel_harness.h"
#include "support/kernel_table.h"
#include "support/test_support.h"

using vintrel_test::MakeView;

namespace {

constexpr uint8_t kSentinel = 0xC3;

// Which writer (its class, and the stream alpha depth of a 4:4:4:4 writer:
// 8 or 16), and which call.
struct Call {
    vintrel::WriterClass writerClass;
    unsigned alphaBits;
    bool int16;  // WriteMacroblockInt16, else WriteMacroblock
    uint32_t downscaleLog2;
    bool withAlpha;  // an alpha plane, else null
};

// The samples of every call: float and 16-bit planes.
alignas(32) float f[3][256];
alignas(32) int16_t s[3][256];

// Runs the call on a 16 x 16 view of a sentinel buffer; true when any byte
// changed.
template <OptimizationTarget T>
bool writes(const Call& c, uint32_t bits, uint32_t coding) {
    for (int k = 0; k < 256; ++k)
        for (int p = 0; p < 3; ++p) {
            f[p][k] = float((k * 7 + p * 31) % 500 - 250);
            s[p][k] = int16_t((k * 11 + p * 17) % 500 - 250);
        }
    std::vector<uint16_t> alpha(16 * 16, 0x8123);
    const uint32_t spp = c.writerClass == vintrel::WriterClass::Slice422 ? 2 : 4;
    const size_t rowBytes = 16 * spp * vintrel::BytesPerSample(bits);
    std::vector<uint8_t> image(rowBytes * 16, kSentinel);
    const PixelBuffer view = MakeView(image.data(), int32_t(rowBytes), 16, 16, spp, bits, coding, 1,
                                      1080, c.downscaleLog2,
                                      c.alphaBits == 16  ? 2
                                      : c.alphaBits == 8 ? 1
                                                         : 0);
    const uint16_t* a = c.withAlpha ? alpha.data() : nullptr;
    vintrel_test::withWriter<T>(c.writerClass, view, c.alphaBits, 16, [&](const auto& w) {
        if (c.int16)
            w.WriteMacroblockInt16(0, s[0], s[1], s[2], a);
        else
            w.WriteMacroblock(0, f[0], f[1], f[2], a);
    });
    for (uint8_t b : image)
        if (b != kSentinel) return true;
    return false;
}

bool writesOn(OptimizationTarget target, const Call& c, uint32_t bits, uint32_t coding) {
    return target == AVX2 ? writes<AVX2>(c, bits, coding) : writes<SSE2>(c, bits, coding);
}

class WriterGaps : public vintrel_test::TargetTest {};
VINTREL_INSTANTIATE_TARGETS(WriterGaps);

struct Writer {
    vintrel::WriterClass writerClass;
    unsigned alphaBits;
};
const Writer kEveryWriter[] = {{vintrel::WriterClass::Slice422, 0},
                               {vintrel::WriterClass::Slice444, 0},
                               {vintrel::WriterClass::Slice4444, 8},
                               {vintrel::WriterClass::Slice4444, 16}};

std::string Name(const Writer& w) {
    return "class " + std::to_string(int(w.writerClass)) + " alpha " + std::to_string(w.alphaBits);
}

TEST_P(WriterGaps, Int16OperationWritesNothingAtReducedSizes) {
    for (const Writer& w : kEveryWriter)
        for (uint32_t coding : {uint32_t(YCbCr), uint32_t(FullRangeARGB)})
            for (uint32_t bits : {8u, 10u, 16u}) {
                SCOPED_TRACE(Name(w) + ", coding " + std::to_string(coding) + ", " +
                             std::to_string(bits) + " bits");
                EXPECT_TRUE(writesOn(target(), Call{w.writerClass, w.alphaBits, true, 0, true},
                                     bits, coding));
                for (uint32_t s = 1; s <= 3; ++s)
                    EXPECT_FALSE(writesOn(target(), Call{w.writerClass, w.alphaBits, true, s, true},
                                          bits, coding))
                        << "size " << s;
            }
}

TEST_P(WriterGaps, AlphaFloatOperationNeedsFullSizeAndAnAlphaPlane) {
    for (unsigned alphaBits : {8u, 16u})
        for (uint32_t coding : {uint32_t(YCbCr), uint32_t(FullRangeARGB)})
            for (uint32_t bits : {8u, 10u, 16u}) {
                SCOPED_TRACE("alpha " + std::to_string(alphaBits) + ", coding " +
                             std::to_string(coding) + ", " + std::to_string(bits) + " bits");
                const vintrel::WriterClass c = vintrel::WriterClass::Slice4444;
                EXPECT_TRUE(writesOn(target(), Call{c, alphaBits, false, 0, true}, bits, coding));
                EXPECT_FALSE(writesOn(target(), Call{c, alphaBits, false, 0, false}, bits, coding));
                for (uint32_t s = 1; s <= 3; ++s)
                    EXPECT_FALSE(
                        writesOn(target(), Call{c, alphaBits, false, s, true}, bits, coding))
                        << "size " << s;
            }
}

}  // namespace
