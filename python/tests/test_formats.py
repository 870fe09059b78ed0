# SPDX-License-Identifier: BSD-2-Clause
"""The library's own output formats (R'G'B' of every frame, planar and 4:2:0
Y'CbCr, v210) through Decoder.decode, against the C library's decode of the
same frames in the same format (vintrel_decode_frame through ctypes): every
fixture, size and range, the arrays' shapes and dtypes, paths and threads,
decoding into the caller's plane arrays, the formats a frame does not fit,
and the black of failed slices and of one-field frames."""
import numpy as np
import pytest

import vintrel
from conftest import (FIXTURES, FLAG_FILL_FAILED, FLAG_REDUCED_ALPHA, FLAG_VIDEO_RANGE,
                      FORMAT_CODES, FULL_RANGE_ARGB, NEW_FORMATS, cut_to, frame_bytes,
                      one_field_frame, plane_bytes, planes_of, serves)

SIZES = ["full", "half", "quarter", "eighth"]
VIDEO_RANGE_ARGB = 2
REFUSED_FORMAT = 15


def flags_of(video_range=False, fill_failed=True, reduced_alpha=True):
    """The library's flags of Decoder.decode's keywords."""
    return ((FLAG_REDUCED_ALPHA if reduced_alpha else 0) |
            (FLAG_FILL_FAILED if fill_failed else 0) | (FLAG_VIDEO_RANGE if video_range else 0))


def ranges(fmt):
    return [False, True] if NEW_FORMATS[fmt][1] else [False]


def assert_equals_library(got, want, fmt, where):
    """The binding's arrays hold the library's planes, byte for byte."""
    got = planes_of(got)
    assert len(got) == len(want), where
    for p, (g, w) in enumerate(zip(got, want)):
        assert np.array_equal(plane_bytes(g), w), (where, p)


@pytest.mark.parametrize("path", FIXTURES, ids=lambda p: p.stem)
def test_every_format_size_and_range_equals_the_library(lib, path):
    data = path.read_bytes()
    _, info = lib.probe(data)
    decoder = vintrel.Decoder()
    decoded = 0
    for fmt, (_, rgb, dtype, shapes) in NEW_FORMATS.items():
        code = FORMAT_CODES[fmt]
        for size in SIZES:
            for video_range in ranges(fmt):
                where = (fmt, size, video_range)
                status, want, _ = lib.decode_format(data, code, size, flags_of(video_range))
                if not serves(fmt, info):
                    assert status == REFUSED_FORMAT, where
                    with pytest.raises(vintrel.RefusedRequest) as e:
                        decoder.decode(data, fmt, size, video_range=video_range)
                    assert (e.value.status, e.value.text) == (status, lib.text(status)), where
                    continue
                assert status == 0, where
                got = decoder.decode(data, fmt, size, video_range=video_range)
                _, out = lib.layout(data, code, size)
                want_shapes = shapes(out.width, out.height)
                assert [a.shape for a in planes_of(got)] == want_shapes, where
                assert all(a.dtype == dtype for a in planes_of(got)), where
                assert isinstance(got, tuple) == (len(want_shapes) > 1), where
                assert_equals_library(got, want, fmt, where)
                assert vintrel.layout(data, fmt, size) == (
                    fmt, tuple(want_shapes), np.dtype(dtype)), where
                decoded += 1
    assert decoded >= 4 * 8


@pytest.mark.parametrize("name,fmt", [("422lt_tff_192x108", "RGBA64_LE"),
                                      ("422lt_tff_192x108", "I420_10LE"),
                                      ("422lt_tff_192x108", "v210"),
                                      ("422hq_mbs2_100x64", "P010_10LE"),
                                      ("4444a16_bff_128x72", "A444_10LE"),
                                      ("4444xqa8_144x80", "BGRA")])
def test_paths_and_threads_give_the_library_s_output(lib, name, fmt):
    data = frame_bytes(name)
    for path in ["sse2", "avx2"]:
        for size in ["full", "half"]:
            _, want, result = lib.decode_format(data, FORMAT_CODES[fmt], size, path=path)
            for threads in [1, 3, 0]:
                d = vintrel.Decoder(threads=threads, path=path)
                assert_equals_library(d.decode(data, fmt, size), want, fmt,
                                      (path, size, threads))
                assert d.last["path"] == {1: "sse2", 2: "avx2"}[result.path]


@pytest.mark.parametrize("name", ["4444_160x96", "4444a16_bff_128x72"])
def test_video_range_of_the_packed_argb_is_the_video_range_coding(lib, name):
    data = frame_bytes(name)
    for fmt in ["ARGB", "ARGB64"]:
        status, want, _ = lib.decode(data, fmt, coding=VIDEO_RANGE_ARGB)
        assert status == 0
        got = vintrel.decode(data, fmt, video_range=True)
        assert np.array_equal(got, want), fmt
        _, full, _ = lib.decode(data, fmt, coding=FULL_RANGE_ARGB)
        assert not np.array_equal(got, full), fmt
        # The library's R'G'B' of a 4:4:4 frame is its ARGB, reordered.
        rgba = vintrel.decode(data, "RGBA" if fmt == "ARGB" else "RGBA64_LE", video_range=True)
        assert np.array_equal(rgba, got[..., [1, 2, 3, 0]]), fmt


# ---- Into the caller's plane arrays ----

def arrangements(shapes, dtype):
    """(description, plane arrays the decode may write into as they stand)."""
    def each(make):
        return tuple(make(s) for s in shapes)
    stacked = each(lambda s: np.zeros((3,) + s, dtype))
    return [("tight", each(lambda s: np.zeros(s, dtype))),
            ("padded rows", each(lambda s: np.zeros((s[0], s[1] + 5) + s[2:], dtype)[:, :s[1]])),
            ("bottom-up", each(lambda s: np.zeros(s, dtype)[::-1])),
            ("every other row", each(lambda s: np.zeros((2 * s[0],) + s[1:], dtype)[::2])),
            ("one frame of a stack", tuple(p[1] for p in stacked))]


@pytest.mark.parametrize("name,fmt", [("422lt_tff_192x108", "I422_10LE"),
                                      ("422hq_176x112", "NV12"),
                                      ("422proxy_150x90", "I420"),
                                      ("4444a16_162x94", "A444_10LE"),
                                      ("4444_aw_96x64", "Y444_16LE"),
                                      ("422std_aw_208x120", "v210")])
def test_decodes_into_the_caller_s_plane_arrays(lib, name, fmt):
    data = frame_bytes(name)
    _, want, _ = lib.decode_format(data, FORMAT_CODES[fmt], "half")
    _, shapes, dtype = vintrel.layout(data, fmt, "half")
    for what, planes in arrangements(shapes, dtype):
        out = planes if len(planes) > 1 else planes[0]
        got = vintrel.decode(data, fmt, "half", out=out)
        assert got is out, what
        assert_equals_library(got, want, fmt, what)


def test_plane_arrays_that_do_not_fit_raise_buffer_error():
    data = frame_bytes("422hq_176x112")
    y, c = (112, 176), (112, 88)
    u16 = np.uint16
    cases = [("one array", np.zeros(y, u16)),
             ("a list", [np.zeros(y, u16), np.zeros(c, u16), np.zeros(c, u16)]),
             ("two planes", (np.zeros(y, u16), np.zeros(c, u16))),
             ("chroma at the luma's size", (np.zeros(y, u16), np.zeros(y, u16), np.zeros(c, u16))),
             ("8-bit planes", tuple(np.zeros(s, np.uint8) for s in (y, c, c))),
             ("chroma columns not adjacent", (np.zeros(y, u16), np.zeros((112, 176), u16)[:, ::2],
                                              np.zeros(c, u16))),
             ("a plane not an array", (np.zeros(y, u16), bytearray(112 * 88 * 2),
                                       np.zeros(c, u16)))]
    for what, out in cases:
        with pytest.raises(vintrel.BufferError) as e:
            vintrel.decode(data, "I422_10LE", out=out)
        assert e.value.status is None, what
    # v210 rows are words to the 128-byte pitch, not pixels.
    with pytest.raises(vintrel.BufferError, match=r"\(112, 128\) uint32"):
        vintrel.decode(data, "v210", out=np.zeros((112, 176 * 2 // 3), np.uint32))
    with pytest.raises(vintrel.BufferError, match="dtype"):
        vintrel.decode(data, "v210", out=np.zeros((112, 512), np.uint8))


def test_clip_frames_stack_the_planes_of_every_frame(tmp_path, monkeypatch):
    # Uninitialised memory is whatever it was: here all 0xFF, so that what
    # the library does not write (v210's row padding) shows unless zeroed.
    monkeypatch.setattr(np, "empty", lambda shape, dtype=float, **kw: np.full(
        shape, np.iinfo(dtype).max if np.dtype(dtype).kind in "iu" else np.nan, dtype))
    for name, formats in [("422hq_176x112", ["NV12", "v210", "BGRx"]),
                          ("4444a16_162x94", ["A444_10LE", "Y444"])]:
        data = frame_bytes(name)
        path = tmp_path / f"{name}.prores"
        path.write_bytes(data * 3)
        clip = vintrel.open(path)
        for fmt in formats:
            want = planes_of(vintrel.decode(data, fmt, "half"))
            stacked = planes_of(clip.frames(range(3), fmt, "half"))
            assert [s.shape for s in stacked] == [(3,) + w.shape for w in want], fmt
            assert all(np.array_equal(s[i], w) for s, w in zip(stacked, want)
                       for i in range(3)), fmt


# ---- Formats the frame does not fit ----

def test_formats_that_do_not_fit_the_frame_are_the_library_s_refusal(lib):
    cases = [("422hq_176x112", "Y444"), ("422hq_176x112", "Y444_16LE"),
             ("422hq_176x112", "A444_10LE"), ("4444_160x96", "Y42B"),
             ("4444_160x96", "I420"), ("4444a16_162x94", "NV12"), ("4444_160x96", "v210"),
             ("4444_160x96", "A444_10LE"), ("4444xqa8_144x80", "I422_12LE")]
    for name, fmt in cases:
        data = frame_bytes(name)
        status, _ = lib.layout(data, FORMAT_CODES[fmt])
        assert status == REFUSED_FORMAT, (name, fmt)
        for call in [lambda: vintrel.decode(data, fmt), lambda: vintrel.layout(data, fmt),
                     lambda: vintrel.decode(data, fmt, "half", out=np.zeros((1, 1), np.uint16))]:
            with pytest.raises(vintrel.RefusedRequest) as e:
                call()
            assert (e.value.status, e.value.text) == (status, lib.text(status)), (name, fmt)
            # The detail says what the format is for and what this frame takes.
            assert e.value.detail.startswith(f"format {fmt} is for "), e.value.detail
            takes = e.value.detail.split(" decodes to ")[1].split(", ")
            assert "RGBA64_LE" in takes and fmt not in takes
            assert ("Y444" in takes) == name.startswith("4444")
            assert ("A444_10LE" in takes) == (vintrel.probe(data).alpha_bits > 0)
    # A 4:2:2 frame has no packed R'G'B' (the library's status 3), but every
    # R'G'B' format of the library's own.
    with pytest.raises(vintrel.RefusedRequest) as e:
        vintrel.decode(frame_bytes("422hq_176x112"), "ARGB")
    assert e.value.status == 3


# ---- Black ----

@pytest.mark.parametrize("name,cut,size", [("422hq_176x112", 9000, "full"),
                                           ("422proxy_150x90", 1800, "half"),
                                           ("4444a16_162x94", 12000, "full"),
                                           ("4444xqa8_144x80", 20000, "quarter")])
def test_failed_slices_are_the_library_s_fill_and_the_format_s_black(lib, name, cut, size):
    """A frame whose last slices are missing: with fill_failed the binding's
    arrays equal the library's filled decode, and the values the library
    writes only when it fills (found by decoding without the fill into
    buffers of 0x00 and 0xFF bytes) are those of vintrel._vintrel.blank."""
    data = cut_to(frame_bytes(name), cut)
    _, info = lib.probe(data)
    filled_some = set()
    for fmt in NEW_FORMATS:
        if not serves(fmt, info):
            continue
        code = FORMAT_CODES[fmt]
        for video_range in ranges(fmt):
            where = (fmt, video_range)
            status, want, result = lib.decode_format(data, code, size, flags_of(video_range))
            assert status == 1 and 0 < result.slices_failed < result.slices_total, where
            with pytest.warns(vintrel.PartialFrameWarning, match="they are black"):
                got = vintrel.decode(data, fmt, size, video_range=video_range)
            assert_equals_library(got, want, fmt, where)
            blank = planes_of(vintrel._vintrel.blank(data, fmt, size, video_range))
            unfilled = flags_of(video_range, fill_failed=False)
            _, zeros, _ = lib.decode_format(data, code, size, unfilled, fill=0)
            _, ones, _ = lib.decode_format(data, code, size, unfilled, fill=0xFF)
            for p, plane in enumerate(want):
                unwritten = (zeros[p] == 0) & (ones[p] == 0xFF)
                assert np.array_equal(plane[unwritten], plane_bytes(blank[p])[unwritten]), where
                if unwritten.any():
                    filled_some.add(fmt)
            # Without the fill, a new array holds zero there.
            with pytest.warns(vintrel.PartialFrameWarning, match="left as the buffer held"):
                got = vintrel.decode(data, fmt, size, fill_failed=False, video_range=video_range)
            assert_equals_library(got, zeros, fmt, where)
    assert filled_some == {f for f in NEW_FORMATS if serves(f, info)}


def test_the_black_of_every_format_and_range():
    data = frame_bytes("422hq_176x112")
    blank = vintrel._vintrel.blank
    assert (blank(data, "RGBA") == (0, 0, 0, 255)).all()
    assert (blank(data, "BGRx", video_range=True) == (16, 16, 16, 255)).all()
    assert (blank(data, "RGBA64_LE", video_range=True) == (4096, 4096, 4096, 65535)).all()
    y, cb, cr = blank(data, "I422_12LE", "half")
    assert (y == 256).all() and (cb == 2048).all() and (cr == 2048).all()
    y, cbcr = blank(data, "P010_10LE")
    assert (y == 64 << 6).all() and (cbcr == 512 << 6).all()
    # v210 at an eighth: 22 pixels, 11 pairs of Cb Y' Cr Y' in 44 samples and
    # 15 words (the last group of 6 pixels filled with zeros), then the
    # row's padding to 128 bytes.
    words = blank(data, "v210", "eighth")
    assert words.shape == (14, 32)
    samples = (words[:, :, None] >> np.array([0, 10, 20], np.uint32)) & 0x3FF
    samples = samples.reshape(14, -1)
    assert (samples[:, 0:44:2] == 512).all() and (samples[:, 1:44:2] == 64).all()
    assert (samples[:, 44:48] == 0).all() and (words[:, 16:] == 0).all()
    assert vintrel.FORMATS["v210"]["black"] == ((int(words[0, 0]), int(words[0, 1])),)


@pytest.mark.parametrize("fmt,video_range", [("RGBA", True), ("I420", False), ("NV12", False),
                                             ("I422_12LE", False), ("v210", False)])
def test_a_one_field_frame_starts_black_in_new_arrays_and_in_clip_frames(lib, tmp_path, fmt,
                                                                          video_range):
    # The first picture of an interlaced frame whose header says interlace
    # mode 3 fills the rows the library writes; the others stay as the new
    # arrays began, black.
    data = one_field_frame(frame_bytes("422lt_tff_192x108"))
    black = [plane_bytes(b) for b in
             planes_of(vintrel._vintrel.blank(data, fmt, "full", video_range))]
    code = FORMAT_CODES[fmt]
    flags = flags_of(video_range)
    status, want, _ = lib.decode_format(data, code, "full", flags, fill=black)
    assert status == 0
    got = vintrel.decode(data, fmt, video_range=video_range)
    assert_equals_library(got, want, fmt, "decode")
    assert np.array_equal(plane_bytes(planes_of(got)[0])[1::2], black[0][1::2])

    frames = tmp_path / "frames.prores"
    frames.write_bytes(data * 3)
    stacked = vintrel.open(frames).frames(range(3), fmt, video_range=video_range)
    for i in range(3):
        assert_equals_library(tuple(s[i] for s in planes_of(stacked)), want, fmt, i)
