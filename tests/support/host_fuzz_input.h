// One fuzz input of the host interface: the first four bytes choose a request
// (size, coding, depth, path, threads, pitch, reduced alpha, buffer slack),
// the rest are the bytes handed to the probe and the C decode, in an exactly
// sized copy so AddressSanitizer sees any read past them. The buffer sits
// between guard bytes, all filled with a marker. Checked: the probe and the
// decode agree (a rejected frame is never decoded, an accepted one is decoded
// with the sizing call's geometry and refusals), nothing is written outside
// the rows the geometry describes (guards, row padding, the whole buffer for
// every status that writes nothing), the slice counts fit the status, and the
// decode gives the bytes of the C++ decode call. Any violation aborts.
// Shared by the fuzz target and the test that replays a seed set.
#ifndef VINTREL_TESTS_SUPPORT_HOST_FUZZ_INPUT_H
#define VINTREL_TESTS_SUPPORT_HOST_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "vintrel/vintrel.h"
#include "vintrel/vintrel_c.h"

namespace vintrel_test {

#define VINTREL_HOST_FUZZ_CHECK(cond)                                                      \
    do {                                                                                   \
        if (!(cond)) {                                                                     \
            std::fprintf(stderr, "host fuzz check failed at line %d: %s\n", __LINE__, #cond); \
            std::abort();                                                                  \
        }                                                                                  \
    } while (0)

inline void HostFuzzInput(const uint8_t* data, size_t size) {
    constexpr uint8_t kMarker = 0xB5;
    constexpr size_t kGuard = 64;
    constexpr uint64_t kMaxBuffer = 2u << 20;  // keeps single runs fast
    if (size < 4) return;
    static const uint32_t kBits[8] = {8, 10, 15, 16, 8, 16, 0, 12};
    vintrel_request request = {};
    request.size = data[0] & 7;           // 4 to 7: refused
    request.coding = (data[0] >> 3) & 7;  // 5 to 7: invalid
    request.bits_per_sample = kBits[(data[0] >> 6) | ((data[1] & 1) << 2)];
    request.path = (data[1] >> 1) & 3;    // 3: invalid
    request.threads = (data[1] >> 3) & 3;
    request.reduced_alpha = (data[1] >> 5) & 1;
    const bool negative = data[2] & 1;
    const uint32_t padding = (data[2] >> 1) & 15;
    const bool hugePitch = (data[2] >> 5) & 1;  // for the interlaced stride refusal
    const int slack = int(data[3] & 15) - 2;    // -2 to 13 bytes
    data += 4;
    size -= 4;
    const bool knownRequest = request.coding <= 4 && request.path <= 2;

    std::unique_ptr<uint8_t[]> bits(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(bits.get(), data, size);

    vintrel_frame_info info;
    const int probed = vintrel_probe(bits.get(), size, &info);
    VINTREL_HOST_FUZZ_CHECK(probed == VINTREL_OK || probed == VINTREL_NOT_A_FRAME);
    vintrel_geometry g = {};
    int sized = VINTREL_NOT_A_FRAME;
    if (probed == VINTREL_OK) {
        VINTREL_HOST_FUZZ_CHECK(info.frame_bytes >= 28 && info.frame_bytes <= size);
        VINTREL_HOST_FUZZ_CHECK(info.width > 0 && info.height > 0);
        VINTREL_HOST_FUZZ_CHECK(info.chroma_format == 2 || info.chroma_format == 3);
        sized = vintrel_output_size(&info, &request, &g);
        VINTREL_HOST_FUZZ_CHECK(knownRequest ? sized != VINTREL_INVALID_ARGUMENT : sized == VINTREL_INVALID_ARGUMENT);
        VINTREL_HOST_FUZZ_CHECK(sized != VINTREL_REFUSED_LINE_STRIDE && sized != VINTREL_REFUSED_INTERLACED_STRIDE);
    }

    // The pitch and the allocation, from the geometry when there is one.
    uint32_t pitchMagnitude = g.min_row_bytes + padding;
    if (hugePitch) pitchMagnitude = 0x40000000u + padding;
    const int32_t pitch = negative ? -int32_t(pitchMagnitude) : int32_t(pitchMagnitude);
    const uint64_t need = vintrel_buffer_bytes(&g, pitch);
    const uint64_t basis = probed != VINTREL_OK || hugePitch ? 256 : need;
    if (basis > kMaxBuffer) return;
    const uint64_t bufferBytes = slack < 0 && basis < uint64_t(-slack) ? 0 : basis + slack;
    std::vector<uint8_t> storage(size_t(bufferBytes) + 2 * kGuard, kMarker);
    uint8_t* buffer = storage.data() + kGuard;

    vintrel_result result;
    const int decoded = vintrel_decode(bits.get(), size, &request, buffer, size_t(bufferBytes), pitch, &result);
    VINTREL_HOST_FUZZ_CHECK(decoded == result.status);
    VINTREL_HOST_FUZZ_CHECK(decoded >= VINTREL_OK && decoded < VINTREL_OUT_OF_MEMORY);

    // The probe and the decode never disagree.
    if (!knownRequest) {
        VINTREL_HOST_FUZZ_CHECK(decoded == VINTREL_INVALID_ARGUMENT);
    } else if (probed != VINTREL_OK) {
        VINTREL_HOST_FUZZ_CHECK(decoded == VINTREL_NOT_A_FRAME);
    } else {
        VINTREL_HOST_FUZZ_CHECK(decoded != VINTREL_NOT_A_FRAME && decoded != VINTREL_INVALID_ARGUMENT);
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
                                (hugePitch && info.interlace_mode != 0));
        if (decoded <= VINTREL_NOTHING_DECODED || decoded == VINTREL_BUFFER_TOO_SMALL)
            VINTREL_HOST_FUZZ_CHECK((decoded == VINTREL_BUFFER_TOO_SMALL) == (bufferBytes < need));
        const vintrel_geometry& rg = result.geometry;
        VINTREL_HOST_FUZZ_CHECK(rg.width == g.width && rg.height == g.height &&
                                rg.samples_per_pixel == g.samples_per_pixel &&
                                rg.bytes_per_sample == g.bytes_per_sample && rg.min_row_bytes == g.min_row_bytes &&
                                rg.min_buffer_bytes == g.min_buffer_bytes);
    }

    // Slice counts fit the status.
    if (decoded == VINTREL_OK) VINTREL_HOST_FUZZ_CHECK(result.slices_total > 0 && result.slices_failed == 0);
    if (decoded == VINTREL_PARTIAL)
        VINTREL_HOST_FUZZ_CHECK(result.slices_failed > 0 && result.slices_failed < result.slices_total);
    if (decoded == VINTREL_NOTHING_DECODED) VINTREL_HOST_FUZZ_CHECK(result.slices_failed == result.slices_total);

    // Nothing outside the rows: the guards always, the whole buffer unless
    // something decoded, else the padding of every row.
    for (size_t i = 0; i < kGuard; ++i) {
        VINTREL_HOST_FUZZ_CHECK(storage[i] == kMarker);
        VINTREL_HOST_FUZZ_CHECK(storage[kGuard + size_t(bufferBytes) + i] == kMarker);
    }
    const bool wrote = decoded == VINTREL_OK || decoded == VINTREL_PARTIAL;
    if (!wrote) {
        for (size_t i = 0; i < bufferBytes; ++i) VINTREL_HOST_FUZZ_CHECK(buffer[i] == kMarker);
        return;
    }
    uint8_t* top = buffer + (negative && g.height ? need - g.min_row_bytes : 0);
    std::vector<bool> inRow(size_t(bufferBytes), false);
    for (uint32_t r = 0; r < g.height; ++r) {
        const uint8_t* row = top + ptrdiff_t(pitch) * ptrdiff_t(r);
        for (uint32_t i = 0; i < g.min_row_bytes; ++i) inRow[size_t(row - buffer) + i] = true;
    }
    for (size_t i = 0; i < bufferBytes; ++i)
        if (!inRow[i]) VINTREL_HOST_FUZZ_CHECK(buffer[i] == kMarker);

    // The same bytes as the C++ decode call of the frame's own bytes (it has
    // no reduced alpha to ask for).
    if (request.reduced_alpha && request.size != 0) return;
    std::vector<uint8_t> expected(storage.size(), kMarker);
    const OptimizationTarget target = request.path == VINTREL_PATH_AUTO ? ProResDecoderInterface::GetMaxOptType()
                                      : request.path == VINTREL_PATH_AVX2 ? AVX2
                                                                          : SSE2;
    bool returned = false;
    try {
        returned = ProResDecoderInterface::DecompressFrameFromBits(
            bits.get(), info.frame_bytes, request.size, ColorCoding(request.coding), request.bits_per_sample,
            expected.data() + kGuard + (top - buffer), pitch, target);
    } catch (const std::exception&) {
        VINTREL_HOST_FUZZ_CHECK(!"the C++ call refused what the C decode accepted");
    }
    VINTREL_HOST_FUZZ_CHECK(returned);
    VINTREL_HOST_FUZZ_CHECK(expected == storage);
}

#undef VINTREL_HOST_FUZZ_CHECK

}  // namespace vintrel_test

#endif
