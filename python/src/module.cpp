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

// The numpy shape of one plane: (rows, columns, channels) with the plane's
// columns and rows the output's, shifted right (rounded up) by x_shift and
// y_shift; channels 0 is a two-dimensional plane. black: each channel's
// value in an opaque black pixel.
struct PlaneShape {
    uint32_t channels;
    uint32_t x_shift;
    uint32_t y_shift;
    uint16_t black[4];
};

struct Format {
    const char* name;       // GStreamer's name for the layout
    uint32_t chroma;        // the frames it is for; 0: any (the library decides)
    Kind kind;              // Y'CbCr or RGB samples
    uint32_t bits;          // bits per sample asked of the library
    uint32_t sample_bytes;  // 1 (numpy uint8) or 2 (numpy uint16, native-endian)
    bool is_default;        // the format of format=None for frames of `chroma`
    const char* layout;
    uint32_t plane_count;
    PlaneShape planes[4];
};

// One row per format. The RGB rows are for every chroma: the library
// refuses RGB for 4:2:2 frames with its own status and text.
const Format kFormats[] = {
    {"UYVY",
     VINTREL_CHROMA_422,
     Kind::YCbCr,
     8,
     1,
     false,
     "(H, W, 2) uint8: [..., 0] Cb on even and Cr on odd columns, [..., 1] Y'",
     1,
     {{2, 0, 0, {128, 16}}}},
    {"v216",
     VINTREL_CHROMA_422,
     Kind::YCbCr,
     16,
     2,
     true,
     "(H, W, 2) uint16: [..., 0] Cb on even and Cr on odd columns, [..., 1] Y'",
     1,
     {{2, 0, 0, {32768, 4096}}}},
    {"AYUV",
     VINTREL_CHROMA_444,
     Kind::YCbCr,
     8,
     1,
     false,
     "(H, W, 4) uint8: A, Y', Cb, Cr",
     1,
     {{4, 0, 0, {255, 16, 128, 128}}}},
    {"AYUV64",
     VINTREL_CHROMA_444,
     Kind::YCbCr,
     16,
     2,
     true,
     "(H, W, 4) uint16: A, Y', Cb, Cr",
     1,
     {{4, 0, 0, {65535, 4096, 32768, 32768}}}},
    {"ARGB",
     0,
     Kind::Rgb,
     8,
     1,
     false,
     "(H, W, 4) uint8: A, R, G, B, full range",
     1,
     {{4, 0, 0, {255, 0, 0, 0}}}},
    {"ARGB64",
     0,
     Kind::Rgb,
     16,
     2,
     false,
     "(H, W, 4) uint16: A, R, G, B, full range",
     1,
     {{4, 0, 0, {65535, 0, 0, 0}}}},
};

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

struct Layout {
    uint32_t width, height;  // output pixels and rows
    uint32_t plane_count;
    uint32_t row_bytes[4];  // the smallest pitch of each plane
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

uint32_t codingOf(const Format& f, uint32_t chroma, uint32_t size) {
    if (f.kind == Kind::Rgb) return VINTREL_CODING_FULL_RANGE_ARGB;
    if (f.bits > 8 && size != VINTREL_SIZE_FULL)
        return chroma == VINTREL_CHROMA_422 ? VINTREL_CODING_YCBCR422_REDUCED_DEEP
                                            : VINTREL_CODING_YCBCR444_REDUCED_DEEP;
    return VINTREL_CODING_YCBCR;
}

vintrel::Output libraryOutput(const Request& r) {
    vintrel::Output out;
    out.format = VINTREL_FORMAT_PACKED;
    out.size = r.size;
    out.coding = r.coding;
    out.bits_per_sample = r.format->bits;
    out.flags = r.flags;
    return out;
}

// The output of a request for a probed frame, or the library's refusal.
int outputLayout(const vintrel_frame_info& info, const Request& r, Layout* layout) {
    vintrel::Output out = libraryOutput(r);
    const int status = out.Layout(info);
    if (status != VINTREL_OK) return status;
    if (out.plane_count != r.format->plane_count) return VINTREL_INTERNAL_ERROR;
    *layout = Layout{out.width, out.height, out.plane_count, {}};
    for (uint32_t p = 0; p < out.plane_count; ++p)
        layout->row_bytes[p] = static_cast<uint32_t>(out.planes[p].pitch);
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

// The format for a frame of `chroma`: the one named, or the default.
const Format& formatFor(const py::object& format, uint32_t chroma) {
    if (format.is_none()) {
        for (const Format& f : kFormats)
            if (f.is_default && f.chroma == chroma) return f;
        throw py::value_error("no default format for this chroma");
    }
    if (!py::isinstance<py::str>(format)) throw py::type_error("format must be a string or None");
    const Format& f = formatNamed(format.cast<std::string>());
    if (f.chroma != 0 && f.chroma != chroma) {
        std::string others;
        for (const Format& g : kFormats)
            if (g.chroma == 0 || g.chroma == chroma)
                others += std::string(others.empty() ? "" : ", ") + g.name;
        raiseOwn("RefusedRequest", std::string("format ") + f.name + " is for " +
                                       chromaName(f.chroma) + " frames; a " + chromaName(chroma) +
                                       " frame decodes to " + others);
    }
    return f;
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
    return f.sample_bytes == 1 ? py::dtype::of<uint8_t>() : py::dtype::of<uint16_t>();
}

std::vector<py::ssize_t> planeShape(const Format& f, uint32_t plane, const Layout& l) {
    const PlaneShape& p = f.planes[plane];
    const uint32_t cols = (l.width + (1u << p.x_shift) - 1) >> p.x_shift;
    const uint32_t rows = (l.height + (1u << p.y_shift) - 1) >> p.y_shift;
    std::vector<py::ssize_t> shape{static_cast<py::ssize_t>(rows), static_cast<py::ssize_t>(cols)};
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
    const std::string what = std::string(f.name) + " output at this size is " + shapeText(shape) +
                             " " + (f.sample_bytes == 1 ? "uint8" : "uint16");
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
    if (static_cast<uint64_t>(row) != l.row_bytes[plane])
        raiseOwn("DecodeError", "the format table and the library disagree on a row's bytes");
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

// Fills a plane with opaque black.
void fillBlack(const Target& t, const Format& f, uint32_t plane) {
    const PlaneShape& p = f.planes[plane];
    const uint32_t channels = p.channels ? p.channels : 1;
    const uint64_t magnitude = t.pitch < 0 ? 0 - static_cast<int64_t>(t.pitch) : t.pitch;
    uint8_t pixel[8];
    for (uint32_t c = 0; c < channels; ++c) {
        if (f.sample_bytes == 1)
            pixel[c] = static_cast<uint8_t>(p.black[c]);
        else
            std::memcpy(pixel + 2 * c, &p.black[c], 2);
    }
    const uint64_t pixel_bytes = channels * f.sample_bytes;
    for (uint32_t r = 0; r < t.rows; ++r) {
        uint8_t* row = static_cast<uint8_t*>(t.data) + r * magnitude;
        for (uint64_t i = 0; i + pixel_bytes <= t.row_bytes; i += pixel_bytes)
            std::memcpy(row + i, pixel, pixel_bytes);
    }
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
                      bool accept_truncated, bool strict, int stacklevel) {
        Bytes bytes(data);
        bool truncated = false;
        const vintrel_frame_info info = probeOrRaise(bytes, accept_truncated, &truncated);
        const Format& f = formatFor(format, info.chroma_format);
        Request r{&f, sizeOf(size), codingOf(f, info.chroma_format, sizeOf(size)), 0};
        if (reduced_alpha) r.flags |= VINTREL_FLAG_REDUCED_ALPHA;
        if (fill_failed) r.flags |= VINTREL_FLAG_FILL_FAILED;
        if (truncated) r.flags |= VINTREL_FLAG_ACCEPT_TRUNCATED;
        Layout layout;
        const int refused = outputLayout(info, r, &layout);
        if (refused != VINTREL_OK) raiseStatus(refused);

        // The output: the caller's arrays, or new ones. A new array of a
        // frame of interlace mode 3 (whose odd rows the library leaves) is
        // black to begin with; without fill_failed (failed slices left as
        // they were), zero.
        std::vector<py::array> arrays;
        Target targets[4];
        bool black_first = false;
        if (out.is_none()) {
            for (uint32_t p = 0; p < f.plane_count; ++p) {
                py::array a(dtypeOf(f), planeShape(f, p, layout));
                if (!fill_failed) std::memset(a.mutable_data(), 0, static_cast<size_t>(a.nbytes()));
                targets[p] = targetOf(a, f, p, layout);
                arrays.push_back(std::move(a));
            }
            black_first = info.interlace_mode == 3;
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
            if (black_first)
                for (uint32_t p = 0; p < f.plane_count; ++p) fillBlack(targets[p], f, p);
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
    const Format& f = formatFor(format, info.chroma_format);
    const uint32_t reduction = sizeOf(size);
    const Request r{&f, reduction, codingOf(f, info.chroma_format, reduction), 0};
    Layout layout;
    const int refused = outputLayout(info, r, &layout);
    if (refused != VINTREL_OK) raiseStatus(refused);
    py::list shapes;
    for (uint32_t p = 0; p < f.plane_count; ++p)
        shapes.append(py::tuple(py::cast(planeShape(f, p, layout))));
    return py::make_tuple(f.name, py::tuple(shapes), dtypeOf(f));
}

py::list formatTable() {
    py::list rows;
    for (const Format& f : kFormats) {
        py::dict d;
        d["name"] = f.name;
        d["chroma"] = chromaName(f.chroma);
        d["rgb"] = f.kind == Kind::Rgb;
        d["bits"] = f.bits;
        d["dtype"] = dtypeOf(f);
        d["planes"] = f.plane_count;
        d["default"] = f.is_default;
        py::list black;
        for (uint32_t p = 0; p < f.plane_count; ++p) {
            const uint32_t channels = f.planes[p].channels ? f.planes[p].channels : 1;
            black.append(py::tuple(
                py::cast(std::vector<uint16_t>(f.planes[p].black, f.planes[p].black + channels))));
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
             py::arg("accept_truncated") = false, py::arg("strict") = false,
             py::arg("stacklevel") = 1)
        .def_property_readonly("threads", &Decoder::threads)
        .def_property_readonly("path", &Decoder::path)
        .def_property_readonly("last", &Decoder::last,
                               "status, slices_total, slices_failed and path of the last decode")
        .def("__repr__", [](const Decoder& d) {
            return "vintrel.Decoder(threads=" + std::to_string(d.threads()) + ", path='" +
                   d.path() + "')";
        });
}
