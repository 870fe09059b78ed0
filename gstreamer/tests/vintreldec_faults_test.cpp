// SPDX-License-Identifier: BSD-2-Clause
// Bad input: a clip with a frame whose slices fail, a frame cut short and a
// buffer that is not a frame plays to its end; max-errors and
// discard-corrupted-frames apply; buffers of every kind of damage never
// crash the element, and whatever it pushes is the library's decode.
#include <gst/check/gstharness.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "gst_support.h"

using namespace vintrel_gst_test;

namespace {

std::string DamagedPipeline(const std::string& properties) {
    return "filesrc location=" + ClipPath("damaged") + " ! qtdemux ! vintreldec " + properties +
           " ! appsink name=out sync=false";
}

size_t CountWarnings(const PipelineRun& run, const std::string& prefix) {
    return size_t(std::count_if(run.warnings.begin(), run.warnings.end(),
                                [&](const Message& m) { return m.text.rfind(prefix, 0) == 0; }));
}

std::string Partial(const vintrel_frame_result& r) {
    return "ProRes frame decoded in part: " + std::to_string(r.slices_failed) + " of " +
           std::to_string(r.slices_total) + " slices failed and are black.";
}

}  // namespace

TEST(DamagedClip, PlaysToItsEndWithFailedSlicesBlackAndTheNonFrameDropped) {
    const ClipSpec& clip =
        ClipNamed("damaged");  // good, failed slices, cut short, not a frame, good
    const OutputFormat& f = FormatNamed("v216");
    const vintrel_request request = RequestFor(f, 0);
    const Direct good = DirectDecode(clip.samples[0], f, request);
    const Direct failed = DirectDecode(clip.samples[1], f, request);
    const Direct cut = DirectDecode(clip.samples[2], f, request);
    ASSERT_EQ(good.status, VINTREL_OK);
    ASSERT_EQ(failed.status, VINTREL_PARTIAL);
    ASSERT_EQ(cut.status, VINTREL_PARTIAL);
    ASSERT_GT(failed.result.slices_failed, 0u);
    ASSERT_GT(cut.result.slices_failed, 0u);

    const PipelineRun run = RunPipeline(DamagedPipeline(""));
    ASSERT_TRUE(run.eos) << run.describe();
    EXPECT_TRUE(run.errors.empty()) << run.describe();
    ASSERT_EQ(run.samples.size(), 4u) << run.describe();
    EXPECT_TRUE(SampleEquals(run.samples[0], good, f));
    EXPECT_TRUE(SampleEquals(run.samples[1], failed, f));
    EXPECT_TRUE(SampleEquals(run.samples[2], cut, f));
    EXPECT_TRUE(SampleEquals(run.samples[3], good, f));
    // Frames pushed in part are marked corrupted; whole ones are not.
    const bool corrupted[] = {false, true, true, false};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(GST_BUFFER_FLAG_IS_SET(gst_sample_get_buffer(run.samples[i]),
                                         GST_BUFFER_FLAG_CORRUPTED),
                  corrupted[i])
            << "frame " << i;

    // The first frame pushed in part posts a warning with its slice counts
    // (later ones, one in a hundred: see below), and the buffer that is not
    // a frame the decoder error, a warning too because max-errors (-1 by
    // default) tolerates it.
    EXPECT_EQ(CountWarnings(run, Partial(failed.result)), 1u) << run.describe();
    EXPECT_EQ(CountWarnings(run, "ProRes frame cut short"), 0u) << run.describe();
    EXPECT_EQ(CountWarnings(run, "The buffer does not hold a ProRes frame."), 1u) << run.describe();
    EXPECT_EQ(run.warnings.size(), 2u) << run.describe();
}

TEST(DamagedClip, MaxErrorsDecidesWhetherTheBufferThatIsNotAFrameStopsThePipeline) {
    // max-errors=0: the first decoder error is fatal.
    const PipelineRun strict = RunPipeline(DamagedPipeline("max-errors=0"));
    ASSERT_FALSE(strict.errors.empty()) << strict.describe();
    EXPECT_EQ(strict.errors[0].source.rfind("vintreldec", 0), 0u) << strict.describe();
    EXPECT_EQ(strict.errors[0].text, "The buffer does not hold a ProRes frame.")
        << strict.describe();
    EXPECT_LE(strict.samples.size(), 3u) << strict.describe();
    // max-errors=1 tolerates it.
    const PipelineRun tolerant = RunPipeline(DamagedPipeline("max-errors=1"));
    EXPECT_TRUE(tolerant.eos) << tolerant.describe();
    EXPECT_TRUE(tolerant.errors.empty()) << tolerant.describe();
    EXPECT_EQ(tolerant.samples.size(), 4u) << tolerant.describe();
}

TEST(DamagedClip, DiscardCorruptedFramesDropsTheFramesDecodedInPart) {
    const PipelineRun run = RunPipeline(DamagedPipeline("discard-corrupted-frames=true"));
    EXPECT_TRUE(run.eos) << run.describe();
    ASSERT_EQ(run.samples.size(), 2u) << run.describe();
    for (GstSample* s : run.samples)
        EXPECT_FALSE(GST_BUFFER_FLAG_IS_SET(gst_sample_get_buffer(s), GST_BUFFER_FLAG_CORRUPTED));
}

// ---- Buffers that are not frames, through a harness ----

namespace {

struct Pushed {
    GstFlowReturn flow;
    GstBuffer* out;  // null when the element pushed nothing
};

class Harness {
public:
    explicit Harness(const std::string& properties = "") {
        h_ = gst_harness_new_parse(("vintreldec " + properties).c_str());
        gst_harness_set_src_caps_str(h_, "video/x-prores");
        gst_harness_set_sink_caps_str(h_, "video/x-raw,format={v216,AYUV64}");
    }
    ~Harness() { gst_harness_teardown(h_); }
    Pushed Push(const std::vector<uint8_t>& bytes) {
        GstBuffer* b =
            bytes.empty() ? gst_buffer_new() : gst_buffer_new_memdup(bytes.data(), bytes.size());
        GST_BUFFER_PTS(b) = pts_;
        GST_BUFFER_DURATION(b) = GST_SECOND / 25;
        pts_ += GST_SECOND / 25;
        const GstFlowReturn flow = gst_harness_push(h_, b);
        return {flow, gst_harness_try_pull(h_)};
    }
    GstCaps* Caps() { return gst_pad_get_current_caps(h_->sinkpad); }
    GstHarness* get() { return h_; }

private:
    GstHarness* h_;
    GstClockTime pts_ = 0;
};

// Compares a harness output with a direct decode in the element's default
// format for the frame's chroma.
::testing::AssertionResult OutputEquals(Harness& h, GstBuffer* out,
                                        const std::vector<uint8_t>& frame) {
    vintrel_frame_info info{};
    const int probed = vintrel_probe(frame.data(), frame.size(), &info);
    if (probed != VINTREL_OK && probed != VINTREL_TRUNCATED)
        return ::testing::AssertionFailure() << "the oracle's frame is not a frame";
    const OutputFormat& f =
        FormatNamed(info.chroma_format == VINTREL_CHROMA_444 ? "AYUV64" : "v216");
    const Direct d = DirectDecode(frame, f, RequestFor(f, 0));
    GstCaps* caps = h.Caps();
    GstSample* sample = gst_sample_new(out, caps, nullptr, nullptr);
    ::testing::AssertionResult r = SampleEquals(sample, d, f);
    gst_sample_unref(sample);
    gst_caps_unref(caps);
    return r;
}

std::vector<uint8_t> HeaderOnly(unsigned width, unsigned height, unsigned chroma) {
    std::vector<uint8_t> f(28, 0);
    f[3] = 28;
    f[4] = 'i', f[5] = 'c', f[6] = 'p', f[7] = 'f';
    f[9] = 20;
    f[16] = uint8_t(width >> 8), f[17] = uint8_t(width), f[18] = uint8_t(height >> 8),
    f[19] = uint8_t(height);
    f[20] = uint8_t(chroma << 6);
    return f;
}

}  // namespace

TEST(NotAFrame, EachIsDroppedWithTheDecoderErrorAndTheStreamGoesOn) {
    const Fixture& good = FixtureNamed("422hq_176x112");
    std::vector<uint8_t> noIdentifier = good.frame;
    noIdentifier[4] = 'x';
    std::vector<uint8_t> chroma1 = good.frame;
    chroma1[8 + 12] = uint8_t((chroma1[8 + 12] & 0x3f) | (1 << 6));
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"empty", {}},
        {"three bytes", {0, 0, 1}},
        {"no identifier", noIdentifier},
        {"chroma format 1", chroma1},
        {"width 0", Patched(good.frame, {{8, 0xff, 0}, {9, 0xff, 0}})},
        {"header alone", HeaderOnly(176, 112, 2)},
        {"random bytes", std::vector<uint8_t>(5000, 0x5a)},
        // A header that claims a picture far larger than its bytes could
        // index: nothing of it can decode, and nothing is allocated for it.
        {"65535 x 65535 in 36 bytes",
         [] {
             std::vector<uint8_t> f = HeaderOnly(65535, 65535, 3);
             f[3] = 36;
             f.resize(36, 0);
             f[28] = 8 << 3;
             return f;
         }()},
        // One with bytes enough for the slice table of such a picture: more
        // than GStreamer can describe.
        {"65535 x 65535 in 4.4 MB",
         [] {
             std::vector<uint8_t> f = HeaderOnly(65535, 65535, 3);
             const uint32_t n = 4400000;
             f.resize(n, 0);
             f[0] = uint8_t(n >> 24), f[1] = uint8_t(n >> 16), f[2] = uint8_t(n >> 8),
             f[3] = uint8_t(n);
             f[28] = 8 << 3;
             return f;
         }()},
    };
    Harness h;
    for (const auto& c : cases) {
        const auto t0 = std::chrono::steady_clock::now();
        const Pushed p = h.Push(c.second);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count();
        EXPECT_EQ(p.flow, GST_FLOW_OK) << c.first;
        EXPECT_EQ(p.out, nullptr) << c.first << ": the element pushed a frame";
        EXPECT_LT(ms, 1000.0) << c.first;
        if (p.out) gst_buffer_unref(p.out);
        // The stream goes on: a good frame after it decodes as always.
        const Pushed next = h.Push(good.frame);
        EXPECT_EQ(next.flow, GST_FLOW_OK) << "after " << c.first;
        ASSERT_NE(next.out, nullptr) << "after " << c.first;
        EXPECT_TRUE(OutputEquals(h, next.out, good.frame)) << "after " << c.first;
        gst_buffer_unref(next.out);
    }
}

// Damage in the slice data or a cut anywhere: the element pushes exactly
// what the library decodes of it (failed slices black), or nothing when no
// slice decodes; a frame after it decodes as always.
TEST(Damage, WhateverIsPushedIsTheLibrarysDecodeOfTheDamagedFrame) {
    std::mt19937 rng(26);
    Harness h;
    unsigned pushed = 0, partial = 0, dropped = 0;
    for (const Fixture& fx : Fixtures()) {
        vintrel_frame_info info{};
        ASSERT_EQ(vintrel_probe(fx.frame.data(), fx.frame.size(), &info), VINTREL_OK);
        const size_t dataStart = 8 + info.header_bytes;
        for (int k = 0; k < 24; ++k) {
            std::vector<uint8_t> bytes = fx.frame;
            switch (k % 3) {
                case 0:  // bytes flipped after the frame header
                    for (int n = 0; n < 1 + int(rng() % 8); ++n)
                        bytes[dataStart + rng() % (bytes.size() - dataStart)] ^=
                            uint8_t(1 + rng() % 255);
                    break;
                case 1:  // cut anywhere past the frame header
                    bytes.resize(dataStart + rng() % (bytes.size() - dataStart));
                    break;
                default:  // a run of zeros or ones
                {
                    const size_t at = dataStart + rng() % (bytes.size() - dataStart);
                    const size_t n = std::min(bytes.size() - at, size_t(1 + rng() % 400));
                    std::fill(bytes.begin() + long(at), bytes.begin() + long(at + n),
                              uint8_t(rng() % 2 ? 0xff : 0));
                    break;
                }
            }
            const OutputFormat& f = FormatNamed(fx.chroma == 444 ? "AYUV64" : "v216");
            const Direct d = DirectDecode(bytes, f, RequestFor(f, 0));
            const Pushed p = h.Push(bytes);
            EXPECT_EQ(p.flow, GST_FLOW_OK) << fx.name << " case " << k;
            if (d.status == VINTREL_OK || d.status == VINTREL_PARTIAL) {
                ++pushed;
                if (d.status == VINTREL_PARTIAL) ++partial;
                ASSERT_NE(p.out, nullptr)
                    << fx.name << " case " << k << ": " << vintrel_status_text(d.status);
                EXPECT_TRUE(OutputEquals(h, p.out, bytes)) << fx.name << " case " << k;
                EXPECT_EQ(GST_BUFFER_FLAG_IS_SET(p.out, GST_BUFFER_FLAG_CORRUPTED),
                          d.status == VINTREL_PARTIAL);
            } else {
                ++dropped;
                EXPECT_EQ(p.out, nullptr)
                    << fx.name << " case " << k << ": " << vintrel_status_text(d.status);
            }
            if (p.out) gst_buffer_unref(p.out);
        }
        const Pushed next = h.Push(fx.frame);
        ASSERT_NE(next.out, nullptr) << fx.name;
        EXPECT_TRUE(OutputEquals(h, next.out, fx.frame)) << fx.name;
        gst_buffer_unref(next.out);
    }
    // The cases must have reached all three outcomes.
    EXPECT_GT(partial, 10u);
    EXPECT_GT(pushed, partial);
    EXPECT_GT(dropped, 0u);
}

// Random headers and random bytes: no crash, no hang, and every frame pushed
// has the caps of its own header.
TEST(Damage, RandomHeadersAndBytesNeverCrashTheElement) {
    std::mt19937 rng(2026);
    Harness h("output-size=quarter");
    for (int k = 0; k < 400; ++k) {
        const Fixture& fx = Fixtures()[rng() % Fixtures().size()];
        std::vector<uint8_t> bytes = fx.frame;
        // Header bytes (sizes, chroma, interlace, alpha, colour, matrix
        // flags), leading words, or the picture header.
        for (int n = 0; n < 1 + int(rng() % 4); ++n)
            bytes[rng() % std::min<size_t>(bytes.size(), 48)] = uint8_t(rng());
        if (rng() % 4 == 0) bytes.resize(rng() % bytes.size());
        const Pushed p = h.Push(bytes);
        EXPECT_EQ(p.flow, GST_FLOW_OK) << "case " << k;
        if (p.out) {
            vintrel_frame_info info{};
            const int probed = vintrel_probe(bytes.data(), bytes.size(), &info);
            ASSERT_TRUE(probed == VINTREL_OK || probed == VINTREL_TRUNCATED) << "case " << k;
            GstCaps* caps = h.Caps();
            GstVideoInfo vi;
            ASSERT_TRUE(gst_video_info_from_caps(&vi, caps));
            EXPECT_EQ(unsigned(GST_VIDEO_INFO_WIDTH(&vi)), info.width >> 2) << "case " << k;
            EXPECT_EQ(unsigned(GST_VIDEO_INFO_HEIGHT(&vi)), info.height >> 2) << "case " << k;
            EXPECT_LE(GST_VIDEO_INFO_SIZE(&vi), gst_buffer_get_size(p.out));
            gst_caps_unref(caps);
            gst_buffer_unref(p.out);
        }
    }
}
