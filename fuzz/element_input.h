// SPDX-License-Identifier: BSD-2-Clause
// The input of fuzz_vintreldec, the GStreamer element's fuzz target, and of
// the seeds made for it:
//
//   byte 0: bits 0-1 output-size, bit 2 conceal=previous, bit 3
//           reduced-alpha=false, bit 4 argb-range=video, bits 5-7 the
//           downstream caps (kDownstream, modulo its size);
//   byte 1: bits 0-2 the upstream caps (kUpstream, modulo its size), bit 3
//           max-threads=2 (else 1), bit 4 a flushing seek before the second
//           half of the buffers, bit 5 three frames in flight on three
//           threads (in place of bit 3);
//   then buffers, each a 3-byte big-endian length and that many bytes (the
//   last one takes what is left), at most kMaxBuffers of them.
#ifndef VINTREL_FUZZ_ELEMENT_INPUT_H
#define VINTREL_FUZZ_ELEMENT_INPUT_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vintrel_fuzz {

constexpr size_t kMaxBuffers = 8;

constexpr const char* kDownstream[] = {
    "video/x-raw",
    "video/x-raw,format={v216,AYUV64}",
    "video/x-raw,format={UYVY,AYUV}",
    "video/x-raw,format={ARGB,ARGB64}",
    "video/x-raw,format=ARGB64",
    "video/x-raw,format={AYUV,UYVY,v216},interlace-mode=progressive",
    "video/x-raw,format={BGRA,I420,NV12,v210}",
    "video/x-raw,format={P010_10LE,A444_10LE,Y444_12LE,RGBA64_LE}",
    "video/x-raw,format={Y42B,Y444,I422_10LE,Y444_16LE,RGBx}",
    "video/x-raw,format=GRAY8",  // no format the element writes
    "video/x-raw,width=[1,64],height=[1,64]",
};

constexpr const char* kUpstream[] = {
    "video/x-prores",
    "video/x-prores,variant=4444,framerate=25/1",
    "video/x-prores,pixel-aspect-ratio=16/9,framerate=0/1",
    "video/x-prores,colorimetry=bt2020,framerate=30000/1001",
    "video/x-prores,colorimetry=bt709,pixel-aspect-ratio=1/1",
};

struct ElementInput {
    uint8_t element = 0, stream = 0;
    std::vector<std::vector<uint8_t>> buffers;

    static ElementInput Parse(const uint8_t* data, size_t size) {
        ElementInput in;
        if (size < 2) return in;
        in.element = data[0];
        in.stream = data[1];
        size_t at = 2;
        while (at < size && in.buffers.size() < kMaxBuffers) {
            size_t n = 0;
            for (int k = 0; k < 3; ++k) n = (n << 8) | (at < size ? data[at++] : 0);
            if (n > size - at) n = size - at;
            in.buffers.emplace_back(data + at, data + at + n);
            at += n;
        }
        return in;
    }

    std::vector<uint8_t> Encode() const {
        std::vector<uint8_t> out = {element, stream};
        for (const std::vector<uint8_t>& b : buffers) {
            const size_t n = b.size();
            out.push_back(uint8_t(n >> 16));
            out.push_back(uint8_t(n >> 8));
            out.push_back(uint8_t(n));
            out.insert(out.end(), b.begin(), b.end());
        }
        return out;
    }
};

}  // namespace vintrel_fuzz

#endif
