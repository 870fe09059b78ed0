// SPDX-License-Identifier: BSD-2-Clause
// What the element negotiates: the element in the registry; the format it
// picks for each kind of frame and downstream (downstream's order, a
// converter's downstream, every format through a capsfilter, x264enc and
// playbin without a converter of the element's choosing); refusals as
// negotiation errors with the library's text; interlacing, colorimetry,
// frame rate and pixel aspect ratio from the frame header (or upstream);
// renegotiation when the frame size or chroma changes; decodebin choosing it.
#include <gst/check/gstharness.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "gst_support.h"

using namespace vintrel_gst_test;

namespace {

// Builds the gst-launch line that RunPipeline takes. The sink is named "out" because RunPipeline
// collects its samples from that name, and sync=false lets frames through as fast as they decode
// instead of waiting for the clock. `element` may carry properties, as in "vintreldec size=half".
std::string ClipPipeline(const std::string& clip, const std::string& element,
                         const std::string& downstream) {
    // With an empty `downstream` its link is left out too, since two "!" in a row would not parse:
    // the line then ends in "vintreldec ! appsink name=out sync=false".
    return "filesrc location=" + ClipPath(clip) + " ! qtdemux ! " + element + " ! " + downstream +
           (downstream.empty() ? "" : " ! ") + "appsink name=out sync=false";
}

// The caps and flags of what the element makes of `frames`, pushed through a
// harness whose upstream caps are `upstream`.
struct HarnessOutput {
    // One entry in `infos` and `flags` for each buffer that came out, at the same index; `flows`
    // has one for each frame pushed in. The lengths differ when a frame gives no output, so tests
    // check infos.size() before they index it.
    std::vector<GstVideoInfo> infos;
    std::vector<GstBufferFlags> flags;
    std::vector<GstFlowReturn> flows;
};

// Pushes the frames one at a time and drains the output after each push, so that the caps read
// from the sink pad are those in force for that frame and not for a later one. `properties` is
// appended to the element's name and parsed as in a launch line.
HarnessOutput ThroughHarness(const std::vector<std::vector<uint8_t>>& frames,
                             const std::string& upstream, const std::string& properties = "",
                             const std::string& downstream = "") {
    HarnessOutput out;
    GstHarness* h = gst_harness_new_parse(("vintreldec " + properties).c_str());
    gst_harness_set_src_caps_str(h, upstream.c_str());
    // Without sink caps the harness accepts whatever the element offers, so its own default format
    // is what comes out.
    if (!downstream.empty()) gst_harness_set_sink_caps_str(h, downstream.c_str());
    for (size_t i = 0; i < frames.size(); ++i) {
        GstBuffer* b = gst_buffer_new_memdup(frames[i].data(), frames[i].size());
        // 25 frames a second: frame 1 is stamped 40,000,000 ns. Multiplying before dividing keeps
        // the stamps from losing a fraction at each step.
        GST_BUFFER_PTS(b) = GST_BUFFER_DTS(b) = i * GST_SECOND / 25;
        GST_BUFFER_DURATION(b) = GST_SECOND / 25;
        // The push takes over the buffer's reference, so it is not released here.
        out.flows.push_back(gst_harness_push(h, b));
        // try_pull does not wait: it returns null once nothing is queued, which ends the loop even
        // if the frame produced no output at all.
        while (GstBuffer* o = gst_harness_try_pull(h)) {
            GstCaps* caps = gst_pad_get_current_caps(h->sinkpad);
            GstVideoInfo vi;
            if (!caps || !gst_video_info_from_caps(&vi, caps))
                ADD_FAILURE() << "output without video caps";
            out.infos.push_back(vi);
            // The flags are copied out as a value because the buffer is released a few lines
            // below. The video flags (interlaced, field order) live in the same word as the
            // general buffer flags.
            out.flags.push_back(GstBufferFlags(GST_BUFFER_FLAGS(o)));
            if (caps) gst_caps_unref(caps);
            gst_buffer_unref(o);
        }
    }
    gst_harness_teardown(h);
    return out;
}

// For a single frame. The frame is copied into a one-element list, so a successful decode leaves
// exactly one entry in `infos`.
HarnessOutput ThroughHarness(const std::vector<uint8_t>& frame, const std::string& upstream,
                             const std::string& properties = "",
                             const std::string& downstream = "") {
    return ThroughHarness(std::vector<std::vector<uint8_t>>{frame}, upstream, properties,
                          downstream);
}

}  // namespace

// ---- The registry ----

TEST(Registry, TheBuildTreesPluginGivesAPrimaryRankedVideoDecoder) {
    GstElementFactory* factory = gst_element_factory_find("vintreldec");
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(factory)), unsigned(GST_RANK_PRIMARY));
    GstPlugin* plugin = gst_plugin_feature_get_plugin(GST_PLUGIN_FEATURE(factory));
    ASSERT_NE(plugin, nullptr);
    EXPECT_STREQ(gst_plugin_get_name(plugin), "vintrel");
    EXPECT_EQ(std::string(gst_plugin_get_filename(plugin)).rfind(VINTREL_GST_PLUGIN_DIR, 0), 0u)
        << gst_plugin_get_filename(plugin);
    const std::string klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
    EXPECT_NE(klass.find("Decoder"), std::string::npos);
    EXPECT_NE(klass.find("Video"), std::string::npos);

    GstElement* element = gst_element_factory_create(factory, nullptr);
    ASSERT_NE(element, nullptr);
    EXPECT_TRUE(GST_IS_VIDEO_DECODER(element));
    GstPad* sink = gst_element_get_static_pad(element, "sink");
    GstPad* src = gst_element_get_static_pad(element, "src");
    GstCaps* sinkCaps = gst_pad_get_pad_template_caps(sink);
    GstCaps* prores = gst_caps_from_string("video/x-prores, variant=(string)4444xq");
    EXPECT_TRUE(gst_caps_can_intersect(sinkCaps, prores));
    GstCaps* srcCaps = gst_pad_get_pad_template_caps(src);
    std::set<std::string> formats;
    const GValue* list = gst_structure_get_value(gst_caps_get_structure(srcCaps, 0), "format");
    for (guint i = 0; list && i < gst_value_list_get_size(list); ++i)
        formats.insert(g_value_get_string(gst_value_list_get_value(list, i)));
    EXPECT_EQ(formats, (std::set<std::string>{
                           "UYVY",      "v216",      "AYUV",      "AYUV64",    "ARGB",
                           "ARGB64",    "BGRA",      "RGBA",      "BGRx",      "RGBx",
                           "RGBA64_LE", "BGRA64_LE", "Y42B",      "Y444",      "I422_10LE",
                           "Y444_10LE", "I422_12LE", "Y444_12LE", "Y444_16LE", "A444_10LE",
                           "I420",      "NV12",      "I420_10LE", "P010_10LE", "v210"}));
    // The defaults lead the template: a caps query of the element before any
    // frame prefers them.
    EXPECT_STREQ(g_value_get_string(gst_value_list_get_value(list, 0)), "v216");
    EXPECT_STREQ(g_value_get_string(gst_value_list_get_value(list, 1)), "AYUV64");

    // The properties, their defaults, and a blurb for each; the code path
    // is no property (VINTREL_PATH, for debugging).
    gint size, conceal;
    guint threads;
    gboolean reducedAlpha;
    g_object_get(element, "output-size", &size, "max-threads", &threads, "reduced-alpha",
                 &reducedAlpha, "conceal", &conceal, nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(threads, 0u);
    EXPECT_TRUE(reducedAlpha);
    EXPECT_EQ(conceal, 0);
    gst_util_set_object_arg(G_OBJECT(element), "output-size", "eighth");
    gst_util_set_object_arg(G_OBJECT(element), "conceal", "previous");
    g_object_get(element, "output-size", &size, "conceal", &conceal, nullptr);
    EXPECT_EQ(size, VINTREL_SIZE_EIGHTH);
    EXPECT_EQ(conceal, 1);
    EXPECT_EQ(g_object_class_find_property(G_OBJECT_GET_CLASS(element), "path"), nullptr);
    EXPECT_EQ(g_object_class_find_property(G_OBJECT_GET_CLASS(element), "size"), nullptr);
    EXPECT_EQ(g_object_class_find_property(G_OBJECT_GET_CLASS(element), "threads"), nullptr);
    guint count = 0;
    GParamSpec** specs = g_object_class_list_properties(G_OBJECT_GET_CLASS(element), &count);
    for (guint i = 0; i < count; ++i)
        if (specs[i]->owner_type == G_OBJECT_TYPE(element)) {
            const std::string blurb = g_param_spec_get_blurb(specs[i]);
            EXPECT_GT(blurb.size(), 20u) << g_param_spec_get_name(specs[i]);
            EXPECT_NE(blurb, g_param_spec_get_nick(specs[i]));
        }
    g_free(specs);
    const std::string reducedAlphaBlurb = g_param_spec_get_blurb(
        g_object_class_find_property(G_OBJECT_GET_CLASS(element), "reduced-alpha"));
    EXPECT_NE(reducedAlphaBlurb.find("default"), std::string::npos) << reducedAlphaBlurb;

    // What packagers read: the licence of the project's LICENSE, the
    // project's name.
    EXPECT_STREQ(gst_plugin_get_license(plugin), "BSD");
    EXPECT_STREQ(gst_plugin_get_package(plugin), "Vintrel");
    EXPECT_STREQ(gst_plugin_get_origin(plugin), "Vintrel project");
    EXPECT_STREQ(gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS),
                 "Codec/Decoder/Video");

    gst_caps_unref(prores);
    gst_caps_unref(sinkCaps);
    gst_caps_unref(srcCaps);
    gst_object_unref(sink);
    gst_object_unref(src);
    gst_object_unref(element);
    gst_object_unref(plugin);
    gst_object_unref(factory);
}

// ---- The format for each frame kind and downstream ----

namespace {

struct NegotiationCase {
    const char* name;
    const char* clip;
    const char* properties;
    const char* downstream;  // caps of a capsfilter ("video/..."), elements before the appsink,
                             // or "" for the appsink alone (it takes anything)
    const char* format;      // the format chosen, or nullptr: a negotiation error
    const char* error;       // its text (the library's for a refused request)
};

const NegotiationCase kNegotiation[] = {
    // The default: the deepest format of the frame's chroma.
    {"422_default", "422hq_176x112", "", "", "v216", nullptr},
    {"422_interlaced_default", "422lt_tff_192x108", "", "", "v216", nullptr},
    {"444_default", "4444_160x96", "", "", "AYUV64", nullptr},
    {"4444_alpha8_default", "4444xqa8_144x80", "", "", "AYUV64", nullptr},
    {"4444_alpha16_interlaced_default", "4444a16_bff_128x72", "", "", "AYUV64", nullptr},
    {"422_default_at_eighth_size", "422proxy_150x90", "output-size=eighth", "", "v216", nullptr},
    {"444_default_at_half_size", "4444_aw_96x64", "output-size=half", "", "AYUV64", nullptr},
    {"444_through_videoconvert", "4444_160x96", "", "videoconvert", "AYUV64", nullptr},
    {"422_through_videoconvert", "422hq_176x112", "", "videoconvert", "v216", nullptr},
    {"422_to_caps_of_any_format", "422hq_176x112", "", "video/x-raw", "v216", nullptr},
    {"444_to_fakesink_behind_a_tee", "4444_160x96", "",
     "tee name=t t. ! queue ! fakesink t. ! queue", "AYUV64", nullptr},
    // Behind a converter: what the converter's downstream wants, or the
    // nearest the frame decodes to (same colour model and depth, planar for
    // planar).
    {"422_videoconvert_to_BGRA", "422hq_176x112", "", "videoconvert ! video/x-raw,format=BGRA",
     "BGRA", nullptr},
    {"444_videoconvert_to_BGRA", "4444_160x96", "", "videoconvert ! video/x-raw,format=BGRA",
     "BGRA", nullptr},
    {"422_videoconvert_to_I420", "422hq_176x112", "", "videoconvert ! video/x-raw,format=I420",
     "I420", nullptr},
    {"444_videoconvert_to_I420", "4444_160x96", "", "videoconvert ! video/x-raw,format=I420",
     "Y444", nullptr},
    {"444_videoconvert_to_P010", "4444_160x96", "", "videoconvert ! video/x-raw,format=P010_10LE",
     "Y444_10LE", nullptr},
    {"422_videoconvert_to_Y444_16", "422hq_176x112", "",
     "videoconvert ! video/x-raw,format=Y444_16LE", "v216", nullptr},
    {"422_videoconvert_to_GBR_or_RGBx", "422hq_176x112", "",
     "videoconvert ! video/x-raw,format={GBR,RGBx}", "RGBx", nullptr},
    {"422_two_converters_to_BGRx", "422hq_176x112", "",
     "videoconvert ! videoscale ! video/x-raw,format=BGRx,width=64", "BGRx", nullptr},
    {"422_half_videoconvert_to_v210", "422proxy_150x90", "output-size=half",
     "videoconvert ! video/x-raw,format=v210", "v210", nullptr},
    // Downstream asks for another.
    {"422_asks_UYVY", "422hq_176x112", "", "video/x-raw,format=UYVY", "UYVY", nullptr},
    {"422_asks_AYUV_or_UYVY", "422hq_176x112", "", "video/x-raw,format={AYUV,UYVY}", "UYVY",
     nullptr},
    {"422_asks_ARGB_or_UYVY", "422hq_176x112", "", "video/x-raw,format={ARGB,UYVY}", "UYVY",
     nullptr},
    {"444_asks_AYUV", "4444_160x96", "", "video/x-raw,format=AYUV", "AYUV", nullptr},
    {"444_downstreams_order_before_the_default", "4444_160x96", "",
     "video/x-raw,format={ARGB,AYUV64}", "ARGB", nullptr},
    {"422_downstreams_order_before_the_default", "422hq_176x112", "",
     "video/x-raw,format={I420,v216}", "I420", nullptr},
    {"444_a_format_it_does_not_write_first", "4444_160x96", "",
     "video/x-raw,format={GBR,I420,Y444_10LE}", "Y444_10LE", nullptr},
    {"422_odd_width_asks_v210", "422proxy_150x90", "output-size=half", "video/x-raw,format=v210",
     "v210", nullptr},
    {"444_downstreams_first_choice", "4444_160x96", "", "video/x-raw,format={ARGB,AYUV}", "ARGB",
     nullptr},
    {"444_downstreams_first_choice_2", "4444_160x96", "", "video/x-raw,format={AYUV,ARGB}", "AYUV",
     nullptr},
    {"4444_asks_ARGB64", "4444xqa8_144x80", "", "video/x-raw,format=ARGB64", "ARGB64", nullptr},
    {"4444_half_asks_ARGB64_or_ARGB", "4444xqa8_144x80", "output-size=half",
     "video/x-raw,format={ARGB64,ARGB}", "ARGB", nullptr},
    // Refused requests carry the library's text.
    {"422_asks_ARGB", "422hq_176x112", "", "video/x-raw,format=ARGB", nullptr,
     "RGB output for 4:2:2 frames is not supported by ProRes decoder."},
    {"444_half_asks_ARGB64", "4444_160x96", "output-size=half", "video/x-raw,format=ARGB64",
     nullptr,
     "ProRes decoder: reduced-size output deeper than 8 bits is not supported for this color "
     "coding."},
    // Formats the frame does not decode to at all.
    {"422_asks_AYUV", "422hq_176x112", "", "video/x-raw,format=AYUV", nullptr,
     "Downstream accepts none of the formats a 4:2:2 ProRes frame decodes to (v216, v210, "
     "I422_12LE, I422_10LE, UYVY, Y42B, P010_10LE, I420_10LE, NV12, I420, RGBA64_LE, BGRA64_LE, "
     "BGRA, RGBA, BGRx, RGBx)."},
    {"444_asks_UYVY", "4444_160x96", "", "video/x-raw,format=UYVY", nullptr,
     "Downstream accepts none of the formats a 4:4:4 ProRes frame decodes to (AYUV64, Y444_16LE, "
     "Y444_12LE, Y444_10LE, AYUV, Y444, ARGB64, RGBA64_LE, BGRA64_LE, ARGB, BGRA, RGBA, BGRx, "
     "RGBx)."},
    {"444_without_alpha_asks_A444_10LE", "4444_160x96", "", "video/x-raw,format=A444_10LE", nullptr,
     "ProRes decoder: the output format does not fit this frame."},
    {"444_asks_I420", "4444_160x96", "", "video/x-raw,format={I420,NV12,v210}", nullptr,
     "Downstream accepts none of the formats a 4:4:4 ProRes frame decodes to (AYUV64, Y444_16LE, "
     "Y444_12LE, Y444_10LE, AYUV, Y444, ARGB64, RGBA64_LE, BGRA64_LE, ARGB, BGRA, RGBA, BGRx, "
     "RGBx)."},
    // The library gives an interlaced 4:2:0 picture of odd chroma rows one
    // chroma row fewer in the bottom field than GStreamer reads.
    {"interlaced_54_rows_asks_I420", "422lt_tff_192x108", "output-size=half",
     "video/x-raw,format=I420", nullptr,
     "I420 output of an interlaced picture of 54 rows is not available."},
    {"interlaced_54_rows_asks_NV12_or_Y42B", "422lt_tff_192x108", "output-size=half",
     "video/x-raw,format={NV12,Y42B}", "Y42B", nullptr},
    {"interlaced_27_rows_asks_NV12", "422lt_tff_192x108", "output-size=quarter",
     "video/x-raw,format=NV12", "NV12", nullptr},
    {"progressive_asks_interleaved", "422hq_176x112", "", "video/x-raw,interlace-mode=interleaved",
     nullptr,
     "Downstream accepts none of the formats a 4:2:2 ProRes frame decodes to (v216, v210, "
     "I422_12LE, I422_10LE, UYVY, Y42B, P010_10LE, I420_10LE, NV12, I420, RGBA64_LE, BGRA64_LE, "
     "BGRA, RGBA, BGRx, RGBx)."},
};

// googletest finds this by argument lookup, so it must stay in the namespace of NegotiationCase.
// Without it a failure would print the struct as raw bytes.
void PrintTo(const NegotiationCase& c, std::ostream* os) { *os << c.name; }

class Negotiation : public ::testing::TestWithParam<NegotiationCase> {};

}  // namespace

TEST_P(Negotiation, FormatForFrameKindAndDownstream) {
    const NegotiationCase& c = GetParam();
    const std::string downstream = std::string(c.downstream).rfind("video/", 0) == 0
                                       ? std::string("capsfilter caps=\"") + c.downstream + "\""
                                       : c.downstream;
    const PipelineRun run =
        RunPipeline(ClipPipeline(c.clip, std::string("vintreldec ") + c.properties, downstream));
    if (c.format) {
        ASSERT_TRUE(run.eos) << run.describe();
        ASSERT_FALSE(run.samples.empty()) << run.describe();
        ASSERT_FALSE(run.decoderFormats.empty()) << run.describe();
        EXPECT_EQ(run.decoderFormats[0], c.format);
        EXPECT_TRUE(run.errors.empty()) << run.describe();
    } else {
        EXPECT_TRUE(run.samples.empty()) << run.describe();
        ASSERT_FALSE(run.errors.empty()) << run.describe();
        EXPECT_EQ(run.errors[0].source.rfind("vintreldec", 0), 0u) << run.describe();
        EXPECT_EQ(run.errors[0].text, c.error) << run.describe();
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Negotiation, ::testing::ValuesIn(kNegotiation),
                         [](const ::testing::TestParamInfo<NegotiationCase>& i) {
                             // Uses the row's name in place of its index, so a single case can be
                             // picked with a filter, for example
                             // Table/Negotiation.FormatForFrameKindAndDownstream/422_default.
                             return std::string(i.param.name);
                         });

// Every format through a capsfilter that asks for it alone, from each kind
// of frame it serves (a 4:4:4 frame with alpha, for A444_10LE), at full and
// at half size (an odd width and height), where the library takes the
// request (the decode tests check the refusals).
namespace {

struct FormatCase {
    std::string format, clip, size;
};

std::vector<FormatCase> FormatCases() {
    std::vector<FormatCase> cases;
    for (const OutputFormat& f : OutputFormats())
        for (unsigned chroma : {422u, 444u})
            if (f.serves(chroma))
                for (unsigned size = 0; size < 2; ++size) {
                    const char* clip = chroma == 444 ? "4444a16_162x94" : "422proxy_150x90";
                    if (DirectDecode(FixtureNamed(clip).frame, f, RequestFor(f, size)).status ==
                        VINTREL_OK)
                        cases.push_back({f.name, clip, size ? "half" : "full"});
                }
    return cases;
}

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.format << " " << c.clip; }

class CapsfilterFormat : public ::testing::TestWithParam<FormatCase> {};

}  // namespace

TEST_P(CapsfilterFormat, NegotiatesTheFormatItAsksFor) {
    const FormatCase& c = GetParam();
    const PipelineRun run = RunPipeline(
        ClipPipeline(c.clip, "vintreldec output-size=" + c.size, "video/x-raw,format=" + c.format));
    ASSERT_TRUE(run.eos) << run.describe();
    EXPECT_TRUE(run.errors.empty()) << run.describe();
    ASSERT_EQ(run.samples.size(), ClipNamed(c.clip).samples.size()) << run.describe();
    ASSERT_FALSE(run.decoderFormats.empty());
    EXPECT_EQ(run.decoderFormats[0], c.format);
    const GstVideoInfo info = InfoOf(run.samples[0]);
    const Fixture& fx = FixtureNamed(c.clip);
    const unsigned shift = c.size == "full" ? 0 : 1;
    EXPECT_EQ(unsigned(GST_VIDEO_INFO_WIDTH(&info)), fx.width >> shift);
    EXPECT_EQ(unsigned(GST_VIDEO_INFO_HEIGHT(&info)), fx.height >> shift);
    // Colorimetry by kind of format: R'G'B' names the RGB matrix and
    // argb-range's range; Y'CbCr is video range with a matrix; 4:2:2 and
    // 4:2:0 name chroma-site=mpeg2, 4:4:4 and R'G'B' no siting.
    const OutputFormat& f = FormatNamed(c.format);
    const GstVideoFormatInfo* finfo = gst_video_format_get_info(f.format);
    const bool subsampled = GST_VIDEO_FORMAT_INFO_W_SUB(finfo, 1) > 0;
    const GstStructure* caps = gst_caps_get_structure(gst_sample_get_caps(run.samples[0]), 0);
    EXPECT_EQ(gst_structure_has_field(caps, "chroma-site"), subsampled)
        << gst_structure_to_string(caps);
    if (subsampled) {
        EXPECT_STREQ(gst_structure_get_string(caps, "chroma-site"), "mpeg2");
    }
    EXPECT_EQ(info.colorimetry.matrix == GST_VIDEO_COLOR_MATRIX_RGB, f.rgb);
    EXPECT_NE(info.colorimetry.matrix, GST_VIDEO_COLOR_MATRIX_UNKNOWN);
    EXPECT_EQ(info.colorimetry.range,
              f.rgb ? GST_VIDEO_COLOR_RANGE_0_255 : GST_VIDEO_COLOR_RANGE_16_235);
    if (f.rgb) {
        const PipelineRun video =
            RunPipeline(ClipPipeline(c.clip, "vintreldec argb-range=video output-size=" + c.size,
                                     "video/x-raw,format=" + c.format));
        ASSERT_FALSE(video.samples.empty()) << video.describe();
        EXPECT_EQ(InfoOf(video.samples[0]).colorimetry.range, GST_VIDEO_COLOR_RANGE_16_235);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, CapsfilterFormat, ::testing::ValuesIn(FormatCases()),
                         [](const ::testing::TestParamInfo<FormatCase>& i) {
                             return i.param.format + "_" + i.param.clip.substr(0, 4) + "_" +
                                    i.param.size;
                         });

// ---- Encoders and players without a converter ----

// x264enc takes planar Y'CbCr (its own order: Y444, Y42B, I420, ... then the
// 10-bit ones): the first of them the frame decodes to, no videoconvert.
TEST(Encoders, X264encTakesTheElementsOutputWithoutAConverter) {
    GstElementFactory* x264 = gst_element_factory_find("x264enc");
    if (!x264) GTEST_SKIP() << "x264enc is not installed (gstreamer1.0-plugins-ugly)";
    gst_object_unref(x264);
    const struct {
        const char* clip;
        const char* format;
    } cases[] = {
        {"422hq_176x112", "Y42B"}, {"4444xqa8_144x80", "Y444"}, {"422lt_tff_192x108", "Y42B"}};
    for (const auto& c : cases) {
        const PipelineRun run = RunPipeline(
            ClipPipeline(c.clip, "vintreldec", "x264enc speed-preset=ultrafast ! video/x-h264"));
        EXPECT_TRUE(run.eos) << c.clip << ": " << run.describe();
        EXPECT_TRUE(run.errors.empty()) << c.clip << ": " << run.describe();
        EXPECT_EQ(run.samples.size(), ClipNamed(c.clip).samples.size()) << c.clip;
        ASSERT_FALSE(run.decoderFormats.empty()) << c.clip << ": " << run.describe();
        EXPECT_EQ(run.decoderFormats[0], c.format) << c.clip;
    }
    // Held to a 4:2:0 profile, x264enc lists 4:2:0 formats alone: a 4:2:2 frame
    // gets the first of them it decodes to.
    const PipelineRun run =
        RunPipeline(ClipPipeline("422hq_176x112", "vintreldec",
                                 "x264enc speed-preset=ultrafast ! video/x-h264,profile=high"));
    EXPECT_TRUE(run.eos) << run.describe();
    EXPECT_TRUE(run.errors.empty()) << run.describe();
    ASSERT_FALSE(run.decoderFormats.empty()) << run.describe();
    EXPECT_EQ(run.decoderFormats[0], "I420");
}

// playbin to an 8-bit sink behind its own converter: the sink's format, not
// the 16-bit default; to a sink of any format, the default.
TEST(Players, PlaybinGivesTheSinksFormat) {
    for (const char* clip : {"422hq_176x112", "4444_160x96", "422lt_tff_192x108"}) {
        const std::string uri = std::string("playbin uri=file://") + ClipPath(clip);
        const PipelineRun toBGRx =
            RunPipeline(uri +
                        " video-sink=\"videoconvert ! video/x-raw,format=BGRx ! appsink name=out "
                        "sync=false\"");
        EXPECT_TRUE(toBGRx.eos) << clip << ": " << toBGRx.describe();
        ASSERT_FALSE(toBGRx.decoderFormats.empty()) << clip << ": " << toBGRx.describe();
        EXPECT_EQ(toBGRx.decoderFormats[0], "BGRx") << clip;
        const PipelineRun toAny = RunPipeline(uri + " video-sink=\"appsink name=out sync=false\"");
        EXPECT_TRUE(toAny.eos) << clip << ": " << toAny.describe();
        ASSERT_FALSE(toAny.decoderFormats.empty()) << clip << ": " << toAny.describe();
        EXPECT_EQ(toAny.decoderFormats[0],
                  std::string(clip).rfind("4444", 0) == 0 ? "AYUV64" : "v216")
            << clip;
    }
}

// ---- Interlacing ----

TEST(Interlacing, InterlacedClipsGiveInterleavedCapsWithTheirFieldOrder) {
    struct Case {
        const char* clip;
        GstVideoInterlaceMode mode;
        GstVideoFieldOrder order;
        bool tff, oneField;
    } cases[] = {
        {"422hq_176x112", GST_VIDEO_INTERLACE_MODE_PROGRESSIVE, GST_VIDEO_FIELD_ORDER_UNKNOWN,
         false, false},
        {"422lt_tff_192x108", GST_VIDEO_INTERLACE_MODE_INTERLEAVED,
         GST_VIDEO_FIELD_ORDER_TOP_FIELD_FIRST, true, false},
        {"4444a16_bff_128x72", GST_VIDEO_INTERLACE_MODE_INTERLEAVED,
         GST_VIDEO_FIELD_ORDER_BOTTOM_FIELD_FIRST, false, false},
        // Interlace mode 3: one picture in the even rows, the top field alone.
        {"mode3_192x108", GST_VIDEO_INTERLACE_MODE_INTERLEAVED,
         GST_VIDEO_FIELD_ORDER_TOP_FIELD_FIRST, true, true},
    };
    for (const Case& c : cases)
        for (const char* size : {"full", "quarter"}) {
            const PipelineRun run = RunPipeline(
                ClipPipeline(c.clip, std::string("vintreldec output-size=") + size, ""));
            ASSERT_FALSE(run.samples.empty()) << c.clip << ": " << run.describe();
            const GstVideoInfo info = InfoOf(run.samples[0]);
            EXPECT_EQ(GST_VIDEO_INFO_INTERLACE_MODE(&info), c.mode) << c.clip << " " << size;
            if (c.mode != GST_VIDEO_INTERLACE_MODE_PROGRESSIVE) {
                EXPECT_EQ(GST_VIDEO_INFO_FIELD_ORDER(&info), c.order) << c.clip << " " << size;
            }
            GstCaps* caps = gst_sample_get_caps(run.samples[0]);
            const gchar* order =
                gst_structure_get_string(gst_caps_get_structure(caps, 0), "field-order");
            if (c.mode != GST_VIDEO_INTERLACE_MODE_PROGRESSIVE) {
                EXPECT_STREQ(order, gst_video_field_order_to_string(c.order)) << c.clip;
            }
            for (GstSample* s : run.samples) {
                GstBuffer* b = gst_sample_get_buffer(s);
                EXPECT_EQ(GST_BUFFER_FLAG_IS_SET(b, GST_VIDEO_BUFFER_FLAG_INTERLACED),
                          c.mode != GST_VIDEO_INTERLACE_MODE_PROGRESSIVE)
                    << c.clip;
                EXPECT_EQ(GST_BUFFER_FLAG_IS_SET(b, GST_VIDEO_BUFFER_FLAG_TFF), c.tff) << c.clip;
                EXPECT_EQ(GST_BUFFER_FLAG_IS_SET(b, GST_VIDEO_BUFFER_FLAG_ONEFIELD), c.oneField)
                    << c.clip;
            }
        }
}

// ---- Colorimetry ----

namespace {

// The four parts of a GstVideoColorimetry, in the order in which the tables below fill them in.
struct Colour {
    GstVideoColorPrimaries primaries;
    GstVideoTransferFunction transfer;
    GstVideoColorMatrix matrix;
    GstVideoColorRange range;
};

// All four parts are expectations and not assertions, so one run shows every part that differs.
// `where` names the case in the output.
void ExpectColorimetry(const GstVideoInfo& info, const Colour& want, const std::string& where) {
    EXPECT_EQ(info.colorimetry.primaries, want.primaries) << where;
    EXPECT_EQ(info.colorimetry.transfer, want.transfer) << where;
    EXPECT_EQ(info.colorimetry.matrix, want.matrix) << where;
    EXPECT_EQ(info.colorimetry.range, want.range) << where;
}

}  // namespace

TEST(Colorimetry, FollowsTheStoredCodesWithTheLibrarysMatrixWhereNoneIsStored) {
    struct Case {
        const char* clip;
        const char* format;
        const char* properties;
        Colour want;
    } cases[] = {
        // Unspecified codes (2): primaries and transfer unknown; Y'CbCr gets
        // the matrix the library's ARGB would use (BT.601 below 577 lines).
        {"4444_160x96",
         "AYUV64",
         "",
         {GST_VIDEO_COLOR_PRIMARIES_UNKNOWN, GST_VIDEO_TRANSFER_UNKNOWN,
          GST_VIDEO_COLOR_MATRIX_BT601, GST_VIDEO_COLOR_RANGE_16_235}},
        {"422hq_176x112",
         "UYVY",
         "",
         {GST_VIDEO_COLOR_PRIMARIES_UNKNOWN, GST_VIDEO_TRANSFER_UNKNOWN,
          GST_VIDEO_COLOR_MATRIX_BT601, GST_VIDEO_COLOR_RANGE_16_235}},
        {"colour_bt709",
         "AYUV",
         "output-size=half",
         {GST_VIDEO_COLOR_PRIMARIES_BT709, GST_VIDEO_TRANSFER_BT709, GST_VIDEO_COLOR_MATRIX_BT709,
          GST_VIDEO_COLOR_RANGE_16_235}},
        {"colour_bt2020_pq",
         "AYUV64",
         "",
         {GST_VIDEO_COLOR_PRIMARIES_BT2020, GST_VIDEO_TRANSFER_SMPTE2084,
          GST_VIDEO_COLOR_MATRIX_BT2020, GST_VIDEO_COLOR_RANGE_16_235}},
        {"colour_bt2020_hlg",
         "v216",
         "",
         {GST_VIDEO_COLOR_PRIMARIES_BT2020, GST_VIDEO_TRANSFER_ARIB_STD_B67,
          GST_VIDEO_COLOR_MATRIX_BT2020, GST_VIDEO_COLOR_RANGE_16_235}},
        // ARGB: no matrix applies to RGB samples; the range is the coding's.
        {"colour_bt709",
         "ARGB64",
         "",
         {GST_VIDEO_COLOR_PRIMARIES_BT709, GST_VIDEO_TRANSFER_BT709, GST_VIDEO_COLOR_MATRIX_RGB,
          GST_VIDEO_COLOR_RANGE_0_255}},
        {"colour_bt2020_pq",
         "ARGB",
         "argb-range=video",
         {GST_VIDEO_COLOR_PRIMARIES_BT2020, GST_VIDEO_TRANSFER_SMPTE2084,
          GST_VIDEO_COLOR_MATRIX_RGB, GST_VIDEO_COLOR_RANGE_16_235}},
        {"4444_160x96",
         "ARGB",
         "",
         {GST_VIDEO_COLOR_PRIMARIES_UNKNOWN, GST_VIDEO_TRANSFER_UNKNOWN, GST_VIDEO_COLOR_MATRIX_RGB,
          GST_VIDEO_COLOR_RANGE_0_255}},
    };
    for (const Case& c : cases) {
        const PipelineRun run =
            RunPipeline(ClipPipeline(c.clip, std::string("vintreldec ") + c.properties,
                                     std::string("video/x-raw,format=") + c.format));
        ASSERT_FALSE(run.samples.empty()) << c.clip << ": " << run.describe();
        ExpectColorimetry(InfoOf(run.samples[0]), c.want, std::string(c.clip) + " " + c.format);
        // Only 4:2:2 output names a chroma siting (on the even luma samples):
        // no default leaks into the caps of a format with chroma at every
        // pixel.
        const GstStructure* caps = gst_caps_get_structure(gst_sample_get_caps(run.samples[0]), 0);
        const bool is422 = std::string(c.format) == "v216" || std::string(c.format) == "UYVY";
        EXPECT_EQ(gst_structure_has_field(caps, "chroma-site"), is422)
            << c.clip << " " << c.format << ": " << gst_structure_to_string(caps);
        if (is422) {
            EXPECT_STREQ(gst_structure_get_string(caps, "chroma-site"), "mpeg2");
        }
    }
    // At 577 lines and more the library's matrix for unspecified codes is
    // BT.709.
    const std::vector<uint8_t> hd = ReadFile(DataPath("bench/422proxy_1920x1080.prores"));
    const HarnessOutput out = ThroughHarness(hd, "video/x-prores", "output-size=eighth");
    ASSERT_EQ(out.infos.size(), 1u);
    EXPECT_EQ(out.infos[0].colorimetry.matrix, GST_VIDEO_COLOR_MATRIX_BT709);
}

// Both halves use the same frame and the same container caps. Only the patched header codes
// differ, so a changed result can come from nothing else.
TEST(Colorimetry, StoredCodesComeBeforeTheContainersAndTheContainersBeforeTheDefault) {
    const Fixture& f = FixtureNamed("422hq_176x112");
    const std::string container = "video/x-prores, colorimetry=(string)bt2020";
    // The frame stores no codes: the container's colorimetry holds.
    HarnessOutput out = ThroughHarness(f.frame, container);
    ASSERT_EQ(out.infos.size(), 1u);
    // The name "bt2020" in caps stands for a full set of values, including the 12-bit BT.2020
    // transfer function, which is why that one is expected here.
    ExpectColorimetry(out.infos[0],
                      {GST_VIDEO_COLOR_PRIMARIES_BT2020, GST_VIDEO_TRANSFER_BT2020_12,
                       GST_VIDEO_COLOR_MATRIX_BT2020, GST_VIDEO_COLOR_RANGE_16_235},
                      "container");
    // The frame stores BT.709: its codes hold.
    out = ThroughHarness(
        Patched(f.frame, {ColorPrimaries(1), TransferCharacteristic(1), MatrixCoefficients(1)}),
        container);
    ASSERT_EQ(out.infos.size(), 1u);
    // Primaries, transfer and matrix all differ from the container's, so each part shows
    // separately that the stored code won. The range is the same in both halves and decides
    // nothing.
    ExpectColorimetry(out.infos[0],
                      {GST_VIDEO_COLOR_PRIMARIES_BT709, GST_VIDEO_TRANSFER_BT709,
                       GST_VIDEO_COLOR_MATRIX_BT709, GST_VIDEO_COLOR_RANGE_16_235},
                      "stored");
}

// A converter downstream must be able to turn one output of the element
// into another as the library itself gives it: the caps' matrix (Y'CbCr
// output) and range (video-range ARGB) say what it needs.
namespace {

// The largest difference of two 16-bit samples of two outputs of one size.
int WorstDifference(GstSample* a, GstSample* b) {
    // Returns -1 when a buffer cannot be mapped or the sizes differ. That would pass an upper
    // limit on its own, so callers must also check that the result is not negative.
    GstMapInfo ma, mb;
    if (!gst_buffer_map(gst_sample_get_buffer(a), &ma, GST_MAP_READ)) return -1;
    if (!gst_buffer_map(gst_sample_get_buffer(b), &mb, GST_MAP_READ)) {
        gst_buffer_unmap(gst_sample_get_buffer(a), &ma);
        return -1;
    }
    int worst = ma.size == mb.size ? 0 : -1;
    // Samples are put together low byte first: bytes 34 12 (hexadecimal) are 0x1234. The alpha
    // samples are compared like the colour ones. The loop is skipped when the sizes differ, and i
    // + 1 keeps it from reading past an odd last byte.
    for (size_t i = 0; worst >= 0 && i + 1 < ma.size; i += 2)
        worst = std::max(worst, std::abs((ma.data[i] | ma.data[i + 1] << 8) -
                                         (mb.data[i] | mb.data[i + 1] << 8)));
    gst_buffer_unmap(gst_sample_get_buffer(a), &ma);
    gst_buffer_unmap(gst_sample_get_buffer(b), &mb);
    return worst;
}

}  // namespace

TEST(Colorimetry, VideoconvertTurnsTheOutputIntoTheLibrarysOwnARGB) {
    // videoconvert works at 16 bits with integer matrices: a few 8-bit codes
    // apart at most, where a wrong matrix or range is off by tens.
    const int tolerance = 2 * 257;
    // The clips cover unspecified codes, where the element has to name the matrix itself, stored
    // BT.709 and BT.2020 codes, and a frame with alpha.
    for (const char* clip :
         {"4444_160x96", "colour_bt709", "colour_bt2020_pq", "4444xqa8_144x80"}) {
        const PipelineRun direct =
            RunPipeline(ClipPipeline(clip, "vintreldec", "video/x-raw,format=ARGB64"));
        ASSERT_FALSE(direct.samples.empty()) << direct.describe();
        const GstVideoInfo full = InfoOf(direct.samples[0]);
        // The colorimetry of the direct output becomes the target of both conversions below, so
        // videoconvert is asked for exactly what the library produced. The string is allocated and
        // has to be freed at the end of each round.
        gchar* colorimetry = gst_video_colorimetry_to_string(&full.colorimetry);
        ASSERT_NE(colorimetry, nullptr);

        // Y'CbCr, converted to RGB by the matrix the caps name.
        const PipelineRun fromYCbCr =
            RunPipeline(ClipPipeline(clip, "vintreldec",
                                     std::string("video/x-raw,format=AYUV64 ! videoconvert ! "
                                                 "video/x-raw,format=ARGB64,colorimetry=") +
                                         colorimetry));
        ASSERT_FALSE(fromYCbCr.samples.empty()) << fromYCbCr.describe();
        // One 8-bit code is 257 in 16 bits, as 255 * 257 = 65535, so the limit of 514 allows two
        // such codes.
        EXPECT_LE(WorstDifference(fromYCbCr.samples[0], direct.samples[0]), tolerance)
            << clip << " from AYUV64";
        // Rules out the -1 of a failed comparison, which the upper limit alone would let through.
        EXPECT_GE(WorstDifference(fromYCbCr.samples[0], direct.samples[0]), 0) << clip;

        // Video-range ARGB brought to full range by the range the caps name
        // (videoconvert converts ranges only between RGB and Y'CbCr: the way
        // through Y'CbCr and back is exact but for rounding).
        const PipelineRun fromVideoRange =
            RunPipeline(ClipPipeline(clip, "vintreldec argb-range=video",
                                     std::string("video/x-raw,format=ARGB64 ! videoconvert ! "
                                                 "video/x-raw,format=AYUV64 ! videoconvert ! "
                                                 "video/x-raw,format=ARGB64,colorimetry=") +
                                         colorimetry));
        ASSERT_FALSE(fromVideoRange.samples.empty()) << fromVideoRange.describe();
        // The limit is the same although this route converts twice. If the caps called the
        // video-range samples full range, videoconvert would leave them unstretched and black and
        // white would both be far off.
        EXPECT_LE(WorstDifference(fromVideoRange.samples[0], direct.samples[0]), tolerance)
            << clip << " from video-range ARGB64";
        EXPECT_GE(WorstDifference(fromVideoRange.samples[0], direct.samples[0]), 0) << clip;
        g_free(colorimetry);
    }
}

// ---- Frame rate and pixel aspect ratio ----

TEST(RateAndAspect, FromUpstreamCapsElseFromTheHeaderCodes) {
    // The frame's size matters here: the header codes give the shape of the picture, and the pixel
    // aspect ratio expected from them is worked out from 176 x 112.
    const Fixture& f = FixtureNamed("422hq_176x112");  // 176 x 112
    struct Case {
        const char* upstream;
        unsigned rateCode, aspectCode;
        int fpsN, fpsD, parN, parD;
    } cases[] = {
        {"video/x-prores", 0, 0, 0, 1, 1, 1},  // nothing known
        {"video/x-prores", 1, 1, 24000, 1001, 1, 1},
        {"video/x-prores", 3, 2, 25, 1, 4 * 112, 3 * 176},         // a 4:3 picture
        {"video/x-prores", 7, 3, 60000, 1001, 16 * 112, 9 * 176},  // a 16:9 picture
        {"video/x-prores", 11, 0, 120, 1, 1, 1},
        {"video/x-prores", 12, 9, 0, 1, 1, 1},  // reserved codes
        {"video/x-prores, framerate=(fraction)30/1, pixel-aspect-ratio=(fraction)2/1", 3, 3, 30, 1,
         2, 1},
        {"video/x-prores, framerate=(fraction)0/1", 6, 0, 50, 1, 1, 1},  // upstream's rate unknown
    };
    // For a 4:3 picture the pixel ratio is (4 * 112) / (3 * 176) = 448/528 = 28/33, and 176 *
    // 28/33 over 112 is 4:3 again. Upstream's values come first: with 30/1 and 2/1 in the caps,
    // the header's codes 3 and 3 have no effect. An upstream rate of 0/1 counts as unknown, so
    // rate code 6 gives 50/1.
    for (const Case& c : cases) {
        const HarnessOutput out = ThroughHarness(
            Patched(f.frame, {FrameRateCode(c.rateCode), AspectRatioCode(c.aspectCode)}),
            c.upstream);
        ASSERT_EQ(out.infos.size(), 1u) << c.upstream;
        const GstVideoInfo& info = out.infos[0];
        // Fractions are compared by value, so the table can hold unreduced ones such as 448/528
        // whatever form the caps use. An unknown rate is 0/1.
        EXPECT_EQ(gst_util_fraction_compare(info.fps_n, info.fps_d, c.fpsN, c.fpsD), 0)
            << c.upstream << " rate code " << c.rateCode << ": " << info.fps_n << "/" << info.fps_d;
        EXPECT_EQ(gst_util_fraction_compare(info.par_n, info.par_d, c.parN, c.parD), 0)
            << c.upstream << " aspect code " << c.aspectCode << ": " << info.par_n << "/"
            << info.par_d;
    }
}

// ---- Renegotiation ----

TEST(Renegotiation, AFrameWhoseSizeOrChromaChangesRenegotiates) {
    const ClipSpec& clip = ClipNamed("sizechange");
    const PipelineRun run = RunPipeline(ClipPipeline("sizechange", "vintreldec", ""));
    ASSERT_TRUE(run.eos) << run.describe();
    ASSERT_EQ(run.samples.size(), clip.samples.size()) << run.describe();
    for (size_t i = 0; i < clip.samples.size(); ++i) {
        vintrel_frame_info info{};
        ASSERT_EQ(vintrel_probe(clip.samples[i].data(), clip.samples[i].size(), &info), VINTREL_OK);
        const OutputFormat& f =
            FormatNamed(info.chroma_format == VINTREL_CHROMA_444 ? "AYUV64" : "v216");
        EXPECT_TRUE(
            SampleEquals(run.samples[i], DirectDecode(clip.samples[i], f, RequestFor(f, 0)), f))
            << "frame " << i;
    }
    // The same through a converter that must follow each change.
    const PipelineRun converted = RunPipeline(ClipPipeline(
        "sizechange", "vintreldec output-size=half", "videoconvert ! video/x-raw,format=I420"));
    ASSERT_TRUE(converted.eos) << converted.describe();
    ASSERT_EQ(converted.samples.size(), clip.samples.size());
    const unsigned widths[] = {88, 88, 50, 50, 80, 88};
    for (size_t i = 0; i < clip.samples.size(); ++i) {
        const GstVideoInfo info = InfoOf(converted.samples[i]);
        EXPECT_EQ(unsigned(GST_VIDEO_INFO_WIDTH(&info)), widths[i]) << "frame " << i;
    }
}

TEST(Renegotiation, ChangingTheSizePropertyMidStreamRenegotiates) {
    const Fixture& f = FixtureNamed("4444xqa8_144x80");
    GstHarness* h = gst_harness_new("vintreldec");
    gst_harness_set_src_caps_str(h, "video/x-prores");
    const char* sizes[] = {"full", "half", "eighth", "full"};
    const unsigned widths[] = {144, 72, 18, 144};
    for (unsigned i = 0; i < 4; ++i) {
        gst_util_set_object_arg(G_OBJECT(h->element), "output-size", sizes[i]);
        GstBuffer* b = gst_buffer_new_memdup(f.frame.data(), f.frame.size());
        GST_BUFFER_PTS(b) = i * GST_SECOND;
        ASSERT_EQ(gst_harness_push(h, b), GST_FLOW_OK);
        GstBuffer* out = gst_harness_pull(h);
        ASSERT_NE(out, nullptr);
        GstCaps* caps = gst_pad_get_current_caps(h->sinkpad);
        GstVideoInfo info;
        ASSERT_TRUE(gst_video_info_from_caps(&info, caps));
        EXPECT_EQ(unsigned(GST_VIDEO_INFO_WIDTH(&info)), widths[i]) << sizes[i];
        EXPECT_EQ(gst_buffer_get_size(out), GST_VIDEO_INFO_SIZE(&info));
        gst_caps_unref(caps);
        gst_buffer_unref(out);
    }
    gst_harness_teardown(h);
}

// ---- Auto-plugging ----

TEST(Autoplugging, DecodebinPicksVintreldecForEachChroma) {
    // Two 4:2:2 clips and two 4:4:4 ones, among them an interlaced clip and one with alpha.
    for (const char* clip :
         {"422hq_176x112", "422lt_tff_192x108", "4444_160x96", "4444xqa8_144x80"}) {
        for (const std::string& front :
             {std::string("filesrc location=") + ClipPath(clip) + " ! decodebin",
              std::string("uridecodebin uri=file://") + ClipPath(clip)}) {
            // A fresh list for each run, so that an element found in an earlier pipeline cannot
            // satisfy the check below.
            std::vector<std::string> factories;
            const PipelineRun run =
                RunPipelineCollectingFactories(front + " ! appsink name=out sync=false", factories);
            EXPECT_TRUE(run.eos) << clip << ": " << run.describe();
            EXPECT_EQ(run.samples.size(), ClipNamed(clip).samples.size())
                << clip << ": " << run.describe();
            // Another ProRes decoder on the system could also reach the end with the right number
            // of samples, so the list of elements is what proves which one was plugged.
            EXPECT_NE(std::find(factories.begin(), factories.end(), "vintreldec"), factories.end())
                << clip << " through " << front;
        }
    }
}
