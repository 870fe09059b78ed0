// SPDX-License-Identifier: BSD-2-Clause
// Frames in flight: several frames decoding at once give what one frame at a
// time gives (every picture byte, timestamp, flag and caps, in order; the
// stats; the warnings), through a harness step by step (damage, cuts,
// conceal=previous, late frames, renegotiation, flushes and restarts with
// frames in flight, EOS) and through pipelines over the test clips; a flush
// drops only the frames in flight; the latency reported; the automatic
// choice (one frame for a live source); a downstream pool too small for the
// frames in flight; seeks through playbin; playing backwards. The whole
// program runs under the leaks tracer (see main.cpp).
#include <gst/app/gstappsink.h>
#include <gst/check/gstharness.h>
#include <gst/video/gstvideopool.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "gst_support.h"

using namespace vintrel_gst_test;

namespace {

// What an output buffer shows: its caps, the bytes GStreamer reads of its
// picture (copied into a buffer of the caps' default layout, so that bytes
// outside the picture do not count), its timestamps and flags.
struct Output {
    std::string caps;
    std::vector<uint8_t> picture;
    GstClockTime pts = GST_CLOCK_TIME_NONE, duration = GST_CLOCK_TIME_NONE;
    guint flags = 0;
    bool operator==(const Output& o) const {
        return caps == o.caps && picture == o.picture && pts == o.pts && duration == o.duration &&
               flags == o.flags;
    }
};

::testing::AssertionResult Snapshot(GstBuffer* buffer, GstCaps* caps, Output& out) {
    GstVideoInfo info;
    if (!caps || !gst_video_info_from_caps(&info, caps))
        return ::testing::AssertionFailure() << "a buffer without video caps";
    gchar* text = gst_caps_to_string(caps);
    out.caps = text;
    g_free(text);
    out.picture.assign(GST_VIDEO_INFO_SIZE(&info), 0);
    GstBuffer* copy =
        gst_buffer_new_wrapped_full(GstMemoryFlags(0), out.picture.data(), out.picture.size(), 0,
                                    out.picture.size(), nullptr, nullptr);
    GstVideoFrame from, to;
    bool copied = false;
    if (gst_video_frame_map(&from, &info, buffer, GST_MAP_READ)) {
        if (gst_video_frame_map(&to, &info, copy, GST_MAP_WRITE)) {
            copied = gst_video_frame_copy(&to, &from);
            gst_video_frame_unmap(&to);
        }
        gst_video_frame_unmap(&from);
    }
    gst_buffer_unref(copy);
    out.pts = GST_BUFFER_PTS(buffer);
    out.duration = GST_BUFFER_DURATION(buffer);
    out.flags = GST_BUFFER_FLAGS(buffer);
    return copied ? ::testing::AssertionSuccess()
                  : ::testing::AssertionFailure() << "cannot copy the picture";
}

// Every buffer and caps event vintreldec pushes, in order, seen on its
// source pad.
struct Recorder {
    GstCaps* caps = nullptr;
    std::vector<Output> outputs;
    bool failed = false;
    ~Recorder() {
        if (caps) gst_caps_unref(caps);
    }
    static GstPadProbeReturn OnData(GstPad*, GstPadProbeInfo* info, gpointer data) {
        auto* r = static_cast<Recorder*>(data);
        if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
            Output o;
            r->failed |= !Snapshot(GST_PAD_PROBE_INFO_BUFFER(info), r->caps, o);
            r->outputs.push_back(std::move(o));
        } else if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_CAPS) {
            GstCaps* caps = nullptr;
            gst_event_parse_caps(GST_PAD_PROBE_INFO_EVENT(info), &caps);
            gst_caps_replace(&r->caps, caps);
        }
        return GST_PAD_PROBE_OK;
    }
    void Watch(GstElement* element) {
        GstPad* src = gst_element_get_static_pad(element, "src");
        gst_pad_add_probe(
            src, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
            OnData, this, nullptr);
        gst_object_unref(src);
    }
};

struct Stats {
    guint64 decoded = 0, partial = 0, errors = 0;
    bool operator==(const Stats& o) const {
        return decoded == o.decoded && partial == o.partial && errors == o.errors;
    }
};

std::ostream& operator<<(std::ostream& os, const Stats& s) {
    return os << "decoded " << s.decoded << ", partial " << s.partial << ", errors " << s.errors;
}

Stats StatsOf(GstElement* dec) {
    GstStructure* s = nullptr;
    g_object_get(dec, "stats", &s, nullptr);
    Stats r;
    if (!s) return r;
    gst_structure_get_uint64(s, "decoded", &r.decoded);
    gst_structure_get_uint64(s, "partial", &r.partial);
    gst_structure_get_uint64(s, "errors", &r.errors);
    gst_structure_free(s);
    return r;
}

std::vector<uint8_t> Cut(const std::vector<uint8_t>& frame, size_t keep) {
    return std::vector<uint8_t>(frame.begin(), frame.begin() + long(keep));
}

// ---- Through a harness, step by step ----

enum class Step { Push, Flush, Restart, Eos, Late, InTime };

struct Action {
    Step step;
    std::vector<uint8_t> frame;  // Push: the buffer
};

Action Push(const std::vector<uint8_t>& frame) { return {Step::Push, frame}; }
const Action kFlush{Step::Flush, {}};
const Action kRestart{Step::Restart, {}};
const Action kEos{Step::Eos, {}};
// A sink 2 s behind at the next frame's time (frames until then are late),
// and in time again.
const Action kLate{Step::Late, {}};
const Action kInTime{Step::InTime, {}};

struct StreamCase {
    std::string name, properties;
    std::vector<Action> actions;  // each case ends with EOS
    // False where a damaged buffer or one that is not a frame is still in
    // flight at a flush or a restart: dropped there, it posts no warning and
    // no QoS message.
    bool sameMessages = true;
};

std::vector<StreamCase> StreamCases() {
    const std::vector<uint8_t>& a = FixtureNamed("422hq_176x112").frame;
    const std::vector<uint8_t>& b = FixtureNamed("422hq_mbs2_100x64").frame;
    const std::vector<uint8_t>& c = FixtureNamed("4444xqa8_144x80").frame;
    const std::vector<uint8_t>& d = FixtureNamed("422lt_tff_192x108").frame;
    const std::vector<uint8_t> failed = WithFailedSlices(a, 1, 3);
    const std::vector<uint8_t> mode3 = Patched(d, {InterlaceMode(3)});
    const std::vector<uint8_t> junk(3000, 0x5a);
    return {
        {"damaged_and_cut_frames",
         "",
         {Push(a), Push(failed), Push(Cut(a, a.size() / 2)), Push(a),
          Push(Cut(c, c.size() * 2 / 3)), Push(junk), Push(c), Push(WithFailedSlices(c, 0, 2)),
          Push(junk), Push(a), kEos}},
        {"conceal_previous",
         "conceal=previous",
         {Push(failed), Push(a), Push(failed), Push(Cut(a, a.size() / 2)), Push(failed), Push(b),
          Push(failed), Push(a), Push(Cut(a, a.size() / 3)), Push(a), Push(failed), kEos}},
        {"size_chroma_and_interlacing_change_mid_stream",
         "",
         {Push(a), Push(b), Push(b), Push(c), Push(a), Push(d), Push(mode3), Push(mode3), Push(c),
          Push(a), kEos}},
        // Late from a flush on (frames held when downstream reports lateness
        // would be late too).
        {"late_frames_dropped_in_order",
         "",
         {Push(a), Push(a), Push(a), kFlush, kLate, Push(a), Push(failed), Push(junk), Push(a),
          kInTime, Push(a), Push(failed), Push(a), kEos}},
        {"flush_with_frames_in_flight",
         "",
         {Push(a), Push(a), Push(b), Push(a), Push(b), kFlush, Push(c), Push(a), kFlush, Push(a),
          Push(b), Push(a), kEos}},
        {"flush_with_damaged_frames_in_flight",
         "conceal=previous",
         {Push(a), Push(failed), Push(junk), Push(Cut(a, a.size() / 2)), kFlush, Push(failed),
          Push(a), Push(failed), kEos},
         false},
        {"null_playing_null_with_frames_in_flight",
         "",
         {Push(a), Push(c), Push(a), kRestart, Push(b), Push(b), kRestart, kRestart, Push(a),
          Push(failed), Push(c), kRestart, Push(a), Push(c), kEos},
         false},
        {"eos_then_more",
         "",
         {Push(a), Push(b), kEos, kFlush, Push(b), Push(c), kEos, kFlush, Push(a), kEos}},
    };
}

// One run of a case: what came out, cut into the runs of pushes between
// flushes and restarts, how much came out right after each push, the stats
// and the warnings.
struct StreamRun {
    std::vector<std::vector<Output>> segments;
    std::vector<size_t> outAfterPush;
    Stats stats;
    std::vector<std::string> warnings;
    size_t qosMessages = 0, errors = 0;
    bool failed = false;
};

StreamRun RunCase(const StreamCase& c, const std::string& inFlight) {
    StreamRun run;
    GstHarness* h = gst_harness_new_parse(
        ("vintreldec frames-in-flight=" + inFlight + " " + c.properties).c_str());
    GstElement* dec = gst_harness_find_element(h, "vintreldec");
    GstBus* bus = gst_bus_new();
    gst_element_set_bus(h->element, bus);
    Recorder recorder;
    recorder.Watch(dec);
    gst_harness_set_src_caps_str(h, "video/x-prores");
    GstClockTime pts = 0;
    size_t segmentStart = 0;
    auto pull = [&] {
        size_t n = 0;
        while (GstBuffer* o = gst_harness_try_pull(h)) {
            gst_buffer_unref(o);
            ++n;
        }
        return n;
    };
    auto endSegment = [&] {
        run.segments.emplace_back(recorder.outputs.begin() + long(segmentStart),
                                  recorder.outputs.end());
        segmentStart = recorder.outputs.size();
    };
    for (const Action& a : c.actions) {
        switch (a.step) {
            case Step::Push: {
                GstBuffer* b = gst_buffer_new_memdup(a.frame.data(), a.frame.size());
                GST_BUFFER_PTS(b) = GST_BUFFER_DTS(b) = pts;
                GST_BUFFER_DURATION(b) = GST_SECOND / 25;
                pts += GST_SECOND / 25;
                run.failed |= gst_harness_push(h, b) != GST_FLOW_OK;
                run.outAfterPush.push_back(pull());
                break;
            }
            case Step::Flush: {
                gst_harness_push_event(h, gst_event_new_flush_start());
                gst_harness_push_event(h, gst_event_new_flush_stop(TRUE));
                GstSegment segment;
                gst_segment_init(&segment, GST_FORMAT_TIME);
                gst_harness_push_event(h, gst_event_new_segment(&segment));
                pull();
                endSegment();
                pts = 0;
                break;
            }
            case Step::Restart:
                gst_element_set_state(h->element, GST_STATE_NULL);
                gst_element_set_state(h->element, GST_STATE_PLAYING);
                gst_harness_push_event(h, gst_event_new_stream_start("vintreldec-test"));
                gst_harness_set_src_caps_str(h, "video/x-prores");
                pull();
                endSegment();
                pts = 0;
                break;
            case Step::Eos:
                gst_harness_push_event(h, gst_event_new_eos());
                pull();
                while (GstEvent* e = gst_harness_try_pull_event(h)) gst_event_unref(e);
                break;
            case Step::Late:
                gst_harness_push_upstream_event(
                    h, gst_event_new_qos(GST_QOS_TYPE_UNDERFLOW, 0.5, 2 * GST_SECOND, pts));
                break;
            case Step::InTime:
                gst_harness_push_upstream_event(
                    h, gst_event_new_qos(GST_QOS_TYPE_UNDERFLOW, 0.5, 0, 0));
                break;
        }
    }
    endSegment();
    run.stats = StatsOf(dec);
    run.failed |= recorder.failed;
    while (GstMessage* m = gst_bus_pop(bus)) {
        if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_WARNING) {
            GError* err = nullptr;
            gst_message_parse_warning(m, &err, nullptr);
            run.warnings.push_back(err->message);
            g_error_free(err);
        }
        run.qosMessages += GST_MESSAGE_TYPE(m) == GST_MESSAGE_QOS;
        run.errors += GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR;
        gst_message_unref(m);
    }
    gst_element_set_bus(h->element, nullptr);
    gst_object_unref(bus);
    gst_object_unref(dec);
    gst_harness_teardown(h);
    return run;
}

// Where the first output of `got` differs from `want`'s, for failure text.
std::string FirstDifference(const std::vector<Output>& got, const std::vector<Output>& want) {
    for (size_t i = 0; i < std::min(got.size(), want.size()); ++i) {
        if (got[i] == want[i]) continue;
        const Output &g = got[i], &w = want[i];
        return "output " + std::to_string(i) + ": " +
               (g.caps != w.caps         ? "caps " + g.caps + " against " + w.caps
                : g.picture != w.picture ? std::string("picture bytes differ")
                : g.pts != w.pts
                    ? "PTS " + std::to_string(g.pts) + " against " + std::to_string(w.pts)
                : g.flags != w.flags
                    ? "flags " + std::to_string(g.flags) + " against " + std::to_string(w.flags)
                    : std::string("duration differs"));
    }
    return std::to_string(got.size()) + " outputs against " + std::to_string(want.size());
}

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class InFlightStream : public ::testing::TestWithParam<StreamCase> {};

}  // namespace

// Three frames decoding at once give, in the end, what one frame at a time
// gives: the same outputs in the same order, the same stats and warnings.
// A flush or a restart drops the frames still in flight (three decoding and
// two ready: the element holds at most four between pushes), so before one
// the outputs are those of one frame at a time less the last few; after the
// last, all of them. A harness is a live source
// to the element: automatic gives one frame at a time, each frame out as
// soon as it is pushed.
TEST_P(InFlightStream, GivesWhatOneFrameAtATimeGives) {
    const StreamCase& c = GetParam();
    const StreamRun one = RunCase(c, "1"), three = RunCase(c, "3"), automatic = RunCase(c, "0");
    ASSERT_FALSE(one.failed || three.failed || automatic.failed);
    EXPECT_EQ(one.errors + three.errors + automatic.errors, 0u);
    ASSERT_EQ(three.segments.size(), one.segments.size());
    for (size_t s = 0; s < one.segments.size(); ++s) {
        const std::vector<Output>& want = one.segments[s];
        const std::vector<Output>& got = three.segments[s];
        if (s + 1 == one.segments.size()) {
            EXPECT_TRUE(got == want)
                << "after the last flush or restart, " << FirstDifference(got, want);
            continue;
        }
        ASSERT_LE(got.size(), want.size()) << "segment " << s;
        EXPECT_LE(want.size() - got.size(), 4u) << "segment " << s << ": more than in flight lost";
        EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin()))
            << "segment " << s << ", " << FirstDifference(got, want);
    }
    EXPECT_EQ(three.stats, one.stats);
    if (c.sameMessages) {
        EXPECT_EQ(three.warnings, one.warnings);
        EXPECT_EQ(three.qosMessages, one.qosMessages);
    }
    // Automatic, live: one frame at a time.
    EXPECT_EQ(automatic.outAfterPush, one.outAfterPush);
    EXPECT_EQ(automatic.segments.size(), one.segments.size());
    for (size_t s = 0; s < std::min(one.segments.size(), automatic.segments.size()); ++s)
        EXPECT_TRUE(automatic.segments[s] == one.segments[s]) << "automatic, segment " << s;
    EXPECT_EQ(automatic.stats, one.stats);
    EXPECT_EQ(automatic.warnings, one.warnings);
}

INSTANTIATE_TEST_SUITE_P(Table, InFlightStream, ::testing::ValuesIn(StreamCases()),
                         [](const ::testing::TestParamInfo<StreamCase>& info) {
                             return info.param.name;
                         });

// ---- Through pipelines, over the test clips ----

namespace {

struct PipelineOutputs {
    std::vector<Output> outputs;
    std::string stats;
    std::vector<std::string> warnings;
    bool eos = false;
    std::string describe;
};

PipelineOutputs RunClip(const std::string& clip, const std::string& properties) {
    const PipelineRun run =
        RunPipeline("filesrc location=" + ClipPath(clip) + " ! qtdemux ! vintreldec name=dec " +
                    properties + " ! appsink name=out sync=false");
    PipelineOutputs p;
    p.eos = run.eos;
    p.stats = run.decoderStats;
    p.describe = run.describe();
    for (const Message& m : run.warnings) p.warnings.push_back(m.text);
    for (GstSample* s : run.samples) {
        Output o;
        EXPECT_TRUE(Snapshot(gst_sample_get_buffer(s), gst_sample_get_caps(s), o));
        p.outputs.push_back(std::move(o));
    }
    return p;
}

struct ClipCase {
    std::string clip, properties;
};

void PrintTo(const ClipCase& c, std::ostream* os) { *os << c.clip << " " << c.properties; }

class InFlightClip : public ::testing::TestWithParam<ClipCase> {};

}  // namespace

// Decoding the whole clip (EOS drains the frames in flight): two or three
// frames at once and the automatic choice (several frames on a machine of
// ten cores or more) give one frame at a time's outputs, stats and warnings.
TEST_P(InFlightClip, GivesWhatOneFrameAtATimeGives) {
    const ClipCase& c = GetParam();
    const PipelineOutputs one = RunClip(c.clip, "frames-in-flight=1 " + c.properties);
    ASSERT_TRUE(one.eos) << one.describe;
    ASSERT_FALSE(one.outputs.empty());
    for (const char* inFlight : {"2", "3", "0"}) {
        const PipelineOutputs p =
            RunClip(c.clip, std::string("frames-in-flight=") + inFlight + " " + c.properties);
        ASSERT_TRUE(p.eos) << inFlight << ": " << p.describe;
        EXPECT_TRUE(p.outputs == one.outputs)
            << "frames-in-flight=" << inFlight << ": " << FirstDifference(p.outputs, one.outputs);
        EXPECT_EQ(p.stats, one.stats) << "frames-in-flight=" << inFlight;
        EXPECT_EQ(p.warnings, one.warnings) << "frames-in-flight=" << inFlight;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Clips, InFlightClip,
    ::testing::Values(ClipCase{"damaged", ""}, ClipCase{"damaged", "conceal=previous"},
                      ClipCase{"seek", "conceal=previous"}, ClipCase{"sizechange", ""},
                      ClipCase{"mode3_192x108", ""}, ClipCase{"qos", "output-size=half"},
                      ClipCase{"4444a16_bff_128x72", "max-threads=2"}),
    [](const ::testing::TestParamInfo<ClipCase>& info) {
        std::string name =
            info.param.clip + (info.param.properties.empty() ? "" : "_") + info.param.properties;
        for (char& ch : name)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// ---- Latency ----

namespace {

GstClockTime HarnessLatency(const std::string& properties, const std::string& caps) {
    GstHarness* h = gst_harness_new_parse(("vintreldec " + properties).c_str());
    gst_harness_set_src_caps_str(h, caps.c_str());
    const GstClockTime latency = gst_harness_query_latency(h);
    gst_harness_teardown(h);
    return latency;
}

}  // namespace

// N frames in flight hold back N + 1 frames (those decoding and two ready
// but one): that many frame durations of the input's rate; none without a
// rate, and none for one frame at a time or for a live source (a harness)
// left to choose.
TEST(Latency, FramesHeldBackInTheInputsFrameDurations) {
    const std::string rate = "video/x-prores,framerate=25/1";
    EXPECT_EQ(HarnessLatency("frames-in-flight=1", rate), 0u);
    EXPECT_EQ(HarnessLatency("frames-in-flight=2", rate), 3 * GST_SECOND / 25);
    EXPECT_EQ(HarnessLatency("frames-in-flight=3", rate), 4 * GST_SECOND / 25);
    EXPECT_EQ(HarnessLatency("frames-in-flight=3", "video/x-prores,framerate=30000/1001"),
              gst_util_uint64_scale(4 * GST_SECOND, 1001, 30000));
    EXPECT_EQ(HarnessLatency("frames-in-flight=3", "video/x-prores"), 0u);
    EXPECT_EQ(HarnessLatency("frames-in-flight=0", rate), 0u);
    // No more frames decode at once than the budget has threads.
    EXPECT_EQ(HarnessLatency("frames-in-flight=4 max-threads=2", rate), 3 * GST_SECOND / 25);
}

// Not live (filesrc ! qtdemux), the element chooses as many frames as leave
// none more than five threads of max-threads, one to four (the latency:
// that many and one).
TEST(Latency, AutomaticFromTheThreadBudgetWhenUpstreamIsNotLive) {
    const std::string clip = ClipPath("qos");
    for (const auto& c : {std::make_pair(4u, 0u), std::make_pair(10u, 3u), std::make_pair(15u, 4u),
                          std::make_pair(40u, 5u)}) {
        GstElement* p =
            gst_parse_launch(("filesrc location=" + clip + " ! qtdemux ! vintreldec name=dec " +
                              "max-threads=" + std::to_string(c.first) + " ! fakesink")
                                 .c_str(),
                             nullptr);
        ASSERT_NE(p, nullptr);
        ASSERT_NE(gst_element_set_state(p, GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
        ASSERT_EQ(gst_element_get_state(p, nullptr, nullptr, 30 * GST_SECOND),
                  GST_STATE_CHANGE_SUCCESS);
        GstElement* dec = gst_bin_get_by_name(GST_BIN(p), "dec");
        GstPad* src = gst_element_get_static_pad(dec, "src");
        GstQuery* q = gst_query_new_latency();
        ASSERT_TRUE(gst_pad_query(src, q));
        gboolean live = TRUE;
        GstClockTime min = GST_CLOCK_TIME_NONE;
        gst_query_parse_latency(q, &live, &min, nullptr);
        EXPECT_FALSE(live);
        EXPECT_EQ(min, c.second * GST_SECOND / 25) << "max-threads=" << c.first;
        gst_query_unref(q);
        gst_object_unref(src);
        gst_object_unref(dec);
        gst_element_set_state(p, GST_STATE_NULL);
        gst_object_unref(p);
    }
}

// ---- A downstream pool with a bound ----

namespace {

// A pool that gives at most two buffers: a configuration asking for more
// comes back with two, and set_config says it did not take it.
constexpr guint kPoolBound = 2;

struct BoundedPool {
    GstVideoBufferPool parent;
};
struct BoundedPoolClass {
    GstVideoBufferPoolClass parent_class;
};
GType bounded_pool_get_type();
G_DEFINE_TYPE(BoundedPool, bounded_pool, GST_TYPE_VIDEO_BUFFER_POOL)

gboolean BoundedSetConfig(GstBufferPool* pool, GstStructure* config) {
    GstCaps* caps = nullptr;
    guint size = 0, min = 0, max = 0;
    gst_buffer_pool_config_get_params(config, &caps, &size, &min, &max);
    const bool fits = max != 0 && max <= kPoolBound;
    if (!fits) {
        if (caps) gst_caps_ref(caps);
        gst_buffer_pool_config_set_params(config, caps, size, std::min(min, kPoolBound),
                                          kPoolBound);
        if (caps) gst_caps_unref(caps);
    }
    const gboolean taken =
        GST_BUFFER_POOL_CLASS(bounded_pool_parent_class)->set_config(pool, config);
    return taken && fits;
}

void bounded_pool_class_init(BoundedPoolClass* klass) {
    GST_BUFFER_POOL_CLASS(klass)->set_config = BoundedSetConfig;
}
void bounded_pool_init(BoundedPool*) {}

// Downstream of vintreldec: answers the allocation query with a pool of
// at most two buffers (one that grows when asked, or one that cannot), and
// checks every buffer against the library's decode of its frame.
struct PoolProbe {
    bool canGrow = true;
    GstBufferPool* proposed = nullptr;
    const ClipSpec* clip = nullptr;
    size_t buffers = 0, wrong = 0;
    std::vector<Direct> expected;
};

GstPadProbeReturn OnPoolProbe(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    auto* probe = static_cast<PoolProbe*>(data);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
        GstCaps* caps = gst_pad_get_current_caps(pad);
        GstVideoInfo vi;
        const OutputFormat& f = FormatNamed("v216");
        const size_t k = probe->buffers++;
        if (!caps || !gst_video_info_from_caps(&vi, caps) || k >= probe->expected.size() ||
            !BufferEquals(GST_PAD_PROBE_INFO_BUFFER(info), vi, probe->expected[k], f))
            ++probe->wrong;
        if (caps) gst_caps_unref(caps);
        return GST_PAD_PROBE_OK;
    }
    GstQuery* query = GST_PAD_PROBE_INFO_QUERY(info);
    if (GST_QUERY_TYPE(query) != GST_QUERY_ALLOCATION) return GST_PAD_PROBE_OK;
    GstCaps* caps = nullptr;
    gst_query_parse_allocation(query, &caps, nullptr);
    GstVideoInfo vi;
    if (!caps || !gst_video_info_from_caps(&vi, caps)) return GST_PAD_PROBE_OK;
    GstBufferPool* pool = probe->canGrow
                              ? gst_video_buffer_pool_new()
                              : GST_BUFFER_POOL(g_object_new(bounded_pool_get_type(), nullptr));
    GstStructure* config = gst_buffer_pool_get_config(pool);
    gst_buffer_pool_config_set_params(config, caps, guint(vi.size), 1, kPoolBound);
    gst_buffer_pool_set_config(pool, config);
    gst_query_add_allocation_pool(query, pool, guint(vi.size), 1, kPoolBound);
    if (probe->proposed) gst_object_unref(probe->proposed);
    probe->proposed = pool;
    return GST_PAD_PROBE_HANDLED;
}

}  // namespace

// Downstream offers a pool of at most two buffers (a sink that renders one
// and holds none, fakesink here): with three frames decoding at once the
// element holds five buffers (two ready). Its pool grows, or, where downstream's cannot,
// the element takes a pool of its own; it never waits for a buffer only it
// could give back. Every frame comes out, as the library decodes it.
TEST(BoundedPool, FramesInFlightNeverWaitForBuffersTheyHold) {
    const ClipSpec& clip = ClipNamed("seek");
    const OutputFormat& f = FormatNamed("v216");
    for (const bool canGrow : {true, false}) {
        PoolProbe probe;
        probe.canGrow = canGrow;
        for (const auto& s : clip.samples)
            probe.expected.push_back(DirectDecode(s, f, RequestFor(f, 0)));
        GstElement* p = gst_parse_launch(("filesrc location=" + ClipPath("seek") +
                                          " ! qtdemux ! vintreldec name=dec frames-in-flight=3 ! "
                                          "video/x-raw,format=v216 ! fakesink sync=false")
                                             .c_str(),
                                         nullptr);
        ASSERT_NE(p, nullptr);
        GstElement* dec = gst_bin_get_by_name(GST_BIN(p), "dec");
        GstPad* src = gst_element_get_static_pad(dec, "src");
        gst_pad_add_probe(
            src, GstPadProbeType(GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM | GST_PAD_PROBE_TYPE_BUFFER),
            OnPoolProbe, &probe, nullptr);
        GstBus* bus = gst_element_get_bus(p);
        gst_element_set_state(p, GST_STATE_PLAYING);
        GstMessage* m = gst_bus_timed_pop_filtered(
            bus, 20 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        const bool eos = m && GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS;
        if (m) gst_message_unref(m);
        // A decoder stuck waiting for a buffer: free it, so that the
        // pipeline can stop.
        if (!eos && probe.proposed) gst_buffer_pool_set_flushing(probe.proposed, TRUE);
        gst_element_set_state(p, GST_STATE_NULL);
        EXPECT_TRUE(eos) << (canGrow ? "a pool that grows" : "a pool that cannot grow")
                         << ": no EOS after " << probe.buffers << " buffers";
        EXPECT_EQ(probe.buffers, clip.samples.size());
        EXPECT_EQ(probe.wrong, 0u);
        if (probe.proposed) gst_object_unref(probe.proposed);
        gst_object_unref(bus);
        gst_object_unref(src);
        gst_object_unref(dec);
        gst_object_unref(p);
    }
}

// ---- Seeking through playbin with frames in flight ----

// Paused, seeked accurately to frame after frame (each a flush with frames in
// flight): each shows the library's decode of the frame at that position, and
// playing on from the last seek gives every frame after it, in order.
TEST(Seek, PlaybinWithFramesInFlightShowsTheFrameAtEachPosition) {
    const ClipSpec& clip = ClipNamed("seek");
    const OutputFormat& f = FormatNamed("v216");
    for (const guint inFlight : {3u, 1u}) {
        const PausedPlaybin paused = PausedPlaybinToV216("seek", int(inFlight));
        GstElement* playbin = paused.pipeline;
        GstElement* sink = paused.sink;
        ASSERT_NE(playbin, nullptr) << "frames-in-flight=" << inFlight;
        const unsigned last = 9;
        for (const unsigned k : {12u, 2u, 7u, 0u, 15u, last}) {
            const gint64 at = gint64(k) * GST_SECOND / 25 + GST_MSECOND;
            ASSERT_TRUE(gst_element_seek_simple(
                playbin, GST_FORMAT_TIME,
                GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), at));
            ASSERT_EQ(gst_element_get_state(playbin, nullptr, nullptr, 30 * GST_SECOND),
                      GST_STATE_CHANGE_SUCCESS);
            GstSample* s = gst_app_sink_pull_preroll(GST_APP_SINK(sink));
            ASSERT_NE(s, nullptr) << "frame " << k;
            EXPECT_EQ(GST_BUFFER_PTS(gst_sample_get_buffer(s)), GstClockTime(at)) << "frame " << k;
            EXPECT_TRUE(SampleEquals(s, DirectDecode(clip.samples[k], f, RequestFor(f, 0)), f))
                << "frames-in-flight=" << inFlight << ", frame " << k;
            gst_sample_unref(s);
        }
        gst_element_set_state(playbin, GST_STATE_PLAYING);
        for (unsigned k = last; k < clip.samples.size(); ++k) {
            GstSample* s = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_SECOND);
            ASSERT_NE(s, nullptr) << "frames-in-flight=" << inFlight << ", frame " << k;
            EXPECT_TRUE(SampleEquals(s, DirectDecode(clip.samples[k], f, RequestFor(f, 0)), f))
                << "frames-in-flight=" << inFlight << ", frame " << k;
            gst_sample_unref(s);
        }
        gst_element_set_state(playbin, GST_STATE_NULL);
        gst_object_unref(playbin);
    }
}

// Played backwards (qtdemux hands on the frames last first; the base class
// decodes each run of frames and drains the element before it pushes them
// reversed): every frame, last first, the library's decode of it, one frame
// at a time and with frames in flight.
TEST(Reverse, PlaybackWithFramesInFlightGivesEveryFrameLastFirst) {
    const ClipSpec& clip = ClipNamed("seek");
    const OutputFormat& f = FormatNamed("v216");
    for (const char* inFlight : {"1", "3"}) {
        GstElement* p = gst_parse_launch(("filesrc location=" + ClipPath("seek") +
                                          " ! qtdemux ! vintreldec frames-in-flight=" + inFlight +
                                          " ! appsink name=out sync=false")
                                             .c_str(),
                                         nullptr);
        ASSERT_NE(p, nullptr);
        GstElement* sink = gst_bin_get_by_name(GST_BIN(p), "out");
        ASSERT_NE(gst_element_set_state(p, GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
        ASSERT_EQ(gst_element_get_state(p, nullptr, nullptr, 30 * GST_SECOND),
                  GST_STATE_CHANGE_SUCCESS);
        const gint64 end = gint64(clip.samples.size()) * GST_SECOND / 25;
        ASSERT_TRUE(gst_element_seek(p, -1.0, GST_FORMAT_TIME,
                                     GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                     GST_SEEK_TYPE_SET, 0, GST_SEEK_TYPE_SET, end));
        ASSERT_EQ(gst_element_get_state(p, nullptr, nullptr, 30 * GST_SECOND),
                  GST_STATE_CHANGE_SUCCESS);
        gst_element_set_state(p, GST_STATE_PLAYING);
        size_t k = clip.samples.size();
        while (GstSample* s = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_SECOND)) {
            ASSERT_GT(k, 0u) << "frames-in-flight=" << inFlight << ": more frames than the clip";
            --k;
            EXPECT_EQ(GST_BUFFER_PTS(gst_sample_get_buffer(s)), GstClockTime(k) * GST_SECOND / 25)
                << "frames-in-flight=" << inFlight;
            EXPECT_TRUE(SampleEquals(s, DirectDecode(clip.samples[k], f, RequestFor(f, 0)), f))
                << "frames-in-flight=" << inFlight << ", frame " << k;
            gst_sample_unref(s);
            if (k == 0) break;
        }
        EXPECT_EQ(k, 0u) << "frames-in-flight=" << inFlight << ": frames missing";
        gst_element_set_state(p, GST_STATE_NULL);
        gst_object_unref(sink);
        gst_object_unref(p);
    }
}
