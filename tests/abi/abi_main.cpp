// Links against the shared library alone: the exported names must resolve.
#include <cstdio>
#include <stdexcept>

#include "vintrel/vintrel.h"

int main() {
    int compiled = 0, runtime = 0;
    ProResDecoderInterface::GetTBBVersionInfo(compiled, runtime);
    const IppLibraryVersion* v = ProResDecoderInterface::GetIPPLibVersion();
    const OptimizationTarget t = ProResDecoderInterface::GetMaxOptType();
    PixelBuffer p;
    p.bitsPerSample = 10;
    if (p.GetMaxSampleValue() != 1023 || p.GetBytesPerSample() != 2) return 1;
    if (v == nullptr || compiled <= 0 || runtime <= 0) return 1;
    // A truncated frame decodes to nothing: the call says so.
    const unsigned char bytes[8] = {0, 0, 0, 8, 'i', 'c', 'p', 'f'};
    unsigned char out[16] = {};
    if (ProResDecoderInterface::DecompressFrameFromBits(bytes, sizeof bytes, 0, YCbCr, 8, out, 16, t))
        return 1;
    std::printf("1 passed, 0 failed\n");
    return 0;
}
