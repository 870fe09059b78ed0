// One whole-frame fuzz input: the first bytes choose the request (size
// reduction, coding, depth, code path, stride sign, row padding), the rest is
// the frame. The output buffer is sized from the frame header exactly as a
// host must size it, with guard bytes before and after, and the frame lives
// in an exactly sized copy, so AddressSanitizer sees any read past its end.
//
// AddressSanitizer cannot see a stray write into row padding, between rows
// or just past the last row (those bytes belong to the allocation), so the
// whole allocation is filled with a marker first and checked after the call:
// no byte outside the picture's rows may change, and no byte at all when the
// request was refused. Shared by the fuzz target (which aborts on a stray
// byte) and the test that replays the inputs that ever found a fault.
#ifndef VINTREL_TESTS_SUPPORT_FUZZ_INPUT_H
#define VINTREL_TESTS_SUPPORT_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "vintrel/vintrel.h"

namespace vintrel_test {

// The request the first three bytes of a fuzz input choose.
struct FuzzRequest {
    unsigned downscaleLog2 = 0;  // 0..3
    unsigned coding = 0;         // ColorCoding value, 0..7 (5..7 are unknown codings)
    unsigned bits = 8;           // 8, 10, 15 or 16
    bool avx2 = false;
    bool negativePitch = false;
    unsigned padding = 0;        // bytes after each row's pixels, 0..15
    unsigned depthCoding = 0;    // with bit 7 set, its low five bits are the depth (any, 0..31)

    static constexpr size_t kBytes = 3;

    static FuzzRequest Parse(const uint8_t* p) {
        static const unsigned kBits[4] = {8, 10, 15, 16};
        FuzzRequest r;
        r.downscaleLog2 = p[0] & 3;
        r.coding = (p[0] >> 2) & 7;
        r.bits = kBits[(p[0] >> 5) & 3];
        r.avx2 = p[1] & 1;
        r.negativePitch = (p[1] >> 1) & 1;
        r.padding = (p[1] >> 2) & 15;
        r.depthCoding = p[2];
        return r;
    }
    void Encode(uint8_t* p) const {
        const unsigned bitsChoice = bits == 16 ? 3 : bits == 15 ? 2 : bits == 10 ? 1 : 0;
        p[0] = uint8_t((downscaleLog2 & 3) | (coding & 7) << 2 | bitsChoice << 5);
        p[1] = uint8_t(unsigned(avx2) | unsigned(negativePitch) << 1 | (padding & 15) << 2);
        p[2] = uint8_t(depthCoding);
    }
    unsigned bitsPerSample() const { return (depthCoding & 0x80) ? depthCoding & 31 : bits; }
};

// The requests every real frame is put behind to seed the whole-frame fuzzer
// (and replayed by the suite): every size, the Y'CbCr, ARGB and reduced-deep
// codings, 8, 10, 15 and 16 bits, both paths, tight, padded and bottom-up
// pitches. Some are refused for some frames (ARGB for 4:2:2, a reduced deep
// size in a coding without such kernels), which the fuzzer needs too.
inline const std::vector<FuzzRequest>& FuzzSeedRequests() {
    static const std::vector<FuzzRequest> requests = {
        // size coding          bits avx2   negative padding
        {0, YCbCr,                8, false, false, 2},
        {0, YCbCr,               10, true,  false, 0},
        {0, YCbCr,               15, false, true,  15},
        {0, YCbCr,               16, true,  false, 0},
        {0, FullRangeARGB,        8, false, true,  0},
        {0, FullRangeARGB,       10, false, false, 0},
        {0, VideoRangeARGB,      10, true,  false, 15},
        {1, YCbCr,                8, true,  false, 7},
        {1, YCbCr444ReducedDeep, 16, false, false, 0},
        {1, YCbCr422ReducedDeep, 16, false, true,  0},
        {2, FullRangeARGB,        8, false, true,  0},
        {2, YCbCr422ReducedDeep, 10, true,  true,  1},
        {2, YCbCr444ReducedDeep, 10, true,  false, 4},
        {3, YCbCr,                8, false, false, 0},
        {3, VideoRangeARGB,       8, true,  true,  3},
        {3, YCbCr,               16, true,  false, 0},
        {3, YCbCr444ReducedDeep, 10, false, false, 8},
    };
    return requests;
}

// Larger pictures are skipped, to keep single runs fast: they add nothing a
// small one does not.
constexpr size_t kMaxFuzzPixels = 1024 * 1024;

// The caller's buffer for one decode, inside a larger allocation: guard
// bytes, then `rows` rows of `pixelBytes` bytes plus `padding`, then guard
// bytes. Everything is filled with kMarker.
class FuzzOutput {
public:
    static constexpr uint8_t kMarker = 0xA5;
    static constexpr size_t kGuard = 64;

    FuzzOutput(size_t pixelBytes, size_t rows, unsigned padding, bool negativePitch)
        : pixelBytes_(pixelBytes), rows_(rows), rowBytes_(pixelBytes + padding),
          bytes_(kGuard + rowBytes_ * rows + kGuard, kMarker) {
        base_ = bytes_.data() + kGuard + (negativePitch && rows ? rowBytes_ * (rows - 1) : 0);
        pitch_ = negativePitch ? -int32_t(rowBytes_) : int32_t(rowBytes_);
    }

    uint8_t* base() { return base_; }
    int32_t pitch() const { return pitch_; }
    // The whole allocation, guards included (for tests of the check itself).
    uint8_t* allocation() { return bytes_.data(); }
    size_t allocationSize() const { return bytes_.size(); }

    // Empty when no byte outside the picture's rows changed (with
    // `refused`, when no byte at all changed); else where the first stray
    // byte lies. The picture's rows are, for every output row r, the bytes
    // [0, pixelBytes) at base + r * pitch, whatever the pitch's sign, and
    // whichever field of an interlaced frame writes them.
    std::string strayByte(bool refused) const {
        const size_t total = bytes_.size();
        if (refused) return describe(firstChanged(0, total), "refused request");
        const size_t baseOffset = size_t(base_ - bytes_.data());
        size_t cursor = 0;
        for (size_t i = 0; i < rows_; ++i) {
            // Rows in address order: bottom-up buffers put the last row first.
            const size_t r = pitch_ < 0 ? rows_ - 1 - i : i;
            const size_t row = size_t(ptrdiff_t(baseOffset) + ptrdiff_t(r) * pitch_);
            std::string stray = describe(firstChanged(cursor, row), "outside the rows");
            if (!stray.empty()) return stray;
            cursor = row + pixelBytes_;
        }
        return describe(firstChanged(cursor, total), "outside the rows");
    }

private:
    // The first offset in [from, to) whose byte is not the marker, or `to`.
    size_t firstChanged(size_t from, size_t to) const {
        static const std::vector<uint8_t> markers(4096, kMarker);
        while (from < to) {
            const size_t n = to - from < markers.size() ? to - from : markers.size();
            if (std::memcmp(bytes_.data() + from, markers.data(), n) != 0) {
                while (bytes_[from] == kMarker) ++from;
                return from;
            }
            from += n;
        }
        return SIZE_MAX;
    }

    std::string describe(size_t offset, const char* what) const {
        if (offset == SIZE_MAX) return {};
        const ptrdiff_t fromBuffer = ptrdiff_t(offset) - ptrdiff_t(kGuard);
        char text[256];
        std::snprintf(text, sizeof text,
                      "byte changed %s: offset %td from the rows' lowest address (%zu rows of %zu + %zu "
                      "bytes, pitch %d), now 0x%02x",
                      what, fromBuffer, rows_, pixelBytes_, rowBytes_ - pixelBytes_, int(pitch_),
                      unsigned(bytes_[offset]));
        return text;
    }

    size_t pixelBytes_, rows_, rowBytes_;
    std::vector<uint8_t> bytes_;
    uint8_t* base_ = nullptr;
    int32_t pitch_ = 0;
};

// Decodes one fuzz input; empty when no byte outside the picture's rows
// changed, else what went astray.
inline std::string CheckedDecodeFuzzInput(const uint8_t* data, size_t size) {
    if (size < FuzzRequest::kBytes) return {};
    const FuzzRequest request = FuzzRequest::Parse(data);
    data += FuzzRequest::kBytes;
    size -= FuzzRequest::kBytes;

    const unsigned s = request.downscaleLog2;
    const unsigned bits = request.bitsPerSample();
    const OptimizationTarget target = request.avx2 ? AVX2 : SSE2;
    const ColorCoding coding = ColorCoding(request.coding);

    // The frame header as the decoder reads it: bytes past the end read as zero.
    const auto at = [&](size_t i) -> unsigned { return i < size ? data[i] : 0u; };
    const unsigned width = at(16) << 8 | at(17);
    const unsigned height = at(18) << 8 | at(19);
    const unsigned spp = (at(20) >> 6) == 3 ? 4 : 2;
    if (size_t(width) * height > kMaxFuzzPixels) return {};
    const size_t bytesPerSample = bits >= 9 ? 2 : 1;
    FuzzOutput out(size_t(width >> s) * spp * bytesPerSample, height >> s, request.padding,
                   request.negativePitch);

    std::unique_ptr<uint8_t[]> frame(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(frame.get(), data, size);
    bool refused = false;
    try {
        ProResDecoderInterface::DecompressFrameFromBits(frame.get(), size, s, coding, bits, out.base(),
                                                        out.pitch(), target);
    } catch (const std::exception&) {
        // Refused requests and unsupported depths are reported by exceptions,
        // before any byte of the buffer is written.
        refused = true;
    }
    return out.strayByte(refused);
}

// The fuzz target's form: a stray byte aborts, so the fuzzer keeps the input.
inline void DecodeFuzzInput(const uint8_t* data, size_t size) {
    const std::string stray = CheckedDecodeFuzzInput(data, size);
    if (!stray.empty()) {
        std::fprintf(stderr, "DecodeFuzzInput: %s\n", stray.c_str());
        std::abort();
    }
}

}  // namespace vintrel_test

#endif
