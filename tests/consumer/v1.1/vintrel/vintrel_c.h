/* SPDX-License-Identifier: BSD-2-Clause */
/*
 * Vintrel C interface: ask about a ProRes frame from its bytes alone, size the
 * output buffer for a request, and decode the frame into a buffer the host
 * owns, learning what was decoded.
 *
 * C99, usable from C, C++ and any language with a C foreign-function
 * interface (Python's ctypes, Rust). No function of this interface ever
 * throws, aborts or prints: each returns one of the status codes below.
 * Every call is independent and may run concurrently with others.
 *
 * Typical use:
 *
 *     vintrel_frame_info info;
 *     if (vintrel_probe(bits, size, &info) != VINTREL_OK) return;   // not a frame
 *     vintrel_request request = {0};
 *     request.bits_per_sample = 16;
 *     vintrel_geometry g;
 *     if (vintrel_output_size(&info, &request, &g) != VINTREL_OK) return;  // refused
 *     void* buffer = malloc(g.min_buffer_bytes);
 *     vintrel_result result;
 *     int status = vintrel_decode(bits, info.frame_bytes, &request, buffer,
 *                                 g.min_buffer_bytes, (int32_t)g.min_row_bytes, &result);
 *     // VINTREL_OK: every slice decoded; VINTREL_PARTIAL: result.slices_failed
 *     // slices were left as the buffer held them.
 */
#ifndef VINTREL_VINTREL_C_H
#define VINTREL_VINTREL_C_H

#include <stddef.h>
#include <stdint.h>

#if defined(VINTREL_BUILDING)
#define VINTREL_C_API __attribute__((visibility("default")))
#else
#define VINTREL_C_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Status codes. vintrel_status_text gives the fixed text of each; the six
 * refusals carry the same texts as the C++ interface's exceptions. */
enum {
    VINTREL_OK = 0,                        /* complete: every slice decoded */
    VINTREL_PARTIAL = 1,                   /* some slices did not decode */
    VINTREL_NOTHING_DECODED = 2,           /* no slice of the frame decoded */
    VINTREL_REFUSED_RGB_FOR_422 = 3,       /* ARGB output asked of a 4:2:2 frame */
    VINTREL_REFUSED_LINE_STRIDE = 4,       /* |row_bytes| below the output's row */
    VINTREL_REFUSED_DOWNSCALE = 5,         /* size above VINTREL_SIZE_EIGHTH */
    VINTREL_REFUSED_REDUCED_DEEP = 6,      /* reduced size deeper than 8 bits in this coding */
    VINTREL_REFUSED_INTERLACED_STRIDE = 7, /* doubled row_bytes does not fit in 32 bits */
    VINTREL_REFUSED_BIT_DEPTH = 8,         /* bits_per_sample other than 8, 10, 15, 16 */
    VINTREL_BUFFER_TOO_SMALL = 9,          /* buffer_bytes below what the request writes */
    VINTREL_INVALID_ARGUMENT = 10,         /* null pointer, unknown coding or path */
    VINTREL_NOT_A_FRAME = 11,              /* the bytes do not hold a whole frame header */
    VINTREL_OUT_OF_MEMORY = 12,
    VINTREL_INTERNAL_ERROR = 13
};

/* Chroma formats, as stored. */
enum { VINTREL_CHROMA_422 = 2, VINTREL_CHROMA_444 = 3 };

/* Field order of an interlaced frame. */
enum {
    VINTREL_FIELDS_NONE = 0,        /* progressive (and interlace mode 3, see the README) */
    VINTREL_FIELDS_TOP_FIRST = 1,   /* interlace mode 1 */
    VINTREL_FIELDS_BOTTOM_FIRST = 2 /* interlace mode 2 */
};

/* The Y'CbCr-to-RGB matrix ARGB output uses. */
enum { VINTREL_MATRIX_BT601 = 1, VINTREL_MATRIX_BT709 = 2, VINTREL_MATRIX_BT2020 = 3 };

/* Output size: the value is the log2 of the reduction. */
enum {
    VINTREL_SIZE_FULL = 0,
    VINTREL_SIZE_HALF = 1,
    VINTREL_SIZE_QUARTER = 2,
    VINTREL_SIZE_EIGHTH = 3
};

/* Output codings: the values of the C++ interface's ColorCoding. */
enum {
    VINTREL_CODING_YCBCR = 0,                 /* CbY'CrY' (4:2:2) or A, Y', Cb, Cr (4:4:4) */
    VINTREL_CODING_FULL_RANGE_ARGB = 1,       /* A, R, G, B, 4:4:4 frames only */
    VINTREL_CODING_VIDEO_RANGE_ARGB = 2,      /* A, R, G, B, 4:4:4 frames only */
    VINTREL_CODING_YCBCR444_REDUCED_DEEP = 3, /* Y'CbCr, also deep at reduced sizes (4:4:4) */
    VINTREL_CODING_YCBCR422_REDUCED_DEEP = 4  /* Y'CbCr, also deep at reduced sizes (4:2:2) */
};

/* Code paths. */
enum { VINTREL_PATH_AUTO = 0, VINTREL_PATH_SSE2 = 1, VINTREL_PATH_AVX2 = 2 };

/* What the leading words and the frame header of a frame say. */
typedef struct vintrel_frame_info {
    uint32_t frame_bytes;        /* the frame's own length, from its leading word: the next
                                    frame of a file of concatenated frames starts here */
    uint32_t header_bytes;       /* the frame header's length, as stored */
    uint32_t width;              /* pixels (horizontal_size) */
    uint32_t height;             /* rows (vertical_size) */
    uint32_t chroma_format;      /* VINTREL_CHROMA_422 or VINTREL_CHROMA_444 */
    uint32_t interlace_mode;     /* 0 progressive, 1 top field first, 2 bottom field first, 3 */
    uint32_t field_order;        /* VINTREL_FIELDS_* */
    uint32_t picture_count;      /* pictures in the frame: 2 for interlace modes 1 and 2, else 1 */
    uint32_t alpha_channel_type; /* as stored: 0 none, 1 8-bit, 2 16-bit, 3-15 reserved */
    uint32_t alpha_bits;         /* 0 (no alpha), 8 or 16: the depth of the stored alpha, as
                                    the decoder reads it (16 for the reserved types 3-15) */
    uint32_t color_primaries;    /* codes as stored */
    uint32_t transfer_characteristic;
    uint32_t matrix_coefficients;
    uint32_t argb_matrix;       /* VINTREL_MATRIX_*: the matrix ARGB output uses */
    uint32_t aspect_ratio_code; /* aspect_ratio_information, as stored */
    uint32_t frame_rate_code;   /* as stored */
    uint32_t bitstream_version;
    char encoder[5];           /* the encoder's four-character code, NUL-terminated */
    uint32_t alpha_scale_bits; /* 0, 8 or 16: output alpha is floor(a * max / 255) for 8 and
                                  floor(a * max / 65535) for 16, max the largest sample value
                                  (its low bits stored); differs from alpha_bits only for the
                                  reserved types 3-15, whose 16-bit values are scaled as 8-bit
                                  alpha */
} vintrel_frame_info;

/* What the host asks for. A zeroed request is full size, Y'CbCr, automatic
 * path, default threads, opaque alpha at reduced sizes; bits_per_sample must
 * be set. */
typedef struct vintrel_request {
    uint32_t size;            /* VINTREL_SIZE_* */
    uint32_t coding;          /* VINTREL_CODING_* */
    uint32_t bits_per_sample; /* 8, 10, 15 or 16 */
    uint32_t path;            /* VINTREL_PATH_*; AVX2 runs only where the processor has it */
    uint32_t threads;         /* 0: the scheduler's default; 1: the calling thread only;
                                 N: at most N threads */
    uint32_t reduced_alpha;   /* non-zero: at reduced sizes, each pixel's A comes from the
                                 frame's alpha plane (else A is the largest sample value):
                                 the rounded mean of the full-size alpha values it covers,
                                 scaled as at full size (see alpha_scale_bits); frames
                                 without alpha stay opaque */
} vintrel_request;

/* The output a request writes. */
typedef struct vintrel_geometry {
    uint32_t width;             /* output pixels per row */
    uint32_t height;            /* output rows */
    uint32_t samples_per_pixel; /* 2 for 4:2:2 frames (CbY'CrY'), 4 for 4:4:4 (alpha first) */
    uint32_t bytes_per_sample;  /* 1 at 8 bits, else 2 (native-endian, value in the low bits) */
    uint32_t min_row_bytes;     /* the smallest |row_bytes| */
    uint64_t min_buffer_bytes;  /* the bytes a buffer of pitch min_row_bytes needs */
} vintrel_geometry;

/* What a decode did. */
typedef struct vintrel_result {
    int status;                /* the status vintrel_decode returned */
    uint32_t slices_total;     /* slices of the frame (of both fields) */
    uint32_t slices_failed;    /* slices that did not decode, left as the buffer held them */
    uint32_t path;             /* VINTREL_PATH_SSE2 or VINTREL_PATH_AVX2: the path that ran
                                  (VINTREL_PATH_AUTO when no decoding ran) */
    vintrel_geometry geometry; /* the output of the request (all zero when the status comes
                                  before it is known: invalid argument, not a frame) */
} vintrel_result;

/* Reads the leading words and the frame header of bits[0, size), never past
 * size, and allocates nothing. VINTREL_OK when they hold a frame (whole
 * leading words and fixed header, identifier 'icpf', a frame size of at
 * least 28 bytes that fits in size, width and height above 0, chroma 4:2:2
 * or 4:4:4), with info filled; VINTREL_NOT_A_FRAME otherwise (info left as
 * it was), VINTREL_INVALID_ARGUMENT for a null info or a null bits with a
 * non-zero size. */
VINTREL_C_API int vintrel_probe(const void* bits, size_t size, vintrel_frame_info* info);

/* The output geometry of a request for a probed frame, without decoding.
 * VINTREL_OK, or the refusal the decode would give (the stride refusals
 * depend on the pitch and come from vintrel_decode alone); the decoder's own
 * rule, so the two never disagree. geometry is filled also for a refusal.
 * VINTREL_INVALID_ARGUMENT for a null pointer or an unknown coding or path. */
VINTREL_C_API int vintrel_output_size(const vintrel_frame_info* info,
                                      const vintrel_request* request, vintrel_geometry* geometry);

/* The bytes a buffer of pitch row_bytes needs for geometry: every row but the
 * last |row_bytes| apart, the last one min_row_bytes long. */
static inline uint64_t vintrel_buffer_bytes(const vintrel_geometry* geometry, int32_t row_bytes) {
    const uint64_t pitch =
        row_bytes < 0 ? (uint64_t)0 - (uint64_t)(int64_t)row_bytes : (uint64_t)row_bytes;
    return geometry->height == 0
               ? 0
               : (uint64_t)(geometry->height - 1) * pitch + geometry->min_row_bytes;
}

/* Decodes the frame at the start of bits[0, size) into buffer; only the
 * frame's own info.frame_bytes are read, so size may run on over the frames
 * that follow it. The bytes give VINTREL_NOT_A_FRAME exactly when
 * vintrel_probe rejects them, and a frame is decoded with the geometry that
 * vintrel_output_size gives. buffer and buffer_bytes describe the allocation
 * itself: a negative row_bytes stores the picture bottom-up, its top row at
 * the end of the allocation (the library finds it). A request that does not
 * fit buffer_bytes (vintrel_buffer_bytes) is refused. The checks run in this
 * order: invalid argument, not a frame, the six refusals in the order of
 * their codes (pitch included), buffer too small. Nothing is written for any
 * status but VINTREL_OK and VINTREL_PARTIAL (and VINTREL_OUT_OF_MEMORY or
 * VINTREL_INTERNAL_ERROR, after which slices decoded before may stay
 * written); slices that do not decode are left as the buffer held them. A
 * slice does not decode when its fixed header is not wholly in the frame's
 * bytes or its coefficients do not decode. result may be null. */
VINTREL_C_API int vintrel_decode(const void* bits, size_t size, const vintrel_request* request,
                                 void* buffer, size_t buffer_bytes, int32_t row_bytes,
                                 vintrel_result* result);

/* The fixed text of a status; never null ("unknown status" for other
 * values). */
VINTREL_C_API const char* vintrel_status_text(int status);

/* The library's version, "MAJOR.MINOR.PATCH". */
VINTREL_C_API const char* vintrel_version(void);

#ifdef __cplusplus
}
#endif

#endif
