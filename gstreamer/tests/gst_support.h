/* SPDX-License-Identifier: BSD-2-Clause */
// What the element's tests share: the fixture frames, the clips made from
// them, pipelines run to their end, the library's direct decode of a frame
// (the oracle every output is compared with) and the comparison itself.
#ifndef VINTREL_GST_TESTS_SUPPORT_H
#define VINTREL_GST_TESTS_SUPPORT_H

#include <gtest/gtest.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <vintrel/vintrel_c.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vintrel_gst_test {

// ---- Frames ----

struct Fixture {
    std::string name;
    unsigned width = 0, height = 0, chroma = 0, alphaBits = 0, interlace = 0, profile = 0;
    std::vector<uint8_t> frame;
    const char* variant() const;  // qtmux's name of the profile
};
// Every frame of tests/data/fixtures/index.tsv.
const std::vector<Fixture>& Fixtures();
const Fixture& FixtureNamed(const std::string& name);

std::vector<uint8_t> ReadFile(const std::string& path);
std::string DataPath(const std::string& relative);

// A frame with header fields rewritten: the byte at frame offset 8 + `byte`
// of the frame header. Colour codes, the interlace mode and the rate and
// aspect codes change what the element negotiates, not the slice data.
struct HeaderPatch {
    unsigned byte, mask, value;  // header byte, bits to replace, their new value (already shifted)
};
std::vector<uint8_t> Patched(std::vector<uint8_t> frame,
                             std::initializer_list<HeaderPatch> patches);
HeaderPatch InterlaceMode(unsigned mode);
HeaderPatch AspectRatioCode(unsigned code);
HeaderPatch FrameRateCode(unsigned code);
HeaderPatch ColorPrimaries(unsigned code);
HeaderPatch TransferCharacteristic(unsigned code);
HeaderPatch MatrixCoefficients(unsigned code);

// The frame with the Y data of every `step`-th slice (from `first`) zeroed:
// those slices fail to decode, the others decode as before.
std::vector<uint8_t> WithFailedSlices(const std::vector<uint8_t>& frame, unsigned first,
                                      unsigned step, unsigned* failed = nullptr,
                                      unsigned* total = nullptr);

// ---- Clips ----

// The clips the tests decode, made once into `dir` (a ctest fixture runs
// `vintreldec_tests --make-clips DIR` before the tests).
bool MakeClips(const std::string& dir);
std::string ClipPath(const std::string& name);  // <clip dir>/<name>.mov
// What each clip holds, sample by sample: the bytes qtmux stored.
struct ClipSpec {
    std::string name, variant;
    std::vector<std::vector<uint8_t>> samples;
};
const std::vector<ClipSpec>& Clips();
const ClipSpec& ClipNamed(const std::string& name);

// ---- Pipelines ----

struct Message {
    GstMessageType type;
    std::string source, text, debug;
};

// A pipeline run to its end (EOS, an error, or a timeout), with every sample
// its appsink "out" received and every warning and error posted.
struct PipelineRun {
    std::vector<GstSample*> samples;
    std::vector<Message> warnings, errors;
    // The format of every caps event vintreldec sent downstream, in order.
    std::vector<std::string> decoderFormats;
    // The stats property of the element named "dec", at the end of the run.
    std::string decoderStats;
    bool eos = false;
    PipelineRun() = default;
    PipelineRun(const PipelineRun&) = delete;
    PipelineRun& operator=(const PipelineRun&) = delete;
    PipelineRun(PipelineRun&& o) noexcept;
    ~PipelineRun();
    std::string describe() const;  // the messages, for failure output
};
// `description` is a gst-launch line with an appsink named "out".
PipelineRun RunPipeline(const std::string& description);
// The factory names of every element inside a bin, recursively, as a
// decodebin-style pipeline built them (collected while it runs).
PipelineRun RunPipelineCollectingFactories(const std::string& description,
                                           std::vector<std::string>& factories);

// ---- The oracle ----

// An output format and the request that decodes into it, as the element is
// documented to make it. The packed layouts: 16 bits for v216, AYUV64 and
// ARGB64, 8 bits for the others; Y'CbCr codings that allow deep reduced
// sizes for the deep Y'CbCr formats. The other formats: the library's format
// of the same name, R'G'B' in the range of argb-range.
struct OutputFormat {
    GstVideoFormat format;
    const char* name;
    unsigned chroma;  // the frames it serves: 422, 444, or 0 for both
    unsigned bits;    // of its samples
    bool rgb;
    uint32_t library;  // VINTREL_FORMAT_*
    bool serves(unsigned frameChroma) const { return chroma == 0 || chroma == frameChroma; }
};
const std::vector<OutputFormat>& OutputFormats();  // every format of the element
const OutputFormat& FormatNamed(const std::string& name);
// The packed layouts' request; the other formats take its size, path,
// threads, reduced_alpha and (VINTREL_CODING_VIDEO_RANGE_ARGB) the range.
vintrel_request RequestFor(const OutputFormat& f, unsigned size, bool videoRangeArgb = false,
                           bool reducedAlpha = true, unsigned path = VINTREL_PATH_AUTO);

// The library's decode of one frame as the element asks for it, through a
// decoder context: failed slices opaque black, a cut frame decoded from the
// bytes it has, the packed layout's last pixel pair whole at an odd 4:2:2
// width; each plane in rows of its smallest pitch (GStreamer's rows: whole
// pixel groups), the picture geometry.width x geometry.height; the rows an
// interlace mode 3 frame leaves (the library writes its even rows) black as
// GStreamer packs black pixels into the format.
struct DirectPlane {
    std::vector<uint8_t> bytes;
    uint32_t pitch = 0, rows = 0;
    uint32_t readBytes = 0;  // of each row, what GStreamer reads (v210: its groups of 6 pixels)
};
struct Direct {
    // The element does not offer the picture in this format: an interlaced
    // 4:2:0 picture whose chroma rows are odd, of which the library writes
    // one chroma row fewer for the bottom field than GStreamer reads.
    bool unavailable = false;
    int status = -1;
    vintrel_frame_result result{};
    vintrel_geometry geometry{};  // min_row_bytes: the first plane's pitch
    std::vector<DirectPlane> planes;
};
Direct DirectDecode(const std::vector<uint8_t>& frame, const OutputFormat& f,
                    const vintrel_request& request);

// Compares a sample with the direct decode: caps size and format, then every
// byte GStreamer reads of every row of every plane (at the buffer's strides:
// its video meta's when it has one).
::testing::AssertionResult SampleEquals(GstSample* sample, const Direct& expected,
                                        const OutputFormat& f, bool videoRangeArgb = false);
::testing::AssertionResult BufferEquals(GstBuffer* buffer, const GstVideoInfo& info,
                                        const Direct& expected, const OutputFormat& f);

// The caps of a sample, parsed.
GstVideoInfo InfoOf(GstSample* sample);

// playbin on a clip of Clips(), its video going to an appsink that takes
// v216 (so that nothing converts), set to PAUSED and prerolled; vintreldec
// gets frames-in-flight=framesInFlight (below 0: the element's default).
// `pipeline` is null when it does not preroll; the caller sets it to NULL
// and unrefs it.
struct PausedPlaybin {
    GstElement* pipeline = nullptr;
    GstElement* sink = nullptr;
};
PausedPlaybin PausedPlaybinToV216(const std::string& clip, int framesInFlight = -1);

}  // namespace vintrel_gst_test

#endif
