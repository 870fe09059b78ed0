// SPDX-License-Identifier: BSD-2-Clause
// What the element outputs: through filesrc ! qtdemux ! vintreldec ! appsink,
// every frame of every clip, in each format the frame serves and at each size,
// byte for byte the library's direct decode of that frame; the properties
// that change the request (max-threads, reduced-alpha, argb-range, and the
// VINTREL_PATH environment variable); every plane at a downstream pool's
// padded strides and offsets (GstVideoMeta); and GStreamer's own reading of
// each format against the library's layouts.
#include <gst/check/gstharness.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gst_support.h"

using namespace vintrel_gst_test;

namespace {

const char* const kSizeNames[] = {"full", "half", "quarter", "eighth"};

unsigned ChromaOf(const ClipSpec& clip) {
    vintrel_frame_info info{};
    for (const auto& s : clip.samples)
        if (vintrel_probe(s.data(), s.size(), &info) == VINTREL_OK)
            return info.chroma_format == VINTREL_CHROMA_444 ? 444 : 422;
    return 0;
}

std::string Pipeline(const std::string& clip, const std::string& properties,
                     const std::string& format) {
    return "filesrc location=" + ClipPath(clip) + " ! qtdemux ! vintreldec " + properties +
           " ! video/x-raw,format=" + format + " ! appsink name=out sync=false";
}

// Runs the clip through the element and compares every frame with the
// library's direct decode of it under `request`; a request the library
// refuses must end in a negotiation error that carries the refusal's text.
void ExpectClipDecodesAsTheLibrary(const std::string& clipName, const OutputFormat& f,
                                   const std::string& properties, const vintrel_request& request) {
    const ClipSpec& clip = ClipNamed(clipName);
    const PipelineRun run = RunPipeline(Pipeline(clipName, properties, f.name));
    const Direct first = DirectDecode(clip.samples[0], f, request);
    if (first.unavailable) {
        EXPECT_TRUE(run.samples.empty()) << run.describe();
        ASSERT_FALSE(run.errors.empty()) << run.describe();
        EXPECT_EQ(run.errors[0].source.rfind("vintreldec", 0), 0u) << run.describe();
        EXPECT_EQ(run.errors[0].text, std::string(f.name) + " output of an interlaced picture of " +
                                          std::to_string(first.geometry.height) +
                                          " rows is not available.")
            << run.describe();
        return;
    }
    if (first.status != VINTREL_OK && first.status != VINTREL_PARTIAL) {
        EXPECT_TRUE(run.samples.empty()) << run.describe();
        ASSERT_FALSE(run.errors.empty()) << run.describe();
        EXPECT_EQ(run.errors[0].source.rfind("vintreldec", 0), 0u) << run.describe();
        EXPECT_EQ(run.errors[0].text, vintrel_status_text(first.status)) << run.describe();
        return;
    }
    ASSERT_TRUE(run.eos) << run.describe();
    EXPECT_TRUE(run.errors.empty()) << run.describe();
    EXPECT_TRUE(run.warnings.empty()) << run.describe();
    ASSERT_EQ(run.samples.size(), clip.samples.size()) << run.describe();
    for (size_t i = 0; i < clip.samples.size(); ++i) {
        const Direct d = DirectDecode(clip.samples[i], f, request);
        EXPECT_EQ(d.status, VINTREL_OK) << "frame " << i << ": " << vintrel_status_text(d.status);
        EXPECT_TRUE(
            SampleEquals(run.samples[i], d, f, request.coding == VINTREL_CODING_VIDEO_RANGE_ARGB))
            << "frame " << i;
    }
}

// ---- Every clip frame, format and size ----

struct DecodeCase {
    std::string clip;
    std::string format;
    unsigned size;
};

std::vector<DecodeCase> DecodeCases() {
    std::vector<DecodeCase> cases;
    for (const ClipSpec& clip : Clips()) {
        if (clip.name == "damaged" || clip.name == "sizechange" || clip.name == "seek" ||
            clip.name == "qos")
            continue;  // their own tests
        const unsigned chroma = ChromaOf(clip);
        for (const OutputFormat& f : OutputFormats())
            if (f.serves(chroma))
                for (unsigned s = 0; s < 4; ++s) cases.push_back({clip.name, f.name, s});
    }
    return cases;
}

void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.clip << " " << c.format << " " << kSizeNames[c.size];
}

std::string DecodeCaseName(const ::testing::TestParamInfo<DecodeCase>& info) {
    return info.param.clip + "_" + info.param.format + "_" + kSizeNames[info.param.size];
}

class ClipDecode : public ::testing::TestWithParam<DecodeCase> {};

}  // namespace

TEST_P(ClipDecode, EveryFrameEqualsTheLibrarysDirectDecode) {
    const DecodeCase& c = GetParam();
    const OutputFormat& f = FormatNamed(c.format);
    ExpectClipDecodesAsTheLibrary(c.clip, f, std::string("output-size=") + kSizeNames[c.size],
                                  RequestFor(f, c.size));
}

INSTANTIATE_TEST_SUITE_P(Clips, ClipDecode, ::testing::ValuesIn(DecodeCases()), DecodeCaseName);

// ---- Properties that change the request ----

namespace {

struct OptionCase {
    std::string name, clip, format;
    unsigned size;
    std::string properties;
    unsigned path, threads;
    bool reducedAlpha, videoRangeArgb;
};

std::vector<OptionCase> OptionCases() {
    std::vector<OptionCase> cases;
    for (const Fixture& fx : Fixtures()) {
        const std::string deep = fx.chroma == 444 ? "AYUV64" : "v216";
        const std::string eight = fx.chroma == 444 ? "AYUV" : "UYVY";
        cases.push_back(
            {fx.name + "_sse2", fx.name, deep, 0, "", VINTREL_PATH_SSE2, 0, true, false});
        cases.push_back({fx.name + "_sse2_half", fx.name, eight, 1, "output-size=half",
                         VINTREL_PATH_SSE2, 0, true, false});
        cases.push_back(
            {fx.name + "_AVX2", fx.name, deep, 0, "", VINTREL_PATH_AVX2, 0, true, false});
        cases.push_back({fx.name + "_one_thread", fx.name, deep, 0, "max-threads=1",
                         VINTREL_PATH_AUTO, 1, true, false});
        cases.push_back({fx.name + "_three_threads_quarter", fx.name, eight, 2,
                         "max-threads=3 output-size=quarter", VINTREL_PATH_AUTO, 3, true, false});
        if (fx.alphaBits)
            for (unsigned s = 1; s < 4; ++s)
                for (const char* format : {"AYUV64", "AYUV"})
                    cases.push_back(
                        {fx.name + "_opaque_" + format + "_" + kSizeNames[s], fx.name, format, s,
                         std::string("reduced-alpha=false output-size=") + kSizeNames[s],
                         VINTREL_PATH_AUTO, 0, false, false});
        // The other formats on each path and thread count; R'G'B' in video
        // range; alpha formats with reduced-alpha off.
        const std::vector<const char*> others =
            fx.chroma == 444
                ? std::vector<const char*>{"Y444_10LE", "Y444_16LE", "BGRA64_LE", "RGBx"}
                : std::vector<const char*>{"I422_10LE", "I420", "v210", "BGRA"};
        for (const char* format : others)
            for (unsigned s = 0; s < 2; ++s) {
                const std::string size = std::string("output-size=") + kSizeNames[s];
                const std::string tag = fx.name + "_" + format + "_" + kSizeNames[s];
                cases.push_back(
                    {tag + "_sse2", fx.name, format, s, size, VINTREL_PATH_SSE2, 0, true, false});
                cases.push_back(
                    {tag + "_AVX2", fx.name, format, s, size, VINTREL_PATH_AVX2, 0, true, false});
                cases.push_back({tag + "_one_thread", fx.name, format, s, "max-threads=1 " + size,
                                 VINTREL_PATH_AUTO, 1, true, false});
            }
        for (const char* format : {"BGRA", "RGBx", "RGBA64_LE"})
            for (unsigned s = 0; s < 4; s += 2)
                cases.push_back({fx.name + "_video_range_" + format + "_" + kSizeNames[s], fx.name,
                                 format, s,
                                 std::string("argb-range=video output-size=") + kSizeNames[s],
                                 VINTREL_PATH_AUTO, 0, true, true});
        if (fx.alphaBits)
            for (unsigned s = 1; s < 4; ++s)
                for (const char* format : {"A444_10LE", "BGRA", "RGBA64_LE"})
                    cases.push_back(
                        {fx.name + "_opaque_" + format + "_" + kSizeNames[s], fx.name, format, s,
                         std::string("reduced-alpha=false output-size=") + kSizeNames[s],
                         VINTREL_PATH_AUTO, 0, false, false});
        if (fx.chroma == 444)
            for (unsigned s = 0; s < 4; ++s)
                for (const char* format : {"ARGB64", "ARGB"})
                    cases.push_back({fx.name + "_video_range_" + format + "_" + kSizeNames[s],
                                     fx.name, format, s,
                                     std::string("argb-range=video output-size=") + kSizeNames[s],
                                     VINTREL_PATH_AUTO, 0, true, true});
    }
    return cases;
}

void PrintTo(const OptionCase& c, std::ostream* os) {
    *os << c.name << " (" << c.properties << ", path " << c.path << ")";
}

class ClipDecodeOption : public ::testing::TestWithParam<OptionCase> {};

}  // namespace

TEST_P(ClipDecodeOption, EveryFrameEqualsTheLibrarysDirectDecodeOfTheSameRequest) {
    const OptionCase& c = GetParam();
    const OutputFormat& f = FormatNamed(c.format);
    vintrel_request r = RequestFor(f, c.size, c.videoRangeArgb, c.reducedAlpha, c.path);
    r.threads = c.threads;
    // The code path is for debugging: the environment picks it, at start().
    if (c.path != VINTREL_PATH_AUTO)
        setenv("VINTREL_PATH", c.path == VINTREL_PATH_SSE2 ? "sse2" : "avx2", 1);
    ExpectClipDecodesAsTheLibrary(c.clip, f, c.properties, r);
    unsetenv("VINTREL_PATH");
}

INSTANTIATE_TEST_SUITE_P(Properties, ClipDecodeOption, ::testing::ValuesIn(OptionCases()),
                         [](const ::testing::TestParamInfo<OptionCase>& info) {
                             return info.param.name;
                         });

// reduced-alpha is on by default: at reduced sizes a frame with alpha keeps
// its key, and turning the property off gives opaque alpha.
TEST(ClipDecodeAlpha, ReducedSizesCarryTheFramesAlphaByDefaultAndOpaqueAlphaWhenTurnedOff) {
    const Fixture& fx = FixtureNamed("4444xqa8_144x80");
    const OutputFormat& f = FormatNamed("AYUV");
    const PipelineRun keyed = RunPipeline(Pipeline(fx.name, "output-size=quarter", "AYUV"));
    const PipelineRun opaque =
        RunPipeline(Pipeline(fx.name, "output-size=quarter reduced-alpha=false", "AYUV"));
    ASSERT_FALSE(keyed.samples.empty()) << keyed.describe();
    ASSERT_FALSE(opaque.samples.empty()) << opaque.describe();
    EXPECT_TRUE(SampleEquals(keyed.samples[0],
                             DirectDecode(fx.frame, f, RequestFor(f, 2, false, true)), f));
    EXPECT_TRUE(SampleEquals(opaque.samples[0],
                             DirectDecode(fx.frame, f, RequestFor(f, 2, false, false)), f));
    GstMapInfo k, o;
    ASSERT_TRUE(gst_buffer_map(gst_sample_get_buffer(keyed.samples[0]), &k, GST_MAP_READ));
    ASSERT_TRUE(gst_buffer_map(gst_sample_get_buffer(opaque.samples[0]), &o, GST_MAP_READ));
    unsigned transparentish = 0;
    for (size_t i = 0; i + 3 < o.size; i += 4) {
        EXPECT_EQ(o.data[i], 255u) << "pixel " << i / 4;
        if (k.data[i] < 128) ++transparentish;
    }
    EXPECT_GT(transparentish, 0u) << "the keyed decode shows no transparent pixel";
    gst_buffer_unmap(gst_sample_get_buffer(keyed.samples[0]), &k);
    gst_buffer_unmap(gst_sample_get_buffer(opaque.samples[0]), &o);
}

// ---- Downstream's strides ----

namespace {

// Answers the element's allocation query with a pool of video-meta buffers
// whose planes are padded (columns on the right, rows at the bottom, strides
// rounded up to 64 bytes), so that every plane's stride and offset differ
// from GStreamer's defaults.
GstPadProbeReturn ProposePaddedPool(GstPad*, GstPadProbeInfo* info, gpointer) {
    GstQuery* query = GST_PAD_PROBE_INFO_QUERY(info);
    if (GST_QUERY_TYPE(query) != GST_QUERY_ALLOCATION) return GST_PAD_PROBE_OK;
    GstCaps* caps = nullptr;
    gboolean needPool = FALSE;
    gst_query_parse_allocation(query, &caps, &needPool);
    GstVideoInfo vi;
    if (!caps || !gst_video_info_from_caps(&vi, caps)) return GST_PAD_PROBE_OK;
    GstVideoAlignment align;
    gst_video_alignment_reset(&align);
    align.padding_right = 64;
    align.padding_bottom = 4;
    for (guint i = 0; i < GST_VIDEO_MAX_PLANES; ++i) align.stride_align[i] = 63;
    GstVideoInfo aligned = vi;
    gst_video_info_align(&aligned, &align);
    GstBufferPool* pool = gst_video_buffer_pool_new();
    GstStructure* config = gst_buffer_pool_get_config(pool);
    gst_buffer_pool_config_set_params(config, caps, guint(aligned.size), 2, 0);
    gst_buffer_pool_config_add_option(config, GST_BUFFER_POOL_OPTION_VIDEO_META);
    gst_buffer_pool_config_add_option(config, GST_BUFFER_POOL_OPTION_VIDEO_ALIGNMENT);
    gst_buffer_pool_config_set_video_alignment(config, &align);
    gst_buffer_pool_set_config(pool, config);
    gst_query_add_allocation_pool(query, pool, guint(aligned.size), 2, 0);
    gst_query_add_allocation_meta(query, GST_VIDEO_META_API_TYPE, nullptr);
    gst_object_unref(pool);
    return GST_PAD_PROBE_HANDLED;
}

}  // namespace

TEST(Strides, EveryPlaneGoesToTheDownstreamPoolsStridesAndOffsets) {
    const struct {
        const char* fixture;
        const char* format;
    } cases[] = {
        {"422hq_176x112", "v216"},        {"422hq_176x112", "BGRA"},
        {"422proxy_150x90", "I422_10LE"}, {"422proxy_150x90", "I420"},
        {"422hq_176x112", "NV12"},        {"422hq_176x112", "P010_10LE"},
        {"422proxy_150x90", "v210"},      {"422lt_tff_192x108", "I420"},
        {"422lt_tff_192x108", "Y42B"},    {"4444a16_162x94", "Y444_12LE"},
        {"4444xqa8_144x80", "A444_10LE"}, {"4444a16_bff_128x72", "RGBA64_LE"},
        {"4444_160x96", "AYUV"},
    };
    for (const auto& c : cases) {
        const Fixture& fx = FixtureNamed(c.fixture);
        const OutputFormat& f = FormatNamed(c.format);
        // Interlace mode 3 as well: its rows the library leaves are black.
        for (bool mode3 : {false, true}) {
            if (mode3 && !fx.interlace) continue;
            const std::vector<uint8_t> frame =
                mode3 ? Patched(fx.frame, {InterlaceMode(3)}) : fx.frame;
            const std::string where =
                std::string(c.fixture) + " " + c.format + (mode3 ? " mode 3" : "");
            GstHarness* h = gst_harness_new("vintreldec");
            gst_harness_set_src_caps_str(h, "video/x-prores");
            gst_harness_set_sink_caps_str(h,
                                          (std::string("video/x-raw,format=") + c.format).c_str());
            gst_pad_add_probe(h->sinkpad, GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM, ProposePaddedPool,
                              nullptr, nullptr);
            const Direct d = DirectDecode(frame, f, RequestFor(f, 0));
            ASSERT_EQ(d.status, VINTREL_OK) << where;
            for (int i = 0; i < 2; ++i) {  // the second from the pool again
                GstBuffer* in = gst_buffer_new_memdup(frame.data(), frame.size());
                GST_BUFFER_PTS(in) = GstClockTime(i) * GST_SECOND / 25;
                ASSERT_EQ(gst_harness_push(h, in), GST_FLOW_OK) << where;
                GstBuffer* out = gst_harness_pull(h);
                ASSERT_NE(out, nullptr) << where;
                GstCaps* caps = gst_pad_get_current_caps(h->sinkpad);
                GstVideoInfo info;
                ASSERT_TRUE(gst_video_info_from_caps(&info, caps)) << where;
                const GstVideoMeta* meta = gst_buffer_get_video_meta(out);
                ASSERT_NE(meta, nullptr) << where;
                for (guint p = 0; p < meta->n_planes; ++p)
                    EXPECT_GT(meta->stride[p], GST_VIDEO_INFO_PLANE_STRIDE(&info, p))
                        << where << " plane " << p << ": the pool's stride is the default";
                EXPECT_TRUE(BufferEquals(out, info, d, f)) << where << " buffer " << i;
                gst_caps_unref(caps);
                gst_buffer_unref(out);
            }
            gst_harness_teardown(h);
        }
    }
}

// ---- GStreamer's reading of the library's layouts ----

namespace {

// Sample c (alpha first: A, Y, Cb, Cr or A, R, G, B) of pixel x in row y of a
// direct decode, read as the library documents its layouts: 4:2:2 rows are
// Cb, Y0, Cr, Y1 per pixel pair, 4:4:4 rows four samples per pixel, alpha
// first; deep samples native-endian 16-bit words.
uint32_t LibrarySample(const Direct& d, const OutputFormat& f, unsigned x, unsigned y, unsigned c) {
    const uint8_t* row = d.planes[0].bytes.data() + size_t(y) * d.geometry.min_row_bytes;
    auto at = [&](size_t i) -> uint32_t {
        if (f.bits == 8) return row[i];
        uint16_t w;
        std::memcpy(&w, row + 2 * i, 2);
        return w;
    };
    if (f.chroma == 444) return at(size_t(x) * 4 + c);
    const size_t pair = size_t(x / 2) * 4;
    switch (c) {
        case 0: return f.bits == 8 ? 255u : 65535u;  // no alpha in 4:2:2 output
        case 1: return at(size_t(x) * 2 + 1);
        case 2: return at(pair);
        default: return at(pair + 2);
    }
}

// Pixel x, component c of a row unpacked by GStreamer into its unpack
// format (AYUV, AYUV64, ARGB or ARGB64: alpha first).
uint32_t Unpacked(const std::vector<uint8_t>& row, unsigned bits, unsigned x, unsigned c) {
    if (bits == 8) return row[size_t(x) * 4 + c];
    uint16_t w;
    std::memcpy(&w, row.data() + (size_t(x) * 4 + c) * 2, 2);
    return w;
}

// Row y of a direct decode unpacked by GStreamer, from every plane.
std::vector<uint8_t> UnpackRow(const OutputFormat& f, const Direct& d, unsigned y) {
    const GstVideoFormatInfo* info = gst_video_format_get_info(f.format);
    const unsigned bits =
        GST_VIDEO_FORMAT_INFO_BITS(gst_video_format_get_info(info->unpack_format));
    std::vector<uint8_t> row(size_t(d.geometry.width) * 4 * (bits / 8) + 64);
    gpointer data[GST_VIDEO_MAX_PLANES] = {};
    gint stride[GST_VIDEO_MAX_PLANES] = {};
    for (size_t i = 0; i < d.planes.size(); ++i) {
        data[i] = const_cast<uint8_t*>(d.planes[i].bytes.data());
        stride[i] = gint(d.planes[i].pitch);
    }
    info->unpack_func(info, GST_VIDEO_PACK_FLAG_NONE, row.data(), data, stride, 0, gint(y),
                      gint(d.geometry.width));
    return row;
}

}  // namespace

TEST(Layout, GStreamerReadsEachPackedLayoutAsTheLibraryWritesIt) {
    for (const OutputFormat& f : OutputFormats()) {
        if (f.library != VINTREL_FORMAT_PACKED) continue;
        const Fixture& fx = FixtureNamed(f.chroma == 444 ? "4444xqa8_144x80" : "422hq_176x112");
        const Direct d = DirectDecode(fx.frame, f, RequestFor(f, 0));
        ASSERT_EQ(d.status, VINTREL_OK) << f.name;
        const GstVideoFormatInfo* info = gst_video_format_get_info(f.format);
        EXPECT_EQ(GST_VIDEO_FORMAT_INFO_BITS(info), f.bits) << f.name;
        EXPECT_EQ(GST_VIDEO_FORMAT_INFO_IS_RGB(info) != 0, f.rgb) << f.name;
        unsigned mismatches = 0;
        for (unsigned y = 0; y < d.geometry.height; ++y) {
            const std::vector<uint8_t> row = UnpackRow(f, d, y);
            for (unsigned x = 0; x < d.geometry.width; ++x)
                for (unsigned c = 0; c < 4; ++c)
                    if (Unpacked(row, f.bits, x, c) != LibrarySample(d, f, x, y, c) &&
                        mismatches++ < 5)
                        ADD_FAILURE() << f.name << " pixel " << x << "," << y << " component " << c
                                      << ": GStreamer reads " << Unpacked(row, f.bits, x, c)
                                      << ", the library wrote " << LibrarySample(d, f, x, y, c);
        }
    }
}

// Every other format against the packed layout of the same frame, which
// tells the format's name and the library's code apart from its values:
// GStreamer's reading of it (its unpacked samples brought to the format's
// depth) gives the packed layout's samples at that depth. Planar Y'CbCr and
// v210: the packed Y'CbCr samples (12 bits: the 16-bit ones rounded to 12
// bits, within a step); 4:2:0 chroma: the rounded mean of the packed rows 2j
// and 2j + 1 (within a step); R'G'B' of a 4:4:4 frame: the packed ARGB
// layout's samples, alpha first, at 8 or 16 bits.
TEST(Layout, GStreamerReadsEveryOtherFormatAsThePackedLayoutOfTheSameFrame) {
    for (const OutputFormat& f : OutputFormats()) {
        if (f.library == VINTREL_FORMAT_PACKED) continue;
        const bool is444 = !f.serves(422);
        const bool rgb444 = f.rgb;  // R'G'B' checked on a 4:4:4 frame
        const Fixture& fx = FixtureNamed(is444 || rgb444 ? "4444xqa8_144x80" : "422hq_176x112");
        const Direct d = DirectDecode(fx.frame, f, RequestFor(f, 0));
        ASSERT_EQ(d.status, VINTREL_OK) << f.name;
        const GstVideoFormatInfo* info = gst_video_format_get_info(f.format);
        EXPECT_EQ(GST_VIDEO_FORMAT_INFO_DEPTH(info, 0), f.bits) << f.name;
        EXPECT_EQ(GST_VIDEO_FORMAT_INFO_IS_RGB(info) != 0, f.rgb) << f.name;
        const bool chroma420 = GST_VIDEO_FORMAT_INFO_H_SUB(info, 1) > 0;
        const bool alpha = GST_VIDEO_FORMAT_INFO_HAS_ALPHA(info);
        const unsigned refBits = f.bits == 12 ? 16 : f.bits;
        const OutputFormat ref{
            f.rgb   ? (refBits > 8 ? GST_VIDEO_FORMAT_ARGB64 : GST_VIDEO_FORMAT_ARGB)
            : is444 ? (refBits > 8 ? GST_VIDEO_FORMAT_AYUV64 : GST_VIDEO_FORMAT_AYUV)
                    : (refBits > 8 ? GST_VIDEO_FORMAT_v216 : GST_VIDEO_FORMAT_UYVY),
            "packed",
            is444 || rgb444 ? 444u : 422u,
            refBits,
            f.rgb,
            VINTREL_FORMAT_PACKED};
        const Direct r = DirectDecode(fx.frame, ref, RequestFor(ref, 0));
        ASSERT_EQ(r.status, VINTREL_OK) << f.name;
        const unsigned unpackBits =
            GST_VIDEO_FORMAT_INFO_BITS(gst_video_format_get_info(info->unpack_format));
        auto expected = [&](unsigned x, unsigned y, unsigned c) -> uint32_t {
            const uint32_t v = LibrarySample(r, ref, x, y, c);
            return f.bits == 12 ? std::min<uint32_t>((v + 8) >> 4, 4095) : v;
        };
        unsigned mismatches = 0;
        for (unsigned y = 0; y < d.geometry.height; ++y) {
            const std::vector<uint8_t> row = UnpackRow(f, d, y);
            for (unsigned x = 0; x < d.geometry.width; ++x)
                for (unsigned c = alpha ? 0 : 1; c < 4; ++c) {
                    const uint32_t got = Unpacked(row, unpackBits, x, c) >> (unpackBits - f.bits);
                    uint32_t want = expected(x, y, c);
                    unsigned tolerance = f.bits == 12 ? 1 : 0;
                    if (chroma420 && c >= 2) {
                        const unsigned top = y / 2 * 2;
                        const unsigned bottom = std::min(top + 1, d.geometry.height - 1);
                        want = (expected(x, top, c) + expected(x, bottom, c) + 1) / 2;
                        tolerance = 1;
                    }
                    const uint32_t off = got > want ? got - want : want - got;
                    if (off > tolerance && mismatches++ < 5)
                        ADD_FAILURE() << f.name << " pixel " << x << "," << y << " component " << c
                                      << ": GStreamer reads " << got << ", the packed layout "
                                      << "gives " << want;
                }
        }
    }
}

// The values of the 16-bit formats mean to GStreamer what the library means
// by them: normalised by GStreamer's own offsets and scales for the caps'
// range (video range for Y'CbCr: 16-bit black 4096, white 60160; full range
// for ARGB: 0 to 65535), each 16-bit sample gives the value of the library's
// 8-bit decode of the same frame, to within one 8-bit code (the rounding,
// the floor of 8-bit alpha, and 8-bit chroma clamped at 255, below the top of
// the 16-bit range). Values at another depth in the low bits would be off by
// tens of codes.
TEST(Layout, SixteenBitValuesMeanWhatGStreamerMeansByThem) {
    const std::pair<const char*, const char*> pairs[] = {
        {"v216", "UYVY"}, {"AYUV64", "AYUV"}, {"ARGB64", "ARGB"}};
    for (const auto& p : pairs) {
        const OutputFormat& deep = FormatNamed(p.first);
        const OutputFormat& eight = FormatNamed(p.second);
        const Fixture& fx = FixtureNamed(deep.chroma == 444 ? "4444a16_162x94" : "422hq_176x112");
        const Direct d16 = DirectDecode(fx.frame, deep, RequestFor(deep, 0));
        const Direct d8 = DirectDecode(fx.frame, eight, RequestFor(eight, 0));
        ASSERT_EQ(d16.status, VINTREL_OK);
        ASSERT_EQ(d8.status, VINTREL_OK);
        const GstVideoColorRange range =
            deep.rgb ? GST_VIDEO_COLOR_RANGE_0_255 : GST_VIDEO_COLOR_RANGE_16_235;
        gint off16[4], scale16[4], off8[4], scale8[4];
        gst_video_color_range_offsets(range, gst_video_format_get_info(deep.format), off16,
                                      scale16);
        gst_video_color_range_offsets(range, gst_video_format_get_info(eight.format), off8, scale8);
        // The library's sample order (alpha first) as GStreamer's component
        // indices (Y or R first, alpha last); alpha spans the whole range.
        const unsigned component[4] = {3, 0, 1, 2};
        double worst[4] = {0, 0, 0, 0};
        for (unsigned y = 0; y < d8.geometry.height; ++y)
            for (unsigned x = 0; x < d8.geometry.width; ++x)
                for (unsigned c = deep.chroma == 422 ? 1 : 0; c < 4; ++c) {
                    const unsigned k = component[c];
                    const double o16 = k == 3 ? 0 : off16[k], s16 = k == 3 ? 65535 : scale16[k];
                    const double o8 = k == 3 ? 0 : off8[k], s8 = k == 3 ? 255 : scale8[k];
                    const double n16 = (LibrarySample(d16, deep, x, y, c) - o16) / s16;
                    const double n8 = (LibrarySample(d8, eight, x, y, c) - o8) / s8;
                    worst[c] = std::max(worst[c], std::fabs(n16 - n8) * s8);
                }
        for (unsigned c = 0; c < 4; ++c)
            EXPECT_LE(worst[c], 1.0) << p.first << " against " << p.second << ", sample " << c
                                     << ", in 8-bit code values";
    }
}
