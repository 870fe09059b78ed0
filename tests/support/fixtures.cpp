// SPDX-License-Identifier: BSD-2-Clause
#include "support/fixtures.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace vintrel_test {

std::string DataPath(const std::string& relative) {
    return std::string(VINTREL_TEST_DATA_DIR) + "/" + relative;
}

namespace {

std::vector<uint8_t> readOrThrow(const std::string& path) {
    std::vector<uint8_t> bytes = ReadFile(path);
    // ReadFile returns no bytes when a file cannot be opened, so an empty file is reported as
    // unreadable too.
    if (bytes.empty()) throw std::runtime_error("cannot read " + path);
    return bytes;
}

double parsePsnr(const std::string& s) {
    if (s == "-") return -1;
    if (s == "inf") return std::numeric_limits<double>::infinity();
    return std::stod(s);
}

// Samples are 16-bit little-endian: bytes 0x34 0x02 give 0x0234. offset moves past the plane, so
// the calls must follow the order of planes in the file.
std::vector<uint16_t> takePlane(const std::vector<uint8_t>& src, size_t& offset, size_t count) {
    std::vector<uint16_t> plane(count);
    if (offset + 2 * count > src.size()) throw std::runtime_error("source file too short");
    for (size_t i = 0; i < count; ++i)
        plane[i] = uint16_t(src[offset + 2 * i] | (src[offset + 2 * i + 1] << 8));
    offset += 2 * count;
    return plane;
}

std::vector<Fixture> loadAll() {
    std::vector<Fixture> all;
    std::ifstream index(DataPath("fixtures/index.tsv"));
    std::string line;
    std::getline(index, line);  // column names
    while (std::getline(index, line)) {
        if (line.empty()) continue;
        std::istringstream cols(line);
        std::string name, w, h, chroma, alpha, interlace, profile, encoder, fmt, content, py, pcb,
            pcr, pa;
        // Columns are matched by position, not by the names in the first line, so this order must
        // follow the index. A missing number makes std::stoul or std::stod throw.
        std::getline(cols, name, '\t');
        std::getline(cols, w, '\t');
        std::getline(cols, h, '\t');
        std::getline(cols, chroma, '\t');
        std::getline(cols, alpha, '\t');
        std::getline(cols, interlace, '\t');
        std::getline(cols, profile, '\t');
        std::getline(cols, encoder, '\t');
        std::getline(cols, fmt, '\t');
        std::getline(cols, content, '\t');
        std::getline(cols, py, '\t');
        std::getline(cols, pcb, '\t');
        std::getline(cols, pcr, '\t');
        std::getline(cols, pa, '\t');
        Fixture f;
        f.name = name;
        f.width = unsigned(std::stoul(w));
        f.height = unsigned(std::stoul(h));
        f.chroma = unsigned(std::stoul(chroma));
        f.alphaBits = unsigned(std::stoul(alpha));
        f.interlace = unsigned(std::stoul(interlace));
        f.profile = unsigned(std::stoul(profile));
        f.psnrY = parsePsnr(py);
        f.psnrCb = parsePsnr(pcb);
        f.psnrCr = parsePsnr(pcr);
        f.psnrA = parsePsnr(pa);
        f.frame = readOrThrow(DataPath("fixtures/" + name + ".prores"));
        const std::vector<uint8_t> src = readOrThrow(DataPath("fixtures/" + name + ".src"));
        size_t off = 0;
        f.y = takePlane(src, off, size_t(f.width) * f.height);
        f.cb = takePlane(src, off, size_t(f.chromaWidth()) * f.height);
        f.cr = takePlane(src, off, size_t(f.chromaWidth()) * f.height);
        // The pixel format, not alphaBits, decides whether the source file holds a fourth plane.
        if (fmt == "yuva444p10le") f.a = takePlane(src, off, size_t(f.width) * f.height);
        all.push_back(std::move(f));
    }
    // An index that cannot be opened also ends here, since its loop reads no lines.
    if (all.empty()) throw std::runtime_error("no fixtures found");
    return all;
}

}  // namespace

const std::vector<Fixture>& Fixtures() {
    // Loaded once and kept until the program ends, so references to it stay valid. If loading
    // throws, the next call tries again.
    static const std::vector<Fixture> all = loadAll();
    return all;
}

void FrameGeometry(const std::vector<uint8_t>& f, unsigned& width, unsigned& height,
                   unsigned& chromaFormat) {
    // The fields read below are big-endian and end at byte 20. Bytes 0x07 0x80 give 1920, and the
    // top two bits of byte 20 give 2 for 4:2:2 or 3 for 4:4:4.
    if (f.size() < 28) throw std::runtime_error("frame too short");
    width = unsigned(f[16] << 8 | f[17]);
    height = unsigned(f[18] << 8 | f[19]);
    chromaFormat = f[20] >> 6;
}

uint32_t Decoded::sample(unsigned x, unsigned r, unsigned c) const {
    const size_t offset =
        size_t(r) * size_t(rowBytes) + (size_t(x) * samplesPerPixel + c) * bytesPerSample;
    if (bytesPerSample == 1) return bytes[offset];
    uint16_t v;
    // Odd row padding can leave a 16-bit sample unaligned, so it is copied out instead of read
    // through a cast pointer.
    std::memcpy(&v, &bytes[offset], 2);
    return v;
}

Decoded Decode(const std::vector<uint8_t>& frame, unsigned s, ColorCoding coding, unsigned bits,
               OptimizationTarget target, unsigned padding, uint8_t fill) {
    unsigned width, height, chromaFormat;
    FrameGeometry(frame, width, height, chromaFormat);
    Decoded d;
    d.width = width >> s;
    d.height = height >> s;
    d.samplesPerPixel = chromaFormat == 3 ? 4 : 2;
    d.bytesPerSample = bits >= 9 ? 2 : 1;
    // For a 1920-wide 4:2:2 frame at s = 1 and 10 bits, a row is 960 * 2 * 2 = 3840 bytes plus
    // padding.
    d.rowBytes = int32_t(d.width * d.samplesPerPixel * d.bytesPerSample + padding);
    // A height that shifts down to 0 still gets one row.
    d.bytes.assign(size_t(d.rowBytes) * (d.height ? d.height : 1), fill);
    ProResDecoderInterface::DecompressFrameFromBits(frame.data(), frame.size(), s, coding, bits,
                                                    d.bytes.data(), d.rowBytes, target);
    return d;
}

double Psnr(const std::vector<double>& a, const std::vector<double>& b, double peak) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
    // Also keeps the division below away from zero; empty input ends here too. b must be at least
    // as long as a. With peak 1023, a mean squared error of 1 gives about 60.2 dB.
    if (sum == 0) return std::numeric_limits<double>::infinity();
    const double mse = sum / double(a.size());
    return 10.0 * std::log10(peak * peak / mse);
}

}  // namespace vintrel_test
