# SPDX-License-Identifier: BSD-2-Clause
"""The sample index of a clip: where each compressed frame is in the file.

A .mov, .mp4 or .mkv clip is read once through GStreamer's own demuxers
(filesrc ! parsebin, its ProRes pad into a fakesink). Each sample the demuxer
hands on is located in the file: qtdemux hands on the very buffer it pulled
from filesrc at the sample's offset, so the sample's memory lies inside a
pulled buffer whose offset is known; a demuxer that copies (matroskademux)
gets its sample searched for in the file from the end of the one before,
and is taken only where every byte matches. Matroska stores a ProRes frame
without its first eight bytes (the frame's length and 'icpf'), which the
demuxer puts back: such a sample is found by the rest of its bytes, and the
index keeps the eight bytes (with the frame's whole length in the length
word, which GStreamer 1.22's matroskademux gives eight bytes short, so that
the last bytes of every frame would be left undecoded). After that one pass a frame's
bytes are read by offset: no demuxing, no GStreamer, any thread or process.

A file of ProRes frames one after another (a frame file) is indexed by
the frames' own lengths.
"""
import collections
import contextlib
import dataclasses
import mmap
import os
import threading
import time
import warnings
from fractions import Fraction

import numpy as np

from ._errors import ClipError, ClipWarning

# A pass that makes no progress (no new sample, no bus message) for this
# long is stopped; whatever was indexed stays.
STALL_SECONDS = 10.0
# How far past the end of the previous sample a copied sample is looked for
# (container framing, other tracks' blocks in between).
SEARCH_WINDOW = 8 << 20


@dataclasses.dataclass(frozen=True)
class ClipIndex:
    path: str
    container: str             # "quicktime", "matroska", ... or "frames"
    offsets: np.ndarray        # int64, byte offset of each sample's bytes in the file
    sizes: np.ndarray          # int64, the sample's bytes in the file
    prefixes: tuple            # bytes the demuxer puts before them (b"" mostly)
    timestamps: np.ndarray     # int64 nanoseconds (presentation), -1 where unknown
    frame_rate: object         # Fraction, or None
    width: int                 # from the track's caps (0: unknown)
    height: int
    caps: str
    notes: tuple               # what went wrong while indexing (warned once)

    def __len__(self):
        return len(self.offsets)


def _gst():
    import gi
    gi.require_version("Gst", "1.0")
    from gi.repository import Gst
    if not Gst.is_initialized():
        Gst.init(None)
    return Gst


@contextlib.contextmanager
def _mapped(Gst, buffer):
    """A buffer's bytes, mapped for reading: a memoryview of the buffer's own
    memory with the GStreamer Python overrides, else a copy."""
    mapped = buffer.map(Gst.MapFlags.READ)
    if isinstance(mapped, tuple):  # no overrides: (ok, info)
        ok, info = mapped
        if not ok:
            yield b""
            return
        try:
            yield info.data
        finally:
            buffer.unmap(info)
    else:
        with mapped as info:
            yield info.data


def _address(memory):
    """The address of a mapped buffer's bytes (None where the mapping is a
    copy, as without the GStreamer Python overrides)."""
    if not isinstance(memory, memoryview) or len(memory) == 0:
        return None
    return np.frombuffer(memory, np.uint8).ctypes.data


class _Locator:
    """Finds each sample's place in the file (see the module's text)."""

    def __init__(self, fd, file_size):
        self.fd = fd
        self.file_size = file_size
        self.pulls = collections.deque(maxlen=16)  # (offset, size, address, buffer ref)
        self.next_offset = 0

    def pulled(self, offset, buffer, memory):
        address = _address(memory)
        if address is not None:
            # The reference keeps the memory alive, so no later allocation
            # can take its addresses while it is in the list.
            self.pulls.append((offset, len(memory), address, buffer))

    def locate(self, memory):
        """(offset, bytes in the file, prefix) of a sample, or None."""
        n = len(memory)
        address = _address(memory)
        if address is not None:
            for offset, size, start, _ in reversed(self.pulls):
                if start <= address and address + n <= start + size:
                    found = offset + (address - start)
                    self.next_offset = found + n
                    return found, n, b""
        sample = bytes(memory)
        found = self._search(sample)
        if found is not None:
            self.next_offset = found + n
            return found, n, b""
        if n > 8 and sample[4:8] == b"icpf":
            found = self._search(sample[8:])
            if found is not None:
                self.next_offset = found + n - 8
                prefix = sample[:8]
                if int.from_bytes(prefix[:4], "big") == n - 8:
                    # matroskademux's length word leaves out the eight bytes
                    # it puts back; the frame's length is the whole sample.
                    prefix = n.to_bytes(4, "big") + b"icpf"
                return found, n - 8, prefix
        return None

    def _search(self, sample):
        n = len(sample)
        if n == 0:
            return None
        head = sample[:64]
        start = self.next_offset
        window = os.pread(self.fd, max(0, min(n + SEARCH_WINDOW, self.file_size - start)), start)
        at = window.find(head)
        while at >= 0:
            if window[at:at + n] == sample:
                return start + at
            if at + n > len(window):
                chunk = os.pread(self.fd, n, start + at)
                if chunk == sample:
                    return start + at
            at = window.find(head, at + 1)
        return None


def _index_gstreamer(path, stall_seconds):
    Gst = _gst()
    file_size = os.path.getsize(path)
    fd = os.open(path, os.O_RDONLY)
    try:
        return _run_index_pass(Gst, path, fd, file_size, stall_seconds)
    finally:
        os.close(fd)


def _run_index_pass(Gst, path, fd, file_size, stall_seconds):
    pipe = Gst.Pipeline.new("vintrel-index")
    src = Gst.ElementFactory.make("filesrc")
    parse = Gst.ElementFactory.make("parsebin")
    if src is None or parse is None:
        raise ClipError("GStreamer lacks filesrc or parsebin (gstreamer1.0-plugins-base)")
    src.set_property("location", path)
    pipe.add(src)
    pipe.add(parse)
    src.link(parse)

    locator = _Locator(fd, file_size)
    lock = threading.Lock()
    state = {"pad": None, "caps": None, "others": [], "no_more_pads": False, "unlocated": 0,
             "demuxer": None, "activity": time.monotonic()}
    offsets, sizes, prefixes, pts = [], [], [], []

    def on_pull(pad, info):
        buffer = info.get_buffer()
        if buffer is not None:
            with _mapped(Gst, buffer) as memory:
                locator.pulled(info.offset, buffer, memory)
        return Gst.PadProbeReturn.OK

    def on_sample(pad, info):
        buffer = info.get_buffer()
        with _mapped(Gst, buffer) as memory:
            place = locator.locate(memory)
        with lock:
            state["activity"] = time.monotonic()
            if place is None:
                state["unlocated"] += 1
                return Gst.PadProbeReturn.OK
            offsets.append(place[0])
            sizes.append(place[1])
            prefixes.append(place[2])
            pts.append(-1 if buffer.pts == Gst.CLOCK_TIME_NONE else buffer.pts)
        return Gst.PadProbeReturn.OK

    def on_pad(element, pad):
        caps = pad.get_current_caps() or pad.query_caps(None)
        name = caps.get_structure(0).get_name() if caps and caps.get_size() else "?"
        sink = Gst.ElementFactory.make("fakesink")
        sink.set_property("sync", False)
        pipe.add(sink)
        sink.sync_state_with_parent()
        pad.link(sink.get_static_pad("sink"))
        with lock:
            state["activity"] = time.monotonic()
            if name == "video/x-prores" and state["pad"] is None:
                state["pad"] = pad
                state["caps"] = caps
                pad.add_probe(Gst.PadProbeType.BUFFER, on_sample)
            else:
                state["others"].append(name)

    def on_element(bin_, element):
        factory = element.get_factory()
        if factory and "Demuxer" in (factory.get_klass() or ""):
            state["demuxer"] = factory.get_name()

    def on_no_more_pads(element):
        with lock:
            state["no_more_pads"] = True
            state["activity"] = time.monotonic()

    src.get_static_pad("src").add_probe(Gst.PadProbeType.PULL | Gst.PadProbeType.BUFFER, on_pull)
    parse.connect("pad-added", on_pad)
    parse.connect("no-more-pads", on_no_more_pads)
    parse.connect("deep-element-added", lambda b, sub, el: on_element(b, el))

    bus = pipe.get_bus()
    error = None
    notes = []
    try:
        if pipe.set_state(Gst.State.PLAYING) == Gst.StateChangeReturn.FAILURE:
            error = "GStreamer could not start reading the file"
        while error is None:
            msg = bus.timed_pop_filtered(
                100 * Gst.MSECOND,
                Gst.MessageType.ERROR | Gst.MessageType.EOS | Gst.MessageType.WARNING)
            if msg is not None:
                if msg.type == Gst.MessageType.EOS:
                    break
                err, _ = msg.parse_error() if msg.type == Gst.MessageType.ERROR else \
                    msg.parse_warning()
                if msg.type == Gst.MessageType.ERROR:
                    error = err.message
                    break
                notes.append(f"GStreamer: {err.message}")
                continue
            with lock:
                if state["no_more_pads"] and state["pad"] is None:
                    break
                if time.monotonic() - state["activity"] > stall_seconds:
                    notes.append(f"the demuxer made no progress for {stall_seconds:g} s; "
                                 "reading stopped there")
                    break
        ok, duration = pipe.query_duration(Gst.Format.TIME)
    finally:
        pipe.set_state(Gst.State.NULL)

    with lock:
        caps = state["caps"]
        others = list(state["others"])
        unlocated = state["unlocated"]
        demuxer = state["demuxer"]
    if caps is None:
        if error is not None:
            raise ClipError(f"{path}: {error}")
        tracks = ", ".join(others) if others else "none"
        raise ClipError(f"{path}: no ProRes track (tracks: {tracks})")
    s = caps.get_structure(0)
    rate = None
    has_rate, num, den = s.get_fraction("framerate")
    if has_rate and num > 0 and den > 0:
        rate = Fraction(num, den)
    width = s.get_int("width")[1] if s.has_field("width") else 0
    height = s.get_int("height")[1] if s.has_field("height") else 0

    if error is not None:
        if not offsets:
            raise ClipError(f"{path}: {error}")
        notes.append(f"the demuxer stopped after {len(offsets)} frames: {error}")
    if unlocated:
        notes.append(f"{unlocated} samples could not be found in the file and are left out")
    if ok and rate is not None and duration > 0:
        expected = int(round(duration * rate / Gst.SECOND))
        if len(offsets) + unlocated < expected:
            notes.append(f"{len(offsets)} of the {expected} frames the clip's duration says "
                         "were read (the file ends early?)")
    container = {"qtdemux": "quicktime", "matroskademux": "matroska"}.get(demuxer, demuxer or "?")
    return _make_index(path, container, offsets, sizes, prefixes, pts, rate, width, height,
                       caps.to_string(), notes)


def _make_index(path, container, offsets, sizes, prefixes, pts, rate, width, height, caps,
                notes):
    timestamps = np.asarray(pts, dtype=np.int64)
    if rate is not None and len(timestamps) and (timestamps < 0).all():
        # No timestamps from the demuxer: the frame rate's.
        timestamps = (np.arange(len(timestamps), dtype=np.int64) * (10**9 * rate.denominator)
                      // rate.numerator)
    return ClipIndex(path, container, np.asarray(offsets, dtype=np.int64),
                     np.asarray(sizes, dtype=np.int64), tuple(prefixes), timestamps, rate, width,
                     height, caps, tuple(notes))


def _index_frame_file(path, first):
    """A file of frames one after another: each frame's length word gives
    the next one's offset."""
    from . import _vintrel
    from ._errors import Error
    offsets, sizes, notes = [], [], []
    size = os.path.getsize(path)
    with open(path, "rb") as f:
        data = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) if size else b""
        try:
            view = memoryview(data)
            at = 0
            while at < size:
                try:
                    fields = _vintrel.probe(view[at:])
                except Error:
                    notes.append(f"bytes {at} to {size} are not a frame; left out")
                    break
                n = min(fields["frame_bytes"], size - at)
                if fields["truncated"]:
                    notes.append(f"the last frame (at byte {at}) is cut short: {n} of its "
                                 f"{fields['frame_bytes']} bytes")
                offsets.append(at)
                sizes.append(n)
                at += n
            view.release()
        finally:
            if size:
                data.close()
    rate = first.frame_rate
    return _make_index(path, "frames", offsets, sizes, [b""] * len(offsets), [-1] * len(offsets),
                       rate, first.width, first.height, "", notes)


_cache = collections.OrderedDict()
_cache_lock = threading.Lock()
_CACHE_SIZE = 256


def index_of(path, stall_seconds=STALL_SECONDS):
    """The index of the clip or frame file at path (kept per file, by size,
    modification time and inode, so that opening it again costs nothing)."""
    path = os.fspath(path)
    try:
        st = os.stat(path)
    except OSError as e:
        raise ClipError(f"{path}: {e.strerror}") from None
    if not os.path.isfile(path):
        raise ClipError(f"{path}: not a file")
    key = (os.path.realpath(path), st.st_size, st.st_mtime_ns, st.st_ino)
    with _cache_lock:
        index = _cache.get(key)
        if index is not None:
            _cache.move_to_end(key)
            return index
    index = _build(path, stall_seconds)
    for note in index.notes:
        warnings.warn(f"{path}: {note}", ClipWarning, stacklevel=4)
    with _cache_lock:
        _cache[key] = index
        while len(_cache) > _CACHE_SIZE:
            _cache.popitem(last=False)
    return index


def _build(path, stall_seconds):
    from ._errors import Error
    from ._info import FrameInfo
    from . import _vintrel
    with open(path, "rb") as f:
        head = f.read(8)
        first = None
        if head[4:8] == b"icpf":
            with mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as data:
                try:
                    first = FrameInfo.from_probe(_vintrel.probe(data))
                except Error:
                    raise ClipError(f"{path}: the first frame's header is damaged") from None
    if first is not None:
        return _index_frame_file(path, first)
    return _index_gstreamer(path, stall_seconds)
