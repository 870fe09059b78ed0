// SPDX-License-Identifier: BSD-2-Clause
// Pipeline benchmark: filesrc ! qtdemux ! vintreldec ! fakesink sync=false on
// clips of the bench frames, one thread (max-threads=1) and all cores, beside
// the library's direct decode of the same frame into a buffer of the same
// layout (the element's default format, GStreamer's pitch).
//
//   vintrel_gst_bench [--frames N] [--runs R] [--only NAME] [--frames-in-flight K]
//                     [--pipelines] [--formats] [--varied]
//
// The clips (N copies of each frame; with --varied the frame's eight
// slice-shuffled copies in turn, bench/varied_frames.h, so that the decoder
// meets new bytes every frame as in a real clip) are made in the build tree. The
// pipelines' vintreldec decodes K frames at once (frames-in-flight; without
// the option, the element's default); the harness measurements push one
// frame and take its output before the next, so they run one frame at a time
// (a harness is a live source to the element, whose default is then 1).
// --pipelines measures the pipelines alone.
//   direct decode, element, element / direct: R x N times one frame pushed
//       through vintreldec in a harness (its chain to its pushed output: the
//       element's whole cost), one direct vintrel_decode of the frame's bytes
//       right after, and one of a new copy of them (every frame a demuxer
//       hands on is new memory, which the decoding threads have not read);
//       the medians of each and of the ratios (taking them together keeps a
//       shared machine's drifting load out of the comparison);
//   pipeline: time per frame between the first and the last buffer at the
//       sink (medians of R runs) and frames per second, also counting
//       start-up; then the same with a queue after qtdemux (reading and
//       demuxing in a thread of their own), and the pipeline without the
//       decoder (what reading and demuxing cost).
// Then the output formats (--formats: those alone): R x N times one frame
// pushed through a harness around vintreldec and what follows it, the median
// time from push to pushed output, for the default format, BGRA, 10-bit
// planar, I420 and v210 as downstream asks for them (a capsfilter), against
// the default and the 8-bit packed format turned into BGRA by videoconvert
// (one thread, as videoconvert runs by default, and n-threads=0: every
// core).
#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <unistd.h>
#include <gst/video/video.h>
#include <vintrel/vintrel_c.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "clip_writer.h"
#include "varied_frames.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<unsigned char> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty()      ? 0
           : v.size() % 2 ? v[v.size() / 2]
                          : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double LoadAverage() {
    double l[1] = {0};
    return getloadavg(l, 1) == 1 ? l[0] : -1;
}

// Milliseconds per frame (the median) of `frames` direct decodes into one
// buffer of the element's layout.
double DirectMs(const std::vector<unsigned char>& frame, const vintrel_frame_info& info,
                unsigned threads, int frames, std::vector<unsigned char>& buffer) {
    vintrel_request r{};
    r.bits_per_sample = 16;
    r.threads = threads;
    GstVideoInfo vi;
    gst_video_info_set_format(
        &vi,
        info.chroma_format == VINTREL_CHROMA_444 ? GST_VIDEO_FORMAT_AYUV64 : GST_VIDEO_FORMAT_v216,
        info.width, info.height);
    buffer.resize(GST_VIDEO_INFO_SIZE(&vi));
    std::vector<double> each;
    for (int i = 0; i < frames; ++i) {
        const auto t0 = Clock::now();
        if (vintrel_decode(frame.data(), frame.size(), &r, buffer.data(), buffer.size(),
                           GST_VIDEO_INFO_PLANE_STRIDE(&vi, 0), nullptr) != VINTREL_OK) {
            std::fprintf(stderr, "direct decode failed\n");
            std::exit(1);
        }
        each.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    return Median(each);
}

// The element's cost against the direct decode, robust to a shared machine's
// drifting load: `pairs` times, one frame pushed through vintreldec in a
// harness (chain to pushed output; its input a new copy of the frame, as a
// demuxer hands every frame in new memory), then one direct decode of the
// frame's bytes as they stand (in the caches of the threads that decoded
// them before), then one direct decode of a new copy of them, each right
// after the other. Gives the medians of the three and of the ratios.
struct Paired {
    double elementMs = 0, directMs = 0, copyMs = 0, ratio = 0, copyRatio = 0;
};

Paired PairedTimes(const std::vector<unsigned char>& frame, const vintrel_frame_info& info,
                   unsigned threads, int pairs, std::vector<unsigned char>& buffer) {
    GstHarness* h =
        gst_harness_new_parse(("vintreldec max-threads=" + std::to_string(threads)).c_str());
    gst_harness_set_src_caps_str(h, "video/x-prores");
    std::vector<double> element, direct, copied, ratio, copyRatio;
    for (int i = -2; i < pairs; ++i) {  // two to negotiate and fill the pool
        GstBuffer* in = gst_buffer_new_memdup(frame.data(), frame.size());
        GST_BUFFER_PTS(in) = GstClockTime(i + 2) * GST_SECOND / 25;
        const auto t0 = Clock::now();
        if (gst_harness_push(h, in) != GST_FLOW_OK) {
            std::fprintf(stderr, "harness push failed\n");
            std::exit(1);
        }
        const double e = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        gst_buffer_unref(gst_harness_pull(h));
        const double d = DirectMs(frame, info, threads, 1, buffer);
        const std::vector<unsigned char> copy(frame);
        const double c = DirectMs(copy, info, threads, 1, buffer);
        if (i < 0) continue;
        element.push_back(e);
        direct.push_back(d);
        copied.push_back(c);
        ratio.push_back(e / d);
        copyRatio.push_back(e / c);
    }
    gst_harness_teardown(h);
    return {Median(element), Median(direct), Median(copied), Median(ratio), Median(copyRatio)};
}

struct PipelineTimes {
    double perFrameMs = 0;  // between the first and the last buffer at the sink
    double elementMs = 0;   // median time from a frame entering vintreldec to its output leaving it
    double wallMs = 0;      // from PLAYING to EOS
    int buffers = 0;
};

GstPadProbeReturn OnBuffer(GstPad*, GstPadProbeInfo*, gpointer data) {
    auto* stamps = static_cast<std::vector<Clock::time_point>*>(data);
    stamps->push_back(Clock::now());
    return GST_PAD_PROBE_OK;
}

void Stamp(GstElement* bin, const char* element, const char* pad,
           std::vector<Clock::time_point>* stamps) {
    GstElement* e = gst_bin_get_by_name(GST_BIN(bin), element);
    if (!e) return;
    GstPad* p = gst_element_get_static_pad(e, pad);
    gst_pad_add_probe(p, GST_PAD_PROBE_TYPE_BUFFER, OnBuffer, stamps, nullptr);
    gst_object_unref(p);
    gst_object_unref(e);
}

PipelineTimes RunPipeline(const std::string& description) {
    PipelineTimes t;
    GError* err = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &err);
    if (!pipeline || err) {
        std::fprintf(stderr, "%s: %s\n", description.c_str(), err ? err->message : "no pipeline");
        std::exit(1);
    }
    std::vector<Clock::time_point> stamps, in, out;
    stamps.reserve(4096), in.reserve(4096), out.reserve(4096);
    Stamp(pipeline, "sink", "sink", &stamps);
    Stamp(pipeline, "dec", "sink", &in);
    Stamp(pipeline, "dec", "src", &out);
    GstBus* bus = gst_element_get_bus(pipeline);
    const auto t0 = Clock::now();
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstMessage* msg = gst_bus_timed_pop_filtered(
        bus, 600 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const auto t1 = Clock::now();
    if (!msg || GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR) {
        std::fprintf(stderr, "%s: did not reach its end\n", description.c_str());
        std::exit(1);
    }
    gst_message_unref(msg);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    t.wallMs = std::chrono::duration<double, std::milli>(t1 - t0).count();
    t.buffers = int(stamps.size());
    if (stamps.size() > 1)
        t.perFrameMs =
            std::chrono::duration<double, std::milli>(stamps.back() - stamps.front()).count() /
            double(stamps.size() - 1);
    if (!in.empty() && in.size() == out.size()) {
        std::vector<double> each;
        for (size_t i = 1; i < in.size(); ++i)  // the first frame negotiates
            each.push_back(std::chrono::duration<double, std::milli>(out[i] - in[i]).count());
        t.elementMs = Median(each);
    }
    gst_object_unref(bus);
    gst_object_unref(pipeline);
    return t;
}

// The median milliseconds per frame of `count` pushes of the frame through a
// harness around `chain` (after two that negotiate and fill the pools), the
// time from the push to the output pushed at the harness; negative when the
// chain does not negotiate (a format the frame does not decode to). `format`
// gets the format vintreldec negotiated.
double ChainMs(const std::vector<unsigned char>& frame, const std::string& chain, int count,
               std::string* format = nullptr) {
    GstHarness* h = gst_harness_new_parse(chain.c_str());
    gst_harness_set_src_caps_str(h, "video/x-prores");
    GstElement* dec = gst_harness_find_element(h, "vintreldec");
    std::vector<double> each;
    for (int i = -2; i < count; ++i) {
        GstBuffer* in = gst_buffer_new_memdup(frame.data(), frame.size());
        GST_BUFFER_PTS(in) = GstClockTime(i + 2) * GST_SECOND / 25;
        const auto t0 = Clock::now();
        if (gst_harness_push(h, in) != GST_FLOW_OK) break;
        GstBuffer* out = gst_harness_try_pull(h);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (!out) break;
        gst_buffer_unref(out);
        if (i >= 0) each.push_back(ms);
    }
    if (format && dec) {
        GstPad* src = gst_element_get_static_pad(dec, "src");
        GstCaps* caps = gst_pad_get_current_caps(src);
        const gchar* name =
            caps ? gst_structure_get_string(gst_caps_get_structure(caps, 0), "format") : nullptr;
        *format = name ? name : "";
        if (caps) gst_caps_unref(caps);
        gst_object_unref(src);
    }
    if (dec) gst_object_unref(dec);
    gst_harness_teardown(h);
    return int(each.size()) == count ? Median(each) : -1;
}

void PrintFormatTable(const std::vector<std::pair<std::string, std::vector<unsigned char>>>& frames,
                      int count) {
    std::printf(
        "\nOutput formats through the element (a capsfilter asks for each), and videoconvert "
        "making BGRA of the element's default (v216 / AYUV64) and 8-bit packed (UYVY / AYUV) "
        "formats, on one thread (videoconvert's default) and on every core (n-threads=0). Times in "
        "ms per frame (push to output, median of %d); the format vintreldec negotiated in "
        "brackets.\n\n",
        count);
    std::printf(
        "| frame | threads | default | BGRA | 10-bit planar | I420 | v210 | default ! videoconvert "
        "! BGRA | the same, n-threads=0 | 8-bit packed ! videoconvert ! BGRA | the same, "
        "n-threads=0 | BGRA against default ! videoconvert | against n-threads=0 |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    auto cell = [](double ms, const std::string& format) {
        char text[64];
        if (ms < 0)
            std::snprintf(text, sizeof text, "-");
        else
            std::snprintf(text, sizeof text, "%.2f (%s)", ms, format.c_str());
        return std::string(text);
    };
    for (const auto& named : frames) {
        const std::vector<unsigned char>& frame = named.second;
        vintrel_frame_info info{};
        vintrel_probe(frame.data(), frame.size(), &info);
        const bool is444 = info.chroma_format == VINTREL_CHROMA_444;
        const std::string caps = " ! capsfilter caps=video/x-raw,format=";
        const std::string deep = caps + (is444 ? "AYUV64" : "v216");
        const std::string eight = caps + (is444 ? "AYUV" : "UYVY");
        const std::string toBGRA = caps + "BGRA";
        for (unsigned threads : {1u, 0u}) {
            const std::string dec = "vintreldec max-threads=" + std::to_string(threads);
            const std::string chains[] = {
                dec,
                dec + toBGRA,
                dec + caps + (is444 ? "Y444_10LE" : "I422_10LE"),
                dec + caps + "I420",
                dec + caps + "v210",
                dec + deep + " ! videoconvert" + toBGRA,
                dec + deep + " ! videoconvert n-threads=0" + toBGRA,
                dec + eight + " ! videoconvert" + toBGRA,
                dec + eight + " ! videoconvert n-threads=0" + toBGRA,
            };
            std::string f[9];
            double ms[9];
            for (int i = 0; i < 9; ++i) ms[i] = ChainMs(frame, chains[i], count, &f[i]);
            std::printf("| %s | %s |", named.first.c_str(), threads == 1 ? "1" : "all");
            for (int i = 0; i < 9; ++i) std::printf(" %s |", cell(ms[i], f[i]).c_str());
            std::printf(" %.1fx | %.1fx |\n", ms[1] > 0 ? ms[5] / ms[1] : 0.0,
                        ms[1] > 0 ? ms[6] / ms[1] : 0.0);
            std::fflush(stdout);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The build tree's plugin, with a registry of the build tree's own.
    setenv("GST_PLUGIN_PATH", VINTREL_GST_PLUGIN_DIR, 1);
    setenv("GST_REGISTRY", VINTREL_GST_BENCH_DIR "/registry.bin", 1);
    gst_init(&argc, &argv);
    int frames = 24, runs = 5, inFlight = -1;
    std::string only;
    bool formatsOnly = false, pipelinesOnly = false, varied = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--frames" && i + 1 < argc)
            frames = std::max(2, std::atoi(argv[++i]));
        else if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--only" && i + 1 < argc)
            only = argv[++i];
        else if (a == "--frames-in-flight" && i + 1 < argc)
            inFlight = std::max(0, std::atoi(argv[++i]));
        else if (a == "--formats")
            formatsOnly = true;
        else if (a == "--pipelines")
            pipelinesOnly = true;
        else if (a == "--varied")
            varied = true;
        else {
            std::fprintf(stderr,
                         "usage: vintrel_gst_bench [--frames N] [--runs R] [--only NAME] "
                         "[--frames-in-flight K] [--pipelines] [--formats] [--varied]\n");
            return 2;
        }
    }
    if (!gst_element_factory_find("vintreldec")) {
        std::fprintf(stderr, "vintreldec not found in %s\n", VINTREL_GST_PLUGIN_DIR);
        return 1;
    }
    const char* names[] = {"422hq_3840x2160", "4444a16_1920x1080", "422proxy_1920x1080",
                           "422lt_1920x1080"};
    const char* variants[] = {"hq", "4444", "proxy", "lt"};

    std::printf(
        "vintrel %s, %d frames per clip, %d runs, %ld hardware threads, load average %.1f at the "
        "start\n",
        vintrel_version(), frames, runs, sysconf(_SC_NPROCESSORS_ONLN), LoadAverage());
    if (varied) std::printf("Clips: eight slice-shuffled copies of each frame in turn\n");
    const std::string inFlightProperty =
        inFlight < 0 ? "" : " frames-in-flight=" + std::to_string(inFlight);
    if (inFlight < 0)
        std::printf("Pipelines: frames-in-flight as the element's default\n");
    else
        std::printf("Pipelines: frames-in-flight=%d%s\n", inFlight,
                    inFlight == 0 ? " (the element chooses)" : "");
    std::vector<std::pair<std::string, std::vector<unsigned char>>> chosen;
    for (const char* name : names)
        if (only.empty() || only == name)
            chosen.emplace_back(
                name, ReadFile(std::string(VINTREL_BENCH_FRAMES) + "/" + name + ".prores"));
    if (formatsOnly) {
        PrintFormatTable(chosen, runs * frames);
        std::printf("\nload average %.1f at the end\n", LoadAverage());
        return 0;
    }
    std::printf(
        "Output: the element's default format (v216 or AYUV64), full size, path auto. Times in ms "
        "per "
        "frame.\n\n");
    std::printf(
        "| frame | threads | direct decode | element | element / direct | direct, new copy of the "
        "frame | "
        "element / that | pipeline | fps (with start-up) | fps with a queue | without the decoder "
        "|\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (size_t k = 0; k < sizeof names / sizeof *names; ++k) {
        if (!only.empty() && only != names[k]) continue;
        const std::vector<unsigned char> frame =
            ReadFile(std::string(VINTREL_BENCH_FRAMES) + "/" + names[k] + ".prores");
        vintrel_frame_info info{};
        if (vintrel_probe(frame.data(), frame.size(), &info) != VINTREL_OK) {
            std::fprintf(stderr, "%s: not a frame\n", names[k]);
            return 1;
        }
        const std::string clip = std::string(VINTREL_GST_BENCH_DIR) + "/" + names[k] + ".mov";
        const std::vector<vintrel_bench::FrameBytes> copies =
            vintrel_bench::ShuffledCopies(frame, varied ? 8 : 1);
        std::vector<vintrel_clip_sample> samples;
        for (size_t i = 0; i < size_t(frames); ++i) {
            const vintrel_bench::FrameBytes& copy = copies[i % copies.size()];
            samples.push_back(vintrel_clip_sample{copy.data(), copy.size()});
        }
        char error[512];
        if (vintrel_write_clip(clip.c_str(), variants[k], info.width, info.height, 25, 1, 0, 0,
                               samples.data(), samples.size(), error, sizeof error) != 0) {
            std::fprintf(stderr, "%s\n", error);
            return 1;
        }
        std::vector<unsigned char> buffer;
        for (unsigned threads : {1u, 0u}) {
            const std::string t = std::to_string(threads);
            const std::string decode = "filesrc location=" + clip +
                                       " ! qtdemux ! vintreldec max-threads=" + t +
                                       inFlightProperty + " ! fakesink name=sink sync=false";
            const std::string withQueue = "filesrc location=" + clip +
                                          " ! qtdemux ! queue ! vintreldec max-threads=" + t +
                                          inFlightProperty + " ! fakesink name=sink sync=false";
            const std::string alone =
                "filesrc location=" + clip + " ! qtdemux ! fakesink name=sink sync=false";
            const Paired paired =
                pipelinesOnly ? Paired{} : PairedTimes(frame, info, threads, runs * frames, buffer);
            std::vector<double> pipeline, fps, queued, demux;
            RunPipeline(decode);  // warm
            for (int r = 0; r < runs; ++r) {
                const PipelineTimes p = RunPipeline(decode), q = RunPipeline(withQueue),
                                    d = RunPipeline(alone);
                if (p.buffers != frames || q.buffers != frames || d.buffers != frames) {
                    std::fprintf(stderr, "%s: a pipeline lost buffers\n", names[k]);
                    return 1;
                }
                pipeline.push_back(p.perFrameMs);
                fps.push_back(1000.0 * frames / p.wallMs);
                queued.push_back(q.perFrameMs);
                demux.push_back(d.perFrameMs);
            }
            char harness[128] = "- | - | - | - | -";
            if (!pipelinesOnly)
                std::snprintf(harness, sizeof harness, "%.2f | %.2f | %.3f | %.2f | %.3f",
                              paired.directMs, paired.elementMs, paired.ratio, paired.copyMs,
                              paired.copyRatio);
            std::printf("| %s | %s | %s | %.2f | %.0f (%.0f) | %.0f | %.2f |\n", names[k],
                        threads == 1 ? "1" : "all", harness, Median(pipeline),
                        1000.0 / Median(pipeline), Median(fps), 1000.0 / Median(queued),
                        Median(demux));
            std::fflush(stdout);
        }
    }
    if (!pipelinesOnly) PrintFormatTable(chosen, runs * frames);
    std::printf("\nload average %.1f at the end\n", LoadAverage());
    return 0;
}
