// SPDX-License-Identifier: BSD-2-Clause
// Writes the seed inputs of the fuzz targets from real frames, at fuzz time
// (scripts/fuzz.sh), so the repository keeps no corpus:
//
//     vintrel_fuzz_seeds frame   OUTDIR FRAME.prores...
//         each frame behind every request of FuzzSeedRequests(), in the form
//         fuzz_frame reads (frames above the target's size cap are skipped);
//     vintrel_fuzz_seeds host    OUTDIR FRAME.prores...
//         each frame behind every request of HostFuzzSeedRequests(), in the
//         form fuzz_host reads (frames whose largest output would pass the
//         target's buffer cap are skipped);
//     vintrel_fuzz_seeds entropy OUTDIR FRAME.prores...
//         the Y, Cb and Cr components of up to 32 slices per frame, spread over
//         the frame, each at full size and at one reduced size, and their
//         alpha planes, each behind the control bytes that make fuzz_entropy
//         decode it as the slice does.
//
// The output depends on the frames alone: the same files give the same seeds.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "entropy_controls.h"
#include "support/frame_reader.h"
#include "support/fuzz_input.h"
#include "support/host_fuzz_input.h"

namespace {

constexpr size_t kSlicesPerFrame = 32;

std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

bool writeSeed(const std::string& path, const uint8_t* prefix, size_t prefixSize,
               const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(prefix, 1, prefixSize, f) == prefixSize &&
                    (size == 0 || std::fwrite(data, 1, size, f) == size);
    return std::fclose(f) == 0 && ok;
}

// The frame behind each of the requests, named NAME-TAG00, NAME-TAG01, ...
// Returns the number of seeds written, or -1 on a write error.
template <class Request>
long requestSeeds(const std::string& dir, const std::string& name,
                  const std::vector<uint8_t>& frame, const std::vector<Request>& requests,
                  const char* tag) {
    long count = 0;
    for (size_t i = 0; i < requests.size(); ++i) {
        uint8_t prefix[Request::kBytes];
        requests[i].Encode(prefix);
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "-%s%02zu", tag, i);
        if (!writeSeed(dir + "/" + name + suffix, prefix, sizeof prefix, frame.data(),
                       frame.size()))
            return -1;
        ++count;
    }
    return count;
}

long frameSeeds(const std::string& dir, const std::string& name,
                const std::vector<uint8_t>& frame) {
    const vintrel_test::FrameLayout layout =
        vintrel_test::ReadFrameLayout(frame.data(), frame.size());
    if (size_t(layout.width) * layout.height > vintrel_test::kMaxFuzzPixels) return 0;
    return requestSeeds(dir, name, frame, vintrel_test::FuzzSeedRequests(), "r");
}

long hostSeeds(const std::string& dir, const std::string& name, const std::vector<uint8_t>& frame) {
    const vintrel_test::FrameLayout layout =
        vintrel_test::ReadFrameLayout(frame.data(), frame.size());
    // The largest output: four 16-bit samples a pixel, with some padding.
    if (uint64_t(layout.width) * layout.height * 8 + uint64_t(layout.height) * 16 >
        vintrel_test::kMaxHostFuzzBuffer)
        return 0;
    return requestSeeds(dir, name, frame, vintrel_test::HostFuzzSeedRequests(), "h");
}

long entropySeeds(const std::string& dir, const std::string& name,
                  const std::vector<uint8_t>& frame) {
    const vintrel_test::FrameLayout layout =
        vintrel_test::ReadFrameLayout(frame.data(), frame.size());
    const size_t sliceCount = layout.slices.size();
    const size_t picks = sliceCount < kSlicesPerFrame ? sliceCount : kSlicesPerFrame;
    const bool interlaced = layout.interlaceMode != 0;
    long count = 0;
    for (size_t p = 0; p < picks; ++p) {
        const size_t index = p * sliceCount / picks;
        const vintrel_test::SliceRef& slice = layout.slices[index];
        const size_t sliceEnd =
            slice.offset + slice.size < frame.size() ? slice.offset + slice.size : frame.size();
        char stem[64];
        std::snprintf(stem, sizeof stem, "-s%04zu", index);
        const std::string prefixName = dir + "/" + name + stem;

        static const char* const kComponents[3] = {"y", "cb", "cr"};
        for (unsigned c = 0; c < 3; ++c) {
            const vintrel_test::ComponentRef& component = slice.component[c];
            if (component.offset > frame.size()) continue;
            const size_t left = frame.size() - component.offset;
            const size_t bytes = component.codedSize < left ? size_t(component.codedSize) : left;
            // Full size, and one reduced size per slice in turn, as the
            // decoder reads the component at that size.
            const unsigned sizes[2] = {0, unsigned(1 + index % 3)};
            for (unsigned downscaleLog2 : sizes) {
                vintrel_fuzz::EntropyControls controls;
                controls.log2BlockCount = component.log2BlockCount;
                controls.downscaleLog2 = downscaleLog2;
                controls.interlaced = interlaced;
                uint8_t prefix[vintrel_fuzz::EntropyControls::kBytes];
                controls.Encode(prefix);
                const std::string path =
                    prefixName + "-" + kComponents[c] + "-" + char('0' + downscaleLog2);
                if (!writeSeed(path, prefix, sizeof prefix, frame.data() + component.offset, bytes))
                    return -1;
                ++count;
            }
        }
        if (layout.alphaChannelType != 0 && slice.alphaOffset < sliceEnd) {
            vintrel_fuzz::EntropyControls controls;
            controls.alphaBits = layout.alphaChannelType == 1 ? 8 : 16;
            controls.alphaValues = slice.alphaValues;
            uint8_t prefix[vintrel_fuzz::EntropyControls::kBytes];
            controls.Encode(prefix);
            if (!writeSeed(prefixName + "-alpha", prefix, sizeof prefix,
                           frame.data() + slice.alphaOffset, sliceEnd - slice.alphaOffset))
                return -1;
            ++count;
        }
    }
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    using Seeds = long (*)(const std::string&, const std::string&, const std::vector<uint8_t>&);
    struct Mode {
        const char* name;
        Seeds seeds;
    };
    static const Mode kModes[] = {
        {"frame", frameSeeds}, {"entropy", entropySeeds}, {"host", hostSeeds}};
    const Mode* mode = nullptr;
    for (const Mode& m : kModes)
        if (argc >= 3 && std::strcmp(argv[1], m.name) == 0) mode = &m;
    if (!mode) {
        std::fprintf(stderr, "usage: %s frame|entropy|host OUTDIR FRAME...\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[2];
    long total = 0;
    for (int i = 3; i < argc; ++i) {
        const std::vector<uint8_t> frame = vintrel_test::ReadFile(argv[i]);
        if (frame.empty()) {
            std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[i]);
            return 1;
        }
        const long n = mode->seeds(dir, baseName(argv[i]), frame);
        if (n < 0) {
            std::fprintf(stderr, "%s: cannot write seeds in %s\n", argv[0], dir.c_str());
            return 1;
        }
        total += n;
    }
    std::printf("%ld %s seeds\n", total, mode->name);
    return 0;
}
