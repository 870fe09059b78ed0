// SPDX-License-Identifier: BSD-2-Clause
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
//
// --path sse2|avx2 decodes on that path only (exit status 77, the tests'
// "skipped", for avx2 on a processor without it). --check FILE prints
// nothing per decode but compares each with FILE's line for it, and fails
// with a description of the first that differ, of the decodes FILE has no
// line for and of FILE's lines for a path decoded here that no decode gave:
// the stored checksums of tests/data/checksums are checked so
// (tests/CMakeLists.txt, contract.output_bytes.*).
#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <vintrel/vintrel.h>

namespace {

const int kSkipped = 77;
const size_t kShownDifferences = 10;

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

const char* const kPitchNames[] = {"tight", "padded", "bottomup"};

// One line splits into its decode (frame, path, size, coding, depth, pitch:
// the first six fields) and its result (the rest).
struct Line {
    std::string decode, result;
};

Line splitLine(const std::string& text) {
    size_t space = 0;
    for (int field = 0; field < 6; ++field) {
        space = text.find(' ', field == 0 ? 0 : space + 1);
        if (space == std::string::npos) return {text, ""};
    }
    return {text.substr(0, space), text.substr(space + 1)};
}

std::string secondField(const std::string& text) {
    std::istringstream in(text);
    std::string first, second;
    in >> first >> second;
    return second;
}

// "422hq_176x112.prores sse2 s1 c3 b10 padded" in words.
std::string describe(const std::string& decode) {
    std::istringstream in(decode);
    std::string frame, path, size, coding, bits, pitch;
    in >> frame >> path >> size >> coding >> bits >> pitch;
    static const std::map<std::string, std::string> words{
        {"sse2", "SSE2 path"},
        {"avx2", "AVX2 path"},
        {"s0", "full size"},
        {"s1", "half size"},
        {"s2", "quarter size"},
        {"s3", "eighth size"},
        {"c0", "YCbCr"},
        {"c1", "FullRangeARGB"},
        {"c2", "VideoRangeARGB"},
        {"c3", "YCbCr444ReducedDeep"},
        {"c4", "YCbCr422ReducedDeep"},
        {"tight", "tight rows"},
        {"padded", "rows padded by 13 bytes"},
        {"bottomup", "bottom-up rows (negative pitch)"}};
    auto word = [&](const std::string& key) {
        const auto it = words.find(key);
        return it == words.end() ? key : it->second + " (" + key + ")";
    };
    return frame + ", " + word(path) + ", " + word(size) + ", " + word(coding) + ", " +
           bits.substr(1) + "-bit, " + word(pitch);
}

// The comparison of decodes with a stored file's lines.
class Check {
public:
    bool load(const std::string& path, const std::vector<std::string>& paths) {
        std::ifstream in(path);
        if (!in) {
            std::fprintf(stderr, "%s: cannot be read\n", path.c_str());
            return false;
        }
        std::string text;
        for (unsigned number = 1; std::getline(in, text); ++number) {
            const Line line = splitLine(text);
            if (line.result.empty()) {
                std::fprintf(stderr, "%s:%u: not a checksum line: %s\n", path.c_str(), number,
                             text.c_str());
                return false;
            }
            const std::string linePath = secondField(line.decode);
            if (std::find(paths.begin(), paths.end(), linePath) == paths.end()) continue;
            if (!stored_.emplace(line.decode, Stored{line.result, number}).second) {
                std::fprintf(stderr, "%s:%u: a second line for %s\n", path.c_str(), number,
                             line.decode.c_str());
                return false;
            }
        }
        file_ = path;
        return true;
    }

    void compare(const std::string& decode, const std::string& result) {
        ++decodes_;
        const auto it = stored_.find(decode);
        if (it == stored_.end()) {
            unstored_.push_back(decode + " " + result);
            return;
        }
        if (it->second.result != result)
            differing_.push_back({describe(decode), it->second.line,
                                  decode + " " + it->second.result, decode + " " + result});
        it->second.seen = true;
    }

    // Prints what differs; true when nothing does.
    bool report() const {
        std::vector<std::pair<unsigned, std::string>> unseen;
        for (const auto& entry : stored_)
            if (!entry.second.seen)
                unseen.emplace_back(entry.second.line, entry.first + " " + entry.second.result);
        std::sort(unseen.begin(), unseen.end());
        std::vector<std::string> undecoded;
        for (const auto& entry : unseen) undecoded.push_back(entry.second);
        if (differing_.empty() && unstored_.empty() && undecoded.empty()) {
            std::printf("%zu decodes, each as %s says\n", decodes_, file_.c_str());
            return true;
        }
        std::printf(
            "%zu decodes compared with %s: %zu differ, %zu have no line there, %zu of "
            "its lines no decode gave\n",
            decodes_, file_.c_str(), differing_.size(), unstored_.size(), undecoded.size());
        for (size_t i = 0; i < differing_.size() && i < kShownDifferences; ++i) {
            const Difference& d = differing_[i];
            std::printf("\n%s:\n  %s:%u\n  - %s\n  + %s\n", d.description.c_str(), file_.c_str(),
                        d.line, d.stored.c_str(), d.decoded.c_str());
        }
        if (differing_.size() > kShownDifferences)
            std::printf("\n... and %zu more that differ\n", differing_.size() - kShownDifferences);
        showLines("decoded here, no line in the file", unstored_, '+');
        showLines("in the file, not decoded here", undecoded, '-');
        std::printf(
            "\nA change that is not meant to move output bytes must leave every line as it is. "
            "One that is meant to: see tests/data/checksums/README.md.\n");
        return false;
    }

private:
    struct Stored {
        std::string result;
        unsigned line;
        bool seen = false;
    };
    struct Difference {
        std::string description;
        unsigned line;
        std::string stored, decoded;
    };

    static void showLines(const char* title, const std::vector<std::string>& lines, char mark) {
        if (lines.empty()) return;
        std::printf("\n%s:\n", title);
        for (size_t i = 0; i < lines.size() && i < kShownDifferences; ++i)
            std::printf("  %c %s\n", mark, lines[i].c_str());
        if (lines.size() > kShownDifferences)
            std::printf("  ... and %zu more\n", lines.size() - kShownDifferences);
    }

    std::string file_;
    std::map<std::string, Stored> stored_;
    size_t decodes_ = 0;
    std::vector<Difference> differing_;
    std::vector<std::string> unstored_;
};

int usage(const char* program) {
    std::fprintf(stderr, "usage: %s [--path sse2|avx2] [--check FILE] FRAME|DIR...\n", program);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files;
    std::string onlyPath, checkFile;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--path" || arg == "--check") {
            if (i + 1 == argc) return usage(argv[0]);
            (arg == "--path" ? onlyPath : checkFile) = argv[++i];
        } else {
            listFrames(arg, files);
        }
    }
    if (files.empty() || (!onlyPath.empty() && onlyPath != "sse2" && onlyPath != "avx2"))
        return usage(argv[0]);
    const bool hasAvx2 = ProResDecoderInterface::GetMaxOptType() == AVX2;
    std::vector<OptimizationTarget> paths;
    if (onlyPath.empty() || onlyPath == "sse2") paths.push_back(SSE2);
    if ((onlyPath.empty() && hasAvx2) || onlyPath == "avx2") paths.push_back(AVX2);
    if (onlyPath == "avx2" && !hasAvx2) {
        std::printf("skipped: this processor has no AVX2 path\n");
        return kSkipped;
    }

    std::vector<std::string> pathNames;
    for (OptimizationTarget path : paths) pathNames.push_back(path == AVX2 ? "avx2" : "sse2");
    Check check;
    if (!checkFile.empty() && !check.load(checkFile, pathNames)) return 2;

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
                            const std::string decode =
                                name + " " + (path == AVX2 ? "avx2" : "sse2") + " s" +
                                std::to_string(s) + " c" + std::to_string(coding) + " b" +
                                std::to_string(bits) + " " + kPitchNames[pitch];
                            if (checkFile.empty())
                                std::printf("%s %s\n", decode.c_str(), result.c_str());
                            else
                                check.compare(decode, result);
                        }
    }
    return checkFile.empty() || check.report() ? 0 : 1;
}
