// vintrel-decode: decodes one ProRes frame file through the public interface
// and writes what it decoded as a PNG.
//
//   vintrel-decode FRAME OUT.png [--coding full|video] [--bits 8|16]
//                  [--size full|half|quarter|eighth] [--path auto|sse2|avx2]
//
// 4:4:4 frames are decoded to ARGB (with their alpha channel); 4:2:2 frames,
// whose ARGB output the library refuses, are decoded to CbY'CrY' and turned
// into RGB here for display (BT.709, video range).
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "vintrel/vintrel.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: vintrel-decode FRAME OUT.png [--coding full|video] [--bits 8|16]\n"
                 "                      [--size full|half|quarter|eighth] [--path auto|sse2|avx2]\n");
    return 2;
}

bool readFile(const char* path, std::vector<unsigned char>& data) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    unsigned char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) data.insert(data.end(), buffer, buffer + n);
    std::fclose(f);
    return true;
}

bool writePng(const char* path, unsigned width, unsigned height, int channels, int bits,
              const std::vector<unsigned char>& pixels) {
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, width, height, bits, channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    if (bits == 16) png_set_swap(png);  // our samples are little-endian words
    const size_t rowBytes = size_t(width) * channels * (bits / 8);
    for (unsigned r = 0; r < height; ++r)
        png_write_row(png, const_cast<png_bytep>(pixels.data() + r * rowBytes));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

template <typename T>
T sampleAt(const std::vector<unsigned char>& buf, size_t index) {
    T v;
    std::memcpy(&v, buf.data() + index * sizeof(T), sizeof(T));
    return v;
}

template <typename T>
void store(std::vector<unsigned char>& buf, size_t index, T v) {
    std::memcpy(buf.data() + index * sizeof(T), &v, sizeof(T));
}

// CbY'CrY' rows to RGB, BT.709 video range, at `bits` per sample.
template <typename T>
std::vector<unsigned char> cbycryToRgb(const std::vector<unsigned char>& in, unsigned width, unsigned height,
                                       double maxValue) {
    std::vector<unsigned char> out(size_t(width) * height * 3 * sizeof(T));
    const double scale = (maxValue + 1) / 256.0;
    for (unsigned r = 0; r < height; ++r) {
        for (unsigned x = 0; x < width; ++x) {
            const size_t pair = (size_t(r) * width + (x & ~1u)) * 2;
            const double cb = sampleAt<T>(in, pair) / scale - 128.0;
            const double cr = (x | 1) < width ? sampleAt<T>(in, pair + 2) / scale - 128.0 : 0.0;
            const double y = (sampleAt<T>(in, pair + 1 + (x & 1) * 2) / scale - 16.0) * (255.0 / 219.0);
            const double rgb[3] = {y + 1.5748 * cr * (255.0 / 224.0),
                                   y - (0.18732 * cb + 0.46812 * cr) * (255.0 / 224.0),
                                   y + 1.8556 * cb * (255.0 / 224.0)};
            for (int c = 0; c < 3; ++c) {
                const double v = std::min(std::max(rgb[c] * scale, 0.0), maxValue);
                store<T>(out, (size_t(r) * width + x) * 3 + c, T(std::lround(v)));
            }
        }
    }
    return out;
}

// A, R, G, B samples to R, G, B, A.
template <typename T>
std::vector<unsigned char> argbToRgba(const std::vector<unsigned char>& in, size_t pixels) {
    std::vector<unsigned char> out(in.size());
    for (size_t i = 0; i < pixels; ++i)
        for (int c = 0; c < 4; ++c) store<T>(out, i * 4 + c, sampleAt<T>(in, i * 4 + (c + 1) % 4));
    return out;
}

// Fills the output with opaque black of the requested coding, so slices that
// do not decode (a truncated file, say) show black. Sample values follow the
// library's scaling by maxSample + 1: video-range black is 16/256 of it and
// the chroma midpoint half of it (8 bits: 16 and 128; 16 bits: 4096 and
// 32768); alpha is maxSample, full-range RGB black 0.
template <typename T>
void fillOpaqueBlack(std::vector<unsigned char>& buf, size_t pixels, bool is444, ColorCoding coding,
                     unsigned maxSample) {
    const unsigned videoBlack = (maxSample + 1) / 16, chromaMid = (maxSample + 1) / 2;
    T pixel[4];
    if (!is444) {
        // CbY'CrY': chroma (Cb or Cr) then Y' for every pixel.
        pixel[0] = T(chromaMid), pixel[1] = T(videoBlack);
    } else if (coding == FullRangeARGB || coding == VideoRangeARGB) {
        const T black = T(coding == FullRangeARGB ? 0 : videoBlack);
        pixel[0] = T(maxSample), pixel[1] = pixel[2] = pixel[3] = black;
    } else {
        pixel[0] = T(maxSample), pixel[1] = T(videoBlack), pixel[2] = pixel[3] = T(chromaMid);
    }
    const unsigned spp = is444 ? 4 : 2;
    for (size_t i = 0; i < pixels; ++i)
        for (unsigned c = 0; c < spp; ++c) store<T>(buf, i * spp + c, pixel[c]);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const char* framePath = argv[1];
    const char* outPath = argv[2];
    ColorCoding argbCoding = FullRangeARGB;
    unsigned bits = 8, downscale = 0;
    OptimizationTarget target = ProResDecoderInterface::GetMaxOptType();
    for (int i = 3; i < argc; ++i) {
        const std::string opt = argv[i];
        const std::string val = i + 1 < argc ? argv[i + 1] : "";
        if (opt == "--coding" && (val == "full" || val == "video")) argbCoding = val == "full" ? FullRangeARGB : VideoRangeARGB;
        else if (opt == "--bits" && (val == "8" || val == "16")) bits = unsigned(std::stoi(val));
        else if (opt == "--size" && (val == "full" || val == "half" || val == "quarter" || val == "eighth"))
            downscale = val == "full" ? 0 : val == "half" ? 1 : val == "quarter" ? 2 : 3;
        else if (opt == "--path" && (val == "auto" || val == "sse2" || val == "avx2"))
            target = val == "sse2" ? SSE2 : val == "avx2" ? AVX2 : ProResDecoderInterface::GetMaxOptType();
        else return usage();
        ++i;
    }

    std::vector<unsigned char> frame;
    if (!readFile(framePath, frame)) {
        std::fprintf(stderr, "vintrel-decode: cannot read %s: %s\n", framePath, std::strerror(errno));
        return 1;
    }
    if (frame.size() < 28 || std::memcmp(frame.data() + 4, "icpf", 4) != 0) {
        std::fprintf(stderr, "vintrel-decode: %s is not a ProRes frame\n", framePath);
        return 1;
    }
    const unsigned width = frame[16] << 8 | frame[17], height = frame[18] << 8 | frame[19];
    const bool is444 = (frame[20] >> 6) == 3;
    const unsigned alpha = frame[25] & 15;
    const unsigned interlace = (frame[20] >> 2) & 3;
    const unsigned outWidth = width >> downscale, outHeight = height >> downscale;
    if (outWidth == 0 || outHeight == 0) {
        std::fprintf(stderr, "vintrel-decode: %s decodes to an empty picture at this size\n", framePath);
        return 1;
    }
    // The 4:2:2 Y'CbCr coding that also allows reduced sizes deeper than 8 bits.
    const ColorCoding coding = is444 ? argbCoding : YCbCr422ReducedDeep;
    const unsigned spp = is444 ? 4 : 2, bytes = bits / 8;
    const int32_t rowBytes = int32_t(outWidth * spp * bytes);
    std::vector<unsigned char> out(size_t(rowBytes) * outHeight);
    if (bits == 8)
        fillOpaqueBlack<uint8_t>(out, size_t(outWidth) * outHeight, is444, coding, 255);
    else
        fillOpaqueBlack<uint16_t>(out, size_t(outWidth) * outHeight, is444, coding, 65535);

    std::printf("%s: %ux%u %s %s%s, decoding to %ux%u %s at %u bits on %s\n", framePath, width, height,
                is444 ? "4:4:4" : "4:2:2", interlace ? "interlaced" : "progressive",
                alpha == 1 ? " with 8-bit alpha" : alpha ? " with 16-bit alpha" : "", outWidth, outHeight,
                is444 ? (coding == FullRangeARGB ? "full-range ARGB" : "video-range ARGB") : "CbY'CrY'", bits,
                target == AVX2 && ProResDecoderInterface::GetMaxOptType() == AVX2 ? "AVX2" : "SSE2");
    std::fflush(stdout);
    double ms = 0;
    try {
        const auto t0 = std::chrono::steady_clock::now();
        ProResDecoderInterface::DecompressFrameFromBits(frame.data(), frame.size(), downscale, coding, bits,
                                                        out.data(), rowBytes, target);
        ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vintrel-decode: the decoder refused the request: %s\n", e.what());
        return 1;
    }
    std::printf("decoded in %.2f ms\n", ms);

    const double maxValue = bits == 8 ? 255.0 : 65535.0;
    std::vector<unsigned char> pixels;
    if (is444)
        pixels = bits == 8 ? argbToRgba<uint8_t>(out, size_t(outWidth) * outHeight)
                           : argbToRgba<uint16_t>(out, size_t(outWidth) * outHeight);
    else
        pixels = bits == 8 ? cbycryToRgb<uint8_t>(out, outWidth, outHeight, maxValue)
                           : cbycryToRgb<uint16_t>(out, outWidth, outHeight, maxValue);
    if (!writePng(outPath, outWidth, outHeight, is444 ? 4 : 3, int(bits), pixels)) {
        std::fprintf(stderr, "vintrel-decode: cannot write %s\n", outPath);
        return 1;
    }
    std::printf("wrote %s\n", outPath);
    return 0;
}
