// SPDX-License-Identifier: BSD-2-Clause
#include "bitstream/frame_header.h"

namespace vintrel {

FrameHeaderFields readFrameHeaderFields(const Bitstream& h) {
    FrameHeaderFields f;
    f.frameHeaderSize = readBE16(h, 0);
    f.bitstreamVersion = byteAt(h, 3);
    f.encoderIdentifier = readBE32(h, 4);
    f.horizontalSize = readBE16(h, 8);
    f.verticalSize = readBE16(h, 10);
    f.chromaFormat = byteAt(h, 12) >> 6;
    f.interlaceMode = (byteAt(h, 12) >> 2) & 3;
    f.aspectRatioInformation = byteAt(h, 13) >> 4;
    f.frameRateCode = byteAt(h, 13) & 15;
    f.colorPrimaries = byteAt(h, 14);
    f.transferCharacteristic = byteAt(h, 15);
    f.matrixCoefficients = byteAt(h, 16);
    f.alphaChannelType = byteAt(h, 17) & 15;
    f.loadLumaQuantizationMatrix = (byteAt(h, 19) >> 1) & 1;
    f.loadChromaQuantizationMatrix = byteAt(h, 19) & 1;
    return f;
}

void readFrameHeader(const Bitstream& h, FrameHeader& out) {
    static_cast<FrameHeaderFields&>(out) = readFrameHeaderFields(h);

    uint64_t cursor = kFixedHeaderBytes;
    if (out.loadLumaQuantizationMatrix)
        for (int i = 0; i < 64; ++i) out.lumaQuantizationMatrix[i] = uint8_t(byteAt(h, cursor++));
    if (out.loadChromaQuantizationMatrix)
        for (int i = 0; i < 64; ++i) out.chromaQuantizationMatrix[i] = uint8_t(byteAt(h, cursor++));

    for (int i = 0; i < 64; ++i) {
        out.effectiveLumaMatrix[i] =
            out.loadLumaQuantizationMatrix ? out.lumaQuantizationMatrix[i] : 4;
        out.effectiveChromaMatrix[i] = out.loadChromaQuantizationMatrix
                                           ? out.chromaQuantizationMatrix[i]
                                           : out.effectiveLumaMatrix[i];
        out.lumaWeights[i] = static_cast<float>(out.effectiveLumaMatrix[i]) * 0.125f;
        out.chromaWeights[i] = static_cast<float>(out.effectiveChromaMatrix[i]) * 0.125f;
    }
}

}  // namespace vintrel
