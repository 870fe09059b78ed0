// SPDX-License-Identifier: BSD-2-Clause
#include "gst_support.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "clip_writer.h"
#include "support/frame_reader.h"

namespace vintrel_gst_test {

// ---- Frames ----

std::string DataPath(const std::string& relative) {
    return std::string(VINTREL_TEST_DATA_DIR) + "/" + relative;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    // A file that cannot be opened yields an empty vector, the same as an empty file, so the
    // caller has to check the result as Fixtures does.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}

// Profiles 0 to 5 index the table directly; a larger value falls back on the chroma, giving "4444"
// for 444 and "standard" otherwise. The string ends up as the variant handed to
// vintrel_write_clip.
const char* Fixture::variant() const {
    static const char* names[] = {"proxy", "lt", "standard", "hq", "4444", "4444xq"};
    return profile < 6 ? names[profile] : (chroma == 444 ? "4444" : "standard");
}

const std::vector<Fixture>& Fixtures() {
    // The list is built on the first call and not changed afterwards, so references to its
    // elements stay valid for later users such as Clips. If the lambda throws, the static stays
    // uninitialised and the next call tries again.
    static const std::vector<Fixture> fixtures = [] {
        std::vector<Fixture> list;
        std::ifstream index(DataPath("fixtures/index.tsv"));
        std::string line;
        std::getline(index, line);  // column names
        while (std::getline(index, line)) {
            std::istringstream row(line);
            Fixture f;
            row >> f.name >> f.width >> f.height >> f.chroma >> f.alphaBits >> f.interlace >>
                f.profile;
            // A blank line leaves the name empty and is skipped instead of being looked up as a
            // file.
            if (f.name.empty()) continue;
            f.frame = ReadFile(DataPath("fixtures/" + f.name + ".prores"));
            if (f.frame.empty()) throw std::runtime_error("cannot read fixture " + f.name);
            list.push_back(std::move(f));
        }
        // An index that cannot be opened also ends here, because the loop then reads no rows.
        // Without the throw, a test that loops over the fixtures would pass without checking
        // anything.
        if (list.empty())
            throw std::runtime_error("no fixtures in " + DataPath("fixtures/index.tsv"));
        return list;
    }();
    return fixtures;
}

const Fixture& FixtureNamed(const std::string& name) {
    for (const Fixture& f : Fixtures())
        if (f.name == name) return f;
    throw std::runtime_error("no fixture " + name);
}

// Works on its own copy, so the caller's frame is untouched. Patches are applied in order and each
// changes just the bits in its mask, so two that share a byte, such as the aspect ratio and frame
// rate codes in byte 13, can be combined.
std::vector<uint8_t> Patched(std::vector<uint8_t> frame,
                             std::initializer_list<HeaderPatch> patches) {
    for (const HeaderPatch& p : patches) {
        // Patch positions are counted from 8 bytes into the frame, and at() throws if the frame is
        // too short. InterlaceMode(3) is {12, 0x0c, 0x0c}: it sets bits 2 and 3 of frame byte 20
        // and keeps the other six. Masking the value as well keeps an oversized code out of the
        // neighbouring bits.
        uint8_t& b = frame.at(8 + p.byte);
        b = uint8_t((b & ~p.mask) | (p.value & p.mask));
    }
    return frame;
}
HeaderPatch InterlaceMode(unsigned mode) { return {12, 0x0c, mode << 2}; }
HeaderPatch AspectRatioCode(unsigned code) { return {13, 0xf0, code << 4}; }
HeaderPatch FrameRateCode(unsigned code) { return {13, 0x0f, code}; }
HeaderPatch ColorPrimaries(unsigned code) { return {14, 0xff, code}; }
HeaderPatch TransferCharacteristic(unsigned code) { return {15, 0xff, code}; }
HeaderPatch MatrixCoefficients(unsigned code) { return {16, 0xff, code}; }

// Zeroes the coded data of component 0 in slices first, first + step and so on, leaving the
// frame's length and all other bytes as they were. With first 1, step 3 and ten slices, that is
// slices 1, 4 and 7, so *failed is 3 and *total is 10. The step must not be 0, or the loop would
// not advance; either counter pointer may be null.
std::vector<uint8_t> WithFailedSlices(const std::vector<uint8_t>& frame, unsigned first,
                                      unsigned step, unsigned* failed, unsigned* total) {
    std::vector<uint8_t> out = frame;
    const vintrel_test::FrameLayout layout =
        vintrel_test::ReadFrameLayout(frame.data(), frame.size());
    unsigned zeroed = 0;
    for (size_t i = first; i < layout.slices.size(); i += step) {
        const vintrel_test::ComponentRef& y = layout.slices[i].component[0];
        // The end is clamped to the frame, and the test below skips a component that starts at or
        // beyond it, so the fill cannot run outside the buffer.
        const size_t end = std::min(out.size(), size_t(y.offset + y.codedSize));
        if (y.offset < end)
            std::fill(out.begin() + long(y.offset), out.begin() + long(end), uint8_t(0));
        ++zeroed;
    }
    if (failed) *failed = zeroed;
    if (total) *total = unsigned(layout.slices.size());
    return out;
}

// ---- Clips ----

namespace {

// Returned by reference so that MakeClips can replace the directory. A process that does not call
// MakeClips keeps the one set at build time.
std::string& ClipDir() {
    static std::string dir = VINTREL_GST_CLIP_DIR;
    return dir;
}

ClipSpec Repeated(const std::string& name, const Fixture& f, unsigned times) {
    ClipSpec c{name, f.variant(), {}};
    for (unsigned i = 0; i < times; ++i) c.samples.push_back(f.frame);
    return c;
}

std::vector<uint8_t> Junk(size_t n) {
    std::vector<uint8_t> v(n);
    // The text is 20 characters long, so the index stays within it and the terminating zero is not
    // copied.
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t("not a ProRes frame. "[i % 20]);
    return v;
}

}  // namespace

const std::vector<ClipSpec>& Clips() {
    static const std::vector<ClipSpec> clips = [] {
        std::vector<ClipSpec> list;
        // One per fixture: the frame twice, so the second lands in a buffer
        // that comes back from the pool.
        for (const Fixture& f : Fixtures()) list.push_back(Repeated(f.name, f, 2));

        // Interlace mode 3: the top-field-first frame's first picture is its
        // top field, so as a mode 3 frame it decodes that field alone.
        {
            const Fixture& tff = FixtureNamed("422lt_tff_192x108");
            ClipSpec c{"mode3_192x108", tff.variant(), {}};
            c.samples.assign(2, Patched(tff.frame, {InterlaceMode(3)}));
            list.push_back(c);
        }

        // Stored colour codes: BT.709; BT.2020 with PQ; BT.2020 with HLG.
        {
            const Fixture& f = FixtureNamed("4444_160x96");
            list.push_back({"colour_bt709",
                            "4444",
                            {Patched(f.frame, {ColorPrimaries(1), TransferCharacteristic(1),
                                               MatrixCoefficients(1)})}});
            list.push_back({"colour_bt2020_pq",
                            "4444",
                            {Patched(f.frame, {ColorPrimaries(9), TransferCharacteristic(16),
                                               MatrixCoefficients(9)})}});
            const Fixture& g = FixtureNamed("422hq_176x112");
            list.push_back({"colour_bt2020_hlg",
                            "hq",
                            {Patched(g.frame, {ColorPrimaries(9), TransferCharacteristic(18),
                                               MatrixCoefficients(9)})}});
        }

        // Bad input between good frames: a frame with failed slices, a frame
        // cut short, a buffer that is not a frame.
        {
            const Fixture& f = FixtureNamed("422hq_176x112");
            ClipSpec c{"damaged", "hq", {}};
            c.samples.push_back(f.frame);
            c.samples.push_back(WithFailedSlices(f.frame, 1, 3));
            c.samples.push_back(
                std::vector<uint8_t>(f.frame.begin(), f.frame.begin() + long(f.frame.size() / 2)));
            c.samples.push_back(Junk(1000));
            c.samples.push_back(f.frame);
            list.push_back(c);
        }

        // A clip whose every frame differs (another slice of each fails, one
        // frame is whole), to tell the frames apart after a seek.
        {
            const Fixture& f = FixtureNamed("422hq_176x112");
            ClipSpec c{"seek", "hq", {}};
            for (unsigned i = 0; i < 14; ++i)
                c.samples.push_back(WithFailedSlices(f.frame, i, 1000));
            c.samples.push_back(f.frame);
            c.samples.push_back(WithFailedSlices(f.frame, 0, 2));
            list.push_back(c);
        }

        // Enough small frames for a slow sink to fall behind on.
        list.push_back(Repeated("qos", FixtureNamed("4444xqa8_144x80"), 40));

        // The frame size and the chroma change mid-stream.
        {
            const Fixture& a = FixtureNamed("422hq_176x112");
            const Fixture& b = FixtureNamed("422hq_mbs2_100x64");
            const Fixture& c4 = FixtureNamed("4444_160x96");
            list.push_back(
                {"sizechange", "hq", {a.frame, a.frame, b.frame, b.frame, c4.frame, a.frame}});
        }
        return list;
    }();
    return clips;
}

const ClipSpec& ClipNamed(const std::string& name) {
    for (const ClipSpec& c : Clips())
        if (c.name == name) return c;
    throw std::runtime_error("no clip " + name);
}

std::string ClipPath(const std::string& name) { return ClipDir() + "/" + name + ".mov"; }

// Writes each clip in Clips() and stops at the first failure, leaving the clips already written in
// place.
bool MakeClips(const std::string& dir) {
    ClipDir() = dir;
    for (const ClipSpec& c : Clips()) {
        vintrel_frame_info info{};
        bool found = false;
        // Samples may be damaged or not frames at all, so the clip's dimensions come from the
        // first one that the library can probe.
        for (const auto& s : c.samples)
            if (vintrel_probe(s.data(), s.size(), &info) == VINTREL_OK) {
                found = true;
                break;
            }
        if (!found) {
            std::fprintf(stderr, "clip %s holds no frame\n", c.name.c_str());
            return false;
        }
        // These entries point into the frames held by Clips(), which stay alive for the whole run,
        // so nothing is copied.
        std::vector<vintrel_clip_sample> samples;
        for (const auto& s : c.samples) samples.push_back({s.data(), s.size()});
        char error[512];
        // The clip is written under a temporary name and renamed only once writing has succeeded,
        // so an interrupted write does not leave a partial file under the final name.
        const std::string path = ClipPath(c.name), temp = path + ".part";
        if (vintrel_write_clip(temp.c_str(), c.variant.c_str(), info.width, info.height, 25, 1, 0,
                               0, samples.data(), samples.size(), error, sizeof error) != 0 ||
            std::rename(temp.c_str(), path.c_str()) != 0) {
            std::fprintf(stderr, "clip %s: %s\n", c.name.c_str(), error);
            return false;
        }
    }
    return true;
}

// ---- Pipelines ----

PipelineRun::PipelineRun(PipelineRun&& o) noexcept
    : samples(std::move(o.samples)),
      warnings(std::move(o.warnings)),
      errors(std::move(o.errors)),
      decoderFormats(std::move(o.decoderFormats)),
      decoderStats(std::move(o.decoderStats)),
      eos(o.eos) {
    o.samples.clear();
}

PipelineRun::~PipelineRun() {
    // Each entry holds the reference that gst_app_sink_try_pull_sample handed over in RunWith.
    for (GstSample* s : samples) gst_sample_unref(s);
}

std::string PipelineRun::describe() const {
    std::ostringstream out;
    out << samples.size() << " samples, " << (eos ? "EOS" : "no EOS");
    for (const Message& m : warnings)
        out << "\n  warning from " << m.source << ": " << m.text << " (" << m.debug << ")";
    for (const Message& m : errors)
        out << "\n  error from " << m.source << ": " << m.text << " (" << m.debug << ")";
    return out.str();
}

namespace {

// Records a warning or an error in the run; an error also asks the caller's loop to stop, while a
// warning lets it go on. Other message types return before anything is parsed, so they have
// nothing to free.
void Collect(GstMessage* msg, PipelineRun& run, bool& stop) {
    GError* err = nullptr;
    gchar* debug = nullptr;
    switch (GST_MESSAGE_TYPE(msg)) {
        case GST_MESSAGE_WARNING: gst_message_parse_warning(msg, &err, &debug); break;
        case GST_MESSAGE_ERROR: gst_message_parse_error(msg, &err, &debug); break;
        case GST_MESSAGE_EOS: stop = true; return;
        default: return;
    }
    // Message keeps its own copies of the strings, so the error, the debug text and the GstMessage
    // can be released afterwards. The null checks matter because a std::string cannot be built
    // from a null pointer.
    Message m{GST_MESSAGE_TYPE(msg), GST_MESSAGE_SRC_NAME(msg) ? GST_MESSAGE_SRC_NAME(msg) : "",
              err ? err->message : "", debug ? debug : ""};
    if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR) {
        run.errors.push_back(m);
        stop = true;
    } else {
        run.warnings.push_back(m);
    }
    g_clear_error(&err);
    g_free(debug);
}

// What a run watches: the factories of the elements a bin builds, and the
// caps vintreldec sends (its streaming thread writes them).
struct Watch {
    std::vector<std::string>* factories = nullptr;
    PipelineRun* run = nullptr;
    std::mutex lock;
};

GstPadProbeReturn OnDecoderEvent(GstPad*, GstPadProbeInfo* info, gpointer data) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS) return GST_PAD_PROBE_OK;
    GstCaps* caps = nullptr;
    gst_event_parse_caps(event, &caps);
    const gchar* format = caps && gst_caps_get_size(caps)
                              ? gst_structure_get_string(gst_caps_get_structure(caps, 0), "format")
                              : nullptr;
    auto* watch = static_cast<Watch*>(data);
    std::lock_guard<std::mutex> hold(watch->lock);
    watch->run->decoderFormats.push_back(format ? format : "");
    return GST_PAD_PROBE_OK;
}

void WatchElement(GstElement* element, Watch* watch) {
    GstElementFactory* f = gst_element_get_factory(element);
    if (!f) return;
    if (watch->factories) watch->factories->push_back(GST_OBJECT_NAME(f));
    if (std::strcmp(GST_OBJECT_NAME(f), "vintreldec") != 0) return;
    GstPad* src = gst_element_get_static_pad(element, "src");
    if (!src) return;
    gst_pad_add_probe(src, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, OnDecoderEvent, watch, nullptr);
    gst_object_unref(src);
}

void OnDeepElementAdded(GstBin*, GstBin*, GstElement* element, gpointer data) {
    WatchElement(element, static_cast<Watch*>(data));
}

void WatchEach(const GValue* item, gpointer data) {
    WatchElement(GST_ELEMENT(g_value_get_object(item)), static_cast<Watch*>(data));
}

PipelineRun RunWith(const std::string& description, std::vector<std::string>* factories) {
    PipelineRun run;
    GError* err = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &err);
    if (!pipeline || err) {
        run.errors.push_back({GST_MESSAGE_ERROR, "gst_parse_launch",
                              err ? err->message : "no pipeline", description});
        g_clear_error(&err);
        if (pipeline) gst_object_unref(pipeline);
        return run;
    }
    Watch watch;
    watch.factories = factories;
    watch.run = &run;
    if (GST_IS_BIN(pipeline)) {
        GstIterator* it = gst_bin_iterate_recurse(GST_BIN(pipeline));
        gst_iterator_foreach(it, WatchEach, &watch);
        gst_iterator_free(it);
        g_signal_connect(pipeline, "deep-element-added", G_CALLBACK(OnDeepElementAdded), &watch);
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    // playbin's video-sink joins the pipeline only when it plays.
    if (!sink && g_object_class_find_property(G_OBJECT_GET_CLASS(pipeline), "video-sink")) {
        GstElement* videoSink = nullptr;
        g_object_get(pipeline, "video-sink", &videoSink, nullptr);
        if (videoSink && GST_IS_BIN(videoSink))
            sink = gst_bin_get_by_name(GST_BIN(videoSink), "out");
        else if (videoSink && std::strcmp(GST_OBJECT_NAME(videoSink), "out") == 0)
            sink = GST_ELEMENT(gst_object_ref(videoSink));
        if (videoSink) gst_object_unref(videoSink);
    }
    GstBus* bus = gst_element_get_bus(pipeline);
    bool stop = false;
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) stop = true;
    const gint64 deadline = g_get_monotonic_time() + 120 * G_TIME_SPAN_SECOND;
    while (!stop && sink && g_get_monotonic_time() < deadline) {
        GstSample* s = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 20 * GST_MSECOND);
        if (s) {
            run.samples.push_back(s);
            continue;
        }
        if (gst_app_sink_is_eos(GST_APP_SINK(sink))) {
            run.eos = true;
            break;
        }
        while (GstMessage* msg = gst_bus_pop(bus)) {
            Collect(msg, run, stop);
            gst_message_unref(msg);
        }
    }
    bool ignored = false;
    while (GstMessage* msg = gst_bus_pop(bus)) {
        Collect(msg, run, ignored);
        gst_message_unref(msg);
    }
    if (GstElement* dec =
            GST_IS_BIN(pipeline) ? gst_bin_get_by_name(GST_BIN(pipeline), "dec") : nullptr) {
        GstStructure* stats = nullptr;
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(dec), "stats"))
            g_object_get(dec, "stats", &stats, nullptr);
        if (stats) {
            gchar* text = gst_structure_to_string(stats);
            run.decoderStats = text;
            g_free(text);
            gst_structure_free(stats);
        }
        gst_object_unref(dec);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    while (GstMessage* msg = gst_bus_pop(bus)) {
        Collect(msg, run, ignored);
        gst_message_unref(msg);
    }
    if (!sink)
        run.errors.push_back({GST_MESSAGE_ERROR, "test", "no appsink named out", description});
    if (sink) gst_object_unref(sink);
    gst_object_unref(bus);
    gst_object_unref(pipeline);
    return run;
}

}  // namespace

PipelineRun RunPipeline(const std::string& description) { return RunWith(description, nullptr); }

PipelineRun RunPipelineCollectingFactories(const std::string& description,
                                           std::vector<std::string>& factories) {
    return RunWith(description, &factories);
}

// ---- The oracle ----

const std::vector<OutputFormat>& OutputFormats() {
    using F = OutputFormat;
    static const std::vector<OutputFormat> formats = {
        // The packed layouts.
        F{GST_VIDEO_FORMAT_v216, "v216", 422, 16, false, VINTREL_FORMAT_PACKED},
        F{GST_VIDEO_FORMAT_UYVY, "UYVY", 422, 8, false, VINTREL_FORMAT_PACKED},
        F{GST_VIDEO_FORMAT_AYUV64, "AYUV64", 444, 16, false, VINTREL_FORMAT_PACKED},
        F{GST_VIDEO_FORMAT_AYUV, "AYUV", 444, 8, false, VINTREL_FORMAT_PACKED},
        F{GST_VIDEO_FORMAT_ARGB64, "ARGB64", 444, 16, true, VINTREL_FORMAT_PACKED},
        F{GST_VIDEO_FORMAT_ARGB, "ARGB", 444, 8, true, VINTREL_FORMAT_PACKED},
        // R'G'B' of every frame.
        F{GST_VIDEO_FORMAT_BGRA, "BGRA", 0, 8, true, VINTREL_FORMAT_BGRA},
        F{GST_VIDEO_FORMAT_RGBA, "RGBA", 0, 8, true, VINTREL_FORMAT_RGBA},
        F{GST_VIDEO_FORMAT_BGRx, "BGRx", 0, 8, true, VINTREL_FORMAT_BGRX},
        F{GST_VIDEO_FORMAT_RGBx, "RGBx", 0, 8, true, VINTREL_FORMAT_RGBX},
        F{GST_VIDEO_FORMAT_RGBA64_LE, "RGBA64_LE", 0, 16, true, VINTREL_FORMAT_RGBA64_LE},
        F{GST_VIDEO_FORMAT_BGRA64_LE, "BGRA64_LE", 0, 16, true, VINTREL_FORMAT_BGRA64_LE},
        // Planar at the frame's chroma.
        F{GST_VIDEO_FORMAT_Y42B, "Y42B", 422, 8, false, VINTREL_FORMAT_Y42B},
        F{GST_VIDEO_FORMAT_Y444, "Y444", 444, 8, false, VINTREL_FORMAT_Y444},
        F{GST_VIDEO_FORMAT_I422_10LE, "I422_10LE", 422, 10, false, VINTREL_FORMAT_I422_10LE},
        F{GST_VIDEO_FORMAT_Y444_10LE, "Y444_10LE", 444, 10, false, VINTREL_FORMAT_Y444_10LE},
        F{GST_VIDEO_FORMAT_I422_12LE, "I422_12LE", 422, 12, false, VINTREL_FORMAT_I422_12LE},
        F{GST_VIDEO_FORMAT_Y444_12LE, "Y444_12LE", 444, 12, false, VINTREL_FORMAT_Y444_12LE},
        F{GST_VIDEO_FORMAT_Y444_16LE, "Y444_16LE", 444, 16, false, VINTREL_FORMAT_Y444_16LE},
        F{GST_VIDEO_FORMAT_A444_10LE, "A444_10LE", 444, 10, false, VINTREL_FORMAT_A444_10LE},
        // 4:2:0 of 4:2:2 frames.
        F{GST_VIDEO_FORMAT_I420, "I420", 422, 8, false, VINTREL_FORMAT_I420},
        F{GST_VIDEO_FORMAT_NV12, "NV12", 422, 8, false, VINTREL_FORMAT_NV12},
        F{GST_VIDEO_FORMAT_I420_10LE, "I420_10LE", 422, 10, false, VINTREL_FORMAT_I420_10LE},
        F{GST_VIDEO_FORMAT_P010_10LE, "P010_10LE", 422, 10, false, VINTREL_FORMAT_P010_10LE},
        F{GST_VIDEO_FORMAT_v210, "v210", 422, 10, false, VINTREL_FORMAT_V210},
    };
    return formats;
}

const OutputFormat& FormatNamed(const std::string& name) {
    for (const OutputFormat& f : OutputFormats())
        if (name == f.name) return f;
    throw std::runtime_error("no format " + name);
}

vintrel_request RequestFor(const OutputFormat& f, unsigned size, bool videoRangeArgb,
                           bool reducedAlpha, unsigned path) {
    vintrel_request r{};
    r.size = size;
    r.bits_per_sample = f.bits;
    if (f.rgb)
        r.coding =
            videoRangeArgb ? VINTREL_CODING_VIDEO_RANGE_ARGB : VINTREL_CODING_FULL_RANGE_ARGB;
    else if (f.bits > 8 && size > 0)
        r.coding = f.chroma == 422 ? VINTREL_CODING_YCBCR422_REDUCED_DEEP
                                   : VINTREL_CODING_YCBCR444_REDUCED_DEEP;
    else
        r.coding = VINTREL_CODING_YCBCR;
    r.path = path;
    r.reduced_alpha = reducedAlpha ? 1 : 0;
    return r;
}

namespace {

// Opaque black in every row of every plane, as GStreamer packs a row of
// black pixels into the format: video-range black for Y'CbCr (16-bit words
// 0x1000 and 0x8000), black for R'G'B' (0, or 0x1000 in video range),
// alpha the largest value.
void FillBlack(const OutputFormat& f, bool videoRange, bool interlaced, uint32_t width, Direct& d) {
    const GstVideoFormatInfo* info = gst_video_format_get_info(f.format);
    const GstVideoFormatInfo* unpacked = gst_video_format_get_info(info->unpack_format);
    const bool deep = GST_VIDEO_FORMAT_INFO_BITS(unpacked) > 8;
    const uint16_t black[4] = {0xffff, uint16_t(f.rgb ? (videoRange ? 0x1000 : 0) : 0x1000),
                               uint16_t(f.rgb ? (videoRange ? 0x1000 : 0) : 0x8000),
                               uint16_t(f.rgb ? (videoRange ? 0x1000 : 0) : 0x8000)};
    const size_t pixels = (width + 47) / 48 * 48;
    std::vector<uint8_t> row(pixels * 4 * (deep ? 2 : 1));
    for (size_t x = 0; x < pixels; ++x)
        for (unsigned c = 0; c < 4; ++c) {
            if (deep)
                std::memcpy(&row[(x * 4 + c) * 2], &black[c], 2);
            else
                row[x * 4 + c] = uint8_t(black[c] >> 8);
        }
    gpointer data[GST_VIDEO_MAX_PLANES] = {};
    gint stride[GST_VIDEO_MAX_PLANES] = {};
    for (size_t i = 0; i < d.planes.size(); ++i) {
        data[i] = d.planes[i].bytes.data();
        stride[i] = gint(d.planes[i].pitch);
    }
    for (uint32_t y = 0; y < d.geometry.height; ++y)
        info->pack_func(
            info, interlaced ? GST_VIDEO_PACK_FLAG_INTERLACED : GST_VIDEO_PACK_FLAG_NONE,
            row.data(), 0, data, stride, GST_VIDEO_CHROMA_SITE_UNKNOWN, gint(y), gint(width));
}

}  // namespace

Direct DirectDecode(const std::vector<uint8_t>& frame, const OutputFormat& f,
                    const vintrel_request& request) {
    Direct d;
    vintrel_frame_info info{};
    d.status = vintrel_probe(frame.data(), frame.size(), &info);
    if (d.status != VINTREL_OK && d.status != VINTREL_TRUNCATED) return d;
    const bool videoRange = request.coding == VINTREL_CODING_VIDEO_RANGE_ARGB;
    // The picture's own size, as the caps give it.
    vintrel_output out;
    vintrel_default_output(&out);
    out.size = request.size;
    out.flags = request.reduced_alpha ? VINTREL_FLAG_REDUCED_ALPHA : 0;
    if (f.library == VINTREL_FORMAT_PACKED) {
        out.coding = request.coding;
        out.bits_per_sample = request.bits_per_sample;
    } else {
        out.format = f.library;
        if (f.rgb && videoRange) out.flags |= VINTREL_FLAG_VIDEO_RANGE;
    }
    d.status = vintrel_output_layout(&info, &out);
    if (d.status != VINTREL_OK) return d;
    d.geometry.width = out.width;
    d.geometry.height = out.height;
    // The decode as the element asks for it: failed slices black, a cut
    // frame from the bytes it has, and the packed layout's last pixel pair
    // whole at an odd 4:2:2 width (GStreamer's row holds the whole pair).
    out.flags |= VINTREL_FLAG_FILL_FAILED | VINTREL_FLAG_ACCEPT_TRUNCATED;
    if (f.library == VINTREL_FORMAT_PACKED && f.chroma == 422 && !f.rgb)
        out.flags |= VINTREL_FLAG_WHOLE_LAST_PAIR;
    d.status = vintrel_output_layout(&info, &out);
    if (d.status != VINTREL_OK) return d;
    if (info.interlace_mode != 0 &&
        GST_VIDEO_FORMAT_INFO_H_SUB(gst_video_format_get_info(f.format), 1) > 0 &&
        (out.height + 1) / 2 % 2 == 1) {
        d.unavailable = true;
        return d;
    }
    d.planes.resize(out.plane_count);
    for (uint32_t i = 0; i < out.plane_count; ++i) {
        DirectPlane& p = d.planes[i];
        p.pitch = uint32_t(out.planes[i].pitch);
        p.rows = uint32_t(out.planes[i].bytes / p.pitch);
        p.readBytes = f.library == VINTREL_FORMAT_V210 ? (out.width + 5) / 6 * 16 : p.pitch;
        p.bytes.resize(size_t(out.planes[i].bytes));
    }
    d.geometry.min_row_bytes = d.planes.empty() ? 0 : d.planes[0].pitch;
    // Interlace mode 3 writes the even rows alone: the others show black.
    FillBlack(f, videoRange, info.interlace_mode != 0, out.width, d);
    for (uint32_t i = 0; i < out.plane_count; ++i) {
        out.planes[i].data = d.planes[i].bytes.data();
        out.planes[i].bytes = d.planes[i].bytes.size();
    }
    vintrel_settings settings;
    vintrel_default_settings(&settings);
    settings.threads = request.threads;
    settings.path = request.path;
    vintrel_decoder* decoder = nullptr;
    d.status = vintrel_open(&decoder, &settings);
    if (d.status != VINTREL_OK) return d;
    d.result.struct_size = sizeof d.result;
    d.status = vintrel_decode_frame(decoder, frame.data(), frame.size(), &out, &d.result);
    vintrel_close(&decoder);
    return d;
}

GstVideoInfo InfoOf(GstSample* sample) {
    GstVideoInfo info;
    gst_video_info_init(&info);
    if (!sample || !gst_video_info_from_caps(&info, gst_sample_get_caps(sample)))
        throw std::runtime_error("sample without video caps");
    return info;
}

namespace {

void SetFramesInFlight(GstElement*, GstElement* element, gpointer data) {
    GstElementFactory* f = gst_element_get_factory(element);
    if (f && std::string(GST_OBJECT_NAME(f)) == "vintreldec")
        g_object_set(element, "frames-in-flight", GPOINTER_TO_UINT(data), nullptr);
}

}  // namespace

PausedPlaybin PausedPlaybinToV216(const std::string& clip, int framesInFlight) {
    PausedPlaybin p;
    GstElement* playbin = gst_element_factory_make("playbin", nullptr);
    if (!playbin) return p;
    if (framesInFlight >= 0)
        g_signal_connect(playbin, "element-setup", G_CALLBACK(SetFramesInFlight),
                         GUINT_TO_POINTER(guint(framesInFlight)));
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    GstCaps* v216 = gst_caps_from_string("video/x-raw,format=v216");
    g_object_set(sink, "caps", v216, "sync", FALSE, nullptr);
    gst_caps_unref(v216);
    const std::string uri = "file://" + ClipPath(clip);
    g_object_set(playbin, "uri", uri.c_str(), "video-sink", sink, nullptr);
    if (gst_element_set_state(playbin, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE ||
        gst_element_get_state(playbin, nullptr, nullptr, 30 * GST_SECOND) !=
            GST_STATE_CHANGE_SUCCESS) {
        gst_element_set_state(playbin, GST_STATE_NULL);
        gst_object_unref(playbin);
        return p;
    }
    p.pipeline = playbin;
    p.sink = sink;
    return p;
}

::testing::AssertionResult SampleEquals(GstSample* sample, const Direct& expected,
                                        const OutputFormat& f, bool) {
    if (!sample) return ::testing::AssertionFailure() << "no sample";
    return BufferEquals(gst_sample_get_buffer(sample), InfoOf(sample), expected, f);
}

::testing::AssertionResult BufferEquals(GstBuffer* buffer, const GstVideoInfo& caps,
                                        const Direct& expected, const OutputFormat& f) {
    GstVideoInfo info = caps;
    if (GST_VIDEO_INFO_FORMAT(&info) != f.format)
        return ::testing::AssertionFailure()
               << "format " << GST_VIDEO_INFO_NAME(&info) << ", expected " << f.name;
    if (unsigned(GST_VIDEO_INFO_WIDTH(&info)) != expected.geometry.width ||
        unsigned(GST_VIDEO_INFO_HEIGHT(&info)) != expected.geometry.height)
        return ::testing::AssertionFailure()
               << "size " << GST_VIDEO_INFO_WIDTH(&info) << "x" << GST_VIDEO_INFO_HEIGHT(&info)
               << ", expected " << expected.geometry.width << "x" << expected.geometry.height;
    if (GST_VIDEO_INFO_N_PLANES(&info) != expected.planes.size())
        return ::testing::AssertionFailure()
               << GST_VIDEO_INFO_N_PLANES(&info) << " planes, expected " << expected.planes.size();
    GstVideoFrame frame;
    if (!buffer || !gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ))
        return ::testing::AssertionFailure() << "cannot map the buffer";
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    for (size_t i = 0; i < expected.planes.size() && result; ++i) {
        const DirectPlane& p = expected.planes[i];
        const auto* data = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, i));
        const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, i);
        for (unsigned y = 0; y < p.rows && result; ++y) {
            const uint8_t* row = data + size_t(y) * size_t(stride);
            const uint8_t* want = p.bytes.data() + size_t(y) * p.pitch;
            for (size_t x = 0; x < p.readBytes; ++x) {
                if (row[x] != want[x]) {
                    result = ::testing::AssertionFailure()
                             << "plane " << i << " row " << y << " byte " << x << " (of "
                             << p.readBytes << "): " << unsigned(row[x]) << ", expected "
                             << unsigned(want[x]);
                    break;
                }
            }
        }
    }
    gst_video_frame_unmap(&frame);
    return result;
}

}  // namespace vintrel_gst_test
