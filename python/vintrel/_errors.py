# SPDX-License-Identifier: BSD-2-Clause
"""The exceptions and the warning of the vintrel package.

Every error of the library is a `vintrel.Error` carrying the library's status
(`.status`, None for a refusal the binding makes itself) and its fixed text
(`.text`); the class says which group the status is in.
"""
import builtins

# The library's statuses (include/vintrel/vintrel_c.h).
OK = 0
PARTIAL = 1
NOTHING_DECODED = 2
REFUSED_RGB_FOR_422 = 3
REFUSED_LINE_STRIDE = 4
REFUSED_DOWNSCALE = 5
REFUSED_REDUCED_DEEP = 6
REFUSED_INTERLACED_STRIDE = 7
REFUSED_BIT_DEPTH = 8
BUFFER_TOO_SMALL = 9
INVALID_ARGUMENT = 10
NOT_A_FRAME = 11
OUT_OF_MEMORY = 12
INTERNAL_ERROR = 13
TRUNCATED = 14
REFUSED_FORMAT = 15


class Error(Exception):
    """An error of the library or of a decode request.

    status: the library's status code (None when the binding refused the
    request itself); text: the library's fixed text for it (or the binding's
    own); detail: what the binding adds, if anything."""

    def __init__(self, status, text, detail=None):
        self.status = status
        self.text = text
        self.detail = detail
        super().__init__(text if detail is None else f"{text} ({detail})")

    def __reduce__(self):
        # Pickled with its fields (exceptions cross processes in Dask).
        return type(self), (self.status, self.text, self.detail), self.__dict__


class RefusedRequest(Error, ValueError):
    """The frame does not decode to what was asked (statuses 3 to 8: RGB of a
    4:2:2 frame, a size above eighth, deep output at a reduced size in a
    coding without it, a pitch the library refuses; 15: a format that does
    not fit the frame, such as Y444 of a 4:2:2 frame or A444_10LE of a frame
    without alpha), or a packed Y'CbCr format of the other chroma (status
    None)."""


class NotAFrame(Error, ValueError):
    """The bytes do not hold a whole ProRes frame (status 11, and 14 for a
    frame cut short when a cut frame was not accepted)."""


class BufferError(Error, builtins.BufferError):
    """The output buffer does not fit the request (status 9), or `out` is not
    an array the frame can be decoded into (dtype, shape, writability,
    layout)."""


class DecodeError(Error):
    """Any other failure: no slice of the frame decoded (2), an invalid
    argument (10), out of memory (12), an internal error (13)."""


class PartialFrameError(Error):
    """strict=True: some slices of the frame did not decode (status 1).
    `.frame` holds the output as decoded (failed slices left as the buffer
    held them)."""

    def __init__(self, status, text, detail, slices_failed, slices_total, frame):
        super().__init__(status, text, detail)
        self.slices_failed = slices_failed
        self.slices_total = slices_total
        self.frame = frame

    def __reduce__(self):
        return type(self), (self.status, self.text, self.detail, self.slices_failed,
                            self.slices_total, self.frame), self.__dict__


class PartialFrameWarning(UserWarning):
    """Some slices of a frame did not decode; the message says how many."""


class ClipError(Error, OSError):
    """A clip that cannot be read: no such file, not a container GStreamer
    reads, no ProRes track, or a demuxer that failed before any frame."""

    def __init__(self, text):
        super().__init__(None, text)

    def __reduce__(self):
        return type(self), (self.text,), self.__dict__


class ClipWarning(UserWarning):
    """A clip read in part: the demuxer stopped early or reported an error
    after some frames; the frames read are there."""


_GROUPS = {NOT_A_FRAME: NotAFrame, TRUNCATED: NotAFrame, BUFFER_TOO_SMALL: BufferError}
_GROUPS.update({s: RefusedRequest for s in range(REFUSED_RGB_FOR_422, REFUSED_BIT_DEPTH + 1)})
_GROUPS[REFUSED_FORMAT] = RefusedRequest


def error_of(status, text, detail=None):
    """The exception of a library status."""
    return _GROUPS.get(status, DecodeError)(status, text, detail)
