// SPDX-License-Identifier: BSD-2-Clause
// Links against the shared library alone: the exported names must resolve.
#include <cstdio>
#include <stdexcept>

#include <string>

#include "vintrel/host.h"
#include "vintrel/vintrel.h"
#include "vintrel/vintrel_c.h"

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
    if (ProResDecoderInterface::DecompressFrameFromBits(bytes, sizeof bytes, 0, YCbCr, 8, out, 16,
                                                        t))
        return 1;
    // The host interface, C++ and C.
    vintrel::FrameInfo info;
    if (vintrel::ProbeFrame(bytes, sizeof bytes, info) != vintrel::Status::NotAFrame) return 1;
    vintrel::OutputGeometry g;
    if (vintrel::GetOutputGeometry(info, vintrel::OutputRequest(), g) !=
        vintrel::Status::RefusedBitDepth)
        return 1;
    if (vintrel::DecodeFrame(bytes, sizeof bytes, vintrel::OutputRequest(), out, sizeof out, 16)
            .status != vintrel::Status::NotAFrame)
        return 1;
    if (std::string(vintrel::StatusText(vintrel::Status::NotAFrame)) !=
        vintrel_status_text(VINTREL_NOT_A_FRAME))
        return 1;
    if (std::string(vintrel::Version()) != vintrel_version()) return 1;
    // The generated version header and the library it came with agree.
    if (std::string(vintrel_version()) != VINTREL_VERSION_STRING ||
        std::to_string(VINTREL_VERSION_MAJOR) + "." + std::to_string(VINTREL_VERSION_MINOR) + "." +
                std::to_string(VINTREL_VERSION_PATCH) !=
            VINTREL_VERSION_STRING)
        return 1;
    vintrel_frame_info cinfo;
    vintrel_request request = {};
    vintrel_geometry cg;
    vintrel_result result;
    if (vintrel_probe(bytes, sizeof bytes, &cinfo) != VINTREL_NOT_A_FRAME ||
        vintrel_output_size(&cinfo, nullptr, &cg) != VINTREL_INVALID_ARGUMENT ||
        vintrel_decode(bytes, sizeof bytes, &request, out, sizeof out, 16, &result) !=
            VINTREL_NOT_A_FRAME)
        return 1;
    std::printf("1 passed, 0 failed\n");
    return 0;
}
