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


class Library:
    """The C library's stateless calls (vintrel_probe, vintrel_decode)."""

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

    def text(self, status):
        return self.lib.vintrel_status_text(status).decode()

    def probe(self, data):
        info = FrameInfo()
        status = self.lib.vintrel_probe(data, len(data), ctypes.byref(info))
        return status, info

    def decode(self, data, fmt, size="full", path="auto", reduced_alpha=True, fill=None):
        """(status, numpy array (H, W, C), result) of the frame decoded as the
        binding's format `fmt` asks; the buffer holds `fill` (one pixel's
        channels) before the decode, zero without."""
        status, info = self.probe(data)
        if status != 0:
            return status, None, None
        table = FORMATS_422 if info.chroma_format == 2 else FORMATS_444
        full, reduced, bits = table[fmt]
        size = self.SIZES.get(size, size)
        request = Request(size=size, coding=full if size == 0 else reduced, bits_per_sample=bits,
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
