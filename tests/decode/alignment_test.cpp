// SPDX-License-Identifier: BSD-2-Clause
// Deep output lands at any address and pitch. Every fixture, and synthetic
// frames whose widths cut macroblocks and half-rows (so that the one-pixel
// stores run), decoded through the public interface into a buffer with an odd
// pitch, an odd first address, both, and an odd negative pitch gives, byte for
// byte, the decode into a packed aligned buffer and leaves every byte outside
// the picture's rows untouched: every depth, size and coding the frame's
// writer supports, both paths (AVX2 when the processor has it). The eight
// operations of the three writer classes, called directly on such buffers,
// are held to the same rule, which reaches the full-size operation from
// 16-bit samples that decoding never calls. Under the sanitizer build a store
// through a misaligned pointer stops the run.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "writers/writer.h"
#include "platform/cpu.h"
#include "support/fixtures.h"
#include "support/test_encoder.h"
#include "support/kernel_harness.h"
#include "support/kernel_table.h"
#include "support/test_support.h"

using vintrel_test::FrameGeometry;
using vintrel_test::MakeView;

namespace {

constexpr uint8_t kFill = 0x5A;

// Where the picture sits in the host's storage: the offset of its first byte
// from a 64-byte boundary, the pitch beyond the packed row length, its sign.
struct Placement {
    const char* name;
    size_t addressOffset;
    unsigned extraPitch;
    bool negative;
};

const Placement kAligned{"aligned", 0, 0, false};
const Placement kOddPlacements[] = {
    {"odd pitch", 0, 1, false},
    {"odd address", 1, 0, false},
    {"odd address and pitch", 3, 5, false},
    {"odd negative pitch", 1, 3, true},
};

// A host buffer of `rows` rows of `rowLength` used bytes at a placement,
// with fill bytes around and between the rows.
class HostBuffer {
public:
    HostBuffer(size_t rowLength, size_t rows, const Placement& p)
        : rowLength_(rowLength),
          rows_(rows),
          pitch_(rowLength + p.extraPitch),
          negative_(p.negative) {
        storage_.assign(2 * 64 + 64 + pitch_ * (rows ? rows : 1), kFill);
        const uintptr_t at = reinterpret_cast<uintptr_t>(storage_.data()) + 64;
        uint8_t* first =
            storage_.data() +
            (((at + 63) & ~uintptr_t(63)) - reinterpret_cast<uintptr_t>(storage_.data())) +
            p.addressOffset;
        row0_ = negative_ && rows ? first + (rows - 1) * pitch_ : first;
    }
    void* row0() { return row0_; }
    int32_t rowBytes() const { return negative_ ? -int32_t(pitch_) : int32_t(pitch_); }
    // The used bytes of every row, row 0 first.
    std::vector<uint8_t> picture() const {
        std::vector<uint8_t> out;
        for (size_t r = 0; r < rows_; ++r) out.insert(out.end(), row(r), row(r) + rowLength_);
        return out;
    }
    bool outsideUntouched() const {
        std::vector<bool> inside(storage_.size(), false);
        for (size_t r = 0; r < rows_; ++r)
            for (size_t i = 0; i < rowLength_; ++i)
                inside[size_t(row(r) - storage_.data()) + i] = true;
        for (size_t i = 0; i < storage_.size(); ++i)
            if (!inside[i] && storage_[i] != kFill) return false;
        return true;
    }

private:
    const uint8_t* row(size_t r) const {
        return row0_ + (negative_ ? -ptrdiff_t(r) : ptrdiff_t(r)) * ptrdiff_t(pitch_);
    }
    std::vector<uint8_t> storage_;
    size_t rowLength_, rows_, pitch_;
    bool negative_;
    uint8_t* row0_;
};

struct Result {
    bool refused = false;
    std::string refusal;
    std::vector<uint8_t> picture;
    bool outsideUntouched = true;
};

Result decodeAt(const std::vector<uint8_t>& frame, unsigned size, ColorCoding coding, unsigned bits,
                OptimizationTarget target, const Placement& p) {
    unsigned width, height, chromaFormat;
    FrameGeometry(frame, width, height, chromaFormat);
    const size_t rowLength =
        size_t(width >> size) * (chromaFormat == 3 ? 4 : 2) * (bits >= 9 ? 2 : 1);
    HostBuffer buffer(rowLength, height >> size, p);
    Result out;
    try {
        ProResDecoderInterface::DecompressFrameFromBits(frame.data(), frame.size(), size, coding,
                                                        bits, buffer.row0(), buffer.rowBytes(),
                                                        target);
    } catch (const std::exception& e) {
        out.refused = true;
        out.refusal = e.what();
    }
    out.picture = buffer.picture();
    out.outsideUntouched = buffer.outsideUntouched();
    return out;
}

struct NamedFrame {
    std::string name;
    unsigned chroma;  // 422 or 444
    std::vector<uint8_t> bytes;
};

// Pseudo-random coefficients in every block, so that every sample differs.
std::vector<uint8_t> syntheticFrame(unsigned width, unsigned height, unsigned chromaFormat,
                                    unsigned alphaType, unsigned interlace) {
    vintrel_test::FrameSpec spec;
    spec.width = width;
    spec.height = height;
    spec.chromaFormat = chromaFormat;
    spec.alphaChannelType = alphaType;
    spec.interlaceMode = interlace;
    spec.log2DesiredSliceSizeInMB = 1;
    spec.coefficients = [](const vintrel_test::BlockId& b, int16_t* c) {
        std::mt19937 rng(b.picture * 7919u + b.mbX * 131u + b.mbY * 17u + b.component * 5u +
                         b.block);
        std::uniform_int_distribution<int> ac(-6, 6);
        for (int i = 0; i < 64; ++i)
            c[i] = int16_t(i == 0 ? int(rng() % 200) - 100 : i < 12 ? ac(rng) : 0);
    };
    spec.alpha = [alphaType](unsigned, unsigned x, unsigned y) {
        const uint32_t v = (x * 37u + y * 91u) & 0xFFFFu;
        return alphaType == 1 ? v & 0xFFu : v;
    };
    return vintrel_test::EncodeFrame(spec);
}

const std::vector<NamedFrame>& frames() {
    static const std::vector<NamedFrame> all = [] {
        std::vector<NamedFrame> v;
        for (const vintrel_test::Fixture& f : vintrel_test::Fixtures())
            v.push_back({f.name, f.chroma, f.frame});
        v.push_back({"synthetic 4:2:2 37x21", 422, syntheticFrame(37, 21, 2, 0, 0)});
        v.push_back({"synthetic 4:4:4 37x21", 444, syntheticFrame(37, 21, 3, 0, 0)});
        v.push_back({"synthetic 4:4:4 tff 45x26", 444, syntheticFrame(45, 26, 3, 0, 1)});
        v.push_back({"synthetic 4:4:4:4 8-bit alpha 37x21", 444, syntheticFrame(37, 21, 3, 1, 0)});
        v.push_back({"synthetic 4:4:4:4 16-bit alpha 45x19", 444, syntheticFrame(45, 19, 3, 2, 0)});
        return v;
    }();
    return all;
}

class DecodeAlignment : public vintrel_test::TargetTest {};
VINTREL_INSTANTIATE_TARGETS(DecodeAlignment);

TEST_P(DecodeAlignment, EveryPlacementStoresTheAlignedBytes) {
    const OptimizationTarget target = this->target();
    unsigned decoded = 0, codings = 0;
    for (const NamedFrame& f : frames()) {
        const std::vector<ColorCoding> list =
            f.chroma == 422 ? std::vector<ColorCoding>{YCbCr, YCbCr422ReducedDeep}
                            : std::vector<ColorCoding>{YCbCr, FullRangeARGB, VideoRangeARGB,
                                                       YCbCr444ReducedDeep};
        for (ColorCoding coding : list) {
            ++codings;
            for (unsigned bits : {8u, 10u, 15u, 16u})
                for (unsigned size = 0; size <= 3; ++size) {
                    SCOPED_TRACE(f.name + ", coding " + std::to_string(coding) + ", " +
                                 std::to_string(bits) + " bits, size " + std::to_string(size));
                    const Result want = decodeAt(f.bytes, size, coding, bits, target, kAligned);
                    ASSERT_TRUE(want.outsideUntouched);
                    for (const Placement& p : kOddPlacements) {
                        SCOPED_TRACE(p.name);
                        const Result got = decodeAt(f.bytes, size, coding, bits, target, p);
                        ASSERT_EQ(got.refused, want.refused) << got.refusal;
                        ASSERT_EQ(got.refusal, want.refusal);
                        ASSERT_TRUE(got.outsideUntouched);
                        ASSERT_TRUE(got.picture == want.picture);
                    }
                    if (!want.refused) ++decoded;
                }
        }
    }
    // Full size at every depth and 8 bits at every size are never refused: 7
    // of the 16 requests of each coding at least, so the sweep cannot pass by
    // refusing everything.
    EXPECT_GE(decoded, 7u * codings);
}

// The writer of a direct call: its class, and the stream alpha depth of a
// 4:4:4:4 writer (8 or 16).
struct DirectWriter {
    vintrel::WriterClass writerClass;
    unsigned alphaBits;
};

template <OptimizationTarget T>
void callOperation(const DirectWriter& d, const PixelBuffer& view, vintrel::WriterOperation op,
                   uint32_t mb, const void* y, const void* cb, const void* cr,
                   const uint16_t* alpha, size_t alphaStride) {
    vintrel_test::withWriter<T>(d.writerClass, view, d.alphaBits, alphaStride, [&](const auto& w) {
        if (const auto kernel = vintrel_test::kernelOf(w, op)) kernel(&w, mb, y, cb, cr, alpha);
    });
}

TEST_P(DecodeAlignment, EveryOperationStoresTheAlignedBytes) {
    const OptimizationTarget target = this->target();
    alignas(32) float fs[3][256];
    alignas(32) int16_t is[3][256];
    std::mt19937 rng(20);
    std::uniform_real_distribution<float> f(-300.0f, 300.0f);
    std::uniform_int_distribution<int> i16(-300, 300);
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 256; ++k) {
            fs[c][k] = f(rng);
            is[c][k] = int16_t(i16(rng));
        }
    const size_t alphaStride = 40;  // two macroblocks of 16 columns and a margin
    std::vector<uint16_t> alpha(alphaStride * 16);
    for (size_t k = 0; k < alpha.size(); ++k) alpha[k] = uint16_t(k * 2654435761u >> 16);
    using vintrel::WriterClass;
    const DirectWriter writers[] = {{WriterClass::Slice422, 0},
                                    {WriterClass::Slice444, 0},
                                    {WriterClass::Slice4444, 8},
                                    {WriterClass::Slice4444, 16}};
    for (const DirectWriter& d : writers)
        for (vintrel::WriterOperation op : vintrel_test::kWriterOperationList)
            for (uint32_t coding : {uint32_t(YCbCr), uint32_t(FullRangeARGB),
                                    uint32_t(YCbCr444ReducedDeep), uint32_t(YCbCr422ReducedDeep)})
                for (uint32_t bits : {8u, 10u, 15u, 16u}) {
                    // Decoding takes the reduced float operations for deep
                    // output only; some choosers give them a 16-bit kernel
                    // whatever the view's depth.
                    const bool floats = !vintrel::TakesInt16(op);
                    if (floats && op != vintrel::WriterOperation::WriteMacroblock && bits == 8)
                        continue;
                    const unsigned s = vintrel::DownscaleOf(op);
                    const size_t mbWidth = 16u >> s;
                    // The second macroblock cut by one column (or half of it).
                    const size_t width = mbWidth + (mbWidth > 1 ? mbWidth - 1 : 1);
                    const size_t height = mbWidth > 4 ? mbWidth - 3 : mbWidth;
                    const uint32_t spp = d.writerClass == WriterClass::Slice422 ? 2 : 4;
                    const size_t rowLength = width * spp * vintrel::BytesPerSample(bits);
                    const void* y = floats ? static_cast<const void*>(fs[0]) : is[0];
                    const void* cb = floats ? static_cast<const void*>(fs[1]) : is[1];
                    const void* cr = floats ? static_cast<const void*>(fs[2]) : is[2];
                    auto run = [&](const Placement& p) {
                        HostBuffer buffer(rowLength, height, p);
                        const PixelBuffer view = MakeView(buffer.row0(), buffer.rowBytes(), width,
                                                          height, spp, bits, coding, 1, 1080, s,
                                                          d.alphaBits == 16  ? 2
                                                          : d.alphaBits == 8 ? 1
                                                                             : 0);
                        for (uint32_t mb = 0; mb < 2; ++mb) {
                            if (target == AVX2)
                                callOperation<AVX2>(d, view, op, mb, y, cb, cr, alpha.data(),
                                                    alphaStride);
                            else
                                callOperation<SSE2>(d, view, op, mb, y, cb, cr, alpha.data(),
                                                    alphaStride);
                        }
                        EXPECT_TRUE(buffer.outsideUntouched());
                        return buffer.picture();
                    };
                    SCOPED_TRACE("class " + std::to_string(int(d.writerClass)) + " alpha " +
                                 std::to_string(d.alphaBits) + ", " +
                                 vintrel_test::operationName(op) + ", coding " +
                                 std::to_string(coding) + ", " + std::to_string(bits) + " bits");
                    const std::vector<uint8_t> want = run(kAligned);
                    for (const Placement& p : kOddPlacements) {
                        SCOPED_TRACE(p.name);
                        ASSERT_TRUE(run(p) == want);
                    }
                }
}

}  // namespace
