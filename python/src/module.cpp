// SPDX-License-Identifier: BSD-2-Clause
// vintrel._vintrel: the library's probe and decode for Python, decoding into
// numpy arrays (allocated here or given by the caller) with the GIL released.
//
// The output formats are GStreamer's names, one name one layout, in one
// table (kFormats): a format is a row there. Everything the binding asks of
// the library goes through two functions, outputLayout() and decodeFrame(),
// the decode on a decoder context (vintrel_decode_frame).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <vintrel/decoder.hpp>
#include <vintrel/vintrel_c.h>

namespace py = pybind11;

namespace {

// ---- The output formats ----

enum class Kind { YCbCr, Rgb };

// One plane's numpy array: (rows, columns, channels), rows and columns the
// library's (its layout's rows, and the plane's smallest pitch in samples);
// channels 0 is a two-dimensional plane. black: each channel's value in an
// opaque black pixel (v210: its two words, which repeat along a row).
struct PlaneShape {
    uint32_t channels;
    uint32_t black[4];
};

struct Format {
    const char* name;         // GStreamer's name for the layout
    uint32_t library_format;  // VINTREL_FORMAT_*
    uint32_t chroma;          // the frames it is for; 0: any
    bool needs_alpha;         // only frames with alpha (the library refuses the others)
    Kind kind;                // Y'CbCr or RGB samples
    uint32_t bits;            // bits per sample (of the packed format: asked of the library)
    uint32_t sample_bytes;    // 1 (uint8), 2 (uint16) or 4 (uint32 words), native-endian
    bool is_default;          // the format of format=None for frames of `chroma`
    const char* layout;
    uint32_t plane_count;
    PlaneShape planes[4];
};

// One row per format. The packed rows pass the library a coding and a depth;
// the others a format of their own, which the library refuses for frames it
// does not fit (VINTREL_REFUSED_FORMAT). The binding refuses a packed Y'CbCr
// format of the other chroma itself (the library would give the frame's own
// layout); the library refuses packed RGB of 4:2:2 frames with its own
// status.
const Format kFormats[] = {
    // The packed layouts.
    {"UYVY",
     VINTREL_FORMAT_PACKED,
     VINTREL_CHROMA_422,
     false,
     Kind::YCbCr,
     8,
     1,
     false,
     "(H, W, 2) uint8: [..., 0] Cb on even and Cr on odd columns, [..., 1] Y'",
     1,
     {{2, {128, 16}}}},
    {"v216",
     VINTREL_FORMAT_PACKED,
     VINTREL_CHROMA_422,
     false,
     Kind::YCbCr,
     16,
     2,
     true,
     "(H, W, 2) uint16: [..., 0] Cb on even and Cr on odd columns, [..., 1] Y'",
     1,
     {{2, {32768, 4096}}}},
    {"AYUV",
     VINTREL_FORMAT_PACKED,
     VINTREL_CHROMA_444,
     false,
     Kind::YCbCr,
     8,
     1,
     false,
     "(H, W, 4) uint8: A, Y', Cb, Cr",
     1,
     {{4, {255, 16, 128, 128}}}},
    {"AYUV64",
     VINTREL_FORMAT_PACKED,
     VINTREL_CHROMA_444,
     false,
     Kind::YCbCr,
     16,
     2,
     true,
     "(H, W, 4) uint16: A, Y', Cb, Cr",
     1,
     {{4, {65535, 4096, 32768, 32768}}}},
    {"ARGB",
     VINTREL_FORMAT_PACKED,
     VINTREL_CHROMA_444,
     false,
     Kind::Rgb,
     8,
     1,
     false,
     "(H, W, 4) uint8: A, R, G, B",
     1,
     {{4, {255, 0, 0, 0}}}},
    {"ARGB64",
     VINTREL_FORMAT_PACKED,
     VINTREL_CHROMA_444,
     false,
     Kind::Rgb,
     16,
     2,
     false,
     "(H, W, 4) uint16: A, R, G, B",
     1,
     {{4, {65535, 0, 0, 0}}}},

    // R'G'B' of every frame (4:2:2 chroma upsampled by the library).
    {"BGRA",
     VINTREL_FORMAT_BGRA,
     0,
     false,
     Kind::Rgb,
     8,
     1,
     false,
     "(H, W, 4) uint8: B, G, R, A",
     1,
     {{4, {0, 0, 0, 255}}}},
    {"RGBA",
     VINTREL_FORMAT_RGBA,
     0,
     false,
     Kind::Rgb,
     8,
     1,
     false,
     "(H, W, 4) uint8: R, G, B, A",
     1,
     {{4, {0, 0, 0, 255}}}},
    {"BGRx",
     VINTREL_FORMAT_BGRX,
     0,
     false,
     Kind::Rgb,
     8,
     1,
     false,
     "(H, W, 4) uint8: B, G, R, 255",
     1,
     {{4, {0, 0, 0, 255}}}},
    {"RGBx",
     VINTREL_FORMAT_RGBX,
     0,
     false,
     Kind::Rgb,
     8,
     1,
     false,
     "(H, W, 4) uint8: R, G, B, 255",
     1,
     {{4, {0, 0, 0, 255}}}},
    {"RGBA64_LE",
     VINTREL_FORMAT_RGBA64_LE,
     0,
     false,
     Kind::Rgb,
     16,
     2,
     false,
     "(H, W, 4) uint16: R, G, B, A",
     1,
     {{4, {0, 0, 0, 65535}}}},
    {"BGRA64_LE",
     VINTREL_FORMAT_BGRA64_LE,
     0,
     false,
     Kind::Rgb,
     16,
     2,
     false,
     "(H, W, 4) uint16: B, G, R, A",
     1,
     {{4, {0, 0, 0, 65535}}}},

    // Planar Y'CbCr at the frame's chroma: a tuple of (rows, columns) planes.
    {"Y42B",
     VINTREL_FORMAT_Y42B,
     VINTREL_CHROMA_422,
     false,
     Kind::YCbCr,
     8,
     1,
     false,
     "(Y' (H, W), Cb (H, (W+1)//2), Cr (H, (W+1)//2)) uint8",
     3,
     {{0, {16}}, {0, {128}}, {0, {128}}}},
    {"Y444",
     VINTREL_FORMAT_Y444,
     VINTREL_CHROMA_444,
     false,
     Kind::YCbCr,
     8,
     1,
     false,
     "(Y', Cb, Cr) each (H, W) uint8",
     3,
     {{0, {16}}, {0, {128}}, {0, {128}}}},
    {"I422_10LE",
     VINTREL_FORMAT_I422_10LE,
     VINTREL_CHROMA_422,
     false,
     Kind::YCbCr,
     10,
     2,
     false,
     "(Y' (H, W), Cb (H, (W+1)//2), Cr (H, (W+1)//2)) uint16, 10-bit",
     3,
     {{0, {64}}, {0, {512}}, {0, {512}}}},
    {"Y444_10LE",
     VINTREL_FORMAT_Y444_10LE,
     VINTREL_CHROMA_444,
     false,
     Kind::YCbCr,
     10,
     2,
     false,
     "(Y', Cb, Cr) each (H, W) uint16, 10-bit",
     3,
     {{0, {64}}, {0, {512}}, {0, {512}}}},
    {"I422_12LE",
     VINTREL_FORMAT_I422_12LE,
     VINTREL_CHROMA_422,
     false,
     Kind::YCbCr,
     12,
     2,
     false,
     "(Y' (H, W), Cb (H, (W+1)//2), Cr (H, (W+1)//2)) uint16, 12-bit",
     3,
     {{0, {256}}, {0, {2048}}, {0, {2048}}}},
    {"Y444_12LE",
     VINTREL_FORMAT_Y444_12LE,
     VINTREL_CHROMA_444,
     false,
     Kind::YCbCr,
     12,
     2,
     false,
     "(Y', Cb, Cr) each (H, W) uint16, 12-bit",
     3,
     {{0, {256}}, {0, {2048}}, {0, {2048}}}},
    {"Y444_16LE",
     VINTREL_FORMAT_Y444_16LE,
     VINTREL_CHROMA_444,
     false,
     Kind::YCbCr,
     16,
     2,
     false,
     "(Y', Cb, Cr) each (H, W) uint16",
     3,
     {{0, {4096}}, {0, {32768}}, {0, {32768}}}},
    {"A444_10LE",
     VINTREL_FORMAT_A444_10LE,
     VINTREL_CHROMA_444,
     true,
     Kind::YCbCr,
     10,
     2,
     false,
     "(Y', Cb, Cr, A) each (H, W) uint16, 10-bit",
     4,
     {{0, {64}}, {0, {512}}, {0, {512}}, {0, {1023}}}},

    // 4:2:0 of 4:2:2 frames.
    {"I420",
     VINTREL_FORMAT_I420,
     VINTREL_CHROMA_422,
     false,
     Kind::YCbCr,
     8,
     1,
     false,
     "(Y' (H, W), Cb ((H+1)//2, (W+1)//2), Cr ((H+1)//2, (W+1)//2)) uint8",
     3,
     {{0, {16}}, {0, {128}}, {0, {128}}}},
    {"NV12",
     VINTREL_FORMAT_NV12,
     VINTREL_CHROMA_422,
     false,
     Kind::YCbCr,
     8,
     1,
     false,
     "(Y' (H, W), CbCr ((H+1)//2, (W+1)//2, 2)) uint8",
     2,
     {{0, {16}}, {2, {128, 128}}}},
    {"I420_10LE",
     VINTREL_FORMAT_I420_10LE,
     VINTREL_CHROMA_422,
     false,
     Kind::YCbCr,
     10,
     2,
     false,
     "(Y' (H, W), Cb ((H+1)//2, (W+1)//2), Cr ((H+1)//2, (W+1)//2)) uint16, 10-bit",
     3,
     {{0, {64}}, {0, {512}}, {0, {512}}}},
    {"P010_10LE",
     VINTREL_FORMAT_P010_10LE,
     VINTREL_CHROMA_422,
     false,
     Kind::YCbCr,
     10,
     2,
     false,
     "(Y' (H, W), CbCr ((H+1)//2, (W+1)//2, 2)) uint16, 10 bits in the high bits",
     2,
     {{0, {4096}}, {2, {32768, 32768}}}},

    // 10-bit 4:2:2 as SDI cards take it: a row of little-endian words, three
    // 10-bit samples to a word, 6 pixels in 4 words, padded to 128 bytes.
    {"v210",
     VINTREL_FORMAT_V210,
     VINTREL_CHROMA_422,
     false,
     Kind::YCbCr,
     10,
     4,
     false,
     "(H, (W+47)//48*32) uint32: words of three 10-bit samples (bits 0-9, 10-19, 20-29), "
     "Cb Y' Cr Y' in order, 6 pixels in 4 words; past the last group, zero",
     1,
     {{0, {0x20010200u, 0x04080040u}}}},
};

bool isV210(const Format& f) { return f.library_format == VINTREL_FORMAT_V210; }

const char* chromaName(uint32_t chroma) {
    return chroma == VINTREL_CHROMA_422 ? "4:2:2" : chroma == VINTREL_CHROMA_444 ? "4:4:4" : "any";
}

const char* const kSizeNames[] = {"full", "half", "quarter", "eighth"};

// ---- Errors: the exception classes live in vintrel/_errors.py ----

py::module_ errorsModule() { return py::module_::import("vintrel._errors"); }

[[noreturn]] void raiseObject(const py::object& exc) {
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exc.ptr())), exc.ptr());
    throw py::error_already_set();
}

// Raises the exception of a library status (vintrel._errors.error_of).
[[noreturn]] void raiseStatus(int status, const std::string& detail = std::string()) {
    const py::object extra = detail.empty() ? py::object(py::none()) : py::object(py::str(detail));
    raiseObject(errorsModule().attr("error_of")(status, vintrel_status_text(status), extra));
}

// Raises one of the binding's own errors (no library status): `kind` is the
// class name in vintrel._errors.
[[noreturn]] void raiseOwn(const char* kind, const std::string& text) {
    raiseObject(errorsModule().attr(kind)(py::none(), text));
}

// ---- The library calls ----

// What a decode asks for.
struct Request {
    const Format* format;
    uint32_t size;  // VINTREL_SIZE_* (above eighth: the library refuses it)
    uint32_t coding;
    uint32_t flags;  // VINTREL_FLAG_*
};

// The library's layout of a request: the output's pixels and rows, and each
// plane's rows and smallest pitch.
struct Layout {
    uint32_t width, height;
    uint32_t plane_count;
    uint32_t rows[4];
    uint32_t row_bytes[4];
};

// One plane of the output: the allocation, its pitch, and its rows (rows of
// row_bytes each, |pitch| apart from the allocation's start).
struct Target {
    void* data;
    int32_t pitch;
    uint64_t bytes;
    uint32_t rows;
    uint64_t row_bytes;
};

struct Outcome {
    int status;
    uint32_t slices_total, slices_failed, path;
};

// The packed format's coding (the other formats ignore it).
uint32_t codingOf(const Format& f, uint32_t chroma, uint32_t size, bool video_range) {
    if (f.kind == Kind::Rgb)
        return video_range ? VINTREL_CODING_VIDEO_RANGE_ARGB : VINTREL_CODING_FULL_RANGE_ARGB;
    if (f.bits > 8 && size != VINTREL_SIZE_FULL)
        return chroma == VINTREL_CHROMA_422 ? VINTREL_CODING_YCBCR422_REDUCED_DEEP
                                            : VINTREL_CODING_YCBCR444_REDUCED_DEEP;
    return VINTREL_CODING_YCBCR;
}

Request requestOf(const Format& f, const vintrel_frame_info& info, uint32_t size,
                  bool video_range) {
    Request r{&f, size, codingOf(f, info.chroma_format, size, video_range), 0};
    if (video_range && f.kind == Kind::Rgb) r.flags |= VINTREL_FLAG_VIDEO_RANGE;
    return r;
}

vintrel::Output libraryOutput(const Request& r) {
    vintrel::Output out;
    out.format = r.format->library_format;
    out.size = r.size;
    if (out.format == VINTREL_FORMAT_PACKED) {
        out.coding = r.coding;
        out.bits_per_sample = r.format->bits;
    }
    out.flags = r.flags;
    return out;
}

// The output of a request for a probed frame, or the library's refusal.
int outputLayout(const vintrel_frame_info& info, const Request& r, Layout* layout) {
    vintrel::Output out = libraryOutput(r);
    const int status = out.Layout(info);
    if (status != VINTREL_OK) return status;
    if (out.plane_count != r.format->plane_count) return VINTREL_INTERNAL_ERROR;
    *layout = Layout{out.width, out.height, out.plane_count, {}, {}};
    for (uint32_t p = 0; p < out.plane_count; ++p) {
        const vintrel_plane& plane = out.planes[p];
        const PlaneShape& shape = r.format->planes[p];
        const uint64_t pixel = uint64_t(r.format->sample_bytes) * std::max(1u, shape.channels);
        if (plane.pitch <= 0 || plane.bytes % uint32_t(plane.pitch) != 0 ||
            uint32_t(plane.pitch) % pixel != 0)
            return VINTREL_INTERNAL_ERROR;  // not an array of the table's samples
        layout->rows[p] = static_cast<uint32_t>(plane.bytes / uint32_t(plane.pitch));
        layout->row_bytes[p] = static_cast<uint32_t>(plane.pitch);
    }
    return VINTREL_OK;
}

// Decodes the frame at bits[0, size) into the targets on the context.
// Runs without the GIL.
Outcome decodeFrame(vintrel::Decoder& decoder, const uint8_t* bits, size_t size, const Request& r,
                    const Target* targets) {
    vintrel::Output out = libraryOutput(r);
    out.plane_count = r.format->plane_count;
    for (uint32_t p = 0; p < out.plane_count; ++p) {
        out.planes[p].data = targets[p].data;
        out.planes[p].pitch = targets[p].pitch;
        out.planes[p].bytes = targets[p].bytes;
    }
    const vintrel_frame_result result = decoder.Decode(bits, size, out);
    return Outcome{result.status, result.slices_total, result.slices_failed, result.path};
}

// ---- Arguments ----

const Format& formatNamed(const std::string& name) {
    for (const Format& f : kFormats)
        if (name == f.name) return f;
    std::string names;
    for (const Format& f : kFormats) names += std::string(names.empty() ? "" : ", ") + f.name;
    throw py::value_error("unknown format '" + name + "' (formats: " + names + ")");
}

bool fits(const Format& f, const vintrel_frame_info& info) {
    return (f.chroma == 0 || f.chroma == info.chroma_format) &&
           (!f.needs_alpha || info.alpha_bits != 0);
}

std::string framesOf(const Format& f) {
    return std::string(chromaName(f.chroma)) + (f.needs_alpha ? " frames with alpha" : " frames");
}

// What a format that does not fit the frame is for, and the formats the
// frame decodes to.
std::string misfitText(const Format& f, const vintrel_frame_info& info) {
    std::string others;
    for (const Format& g : kFormats)
        if (fits(g, info)) others += std::string(others.empty() ? "" : ", ") + g.name;
    return std::string("format ") + f.name + " is for " + framesOf(f) + "; a " +
           chromaName(info.chroma_format) + " frame" + (info.alpha_bits ? " with alpha" : "") +
           " decodes to " + others;
}

// The format for the frame: the one named, or the default of its chroma. A
// packed Y'CbCr format of the other chroma is refused here; the library
// refuses the other formats that do not fit, with its own status.
const Format& formatFor(const py::object& format, const vintrel_frame_info& info) {
    if (format.is_none()) {
        for (const Format& f : kFormats)
            if (f.is_default && f.chroma == info.chroma_format) return f;
        throw py::value_error("no default format for this chroma");
    }
    if (!py::isinstance<py::str>(format)) throw py::type_error("format must be a string or None");
    const Format& f = formatNamed(format.cast<std::string>());
    if (f.library_format == VINTREL_FORMAT_PACKED && f.kind == Kind::YCbCr && !fits(f, info))
        raiseOwn("RefusedRequest", misfitText(f, info));
    return f;
}

// The layout of a request, or the library's refusal raised.
Layout layoutOrRaise(const vintrel_frame_info& info, const Request& r) {
    Layout layout;
    const int refused = outputLayout(info, r, &layout);
    if (refused == VINTREL_REFUSED_FORMAT) raiseStatus(refused, misfitText(*r.format, info));
    if (refused != VINTREL_OK) raiseStatus(refused);
    return layout;
}

uint32_t sizeOf(const py::object& size) {
    if (py::isinstance<py::str>(size)) {
        const std::string s = size.cast<std::string>();
        for (uint32_t i = 0; i < 4; ++i)
            if (s == kSizeNames[i]) return i;
        throw py::value_error("unknown size '" + s + "' (full, half, quarter, eighth)");
    }
    if (py::isinstance<py::int_>(size) && !py::isinstance<py::bool_>(size)) {
        const long long v = size.cast<long long>();
        if (v < 0 || v > 1000) throw py::value_error("size must be 0 (full) to 3 (eighth)");
        return static_cast<uint32_t>(v);  // above 3: the library's refusal
    }
    throw py::type_error("size must be 'full', 'half', 'quarter', 'eighth' or 0 to 3");
}

uint32_t pathOf(const py::object& path) {
    if (py::isinstance<py::str>(path)) {
        const std::string s = path.cast<std::string>();
        if (s == "auto") return VINTREL_PATH_AUTO;
        if (s == "sse2") return VINTREL_PATH_SSE2;
        if (s == "avx2") return VINTREL_PATH_AVX2;
    }
    throw py::value_error("path must be 'auto', 'sse2' or 'avx2'");
}

const char* pathName(uint32_t path) {
    return path == VINTREL_PATH_SSE2 ? "sse2" : path == VINTREL_PATH_AVX2 ? "avx2" : "auto";
}

// The bytes of `data` (anything with a contiguous buffer), held while in use.
class Bytes {
public:
    explicit Bytes(const py::handle& data) {
        if (PyObject_GetBuffer(data.ptr(), &view_, PyBUF_SIMPLE) != 0)
            throw py::error_already_set();
    }
    ~Bytes() { PyBuffer_Release(&view_); }
    Bytes(const Bytes&) = delete;
    Bytes& operator=(const Bytes&) = delete;
    const uint8_t* data() const { return static_cast<const uint8_t*>(view_.buf); }
    size_t size() const { return static_cast<size_t>(view_.len); }

private:
    Py_buffer view_;
};

// The frame's header; a cut frame (VINTREL_TRUNCATED) passes only when
// `truncated_ok`, and says so in *truncated.
vintrel_frame_info probeOrRaise(const Bytes& bytes, bool truncated_ok, bool* truncated = nullptr) {
    vintrel_frame_info info;
    const int status = vintrel_probe(bytes.size() ? bytes.data() : nullptr, bytes.size(), &info);
    if (status != VINTREL_OK && !(status == VINTREL_TRUNCATED && truncated_ok)) {
        if (status == VINTREL_TRUNCATED)
            raiseStatus(status, std::to_string(bytes.size()) + " of its " +
                                    std::to_string(info.frame_bytes) +
                                    " bytes; accept_truncated=True decodes what is there");
        raiseStatus(status);
    }
    if (truncated) *truncated = status == VINTREL_TRUNCATED;
    return info;
}

py::dtype dtypeOf(const Format& f) {
    return f.sample_bytes == 1   ? py::dtype::of<uint8_t>()
           : f.sample_bytes == 2 ? py::dtype::of<uint16_t>()
                                 : py::dtype::of<uint32_t>();
}

const char* dtypeName(const Format& f) {
    return f.sample_bytes == 1 ? "uint8" : f.sample_bytes == 2 ? "uint16" : "uint32";
}

// The numpy shape of a plane: the library's rows, its smallest pitch in
// samples (or pixels of `channels` samples), and the channels.
std::vector<py::ssize_t> planeShape(const Format& f, uint32_t plane, const Layout& l) {
    const PlaneShape& p = f.planes[plane];
    const uint32_t pixel = f.sample_bytes * std::max(1u, p.channels);
    std::vector<py::ssize_t> shape{static_cast<py::ssize_t>(l.rows[plane]),
                                   static_cast<py::ssize_t>(l.row_bytes[plane] / pixel)};
    if (p.channels) shape.push_back(p.channels);
    return shape;
}

std::string shapeText(const std::vector<py::ssize_t>& shape) {
    std::string s = "(";
    for (size_t i = 0; i < shape.size(); ++i)
        s += (i ? ", " : "") + std::to_string(shape[i]) + (shape.size() == 1 ? "," : "");
    return s + ")";
}

// A numpy array the library may write plane `plane` of the output into as it
// stands: the format's dtype and shape, writable, each row's samples
// contiguous (the row pitch may be anything, negative included).
Target targetOf(const py::handle& obj, const Format& f, uint32_t plane, const Layout& l) {
    if (!py::isinstance<py::array>(obj))
        raiseOwn("BufferError", "out must be a numpy array (of the format's dtype and shape)");
    py::array a = py::reinterpret_borrow<py::array>(obj);
    const py::dtype want = dtypeOf(f);
    const std::vector<py::ssize_t> shape = planeShape(f, plane, l);
    const std::string what = std::string(f.name) +
                             (f.plane_count > 1 ? " plane " + std::to_string(plane) : "") +
                             " at this size is " + shapeText(shape) + " " + dtypeName(f);
    if (!py::detail::npy_api::get().PyArray_EquivTypes_(a.dtype().ptr(), want.ptr()))
        raiseOwn("BufferError", "out has dtype " + py::str(a.dtype()).cast<std::string>() + "; " +
                                    what + " (native byte order)");
    std::vector<py::ssize_t> got(a.shape(), a.shape() + a.ndim());
    if (got != shape) raiseOwn("BufferError", "out has shape " + shapeText(got) + "; " + what);
    if (!a.writeable()) raiseOwn("BufferError", "out is read-only");
    const py::ssize_t elem = f.sample_bytes;
    const py::ssize_t channels = shape.size() == 3 ? shape[2] : 1;
    if ((shape.size() == 3 && shape[2] > 1 && a.strides(2) != elem) ||
        (shape[1] > 1 && a.strides(1) != channels * elem))
        raiseOwn("BufferError",
                 "out's rows are not contiguous (each row's samples must be adjacent; the rows "
                 "themselves may be any distance apart)");
    const py::ssize_t row = shape[1] * channels * elem;
    const py::ssize_t pitch = shape[0] > 1 ? a.strides(0) : row;
    if (pitch > INT32_MAX || pitch < -static_cast<py::ssize_t>(INT32_MAX))
        raiseOwn("BufferError", "out's row pitch does not fit in 32 bits");
    uint8_t* first = static_cast<uint8_t*>(a.mutable_data());
    const py::ssize_t magnitude = pitch < 0 ? -pitch : pitch;
    const uint64_t bytes =
        shape[0] == 0 ? 0 : static_cast<uint64_t>((shape[0] - 1) * magnitude + row);
    uint8_t* start = pitch < 0 ? first + (shape[0] - 1) * pitch : first;
    return Target{start, static_cast<int32_t>(pitch), bytes, static_cast<uint32_t>(shape[0]),
                  static_cast<uint64_t>(row)};
}

// The bytes of a row the library writes: all of it, but for v210, whose row
// is padded past its last group to a multiple of 128 bytes.
uint64_t writtenBytes(const Format& f, uint32_t plane, const Layout& l) {
    return isV210(f) ? (uint64_t(l.width) + 5) / 6 * 16 : l.row_bytes[plane];
}

// One row of a plane in opaque black, as the library fills a slice that
// does not decode: video-range Y'CbCr, R'G'B' 0 (video range: 16, scaled for
// 16 bits), A and X the largest value; v210's samples past the row's pixel
// pairs and its padding zero.
std::vector<uint8_t> blackRow(const Format& f, uint32_t plane, const Layout& l, bool video_range) {
    std::vector<uint8_t> row(l.row_bytes[plane], 0);
    const PlaneShape& p = f.planes[plane];
    if (isV210(f)) {
        const uint64_t samples = 2 * ((uint64_t(l.width) + 1) & ~uint64_t(1));
        for (uint64_t j = 0; j < writtenBytes(f, plane, l) / 4; ++j) {
            uint32_t word = 0;
            for (uint64_t k = 0; k < 3; ++k) {
                const uint64_t i = 3 * j + k;
                if (i < samples) word |= uint32_t(i % 2 ? 64 : 512) << (10 * k);
            }
            std::memcpy(row.data() + 4 * j, &word, 4);
        }
        return row;
    }
    const uint32_t channels = std::max(1u, p.channels);
    uint8_t pixel[16];
    for (uint32_t c = 0; c < channels; ++c) {
        uint32_t v = p.black[c];
        if (f.kind == Kind::Rgb && video_range && v == 0) v = 16u << (f.bits - 8);
        if (f.sample_bytes == 1)
            pixel[c] = static_cast<uint8_t>(v);
        else {
            const uint16_t w = static_cast<uint16_t>(v);
            std::memcpy(pixel + 2 * c, &w, 2);
        }
    }
    const uint64_t pixel_bytes = channels * f.sample_bytes;
    for (uint64_t i = 0; i + pixel_bytes <= row.size(); i += pixel_bytes)
        std::memcpy(row.data() + i, pixel, pixel_bytes);
    return row;
}

// Copies `row` (bytes [from, row.size()) of it) into each row of a plane.
void fillRows(const Target& t, const std::vector<uint8_t>& row, uint64_t from = 0) {
    const uint64_t magnitude = t.pitch < 0 ? 0 - static_cast<int64_t>(t.pitch) : t.pitch;
    for (uint32_t r = 0; r < t.rows; ++r)
        std::memcpy(static_cast<uint8_t*>(t.data) + r * magnitude + from, row.data() + from,
                    row.size() - from);
}

// ---- A gate for the tests: shows that decodes run concurrently ----

// Armed with n, every decode waits (without the GIL, if it released it)
// until n decodes have entered since arming, or until the timeout; the
// largest number inside at once is kept. Unarmed, it costs one atomic load.
struct Gate {
    std::atomic<bool> armed{false};
    std::atomic<bool> keep_gil{false};  // the control: decodes keep the GIL
    std::mutex m;
    std::condition_variable cv;
    int want = 0, entered = 0, inside = 0, max_inside = 0, timeouts = 0;
    double timeout_s = 10;
};

Gate& gate() {
    static Gate* g = new Gate;
    return *g;
}

class GateVisit {
public:
    GateVisit() : counted_(gate().armed.load(std::memory_order_acquire)) {
        if (!counted_) return;
        Gate& g = gate();
        std::unique_lock<std::mutex> lock(g.m);
        ++g.entered;
        g.max_inside = std::max(g.max_inside, ++g.inside);
        g.cv.notify_all();
        if (!g.cv.wait_for(lock, std::chrono::duration<double>(g.timeout_s),
                           [&] { return g.entered >= g.want; }))
            ++g.timeouts;
    }
    ~GateVisit() {
        if (!counted_) return;
        std::lock_guard<std::mutex> lock(gate().m);
        --gate().inside;
    }
    GateVisit(const GateVisit&) = delete;
    GateVisit& operator=(const GateVisit&) = delete;

private:
    bool counted_;
};

// ---- The decoder ----

class Decoder {
public:
    Decoder(uint32_t threads, uint32_t path)
        : context_(vintrel::Decoder::Settings().Threads(threads).Path(path)),
          threads_(threads),
          path_(path) {
        if (!context_.IsOpen()) raiseStatus(context_.Status());
    }

    py::object decode(const py::object& data, const py::object& format, const py::object& size,
                      const py::object& out, bool reduced_alpha, bool fill_failed,
                      bool accept_truncated, bool video_range, bool strict, int stacklevel) {
        Bytes bytes(data);
        bool truncated = false;
        const vintrel_frame_info info = probeOrRaise(bytes, accept_truncated, &truncated);
        const Format& f = formatFor(format, info);
        Request r = requestOf(f, info, sizeOf(size), video_range);
        if (reduced_alpha) r.flags |= VINTREL_FLAG_REDUCED_ALPHA;
        if (fill_failed) r.flags |= VINTREL_FLAG_FILL_FAILED;
        if (truncated) r.flags |= VINTREL_FLAG_ACCEPT_TRUNCATED;
        const Layout layout = layoutOrRaise(info, r);

        // The output: the caller's arrays, or new ones. A new array of a
        // frame of interlace mode 3 (whose odd rows the library leaves) is
        // black to begin with; without fill_failed (failed slices left as
        // they were), zero; so are the bytes past a row's samples that the
        // library never writes (v210's padding).
        std::vector<py::array> arrays;
        Target targets[4];
        bool black_first = false, zero_tails = false;
        if (out.is_none()) {
            for (uint32_t p = 0; p < f.plane_count; ++p) {
                py::array a(dtypeOf(f), planeShape(f, p, layout));
                if (!fill_failed) std::memset(a.mutable_data(), 0, static_cast<size_t>(a.nbytes()));
                targets[p] = targetOf(a, f, p, layout);
                arrays.push_back(std::move(a));
            }
            black_first = info.interlace_mode == 3;
            zero_tails = fill_failed && !black_first;
        } else if (f.plane_count == 1) {
            targets[0] = targetOf(out, f, 0, layout);
        } else {
            if (!py::isinstance<py::tuple>(out) || py::len(out) != f.plane_count)
                raiseOwn("BufferError", std::string("out for ") + f.name + " is a tuple of " +
                                            std::to_string(f.plane_count) + " plane arrays");
            py::tuple planes = py::reinterpret_borrow<py::tuple>(out);
            for (uint32_t p = 0; p < f.plane_count; ++p)
                targets[p] = targetOf(planes[p], f, p, layout);
        }

        Outcome o;
        {
            std::optional<py::gil_scoped_release> unlocked;
            if (!gate().keep_gil.load(std::memory_order_relaxed)) unlocked.emplace();
            std::lock_guard<std::mutex> one_call_at_a_time(busy_);
            GateVisit visit;
            for (uint32_t p = 0; p < f.plane_count; ++p) {
                if (black_first)
                    fillRows(targets[p], blackRow(f, p, layout, video_range));
                else if (zero_tails && writtenBytes(f, p, layout) < layout.row_bytes[p])
                    fillRows(targets[p], std::vector<uint8_t>(layout.row_bytes[p], 0),
                             writtenBytes(f, p, layout));
            }
            o = decodeFrame(context_, bytes.data(), bytes.size(), r, targets);
        }
        last_ = o;

        py::object result;
        if (!out.is_none())
            result = out;
        else if (f.plane_count == 1)
            result = arrays[0];
        else {
            py::tuple t(arrays.size());
            for (size_t i = 0; i < arrays.size(); ++i) t[i] = arrays[i];
            result = t;
        }
        if (o.status == VINTREL_PARTIAL) {
            const std::string text =
                std::to_string(o.slices_failed) + " of " + std::to_string(o.slices_total) +
                " slices did not decode" + (truncated ? " (the frame is cut short)" : "") +
                (fill_failed ? "; they are black" : "; they are left as the buffer held them");
            if (strict)
                raiseObject(errorsModule().attr("PartialFrameError")(
                    o.status, vintrel_status_text(o.status), text, o.slices_failed, o.slices_total,
                    result));
            const py::object warning = errorsModule().attr("PartialFrameWarning");
            if (PyErr_WarnEx(warning.ptr(), ("partial frame: " + text).c_str(),
                             std::max(1, stacklevel)) != 0)
                throw py::error_already_set();
        } else if (o.status != VINTREL_OK) {
            raiseStatus(o.status);
        }
        return result;
    }

    uint32_t threads() const { return threads_; }
    std::string path() const { return pathName(path_); }
    py::dict last() const {
        py::dict d;
        d["status"] = last_.status;
        d["slices_total"] = last_.slices_total;
        d["slices_failed"] = last_.slices_failed;
        d["path"] = pathName(last_.path);
        return d;
    }

private:
    vintrel::Decoder context_;
    uint32_t threads_;
    uint32_t path_;
    std::mutex busy_;  // one call at a time on one context
    Outcome last_{VINTREL_OK, 0, 0, VINTREL_PATH_AUTO};
};

// ---- Module functions ----

py::dict probeDict(const py::object& data) {
    Bytes bytes(data);
    bool truncated = false;
    const vintrel_frame_info i = probeOrRaise(bytes, true, &truncated);
    py::dict d;
    d["frame_bytes"] = i.frame_bytes;
    d["header_bytes"] = i.header_bytes;
    d["width"] = i.width;
    d["height"] = i.height;
    d["chroma_format"] = i.chroma_format;
    d["interlace_mode"] = i.interlace_mode;
    d["field_order"] = i.field_order;
    d["picture_count"] = i.picture_count;
    d["alpha_channel_type"] = i.alpha_channel_type;
    d["alpha_bits"] = i.alpha_bits;
    d["color_primaries"] = i.color_primaries;
    d["transfer_characteristic"] = i.transfer_characteristic;
    d["matrix_coefficients"] = i.matrix_coefficients;
    d["argb_matrix"] = i.argb_matrix;
    d["aspect_ratio_code"] = i.aspect_ratio_code;
    d["frame_rate_code"] = i.frame_rate_code;
    d["bitstream_version"] = i.bitstream_version;
    d["encoder"] = py::bytes(i.encoder, strnlen(i.encoder, sizeof i.encoder));
    d["alpha_scale_bits"] = i.alpha_scale_bits;
    d["truncated"] = truncated;
    return d;
}

// The format, numpy shapes and dtype a decode of `data` gives, without
// decoding (the library's refusals raise as the decode would; a cut frame's
// layout is that of the whole frame).
py::tuple layoutOf(const py::object& data, const py::object& format, const py::object& size) {
    Bytes bytes(data);
    const vintrel_frame_info info = probeOrRaise(bytes, true);
    const Format& f = formatFor(format, info);
    const Layout layout = layoutOrRaise(info, requestOf(f, info, sizeOf(size), false));
    py::list shapes;
    for (uint32_t p = 0; p < f.plane_count; ++p)
        shapes.append(py::tuple(py::cast(planeShape(f, p, layout))));
    return py::make_tuple(f.name, py::tuple(shapes), dtypeOf(f));
}

// New arrays of a decode of `data`, opaque black as the library fills a
// slice that does not decode (and as a new array of a one-field frame
// starts): the array, or the tuple of plane arrays.
py::object blankOf(const py::object& data, const py::object& format, const py::object& size,
                   bool video_range) {
    Bytes bytes(data);
    const vintrel_frame_info info = probeOrRaise(bytes, true);
    const Format& f = formatFor(format, info);
    const Layout layout = layoutOrRaise(info, requestOf(f, info, sizeOf(size), video_range));
    py::tuple planes(f.plane_count);
    for (uint32_t p = 0; p < f.plane_count; ++p) {
        py::array a(dtypeOf(f), planeShape(f, p, layout));
        fillRows(targetOf(a, f, p, layout), blackRow(f, p, layout, video_range));
        planes[p] = a;
    }
    return f.plane_count == 1 ? py::object(planes[0]) : py::object(planes);
}

py::list formatTable() {
    py::list rows;
    for (const Format& f : kFormats) {
        py::dict d;
        d["name"] = f.name;
        d["chroma"] = chromaName(f.chroma);
        d["alpha"] = f.needs_alpha;
        d["rgb"] = f.kind == Kind::Rgb;
        d["bits"] = f.bits;
        d["dtype"] = dtypeOf(f);
        d["planes"] = f.plane_count;
        d["default"] = f.is_default;
        py::list black;
        for (uint32_t p = 0; p < f.plane_count; ++p) {
            const uint32_t n = isV210(f) ? 2 : std::max(1u, f.planes[p].channels);
            black.append(py::tuple(
                py::cast(std::vector<uint32_t>(f.planes[p].black, f.planes[p].black + n))));
        }
        d["black"] = py::tuple(black);
        d["layout"] = f.layout;
        rows.append(d);
    }
    return rows;
}

std::string libraryPath() {
    Dl_info where;
    if (dladdr(reinterpret_cast<void*>(&vintrel_version), &where) && where.dli_fname)
        return where.dli_fname;
    return std::string();
}

}  // namespace

PYBIND11_MODULE(_vintrel, m) {
    m.doc() = "The Vintrel library's probe and decode (use the vintrel package).";
    m.def("probe", &probeDict, py::arg("data"),
          "The frame header's fields as a dict (vintrel.probe gives the description).");
    m.def("layout", &layoutOf, py::arg("data"), py::arg("format") = py::none(),
          py::arg("size") = "full",
          "(format name, plane shapes, dtype) of a decode of data, without decoding.");
    m.def("blank", &blankOf, py::arg("data"), py::arg("format") = py::none(),
          py::arg("size") = "full", py::arg("video_range") = false,
          "New arrays of a decode of data, opaque black (as failed slices are filled).");
    m.def("formats", &formatTable, "The output formats, one dict per format.");
    m.def(
        "status_text", [](int status) { return std::string(vintrel_status_text(status)); },
        py::arg("status"));
    m.def("version", [] { return std::string(vintrel_version()); });
    m.def("_library_path", &libraryPath, "The file of the loaded libvintrel.");

    m.def(
        "_test_gate_arm",
        [](int want, double timeout_s) {
            Gate& g = gate();
            std::lock_guard<std::mutex> lock(g.m);
            g.want = want;
            g.entered = g.inside = g.max_inside = g.timeouts = 0;
            g.timeout_s = timeout_s;
            g.armed.store(want > 0, std::memory_order_release);
        },
        py::arg("want"), py::arg("timeout_s") = 10.0,
        "Tests only: decodes wait inside until `want` have entered (0 disarms).");
    m.def("_test_gate_report", [] {
        Gate& g = gate();
        std::lock_guard<std::mutex> lock(g.m);
        return py::make_tuple(g.entered, g.max_inside, g.timeouts);
    });
    m.def(
        "_test_keep_gil", [](bool keep) { gate().keep_gil.store(keep); }, py::arg("keep"),
        "Tests only: decodes keep the GIL (the control of the concurrency test).");

    py::class_<Decoder>(m, "Decoder")
        .def(py::init([](uint32_t threads, const py::object& path) {
                 return new Decoder(threads, pathOf(path));
             }),
             py::arg("threads") = 0, py::arg("path") = "auto")
        .def("decode", &Decoder::decode, py::arg("data"), py::arg("format") = py::none(),
             py::arg("size") = "full", py::arg("out") = py::none(), py::kw_only(),
             py::arg("reduced_alpha") = true, py::arg("fill_failed") = true,
             py::arg("accept_truncated") = false, py::arg("video_range") = false,
             py::arg("strict") = false, py::arg("stacklevel") = 1)
        .def_property_readonly("threads", &Decoder::threads)
        .def_property_readonly("path", &Decoder::path)
        .def_property_readonly("last", &Decoder::last,
                               "status, slices_total, slices_failed and path of the last decode")
        .def("__repr__", [](const Decoder& d) {
            return "vintrel.Decoder(threads=" + std::to_string(d.threads()) + ", path='" +
                   d.path() + "')";
        });
}
