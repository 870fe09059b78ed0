# SPDX-License-Identifier: BSD-2-Clause
"""Decoder.decode and vintrel.decode against the C library's own decode of
the same frames (every fixture, format, size, thread count and path), the
probe's description against the C probe, decoding into the caller's arrays,
and every error."""
import ctypes
import pickle
import threading
import warnings

import numpy as np
import pytest

import vintrel
from conftest import (FIXTURES, FORMATS_422, FORMATS_444, NEW_FORMATS, cut_to, frame_bytes,
                      one_field_frame)

SIZES = ["full", "half", "quarter", "eighth"]


def formats_of(data):
    return FORMATS_422 if vintrel.probe(data).chroma == "4:2:2" else FORMATS_444


@pytest.mark.parametrize("path", FIXTURES, ids=lambda p: p.stem)
def test_every_format_and_size_equals_the_library(lib, path):
    data = path.read_bytes()
    decoder = vintrel.Decoder()
    for fmt in formats_of(data):
        for size in SIZES:
            status, want, _ = lib.decode(data, fmt, size)
            if status != 0:
                # The library refuses it (deep RGB at reduced sizes): so does the binding,
                # with the library's status and text.
                with pytest.raises(vintrel.RefusedRequest) as e:
                    decoder.decode(data, fmt, size)
                assert (e.value.status, e.value.text) == (status, lib.text(status)), (fmt, size)
                continue
            got = decoder.decode(data, fmt, size)
            assert got.dtype == want.dtype and got.shape == want.shape, (fmt, size)
            assert np.array_equal(got, want), (fmt, size)
            assert vintrel.layout(data, fmt, size) == (fmt, (want.shape,), want.dtype)


@pytest.mark.parametrize("name", ["422hq_176x112", "4444a16_162x94"])
def test_default_format_module_call_threads_and_paths(lib, name):
    data = frame_bytes(name)
    default = "v216" if name.startswith("422") else "AYUV64"
    _, want, _ = lib.decode(data, default)
    assert np.array_equal(vintrel.decode(data), want)
    assert np.array_equal(vintrel.decode(memoryview(data)), want)
    assert np.array_equal(vintrel.decode(np.frombuffer(data, np.uint8)), want)
    for path in ["sse2", "avx2", "auto"]:
        _, want, result = lib.decode(data, default, "half", path=path)
        for threads in [1, 2, 5, 0]:
            d = vintrel.Decoder(threads=threads, path=path)
            assert np.array_equal(d.decode(data, None, "half"), want), (path, threads)
            assert d.last["path"] == {1: "sse2", 2: "avx2"}[result.path]
            assert d.last["status"] == 0 and d.last["slices_failed"] == 0


def test_reduced_alpha_is_the_library_s(lib):
    data = frame_bytes("4444xqa8_144x80")
    for reduced in [True, False]:
        _, want, _ = lib.decode(data, "AYUV", "quarter", reduced_alpha=reduced)
        got = vintrel.decode(data, "AYUV", "quarter", reduced_alpha=reduced)
        assert np.array_equal(got, want)
    assert (vintrel.decode(data, "AYUV", "quarter", reduced_alpha=False)[..., 0] == 255).all()


@pytest.mark.parametrize("path", FIXTURES, ids=lambda p: p.stem)
def test_probe_has_the_c_probe_s_fields(lib, path):
    data = path.read_bytes()
    _, c = lib.probe(data)
    info = vintrel.probe(data)
    for name, _ in c._fields_:
        want = getattr(c, name)
        got = getattr(info, name)
        assert (got.encode("latin-1") if name == "encoder" else got) == want, name
    assert info.chroma == {2: "4:2:2", 3: "4:4:4"}[c.chroma_format]
    assert info.has_alpha == (c.alpha_bits > 0)
    assert info.interlaced == (c.interlace_mode != 0)
    assert str(info.argb_matrix) in ("BT.601", "BT.709", "BT.2020")
    assert not info.truncated
    assert set(info.as_dict()) >= {n for n, _ in c._fields_}


# ---- Into the caller's arrays ----

def out_arrays(shape, dtype):
    """(description, array the decode may write into as it stands)."""
    h, w, c = shape
    padded = np.zeros((h, w + 7, c), dtype)
    upside = np.zeros(shape, dtype)
    gapped = np.zeros((2 * h, w, c), dtype)
    return [("tight", np.zeros(shape, dtype)),
            ("padded rows", padded[:, :w]),
            ("bottom-up", upside[::-1]),
            ("every other row of a larger array", gapped[::2])]


@pytest.mark.parametrize("name,fmt", [("422std_aw_208x120", "UYVY"),
                                      ("422lt_tff_192x108", "v216"),
                                      ("4444a16_bff_128x72", "ARGB64")])
def test_decodes_into_the_caller_s_array_without_a_copy(lib, name, fmt):
    data = frame_bytes(name)
    _, want, _ = lib.decode(data, fmt)
    for what, out in out_arrays(want.shape, want.dtype):
        got = vintrel.decode(data, fmt, out=out)
        assert got is out, what
        assert np.array_equal(out, want), what
    stacked = np.zeros((3,) + want.shape, want.dtype)
    vintrel.decode(data, fmt, out=stacked[1])
    assert np.array_equal(stacked[1], want) and not stacked[0].any() and not stacked[2].any()


def test_out_that_does_not_fit_raises_buffer_error():
    data = frame_bytes("422hq_176x112")
    shape = (112, 176, 2)
    fortran = np.zeros(shape, np.uint16, order="F")
    read_only = np.zeros(shape, np.uint16)
    read_only.flags.writeable = False
    cases = [("wrong dtype", np.zeros(shape, np.uint8)),
             ("big-endian", np.zeros(shape, ">u2")),
             ("wrong shape", np.zeros((112, 175, 2), np.uint16)),
             ("half-size shape at full size", np.zeros((56, 88, 2), np.uint16)),
             ("two-dimensional", np.zeros((112, 352), np.uint16)),
             ("read-only", read_only),
             ("columns not adjacent", np.zeros((112, 352, 2), np.uint16)[:, ::2]),
             ("Fortran order", fortran),
             ("not an array", bytearray(112 * 176 * 4))]
    for what, out in cases:
        with pytest.raises(vintrel.BufferError) as e:
            vintrel.decode(data, "v216", out=out)
        assert e.value.status is None, what
        assert isinstance(e.value, BufferError), what  # the builtin, too


# ---- Errors ----

def test_errors_carry_the_library_s_status_and_text(lib):
    f422 = frame_bytes("422proxy_150x90")
    f444 = frame_bytes("4444_160x96")
    cut = f422[:2000]
    cases = [  # (call, exception class, status)
        (lambda: vintrel.decode(b"not a ProRes frame at all, no"), vintrel.NotAFrame, 11),
        (lambda: vintrel.decode(b""), vintrel.NotAFrame, 11),
        (lambda: vintrel.probe(f422[:20]), vintrel.NotAFrame, 11),
        (lambda: vintrel.decode(cut), vintrel.NotAFrame, 14),
        (lambda: vintrel.decode(f422, "ARGB64"), vintrel.RefusedRequest, 3),
        (lambda: vintrel.decode(f444, "AYUV64", 4), vintrel.RefusedRequest, 5),
        (lambda: vintrel.decode(f444, "ARGB64", "half"), vintrel.RefusedRequest, 6),
        (lambda: vintrel.decode(f444, "UYVY"), vintrel.RefusedRequest, None),
        (lambda: vintrel.decode(f422, "AYUV"), vintrel.RefusedRequest, None),
    ]
    for i, (call, cls, status) in enumerate(cases):
        with pytest.raises(cls) as e:
            call()
        assert e.value.status == status, i
        assert isinstance(e.value, vintrel.Error)
        if status is not None:
            assert e.value.text == lib.text(status) == vintrel.status_text(status), i
            assert str(e.value).startswith(e.value.text)
    for bad in [dict(format="NV21"), dict(size="tiny"), dict(size=-1)]:
        with pytest.raises(ValueError):
            vintrel.decode(f422, **bad)
    with pytest.raises(TypeError):
        vintrel.decode("a string is not bytes")
    with pytest.raises(ValueError):
        vintrel.Decoder(path="neon")
    # Errors cross processes (Dask workers) whole.
    for e in [vintrel._errors.error_of(14, "cut", "detail"), vintrel.ClipError("no clip"),
              vintrel.PartialFrameError(1, "part", "2 of 3", 2, 3, np.zeros(2)),
              vintrel.RefusedRequest(None, "format")]:
        back = pickle.loads(pickle.dumps(e))
        assert (type(back), back.status, back.text, str(back)) == (type(e), e.status, e.text,
                                                                  str(e))
    assert pickle.loads(pickle.dumps(e)).__dict__.keys() == e.__dict__.keys()
    assert isinstance(vintrel._errors.error_of(13, "x"), vintrel.DecodeError)
    assert isinstance(vintrel._errors.error_of(2, "x"), vintrel.DecodeError)
    assert isinstance(vintrel._errors.error_of(9, "x"), vintrel.BufferError)


def test_a_partial_frame_warns_or_raises_and_fills_black(lib):
    whole = frame_bytes("422hq_176x112")
    data = cut_to(whole, 9000)
    black = (32768, 4096)
    status, want_black, result = lib.decode(data, "v216", fill=black)
    assert status == 1 and 0 < result.slices_failed < result.slices_total
    counts = f"{result.slices_failed} of {result.slices_total} slices"

    with pytest.warns(vintrel.PartialFrameWarning, match=counts):
        got = vintrel.decode(data)
    assert np.array_equal(got, want_black)

    _, want_left, _ = lib.decode(data, "v216", fill=(0x5A5A, 0x5A5A))
    out = np.full(want_left.shape, 0x5A5A, np.uint16)
    with pytest.warns(vintrel.PartialFrameWarning, match="left as the buffer held them"):
        vintrel.decode(data, out=out, fill_failed=False)
    assert np.array_equal(out, want_left)

    _, want_zero, _ = lib.decode(data, "v216")
    with pytest.warns(vintrel.PartialFrameWarning):
        assert np.array_equal(vintrel.decode(data, fill_failed=False), want_zero)

    with pytest.raises(vintrel.PartialFrameError) as e:
        vintrel.decode(data, strict=True)
    assert (e.value.status, e.value.slices_failed) == (1, result.slices_failed)
    assert np.array_equal(e.value.frame, want_black)

    with warnings.catch_warnings():
        warnings.simplefilter("error")
        vintrel.decode(whole, strict=True)  # a whole frame: no warning

    # A cut frame whose length word still says the whole length: refused,
    # unless accepted; then the slices not there are black.
    cut = whole[:9000]
    info = vintrel.probe(cut)
    assert info.truncated and info.frame_bytes == len(whole)
    with pytest.warns(vintrel.PartialFrameWarning, match="cut short"):
        got = vintrel.decode(cut, accept_truncated=True)
    assert np.array_equal(got, want_black)


def test_a_one_field_frame_has_black_odd_rows_in_a_new_array(lib):
    # An interlaced frame whose header says mode 3: its first picture fills
    # the even rows.
    data = one_field_frame(frame_bytes("422lt_tff_192x108"))
    got = vintrel.decode(data, "v216")
    status, want, _ = lib.decode(data, "v216", fill=(32768, 4096))
    assert status == 0 and np.array_equal(got, want)
    assert (got[1::2] == (32768, 4096)).all() and not (got[0::2] == (32768, 4096)).all()


# ---- Threads ----

def test_decoders_in_four_threads_are_inside_the_library_at_once():
    """Each decode, once inside (after it gave up the GIL), waits at a gate
    until four decodes have come in. Four threads with a decoder each all
    get in: none of them holds the GIL while it decodes. The control keeps
    the GIL inside: then the first waits alone until the gate gives up."""
    data = frame_bytes("422proxy_150x90")

    def run(decoders, want, timeout):
        vintrel._vintrel._test_gate_arm(want, timeout)
        try:
            threads = [threading.Thread(target=d.decode, args=(data,)) for d in decoders]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            return vintrel._vintrel._test_gate_report()
        finally:
            vintrel._vintrel._test_gate_arm(0)

    entered, most_inside, timeouts = run([vintrel.Decoder(threads=1) for _ in range(4)], 4, 20)
    assert (entered, most_inside, timeouts) == (4, 4, 0)

    vintrel._vintrel._test_keep_gil(True)
    try:
        entered, most_inside, timeouts = run([vintrel.Decoder(threads=1) for _ in range(2)], 2,
                                             0.2)
    finally:
        vintrel._vintrel._test_keep_gil(False)
    assert (entered, most_inside) == (2, 1) and timeouts >= 1

    # One decoder used by two threads decodes one frame at a time.
    shared = vintrel.Decoder(threads=1)
    entered, most_inside, timeouts = run([shared, shared], 2, 0.2)
    assert (entered, most_inside, timeouts) == (2, 1, 1)


def test_module_decode_uses_one_decoder_per_thread(lib):
    data = frame_bytes("4444xqa8_mbs2_128x64")
    _, want, _ = lib.decode(data, "AYUV64")
    seen, results = [], []

    def work():
        seen.append(vintrel.default_decoder())
        results.append(all(np.array_equal(vintrel.decode(data), want) for _ in range(5)))

    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert all(results) and len({id(d) for d in seen}) == 4
    assert vintrel.default_decoder() is vintrel.default_decoder()


def test_the_format_table_and_the_library_s_version(lib):
    lib.lib.vintrel_version.restype = ctypes.c_char_p
    assert vintrel.version() == lib.lib.vintrel_version().decode()
    assert set(vintrel.FORMATS) == set(FORMATS_422) | set(FORMATS_444) | set(NEW_FORMATS)
    assert {f for f, row in vintrel.FORMATS.items() if row["default"]} == {"v216", "AYUV64"}
    for name, row in vintrel.FORMATS.items():
        dtype = np.uint32 if name == "v210" else np.uint8 if row["bits"] == 8 else np.uint16
        assert row["dtype"] == dtype, name
        assert len(row["black"]) == row["planes"], name
        if name in NEW_FORMATS:
            frames, rgb, _, shapes = NEW_FORMATS[name]
            assert row["rgb"] == rgb and row["planes"] == len(shapes(2, 2)), name
            assert (row["chroma"], row["alpha"]) == {"alpha": ("4:4:4", True)}.get(
                frames, (frames, False)), name
