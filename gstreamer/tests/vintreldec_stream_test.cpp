// SPDX-License-Identifier: BSD-2-Clause
// What the element does over a stream's life, through a harness: pushes,
// flushing seeks, restarts from NULL, renegotiation, damaged and cut frames,
// EOS, each output byte for byte the library's decode; the warnings damaged
// input posts; QoS (late frames dropped before they are decoded, the base
// class's qos property obeyed); conceal=previous; and seeks through playbin,
// each frame shown the library's decode of the frame at that position. The
// whole program runs under the leaks tracer (see main.cpp).
#include <gst/app/gstappsink.h>
#include <gst/check/gstharness.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gst_support.h"

using namespace vintrel_gst_test;

namespace {

const OutputFormat& DefaultFormat(const std::vector<uint8_t>& frame) {
    vintrel_frame_info info{};
    vintrel_probe(frame.data(), frame.size(), &info);
    return FormatNamed(info.chroma_format == VINTREL_CHROMA_444 ? "AYUV64" : "v216");
}

// A harness around one vintreldec, its bus kept for the messages it posts.
class Harness {
public:
    explicit Harness(const std::string& properties = "") {
        h_ = gst_harness_new_parse(("vintreldec " + properties).c_str());
        dec_ = gst_harness_find_element(h_, "vintreldec");
        bus_ = gst_bus_new();
        gst_element_set_bus(h_->element, bus_);
        gst_harness_set_src_caps_str(h_, "video/x-prores");
    }
    ~Harness() {
        gst_element_set_bus(h_->element, nullptr);
        gst_object_unref(bus_);
        gst_object_unref(dec_);
        gst_harness_teardown(h_);
    }
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    GstHarness* get() { return h_; }

    // Pushes a frame at the next frame time and takes what comes out.
    GstFlowReturn Push(const std::vector<uint8_t>& bytes, std::vector<GstBuffer*>& out) {
        GstBuffer* b =
            bytes.empty() ? gst_buffer_new() : gst_buffer_new_memdup(bytes.data(), bytes.size());
        GST_BUFFER_PTS(b) = GST_BUFFER_DTS(b) = pts_;
        GST_BUFFER_DURATION(b) = GST_SECOND / 25;
        pts_ += GST_SECOND / 25;
        const GstFlowReturn flow = gst_harness_push(h_, b);
        while (GstBuffer* o = gst_harness_try_pull(h_)) out.push_back(o);
        return flow;
    }
    // A flushing seek's events: flush, and a new segment from the start.
    void Flush() {
        EXPECT_TRUE(gst_harness_push_event(h_, gst_event_new_flush_start()));
        EXPECT_TRUE(gst_harness_push_event(h_, gst_event_new_flush_stop(TRUE)));
        GstSegment segment;
        gst_segment_init(&segment, GST_FORMAT_TIME);
        EXPECT_TRUE(gst_harness_push_event(h_, gst_event_new_segment(&segment)));
        pts_ = 0;
    }
    // NULL and back to PLAYING: the element stops and starts again.
    void Restart() {
        EXPECT_EQ(gst_element_set_state(h_->element, GST_STATE_NULL), GST_STATE_CHANGE_SUCCESS);
        EXPECT_EQ(gst_element_set_state(h_->element, GST_STATE_PLAYING), GST_STATE_CHANGE_SUCCESS);
        gst_harness_push_event(h_, gst_event_new_stream_start("vintreldec-test"));
        gst_harness_set_src_caps_str(h_, "video/x-prores");
        pts_ = 0;
    }
    // EOS in, and whether it came out.
    bool Eos() {
        EXPECT_TRUE(gst_harness_push_event(h_, gst_event_new_eos()));
        bool seen = false;
        while (GstEvent* e = gst_harness_try_pull_event(h_)) {
            seen = seen || GST_EVENT_TYPE(e) == GST_EVENT_EOS;
            gst_event_unref(e);
        }
        return seen;
    }
    GstCaps* Caps() { return gst_pad_get_current_caps(h_->sinkpad); }
    guint64 Stat(const char* field) {
        GstStructure* s = nullptr;
        g_object_get(dec_, "stats", &s, nullptr);
        guint64 v = 0;
        if (s) gst_structure_get_uint64(s, field, &v);
        if (s) gst_structure_free(s);
        return v;
    }
    // The messages of `type` posted since the last call.
    std::vector<GstMessage*> Messages(GstMessageType type) {
        std::vector<GstMessage*> list;
        while (GstMessage* m = gst_bus_pop(bus_)) {
            if (GST_MESSAGE_TYPE(m) == type)
                list.push_back(m);
            else
                gst_message_unref(m);
        }
        return list;
    }

private:
    GstHarness* h_;
    GstElement* dec_;
    GstBus* bus_;
    GstClockTime pts_ = 0;
};

void Unref(std::vector<GstMessage*>& messages) {
    for (GstMessage* m : messages) gst_message_unref(m);
    messages.clear();
}

// An output buffer against the library's decode of `frame` (failed slices
// black; a cut frame decoded from the bytes it has).
::testing::AssertionResult OutputIs(Harness& h, GstBuffer* out, const std::vector<uint8_t>& frame) {
    const OutputFormat& f = DefaultFormat(frame);
    const Direct d = DirectDecode(frame, f, RequestFor(f, 0));
    if (d.status != VINTREL_OK && d.status != VINTREL_PARTIAL)
        return ::testing::AssertionFailure() << "the library decodes nothing of the frame";
    GstCaps* caps = h.Caps();
    GstSample* sample = gst_sample_new(out, caps, nullptr, nullptr);
    ::testing::AssertionResult r = SampleEquals(sample, d, f);
    gst_sample_unref(sample);
    if (caps) gst_caps_unref(caps);
    if (r &&
        GST_BUFFER_FLAG_IS_SET(out, GST_BUFFER_FLAG_CORRUPTED) != (d.status == VINTREL_PARTIAL))
        return ::testing::AssertionFailure() << "corrupted flag does not follow the decode";
    return r;
}

std::vector<uint8_t> Cut(const std::vector<uint8_t>& frame, size_t keep) {
    return std::vector<uint8_t>(frame.begin(), frame.begin() + long(keep));
}

// ---- The stream table ----

enum class Step { Push, Flush, Restart, Eos };

struct Action {
    Step step;
    std::vector<uint8_t> frame;  // Push: the buffer; empty for the others
    bool shows = true;           // Push: whether a frame comes out
};

struct StreamCase {
    std::string name;
    std::vector<Action> actions;
};

Action Push(const std::vector<uint8_t>& frame, bool shows = true) {
    return {Step::Push, frame, shows};
}
const Action kFlush{Step::Flush, {}, false};
const Action kRestart{Step::Restart, {}, false};
const Action kEos{Step::Eos, {}, false};

std::vector<StreamCase> StreamCases() {
    const std::vector<uint8_t>& a = FixtureNamed("422hq_176x112").frame;
    const std::vector<uint8_t>& b = FixtureNamed("422hq_mbs2_100x64").frame;
    const std::vector<uint8_t>& c = FixtureNamed("4444xqa8_144x80").frame;
    const std::vector<uint8_t>& d = FixtureNamed("422lt_tff_192x108").frame;
    const std::vector<uint8_t> junk(3000, 0x5a);
    return {
        {"push_flush_push", {Push(a), Push(a), kFlush, Push(a), Push(c), kFlush, Push(c)}},
        {"null_playing_null_three_times",
         {Push(a), kRestart, Push(c), kRestart, Push(b), kRestart, Push(a), kEos}},
        {"size_and_chroma_change_mid_stream",
         {Push(a), Push(b), Push(b), Push(c), Push(a), Push(d), Push(c)}},
        {"damaged_and_cut_frames",
         {Push(a), Push(WithFailedSlices(a, 1, 3)), Push(Cut(a, a.size() / 2)), Push(a),
          Push(Cut(c, c.size() * 2 / 3)), Push(junk, false), Push(c)}},
        {"eos_then_flush_and_on", {Push(a), kEos, kFlush, Push(b), kEos}},
        {"restart_mid_damage", {Push(WithFailedSlices(c, 0, 2)), kRestart, Push(c), kEos}},
    };
}

class Stream : public ::testing::TestWithParam<StreamCase> {};

}  // namespace

TEST_P(Stream, EveryFrameOutIsTheLibrarysDecodeAtEveryStep) {
    Harness h;
    size_t k = 0;
    for (const Action& a : GetParam().actions) {
        ++k;
        std::vector<GstBuffer*> out;
        switch (a.step) {
            case Step::Push:
                EXPECT_EQ(h.Push(a.frame, out), GST_FLOW_OK) << "step " << k;
                ASSERT_EQ(out.size(), a.shows ? 1u : 0u) << "step " << k;
                if (a.shows) {
                    EXPECT_TRUE(OutputIs(h, out[0], a.frame)) << "step " << k;
                }
                break;
            case Step::Flush: h.Flush(); break;
            case Step::Restart: h.Restart(); break;
            case Step::Eos: EXPECT_TRUE(h.Eos()) << "step " << k; break;
        }
        for (GstBuffer* o : out) gst_buffer_unref(o);
    }
    std::vector<GstMessage*> errors = h.Messages(GST_MESSAGE_ERROR);
    EXPECT_TRUE(errors.empty());
    Unref(errors);
}

INSTANTIATE_TEST_SUITE_P(Table, Stream, ::testing::ValuesIn(StreamCases()),
                         [](const ::testing::TestParamInfo<StreamCase>& info) {
                             return info.param.name;
                         });

// Damaged input warns on the first frame and then on one in a hundred, so a
// long damaged stream does not flood the bus; the debug log has every one.
TEST(Warnings, DamagedFramesWarnOnTheFirstAndThenOneInAHundred) {
    const std::vector<uint8_t>& a = FixtureNamed("422hq_176x112").frame;
    const std::vector<uint8_t> damaged = WithFailedSlices(a, 0, 4);
    const std::vector<uint8_t> junk(2000, 0x33);
    Harness h;
    for (int i = 0; i < 250; ++i) {
        std::vector<GstBuffer*> out;
        ASSERT_EQ(h.Push(i % 2 ? junk : damaged, out), GST_FLOW_OK);
        for (GstBuffer* o : out) gst_buffer_unref(o);
    }
    std::vector<GstMessage*> warnings = h.Messages(GST_MESSAGE_WARNING);
    unsigned partial = 0, notFrame = 0;
    for (GstMessage* m : warnings) {
        GError* err = nullptr;
        gst_message_parse_warning(m, &err, nullptr);
        const std::string text = err->message;
        partial += text.rfind("ProRes frame decoded in part", 0) == 0;
        notFrame += text == "The buffer does not hold a ProRes frame.";
        g_error_free(err);
    }
    // 125 of each: warnings for the 1st and the 101st.
    EXPECT_EQ(partial, 2u);
    EXPECT_EQ(notFrame, 2u);
    EXPECT_EQ(warnings.size(), 4u);
    EXPECT_EQ(h.Stat("partial"), 125u);
    EXPECT_EQ(h.Stat("errors"), 125u);
    Unref(warnings);
}

// ---- QoS ----

namespace {

// Tells the element, as a sink would, that it runs `late` behind at running
// time `at`.
void SendQos(Harness& h, GstClockTime at, GstClockTimeDiff late) {
    EXPECT_TRUE(gst_harness_push_upstream_event(
        h.get(), gst_event_new_qos(GST_QOS_TYPE_UNDERFLOW, 0.5, late, at)));
}

}  // namespace

TEST(Qos, LateFramesAreDroppedUndecodedWithAQosMessageAndTheQosPropertyTurnsThatOff) {
    const std::vector<uint8_t>& a = FixtureNamed("4444xqa8_144x80").frame;
    for (const bool qos : {true, false}) {
        Harness h(qos ? "" : "qos=false");
        std::vector<GstBuffer*> out;
        for (int i = 0; i < 4; ++i) ASSERT_EQ(h.Push(a, out), GST_FLOW_OK);
        ASSERT_EQ(out.size(), 4u);
        EXPECT_EQ(h.Stat("decoded"), 4u);
        // A sink 2 s behind at frame 3: frames until well past 4 s are late.
        SendQos(h, 3 * GST_SECOND / 25, 2 * GST_SECOND);
        for (int i = 0; i < 20; ++i) ASSERT_EQ(h.Push(a, out), GST_FLOW_OK);
        std::vector<GstMessage*> qosMessages = h.Messages(GST_MESSAGE_QOS);
        if (qos) {
            EXPECT_EQ(out.size(), 4u) << "late frames were pushed";
            EXPECT_EQ(h.Stat("decoded"), 4u) << "late frames were decoded";
            ASSERT_EQ(qosMessages.size(), 20u);
            guint64 processed = 0, dropped = 0;
            gst_message_parse_qos_stats(qosMessages.back(), nullptr, &processed, &dropped);
            EXPECT_EQ(dropped, 20u);
        } else {
            EXPECT_EQ(out.size(), 24u);
            EXPECT_EQ(h.Stat("decoded"), 24u);
            EXPECT_TRUE(qosMessages.empty());
        }
        // Frames in time again decode as always.
        SendQos(h, 0, 0);
        std::vector<GstBuffer*> after;
        ASSERT_EQ(h.Push(a, after), GST_FLOW_OK);
        ASSERT_EQ(after.size(), 1u);
        EXPECT_TRUE(OutputIs(h, after[0], a));
        for (GstBuffer* o : out) gst_buffer_unref(o);
        for (GstBuffer* o : after) gst_buffer_unref(o);
        Unref(qosMessages);
    }
}

// A sink that cannot keep up: a clock-synchronised sink behind an element
// that takes three frame times per frame. The element decodes fewer frames
// than it receives, and QoS messages reach the application; also with
// frames in flight, whose frames go out later than they come in.
TEST(Qos, ASlowSinkMakesTheElementDecodeFewerFramesThanItReceives) {
    for (const std::string inFlight : {"", " frames-in-flight=3"}) {
        const std::string pipeline = "filesrc location=" + ClipPath("qos") +
                                     " ! qtdemux ! vintreldec name=dec" + inFlight +
                                     " ! identity sleep-time=120000 ! fakesink sync=true qos=true";
        GError* err = nullptr;
        GstElement* p = gst_parse_launch(pipeline.c_str(), &err);
        ASSERT_NE(p, nullptr) << (err ? err->message : "");
        GstElement* dec = gst_bin_get_by_name(GST_BIN(p), "dec");
        GstBus* bus = gst_element_get_bus(p);
        gst_element_set_state(p, GST_STATE_PLAYING);
        unsigned qosMessages = 0;
        bool done = false;
        while (!done) {
            GstMessage* m = gst_bus_timed_pop(bus, 30 * GST_SECOND);
            if (!m) break;
            switch (GST_MESSAGE_TYPE(m)) {
                case GST_MESSAGE_QOS: qosMessages += GST_MESSAGE_SRC(m) == GST_OBJECT(dec); break;
                case GST_MESSAGE_EOS:
                case GST_MESSAGE_ERROR: done = GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS; break;
                default: break;
            }
            if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR) {
                gst_message_unref(m);
                break;
            }
            gst_message_unref(m);
        }
        EXPECT_TRUE(done) << "no EOS" << inFlight;
        GstStructure* stats = nullptr;
        g_object_get(dec, "stats", &stats, nullptr);
        guint64 decoded = 0;
        gst_structure_get_uint64(stats, "decoded", &decoded);
        gst_structure_free(stats);
        gst_element_set_state(p, GST_STATE_NULL);
        const size_t received = ClipNamed("qos").samples.size();
        EXPECT_LT(decoded, received) << inFlight;
        EXPECT_GT(decoded, 0u) << inFlight;
        EXPECT_GT(qosMessages, 0u) << inFlight;
        gst_object_unref(bus);
        gst_object_unref(dec);
        gst_object_unref(p);
    }
}

// ---- conceal=previous ----

TEST(Conceal, PreviousShowsTheLastCompleteFramesPixelsWhereSlicesFail) {
    const std::vector<uint8_t>& good = FixtureNamed("422hq_176x112").frame;
    const std::vector<uint8_t>& other = FixtureNamed("422std_aw_208x120").frame;
    unsigned failed = 0, total = 0;
    const std::vector<uint8_t> damaged = WithFailedSlices(good, 1, 3, &failed, &total);
    const std::vector<uint8_t> cut = Cut(good, good.size() / 2);
    const OutputFormat& f = FormatNamed("v216");
    const Direct whole = DirectDecode(good, f, RequestFor(f, 0));
    ASSERT_EQ(whole.status, VINTREL_OK);
    ASSERT_GT(failed, 0u);

    Harness h("conceal=previous");
    std::vector<GstBuffer*> out;
    // No complete frame yet: black, as with conceal=black.
    ASSERT_EQ(h.Push(damaged, out), GST_FLOW_OK);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(OutputIs(h, out[0], damaged));
    // After a complete frame, a damaged and a cut frame of the same picture
    // show the complete frame again: its slices where theirs fail, theirs
    // (the same bytes) elsewhere.
    for (const auto* frame : {&good, &damaged, &cut, &damaged})
        ASSERT_EQ(h.Push(*frame, out), GST_FLOW_OK);
    ASSERT_EQ(out.size(), 5u);
    GstCaps* caps = h.Caps();
    for (size_t i = 1; i < out.size(); ++i) {
        GstSample* s = gst_sample_new(out[i], caps, nullptr, nullptr);
        EXPECT_TRUE(SampleEquals(s, whole, f)) << "frame " << i;
        gst_sample_unref(s);
        EXPECT_EQ(GST_BUFFER_FLAG_IS_SET(out[i], GST_BUFFER_FLAG_CORRUPTED), i > 1)
            << "frame " << i;
    }
    gst_caps_unref(caps);
    // A frame of other caps in between: nothing of the same caps to take
    // from, so black again.
    std::vector<GstBuffer*> more;
    ASSERT_EQ(h.Push(other, more), GST_FLOW_OK);
    ASSERT_EQ(h.Push(damaged, more), GST_FLOW_OK);
    ASSERT_EQ(more.size(), 2u);
    EXPECT_TRUE(OutputIs(h, more[1], damaged));
    // And after a flush (a seek) the last frame is of another time: black.
    ASSERT_EQ(h.Push(good, more), GST_FLOW_OK);
    h.Flush();
    ASSERT_EQ(h.Push(damaged, more), GST_FLOW_OK);
    ASSERT_EQ(more.size(), 4u);
    EXPECT_TRUE(OutputIs(h, more[3], damaged));
    for (GstBuffer* o : out) gst_buffer_unref(o);
    for (GstBuffer* o : more) gst_buffer_unref(o);
}

// ---- Seeking through playbin ----

// playbin (qtdemux, vintreldec, an appsink taking v216 so that nothing
// converts) paused and seeked accurately to frames in turn: each shows the
// library's decode of the frame at that position (each frame of the clip
// differs, a different slice of each failing).
TEST(Seek, PlaybinShowsTheLibrarysDecodeOfTheFrameAtEachPosition) {
    const ClipSpec& clip = ClipNamed("seek");
    const PausedPlaybin paused = PausedPlaybinToV216("seek");
    GstElement* playbin = paused.pipeline;
    GstElement* sink = paused.sink;
    ASSERT_NE(playbin, nullptr);
    const OutputFormat& f = FormatNamed("v216");
    for (const unsigned k : {5u, 1u, 11u, 0u, 8u, 15u, 3u}) {
        ASSERT_LT(k, clip.samples.size());
        // Into the frame's display time, so that it, not its neighbour,
        // is the frame at that position.
        const gint64 at = gint64(k) * GST_SECOND / 25 + GST_MSECOND;
        ASSERT_TRUE(gst_element_seek_simple(
            playbin, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
            at));
        ASSERT_EQ(gst_element_get_state(playbin, nullptr, nullptr, 30 * GST_SECOND),
                  GST_STATE_CHANGE_SUCCESS);
        GstSample* s = gst_app_sink_pull_preroll(GST_APP_SINK(sink));
        ASSERT_NE(s, nullptr) << "frame " << k;
        // The frame at the position, its start clipped to the seek's.
        const GstBuffer* b = gst_sample_get_buffer(s);
        EXPECT_EQ(GST_BUFFER_PTS(b), GstClockTime(at)) << "frame " << k;
        EXPECT_EQ(GST_BUFFER_PTS(b) + GST_BUFFER_DURATION(b), GstClockTime(k + 1) * GST_SECOND / 25)
            << "frame " << k;
        EXPECT_TRUE(SampleEquals(s, DirectDecode(clip.samples[k], f, RequestFor(f, 0)), f))
            << "frame " << k;
        gst_sample_unref(s);
    }
    gst_element_set_state(playbin, GST_STATE_NULL);
    gst_object_unref(playbin);
}
