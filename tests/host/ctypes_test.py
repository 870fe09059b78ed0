#!/usr/bin/python3
"""The C interface from Python through ctypes (standard library only): a
frame is probed, sized and decoded; refusals, bad arguments and bytes that
are not a frame come back as statuses with their texts, and the interpreter
lives on to decode again.

    python3 ctypes_test.py LIBVINTREL.so FIXTURE_DIR
"""
import ctypes
import os
import random
import sys

OK, PARTIAL, NOTHING_DECODED = 0, 1, 2
REFUSED_RGB_FOR_422, REFUSED_LINE_STRIDE, REFUSED_DOWNSCALE = 3, 4, 5
REFUSED_REDUCED_DEEP, REFUSED_INTERLACED_STRIDE, REFUSED_BIT_DEPTH = 6, 7, 8
BUFFER_TOO_SMALL, INVALID_ARGUMENT, NOT_A_FRAME = 9, 10, 11


class FrameInfo(ctypes.Structure):
    _fields_ = [(name, ctypes.c_uint32) for name in (
        "frame_bytes", "header_bytes", "width", "height", "chroma_format", "interlace_mode",
        "field_order", "picture_count", "alpha_channel_type", "alpha_bits", "color_primaries",
        "transfer_characteristic", "matrix_coefficients", "argb_matrix", "aspect_ratio_code",
        "frame_rate_code", "bitstream_version")] + [
        ("encoder", ctypes.c_char * 5), ("alpha_scale_bits", ctypes.c_uint32)]


class Request(ctypes.Structure):
    _fields_ = [(name, ctypes.c_uint32) for name in (
        "size", "coding", "bits_per_sample", "path", "threads", "reduced_alpha")]


class Geometry(ctypes.Structure):
    _fields_ = [(name, ctypes.c_uint32) for name in (
        "width", "height", "samples_per_pixel", "bytes_per_sample", "min_row_bytes")] + [
        ("min_buffer_bytes", ctypes.c_uint64)]


class Result(ctypes.Structure):
    _fields_ = [("status", ctypes.c_int), ("slices_total", ctypes.c_uint32),
                ("slices_failed", ctypes.c_uint32), ("path", ctypes.c_uint32),
                ("geometry", Geometry)]


failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAILED:", what, file=sys.stderr)


def main():
    lib = ctypes.CDLL(sys.argv[1])
    fixtures = sys.argv[2]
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
