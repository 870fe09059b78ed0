// SPDX-License-Identifier: BSD-2-Clause
// The writer operations, the three writer classes and the facts about output
// samples that the request rule, the slice step and the kernels share.
#ifndef VINTREL_WRITERS_OPERATIONS_H
#define VINTREL_WRITERS_OPERATIONS_H

#include <cstddef>
#include <cstdint>

#include "vintrel/vintrel.h"

namespace vintrel {

// The writer's eight operations in their slot order: a writer's kernels[i]
// serves operation i. WriteMacroblock and the three operations without Int16
// take float samples, the four Int16 operations signed 16-bit samples.
enum class WriterOperation : uint8_t {
    WriteMacroblock,
    WriteMacroblockInt16,
    WriteHalfMacroblockInt16,
    WriteQuarterMacroblockInt16,
    WriteEighthMacroblockInt16,
    WriteHalfMacroblock,
    WriteQuarterMacroblock,
    WriteEighthMacroblock,
};
constexpr size_t kWriterOperations = 8;

// The size reduction of an operation's macroblocks: 0 full, 1 half, 2
// quarter, 3 eighth size.
constexpr uint32_t DownscaleOf(WriterOperation op) {
    constexpr uint8_t kDownscale[kWriterOperations] = {0, 0, 1, 2, 3, 1, 2, 3};
    return kDownscale[static_cast<size_t>(op)];
}
// Whether an operation takes signed 16-bit samples (else float samples).
constexpr bool TakesInt16(WriterOperation op) {
    return op >= WriterOperation::WriteMacroblockInt16 &&
           op <= WriterOperation::WriteEighthMacroblockInt16;
}

// The three writer classes: Slice422MacroblockWriter, Slice444MacroblockWriter
// and Slice4444MacroblockWriter.
enum class WriterClass : uint8_t { Slice422, Slice444, Slice4444 };

// The class that serves a frame: 4:2:2 for every chroma format but 3, then
// 4:4:4 without or with alpha.
constexpr WriterClass WriterClassOf(uint32_t chromaFormat, uint32_t alphaChannelType) {
    if (chromaFormat != 3) return WriterClass::Slice422;
    return alphaChannelType == 0 ? WriterClass::Slice444 : WriterClass::Slice4444;
}

// Whether the kernel rule of writerClass installs a kernel for op at this
// coding and depth (the stream alpha depth never decides that). Defined with
// the rules, in writers/writer.cpp.
bool WriterHasKernel(WriterClass writerClass, WriterOperation op, uint32_t colorCoding,
                     uint32_t bitsPerSample);

// The matrices ARGB output can be weighted by; the values are those the host
// interfaces report.
enum class RGBMatrix : uint32_t { BT601 = 1, BT709 = 2, BT2020 = 3 };

// The matrix ARGB output is weighted by: the frame's matrix code where it
// names one, else by picture height (SD BT.601, HD BT.709). The writers use
// it, and the probe reports it.
constexpr RGBMatrix argbMatrixOf(uint32_t matrixCoefficients, uint32_t frameHeight) {
    switch (matrixCoefficients) {
        case 1: return RGBMatrix::BT709;
        case 6: return RGBMatrix::BT601;
        case 9: return RGBMatrix::BT2020;
        default: return frameHeight < 577 ? RGBMatrix::BT601 : RGBMatrix::BT709;
    }
}

// Bytes of one output sample: one up to 8 bits per sample, else one 16-bit
// word (PixelBuffer::GetBytesPerSample gives the same).
constexpr uint32_t BytesPerSample(uint32_t bitsPerSample) { return bitsPerSample >= 9 ? 2 : 1; }

}  // namespace vintrel

#endif
