// SPDX-License-Identifier: BSD-2-Clause
// Writes the seeds of fuzz_vintreldec (element_input.h) from real frames, at
// fuzz time (scripts/fuzz.sh):
//
//     vintrel_fuzz_element_seeds OUTDIR FRAME.prores...
//
// For each frame: the frame alone under each output size and downstream
// caps; the frame, a copy with its second half zeroed and a cut copy, with
// conceal=previous and a flushing seek between; two different frames in
// turn (a renegotiation); both again with three frames in flight. The
// output depends on the frames alone.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "element_input.h"

namespace {

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}

bool write(const std::string& path, const vintrel_fuzz::ElementInput& in) {
    const std::vector<uint8_t> bytes = in.Encode();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: vintrel_fuzz_element_seeds OUTDIR FRAME.prores...\n");
        return 2;
    }
    const std::string dir = argv[1];
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 2; i < argc; ++i) frames.push_back(readFile(argv[i]));
    long count = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const std::vector<uint8_t>& f = frames[i];
        if (f.size() < 64) continue;
        const std::string name = dir + "/frame" + std::to_string(i);
        for (unsigned k = 0; k < 8; ++k) {
            vintrel_fuzz::ElementInput in;
            in.element = uint8_t((k & 3) | (k << 5));
            in.stream = uint8_t(k);
            in.buffers = {f};
            if (!write(name + "-alone" + std::to_string(k), in)) return 1;
            ++count;
        }
        std::vector<uint8_t> damaged = f;
        for (size_t b = f.size() / 2; b < f.size(); ++b) damaged[b] = 0;
        const std::vector<uint8_t> cut(f.begin(), f.begin() + long(f.size() * 2 / 3));
        vintrel_fuzz::ElementInput in;
        in.element = 4;      // conceal=previous
        in.stream = 16 | 8;  // a flush midway, two threads
        in.buffers = {f, damaged, cut, f, cut};
        if (!write(name + "-damage", in)) return 1;
        in.stream = 16 | 32;  // a flush midway, three frames in flight
        if (!write(name + "-damage-in-flight", in)) return 1;
        in.buffers = {f, frames[(i + 1) % frames.size()], f};
        in.element = 1;
        in.stream = 1;
        if (!write(name + "-change", in)) return 1;
        in.stream = 1 | 32;
        if (!write(name + "-change-in-flight", in)) return 1;
        count += 4;
    }
    std::printf("%ld seeds\n", count);
    return 0;
}
