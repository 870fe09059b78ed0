# SPDX-License-Identifier: BSD-2-Clause
"""RGB of any frame, for the image export and the contact sheet.

The library gives RGB of 4:4:4 frames at full size (ARGB64); for 4:2:2
frames and reduced sizes, rgb16() converts its 16-bit Y'CbCr output here,
video range, with the matrix the library's own RGB would use for the frame
(info.argb_matrix). When the library gives RGB of every frame, rgb16() is
the one function to change.
"""
import numpy as np

from ._info import Matrix

# (Kr, Kb) of each matrix.
_WEIGHTS = {Matrix.BT601: (0.299, 0.114), Matrix.BT709: (0.2126, 0.0722),
            Matrix.BT2020: (0.2627, 0.0593)}

# 16-bit video range as the library scales it (the 8-bit codes times 256).
_Y_BLACK, _Y_RANGE = 16 * 256, 219 * 256
_C_MID, _C_RANGE = 128 * 256, 224 * 256


def ycbcr_to_rgb16(y, cb, cr, matrix):
    """Full-range 16-bit R, G, B (H, W, 3) of 16-bit video-range Y', Cb, Cr
    planes of one size."""
    kr, kb = _WEIGHTS.get(matrix, _WEIGHTS[Matrix.BT709])
    kg = 1.0 - kr - kb
    yf = (y.astype(np.float32) - _Y_BLACK) / _Y_RANGE
    cbf = (cb.astype(np.float32) - _C_MID) / _C_RANGE
    crf = (cr.astype(np.float32) - _C_MID) / _C_RANGE
    r = yf + (2.0 - 2.0 * kr) * crf
    b = yf + (2.0 - 2.0 * kb) * cbf
    g = (yf - kr * r - kb * b) / kg
    rgb = np.stack([r, g, b], axis=-1)
    return np.clip(np.rint(rgb * 65535.0), 0, 65535).astype(np.uint16)


def planes_of(frame, name):
    """(Y', Cb, Cr, A or None) of a v216 or AYUV64 array, chroma at the
    luma's size (4:2:2 chroma repeated over its pixel pair; the last pixel of
    an odd row, which has no Cr of its own, gets neutral Cr)."""
    if name == "AYUV64":
        return frame[..., 1], frame[..., 2], frame[..., 3], frame[..., 0]
    if name != "v216":
        raise ValueError(f"no Y'CbCr planes of {name}")
    width = frame.shape[1]
    y = frame[..., 1]
    cb = frame[:, 0::2, 0]
    cr = frame[:, 1::2, 0]
    if cr.shape[1] < cb.shape[1]:
        cr = np.concatenate([cr, np.full((cr.shape[0], 1), _C_MID, cr.dtype)], axis=1)
    cb = np.repeat(cb, 2, axis=1)[:, :width]
    cr = np.repeat(cr, 2, axis=1)[:, :width]
    return y, cb, cr, None


def _decode(decoder, data, name, size, notes, options):
    if notes is None:
        return decoder.decode(data, name, size, **options)
    from ._errors import PartialFrameError
    try:
        return decoder.decode(data, name, size, strict=True, **options)
    except PartialFrameError as e:
        notes.append(f"partial frame: {e.detail}")
        return e.frame


def rgb16(decoder, data, info, size="full", alpha=False, notes=None, **options):
    """The frame at the start of data as full-range 16-bit RGB (H, W, 3), or
    RGBA (H, W, 4) with alpha=True (opaque for frames without alpha).
    options go to Decoder.decode. With a list for notes, a partial frame is
    noted there instead of warned about (safe in threads, which warnings
    filters are not)."""
    if info.chroma == "4:4:4" and size in ("full", 0):
        argb = _decode(decoder, data, "ARGB64", size, notes, options)
        return argb[..., [1, 2, 3, 0]] if alpha else argb[..., 1:4]
    name = "AYUV64" if info.chroma == "4:4:4" else "v216"
    frame = _decode(decoder, data, name, size, notes, options)
    y, cb, cr, a = planes_of(frame, name)
    rgb = ycbcr_to_rgb16(y, cb, cr, info.argb_matrix)
    if not alpha:
        return rgb
    if a is None:
        a = np.full(rgb.shape[:2], 65535, np.uint16)
    return np.concatenate([rgb, a[..., None]], axis=-1)


def to8(image16):
    """8-bit of 16-bit samples (rounded: 65535 is 255)."""
    return ((image16.astype(np.uint32) + 128) // 257).astype(np.uint8)
