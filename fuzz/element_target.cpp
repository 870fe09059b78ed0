// SPDX-License-Identifier: BSD-2-Clause
// Fuzz target of the GStreamer element: any buffers, under any upstream and
// downstream caps and properties (element_input.h), pushed through vintreldec
// in a GstHarness, one frame at a time or three in flight, with the
// element's sources built into the target (a plugin registered in the
// process: no registry, no other plugin). Beside the sanitizers' checks: the
// element never returns an error flow but not-negotiated (downstream caps it
// cannot meet), and every buffer it pushes (seen on its source pad, after
// the caps it goes out with; frames in flight come out later than they went
// in) holds the whole picture its caps describe, of its own input frame's
// size at the reduction.
#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <vintrel/vintrel_c.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "element_input.h"

extern "C" gboolean gst_vintrel_dec_register(GstPlugin* plugin);

namespace {

const char* const kSizes[] = {"full", "half", "quarter", "eighth"};

gboolean RegisterPlugin(GstPlugin* plugin) { return gst_vintrel_dec_register(plugin); }

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz_vintreldec: %s\n", what);
        std::abort();
    }
}

std::string Properties(uint8_t element, uint8_t stream) {
    std::string p = std::string("vintreldec output-size=") + kSizes[element & 3];
    if (element & 4) p += " conceal=previous";
    if (element & 8) p += " reduced-alpha=false";
    if (element & 16) p += " argb-range=video";
    if (stream & 32)
        p += " frames-in-flight=3 max-threads=3";
    else
        p += (stream & 8) ? " max-threads=2" : " max-threads=1";
    return p;
}

void CheckOutput(GstCaps* caps, GstBuffer* out, const std::vector<uint8_t>& in, unsigned size) {
    Check(caps != nullptr, "output without caps");
    GstVideoInfo vi;
    Check(gst_video_info_from_caps(&vi, caps), "output caps are not video caps");
    Check(gst_buffer_get_size(out) >= GST_VIDEO_INFO_SIZE(&vi), "output buffer below its caps");
    vintrel_frame_info info{};
    const int probed = vintrel_probe(in.data(), in.size(), &info);
    Check(probed == VINTREL_OK || probed == VINTREL_TRUNCATED, "a frame out of a non-frame");
    Check(unsigned(GST_VIDEO_INFO_WIDTH(&vi)) == info.width >> size &&
              unsigned(GST_VIDEO_INFO_HEIGHT(&vi)) == info.height >> size,
          "output size is not the frame's at the reduction");
}

// What the element pushes, checked as it goes out: each buffer against the
// caps sent before it and the input of its timestamp (the inputs are 1/25 s
// apart from 0).
struct Outputs {
    const vintrel_fuzz::ElementInput* in = nullptr;
    unsigned size = 0;
    GstCaps* caps = nullptr;
};

GstPadProbeReturn OnOutput(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* o = static_cast<Outputs*>(data);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
        GstBuffer* out = GST_PAD_PROBE_INFO_BUFFER(info);
        Check(GST_BUFFER_PTS_IS_VALID(out), "output without a timestamp");
        const GstClockTime i = GST_BUFFER_PTS(out) / (GST_SECOND / 25);
        Check(i < o->in->buffers.size(), "output of no input");
        CheckOutput(o->caps, out, o->in->buffers[size_t(i)], o->size);
    } else if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_CAPS) {
        GstCaps* caps = nullptr;
        gst_event_parse_caps(GST_PAD_PROBE_INFO_EVENT(info), &caps);
        gst_caps_replace(&o->caps, caps);
    }
    return GST_PAD_PROBE_OK;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Nothing but this process's own plugin: no registry file, no scan.
    setenv("GST_REGISTRY_UPDATE", "no", 1);
    setenv("GST_PLUGIN_SYSTEM_PATH_1_0", "", 1);
    setenv("GST_PLUGIN_PATH_1_0", "", 1);
    setenv("GST_REGISTRY_1_0", "/dev/null", 1);
    gst_registry_fork_set_enabled(FALSE);
    gst_init(nullptr, nullptr);
    gst_plugin_register_static(GST_VERSION_MAJOR, GST_VERSION_MINOR, "vintrel",
                               "ProRes decoding with the Vintrel library", RegisterPlugin, "fuzz",
                               "BSD", "vintrel", "Vintrel", "Vintrel project");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const vintrel_fuzz::ElementInput in = vintrel_fuzz::ElementInput::Parse(data, size);
    if (in.buffers.empty()) return 0;
    constexpr size_t kDown = sizeof vintrel_fuzz::kDownstream / sizeof *vintrel_fuzz::kDownstream;
    constexpr size_t kUp = sizeof vintrel_fuzz::kUpstream / sizeof *vintrel_fuzz::kUpstream;
    const char* downstream = vintrel_fuzz::kDownstream[(in.element >> 5) % kDown];
    GstHarness* h = gst_harness_new_parse(Properties(in.element, in.stream).c_str());
    Outputs outputs;
    outputs.in = &in;
    outputs.size = in.element & 3;
    GstElement* dec = gst_harness_find_element(h, "vintreldec");
    GstPad* src = gst_element_get_static_pad(dec, "src");
    gst_pad_add_probe(
        src, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
        OnOutput, &outputs, nullptr);
    gst_object_unref(src);
    gst_object_unref(dec);
    gst_harness_set_sink_caps_str(h, downstream);
    gst_harness_set_src_caps_str(h, vintrel_fuzz::kUpstream[(in.stream & 7) % kUp]);
    GstClockTime pts = 0;
    for (size_t i = 0; i < in.buffers.size(); ++i) {
        if ((in.stream & 16) && i == in.buffers.size() / 2) {
            gst_harness_push_event(h, gst_event_new_flush_start());
            gst_harness_push_event(h, gst_event_new_flush_stop(TRUE));
            GstSegment segment;
            gst_segment_init(&segment, GST_FORMAT_TIME);
            gst_harness_push_event(h, gst_event_new_segment(&segment));
        }
        const std::vector<uint8_t>& b = in.buffers[i];
        GstBuffer* buf = b.empty() ? gst_buffer_new() : gst_buffer_new_memdup(b.data(), b.size());
        GST_BUFFER_PTS(buf) = pts;
        GST_BUFFER_DURATION(buf) = GST_SECOND / 25;
        pts += GST_SECOND / 25;
        const GstFlowReturn flow = gst_harness_push(h, buf);
        Check(flow == GST_FLOW_OK || flow == GST_FLOW_NOT_NEGOTIATED, "an error flow");
        while (GstBuffer* out = gst_harness_try_pull(h)) gst_buffer_unref(out);
    }
    gst_harness_push_event(h, gst_event_new_eos());
    gst_harness_teardown(h);
    if (outputs.caps) gst_caps_unref(outputs.caps);
    return 0;
}
