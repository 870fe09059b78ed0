// Prints one checksum line per decode of every frame file given (or of every
// .prores file in the directories given): each path the processor has, each
// size, coding and depth, and three pitches (tight, padded to an odd pitch,
// bottom-up). The buffer is filled with a marker first and hashed whole,
// padding included, so a stray byte changes the line as much as a wrong
// sample. Two builds whose outputs agree print the same lines:
//
//     vintrel_checksums tests/data/bench tests/data/fixtures > before.txt
//     ... change, rebuild ...
//     vintrel_checksums tests/data/bench tests/data/fixtures | diff before.txt -
//
// A refused request prints the refusal's text in place of the checksum.
#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <vintrel/vintrel.h>

namespace {

std::vector<unsigned char> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// 64-bit FNV-1a over 8-byte words, then the tail bytes.
uint64_t hashBytes(const unsigned char* p, size_t n) {
    uint64_t h = 1469598103934665603ull;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * 1099511628211ull;
    }
    for (; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

void listFrames(const std::string& arg, std::vector<std::string>& out) {
    DIR* dir = opendir(arg.c_str());
    if (!dir) {
        out.push_back(arg);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() > 7 && name.compare(name.size() - 7, 7, ".prores") == 0)
            names.push_back(arg + "/" + name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    out.insert(out.end(), names.begin(), names.end());
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) listFrames(argv[i], files);
    if (files.empty()) {
        std::fprintf(stderr, "usage: %s FRAME|DIR...\n", argv[0]);
        return 2;
    }
    std::vector<OptimizationTarget> paths{SSE2};
    if (ProResDecoderInterface::GetMaxOptType() == AVX2) paths.push_back(AVX2);

    std::vector<unsigned char> buffer;
    for (const std::string& file : files) {
        const std::vector<unsigned char> frame = readFile(file);
        if (frame.size() < 28) {
            std::fprintf(stderr, "%s: too short\n", file.c_str());
            return 1;
        }
        const unsigned width = frame[16] << 8 | frame[17];
        const unsigned height = frame[18] << 8 | frame[19];
        const unsigned samplesPerPixel = (frame[20] >> 6) == 3 ? 4 : 2;
        const std::string name = file.substr(file.find_last_of('/') + 1);
        for (OptimizationTarget path : paths)
            for (unsigned s = 0; s < 4; ++s)
                for (unsigned coding = 0; coding < 5; ++coding)
                    for (unsigned bits : {8u, 10u, 15u, 16u})
                        for (int pitch = 0; pitch < 3; ++pitch) {
                            const size_t w = width >> s, h = height >> s;
                            const size_t tight = w * samplesPerPixel * (bits > 8 ? 2 : 1);
                            const size_t stride = pitch == 1 ? tight + 13 : tight;
                            buffer.assign(stride * h + 64, 0xA5);
                            unsigned char* top = buffer.data() + 32;
                            const int32_t rowBytes =
                                pitch == 2 ? -int32_t(stride) : int32_t(stride);
                            unsigned char* dest = pitch == 2 && h ? top + stride * (h - 1) : top;
                            std::string result;
                            try {
                                const bool ok = ProResDecoderInterface::DecompressFrameFromBits(
                                    frame.data(), frame.size(), s, ColorCoding(coding), bits, dest,
                                    rowBytes, path);
                                char text[40];
                                std::snprintf(
                                    text, sizeof text, "%s %016llx", ok ? "true" : "false",
                                    (unsigned long long)hashBytes(buffer.data(), buffer.size()));
                                result = text;
                            } catch (const std::exception& e) {
                                result = std::string("refused: ") + e.what();
                            }
                            std::printf("%s %s s%u c%u b%u %s %s\n", name.c_str(),
                                        path == AVX2 ? "avx2" : "sse2", s, coding, bits,
                                        pitch == 0   ? "tight"
                                        : pitch == 1 ? "padded"
                                                     : "bottomup",
                                        result.c_str());
                        }
    }
    return 0;
}
