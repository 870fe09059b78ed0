# SPDX-License-Identifier: BSD-2-Clause
"""Frames of many clips as one lazy dask array.

    import vintrel.dask
    frames = vintrel.dask.frames(paths, size="eighth", step=10)   # (N, H, W, C)
    mean_luma = frames[..., 1].mean(axis=(1, 2)).compute()

The clips are indexed where frames() is called (once per file; see
vintrel._index); each task then reads its chunk's frames by offset and
decodes them on the worker, so that only paths, offsets and sizes travel,
never pixels or compressed bytes, and the workers need neither GStreamer nor
the clips' containers, only the files at the same paths.
"""
import os

import numpy as np

from ._clip import read_sample


def _decode_chunk(path, spans, first, format, size, shape, dtype, options, on_error):
    """The frames of spans [(k, offset, size, prefix)...] of one file, decoded
    into one array (n,) + shape; a frame that does not decode is black as
    the library fills a failed slice (on_error "black"), for the layout of
    the file's first frame (`first`, its span), which gave the shape."""
    import warnings

    import vintrel
    out = np.zeros((len(spans),) + tuple(shape), dtype)  # v210's row padding stays zero
    decoder = vintrel.default_decoder()
    black = None
    fd = os.open(path, os.O_RDONLY)
    try:
        for i, (k, offset, nbytes, prefix) in enumerate(spans):
            try:
                data = read_sample(fd, path, k, offset, nbytes, prefix)
                decoder.decode(data, format, size, out[i], stacklevel=2, **options)
            except vintrel.Error as e:
                if on_error == "raise":
                    e.add_note(f"{path}: frame {k}")
                    raise
                if black is None:
                    black = vintrel._vintrel.blank(read_sample(fd, path, *first), format, size,
                                                   options["video_range"])
                out[i] = black
                warnings.warn(f"{path}: frame {k}: {e} (black in its place)", stacklevel=2)
    finally:
        os.close(fd)
    return out


def frames(paths, format=None, size="full", step=1, chunk=16, *, reduced_alpha=True,
           accept_truncated=False, video_range=False, on_error="raise"):
    """A lazy dask array (N, H, W, C) of every step-th frame of each clip in
    paths (one path or many, in order), decoded at size in format (None: the
    default of each clip's chroma, "v216" or "AYUV64"; any format of one
    array: packed, R'G'B' (video_range as in Decoder.decode), or v210, whose
    array is (N, H, words)). One task
    decodes `chunk` frames of one clip. Every frame must have the first's
    shape (clips of several sizes: one array per clip). on_error "raise"
    fails the computation on a frame that does not decode; "black" puts
    opaque black in its place, with a warning on the worker."""
    import dask.array as da
    from dask.base import tokenize

    import vintrel
    from ._index import index_of

    if isinstance(paths, (str, bytes, os.PathLike)):
        paths = [paths]
    paths = [os.path.abspath(os.fspath(p)) for p in paths]
    if step < 1 or chunk < 1:
        raise ValueError("step and chunk must be positive")
    if on_error not in ("raise", "black"):
        raise ValueError("on_error must be 'raise' or 'black'")
    options = {"reduced_alpha": reduced_alpha, "accept_truncated": accept_truncated,
               "video_range": video_range}

    indexes = [index_of(p) for p in paths]
    names, layout = [], None
    for path, index in zip(paths, indexes):
        if len(index) == 0:
            names.append(None)
            continue
        clip = vintrel.Clip(path, index=index)
        try:
            name, shapes, dtype = vintrel.layout(clip.bits(0), format, size)
        finally:
            clip.close()
        if len(shapes) != 1:
            raise ValueError(f"{name} is a planar format; frames() takes formats of one array")
        names.append(name)
        if layout is None:
            layout = (tuple(shapes[0]), np.dtype(dtype), path)
        elif (tuple(shapes[0]), np.dtype(dtype)) != layout[:2]:
            raise ValueError(f"{path}: {name} frames of shape {tuple(shapes[0])}, not "
                             f"{layout[0]} as in {layout[2]}; make one array per clip")
    if layout is None:
        raise ValueError("no frames in the clips given")
    shape, dtype, _ = layout

    def span(index, k):
        return (k, int(index.offsets[k]), int(index.sizes[k]), index.prefixes[k])

    token = tokenize(paths, [(os.path.getsize(p), os.path.getmtime(p)) for p in paths], format,
                     size, step, chunk, options, on_error)
    name = f"vintrel-frames-{token}"
    graph, lengths = {}, []
    for path, index, fmt in zip(paths, indexes, names):
        ks = range(0, len(index), step)
        for start in range(0, len(ks), chunk):
            picked = ks[start:start + chunk]
            spans = [span(index, k) for k in picked]
            graph[(name, len(lengths)) + (0,) * len(shape)] = (
                _decode_chunk, path, spans, span(index, 0), fmt, size, shape, dtype, options,
                on_error)
            lengths.append(len(picked))
    chunks = (tuple(lengths),) + tuple((n,) for n in shape)
    return da.Array(graph, name, chunks, dtype=dtype)
