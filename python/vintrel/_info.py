# SPDX-License-Identifier: BSD-2-Clause
"""The description of a frame: the fields of the library's probe
(vintrel_frame_info), with readable names for its codes."""
import dataclasses
import enum
from fractions import Fraction


class Chroma(enum.IntEnum):
    """Chroma format as stored; str() gives "4:2:2" or "4:4:4"."""
    YUV422 = 2
    YUV444 = 3

    def __str__(self):
        return "4:2:2" if self is Chroma.YUV422 else "4:4:4"


class Interlace(enum.IntEnum):
    """The frame header's interlace mode."""
    PROGRESSIVE = 0
    TOP_FIELD_FIRST = 1
    BOTTOM_FIELD_FIRST = 2
    ONE_FIELD = 3  # mode 3: one picture, decoded into the even rows

    def __str__(self):
        return self.name.lower().replace("_", " ")


class FieldOrder(enum.IntEnum):
    NONE = 0
    TOP_FIRST = 1
    BOTTOM_FIRST = 2

    def __str__(self):
        return self.name.lower().replace("_", " ")


class Matrix(enum.IntEnum):
    """The Y'CbCr-to-RGB matrix of the library's RGB output for the frame."""
    BT601 = 1
    BT709 = 2
    BT2020 = 3

    def __str__(self):
        return {1: "BT.601", 2: "BT.709", 3: "BT.2020"}[self.value]


class Alpha(enum.IntEnum):
    """alpha_channel_type as stored (3 to 15 are reserved)."""
    NONE = 0
    BITS8 = 1
    BITS16 = 2

    def __str__(self):
        return {0: "none", 1: "8-bit", 2: "16-bit"}[self.value]


# Names of the colour codes (as stored in the frame header).
PRIMARIES = {0: "unknown", 1: "BT.709", 2: "unknown", 5: "BT.601 625", 6: "BT.601 525",
             9: "BT.2020", 11: "DCI-P3", 12: "P3-D65"}
TRANSFERS = {0: "unknown", 1: "BT.709", 2: "unknown", 16: "PQ", 18: "HLG"}
MATRICES = {0: "unknown", 1: "BT.709", 2: "unknown", 6: "BT.601", 9: "BT.2020"}
FRAME_RATES = {1: Fraction(24000, 1001), 2: Fraction(24), 3: Fraction(25), 4: Fraction(30000, 1001),
               5: Fraction(30), 6: Fraction(50), 7: Fraction(60000, 1001), 8: Fraction(60),
               9: Fraction(100), 10: Fraction(120000, 1001), 11: Fraction(120)}
ASPECT_RATIOS = {0: "unknown", 1: "square pixels", 2: "4:3", 3: "16:9"}


def _enum(cls, value):
    try:
        return cls(value)
    except ValueError:
        return value


@dataclasses.dataclass(frozen=True)
class FrameInfo:
    """What the leading words and the frame header of a frame say (the
    library's vintrel_frame_info), codes with enums where they have names."""
    frame_bytes: int
    header_bytes: int
    width: int
    height: int
    chroma_format: Chroma
    interlace_mode: Interlace
    field_order: FieldOrder
    picture_count: int
    alpha_channel_type: object  # Alpha, or the int of a reserved type
    alpha_bits: int
    color_primaries: int
    transfer_characteristic: int
    matrix_coefficients: int
    argb_matrix: Matrix
    aspect_ratio_code: int
    frame_rate_code: int
    bitstream_version: int
    encoder: str
    alpha_scale_bits: int
    truncated: bool = False  # the frame's length word runs past the bytes given

    @classmethod
    def from_probe(cls, fields):
        f = dict(fields)
        f["chroma_format"] = Chroma(f["chroma_format"])
        f["interlace_mode"] = _enum(Interlace, f["interlace_mode"])
        f["field_order"] = _enum(FieldOrder, f["field_order"])
        f["alpha_channel_type"] = _enum(Alpha, f["alpha_channel_type"])
        f["argb_matrix"] = _enum(Matrix, f["argb_matrix"])
        f["encoder"] = f["encoder"].decode("latin-1")
        return cls(**f)

    @property
    def chroma(self):
        """"4:2:2" or "4:4:4"."""
        return str(self.chroma_format)

    @property
    def interlaced(self):
        return self.interlace_mode != Interlace.PROGRESSIVE

    @property
    def has_alpha(self):
        return self.alpha_bits > 0

    @property
    def frame_rate(self):
        """The header's frame rate (a Fraction), None when it says none."""
        return FRAME_RATES.get(self.frame_rate_code)

    @property
    def aspect_ratio(self):
        return ASPECT_RATIOS.get(self.aspect_ratio_code, f"reserved ({self.aspect_ratio_code})")

    @property
    def primaries(self):
        return PRIMARIES.get(self.color_primaries, f"code {self.color_primaries}")

    @property
    def transfer(self):
        return TRANSFERS.get(self.transfer_characteristic,
                             f"code {self.transfer_characteristic}")

    @property
    def matrix(self):
        return MATRICES.get(self.matrix_coefficients, f"code {self.matrix_coefficients}")

    def as_dict(self):
        """Plain values (numbers and strings), for JSON."""
        d = {}
        for field in dataclasses.fields(self):
            v = getattr(self, field.name)
            d[field.name] = int(v) if isinstance(v, enum.IntEnum) else v
        rate = self.frame_rate
        d.update(chroma=self.chroma, interlace=str(self.interlace_mode), has_alpha=self.has_alpha,
                 alpha=str(self.alpha_channel_type), rgb_matrix=str(self.argb_matrix),
                 primaries=self.primaries, transfer=self.transfer, matrix=self.matrix,
                 aspect_ratio=self.aspect_ratio,
                 frame_rate=None if rate is None else str(rate))
        return d

    def summary(self):
        """One line: size, chroma, interlacing, alpha, encoder."""
        parts = [f"{self.width}x{self.height}", self.chroma, str(self.interlace_mode)]
        parts.append(f"alpha {self.alpha_bits}-bit" if self.has_alpha else "no alpha")
        parts.append(f"RGB matrix {self.argb_matrix}")
        if self.encoder.strip():
            parts.append(f"encoder '{self.encoder}'")
        return ", ".join(parts)
