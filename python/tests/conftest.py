# SPDX-License-Identifier: BSD-2-Clause
"""Shared fixtures: the repository's frames, the C library itself through
ctypes (the reference every decode is compared with), and clips made from
the frames with vintrel-make-clip (appsrc ! qtmux) and GStreamer."""
import ctypes
import os
import pathlib
import subprocess

import numpy as np
import pytest

import vintrel

HERE = pathlib.Path(__file__).resolve().parent
DATA = pathlib.Path(os.environ.get("VINTREL_TEST_DATA", HERE.parents[1] / "tests" / "data"))
FIXTURES = sorted((DATA / "fixtures").glob("*.prores"))

# Formats of each chroma in the binding's table, and the request each asks
# of the library: (coding at full size, coding at reduced sizes, bits).
YCBCR, FULL_RANGE_ARGB, YCBCR444_REDUCED_DEEP, YCBCR422_REDUCED_DEEP = 0, 1, 3, 4
FORMATS_422 = {"UYVY": (YCBCR, YCBCR, 8), "v216": (YCBCR, YCBCR422_REDUCED_DEEP, 16)}
FORMATS_444 = {"AYUV": (YCBCR, YCBCR, 8), "AYUV64": (YCBCR, YCBCR444_REDUCED_DEEP, 16),
               "ARGB": (FULL_RANGE_ARGB, FULL_RANGE_ARGB, 8),
               "ARGB64": (FULL_RANGE_ARGB, FULL_RANGE_ARGB, 16)}


def frame_bytes(name):
    return (DATA / "fixtures" / f"{name}.prores").read_bytes()


class FrameInfo(ctypes.Structure):
    _fields_ = [(name, ctypes.c_uint32) for name in (
        "frame_bytes", "header_bytes", "width", "height", "chroma_format", "interlace_mode",
        "field_order", "picture_count", "alpha_channel_type", "alpha_bits", "color_primaries",
        "transfer_characteristic", "matrix_coefficients", "argb_matrix", "aspect_ratio_code",
        "frame_rate_code", "bitstream_version")] + [
        ("encoder", ctypes.c_char * 5), ("alpha_scale_bits", ctypes.c_uint32)]


class Request(ctypes.Structure):
    _fields_ = [(name, ctypes.c_uint32) for name in (
        "size", "coding", "bits_per_sample", "path", "threads", "reduced_alpha")]


class Geometry(ctypes.Structure):
    _fields_ = [(name, ctypes.c_uint32) for name in (
        "width", "height", "samples_per_pixel", "bytes_per_sample", "min_row_bytes")] + [
        ("min_buffer_bytes", ctypes.c_uint64)]


class Result(ctypes.Structure):
    _fields_ = [("status", ctypes.c_int), ("slices_total", ctypes.c_uint32),
                ("slices_failed", ctypes.c_uint32), ("path", ctypes.c_uint32),
                ("geometry", Geometry)]


class Plane(ctypes.Structure):
    _fields_ = [("data", ctypes.c_void_p), ("pitch", ctypes.c_int32),
                ("reserved0", ctypes.c_uint32), ("bytes", ctypes.c_uint64)]


class Output(ctypes.Structure):
    _fields_ = [(name, ctypes.c_uint32) for name in (
        "struct_size", "format", "size", "coding", "bits_per_sample", "flags", "plane_count",
        "reserved0")] + [("planes", Plane * 4), ("width", ctypes.c_uint32),
                         ("height", ctypes.c_uint32), ("reserved", ctypes.c_uint32 * 14)]


class Settings(ctypes.Structure):
    _fields_ = [(name, ctypes.c_uint32) for name in ("struct_size", "threads", "path", "flags")] + [
        ("reserved", ctypes.c_uint32 * 12)]


class FrameResult(ctypes.Structure):
    _fields_ = [("struct_size", ctypes.c_uint32), ("status", ctypes.c_int32)] + [
        (name, ctypes.c_uint32) for name in ("slices_total", "slices_failed", "path")] + [
        ("reserved", ctypes.c_uint32 * 11)]


# The library's output formats (VINTREL_FORMAT_*) by GStreamer name, and its
# output flags.
FORMAT_CODES = {"BGRA": 1, "RGBA": 2, "BGRx": 3, "RGBx": 4, "RGBA64_LE": 5, "BGRA64_LE": 6,
                "Y42B": 10, "Y444": 11, "I422_10LE": 12, "Y444_10LE": 13, "I422_12LE": 14,
                "Y444_12LE": 15, "Y444_16LE": 16, "A444_10LE": 17, "I420": 20, "NV12": 21,
                "I420_10LE": 22, "P010_10LE": 23, "v210": 30}
FLAG_REDUCED_ALPHA, FLAG_ACCEPT_TRUNCATED, FLAG_FILL_FAILED, FLAG_VIDEO_RANGE = 1, 2, 4, 16


def _half(n):
    return (n + 1) // 2


# The formats of the library's own beside the packed layout: the frames each
# serves ("any", "4:2:2", "4:4:4", "alpha": 4:4:4 with alpha), whether it is
# R'G'B', its dtype, and its arrays' shapes for an output of w x h pixels.
NEW_FORMATS = {
    **{name: ("any", True, np.uint8, lambda w, h: [(h, w, 4)])
       for name in ("BGRA", "RGBA", "BGRx", "RGBx")},
    **{name: ("any", True, np.uint16, lambda w, h: [(h, w, 4)])
       for name in ("RGBA64_LE", "BGRA64_LE")},
    "Y42B": ("4:2:2", False, np.uint8, lambda w, h: [(h, w), (h, _half(w)), (h, _half(w))]),
    **{name: ("4:2:2", False, np.uint16, lambda w, h: [(h, w), (h, _half(w)), (h, _half(w))])
       for name in ("I422_10LE", "I422_12LE")},
    "Y444": ("4:4:4", False, np.uint8, lambda w, h: [(h, w)] * 3),
    **{name: ("4:4:4", False, np.uint16, lambda w, h: [(h, w)] * 3)
       for name in ("Y444_10LE", "Y444_12LE", "Y444_16LE")},
    "A444_10LE": ("alpha", False, np.uint16, lambda w, h: [(h, w)] * 4),
    "I420": ("4:2:2", False, np.uint8,
             lambda w, h: [(h, w), (_half(h), _half(w)), (_half(h), _half(w))]),
    "I420_10LE": ("4:2:2", False, np.uint16,
                  lambda w, h: [(h, w), (_half(h), _half(w)), (_half(h), _half(w))]),
    "NV12": ("4:2:2", False, np.uint8, lambda w, h: [(h, w), (_half(h), _half(w), 2)]),
    "P010_10LE": ("4:2:2", False, np.uint16, lambda w, h: [(h, w), (_half(h), _half(w), 2)]),
    # Rows of 32-bit words, 128 bytes (48 pixels) at a time.
    "v210": ("4:2:2", False, np.uint32, lambda w, h: [(h, (w + 47) // 48 * 32)]),
}


def serves(fmt, info):
    """Whether a format of NEW_FORMATS fits the frame of a ctypes probe."""
    frames = NEW_FORMATS[fmt][0]
    chroma = {2: "4:2:2", 3: "4:4:4"}[info.chroma_format]
    return frames == "any" or frames == chroma or (frames == "alpha" and chroma == "4:4:4"
                                                  and info.alpha_bits > 0)


def planes_of(result):
    """The arrays of a decode: the tuple of a planar format, or (array,)."""
    return result if isinstance(result, tuple) else (result,)


def plane_bytes(a):
    """An array's rows as bytes (rows, row bytes), to compare with the
    library's planes."""
    return np.ascontiguousarray(a).view(np.uint8).reshape(a.shape[0], -1)


def cut_to(data, n):
    """The first n bytes of a frame, its length word saying n: a whole
    frame to the probe whose last slices lie past its end (they fail)."""
    return n.to_bytes(4, "big") + data[4:n]


def one_field_frame(data):
    """The frame with its header saying interlace mode 3 (found by setting
    two-bit fields of the header until the probe reports mode 3 and nothing
    else changed)."""
    before = vintrel.probe(data)
    for at in range(8, 28):
        for shift in range(0, 8, 2):
            patched = bytearray(data)
            patched[at] = (patched[at] & ~(3 << shift)) | (3 << shift)
            try:
                info = vintrel.probe(bytes(patched))
            except vintrel.Error:
                continue
            if info == vintrel.FrameInfo(**{**before.__dict__, "interlace_mode": 3,
                                             "field_order": 0, "picture_count": 1}):
                return bytes(patched)
    raise AssertionError("no header field gives interlace mode 3")


class Library:
    """The C library's stateless calls (vintrel_probe, vintrel_decode) and
    the decode of one format on a context of one thread
    (vintrel_output_layout, vintrel_decode_frame)."""

    PATHS = {"auto": 0, "sse2": 1, "avx2": 2}
    SIZES = {"full": 0, "half": 1, "quarter": 2, "eighth": 3}

    def __init__(self, path):
        self.lib = lib = ctypes.CDLL(path)
        lib.vintrel_probe.argtypes = [ctypes.c_void_p, ctypes.c_size_t,
                                      ctypes.POINTER(FrameInfo)]
        lib.vintrel_output_size.argtypes = [ctypes.POINTER(FrameInfo), ctypes.POINTER(Request),
                                            ctypes.POINTER(Geometry)]
        lib.vintrel_decode.argtypes = [ctypes.c_void_p, ctypes.c_size_t,
                                       ctypes.POINTER(Request), ctypes.c_void_p,
                                       ctypes.c_size_t, ctypes.c_int32, ctypes.POINTER(Result)]
        lib.vintrel_status_text.argtypes = [ctypes.c_int]
        lib.vintrel_status_text.restype = ctypes.c_char_p
        lib.vintrel_default_settings.argtypes = [ctypes.POINTER(Settings)]
        lib.vintrel_open.argtypes = [ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(Settings)]
        lib.vintrel_close.argtypes = [ctypes.POINTER(ctypes.c_void_p)]
        lib.vintrel_default_output.argtypes = [ctypes.POINTER(Output)]
        lib.vintrel_output_layout.argtypes = [ctypes.POINTER(FrameInfo), ctypes.POINTER(Output)]
        lib.vintrel_decode_frame.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t,
                                             ctypes.POINTER(Output), ctypes.POINTER(FrameResult)]
        self.contexts = {}

    def text(self, status):
        return self.lib.vintrel_status_text(status).decode()

    def probe(self, data):
        info = FrameInfo()
        status = self.lib.vintrel_probe(data, len(data), ctypes.byref(info))
        return status, info

    def decode(self, data, fmt, size="full", path="auto", reduced_alpha=True, fill=None,
               coding=None):
        """(status, numpy array (H, W, C), result) of the frame decoded as the
        binding's format `fmt` asks (in `coding`, when given); the buffer
        holds `fill` (one pixel's channels) before the decode, zero
        without."""
        status, info = self.probe(data)
        if status != 0:
            return status, None, None
        table = FORMATS_422 if info.chroma_format == 2 else FORMATS_444
        full, reduced, bits = table[fmt]
        size = self.SIZES.get(size, size)
        if coding is None:
            coding = full if size == 0 else reduced
        request = Request(size=size, coding=coding, bits_per_sample=bits,
                          path=self.PATHS[path], threads=1, reduced_alpha=int(reduced_alpha))
        g = Geometry()
        status = self.lib.vintrel_output_size(ctypes.byref(info), ctypes.byref(request),
                                              ctypes.byref(g))
        if status != 0:
            return status, None, None
        dtype = np.uint8 if g.bytes_per_sample == 1 else np.uint16
        out = np.zeros((g.height, g.width, g.samples_per_pixel), dtype)
        if fill is not None:
            out[...] = fill
        result = Result()
        status = self.lib.vintrel_decode(data, len(data), ctypes.byref(request),
                                         out.ctypes.data, out.nbytes, g.min_row_bytes,
                                         ctypes.byref(result))
        return status, out, result

    def context(self, path):
        if path not in self.contexts:
            settings = Settings()
            self.lib.vintrel_default_settings(ctypes.byref(settings))
            settings.threads, settings.path = 1, self.PATHS[path]
            handle = ctypes.c_void_p()
            assert self.lib.vintrel_open(ctypes.byref(handle), ctypes.byref(settings)) == 0
            self.contexts[path] = handle
        return self.contexts[path]

    def layout(self, data, code, size="full", flags=0):
        """(status, vintrel_output) of vintrel_output_layout for format code."""
        _, info = self.probe(data)
        out = Output()
        self.lib.vintrel_default_output(ctypes.byref(out))
        out.format, out.size, out.flags = code, self.SIZES.get(size, size), flags
        return self.lib.vintrel_output_layout(ctypes.byref(info), ctypes.byref(out)), out

    def decode_format(self, data, code, size="full", flags=FLAG_REDUCED_ALPHA, path="auto",
                      fill=0, size_bytes=None):
        """(status, planes, result) of the frame decoded in format code: each
        plane a uint8 array (rows, pitch) at the library's smallest pitch,
        holding the byte `fill` (or, a list, each plane's uint8 array)
        before the decode. size_bytes: the bytes given to the decode (a cut
        frame)."""
        status, out = self.layout(data, code, size, flags)
        if status != 0:
            return status, None, None
        planes = []
        for p in range(out.plane_count):
            plane = out.planes[p]
            a = np.empty((plane.bytes // plane.pitch, plane.pitch), np.uint8)
            a[...] = fill[p] if isinstance(fill, list) else fill
            plane.data = a.ctypes.data
            planes.append(a)
        result = FrameResult(struct_size=ctypes.sizeof(FrameResult))
        n = len(data) if size_bytes is None else size_bytes
        status = self.lib.vintrel_decode_frame(self.context(path), data, n, ctypes.byref(out),
                                               ctypes.byref(result))
        return status, planes, result


@pytest.fixture(scope="session")
def lib():
    path = os.environ.get("VINTREL_LIBRARY") or vintrel._vintrel._library_path()
    return Library(path)


def _make_clip_tool():
    tool = os.environ.get("VINTREL_MAKE_CLIP")
    if tool:
        return tool
    # The build tree: <build>/python/vintrel/ beside <build>/gstreamer/.
    guess = pathlib.Path(vintrel.__file__).resolve().parents[2] / "gstreamer" / "vintrel-make-clip"
    return str(guess) if guess.exists() else None


@pytest.fixture(scope="session")
def make_clip(tmp_path_factory):
    """make_clip(name, samples, *options) -> path of a .mov made by
    vintrel-make-clip from frame files (FILE, FILE@BYTES, junk:BYTES)."""
    tool = _make_clip_tool()
    if tool is None:
        pytest.skip("vintrel-make-clip is not built (no GStreamer development files)")
    folder = tmp_path_factory.mktemp("clips")

    def make(name, samples, *options):
        path = folder / name
        subprocess.run([tool, *options, str(path), *map(str, samples)], check=True,
                       stdout=subprocess.DEVNULL)
        return path
    return make


def gst_launch(description):
    """Runs a GStreamer pipeline to its end (through the Python bindings)."""
    from vintrel._index import _gst
    Gst = _gst()
    pipe = Gst.parse_launch(description)
    pipe.set_state(Gst.State.PLAYING)
    msg = pipe.get_bus().timed_pop_filtered(30 * Gst.SECOND,
                                            Gst.MessageType.ERROR | Gst.MessageType.EOS)
    pipe.set_state(Gst.State.NULL)
    assert msg is not None and msg.type == Gst.MessageType.EOS, description
