/* SPDX-License-Identifier: BSD-2-Clause */
/* The binary layout of the C interface's structs on x86-64, fixed at compile
 * time: the size and alignment of each struct, the offset, size and type of
 * each field, and that the fields listed here and the recorded padding add
 * up to the struct's size, so that a field added to the header must be
 * listed here too (one put into padding escapes C's view; abidiff, ctest
 * abi.abidiff, sees it). A change of any of them breaks every host compiled
 * against an earlier header, and stops this file from compiling. The values
 * of the interface's constants are fixed the same way.
 *
 * Run, the program prints the layout as the compiler laid it out, as JSON,
 * for the bindings that declare the structs again in another language
 * (tests/host/ctypes_test.py builds its ctypes structures from it):
 *
 *     {"structs": [{"name": ..., "size": ..., "align": ...,
 *                   "fields": [{"name": ..., "type": ..., "offset": ..., "size": ...}]}]}
 *
 * A struct comes after every struct it holds; a field's type is its C type
 * as the header spells it ("uint32_t", "char[5]", "vintrel_geometry").
 */
#include <vintrel/vintrel_c.h>

#include <stddef.h>
#include <stdio.h>

#if !defined(__x86_64__)
#error "the recorded layout is that of x86-64"
#endif

/* C99 has no static assertion of its own. GCC and Clang take C11's in C99
 * mode, and __extension__ tells -pedantic that it is meant; the C library's
 * stand-in for older compilers, a macro of the same name, would lose the
 * message. */
#undef _Static_assert
#define LAYOUT_ASSERT(cond, what) __extension__ _Static_assert(cond, what)

/* Each struct's fields: (struct, field, type, offset). */
#define FRAME_INFO_FIELDS(X)                                     \
    X(vintrel_frame_info, frame_bytes, uint32_t, 0)              \
    X(vintrel_frame_info, header_bytes, uint32_t, 4)             \
    X(vintrel_frame_info, width, uint32_t, 8)                    \
    X(vintrel_frame_info, height, uint32_t, 12)                  \
    X(vintrel_frame_info, chroma_format, uint32_t, 16)           \
    X(vintrel_frame_info, interlace_mode, uint32_t, 20)          \
    X(vintrel_frame_info, field_order, uint32_t, 24)             \
    X(vintrel_frame_info, picture_count, uint32_t, 28)           \
    X(vintrel_frame_info, alpha_channel_type, uint32_t, 32)      \
    X(vintrel_frame_info, alpha_bits, uint32_t, 36)              \
    X(vintrel_frame_info, color_primaries, uint32_t, 40)         \
    X(vintrel_frame_info, transfer_characteristic, uint32_t, 44) \
    X(vintrel_frame_info, matrix_coefficients, uint32_t, 48)     \
    X(vintrel_frame_info, argb_matrix, uint32_t, 52)             \
    X(vintrel_frame_info, aspect_ratio_code, uint32_t, 56)       \
    X(vintrel_frame_info, frame_rate_code, uint32_t, 60)         \
    X(vintrel_frame_info, bitstream_version, uint32_t, 64)       \
    X(vintrel_frame_info, encoder, char[5], 68)                  \
    X(vintrel_frame_info, alpha_scale_bits, uint32_t, 76)

#define REQUEST_FIELDS(X)                            \
    X(vintrel_request, size, uint32_t, 0)            \
    X(vintrel_request, coding, uint32_t, 4)          \
    X(vintrel_request, bits_per_sample, uint32_t, 8) \
    X(vintrel_request, path, uint32_t, 12)           \
    X(vintrel_request, threads, uint32_t, 16)        \
    X(vintrel_request, reduced_alpha, uint32_t, 20)

#define GEOMETRY_FIELDS(X)                              \
    X(vintrel_geometry, width, uint32_t, 0)             \
    X(vintrel_geometry, height, uint32_t, 4)            \
    X(vintrel_geometry, samples_per_pixel, uint32_t, 8) \
    X(vintrel_geometry, bytes_per_sample, uint32_t, 12) \
    X(vintrel_geometry, min_row_bytes, uint32_t, 16)    \
    X(vintrel_geometry, min_buffer_bytes, uint64_t, 24)

#define RESULT_FIELDS(X)                          \
    X(vintrel_result, status, int, 0)             \
    X(vintrel_result, slices_total, uint32_t, 4)  \
    X(vintrel_result, slices_failed, uint32_t, 8) \
    X(vintrel_result, path, uint32_t, 12)         \
    X(vintrel_result, geometry, vintrel_geometry, 16)

#define SETTINGS_FIELDS(X)                        \
    X(vintrel_settings, struct_size, uint32_t, 0) \
    X(vintrel_settings, threads, uint32_t, 4)     \
    X(vintrel_settings, path, uint32_t, 8)        \
    X(vintrel_settings, flags, uint32_t, 12)      \
    X(vintrel_settings, reserved, uint32_t[12], 16)

#define PLANE_FIELDS(X)                       \
    X(vintrel_plane, data, void*, 0)          \
    X(vintrel_plane, pitch, int32_t, 8)       \
    X(vintrel_plane, reserved0, uint32_t, 12) \
    X(vintrel_plane, bytes, uint64_t, 16)

#define OUTPUT_FIELDS(X)                             \
    X(vintrel_output, struct_size, uint32_t, 0)      \
    X(vintrel_output, format, uint32_t, 4)           \
    X(vintrel_output, size, uint32_t, 8)             \
    X(vintrel_output, coding, uint32_t, 12)          \
    X(vintrel_output, bits_per_sample, uint32_t, 16) \
    X(vintrel_output, flags, uint32_t, 20)           \
    X(vintrel_output, plane_count, uint32_t, 24)     \
    X(vintrel_output, reserved0, uint32_t, 28)       \
    X(vintrel_output, planes, vintrel_plane[4], 32)  \
    X(vintrel_output, width, uint32_t, 128)          \
    X(vintrel_output, height, uint32_t, 132)         \
    X(vintrel_output, reserved, uint32_t[14], 136)

#define FRAME_RESULT_FIELDS(X)                           \
    X(vintrel_frame_result, struct_size, uint32_t, 0)    \
    X(vintrel_frame_result, status, int32_t, 4)          \
    X(vintrel_frame_result, slices_total, uint32_t, 8)   \
    X(vintrel_frame_result, slices_failed, uint32_t, 12) \
    X(vintrel_frame_result, path, uint32_t, 16)          \
    X(vintrel_frame_result, reserved, uint32_t[11], 20)

/* (struct, its fields, size, alignment, bytes of padding), each struct after
 * the structs it holds. */
#define STRUCTS(X)                                     \
    X(vintrel_frame_info, FRAME_INFO_FIELDS, 80, 4, 3) \
    X(vintrel_request, REQUEST_FIELDS, 24, 4, 0)       \
    X(vintrel_geometry, GEOMETRY_FIELDS, 32, 8, 4)     \
    X(vintrel_result, RESULT_FIELDS, 48, 8, 0)         \
    X(vintrel_settings, SETTINGS_FIELDS, 64, 4, 0)     \
    X(vintrel_plane, PLANE_FIELDS, 24, 8, 0)           \
    X(vintrel_output, OUTPUT_FIELDS, 192, 8, 0)        \
    X(vintrel_frame_result, FRAME_RESULT_FIELDS, 64, 4, 0)

#define FIELD_OF(s, f) (((s*)0)->f)

#define ASSERT_FIELD(s, f, t, off)                                             \
    LAYOUT_ASSERT(offsetof(s, f) == (off), #s "." #f " is at offset " #off);   \
    LAYOUT_ASSERT(__builtin_types_compatible_p(__typeof__(FIELD_OF(s, f)), t), \
                  #s "." #f " is of type " #t);
#define FIELD_BYTES(s, f, t, off) +sizeof(FIELD_OF(s, f))
#define ASSERT_STRUCT(s, fields, size, align, padding)                                 \
    LAYOUT_ASSERT(sizeof(s) == (size), #s " is " #size " bytes");                      \
    LAYOUT_ASSERT(__alignof__(s) == (align), #s " is aligned to " #align " bytes");    \
    LAYOUT_ASSERT(0 fields(FIELD_BYTES) + (padding) == sizeof(s),                      \
                  #s ": the listed fields and " #padding " bytes of padding fill it"); \
    fields(ASSERT_FIELD)

STRUCTS(ASSERT_STRUCT)

/* The constants' values, which every binding copies. */
#define ASSERT_CONSTANT(name, value) LAYOUT_ASSERT(name == (value), #name " is " #value)
ASSERT_CONSTANT(VINTREL_OK, 0);
ASSERT_CONSTANT(VINTREL_PARTIAL, 1);
ASSERT_CONSTANT(VINTREL_NOTHING_DECODED, 2);
ASSERT_CONSTANT(VINTREL_REFUSED_RGB_FOR_422, 3);
ASSERT_CONSTANT(VINTREL_REFUSED_LINE_STRIDE, 4);
ASSERT_CONSTANT(VINTREL_REFUSED_DOWNSCALE, 5);
ASSERT_CONSTANT(VINTREL_REFUSED_REDUCED_DEEP, 6);
ASSERT_CONSTANT(VINTREL_REFUSED_INTERLACED_STRIDE, 7);
ASSERT_CONSTANT(VINTREL_REFUSED_BIT_DEPTH, 8);
ASSERT_CONSTANT(VINTREL_BUFFER_TOO_SMALL, 9);
ASSERT_CONSTANT(VINTREL_INVALID_ARGUMENT, 10);
ASSERT_CONSTANT(VINTREL_NOT_A_FRAME, 11);
ASSERT_CONSTANT(VINTREL_OUT_OF_MEMORY, 12);
ASSERT_CONSTANT(VINTREL_INTERNAL_ERROR, 13);
ASSERT_CONSTANT(VINTREL_TRUNCATED, 14);
ASSERT_CONSTANT(VINTREL_REFUSED_FORMAT, 15);
ASSERT_CONSTANT(VINTREL_FORMAT_PACKED, 0);
ASSERT_CONSTANT(VINTREL_FORMAT_BGRA, 1);
ASSERT_CONSTANT(VINTREL_FORMAT_RGBA, 2);
ASSERT_CONSTANT(VINTREL_FORMAT_BGRX, 3);
ASSERT_CONSTANT(VINTREL_FORMAT_RGBX, 4);
ASSERT_CONSTANT(VINTREL_FORMAT_RGBA64_LE, 5);
ASSERT_CONSTANT(VINTREL_FORMAT_BGRA64_LE, 6);
ASSERT_CONSTANT(VINTREL_FORMAT_Y42B, 10);
ASSERT_CONSTANT(VINTREL_FORMAT_Y444, 11);
ASSERT_CONSTANT(VINTREL_FORMAT_I422_10LE, 12);
ASSERT_CONSTANT(VINTREL_FORMAT_Y444_10LE, 13);
ASSERT_CONSTANT(VINTREL_FORMAT_I422_12LE, 14);
ASSERT_CONSTANT(VINTREL_FORMAT_Y444_12LE, 15);
ASSERT_CONSTANT(VINTREL_FORMAT_Y444_16LE, 16);
ASSERT_CONSTANT(VINTREL_FORMAT_A444_10LE, 17);
ASSERT_CONSTANT(VINTREL_FORMAT_I420, 20);
ASSERT_CONSTANT(VINTREL_FORMAT_NV12, 21);
ASSERT_CONSTANT(VINTREL_FORMAT_I420_10LE, 22);
ASSERT_CONSTANT(VINTREL_FORMAT_P010_10LE, 23);
ASSERT_CONSTANT(VINTREL_FORMAT_V210, 30);
ASSERT_CONSTANT(VINTREL_FLAG_REDUCED_ALPHA, 1);
ASSERT_CONSTANT(VINTREL_FLAG_ACCEPT_TRUNCATED, 2);
ASSERT_CONSTANT(VINTREL_FLAG_FILL_FAILED, 4);
ASSERT_CONSTANT(VINTREL_FLAG_WHOLE_LAST_PAIR, 8);
ASSERT_CONSTANT(VINTREL_FLAG_VIDEO_RANGE, 16);
ASSERT_CONSTANT(VINTREL_CHROMA_422, 2);
ASSERT_CONSTANT(VINTREL_CHROMA_444, 3);
ASSERT_CONSTANT(VINTREL_FIELDS_NONE, 0);
ASSERT_CONSTANT(VINTREL_FIELDS_TOP_FIRST, 1);
ASSERT_CONSTANT(VINTREL_FIELDS_BOTTOM_FIRST, 2);
ASSERT_CONSTANT(VINTREL_MATRIX_BT601, 1);
ASSERT_CONSTANT(VINTREL_MATRIX_BT709, 2);
ASSERT_CONSTANT(VINTREL_MATRIX_BT2020, 3);
ASSERT_CONSTANT(VINTREL_SIZE_FULL, 0);
ASSERT_CONSTANT(VINTREL_SIZE_HALF, 1);
ASSERT_CONSTANT(VINTREL_SIZE_QUARTER, 2);
ASSERT_CONSTANT(VINTREL_SIZE_EIGHTH, 3);
ASSERT_CONSTANT(VINTREL_CODING_YCBCR, 0);
ASSERT_CONSTANT(VINTREL_CODING_FULL_RANGE_ARGB, 1);
ASSERT_CONSTANT(VINTREL_CODING_VIDEO_RANGE_ARGB, 2);
ASSERT_CONSTANT(VINTREL_CODING_YCBCR444_REDUCED_DEEP, 3);
ASSERT_CONSTANT(VINTREL_CODING_YCBCR422_REDUCED_DEEP, 4);
ASSERT_CONSTANT(VINTREL_PATH_AUTO, 0);
ASSERT_CONSTANT(VINTREL_PATH_SSE2, 1);
ASSERT_CONSTANT(VINTREL_PATH_AVX2, 2);

#define PRINT_FIELD(s, f, t, off)                                                          \
    printf("%s\n    {\"name\": \"%s\", \"type\": \"%s\", \"offset\": %zu, \"size\": %zu}", \
           separator, #f, #t, offsetof(s, f), sizeof(FIELD_OF(s, f)));                     \
    separator = ",";
#define PRINT_STRUCT(s, fields, size, align, padding)                               \
    printf("%s\n  {\"name\": \"%s\", \"size\": %zu, \"align\": %zu, \"fields\": [", \
           struct_separator, #s, sizeof(s), (size_t) __alignof__(s));               \
    separator = "";                                                                 \
    fields(PRINT_FIELD) printf("]}");                                               \
    struct_separator = ",";

int main(void) {
    const char* struct_separator = "";
    const char* separator = "";
    printf("{\"structs\": [");
    STRUCTS(PRINT_STRUCT)
    printf("\n]}\n");
    return 0;
}
