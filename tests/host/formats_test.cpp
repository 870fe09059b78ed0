// SPDX-License-Identifier: BSD-2-Clause
// The output formats beside the packed layout, through decoder contexts,
// against references made independently of the format writer: the planar
// Y'CbCr formats and v210 are the packed output's samples repacked (bit for
// bit), 4:2:0 is the rounded mean of the packed output's two rows of a field,
// R'G'B' of 4:4:4 frames is the ARGB codings' bytes reordered, and R'G'B' of
// 4:2:2 frames (and of the reduced deep reconstruction) is within a code value
// or a few of a double-precision conversion of the packed Y'CbCr output with
// the stated upsampling. Every fixture (interlaced ones too), every size, both
// paths; then the layouts and refusals, threads and paths against each other,
// pitches, bottom-up planes, and failed slices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/frame_reader.h"
#include "support/test_encoder.h"
#include "vintrel/decoder.hpp"
#include "vintrel/vintrel_c.h"

using vintrel_test::Fixture;
using vintrel_test::Fixtures;

namespace {

constexpr uint8_t kMarker = 0xC3;
constexpr size_t kGuard = 64;  // marker bytes before and after every plane

std::vector<unsigned> paths() {
    std::vector<unsigned> p{VINTREL_PATH_SSE2};
    if (ProResDecoderInterface::GetMaxOptType() == AVX2) p.push_back(VINTREL_PATH_AVX2);
    return p;
}

vintrel_frame_info probe(const std::vector<uint8_t>& frame) {
    vintrel_frame_info info;
    EXPECT_EQ(vintrel_probe(frame.data(), frame.size(), &info), VINTREL_OK);
    return info;
}

const Fixture& fixture(const std::string& name) {
    for (const Fixture& f : Fixtures())
        if (f.name == name) return f;
    ADD_FAILURE() << "no fixture " << name;
    return Fixtures().front();
}

// One decode: the layout, each plane's allocation between guards, the
// status.
struct Output {
    vintrel_output out{};
    int status = -1;
    uint32_t slicesFailed = 0;
    std::vector<std::vector<uint8_t>> planes;  // kGuard, the plane's bytes, kGuard
    std::vector<uint32_t> rows;                // each plane's rows

    unsigned width() const { return out.width; }
    unsigned height() const { return out.height; }
    int32_t pitch(unsigned p) const { return out.planes[p].pitch; }
    // The first byte of row r of plane p.
    const uint8_t* row(unsigned p, unsigned r) const {
        const uint8_t* base = planes[p].data() + kGuard;
        const int32_t pitch = out.planes[p].pitch;
        if (pitch >= 0) return base + size_t(pitch) * r;
        const size_t rows = rowsOf(p);
        return base + size_t(-pitch) * (rows - 1 - r);
    }
    size_t rowsOf(unsigned p) const { return rows[p]; }
    // Value i of row r of plane p: a byte, or a 16-bit word when wide.
    uint32_t value(unsigned p, unsigned r, size_t i, bool wide) const {
        const uint8_t* d = row(p, r);
        if (!wide) return d[i];
        uint16_t v;
        std::memcpy(&v, d + 2 * i, 2);
        return v;
    }
    // Whether the guards around every plane still hold the marker.
    bool guardsIntact() const {
        for (const std::vector<uint8_t>& p : planes) {
            for (size_t i = 0; i < kGuard; ++i)
                if (p[i] != kMarker || p[p.size() - 1 - i] != kMarker) return false;
        }
        return true;
    }
};

struct Options {
    unsigned size = VINTREL_SIZE_FULL;
    unsigned flags = 0;
    unsigned path = VINTREL_PATH_SSE2;
    unsigned threads = 0;
    unsigned coding = VINTREL_CODING_YCBCR;  // the packed format's
    unsigned bits = 16;                      // the packed format's
    int32_t extraPitch = 0;                  // bytes added to every pitch
    bool bottomUp = false;
    size_t frameBytes = 0;  // 0: the whole frame
};

Output decode(const std::vector<uint8_t>& frame, unsigned format, const Options& o) {
    Output r;
    const size_t bytes = o.frameBytes ? o.frameBytes : frame.size();
    vintrel_frame_info info;
    vintrel_probe(frame.data(), bytes, &info);
    vintrel_default_output(&r.out);
    r.out.format = format;
    r.out.size = o.size;
    r.out.flags = o.flags;
    r.out.coding = o.coding;
    r.out.bits_per_sample = o.bits;
    r.status = vintrel_output_layout(&info, &r.out);
    if (r.status != VINTREL_OK) return r;
    r.planes.resize(r.out.plane_count);
    r.rows.resize(r.out.plane_count);
    for (unsigned p = 0; p < r.out.plane_count; ++p) {
        vintrel_plane& plane = r.out.planes[p];
        const uint32_t rows = uint32_t(plane.bytes / uint32_t(plane.pitch));
        r.rows[p] = rows;
        const uint32_t rowBytes = uint32_t(plane.pitch);
        const int32_t pitch = int32_t(rowBytes) + o.extraPitch;
        plane.bytes = rows ? uint64_t(rows - 1) * uint32_t(pitch) + rowBytes : 0;
        plane.pitch = o.bottomUp ? -pitch : pitch;
        r.planes[p].assign(size_t(plane.bytes) + 2 * kGuard, kMarker);
        plane.data = r.planes[p].data() + kGuard;
    }
    vintrel::Decoder decoder(vintrel::Decoder::Settings().Threads(o.threads).Path(o.path));
    const vintrel_frame_result result = decoder.Decode(frame.data(), bytes, r.out);
    r.status = result.status;
    r.slicesFailed = result.slices_failed;
    return r;
}

// The packed output of the same frame, for the references.
Output packed(const std::vector<uint8_t>& frame, unsigned coding, unsigned bits, Options o) {
    o.coding = coding;
    o.bits = bits;
    o.extraPitch = 0;
    o.bottomUp = false;
    return decode(frame, VINTREL_FORMAT_PACKED, o);
}

struct FormatCase {
    unsigned format;
    const char* name;
    unsigned chroma;  // 422 or 444 frames only, 0 for both
    unsigned bits;
};

const FormatCase kFormats[] = {
    {VINTREL_FORMAT_BGRA, "BGRA", 0, 8},
    {VINTREL_FORMAT_RGBA, "RGBA", 0, 8},
    {VINTREL_FORMAT_BGRX, "BGRX", 0, 8},
    {VINTREL_FORMAT_RGBX, "RGBX", 0, 8},
    {VINTREL_FORMAT_RGBA64_LE, "RGBA64_LE", 0, 16},
    {VINTREL_FORMAT_BGRA64_LE, "BGRA64_LE", 0, 16},
    {VINTREL_FORMAT_Y42B, "Y42B", 422, 8},
    {VINTREL_FORMAT_Y444, "Y444", 444, 8},
    {VINTREL_FORMAT_I422_10LE, "I422_10LE", 422, 10},
    {VINTREL_FORMAT_Y444_10LE, "Y444_10LE", 444, 10},
    {VINTREL_FORMAT_I422_12LE, "I422_12LE", 422, 12},
    {VINTREL_FORMAT_Y444_12LE, "Y444_12LE", 444, 12},
    {VINTREL_FORMAT_Y444_16LE, "Y444_16LE", 444, 16},
    {VINTREL_FORMAT_A444_10LE, "A444_10LE", 444, 10},
    {VINTREL_FORMAT_I420, "I420", 422, 8},
    {VINTREL_FORMAT_NV12, "NV12", 422, 8},
    {VINTREL_FORMAT_I420_10LE, "I420_10LE", 422, 10},
    {VINTREL_FORMAT_P010_10LE, "P010_10LE", 422, 10},
    {VINTREL_FORMAT_V210, "V210", 422, 10},
};

bool fits(const FormatCase& c, const Fixture& f) {
    if (c.format == VINTREL_FORMAT_A444_10LE && f.alphaBits == 0) return false;
    return c.chroma == 0 || c.chroma == f.chroma;
}

// The packed request whose samples a Y'CbCr format repacks at a size: its
// depth (12 bits: the 16-bit output), the coding that has deep reduced
// sizes.
Output packedYCbCr(const Fixture& f, unsigned bits, const Options& o, unsigned flags = 0) {
    Options p = o;
    p.flags = flags;
    const unsigned coding = bits == 8         ? VINTREL_CODING_YCBCR
                            : f.chroma == 422 ? VINTREL_CODING_YCBCR422_REDUCED_DEEP
                                              : VINTREL_CODING_YCBCR444_REDUCED_DEEP;
    return packed(f.frame, coding, bits == 12 ? 16 : bits, p);
}

std::string where(const Fixture& f, const char* format, const Options& o) {
    return f.name + " " + format + " size " + std::to_string(o.size) + " path " +
           std::to_string(o.path);
}

// The sizes and paths every accuracy test covers.
std::vector<Options> everySizeAndPath() {
    std::vector<Options> all;
    for (unsigned path : paths())
        for (unsigned size = 0; size <= 3; ++size) {
            Options o;
            o.size = size;
            o.path = path;
            all.push_back(o);
        }
    return all;
}

}  // namespace

// ---------------------------------------------------------------------------
// Planar Y'CbCr: the packed output's samples, repacked bit for bit (12 bits:
// the 16-bit samples' steps with 4095 as the largest value, within one code
// value of the 16-bit sample scaled).

TEST(FormatPlanar, RepacksThePackedOutput) {
    for (const Fixture& f : Fixtures())
        for (const Options& o : everySizeAndPath())
            for (const FormatCase& c : kFormats) {
                const bool planar422 = c.format == VINTREL_FORMAT_Y42B ||
                                       c.format == VINTREL_FORMAT_I422_10LE ||
                                       c.format == VINTREL_FORMAT_I422_12LE;
                const bool planar444 = c.chroma == 444;
                if ((!planar422 && !planar444) || !fits(c, f)) continue;
                Options q = o;
                q.flags = VINTREL_FLAG_REDUCED_ALPHA;
                const Output got = decode(f.frame, c.format, q);
                ASSERT_EQ(got.status, VINTREL_OK) << where(f, c.name, o);
                EXPECT_TRUE(got.guardsIntact()) << where(f, c.name, o);
                const Output ref = packedYCbCr(f, c.bits, o, VINTREL_FLAG_REDUCED_ALPHA);
                ASSERT_EQ(ref.status, VINTREL_OK) << where(f, c.name, o);
                ASSERT_EQ(got.width(), ref.width());
                ASSERT_EQ(got.height(), ref.height());
                const bool wide = c.bits > 8;
                const unsigned w = got.width();
                size_t mismatches = 0;
                for (unsigned r = 0; r < got.height(); ++r)
                    for (unsigned x = 0; x < w; ++x) {
                        // Packed sample indices of Y', Cb, Cr (and A) of pixel x.
                        size_t at[4];
                        if (f.chroma == 422) {
                            at[0] = 2 * size_t(x) + 1;
                            at[1] = 4 * size_t(x / 2);
                            at[2] = 4 * size_t(x / 2) + 2;
                        } else {
                            at[0] = 4 * size_t(x) + 1;
                            at[1] = 4 * size_t(x) + 2;
                            at[2] = 4 * size_t(x) + 3;
                            at[3] = 4 * size_t(x);
                        }
                        const unsigned planes = got.out.plane_count;
                        for (unsigned p = 0; p < planes; ++p) {
                            if (p > 0 && f.chroma == 422 && (x & 1)) continue;
                            // 4:2:2 at an odd width: the last pair's Cr is not in
                            // the packed output; the whole-last-pair decode has it.
                            if (p == 2 && f.chroma == 422 && x + 1 == w) continue;
                            const size_t i = p > 0 && f.chroma == 422 ? x / 2 : x;
                            const uint32_t v = got.value(p, r, i, wide);
                            const uint32_t e = ref.value(0, r, at[p], wide);
                            if (c.bits == 12) {
                                const uint32_t scaled = (e + 8) / 16;
                                if (v > 4095 || (v > scaled ? v - scaled : scaled - v) > 1)
                                    ++mismatches;
                            } else if (v != e) {
                                ++mismatches;
                            }
                        }
                    }
                EXPECT_EQ(mismatches, 0u) << where(f, c.name, o);
                // The last pair's Cr of an odd 4:2:2 width, from the decode
                // that writes the whole pair.
                if (f.chroma == 422 && (w & 1) && c.bits != 12) {
                    const Output whole = packedYCbCr(f, c.bits, o, VINTREL_FLAG_WHOLE_LAST_PAIR);
                    for (unsigned r = 0; r < got.height(); ++r)
                        ASSERT_EQ(got.value(2, r, w / 2, wide),
                                  whole.value(0, r, 4 * size_t(w / 2) + 2, wide))
                            << where(f, c.name, o) << " row " << r;
                }
            }
}

// ---------------------------------------------------------------------------
// v210: the 10-bit packed output's samples three to a word, every row's last
// group completed with zeros.

TEST(FormatV210, PacksThePackedOutputsSamples) {
    for (const Fixture& f : Fixtures()) {
        if (f.chroma != 422) continue;
        for (const Options& o : everySizeAndPath()) {
            const Output got = decode(f.frame, VINTREL_FORMAT_V210, o);
            ASSERT_EQ(got.status, VINTREL_OK) << where(f, "V210", o);
            EXPECT_TRUE(got.guardsIntact()) << where(f, "V210", o);
            const Output ref = packedYCbCr(f, 10, o, VINTREL_FLAG_WHOLE_LAST_PAIR);
            const unsigned w = got.width();
            EXPECT_EQ(got.pitch(0), int32_t((w + 47) / 48 * 128));
            const size_t samples = 2 * size_t((w + 1) & ~1u);
            const size_t words = (w + 5) / 6 * 4;
            for (unsigned r = 0; r < got.height(); ++r) {
                const uint8_t* d = got.row(0, r);
                for (size_t j = 0; j < words; ++j) {
                    uint32_t word;
                    std::memcpy(&word, d + 4 * j, 4);
                    ASSERT_EQ(word >> 30, 0u);
                    for (size_t k = 0; k < 3; ++k) {
                        const size_t i = 3 * j + k;
                        const uint32_t expected = i < samples ? ref.value(0, r, i, true) : 0;
                        ASSERT_EQ((word >> (10 * k)) & 0x3FF, expected)
                            << where(f, "V210", o) << " row " << r << " sample " << i;
                    }
                }
                // Past the groups the row's padding is left as it was.
                for (size_t b = 4 * words; b < size_t(got.pitch(0)); ++b)
                    ASSERT_EQ(d[b], kMarker) << where(f, "V210", o) << " row " << r;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// 4:2:0: Y' as packed, chroma within one code value of the rounded mean of
// the packed output's two rows of one field, the chroma rows of a field on
// the rows of its parity.

TEST(Format420, ChromaIsTheMeanOfTwoRowsOfAField) {
    const unsigned formats[] = {VINTREL_FORMAT_I420, VINTREL_FORMAT_NV12, VINTREL_FORMAT_I420_10LE,
                                VINTREL_FORMAT_P010_10LE};
    for (const Fixture& f : Fixtures()) {
        if (f.chroma != 422) continue;
        for (const Options& o : everySizeAndPath())
            for (unsigned format : formats) {
                const bool deep = format != VINTREL_FORMAT_I420 && format != VINTREL_FORMAT_NV12;
                const bool pairs =
                    format == VINTREL_FORMAT_NV12 || format == VINTREL_FORMAT_P010_10LE;
                const unsigned shift = format == VINTREL_FORMAT_P010_10LE ? 6 : 0;
                const std::string name =
                    where(f, pairs ? "NV12/P010" : "I420", o) + (deep ? " deep" : " 8-bit");
                const Output got = decode(f.frame, format, o);
                ASSERT_EQ(got.status, VINTREL_OK) << name;
                EXPECT_TRUE(got.guardsIntact()) << name;
                const Output ref = packedYCbCr(f, deep ? 10 : 8, o, VINTREL_FLAG_WHOLE_LAST_PAIR);
                const unsigned w = got.width(), h = got.height();
                const unsigned cw = (w + 1) / 2, ch = (h + 1) / 2;
                for (unsigned r = 0; r < h; ++r)
                    for (unsigned x = 0; x < w; ++x)
                        ASSERT_EQ(got.value(0, r, x, deep), ref.value(0, r, 2 * size_t(x) + 1, deep)
                                                                << shift)
                            << name << " Y' row " << r;
                size_t worst = 0, inexact = 0;
                for (unsigned j = 0; j < ch; ++j) {
                    // The two rows of chroma row j: of one field when interlaced.
                    unsigned r0 = 2 * j, r1 = 2 * j + 1;
                    if (f.interlace != 0) {
                        const unsigned parity = j & 1, k = j / 2;
                        r0 = 4 * k + parity;
                        r1 = r0 + 2;
                    }
                    ASSERT_LT(r0, h);
                    for (unsigned i = 0; i < cw; ++i)
                        for (unsigned c = 0; c < 2; ++c) {
                            const size_t at = 4 * size_t(i) + 2 * c;
                            const uint32_t a = ref.value(0, r0, at, deep);
                            const uint32_t mean =
                                r1 < h ? (a + ref.value(0, r1, at, deep) + 1) / 2 : a;
                            const uint32_t v = pairs ? got.value(1, j, 2 * i + c, deep) >> shift
                                                     : got.value(1 + c, j, i, deep);
                            const size_t d = v > mean ? v - mean : mean - v;
                            worst = std::max(worst, d);
                            inexact += d != 0;
                        }
                }
                EXPECT_LE(worst, 1u) << name;
                EXPECT_EQ(inexact, 0u) << name << " (the rounded mean itself)";
            }
    }
}

// ---------------------------------------------------------------------------
// R'G'B'.

namespace {

struct Weights {
    double kr, kb;
};

Weights weightsOf(unsigned matrix) {
    switch (matrix) {
        case VINTREL_MATRIX_BT601: return {0.299, 0.114};
        case VINTREL_MATRIX_BT2020: return {0.2627, 0.0593};
        default: return {0.2126, 0.0722};
    }
}

struct RGBOrder {
    unsigned format, r, g, b, a;
    bool opaque, wide;
    const char* name;
};
const RGBOrder kRGB[] = {
    {VINTREL_FORMAT_BGRA, 2, 1, 0, 3, false, false, "BGRA"},
    {VINTREL_FORMAT_RGBA, 0, 1, 2, 3, false, false, "RGBA"},
    {VINTREL_FORMAT_BGRX, 2, 1, 0, 3, true, false, "BGRX"},
    {VINTREL_FORMAT_RGBX, 0, 1, 2, 3, true, false, "RGBX"},
    {VINTREL_FORMAT_RGBA64_LE, 0, 1, 2, 3, false, true, "RGBA64_LE"},
    {VINTREL_FORMAT_BGRA64_LE, 2, 1, 0, 3, false, true, "BGRA64_LE"},
};

// The double-precision conversion of packed Y'CbCr samples (of a depth whose
// largest value is `inMax`) to R'G'B' codes of largest value `outMax`, with
// the format's chroma upsampling for 4:2:2 rows. Pixels whose inputs the
// packed output clamped are marked exempt.
struct RGBReference {
    std::vector<double> r, g, b;
    std::vector<bool> exempt;
};

RGBReference referenceRGB(const Output& ref, bool is422, unsigned row, unsigned inMax,
                          unsigned outMax, bool videoRange, Weights m) {
    const unsigned w = ref.width();
    RGBReference out;
    out.r.resize(w), out.g.resize(w), out.b.resize(w), out.exempt.resize(w);
    const bool wide = inMax > 255;
    const double step = 512.0 / (inMax + 1.0);  // reconstructed units per code
    const auto luma = [&](uint32_t code) { return (code * step - 256.0 + 224.0) / 438.0; };
    const auto chroma = [&](uint32_t code) { return (code * step - 256.0) / 448.0; };
    const auto clamped = [&](uint32_t code) { return code == 0 || code == inMax; };
    for (unsigned x = 0; x < w; ++x) {
        uint32_t yc, cbA, crA, cbB, crB;
        if (is422) {
            yc = ref.value(0, row, 2 * size_t(x) + 1, wide);
            const unsigned pair = x / 2;
            cbA = ref.value(0, row, 4 * size_t(pair), wide);
            crA = ref.value(0, row, 4 * size_t(pair) + 2, wide);
            // Odd pixels: the mean with the next pair's, the last one repeats.
            const unsigned next = (x & 1) && (x + 1) < w ? pair + 1 : pair;
            cbB = ref.value(0, row, 4 * size_t(next), wide);
            crB = ref.value(0, row, 4 * size_t(next) + 2, wide);
        } else {
            yc = ref.value(0, row, 4 * size_t(x) + 1, wide);
            cbA = cbB = ref.value(0, row, 4 * size_t(x) + 2, wide);
            crA = crB = ref.value(0, row, 4 * size_t(x) + 3, wide);
        }
        out.exempt[x] = clamped(yc) || clamped(cbA) || clamped(crA) || clamped(cbB) || clamped(crB);
        const double y = luma(yc);
        const double cb = (chroma(cbA) + chroma(cbB)) / 2;
        const double cr = (chroma(crA) + chroma(crB)) / 2;
        const double kg = 1.0 - m.kr - m.kb;
        const double rr = y + 2 * (1 - m.kr) * cr;
        const double gg = y - 2 * m.kb * (1 - m.kb) / kg * cb - 2 * m.kr * (1 - m.kr) / kg * cr;
        const double bb = y + 2 * (1 - m.kb) * cb;
        const double scale = videoRange ? (outMax + 1.0) * 219.0 / 256.0 : outMax;
        const double offset = videoRange ? (outMax + 1.0) / 16.0 : 0.0;
        const auto code = [&](double v) {
            return std::min(double(outMax), std::max(0.0, std::floor(v * scale + offset + 0.5)));
        };
        out.r[x] = code(rr), out.g[x] = code(gg), out.b[x] = code(bb);
    }
    return out;
}

}  // namespace

// R'G'B' of 4:4:4 frames at full size and at 8 bits at every size: the
// ARGB codings' bytes, reordered (X the largest value).
TEST(FormatRGB, Of444FramesReordersTheARGBCodings) {
    for (const Fixture& f : Fixtures()) {
        if (f.chroma != 444) continue;
        for (const Options& o : everySizeAndPath())
            for (const RGBOrder& c : kRGB) {
                if (c.wide && o.size != 0) continue;
                for (const bool video : {false, true}) {
                    Options q = o;
                    q.flags = (video ? VINTREL_FLAG_VIDEO_RANGE : 0) | VINTREL_FLAG_REDUCED_ALPHA;
                    const Output got = decode(f.frame, c.format, q);
                    ASSERT_EQ(got.status, VINTREL_OK) << where(f, c.name, o);
                    EXPECT_TRUE(got.guardsIntact()) << where(f, c.name, o);
                    Options p = o;
                    p.flags = VINTREL_FLAG_REDUCED_ALPHA;
                    const Output ref = packed(
                        f.frame,
                        video ? VINTREL_CODING_VIDEO_RANGE_ARGB : VINTREL_CODING_FULL_RANGE_ARGB,
                        c.wide ? 16 : 8, p);
                    ASSERT_EQ(ref.status, VINTREL_OK);
                    const unsigned top = c.wide ? 65535 : 255;
                    for (unsigned r = 0; r < got.height(); ++r)
                        for (unsigned x = 0; x < got.width(); ++x) {
                            const size_t i = 4 * size_t(x);
                            ASSERT_EQ(got.value(0, r, i + c.r, c.wide),
                                      ref.value(0, r, i + 1, c.wide));
                            ASSERT_EQ(got.value(0, r, i + c.g, c.wide),
                                      ref.value(0, r, i + 2, c.wide));
                            ASSERT_EQ(got.value(0, r, i + c.b, c.wide),
                                      ref.value(0, r, i + 3, c.wide));
                            ASSERT_EQ(got.value(0, r, i + c.a, c.wide),
                                      c.opaque ? top : ref.value(0, r, i, c.wide))
                                << where(f, c.name, o) << " row " << r << " pixel " << x;
                        }
                }
            }
    }
}

// R'G'B' from the float samples (4:2:2 frames at every size, 4:4:4 frames'
// 16-bit formats at reduced sizes): within 1 code value at 8 bits and 4 at
// 16 bits of the double-precision conversion of the 16-bit packed output
// (its reduced deep coding at reduced sizes) by the frame's matrix, range
// and upsampling; at reduced sizes the 8-bit formats, which take the 8-bit
// reconstruction, against the 8-bit packed output, whose own rounding of
// half a code value in each of Y', Cb and Cr allows 2.
TEST(FormatRGB, FromFloatSamplesMatchesADoubleConversion) {
    for (const Fixture& f : Fixtures()) {
        const vintrel_frame_info info = probe(f.frame);
        const Weights m = weightsOf(info.argb_matrix);
        for (const Options& o : everySizeAndPath())
            for (const RGBOrder& c : kRGB) {
                if (f.chroma == 444 && !(c.wide && o.size != 0)) continue;
                for (const bool video : {false, true}) {
                    Options q = o;
                    q.flags = video ? VINTREL_FLAG_VIDEO_RANGE : 0;
                    const Output got = decode(f.frame, c.format, q);
                    ASSERT_EQ(got.status, VINTREL_OK) << where(f, c.name, o);
                    EXPECT_TRUE(got.guardsIntact()) << where(f, c.name, o);
                    const bool eightBitReduced = !c.wide && o.size != 0;
                    const unsigned inBits = eightBitReduced ? 8 : 16;
                    const Output ref = packedYCbCr(f, inBits, o, VINTREL_FLAG_WHOLE_LAST_PAIR);
                    ASSERT_EQ(ref.status, VINTREL_OK);
                    const unsigned top = c.wide ? 65535 : 255;
                    const double tolerance = c.wide ? 4 : eightBitReduced ? 2 : 1;
                    double worst = 0;
                    for (unsigned r = 0; r < got.height(); ++r) {
                        const RGBReference e = referenceRGB(ref, f.chroma == 422, r,
                                                            (1u << inBits) - 1, top, video, m);
                        for (unsigned x = 0; x < got.width(); ++x) {
                            const size_t i = 4 * size_t(x);
                            ASSERT_EQ(got.value(0, r, i + c.a, c.wide), top) << where(f, c.name, o);
                            if (e.exempt[x]) continue;
                            const double d[3] = {
                                std::abs(got.value(0, r, i + c.r, c.wide) - e.r[x]),
                                std::abs(got.value(0, r, i + c.g, c.wide) - e.g[x]),
                                std::abs(got.value(0, r, i + c.b, c.wide) - e.b[x])};
                            for (double v : d) worst = std::max(worst, v);
                        }
                    }
                    EXPECT_LE(worst, tolerance) << where(f, c.name, o) << (video ? " video" : "");
                }
            }
    }
}

// ---------------------------------------------------------------------------
// Layouts and refusals.

namespace {

// The planes a format has, as rows x row bytes, from its definition.
struct Shape {
    unsigned rows, rowBytes;
};
std::vector<Shape> expectedPlanes(unsigned format, unsigned w, unsigned h) {
    const unsigned cw = (w + 1) / 2, ch = (h + 1) / 2;
    switch (format) {
        case VINTREL_FORMAT_BGRA:
        case VINTREL_FORMAT_RGBA:
        case VINTREL_FORMAT_BGRX:
        case VINTREL_FORMAT_RGBX: return {{h, 4 * w}};
        case VINTREL_FORMAT_RGBA64_LE:
        case VINTREL_FORMAT_BGRA64_LE: return {{h, 8 * w}};
        case VINTREL_FORMAT_Y42B: return {{h, w}, {h, cw}, {h, cw}};
        case VINTREL_FORMAT_Y444: return {{h, w}, {h, w}, {h, w}};
        case VINTREL_FORMAT_I422_10LE:
        case VINTREL_FORMAT_I422_12LE: return {{h, 2 * w}, {h, 2 * cw}, {h, 2 * cw}};
        case VINTREL_FORMAT_Y444_10LE:
        case VINTREL_FORMAT_Y444_12LE:
        case VINTREL_FORMAT_Y444_16LE: return {{h, 2 * w}, {h, 2 * w}, {h, 2 * w}};
        case VINTREL_FORMAT_A444_10LE: return {{h, 2 * w}, {h, 2 * w}, {h, 2 * w}, {h, 2 * w}};
        case VINTREL_FORMAT_I420: return {{h, w}, {ch, cw}, {ch, cw}};
        case VINTREL_FORMAT_NV12: return {{h, w}, {ch, 2 * cw}};
        case VINTREL_FORMAT_I420_10LE: return {{h, 2 * w}, {ch, 2 * cw}, {ch, 2 * cw}};
        case VINTREL_FORMAT_P010_10LE: return {{h, 2 * w}, {ch, 4 * cw}};
        case VINTREL_FORMAT_V210: return {{h, (w + 47) / 48 * 128}};
    }
    return {};
}

}  // namespace

TEST(FormatLayout, PlanesOfEveryFormatAndRefusalsOfThoseThatDoNotFit) {
    for (const Fixture& f : Fixtures()) {
        const vintrel_frame_info info = probe(f.frame);
        for (const FormatCase& c : kFormats)
            for (unsigned size = 0; size <= 3; ++size)
                for (const unsigned flags : {0u, unsigned(VINTREL_FLAG_WHOLE_LAST_PAIR)}) {
                    vintrel::Output out;
                    out.format = c.format, out.size = size, out.flags = flags;
                    const int status = out.Layout(info);
                    unsigned w = f.width >> size;
                    const unsigned h = f.height >> size;
                    if (flags && f.chroma == 422 && (w & 1)) ++w;
                    EXPECT_EQ(out.width, w) << f.name << " " << c.name;
                    EXPECT_EQ(out.height, h) << f.name << " " << c.name;
                    if (!fits(c, f)) {
                        EXPECT_EQ(status, VINTREL_REFUSED_FORMAT) << f.name << " " << c.name;
                        EXPECT_EQ(out.plane_count, 0u) << f.name << " " << c.name;
                        continue;
                    }
                    ASSERT_EQ(status, VINTREL_OK) << f.name << " " << c.name;
                    const std::vector<Shape> planes = expectedPlanes(c.format, w, h);
                    ASSERT_EQ(out.plane_count, planes.size()) << f.name << " " << c.name;
                    for (size_t p = 0; p < planes.size(); ++p) {
                        EXPECT_EQ(out.planes[p].pitch, int32_t(planes[p].rowBytes))
                            << f.name << " " << c.name << " plane " << p;
                        EXPECT_EQ(out.planes[p].bytes,
                                  uint64_t(planes[p].rows) * planes[p].rowBytes)
                            << f.name << " " << c.name << " plane " << p;
                    }
                }
    }
    EXPECT_STREQ(vintrel_status_text(VINTREL_REFUSED_FORMAT),
                 "ProRes decoder: the output format does not fit this frame.");
}

// A decode checks, in this order: null planes of the format, the frame,
// the format's fit, each plane's pitch, the size, the interlaced pitch, each
// plane's bytes; nothing is written when it refuses.
TEST(FormatLayout, DecodeRefusesInTheOrderOfItsChecks) {
    const Fixture& f422 = fixture("422lt_tff_192x108");
    const Fixture& f444 = fixture("4444_160x96");
    struct Case {
        const Fixture* f;
        unsigned format, size;
        int plane;  // the plane the case changes, -1 none
        enum Change { None, NullData, ShortPitch, ShortBytes, HugePitch } change;
        int status;
    } cases[] = {
        {&f422, VINTREL_FORMAT_I420, 0, -1, Case::None, VINTREL_OK},
        {&f444, VINTREL_FORMAT_I420, 0, -1, Case::None, VINTREL_REFUSED_FORMAT},
        {&f422, VINTREL_FORMAT_Y444, 0, -1, Case::None, VINTREL_REFUSED_FORMAT},
        {&f422, VINTREL_FORMAT_V210, 0, -1, Case::None, VINTREL_OK},
        {&f444, VINTREL_FORMAT_A444_10LE, 0, -1, Case::None, VINTREL_REFUSED_FORMAT},
        {&f422, VINTREL_FORMAT_I420, 0, 2, Case::NullData, VINTREL_INVALID_ARGUMENT},
        {&f444, VINTREL_FORMAT_I420, 0, 1, Case::NullData, VINTREL_INVALID_ARGUMENT},
        {&f422, VINTREL_FORMAT_I420, 0, 1, Case::ShortPitch, VINTREL_REFUSED_LINE_STRIDE},
        {&f422, VINTREL_FORMAT_V210, 0, 0, Case::ShortPitch, VINTREL_REFUSED_LINE_STRIDE},
        {&f444, VINTREL_FORMAT_I420, 0, 1, Case::ShortPitch, VINTREL_REFUSED_FORMAT},
        {&f422, VINTREL_FORMAT_I420, 4, 1, Case::ShortPitch, VINTREL_REFUSED_LINE_STRIDE},
        {&f422, VINTREL_FORMAT_I420, 4, -1, Case::None, VINTREL_REFUSED_DOWNSCALE},
        {&f422, VINTREL_FORMAT_NV12, 0, 1, Case::HugePitch, VINTREL_REFUSED_INTERLACED_STRIDE},
        {&f444, VINTREL_FORMAT_Y444, 0, 2, Case::HugePitch, VINTREL_BUFFER_TOO_SMALL},
        {&f422, VINTREL_FORMAT_NV12, 0, 1, Case::ShortBytes, VINTREL_BUFFER_TOO_SMALL},
        {&f444, VINTREL_FORMAT_BGRA64_LE, 0, 0, Case::ShortBytes, VINTREL_BUFFER_TOO_SMALL},
    };
    for (const Case& c : cases) {
        const vintrel_frame_info info = probe(c.f->frame);
        vintrel::Output out;
        out.format = c.format;
        out.size = c.size;
        out.Layout(info);
        // Valid planes wherever the layout has none (a refused format or size).
        std::vector<std::vector<uint8_t>> planes(4);
        for (unsigned p = 0; p < 4; ++p) {
            if (out.planes[p].pitch == 0) out.planes[p].pitch = 4096, out.planes[p].bytes = 1 << 20;
            planes[p].assign(size_t(out.planes[p].bytes), kMarker);
            out.planes[p].data = planes[p].data();
        }
        if (c.plane >= 0) {
            vintrel_plane& p = out.planes[c.plane];
            switch (c.change) {
                case Case::None: break;
                case Case::NullData: p.data = nullptr; break;
                case Case::ShortPitch: p.pitch -= 1; break;
                case Case::ShortBytes: p.bytes -= 1; break;
                case Case::HugePitch: p.pitch = INT32_MAX / 2 + 1; break;
            }
        }
        vintrel::Decoder decoder;
        EXPECT_EQ(decoder.Decode(c.f->frame.data(), c.f->frame.size(), out).status, c.status)
            << c.f->name << " format " << c.format << " plane " << c.plane << " change "
            << c.change;
        if (c.status == VINTREL_OK) continue;
        for (const std::vector<uint8_t>& p : planes)
            EXPECT_TRUE(std::all_of(p.begin(), p.end(), [](uint8_t b) { return b == kMarker; }))
                << c.f->name << " format " << c.format;
    }
    // Unknown codes between and after the formats.
    for (unsigned format : {7u, 9u, 18u, 24u, 29u, 31u}) {
        vintrel::Output out;
        out.format = format;
        EXPECT_EQ(out.Layout(probe(f422.frame)), VINTREL_INVALID_ARGUMENT) << format;
    }
}

// ---------------------------------------------------------------------------
// Every value of a format, in order, for comparing decodes: each sample of
// each plane, v210 as its 10-bit fields (a row's groups only), with the
// value the marker fill reads as and the format's black.

namespace {

struct Values {
    std::vector<uint32_t> v, black, marker;
    std::vector<unsigned> pixel;  // the output pixel (column) a value belongs to, plane 0
    std::vector<unsigned> row;
};

Values valuesOf(const Output& o, const FormatCase& c, bool videoRange) {
    Values out;
    const unsigned w = o.width();
    const bool wide = c.bits > 8;
    const uint32_t marker = wide ? 0xC3C3u : 0xC3u;
    const unsigned shift = c.format == VINTREL_FORMAT_P010_10LE ? 6 : 0;
    const uint32_t yBlack = (16u << (c.bits - 8)) << shift, cBlack = (128u << (c.bits - 8))
                                                                     << shift;
    const auto add = [&](uint32_t v, uint32_t black, uint32_t mark, unsigned x, unsigned r) {
        out.v.push_back(v), out.black.push_back(black), out.marker.push_back(mark);
        out.pixel.push_back(x), out.row.push_back(r);
    };
    if (c.format == VINTREL_FORMAT_V210) {
        const size_t words = (w + 5) / 6 * 4, samples = 2 * size_t((w + 1) & ~1u);
        for (unsigned r = 0; r < o.height(); ++r)
            for (size_t j = 0; j < words; ++j) {
                uint32_t word;
                std::memcpy(&word, o.row(0, r) + 4 * j, 4);
                for (unsigned k = 0; k < 3; ++k) {
                    const size_t i = 3 * j + k;
                    const uint32_t black = i >= samples ? 0 : i % 2 ? 64 : 512;
                    add((word >> (10 * k)) & 0x3FF, black, (0xC3C3C3C3u >> (10 * k)) & 0x3FF,
                        unsigned(std::min(i, samples - 1) / 2), r);
                }
            }
        return out;
    }
    for (unsigned p = 0; p < o.out.plane_count; ++p) {
        const size_t rowValues = size_t(std::abs(o.pitch(p))) / (wide ? 2 : 1);
        // Values per pixel and pixels per value of this plane.
        unsigned perPixel = 1, step = 1;
        if (c.chroma == 0)
            perPixel = 4;
        else if (p > 0 && c.chroma == 422)
            step = 2,
            perPixel =
                c.format == VINTREL_FORMAT_NV12 || c.format == VINTREL_FORMAT_P010_10LE ? 2 : 1;
        for (unsigned r = 0; r < o.rowsOf(p); ++r)
            for (size_t i = 0; i < rowValues; ++i) {
                uint32_t black = p == 0 ? yBlack : p == 3 ? (1u << c.bits) - 1 : cBlack;
                if (c.chroma == 0) {
                    const bool alpha = i % 4 == 3;
                    const uint32_t top = wide ? 65535 : 255;
                    black = alpha ? top : videoRange ? (wide ? 4096 : 16) : 0;
                }
                add(o.value(p, r, i, wide), black, marker, unsigned(i / perPixel * step), r);
            }
    }
    return out;
}

}  // namespace

namespace {

// A frame and the sizes a test decodes it at.
struct SizedFrame {
    std::string name;
    std::vector<uint8_t> frame;
    std::vector<unsigned> sizes;
};

}  // namespace

// Decodes on one thread, on four, and on all cores store the same bytes;
// the two paths store values within 2 code values of each other, and each
// path the same bytes every time. The bench frames have up to 30 slices a
// row, so that many boundaries meet in every picture.
TEST(FormatThreadsAndPaths, SameBytesOnEveryThreadCountAndPathsWithinTwo) {
    std::vector<SizedFrame> frames;
    frames.push_back(
        {"422proxy_1920x1080",
         vintrel_test::ReadFile(vintrel_test::DataPath("bench/422proxy_1920x1080.prores")),
         {0, 3}});
    frames.push_back(
        {"4444a16_1920x1080",
         vintrel_test::ReadFile(vintrel_test::DataPath("bench/4444a16_1920x1080.prores")),
         {1}});
    for (const Fixture& f : Fixtures())
        if (f.interlace != 0) frames.push_back({f.name, f.frame, {0, 1, 3}});
    for (const auto& [name, frame, sizes] : frames) {
        const vintrel_frame_info info = probe(frame);
        for (const FormatCase& c : kFormats) {
            if (c.chroma != 0 && c.chroma != (info.chroma_format == VINTREL_CHROMA_422 ? 422 : 444))
                continue;
            if (c.format == VINTREL_FORMAT_A444_10LE && info.alpha_bits == 0) continue;
            for (unsigned size : sizes) {
                std::vector<Values> byPath;
                for (unsigned path : paths()) {
                    Options o;
                    o.size = size, o.path = path, o.threads = 1;
                    const Output serial = decode(frame, c.format, o);
                    ASSERT_EQ(serial.status, VINTREL_OK) << name << " " << c.name;
                    for (unsigned threads : {0u, 4u, 0u}) {
                        o.threads = threads;
                        const Output parallel = decode(frame, c.format, o);
                        ASSERT_TRUE(parallel.planes == serial.planes)
                            << name << " " << c.name << " size " << size << " path " << path
                            << " threads " << threads;
                    }
                    byPath.push_back(valuesOf(serial, c, false));
                }
                if (byPath.size() < 2) continue;
                size_t worst = 0;
                for (size_t i = 0; i < byPath[0].v.size(); ++i) {
                    const uint32_t a =
                        byPath[0].v[i] >> (c.format == VINTREL_FORMAT_P010_10LE ? 6 : 0);
                    const uint32_t b =
                        byPath[1].v[i] >> (c.format == VINTREL_FORMAT_P010_10LE ? 6 : 0);
                    worst = std::max<size_t>(worst, a > b ? a - b : b - a);
                }
                EXPECT_LE(worst, 2u) << name << " " << c.name << " size " << size;
            }
        }
    }
}

// Pitches above the smallest and bottom-up planes hold the same values;
// the bytes between rows are left as they were.
TEST(FormatPitch, WiderAndBottomUpPlanesHoldTheSameValues) {
    for (const Fixture& f : Fixtures())
        for (const FormatCase& c : kFormats) {
            if (!fits(c, f)) continue;
            for (unsigned size : {0u, 1u}) {
                Options o;
                o.size = size;
                const Output tight = decode(f.frame, c.format, o);
                ASSERT_EQ(tight.status, VINTREL_OK);
                const Values expected = valuesOf(tight, c, false);
                for (const int32_t extra : {3, 128}) {
                    for (const bool bottomUp : {false, true}) {
                        o.extraPitch = extra, o.bottomUp = bottomUp;
                        const Output got = decode(f.frame, c.format, o);
                        ASSERT_EQ(got.status, VINTREL_OK) << f.name << " " << c.name;
                        EXPECT_TRUE(got.guardsIntact()) << f.name << " " << c.name;
                        // The bytes after each row up to the next one in memory.
                        for (unsigned p = 0; p < got.out.plane_count; ++p) {
                            const size_t rowBytes = size_t(std::abs(tight.pitch(p)));
                            for (unsigned r = 0; r < got.rowsOf(p); ++r) {
                                const bool lastInMemory =
                                    bottomUp ? r == 0 : r + 1 == got.rowsOf(p);
                                if (lastInMemory) continue;
                                const uint8_t* d = got.row(p, r);
                                for (size_t b = 0; b < size_t(extra); ++b)
                                    ASSERT_EQ(d[rowBytes + b], kMarker)
                                        << f.name << " " << c.name << " plane " << p << " row " << r
                                        << " extra " << extra << " bottom-up " << bottomUp;
                            }
                        }
                        Output narrowed = got;
                        // Values through the tight layout: copy the rows.
                        narrowed.out = tight.out;
                        for (unsigned p = 0; p < got.out.plane_count; ++p) {
                            const size_t rowBytes = size_t(std::abs(tight.pitch(p)));
                            std::vector<uint8_t> plane(2 * kGuard + rowBytes * got.rowsOf(p));
                            for (unsigned r = 0; r < got.rowsOf(p); ++r)
                                std::memcpy(plane.data() + kGuard + rowBytes * r, got.row(p, r),
                                            rowBytes);
                            narrowed.planes[p] = plane;
                        }
                        const Values v = valuesOf(narrowed, c, false);
                        EXPECT_TRUE(v.v == expected.v) << f.name << " " << c.name << " extra "
                                                       << extra << " bottom-up " << bottomUp;
                    }
                }
            }
        }
}

namespace {

// Where to cut a frame so that its slices from one in the middle of a row
// (of one that starts a row, when every row is one slice) on do not decode
// and those before it decode whole: that slice's first byte.
size_t cutAt(const std::vector<uint8_t>& frame) {
    const vintrel_test::FrameLayout layout =
        vintrel_test::ReadFrameLayout(frame.data(), frame.size());
    for (const bool midRow : {true, false})
        for (const vintrel_test::SliceRef& s : layout.slices)
            if (s.offset >= frame.size() * 3 / 5 && (s.indexInRow > 0 || !midRow)) return s.offset;
    ADD_FAILURE() << "no slice to cut at";
    return frame.size();
}

}  // namespace

// A frame cut short: its slices past the cut do not decode. Those that do
// hold the whole frame's values; those that do not keep what the planes
// held or, with the fill flag, the format's black (video range, R'G'B' black
// of its range, A and X the largest value); nothing outside the planes
// changes. The one value that mixes a decoded and a failed slice, the odd
// R'G'B' pixel of a 4:2:2 frame left of the first failed slice, repeats its
// own chroma instead of the mean.
TEST(FormatFailedSlices, KeepOrFillWithTheFormatsBlack) {
    // The bench frames at quarter size (many slices a row, small planes),
    // fixtures at full and quarter size.
    std::vector<SizedFrame> frames;
    for (const char* name : {"422proxy_1920x1080", "4444a16_1920x1080"})
        frames.push_back({name,
                          vintrel_test::ReadFile(
                              vintrel_test::DataPath(std::string("bench/") + name + ".prores")),
                          {2}});
    for (const char* name : {"422lt_tff_192x108", "422hq_mbs2_100x64", "4444a16_bff_128x72"})
        frames.push_back({name, fixture(name).frame, {0, 2}});
    for (const auto& [name, frame, sizes] : frames) {
        const vintrel_frame_info info = probe(frame);
        const unsigned chroma = info.chroma_format == VINTREL_CHROMA_422 ? 422 : 444;
        for (const FormatCase& c : kFormats) {
            if (c.chroma != 0 && c.chroma != chroma) continue;
            if (c.format == VINTREL_FORMAT_A444_10LE && info.alpha_bits == 0) continue;
            for (unsigned size : sizes)
                for (const bool video : {false, true}) {
                    if (video && c.chroma != 0) continue;
                    for (unsigned path : paths()) {
                        Options o;
                        o.size = size, o.path = path;
                        o.flags = video ? VINTREL_FLAG_VIDEO_RANGE : 0;
                        const Output whole = decode(frame, c.format, o);
                        o.frameBytes = cutAt(frame);
                        o.flags |= VINTREL_FLAG_ACCEPT_TRUNCATED;
                        const Output kept = decode(frame, c.format, o);
                        o.flags |= VINTREL_FLAG_FILL_FAILED;
                        const Output filled = decode(frame, c.format, o);
                        ASSERT_EQ(kept.status, VINTREL_PARTIAL) << name << " " << c.name;
                        ASSERT_EQ(filled.status, VINTREL_PARTIAL) << name << " " << c.name;
                        EXPECT_TRUE(kept.guardsIntact() && filled.guardsIntact()) << name;
                        const Values w = valuesOf(whole, c, video), k = valuesOf(kept, c, video),
                                     b = valuesOf(filled, c, video);
                        // R'G'B' of 4:2:2: the pixel left of a failed one may differ.
                        const bool rgb422 = c.chroma == 0 && chroma == 422;
                        size_t failedValues = 0;
                        for (size_t i = 0; i < w.v.size(); ++i) {
                            const bool same = k.v[i] == w.v[i] && b.v[i] == w.v[i];
                            const bool failed = k.v[i] == k.marker[i] && b.v[i] == b.black[i];
                            failedValues += failed && !same;
                            if (same || failed) continue;
                            if (rgb422 && i + 4 < k.v.size() && k.row[i + 4] == k.row[i] &&
                                k.v[i + 4] == k.marker[i + 4])
                                continue;
                            FAIL() << name << " " << c.name << " size " << size << " path " << path
                                   << " value " << i << " row " << k.row[i] << " pixel "
                                   << k.pixel[i] << ": whole " << w.v[i] << " kept " << k.v[i]
                                   << " filled " << b.v[i] << " black " << b.black[i];
                        }
                        EXPECT_GT(failedValues, 0u) << name << " " << c.name;
                    }
                }
        }
    }
}

// Malformed frames (bytes of the picture headers, slice tables and slices
// changed at random, frames cut anywhere): every format stores nothing
// outside its planes, nor between their rows, whatever the slices' sizes,
// headers and widths say; each decode is repeatable.
TEST(FormatMalformed, StoresStayInsideThePlanes) {
    std::mt19937 rng(2027);
    for (const Fixture& f : Fixtures()) {
        const size_t header = 8 + (size_t(f.frame[8]) << 8 | f.frame[9]);
        for (unsigned variant = 0; variant < 24; ++variant) {
            std::vector<uint8_t> frame = f.frame;
            size_t bytes = frame.size();
            if (variant % 3 == 2) {
                bytes = header + rng() % (frame.size() - header);
            } else {
                const unsigned changes = variant % 3 == 0 ? 4 : 40;
                for (unsigned i = 0; i < changes; ++i)
                    frame[header + rng() % (frame.size() - header)] ^= uint8_t(1 + rng() % 255);
            }
            for (const FormatCase& c : kFormats) {
                if (!fits(c, f)) continue;
                Options o;
                o.size = (variant + c.format) % 4;
                o.path = paths()[variant % paths().size()];
                o.flags = VINTREL_FLAG_ACCEPT_TRUNCATED | VINTREL_FLAG_REDUCED_ALPHA |
                          (variant & 1 ? VINTREL_FLAG_FILL_FAILED : 0);
                o.frameBytes = bytes;
                o.extraPitch = 7;
                o.bottomUp = variant & 2;
                const Output a = decode(frame, c.format, o);
                ASSERT_TRUE(a.status == VINTREL_OK || a.status == VINTREL_PARTIAL ||
                            a.status == VINTREL_NOTHING_DECODED)
                    << f.name << " " << c.name << " status " << a.status;
                ASSERT_TRUE(a.guardsIntact()) << f.name << " " << c.name << " variant " << variant;
                for (unsigned p = 0; p < a.out.plane_count; ++p) {
                    const size_t rowBytes = size_t(std::abs(a.pitch(p))) - 7;
                    for (unsigned r = 0; r < a.rowsOf(p); ++r) {
                        if (o.bottomUp ? r == 0 : r + 1 == a.rowsOf(p)) continue;
                        for (size_t b = 0; b < 7; ++b)
                            ASSERT_EQ(a.row(p, r)[rowBytes + b], kMarker)
                                << f.name << " " << c.name << " plane " << p << " row " << r;
                    }
                }
                o.threads = 1;
                const Output b = decode(frame, c.format, o);
                ASSERT_TRUE(a.planes == b.planes)
                    << f.name << " " << c.name << " variant " << variant;
            }
        }
    }
}

// A 4:2:2 frame with alpha: R'G'B' takes each pixel's A from the alpha plane
// at full size, scaled as the ARGB codings scale it (8-bit alpha x 255 /
// 255 into bytes and x 65535 / 255 into words; 16-bit alpha x 255 / 65535
// and as it is), X stays the largest value, and R, G, B are those of the
// same picture without alpha; at reduced sizes A is opaque.
TEST(FormatRGB, AlphaOf422FramesComesFromTheAlphaPlane) {
    for (const uint32_t alphaType : {1u, 2u}) {
        vintrel_test::FrameSpec spec;
        spec.width = 72, spec.height = 40, spec.chromaFormat = 2;
        spec.log2DesiredSliceSizeInMB = 1;  // boundaries at every other macroblock
        spec.coefficients = [](const vintrel_test::BlockId& b, int16_t* c) {
            c[0] = int16_t((b.mbX * 37 + b.mbY * 11 + b.component * 5 + b.block * 3) % 200 - 100);
            c[1] = int16_t((b.mbX + b.block) % 7 - 3);
            c[2] = int16_t((b.mbY + b.component) % 5 - 2);
        };
        const std::vector<uint8_t> opaque = vintrel_test::EncodeFrame(spec);
        spec.alphaChannelType = alphaType;
        const uint32_t alphaTop = alphaType == 1 ? 255 : 65535;
        spec.alpha = [alphaTop](unsigned, unsigned x, unsigned y) {
            return (x * 7919u + y * 104729u) % (alphaTop + 1);
        };
        const std::vector<uint8_t> withAlpha = vintrel_test::EncodeFrame(spec);
        for (unsigned path : paths())
            for (const RGBOrder& c : kRGB)
                for (unsigned size : {0u, 1u}) {
                    Options o;
                    o.size = size, o.path = path, o.flags = VINTREL_FLAG_REDUCED_ALPHA;
                    const Output got = decode(withAlpha, c.format, o);
                    const Output plain = decode(opaque, c.format, o);
                    ASSERT_EQ(got.status, VINTREL_OK) << c.name;
                    ASSERT_EQ(plain.status, VINTREL_OK) << c.name;
                    const uint32_t top = c.wide ? 65535 : 255;
                    for (unsigned r = 0; r < got.height(); ++r)
                        for (unsigned x = 0; x < got.width(); ++x) {
                            const size_t i = 4 * size_t(x);
                            for (unsigned ch : {c.r, c.g, c.b})
                                ASSERT_EQ(got.value(0, r, i + ch, c.wide),
                                          plain.value(0, r, i + ch, c.wide))
                                    << c.name << " row " << r << " pixel " << x;
                            const uint32_t a = spec.alpha(0, x, r);
                            const uint32_t expected =
                                c.opaque || size != 0 ? top : a * top / alphaTop;
                            ASSERT_EQ(got.value(0, r, i + c.a, c.wide), expected)
                                << c.name << " alpha type " << alphaType << " size " << size
                                << " row " << r << " pixel " << x;
                        }
                }
    }
}
