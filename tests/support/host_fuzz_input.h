// SPDX-License-Identifier: BSD-2-Clause
// One fuzz input of the host interface: the first four bytes choose a request
// (size, coding, depth, path, threads, pitch, reduced alpha, buffer slack),
// the rest are the bytes handed to the probe and the C decode, in an exactly
// sized copy so AddressSanitizer sees any read past them. The buffer is a
// FuzzOutput (fuzz_output.h) of the allocation the decode is given. Checked:
// the probe and the decode agree (a rejected frame is never decoded, an
// accepted one is decoded with the sizing call's geometry and refusals),
// nothing is written outside the rows the geometry describes (guards, row
// padding, slack, the whole buffer for every status that writes nothing), the
// slice counts fit the status, and the decode gives the bytes of the C++
// decode call. Shared by the fuzz target (which aborts on any violation) and
// the test that replays its seeds.
#ifndef VINTREL_TESTS_SUPPORT_HOST_FUZZ_INPUT_H
#define VINTREL_TESTS_SUPPORT_HOST_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "support/fuzz_output.h"
#include "vintrel/vintrel.h"
#include "vintrel/vintrel_c.h"

namespace vintrel_test {

// The request the first four bytes of a host fuzz input choose. Out-of-range
// values are on purpose: sizes 4-7 are refused, codings 5-7 and path 3 are
// invalid, depths 0 and 12 are refused.
struct HostFuzzRequest {
    uint32_t size = 0;     // 0..7
    uint32_t coding = 0;   // 0..7
    uint32_t bits = 8;     // one of kBits
    uint32_t path = 0;     // 0..3
    uint32_t threads = 0;  // 0..3
    bool reducedAlpha = false;
    bool negativePitch = false;
    unsigned padding = 0;    // bytes after each row's pixels, 0..15
    bool hugePitch = false;  // 2^30 + padding, for the interlaced stride refusal
    int slack = 0;           // bytes beyond what the request needs, -2..13

    static constexpr size_t kBytes = 4;
    static constexpr uint32_t kBits[8] = {8, 10, 15, 16, 8, 16, 0, 12};

    static HostFuzzRequest Parse(const uint8_t* p) {
        HostFuzzRequest r;
        r.size = p[0] & 7;
        r.coding = (p[0] >> 3) & 7;
        r.bits = kBits[(p[0] >> 6) | ((p[1] & 1) << 2)];
        r.path = (p[1] >> 1) & 3;
        r.threads = (p[1] >> 3) & 3;
        r.reducedAlpha = (p[1] >> 5) & 1;
        r.negativePitch = p[2] & 1;
        r.padding = (p[2] >> 1) & 15;
        r.hugePitch = (p[2] >> 5) & 1;
        r.slack = int(p[3] & 15) - 2;
        return r;
    }
    void Encode(uint8_t* p) const {
        unsigned bitsChoice = 0;
        while (bitsChoice < 7 && kBits[bitsChoice] != bits) ++bitsChoice;
        p[0] = uint8_t((size & 7) | (coding & 7) << 3 | (bitsChoice & 3) << 6);
        p[1] = uint8_t(bitsChoice >> 2 | (path & 3) << 1 | (threads & 3) << 3 |
                       unsigned(reducedAlpha) << 5);
        p[2] = uint8_t(unsigned(negativePitch) | (padding & 15) << 1 | unsigned(hugePitch) << 5);
        p[3] = uint8_t((slack + 2) & 15);
    }
    // The C request these bytes make.
    vintrel_request toC() const {
        return {size, coding, bits, path, threads, uint32_t(reducedAlpha)};
    }
};

// The requests every real frame is put behind to seed the host fuzzer (and
// replayed by the suite): every size, Y'CbCr, ARGB and reduced-deep codings,
// 8, 10, 15 and 16 bits, every path, threads 0, 1 and 2, reduced alpha on
// and off, tight, padded and bottom-up pitches, slack after the rows, a
// buffer one and two bytes too small, and a pitch too large to double. Some
// are refused for some frames (ARGB for 4:2:2, a reduced deep size in a
// coding without such kernels), which the fuzzer needs too.
inline const std::vector<HostFuzzRequest>& HostFuzzSeedRequests() {
    static const std::vector<HostFuzzRequest> requests = {
        // size coding                               bits  path               threads  alpha
        // negative  padding  huge   slack
        {0, VINTREL_CODING_YCBCR, 8, VINTREL_PATH_SSE2, 0, false, false, 0, false, 0},
        {0, VINTREL_CODING_YCBCR, 10, VINTREL_PATH_AVX2, 2, false, true, 3, false, 5},
        {0, VINTREL_CODING_YCBCR, 15, VINTREL_PATH_SSE2, 1, false, false, 0, false, 0},
        {0, VINTREL_CODING_YCBCR, 16, VINTREL_PATH_AUTO, 0, true, false, 15, false, 0},
        {0, VINTREL_CODING_FULL_RANGE_ARGB, 8, VINTREL_PATH_AVX2, 1, false, true, 0, false, 0},
        {0, VINTREL_CODING_VIDEO_RANGE_ARGB, 16, VINTREL_PATH_SSE2, 2, false, false, 2, false, 13},
        {1, VINTREL_CODING_YCBCR, 8, VINTREL_PATH_SSE2, 1, true, true, 0, false, 0},
        {1, VINTREL_CODING_YCBCR444_REDUCED_DEEP, 16, VINTREL_PATH_AVX2, 2, true, false, 1, false,
         3},
        {1, VINTREL_CODING_YCBCR422_REDUCED_DEEP, 10, VINTREL_PATH_SSE2, 0, false, true, 0, false,
         0},
        {1, VINTREL_CODING_FULL_RANGE_ARGB, 8, VINTREL_PATH_AVX2, 1, true, false, 7, false, 0},
        {2, VINTREL_CODING_VIDEO_RANGE_ARGB, 8, VINTREL_PATH_SSE2, 2, true, true, 5, false, 1},
        {2, VINTREL_CODING_YCBCR, 16, VINTREL_PATH_AVX2, 1, true, false, 0, false, 0},
        {2, VINTREL_CODING_YCBCR422_REDUCED_DEEP, 16, VINTREL_PATH_AVX2, 2, false, false, 0, false,
         0},
        {2, VINTREL_CODING_YCBCR444_REDUCED_DEEP, 10, VINTREL_PATH_SSE2, 1, true, true, 0, false,
         0},
        {3, VINTREL_CODING_YCBCR, 8, VINTREL_PATH_SSE2, 0, true, true, 1, false, 0},
        {3, VINTREL_CODING_FULL_RANGE_ARGB, 8, VINTREL_PATH_AVX2, 2, true, false, 9, false, 2},
        {3, VINTREL_CODING_YCBCR444_REDUCED_DEEP, 16, VINTREL_PATH_SSE2, 1, true, false, 0, false,
         0},
        {3, VINTREL_CODING_YCBCR422_REDUCED_DEEP, 16, VINTREL_PATH_AVX2, 0, false, true, 4, false,
         0},
        {0, VINTREL_CODING_YCBCR, 8, VINTREL_PATH_AUTO, 1, false, false, 0, false, -1},
        {1, VINTREL_CODING_YCBCR, 8, VINTREL_PATH_SSE2, 1, true, true, 0, false, -2},
        {0, VINTREL_CODING_YCBCR, 8, VINTREL_PATH_SSE2, 1, false, false, 0, true, 0},
    };
    return requests;
}

// The largest buffer an input gets, to keep single runs fast: larger
// pictures add nothing a small one does not.
constexpr uint64_t kMaxHostFuzzBuffer = 2u << 20;

// Checks one host fuzz input; empty when every check holds, else the first
// that failed.
inline std::string CheckedHostFuzzInput(const uint8_t* data, size_t size) {
#define VINTREL_HOST_FUZZ_CHECK(cond)                                        \
    do {                                                                     \
        if (!(cond)) return "line " + std::to_string(__LINE__) + ": " #cond; \
    } while (0)

    if (size < HostFuzzRequest::kBytes) return {};
    const HostFuzzRequest r = HostFuzzRequest::Parse(data);
    const vintrel_request request = r.toC();
    data += HostFuzzRequest::kBytes;
    size -= HostFuzzRequest::kBytes;
    const bool knownRequest = request.coding <= 4 && request.path <= 2;

    std::unique_ptr<uint8_t[]> bits(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(bits.get(), data, size);

    vintrel_frame_info info;
    const int probed = vintrel_probe(bits.get(), size, &info);
    VINTREL_HOST_FUZZ_CHECK(probed == VINTREL_OK || probed == VINTREL_NOT_A_FRAME ||
                            probed == VINTREL_TRUNCATED);
    vintrel_geometry g = {};
    int sized = VINTREL_NOT_A_FRAME;
    if (probed == VINTREL_OK) {
        VINTREL_HOST_FUZZ_CHECK(info.frame_bytes >= 28 && info.frame_bytes <= size);
        VINTREL_HOST_FUZZ_CHECK(info.width > 0 && info.height > 0);
        VINTREL_HOST_FUZZ_CHECK(info.chroma_format == 2 || info.chroma_format == 3);
        sized = vintrel_output_size(&info, &request, &g);
        VINTREL_HOST_FUZZ_CHECK(knownRequest ? sized != VINTREL_INVALID_ARGUMENT
                                             : sized == VINTREL_INVALID_ARGUMENT);
        VINTREL_HOST_FUZZ_CHECK(sized != VINTREL_REFUSED_LINE_STRIDE &&
                                sized != VINTREL_REFUSED_INTERLACED_STRIDE);
    }

    // The pitch and the allocation, from the geometry when there is one.
    uint32_t pitchMagnitude = g.min_row_bytes + r.padding;
    if (r.hugePitch) pitchMagnitude = 0x40000000u + r.padding;
    const int32_t pitch = r.negativePitch ? -int32_t(pitchMagnitude) : int32_t(pitchMagnitude);
    const uint64_t need = vintrel_buffer_bytes(&g, pitch);
    const uint64_t basis = probed != VINTREL_OK || r.hugePitch ? 256 : need;
    if (basis > kMaxHostFuzzBuffer) return {};
    const uint64_t bufferBytes = r.slack < 0 && basis < uint64_t(-r.slack) ? 0 : basis + r.slack;
    FuzzOutput out{size_t(bufferBytes)};

    vintrel_result result;
    const int decoded =
        vintrel_decode(bits.get(), size, &request, out.buffer(), out.bufferBytes(), pitch, &result);
    VINTREL_HOST_FUZZ_CHECK(decoded == result.status);
    VINTREL_HOST_FUZZ_CHECK((decoded >= VINTREL_OK && decoded < VINTREL_OUT_OF_MEMORY) ||
                            decoded == VINTREL_TRUNCATED);

    // The probe and the decode never disagree.
    if (!knownRequest) {
        VINTREL_HOST_FUZZ_CHECK(decoded == VINTREL_INVALID_ARGUMENT);
    } else if (probed != VINTREL_OK) {
        VINTREL_HOST_FUZZ_CHECK(decoded == probed);
    } else {
        VINTREL_HOST_FUZZ_CHECK(decoded != VINTREL_NOT_A_FRAME && decoded != VINTREL_TRUNCATED &&
                                decoded != VINTREL_INVALID_ARGUMENT);
        // Only the two stride refusals, which depend on the pitch, may come
        // before the sizing call's answer.
        const bool strideRefusal =
            decoded == VINTREL_REFUSED_LINE_STRIDE || decoded == VINTREL_REFUSED_INTERLACED_STRIDE;
        if (sized != VINTREL_OK)
            VINTREL_HOST_FUZZ_CHECK(decoded == sized || strideRefusal);
        else
            VINTREL_HOST_FUZZ_CHECK(decoded <= VINTREL_NOTHING_DECODED || strideRefusal ||
                                    decoded == VINTREL_BUFFER_TOO_SMALL);
        VINTREL_HOST_FUZZ_CHECK((decoded == VINTREL_REFUSED_INTERLACED_STRIDE) <=
                                (r.hugePitch && info.interlace_mode != 0));
        if (decoded <= VINTREL_NOTHING_DECODED || decoded == VINTREL_BUFFER_TOO_SMALL)
            VINTREL_HOST_FUZZ_CHECK((decoded == VINTREL_BUFFER_TOO_SMALL) == (bufferBytes < need));
        const vintrel_geometry& rg = result.geometry;
        VINTREL_HOST_FUZZ_CHECK(rg.width == g.width && rg.height == g.height &&
                                rg.samples_per_pixel == g.samples_per_pixel &&
                                rg.bytes_per_sample == g.bytes_per_sample &&
                                rg.min_row_bytes == g.min_row_bytes &&
                                rg.min_buffer_bytes == g.min_buffer_bytes);
    }

    // Slice counts fit the status.
    if (decoded == VINTREL_OK)
        VINTREL_HOST_FUZZ_CHECK(result.slices_total > 0 && result.slices_failed == 0);
    if (decoded == VINTREL_PARTIAL)
        VINTREL_HOST_FUZZ_CHECK(result.slices_failed > 0 &&
                                result.slices_failed < result.slices_total);
    if (decoded == VINTREL_NOTHING_DECODED)
        VINTREL_HOST_FUZZ_CHECK(result.slices_failed == result.slices_total);

    // Nothing outside the rows: the whole buffer and its guards unless
    // something decoded, else everything but the rows the geometry gives,
    // the top one at the allocation's end for a negative pitch.
    const bool wrote = decoded == VINTREL_OK || decoded == VINTREL_PARTIAL;
    const size_t topOffset = r.negativePitch && g.height ? size_t(need - g.min_row_bytes) : 0;
    if (wrote) out.setRows(topOffset, pitch, g.height, g.min_row_bytes);
    const std::string stray = out.strayByte(!wrote);
    if (!stray.empty()) return "status " + std::to_string(decoded) + ", " + stray;
    if (!wrote) return {};

    // The same bytes as the C++ decode call of the frame's own bytes (it has
    // no reduced alpha to ask for).
    if (request.reduced_alpha && request.size != 0) return {};
    FuzzOutput expected{size_t(bufferBytes)};
    const OptimizationTarget target = request.path == VINTREL_PATH_AUTO
                                          ? ProResDecoderInterface::GetMaxOptType()
                                      : request.path == VINTREL_PATH_AVX2 ? AVX2
                                                                          : SSE2;
    bool returned = false;
    try {
        returned = ProResDecoderInterface::DecompressFrameFromBits(
            bits.get(), info.frame_bytes, request.size, ColorCoding(request.coding),
            request.bits_per_sample, expected.buffer() + topOffset, pitch, target);
    } catch (const std::exception&) {
        VINTREL_HOST_FUZZ_CHECK(!"the C++ call refused what the C decode accepted");
    }
    VINTREL_HOST_FUZZ_CHECK(returned);
    VINTREL_HOST_FUZZ_CHECK(expected.sameBytes(out));
    return {};
#undef VINTREL_HOST_FUZZ_CHECK
}

}  // namespace vintrel_test

#endif
