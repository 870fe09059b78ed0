# SPDX-License-Identifier: BSD-2-Clause
"""vintrel: ProRes frames as numpy arrays, from frame bytes, frame files and
.mov/.mkv clips.

    import vintrel
    clip = vintrel.open("clip.mov")
    frame = clip[100]                      # (H, W, C) numpy array
    rgba = clip.frame(100, format="RGBA64_LE", size="half")
    info = vintrel.probe(data)             # the frame header, described

Output formats are GStreamer's names, one name one layout (vintrel.FORMATS,
whose "layout" says each one's arrays): packed Y'CbCr, for 4:2:2 frames
"v216" (16-bit Cb,Y',Cr,Y' pairs, the default) and "UYVY" (8-bit), for 4:4:4
frames "AYUV64" (16-bit A,Y',Cb,Cr, the default) and "AYUV"; R'G'B' of every
frame, (H, W, 4): "RGBA64_LE", "BGRA64_LE", "RGBA", "BGRA", "RGBx", "BGRx"
(and "ARGB64", "ARGB" of 4:4:4 frames); planar Y'CbCr, a tuple of plane
arrays: "Y42B", "I422_10LE", "I422_12LE" of 4:2:2 frames, "Y444",
"Y444_10LE", "Y444_12LE", "Y444_16LE" of 4:4:4 frames, "A444_10LE" of 4:4:4
frames with alpha; 4:2:0 of 4:2:2 frames: "I420", "I420_10LE", "NV12",
"P010_10LE"; and "v210" of 4:2:2 frames, (H, words) uint32. format=None
picks the default of the frame's chroma.
"""
import threading as _threading

__all__ = ["Alpha", "BufferError", "Chroma", "Clip", "ClipError", "ClipWarning", "DecodeError",
           "Decoder", "Error", "FieldOrder", "FORMATS", "FrameInfo", "Interlace", "Matrix",
           "NotAFrame", "PartialFrameError", "PartialFrameWarning", "RefusedRequest", "SIZES",
           "decode", "default_decoder", "layout", "open", "probe", "status_text", "version"]

from ._errors import (BufferError, ClipError, ClipWarning, DecodeError, Error, NotAFrame,
                      PartialFrameError, PartialFrameWarning, RefusedRequest)
from ._info import Alpha, Chroma, FieldOrder, FrameInfo, Interlace, Matrix
from . import _vintrel

Decoder = _vintrel.Decoder
Decoder.__doc__ = """Decoder(threads=0, path="auto")

A decoder context: threads 0 decodes a frame on the process's task
scheduler (every core), 1 on the calling thread only, N on N threads of its
own; path "auto" (AVX2 where the processor has it), "sse2"
or "avx2". One decoder decodes one frame at a time (concurrent calls on one
decoder wait for each other); decoders in different threads decode
concurrently, the GIL released while they do.

decode(data, format=None, size="full", out=None, *, reduced_alpha=True,
       fill_failed=True, accept_truncated=False, video_range=False,
       strict=False)
    The frame at the start of `data` (bytes, bytearray, memoryview, a uint8
    array: anything with a contiguous buffer) as a numpy array: (H, W, C)
    for the packed and R'G'B' formats, uint8 or uint16, a tuple of plane
    arrays (rows, columns) for a planar format, (H, words) uint32 for v210
    (vintrel.FORMATS[name]["layout"]). format: a name of vintrel.FORMATS, or
    None for the frame's default ("v216" for 4:2:2 frames, "AYUV64" for
    4:4:4); a format that does not fit the frame raises RefusedRequest. size:
    "full", "half", "quarter", "eighth" (or 0 to 3). out: an array (tuple of
    arrays) to decode into without a copy: the format's dtype and shape,
    writable, each row's samples adjacent (rows may be any distance apart,
    bottom-up included); returned as given. reduced_alpha: at reduced sizes, alpha from the
    frame's alpha plane (else opaque). video_range: R'G'B' in video range
    (black 16, white 235 at 8 bits, scaled for 16) instead of full range;
    the Y'CbCr formats are always video range. A frame of which some slices
    did not decode gives a PartialFrameWarning (strict=True: raises
    PartialFrameError, whose .frame holds the output); those slices are
    opaque black (fill_failed=False: left as the buffer held them, zero in
    a new array). A new array of a one-field frame (interlace mode 3) has
    black odd rows. A frame cut short raises NotAFrame (status 14), unless
    accept_truncated: then what is there is decoded, a partial frame.

last: a dict of the last decode's status, slices_total, slices_failed and
the code path that ran."""

version = _vintrel.version
status_text = _vintrel.status_text

FORMATS = {row["name"]: row for row in _vintrel.formats()}
SIZES = ("full", "half", "quarter", "eighth")


def probe(data):
    """The description (FrameInfo) of the frame at the start of data; raises
    NotAFrame when the bytes hold no frame header (a frame cut short after
    its header is described, with truncated=True)."""
    return FrameInfo.from_probe(_vintrel.probe(data))


def layout(data, format=None, size="full"):
    """(format name, plane shapes, dtype) that decode(data, format, size)
    gives, without decoding."""
    return _vintrel.layout(data, format, size)


_local = _threading.local()


def default_decoder():
    """This thread's decoder (threads=0, path "auto"), made on first use."""
    d = getattr(_local, "decoder", None)
    if d is None:
        d = _local.decoder = Decoder()
    return d


def decode(data, format=None, size="full", out=None, *, reduced_alpha=True, fill_failed=True,
           accept_truncated=False, video_range=False, strict=False):
    """Decoder.decode on this thread's decoder (see Decoder)."""
    return default_decoder().decode(data, format, size, out, reduced_alpha=reduced_alpha,
                                    fill_failed=fill_failed, accept_truncated=accept_truncated,
                                    video_range=video_range, strict=strict, stacklevel=2)


def open(path, decoder=None):  # noqa: A001 (the package's open, as in vintrel.open)
    """A clip (vintrel.Clip): a .mov or .mkv file read through GStreamer's
    demuxers, or a file of ProRes frames one after another."""
    from ._clip import Clip
    return Clip(path, decoder=decoder)


def __getattr__(name):
    if name == "Clip":
        from ._clip import Clip
        return Clip
    if name == "dask":
        from . import dask
        return dask
    raise AttributeError(f"module 'vintrel' has no attribute {name!r}")
