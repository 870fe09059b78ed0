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

#include "vintrel/version.h"

#if defined(VINTREL_BUILDING)
#define VINTREL_C_API __attribute__((visibility("default")))
#else
#define VINTREL_C_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Status codes, in groups: decoded (0-2: something was decoded or the frame
 * had nothing to decode), refused request (3-8, 15), caller error (9-10),
 * data (11, 14), resources (12-13). vintrel_status_text gives the fixed text of
 * each; the six refusals carry the same texts as the C++ interface's
 * exceptions. vintrel_status_is_error tells the statuses after which the
 * output is not a decoded frame. New codes may be added; a host treats an
 * unknown code as an error. */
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
    VINTREL_NOT_A_FRAME = 11,              /* the bytes hold no frame: no whole leading words and
                                              frame header, or their values are not a frame's */
    VINTREL_OUT_OF_MEMORY = 12,
    VINTREL_INTERNAL_ERROR = 13,
    VINTREL_TRUNCATED = 14,     /* the leading words and frame header are whole, but the frame's
                                   length word runs past the data: vintrel_probe fills info; a
                                   decode reads what is there only with VINTREL_FLAG_ACCEPT_TRUNCATED */
    VINTREL_REFUSED_FORMAT = 15 /* an output format that does not fit the frame (see
                                   VINTREL_FORMAT_*) */
};

/* Non-zero for every status but VINTREL_OK and VINTREL_PARTIAL (unknown codes
 * included): after one of them the output holds no decoded picture. */
VINTREL_C_API int vintrel_status_is_error(int status);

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
 * or 4:4:4), with info filled; VINTREL_TRUNCATED, with info filled, when all
 * that holds but the frame size runs past size (the leading words and the
 * whole frame header still lie in bits[0, size)); VINTREL_NOT_A_FRAME
 * otherwise (info left as it was), VINTREL_INVALID_ARGUMENT for a null info
 * or a null bits with a non-zero size. */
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
 * that follow it. The bytes give VINTREL_NOT_A_FRAME or VINTREL_TRUNCATED
 * exactly when vintrel_probe does, and a frame is decoded with the geometry that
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

/* ------------------------------------------------------------------------
 * Decoder contexts.
 *
 * A context owns what decoding reuses from frame to frame: its thread arena
 * (for a thread count of 2 or more), one scratch area per thread and the
 * slice loop's bookkeeping. It keeps nothing of a frame or a buffer after a
 * call returns. One context is used by one thread at a time; any number of
 * contexts may decode concurrently, from any threads.
 *
 *     vintrel_settings settings;
 *     vintrel_default_settings(&settings);
 *     settings.threads = 4;
 *     vintrel_decoder* decoder;
 *     if (vintrel_open(&decoder, &settings) != VINTREL_OK) return;
 *     vintrel_frame_info info;
 *     vintrel_probe(bits, size, &info);
 *     vintrel_output out;
 *     vintrel_default_output(&out);   // full size, packed Y'CbCr, 16 bits
 *     vintrel_output_layout(&info, &out);
 *     out.planes[0].data = malloc(out.planes[0].bytes);
 *     vintrel_frame_result result;
 *     result.struct_size = sizeof result;
 *     vintrel_decode_frame(decoder, bits, size, &out, &result);
 *     ...
 *     vintrel_close(&decoder);
 *
 * Every struct below begins with struct_size, set by its defaults function
 * (or by the caller to sizeof): the library reads and fills only the fields
 * that a struct of that size holds, so a host built against an older,
 * smaller struct keeps working, and reserved fields must be zero.
 * ------------------------------------------------------------------------ */

typedef struct vintrel_settings {
    uint32_t struct_size; /* sizeof(vintrel_settings) */
    uint32_t threads;     /* 0: the process's task scheduler, all cores; 1: the calling
                             thread only; N: an arena of the context's own of N threads */
    uint32_t path;        /* VINTREL_PATH_*; AVX2 runs only where the processor has it */
    uint32_t flags;       /* none defined: 0 */
    uint32_t reserved[12];
} vintrel_settings;

/* Threads 0, automatic path, no flags. */
VINTREL_C_API void vintrel_default_settings(vintrel_settings* settings);

typedef struct vintrel_decoder vintrel_decoder;

/* Opens a context: VINTREL_OK and *decoder set, or VINTREL_INVALID_ARGUMENT
 * (a null pointer, a struct_size below the first version's, an unknown path
 * or flag) or VINTREL_OUT_OF_MEMORY, with *decoder null. */
VINTREL_C_API int vintrel_open(vintrel_decoder** decoder, const vintrel_settings* settings);

/* Closes a context and sets *decoder to null; null and *decoder null are
 * ignored. No decode may be running in it. */
VINTREL_C_API void vintrel_close(vintrel_decoder** decoder);

/* Output formats. Every format is written at every size, from progressive
 * and interlaced frames, on both code paths. Samples deeper than 8 bits are
 * native-endian (little-endian) 16-bit words, value in the low bits (P010:
 * in the high bits). Planes are listed in the order of output.planes. */
enum {
    /* One plane in the library's packed layout of coding and bits_per_sample:
     * CbY'CrY' for 4:2:2 frames; A, Y', Cb, Cr or A, R, G, B for 4:4:4
     * frames; one byte per sample at 8 bits, else one native-endian 16-bit
     * word, value in the low bits. The other formats ignore coding and
     * bits_per_sample. */
    VINTREL_FORMAT_PACKED = 0,

    /* R'G'B' from every frame, one plane, the bytes (8-bit) or 16-bit words
     * of a pixel in the order of the name; X is the largest value, A the
     * frame's alpha scaled as the ARGB codings scale it (opaque for frames
     * without alpha). Full range unless VINTREL_FLAG_VIDEO_RANGE; the matrix
     * is vintrel_frame_info.argb_matrix. 4:2:2 chroma is upsampled
     * horizontally: even pixels take their own chroma sample, odd pixels the
     * mean of the two beside them (the last pixel of a row repeats the last
     * sample). From 4:4:4 frames the bytes are those of the ARGB codings at
     * 8 and 16 bits, reordered. */
    VINTREL_FORMAT_BGRA = 1,
    VINTREL_FORMAT_RGBA = 2,
    VINTREL_FORMAT_BGRX = 3,
    VINTREL_FORMAT_RGBX = 4,
    VINTREL_FORMAT_RGBA64_LE = 5,
    VINTREL_FORMAT_BGRA64_LE = 6,

    /* Planar Y'CbCr at the frame's chroma format: the Y', Cb and Cr planes
     * (A444_10LE: and A), each sample the packed Y'CbCr output's at the same
     * depth (12 bits: the same steps with 4095 as the largest value). 4:2:2
     * chroma planes are (width + 1) / 2 samples wide. */
    VINTREL_FORMAT_Y42B = 10,      /* 4:2:2, 8-bit */
    VINTREL_FORMAT_Y444 = 11,      /* 4:4:4, 8-bit */
    VINTREL_FORMAT_I422_10LE = 12, /* 4:2:2, 10-bit */
    VINTREL_FORMAT_Y444_10LE = 13, /* 4:4:4, 10-bit */
    VINTREL_FORMAT_I422_12LE = 14, /* 4:2:2, 12-bit */
    VINTREL_FORMAT_Y444_12LE = 15, /* 4:4:4, 12-bit */
    VINTREL_FORMAT_Y444_16LE = 16, /* 4:4:4, 16-bit */
    VINTREL_FORMAT_A444_10LE = 17, /* 4:4:4 with alpha, 10-bit: Y', Cb, Cr, A planes */

    /* 4:2:0 from 4:2:2 frames: the Y' plane, and chroma (width + 1) / 2
     * samples wide and (height + 1) / 2 rows high, each sample the rounded
     * mean of the packed output's two rows of one field (the rows 2j and
     * 2j + 1 of a progressive frame; of an interlaced frame, those of one
     * field, its chroma rows on the rows of the chroma plane of its parity),
     * so that chroma lies between the two rows as MPEG-2 places it; a last
     * row alone takes its own value. */
    VINTREL_FORMAT_I420 = 20,      /* Y', Cb, Cr planes, 8-bit */
    VINTREL_FORMAT_NV12 = 21,      /* Y' plane and one plane of Cb, Cr pairs, 8-bit */
    VINTREL_FORMAT_I420_10LE = 22, /* Y', Cb, Cr planes, 10-bit */
    VINTREL_FORMAT_P010_10LE = 23, /* as NV12, 10 bits in the high bits of each word */

    /* 10-bit 4:2:2 from 4:2:2 frames as serial digital interface cards take
     * it: the packed output's CbY'CrY' samples, three to a little-endian
     * 32-bit word (bits 0-9, 10-19, 20-29), 6 pixels in 16 bytes, each row's
     * last group of 6 completed with zeros; the row pitch is a multiple of 128
     * bytes. */
    VINTREL_FORMAT_V210 = 30
};

/* Output flags. */
enum {
    /* At reduced sizes, each pixel's A comes from the frame's alpha plane
     * (the rounded mean of the full-size values it covers), else A is the
     * largest sample value. */
    VINTREL_FLAG_REDUCED_ALPHA = 1u << 0,
    /* A frame whose length word runs past the data (VINTREL_TRUNCATED) is
     * decoded from bits[0, size): slices that are not wholly there do not
     * decode, and the status is VINTREL_PARTIAL or VINTREL_NOTHING_DECODED. */
    VINTREL_FLAG_ACCEPT_TRUNCATED = 1u << 1,
    /* Slices that do not decode are filled with the format's opaque black:
     * video-range black for Y'CbCr and video-range ARGB, 0 for full-range
     * ARGB, A the largest sample value. Else they are left as the buffer held
     * them. */
    VINTREL_FLAG_FILL_FAILED = 1u << 2,
    /* A 4:2:2 frame whose output width is odd is written one pixel wider, so
     * that the last pixel pair is whole (the coded picture always covers that
     * pixel); the layout's width counts it. */
    VINTREL_FLAG_WHOLE_LAST_PAIR = 1u << 3,
    /* The R'G'B' formats in video range (black 16, white 235 at 8 bits,
     * scaled for 16 bits) instead of full range; other formats ignore it. */
    VINTREL_FLAG_VIDEO_RANGE = 1u << 4
};

/* One plane of the output: the allocation the host gives. */
typedef struct vintrel_plane {
    void* data;         /* the first byte of the allocation */
    int32_t pitch;      /* bytes from one row to the next; negative: the picture is stored
                           bottom-up, its top row at the end of the allocation */
    uint32_t reserved0; /* 0 */
    uint64_t bytes;     /* the allocation's size */
} vintrel_plane;

typedef struct vintrel_output {
    uint32_t struct_size;     /* sizeof(vintrel_output) */
    uint32_t format;          /* VINTREL_FORMAT_* */
    uint32_t size;            /* VINTREL_SIZE_* */
    uint32_t coding;          /* VINTREL_CODING_* (packed format) */
    uint32_t bits_per_sample; /* 8, 10, 15 or 16 (packed format) */
    uint32_t flags;           /* VINTREL_FLAG_* */
    uint32_t plane_count;     /* planes of the format: filled by vintrel_output_layout */
    uint32_t reserved0;       /* 0 */
    vintrel_plane planes[4];
    uint32_t width;  /* output pixels per row: filled by vintrel_output_layout */
    uint32_t height; /* output rows: filled by vintrel_output_layout */
    uint32_t reserved[14];
} vintrel_output;

/* Full size, packed, Y'CbCr, 16 bits, no flags, no planes. */
VINTREL_C_API void vintrel_default_output(vintrel_output* output);

/* For a probed frame: fills width, height, plane_count and each plane's
 * smallest pitch and bytes (the data pointers are left as they are), and
 * returns VINTREL_OK or the refusal a decode would give (the pitch refusals
 * come from the decode alone). A plane's bytes are its rows times its
 * pitch; v210's pitch is rounded up to 128 bytes. A format that does not fit
 * the frame (the 4:2:2, 4:2:0 and v210 formats of a 4:4:4 frame, the 4:4:4
 * formats of a 4:2:2 frame, A444_10LE of a frame without alpha) gives
 * VINTREL_REFUSED_FORMAT, with plane_count 0. VINTREL_INVALID_ARGUMENT for a
 * null pointer, a struct too small, an unknown format, coding, size or
 * flag. */
VINTREL_C_API int vintrel_output_layout(const vintrel_frame_info* info, vintrel_output* output);

typedef struct vintrel_frame_result {
    uint32_t struct_size;   /* set by the caller: sizeof(vintrel_frame_result) */
    int32_t status;         /* the status vintrel_decode_frame returned */
    uint32_t slices_total;  /* slices of the frame (of both fields) */
    uint32_t slices_failed; /* slices that did not decode */
    uint32_t path;          /* VINTREL_PATH_SSE2 or VINTREL_PATH_AVX2: the path that ran
                               (VINTREL_PATH_AUTO when no decoding ran) */
    uint32_t reserved[11];
} vintrel_frame_result;

/* Decodes the frame at the start of bits[0, size) into the output's planes,
 * on the context's threads and path. The statuses and the order of the
 * checks are those of vintrel_decode (a plane's bytes for its buffer_bytes,
 * its pitch for row_bytes), and VINTREL_TRUNCATED for a cut frame unless the
 * output asks for VINTREL_FLAG_ACCEPT_TRUNCATED. For a format other than the
 * packed one, a null data pointer among the format's planes is an invalid
 * argument, and after the frame come VINTREL_REFUSED_FORMAT, then the pitch,
 * the size and the interlaced pitch of every plane of the format
 * (VINTREL_REFUSED_LINE_STRIDE, _DOWNSCALE, _INTERLACED_STRIDE), then each
 * plane's bytes (VINTREL_BUFFER_TOO_SMALL); planes past the format's are not
 * read. Nothing outside the planes is written. Returns the status, which
 * result (may be null) also holds. */
VINTREL_C_API int vintrel_decode_frame(vintrel_decoder* decoder, const void* bits, size_t size,
                                       const vintrel_output* output, vintrel_frame_result* result);

/* The library's version, "MAJOR.MINOR.PATCH". */
VINTREL_C_API const char* vintrel_version(void);

#ifdef __cplusplus
}
#endif

#endif
