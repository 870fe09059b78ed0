#!/usr/bin/python3
# SPDX-License-Identifier: BSD-2-Clause
"""The C interface from Python through ctypes (standard library only): a
frame is probed, sized and decoded; refusals, bad arguments and bytes that
are not a frame come back as statuses with their texts, and the interpreter
lives on to decode again.

The ctypes structures are not declared here again: they are built from the
layout the C compiler gave the header's structs, as the layout program
(tests/abi/c_layout.c) prints it, and ctypes must lay each one out the same.

    python3 ctypes_test.py LIBVINTREL.so FIXTURE_DIR C_LAYOUT_PROGRAM
"""
import ctypes
import json
import os
import random
import re
import subprocess
import sys

OK, PARTIAL, NOTHING_DECODED = 0, 1, 2
REFUSED_RGB_FOR_422, REFUSED_LINE_STRIDE, REFUSED_DOWNSCALE = 3, 4, 5
REFUSED_REDUCED_DEEP, REFUSED_INTERLACED_STRIDE, REFUSED_BIT_DEPTH = 6, 7, 8
BUFFER_TOO_SMALL, INVALID_ARGUMENT, NOT_A_FRAME = 9, 10, 11

C_TYPES = {"uint32_t": ctypes.c_uint32, "int32_t": ctypes.c_int32, "uint64_t": ctypes.c_uint64,
           "int": ctypes.c_int, "char": ctypes.c_char, "void*": ctypes.c_void_p}


def structures(layout):
    """A ctypes.Structure class per struct of the layout program's JSON, by C
    name, each checked against the C layout (size, alignment, every field's
    offset and size)."""
    classes = {}

    def field_type(name):
        array = re.fullmatch(r"(\w+)\[(\d+)\]", name)
        if array:
            return field_type(array.group(1)) * int(array.group(2))
        return classes[name] if name in classes else C_TYPES[name]

    for struct in layout["structs"]:
        cls = type(struct["name"], (ctypes.Structure,), {
            "_fields_": [(f["name"], field_type(f["type"])) for f in struct["fields"]]})
        check(ctypes.sizeof(cls) == struct["size"], "%s: ctypes size %d, C size %d" % (
            struct["name"], ctypes.sizeof(cls), struct["size"]))
        check(ctypes.alignment(cls) == struct["align"], "%s: alignment" % struct["name"])
        for f in struct["fields"]:
            placed = getattr(cls, f["name"])
            check((placed.offset, placed.size) == (f["offset"], f["size"]),
                  "%s.%s: ctypes at %d (%d bytes), C at %d (%d bytes)" % (
                      struct["name"], f["name"], placed.offset, placed.size, f["offset"],
                      f["size"]))
        classes[struct["name"]] = cls
    return classes


failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAILED:", what, file=sys.stderr)


def main():
    lib = ctypes.CDLL(sys.argv[1])
    fixtures = sys.argv[2]
    layout = json.loads(subprocess.run([sys.argv[3]], check=True, stdout=subprocess.PIPE).stdout)
    classes = structures(layout)
    FrameInfo, Request = classes["vintrel_frame_info"], classes["vintrel_request"]
    Geometry, Result = classes["vintrel_geometry"], classes["vintrel_result"]
    lib.vintrel_probe.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.POINTER(FrameInfo)]
    lib.vintrel_output_size.argtypes = [ctypes.POINTER(FrameInfo), ctypes.POINTER(Request),
                                        ctypes.POINTER(Geometry)]
    lib.vintrel_decode.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.POINTER(Request),
                                   ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int32,
                                   ctypes.POINTER(Result)]
    lib.vintrel_status_text.argtypes = [ctypes.c_int]
    lib.vintrel_status_text.restype = ctypes.c_char_p
    lib.vintrel_version.restype = ctypes.c_char_p

    def text(status):
        return lib.vintrel_status_text(status).decode()

    def decode(data, request, buffer_bytes, row_bytes):
        buf = ctypes.create_string_buffer(b"\x5a" * buffer_bytes, buffer_bytes)
        result = Result()
        status = lib.vintrel_decode(data, len(data), ctypes.byref(request), buf, buffer_bytes,
                                    row_bytes, ctypes.byref(result))
        check(status == result.status, "result.status")
        return status, result, buf.raw

    check(lib.vintrel_version().decode().count(".") == 2, "version")

    with open(os.path.join(fixtures, "422hq_176x112.prores"), "rb") as f:
        frame = f.read()
    info = FrameInfo()
    check(lib.vintrel_probe(frame, len(frame), ctypes.byref(info)) == OK, "probe")
    check((info.width, info.height, info.chroma_format) == (176, 112, 2), "probe fields")
    check(info.frame_bytes == len(frame), "frame_bytes")

    request = Request(bits_per_sample=16)
    geometry = Geometry()
    check(lib.vintrel_output_size(ctypes.byref(info), ctypes.byref(request),
                                  ctypes.byref(geometry)) == OK, "output size")
    check(geometry.min_buffer_bytes == 176 * 2 * 2 * 112, "min_buffer_bytes")
    status, result, pixels = decode(frame, request, geometry.min_buffer_bytes, geometry.min_row_bytes)
    check(status == OK and result.slices_failed == 0 and result.slices_total > 0, "decode")
    check(pixels != b"\x5a" * len(pixels), "decode wrote")

    # Refusals: statuses with the decoder's texts, nothing written.
    refusals = [
        (Request(coding=1, bits_per_sample=8), REFUSED_RGB_FOR_422,
         "RGB output for 4:2:2 frames is not supported by ProRes decoder."),
        (Request(size=5, bits_per_sample=8), REFUSED_DOWNSCALE,
         "ProRes decoder: unsupported downscale factor."),
        (Request(size=1, bits_per_sample=10), REFUSED_REDUCED_DEEP,
         "ProRes decoder: reduced-size output deeper than 8 bits is not supported for this "
         "color coding."),
        (Request(bits_per_sample=12), REFUSED_BIT_DEPTH, "Unsupported bit depth in PixelBuffer"),
        (Request(coding=9, bits_per_sample=8), INVALID_ARGUMENT, None),
    ]
    for req, expected, expected_text in refusals:
        status, result, out = decode(frame, req, geometry.min_buffer_bytes, geometry.min_row_bytes)
        check(status == expected, "refusal %d gave %d" % (expected, status))
        if expected_text:
            check(text(status) == expected_text, "text of %d" % expected)
        check(out == b"\x5a" * len(out), "a refusal wrote")
    status, _, _ = decode(frame, request, geometry.min_buffer_bytes, geometry.min_row_bytes - 1)
    check(status == REFUSED_LINE_STRIDE, "line stride")
    check(text(status) == "ProRes decoder: insufficient line stride given.", "stride text")
    status, _, _ = decode(frame, request, geometry.min_buffer_bytes - 1, geometry.min_row_bytes)
    check(status == BUFFER_TOO_SMALL, "buffer too small")

    # Bytes that are not a frame, a null buffer and a null request.
    rng = random.Random(25)
    for n in (0, 3, 27, 28, 1000):
        junk = bytes(rng.randrange(256) for _ in range(n))
        check(lib.vintrel_probe(junk, n, ctypes.byref(FrameInfo())) == NOT_A_FRAME, "junk %d" % n)
        status, _, _ = decode(junk, request, 4096, 64)
        check(status == NOT_A_FRAME, "junk decode %d" % n)
    check(lib.vintrel_decode(frame, len(frame), None, None, 0, 0, None) == INVALID_ARGUMENT,
          "null request")
    check(lib.vintrel_probe(None, 5, None) == INVALID_ARGUMENT, "null probe")

    # Bottom-up: the allocation itself, the library finds the top row.
    status, _, flipped = decode(frame, request, geometry.min_buffer_bytes, -geometry.min_row_bytes)
    row = geometry.min_row_bytes
    rows = [pixels[i:i + row] for i in range(0, len(pixels), row)]
    check(status == OK and flipped == b"".join(reversed(rows)), "bottom-up rows")

    # Still alive after every refusal: decode once more.
    status, _, again = decode(frame, request, geometry.min_buffer_bytes, geometry.min_row_bytes)
    check(status == OK and again == pixels, "decode after the refusals")

    if failures:
        print("%d failed" % len(failures))
        return 1
    print("ctypes: all checks passed, the interpreter lives")
    return 0


if __name__ == "__main__":
    sys.exit(main())
