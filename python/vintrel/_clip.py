# SPDX-License-Identifier: BSD-2-Clause
"""A clip: the ProRes frames of a .mov/.mkv file (or a frame file), by
number, as numpy arrays."""
import operator
import os
import warnings

import numpy as np

from ._errors import ClipError
from ._index import index_of


def read_sample(fd, path, k, offset, size, prefix):
    """The bytes of sample k: its prefix (if the demuxer adds one) and its
    bytes in the file."""
    data = os.pread(fd, size, offset)
    if len(data) != size:
        raise ClipError(f"{path}: the file ends inside frame {k} (changed since it was "
                        "indexed?)")
    return prefix + data if prefix else data


class Clip:
    """The frames of a clip, read by their offsets in the file (see
    vintrel._index for how the index is made, once per file).

    len(clip), clip[k] (a frame at the default format), clip[a:b:s] (the
    frames stacked in one array), iteration, clip.frame(k, format=..., size=...,
    out=...), clip.frames(indices, ...), clip.bits(k) (the compressed bytes).
    frame_rate is a Fraction (None when neither the container nor the frame
    header says); timestamps are the frames' presentation times in
    nanoseconds (from the frame rate where the container gives none; -1
    where nothing says). info is the description of the clip's first frame
    that probes. A clip may be used from many threads at once: each thread
    decodes with its own decoder unless one is given."""

    def __init__(self, path, decoder=None, index=None):
        self.path = os.fspath(path)
        self._index = index if index is not None else index_of(self.path)
        try:
            self._fd = os.open(self.path, os.O_RDONLY)
        except OSError as e:
            raise ClipError(f"{self.path}: {e.strerror}") from None
        self.decoder = decoder
        self._info = None

    # ---- What the container says ----

    def __len__(self):
        return len(self._index)

    @property
    def container(self):
        return self._index.container

    @property
    def frame_rate(self):
        if self._index.frame_rate is None and self.info is not None:
            return self.info.frame_rate
        return self._index.frame_rate

    @property
    def timestamps(self):
        return self._index.timestamps

    @property
    def width(self):
        return self._index.width or (self.info.width if self.info else 0)

    @property
    def height(self):
        return self._index.height or (self.info.height if self.info else 0)

    @property
    def duration(self):
        """Seconds (a Fraction): frames over frame rate; None without a rate."""
        rate = self.frame_rate
        return None if rate is None else len(self) / rate

    @property
    def info(self):
        """The description (FrameInfo) of the first frame that probes (frame 0
        unless it is damaged); None when no frame probes."""
        if self._info is None:
            from . import probe
            from ._errors import Error
            for k in range(len(self)):
                try:
                    self._info = probe(self.bits(k))
                except Error:
                    continue
                if k:
                    warnings.warn(f"{self.path}: frame 0 is not a frame; info describes frame {k}",
                                  stacklevel=2)
                break
        return self._info

    def __repr__(self):
        rate = self.frame_rate
        return (f"<vintrel.Clip {self.path!r}: {len(self)} frames, {self.width}x{self.height}, "
                f"{'?' if rate is None else rate} fps>")

    # ---- Frames ----

    def _k(self, k):
        k = operator.index(k)
        n = len(self)
        if k < 0:
            k += n
        if not 0 <= k < n:
            raise IndexError(f"frame {k} of a clip of {n} frames")
        return k

    def bits(self, k):
        """The compressed bytes of frame k, as the demuxer gave them."""
        k = self._k(k)
        return read_sample(self._fd, self.path, k, int(self._index.offsets[k]),
                           int(self._index.sizes[k]), self._index.prefixes[k])

    def _decoder(self):
        if self.decoder is not None:
            return self.decoder
        from . import default_decoder
        return default_decoder()

    def frame(self, k, format=None, size="full", out=None, **options):
        """Frame k decoded (Decoder.decode's arguments: format, size, out,
        reduced_alpha, video_range, strict)."""
        return self._decoder().decode(self.bits(k), format, size, out, stacklevel=2, **options)

    def frames(self, indices, format=None, size="full", out=None, **options):
        """The frames of `indices` (any iterable of frame numbers, or a slice)
        stacked in one array of shape (N,) + the format's, (N, H, W, C) for
        the packed formats (a tuple of such arrays for a planar format), each
        decoded straight into its place. Every frame
        must have the first one's geometry."""
        if isinstance(indices, slice):
            indices = range(*indices.indices(len(self)))
        indices = [self._k(k) for k in indices]
        if out is None:
            if not indices:
                raise IndexError("no frames selected")
            from . import layout
            name, shapes, dtype = layout(self.bits(indices[0]), format, size)
            # Zero, as a new array of one frame holds what the library does
            # not write (v210's row padding, slices left as they were).
            planes = tuple(np.zeros((len(indices),) + tuple(s), dtype) for s in shapes)
            if self.info is not None and self.info.interlace_mode == 3:
                # The library leaves a one-field frame's odd rows: black, as
                # in a new array of one frame.
                from ._vintrel import blank
                black = blank(self.bits(indices[0]), format, size,
                              options.get("video_range", False))
                for plane, b in zip(planes, black if isinstance(black, tuple) else (black,)):
                    plane[...] = b
            out = planes[0] if len(planes) == 1 else planes
        planar = isinstance(out, tuple)
        decoder = self._decoder()
        for i, k in enumerate(indices):
            target = tuple(p[i] for p in out) if planar else out[i]
            decoder.decode(self.bits(k), format, size, target, stacklevel=2, **options)
        return out

    def __getitem__(self, key):
        if isinstance(key, slice):
            return self.frames(key)
        return self.frame(key)

    def __iter__(self):
        for k in range(len(self)):
            yield self.frame(k)

    # ---- The file ----

    def close(self):
        fd, self._fd = getattr(self, "_fd", -1), -1
        if fd >= 0:
            os.close(fd)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        self.close()

    def __getstate__(self):
        # Pickled by path and index alone (the file is opened again).
        return {"path": self.path, "index": self._index}

    def __setstate__(self, state):
        self.__init__(state["path"], index=state["index"])
