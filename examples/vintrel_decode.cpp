// SPDX-License-Identifier: BSD-2-Clause
// vintrel-decode: decodes one ProRes frame of a file (a single frame, or
// frames stored back to back) through the library's host interface and
// writes what it decoded as a PNG.
//
//   vintrel-decode FILE OUT.png [--frame K] [--coding full|video] [--bits 8|16]
//                  [--size full|half|quarter|eighth] [--path auto|sse2|avx2]
//
// 4:4:4 frames are decoded to ARGB with their alpha channel (also at reduced
// sizes); 4:2:2 frames, whose ARGB output the library refuses, are decoded
// to CbY'CrY' and turned into RGB here for display (BT.709, video range).
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "vintrel/host.h"
#include "vintrel/vintrel.h"

namespace {

// The value 2 becomes the exit status through "return usage()" in main, which keeps a bad command
// line apart from the failures that end in 1.
int usage() {
    std::fprintf(
        stderr,
        "usage: vintrel-decode FILE OUT.png [--frame K] [--coding full|video] [--bits 8|16]\n"
        "                      [--size full|half|quarter|eighth] [--path auto|sse2|avx2]\n");
    return 2;
}

// Appends the file to data in pieces of 64 KiB, so its length need not be known beforehand. False
// means that fopen failed, and main then prints errno. An empty file gives true and no bytes,
// which main reports as holding 0 frames.
bool readFile(const char* path, std::vector<unsigned char>& data) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    unsigned char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        data.insert(data.end(), buffer, buffer + n);
    std::fclose(f);
    return true;
}

// Expects rows without padding, in R, G, B or R, G, B, A order, with 16-bit samples in
// little-endian order. True means that the file was written and also closed without an error.
bool writePng(const char* path, unsigned width, unsigned height, int channels, int bits,
              const std::vector<unsigned char>& pixels) {
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // No error handler was given to libpng, so a failure in a later png_ call jumps back to this
    // setjmp, which then returns nonzero and takes the cleanup branch. The order of the tests
    // matters: png_jmpbuf may be used only once png is known not to be null.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, width, height, bits,
                 channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // PNG stores 16-bit samples high byte first. The swap has to be set before the first row is
    // written.
    if (bits == 16) png_set_swap(png);  // our samples are little-endian words
    // Widened to size_t before multiplying. A row of 1920 RGBA pixels at 16 bits takes 1920 * 4 *
    // 2 = 15360 bytes.
    const size_t rowBytes = size_t(width) * channels * (bits / 8);
    for (unsigned r = 0; r < height; ++r)
        png_write_row(png, const_cast<png_bytep>(pixels.data() + r * rowBytes));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // Closing flushes what stdio still buffers, so a full disk may show only here; the result
    // therefore counts as part of the write.
    return std::fclose(f) == 0;
}

template <typename T>
T sampleAt(const std::vector<unsigned char>& buf, size_t index) {
    // The index counts samples of type T, not bytes. Copying with memcpy avoids the alignment and
    // aliasing rules that a cast of the byte buffer to T* would have to meet.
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
std::vector<unsigned char> cbycryToRgb(const std::vector<unsigned char>& in, unsigned width,
                                       unsigned height, double maxValue) {
    std::vector<unsigned char> out(size_t(width) * height * 3 * sizeof(T));
    // 1 for 8 bits and 65536 / 256 = 256 for 16 bits. Samples divided by it lie on the 8-bit
    // scale, so the offsets 16 and 128 below serve both depths.
    const double scale = (maxValue + 1) / 256.0;
    for (unsigned r = 0; r < height; ++r) {
        for (unsigned x = 0; x < width; ++x) {
            // Index of the Cb sample that pixels x and x ^ 1 share; the four samples from there
            // are Cb, Y', Cr, Y'. With width 4, r = 1 and x = 3, pair is (4 + 2) * 2 = 12, Cr is
            // at 14 and this pixel's Y' at 12 + 1 + 2 = 15. Rows must follow each other without
            // padding.
            const size_t pair = (size_t(r) * width + (x & ~1u)) * 2;
            const double cb = sampleAt<T>(in, pair) / scale - 128.0;
            // With an odd width the last pixel has no right neighbour, and so no Cr in its row. At
            // width 5 and x = 4, (x | 1) is 5, and the neutral 0.0 is used instead of reading on
            // into the next row or past the buffer.
            const double cr = (x | 1) < width ? sampleAt<T>(in, pair + 2) / scale - 128.0 : 0.0;
            const double y =
                (sampleAt<T>(in, pair + 1 + (x & 1) * 2) / scale - 16.0) * (255.0 / 219.0);
            // The factor 255 / 224 stretches video-range chroma as 255 / 219 did luma, where 16
            // becomes 0 and 235 becomes 255. Without chroma all three channels equal y.
            const double rgb[3] = {y + 1.5748 * cr * (255.0 / 224.0),
                                   y - (0.18732 * cb + 0.46812 * cr) * (255.0 / 224.0),
                                   y + 1.8556 * cb * (255.0 / 224.0)};
            for (int c = 0; c < 3; ++c) {
                // Clamped before the cast to T, which would wrap. An 8-bit grey with Y' = 254
                // gives about 277, stored as 255; unclamped it would become 21.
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
    // (c + 1) % 4 reads input samples 1, 2, 3, 0 for outputs 0 to 3, which moves alpha from the
    // front to the back.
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
    // Cb and Cr share the same midpoint, so one two-sample pattern fits even and odd pixels alike.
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
    // Kept apart from the request because the chroma format is not known until the frame is
    // probed. It reaches the request only for 4:4:4 frames, so --coding changes nothing for 4:2:2.
    ColorCoding argbCoding = FullRangeARGB;
    unsigned long frameIndex = 0;
    vintrel::OutputRequest request;
    request.bitsPerSample = 8;
    request.reducedAlpha = true;  // keep the key of a graphic at reduced sizes too
    // Options come in pairs of name and value. A last option without a value gets an empty string,
    // which no branch accepts, so it ends in usage().
    for (int i = 3; i < argc; i += 2) {
        const std::string opt = argv[i];
        const std::string val = i + 1 < argc ? argv[i + 1] : "";
        if (opt == "--coding" && (val == "full" || val == "video"))
            argbCoding = val == "full" ? FullRangeARGB : VideoRangeARGB;
        else if (opt == "--bits" && (val == "8" || val == "16"))
            request.bitsPerSample = unsigned(std::stoi(val));
        else if (opt == "--size" &&
                 (val == "full" || val == "half" || val == "quarter" || val == "eighth"))
            request.downscaleLog2 = val == "full"      ? 0
                                    : val == "half"    ? 1
                                    : val == "quarter" ? 2
                                                       : 3;
        else if (opt == "--path" && (val == "auto" || val == "sse2" || val == "avx2"))
            request.path = val == "sse2"   ? vintrel::CodePath::SSE2
                           : val == "avx2" ? vintrel::CodePath::AVX2
                                           : vintrel::CodePath::Auto;
        else if (opt == "--frame" && !val.empty() &&
                 val.find_first_not_of("0123456789") == std::string::npos)
            frameIndex = std::stoul(val);
        else
            return usage();
    }

    std::vector<unsigned char> file;
    if (!readFile(framePath, file)) {
        std::fprintf(stderr, "vintrel-decode: cannot read %s: %s\n", framePath,
                     std::strerror(errno));
        return 1;
    }
    // Step through the frames the file holds; each says its own length.
    std::vector<size_t> starts;
    vintrel::FrameInfo info, chosen;
    size_t at = 0;
    while (at < file.size() &&
           vintrel::ProbeFrame(file.data() + at, file.size() - at, info) == vintrel::Status::Ok) {
        // The start is pushed after this test, so starts.size() is still the zero-based index of
        // the frame just probed. The walk goes on past the chosen frame to count them all for the
        // message below.
        if (starts.size() == frameIndex) chosen = info;
        starts.push_back(at);
        at += info.frameBytes;
    }
    std::printf("%s holds %zu frame%s%s\n", framePath, starts.size(), starts.size() == 1 ? "" : "s",
                at < file.size() ? (starts.empty() ? " (it is not a ProRes frame)"
                                                   : ", then bytes that are not one")
                                 : "");
    // Passing this check also means that chosen was filled in. With 3 frames, the indexes 0 to 2
    // pass.
    if (frameIndex >= starts.size()) {
        std::fprintf(stderr, "vintrel-decode: %s has no frame %lu\n", framePath, frameIndex);
        return 1;
    }
    const unsigned char* frame = file.data() + starts[frameIndex];
    const bool is444 = chosen.chromaFormat == 3;
    // The 4:2:2 Y'CbCr coding that also allows reduced sizes deeper than 8 bits.
    request.coding = is444 ? argbCoding : YCbCr422ReducedDeep;
    vintrel::OutputGeometry g;
    const vintrel::Status sized = vintrel::GetOutputGeometry(chosen, request, g);
    if (sized != vintrel::Status::Ok) {
        std::fprintf(stderr, "vintrel-decode: the decoder refuses the request: %s\n",
                     vintrel::StatusText(sized));
        return 1;
    }
    // PNG allows no zero width or height, so an empty picture is reported here rather than failing
    // later as a write error.
    if (g.width == 0 || g.height == 0) {
        std::fprintf(stderr, "vintrel-decode: frame %lu decodes to an empty picture at this size\n",
                     frameIndex);
        return 1;
    }
    const unsigned bits = request.bitsPerSample;
    std::printf("frame %lu: %ux%u %s %s%s, decoding to %ux%u %s at %u bits\n", frameIndex,
                chosen.width, chosen.height, is444 ? "4:4:4" : "4:2:2",
                chosen.interlaceMode ? "interlaced" : "progressive",
                chosen.alphaBits == 8 ? " with 8-bit alpha"
                : chosen.alphaBits    ? " with 16-bit alpha"
                                      : "",
                g.width, g.height,
                is444 ? (request.coding == FullRangeARGB ? "full-range ARGB" : "video-range ARGB")
                      : "CbY'CrY'",
                bits);
    std::fflush(stdout);

    try {
        // Allocated only now that the probe has vouched for the frame and the
        // sizing call for the request.
        std::vector<unsigned char> out(g.minBufferBytes);
        if (bits == 8)
            fillOpaqueBlack<uint8_t>(out, size_t(g.width) * g.height, is444, request.coding, 255);
        else
            fillOpaqueBlack<uint16_t>(out, size_t(g.width) * g.height, is444, request.coding,
                                      65535);
        // Started after the buffer is allocated and filled with black, so the printed time covers
        // the decode call alone.
        const auto t0 = std::chrono::steady_clock::now();
        // Gets just the chosen frame's bytes, not the rest of the file. The pitch is the smallest
        // row size because the conversions below step through the samples by width alone.
        const vintrel::DecodeResult result = vintrel::DecodeFrame(
            frame, chosen.frameBytes, request, out.data(), out.size(), int32_t(g.minRowBytes));
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count();
        // A partial decode still goes on to the PNG and exit status 0; the slices that failed keep
        // the black filled in above.
        if (result.status != vintrel::Status::Ok && result.status != vintrel::Status::Partial) {
            std::fprintf(stderr, "vintrel-decode: %s\n", vintrel::StatusText(result.status));
            return 1;
        }
        std::printf("decoded in %.2f ms on %s", ms,
                    result.path == vintrel::CodePath::AVX2 ? "AVX2" : "SSE2");
        if (result.status == vintrel::Status::Partial)
            std::printf(", %u of %u slices did not decode (shown black)", result.slicesFailed,
                        result.slicesTotal);
        std::printf("\n");

        const double maxValue = bits == 8 ? 255.0 : 65535.0;
        std::vector<unsigned char> pixels;
        if (is444)
            pixels = bits == 8 ? argbToRgba<uint8_t>(out, size_t(g.width) * g.height)
                               : argbToRgba<uint16_t>(out, size_t(g.width) * g.height);
        else
            pixels = bits == 8 ? cbycryToRgb<uint8_t>(out, g.width, g.height, maxValue)
                               : cbycryToRgb<uint16_t>(out, g.width, g.height, maxValue);
        if (!writePng(outPath, g.width, g.height, is444 ? 4 : 3, int(bits), pixels)) {
            std::fprintf(stderr, "vintrel-decode: cannot write %s\n", outPath);
            return 1;
        }
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "vintrel-decode: out of memory\n");
        return 1;
    }
    std::printf("wrote %s\n", outPath);
    return 0;
}
