# SPDX-License-Identifier: BSD-2-Clause
"""The RGB of the export: Y'CbCr converted in numpy agrees with the
library's own RGB where both exist (4:4:4 frames), and the 4:2:2 chroma is
spread over its pixel pairs."""
import numpy as np
import pytest

import vintrel
from vintrel.color import planes_of, rgb16, ycbcr_to_rgb16
from conftest import FIXTURES


@pytest.mark.parametrize("path", [p for p in FIXTURES if p.name.startswith("4444")],
                         ids=lambda p: p.stem)
def test_converted_rgb_agrees_with_the_library_s(path):
    data = path.read_bytes()
    info = vintrel.probe(data)
    y, cb, cr, a = planes_of(vintrel.decode(data, "AYUV64"), "AYUV64")
    converted = ycbcr_to_rgb16(y, cb, cr, info.argb_matrix).astype(np.int64)
    library = vintrel.decode(data, "ARGB64")[..., 1:].astype(np.int64)
    diff = np.abs(converted - library)
    # Within an 8-bit code value everywhere, and a fraction of a 16-bit one
    # on average (the library rounds from more precision).
    assert diff.max() <= 256 and diff.mean() < 1.0
    # rgb16 of a reduced size goes through the conversion; alpha is the frame's.
    half = rgb16(vintrel.Decoder(), data, info, "half", alpha=True)
    ayuv = vintrel.decode(data, "AYUV64", "half")
    assert half.shape == ayuv.shape and np.array_equal(half[..., 3], ayuv[..., 0])


def test_video_range_black_and_white_and_the_matrices():
    y = np.array([[4096, 60160, 60160 // 2 + 2048]], np.uint16)
    mid = np.full_like(y, 32768)
    for matrix in vintrel.Matrix:
        rgb = ycbcr_to_rgb16(y, mid, mid, matrix)
        assert rgb[0, 0].tolist() == [0, 0, 0] and rgb[0, 1].tolist() == [65535] * 3
        assert np.ptp(rgb[0, 2].astype(int)) <= 1  # grey stays grey
    red = ycbcr_to_rgb16(np.array([[16448]], np.uint16), np.array([[25088]], np.uint16),
                         np.array([[61440]], np.uint16), vintrel.Matrix.BT601)
    r, g, b = red[0, 0].tolist()
    assert r > 60000 and g < 3000 and b < 3000  # BT.601 red (81, 90, 240 at 8 bits)


def test_422_chroma_covers_its_pair_and_an_odd_last_pixel_gets_neutral_cr():
    w = 5
    frame = np.zeros((1, w, 2), np.uint16)
    frame[0, :, 1] = [10, 11, 12, 13, 14]          # Y'
    frame[0, :, 0] = [100, 200, 101, 201, 102]     # Cb0 Cr0 Cb1 Cr1 Cb2
    y, cb, cr, a = planes_of(frame, "v216")
    assert y.tolist() == [[10, 11, 12, 13, 14]] and a is None
    assert cb.tolist() == [[100, 100, 101, 101, 102]]
    assert cr.tolist() == [[200, 200, 201, 201, 32768]]
