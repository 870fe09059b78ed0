# SPDX-License-Identifier: BSD-2-Clause
"""The vintrel command (python3 -m vintrel, and the bin/vintrel launcher):
export of qtmux clips read back against the C library's own R'G'B' of the
same frames (RGBA64_LE, RGBA for png8), damaged frames as warnings, bad
input as one line and a non-zero exit status."""
import json
import os
import pathlib
import subprocess
import sys

import numpy as np
import png
import pytest
import tifffile

import vintrel
from conftest import (DATA, FLAG_ACCEPT_TRUNCATED, FLAG_FILL_FAILED, FLAG_REDUCED_ALPHA,
                      FORMAT_CODES, gst_launch)

A16 = DATA / "fixtures" / "4444a16_162x94.prores"
HQ = DATA / "fixtures" / "422hq_176x112.prores"


def run(*args, command=None):
    command = command or [sys.executable, "-m", "vintrel"]
    p = subprocess.run(command + [str(a) for a in args], capture_output=True, text=True,
                       timeout=120)
    assert "Traceback" not in p.stderr, p.stderr
    return p


def library_rgb(lib, data, size="full", bits=16, alpha=False):
    """The C library's RGBA64_LE (RGBA at 8 bits) of a frame, (H, W, 3) or
    with alpha (H, W, 4); a cut frame's missing slices black."""
    fmt, dtype = ("RGBA", np.uint8) if bits == 8 else ("RGBA64_LE", np.uint16)
    flags = FLAG_REDUCED_ALPHA | FLAG_FILL_FAILED | FLAG_ACCEPT_TRUNCATED
    status, (plane,), _ = lib.decode_format(data, FORMAT_CODES[fmt], size, flags)
    assert status in (0, 1), status
    image = plane.view(dtype).reshape(plane.shape[0], -1, 4)
    return image if alpha else image[..., :3]


def read_png(path):
    w, h, rows, meta = png.Reader(filename=str(path)).asDirect()
    planes = meta["planes"]
    dtype = np.uint16 if meta["bitdepth"] == 16 else np.uint8
    return np.vstack([np.asarray(r, dtype) for r in rows]).reshape(h, w, planes)


@pytest.fixture(scope="module")
def a16_clip(make_clip):
    return make_clip("a16.mov", [A16] * 5)


@pytest.fixture(scope="module")
def hq_clip(make_clip):
    return make_clip("hq.mov", [HQ, HQ, f"{HQ}@9000", "junk:400", HQ])


@pytest.mark.parametrize("fmt,size", [("png16", "full"), ("png8", "half")])
def test_export_with_alpha_is_the_library_s_rgba(lib, a16_clip, tmp_path, fmt, size):
    p = run("export", a16_clip, tmp_path, "--frames", "1:5:2", "--alpha", "--format", fmt,
            "--size", size)
    assert p.returncode == 0 and p.stderr == "", p.stderr
    assert sorted(f.name for f in tmp_path.iterdir()) == ["a16_000001.png", "a16_000003.png"]
    want = library_rgb(lib, A16.read_bytes(), size, 8 if fmt == "png8" else 16, alpha=True)
    got = read_png(tmp_path / "a16_000003.png")
    assert got.dtype == want.dtype and np.array_equal(got, want)
    assert want[..., 3].min() < want[..., 3].max()  # the frame's own alpha, not opaque


@pytest.mark.parametrize("fmt,size", [("png16", "half"), ("png8", "full"), ("tiff16", "quarter")])
def test_export_of_a_422_clip(lib, hq_clip, tmp_path, fmt, size):
    p = run("export", hq_clip, tmp_path, "--format", fmt, "--size", size)
    data = HQ.read_bytes()
    bits = 8 if fmt == "png8" else 16
    want = library_rgb(lib, data, size, bits)
    # Frame 2 is cut after 9000 bytes: its missing slices black.
    want_cut = library_rgb(lib, data[:9000], size, bits)
    assert not np.array_equal(want_cut, want)
    ext = "tif" if fmt == "tiff16" else "png"
    names = sorted(f.name for f in tmp_path.iterdir())
    # Frame 3 is not a frame: the others are written, a warning says so.
    assert names == [f"hq_{k:06d}.{ext}" for k in (0, 1, 2, 4)]
    for k, frame in [(0, want), (2, want_cut), (4, want)]:
        path = tmp_path / f"hq_{k:06d}.{ext}"
        got = tifffile.imread(path) if ext == "tif" else read_png(path)
        assert got.dtype == frame.dtype and np.array_equal(got, frame), k
    lines = p.stderr.splitlines()
    assert p.returncode == 1
    assert any(line.startswith("vintrel: warning: frame 2: partial frame") for line in lines)
    assert any(line.startswith("vintrel: warning: frame 3 not written") for line in lines)
    assert lines[-1] == "vintrel: error: 1 of 5 frames could not be decoded"


def test_info(a16_clip):
    p = run("info", a16_clip, "--json")
    assert p.returncode == 0
    d = json.loads(p.stdout)
    assert (d["frames"], d["width"], d["container"], d["frame_rate"]) == (5, 162, "quicktime", "25")
    assert d["frame0"]["chroma"] == "4:4:4" and d["frame0"]["alpha_bits"] == 16
    text = run("info", a16_clip).stdout
    assert "5 frames" in text and "alpha 16-bit" in text


def test_bad_input_is_one_line_and_a_non_zero_exit(tmp_path, a16_clip):
    jpeg = tmp_path / "jpeg.mov"
    gst_launch(f"videotestsrc num-buffers=2 ! video/x-raw,width=32,height=32 ! jpegenc ! qtmux ! "
               f"filesink location={jpeg}")
    text = tmp_path / "readme.txt"
    text.write_text("not a clip\n" * 30)
    cases = [(["export", tmp_path / "missing.mov", tmp_path / "out"], "No such file"),
             (["info", jpeg], "no ProRes track"),
             (["export", text, tmp_path / "out"], ""),
             (["export", a16_clip, tmp_path / "out", "--frames", "x:y"], "--frames"),
             (["export", a16_clip, tmp_path / "out", "--frames", "7"], "frames 0 to 4")]
    for args, words in cases:
        p = run(*args)
        lines = p.stderr.splitlines()
        assert p.returncode == 1 and len(lines) == 1, (args, p.stderr)
        assert lines[0].startswith("vintrel: error: ") and words in lines[0], (args, lines)
    assert run("export", a16_clip).returncode == 2  # usage


def test_the_installed_style_launcher_runs_the_package_beside_it(a16_clip):
    launcher = pathlib.Path(vintrel.__file__).resolve().parents[1] / "bin" / "vintrel"
    if not launcher.exists():
        pytest.skip("no bin/vintrel beside this package (not a build tree)")
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    p = subprocess.run([str(launcher), "info", str(a16_clip)], capture_output=True, text=True,
                       env=env, timeout=60)
    assert p.returncode == 0 and "5 frames" in p.stdout, p.stderr
