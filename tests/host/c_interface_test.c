/* SPDX-License-Identifier: BSD-2-Clause */
/* The C interface, used from C99: probes, sizes and decodes every frame given
 * on the command line through it, at every size, coding, depth, path and
 * pitch sign, compares each result with the C++ decode call byte for byte
 * (its refusals with the statuses' texts), and reaches every status. Built
 * twice: against the shared library, and (with VINTREL_TEST_SEAM) against
 * the library's objects with slice tasks made to throw, for the two statuses
 * no honest input reaches.
 *
 *     vintrel_c_test FRAME.prores...
 */
#include <vintrel/vintrel_c.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host/c_test_support.h"

/* CHECK counts here and carries on after a failure, so one run reports them all; main turns any
   failure into exit code 1. */
static int failures = 0;
static int checks = 0;
/* One flag per status, indexed by the status value, so VINTREL_INTERNAL_ERROR has to stay the
   highest. note() sets the flags and main reads them once all the decodes are done. */
static int reached[VINTREL_INTERNAL_ERROR + 1];

/* A failed condition does not leave the function, so code that depends on it needs its own guard
   as well. The message arguments are evaluated only on failure. */
#define CHECK(cond, ...)                                               \
    do {                                                               \
        ++checks;                                                      \
        if (!(cond)) {                                                 \
            ++failures;                                                \
            fprintf(stderr, "%s:%d: %s: ", __FILE__, __LINE__, #cond); \
            fprintf(stderr, __VA_ARGS__);                              \
            fputc('\n', stderr);                                       \
        }                                                              \
    } while (0)

/* Fills output buffers before a decode, so that bytes the decoder left alone can be told from
   written ones and the C and C++ buffers start out equal. */
enum { MARKER = 0xA7 };

/* A size of 0 means the file could not be read whole. main frees bytes at the end; name is
   borrowed from argv. */
typedef struct {
    unsigned char* bytes;
    size_t size;
    const char* name;
} frame_file;

/* Hands the status back unchanged, so a call can be wrapped in place inside a CHECK. The range
   test keeps an unexpected value from indexing outside reached. */
static int note(int status) {
    if (status >= 0 && status <= VINTREL_INTERNAL_ERROR) reached[status] = 1;
    return status;
}

static frame_file read_file(const char* path) {
    frame_file f = {NULL, 0, path};
    FILE* in = fopen(path, "rb");
    long n;
    if (!in) return f;
    /* n > 0 turns away both the -1 of a failed ftell and an empty file; the second seek returns to
       the start for fread. */
    if (fseek(in, 0, SEEK_END) == 0 && (n = ftell(in)) > 0 && fseek(in, 0, SEEK_SET) == 0) {
        f.bytes = malloc((size_t)n);
        if (f.bytes && fread(f.bytes, 1, (size_t)n, in) == (size_t)n) f.size = (size_t)n;
    }
    fclose(in);
    return f;
}

/* An empty range counts as untouched. */
static int untouched(const unsigned char* p, size_t n) {
    size_t i;
    for (i = 0; i < n; ++i)
        if (p[i] != MARKER) return 0;
    return 1;
}

/* Big-endian whatever the host: 0x00012345 is stored as 00 01 23 45. */
static void set_be32(unsigned char* p, uint32_t v) {
    p[0] = (unsigned char)(v >> 24), p[1] = (unsigned char)(v >> 16);
    p[2] = (unsigned char)(v >> 8), p[3] = (unsigned char)v;
}

/* One request through the C decode and the C++ call, bottom-up buffers given
 * as the allocation itself to C and as their top row to C++. */
static void compare_with_cpp(const frame_file* f, const vintrel_frame_info* info,
                             const vintrel_request* r, int32_t pitch_extra, int negative) {
    vintrel_geometry g;
    vintrel_result result;
    char error[256] = "";
    /* A refusal here does not end the comparison: the request still goes to both decoders, which
       have to refuse it too. */
    const int sized = note(vintrel_output_size(info, r, &g));
    /* With min_row_bytes 100, an extra of 3 and negative set, the pitch is -103, which leaves 3
       padding bytes between rows. */
    const int32_t pitch = (negative ? -1 : 1) * ((int32_t)g.min_row_bytes + pitch_extra);
    const uint64_t need = vintrel_buffer_bytes(&g, pitch);
    /* The 16 extra bytes are a guard area behind the buffer, not included in the size given to the
       C call. They also keep malloc away from a size of 0 when need is 0. */
    const size_t bytes = (size_t)need + 16;
    unsigned char* c_out = malloc(bytes);
    unsigned char* cpp_out = malloc(bytes);
    int status, cpp;
    if (!c_out || !cpp_out) {
        CHECK(0, "out of memory in the test");
        free(c_out), free(cpp_out);
        return;
    }
    memset(c_out, MARKER, bytes);
    memset(cpp_out, MARKER, bytes);
    status = note(vintrel_decode(f->bytes, f->size, r, c_out, (size_t)need, pitch, &result));
    /* Going bottom-up, the top row is the last in memory and has no padding after it, so it starts
       min_row_bytes before the end. Three rows of 100 bytes at pitch -103 need 306 bytes, and the
       top row starts at 206. A need of 0 skips the subtraction, which would wrap. */
    cpp = vintrel_test_cpp_decode(f->bytes, f->size, r->size, r->coding, r->bits_per_sample,
                                  negative && need ? cpp_out + (need - g.min_row_bytes) : cpp_out,
                                  pitch, r->path == VINTREL_PATH_AVX2, error, sizeof error);
    CHECK(result.status == status, "%s", f->name);
    /* The sizing call gives every refusal but the stride ones. */
    if (sized != VINTREL_OK)
        CHECK(sized == status, "%s: sized %d, decoded %d", f->name, sized, status);
    if (cpp < 0) {
        CHECK(strcmp(error, vintrel_status_text(status)) == 0, "%s: C++ '%s', C '%s'", f->name,
              error, vintrel_status_text(status));
        CHECK(untouched(c_out, bytes), "%s: a refused request wrote", f->name);
    } else {
        CHECK(status == VINTREL_OK, "%s: %s", f->name, vintrel_status_text(status));
        CHECK(cpp == 1, "%s: the C++ call said nothing decoded", f->name);
        CHECK(result.slices_total > 0 && result.slices_failed == 0, "%s", f->name);
        /* Sizing never saw the pitch, so this minimum must stay the same when the rows are padded. */
        CHECK(result.geometry.min_buffer_bytes == g.min_buffer_bytes, "%s", f->name);
        /* Compares the whole allocation, so a stray write into row padding by just one of the
           decoders shows up too. */
        CHECK(memcmp(c_out, cpp_out, bytes) == 0,
              "%s: size %u coding %u bits %u path %u pitch %d: bytes differ", f->name, r->size,
              r->coding, r->bits_per_sample, r->path, (int)pitch);
        /* Needed besides memcmp, which would pass if both decoders overran by the same bytes. */
        CHECK(untouched(c_out + need, 16), "%s: wrote past the buffer", f->name);
    }
    free(c_out);
    free(cpp_out);
}

static void probe_every_prefix(const frame_file* f) {
    size_t n;
    vintrel_frame_info info;
    for (n = 0; n <= 64 && n <= f->size; ++n) {
        /* An allocation of exactly n bytes: a read past it is a heap
         * overflow for the sanitizers. */
        unsigned char* copy = malloc(n ? n : 1);
        if (!copy) return;
        memcpy(copy, f->bytes, n);
        CHECK(note(vintrel_probe(copy, n, &info)) ==
                  (n == f->size ? VINTREL_OK
                   : n >= 28 && n >= 8 + ((size_t)f->bytes[8] << 8 | f->bytes[9])
                       ? VINTREL_TRUNCATED
                       : VINTREL_NOT_A_FRAME),
              "%s cut to %u", f->name, (unsigned)n);
        free(copy);
    }
}

/* Four sizes, five codings and four depths make 80 requests per path, each decoded top-down with
   tight rows and bottom-up with padded ones. Combinations the decoder refuses are left in on
   purpose, because compare_with_cpp checks refusals as well. */
static void decode_every_request(const frame_file* f) {
    static const uint32_t depths[] = {8, 10, 15, 16};
    vintrel_frame_info info;
    vintrel_request r;
    uint32_t s, coding, d, path;
    int status = note(vintrel_probe(f->bytes, f->size, &info));
    CHECK(status == VINTREL_OK, "%s: %s", f->name, vintrel_status_text(status));
    if (status != VINTREL_OK) return;
    /* The file has to be exactly one frame, with no bytes after it. */
    CHECK(info.frame_bytes == f->size, "%s", f->name);
    CHECK(info.width > 0 && info.height > 0 && strlen(info.encoder) == 4, "%s", f->name);
    CHECK(info.picture_count == (info.interlace_mode == 1 || info.interlace_mode == 2 ? 2u : 1u),
          "%s", f->name);
    probe_every_prefix(f);
    memset(&r, 0, sizeof r);
    for (s = 0; s <= 3; ++s)
        for (coding = 0; coding <= 4; ++coding)
            for (d = 0; d < 4; ++d)
                for (path = VINTREL_PATH_SSE2; path <= VINTREL_PATH_AVX2; ++path) {
                    r.size = s, r.coding = coding, r.bits_per_sample = depths[d], r.path = path;
                    /* Size 0 with the third depth gives 2, size 1 with the same depth gives 0. The
                       C++ call takes no thread count, so equal bytes also show that the count does
                       not change the output. */
                    r.threads = (s + d) % 3; /* default, the calling thread, at most 2 */
                    compare_with_cpp(f, &info, &r, 0, 0);
                    compare_with_cpp(f, &info, &r, 3, 1);
                }
}

/* Every status the interface has, each from the input that should give it. */
static void reach_every_status(const frame_file* f422, const frame_file* interlaced) {
    vintrel_frame_info info;
    vintrel_request r;
    vintrel_geometry g;
    vintrel_result result;
    /* 8388608 bytes, passed as the buffer size below. A 4:2:2 frame whose full-size 8-bit output
       needs more would be refused as too small. */
    const size_t bytes = 8u << 20;
    unsigned char* out = malloc(bytes);
    unsigned char* cut = malloc(f422->size);
    uint32_t header;
    int32_t pitch;
    if (!out || !cut) {
        CHECK(0, "out of memory in the test");
        free(out), free(cut);
        return;
    }
    memset(&r, 0, sizeof r);
    r.bits_per_sample = 8;
    vintrel_probe(f422->bytes, f422->size, &info);
    vintrel_output_size(&info, &r, &g);
    pitch = (int32_t)g.min_row_bytes;

    CHECK(
        note(vintrel_decode(f422->bytes, f422->size, &r, out, bytes, pitch, &result)) == VINTREL_OK,
        "ok");

    /* Cut to its first 60% (frame size field set to match): the slices whose
     * headers lie past the end fail and stay unwritten. */
    memcpy(cut, f422->bytes, f422->size);
    /* The field must agree with the length passed to the decoder: a 100000-byte frame becomes
       60000 in both places. Otherwise the input is just a prefix of a longer frame. */
    set_be32(cut, (uint32_t)(f422->size * 6 / 10));
    memset(out, MARKER, bytes);
    CHECK(note(vintrel_decode(cut, f422->size * 6 / 10, &r, out, bytes, pitch, &result)) ==
              VINTREL_PARTIAL,
          "partial: %s", vintrel_status_text(result.status));
    CHECK(result.slices_failed > 0 && result.slices_failed < result.slices_total,
          "partial counts %u of %u", result.slices_failed, result.slices_total);
    /* With a positive pitch the last row in memory is the bottom of the picture, which belongs to
       slices lost in the cut. */
    CHECK(untouched(out + g.min_buffer_bytes - g.min_row_bytes, g.min_row_bytes),
          "the last row was written");

    /* Cut at the end of the frame header: nothing decodes, nothing written. */
    header = (uint32_t)cut[8] << 8 | cut[9];
    /* The header length is the 16-bit big-endian value at bytes 8 and 9, counted from byte 8. If
       they hold 0x00 0x94, it is 148 and the frame is cut to 156 bytes. */
    set_be32(cut, 8 + header);
    memset(out, MARKER, bytes);
    CHECK(note(vintrel_decode(cut, 8 + header, &r, out, bytes, pitch, &result)) ==
              VINTREL_NOTHING_DECODED,
          "nothing decoded: %s", vintrel_status_text(result.status));
    CHECK(result.slices_failed == result.slices_total, "nothing decoded counts");
    CHECK(untouched(out, (size_t)g.min_buffer_bytes), "nothing decoded wrote");
    {
        char error[256];
        CHECK(vintrel_test_cpp_decode(cut, 8 + header, 0, 0, 8, out, pitch, 0, error,
                                      sizeof error) == 0,
              "the C++ call must say false");
    }

    /* From here r is edited in place from one refusal to the next. Each step has to put back the
       field changed before it, or the earlier fault could decide the status. */
    r.coding = VINTREL_CODING_FULL_RANGE_ARGB;
    CHECK(note(vintrel_decode(f422->bytes, f422->size, &r, out, bytes, pitch, NULL)) ==
              VINTREL_REFUSED_RGB_FOR_422,
          "rgb");
    r.coding = VINTREL_CODING_YCBCR;
    CHECK(note(vintrel_decode(f422->bytes, f422->size, &r, out, bytes, pitch - 1, NULL)) ==
              VINTREL_REFUSED_LINE_STRIDE,
          "stride");
    /* One past the largest size, 3, that decode_every_request uses. */
    r.size = 4;
    CHECK(note(vintrel_output_size(&info, &r, &g)) == VINTREL_REFUSED_DOWNSCALE, "downscale");
    r.size = VINTREL_SIZE_HALF, r.bits_per_sample = 10;
    CHECK(note(vintrel_output_size(&info, &r, &g)) == VINTREL_REFUSED_REDUCED_DEEP, "reduced deep");
    r.size = 0, r.bits_per_sample = 12;
    CHECK(note(vintrel_output_size(&info, &r, &g)) == VINTREL_REFUSED_BIT_DEPTH, "depth");
    r.bits_per_sample = 8;
    /* The refused calls above were handed g too, so it is filled again for a valid request before
       its sizes are used. */
    vintrel_output_size(&info, &r, &g);
    CHECK(note(vintrel_decode(f422->bytes, f422->size, &r, out, (size_t)g.min_buffer_bytes - 1,
                              pitch, NULL)) == VINTREL_BUFFER_TOO_SMALL,
          "too small");
    /* Reversing the pitch needs no extra room: the same byte count that is one too few above is
       enough here. */
    CHECK(note(vintrel_decode(f422->bytes, f422->size, &r, out, (size_t)g.min_buffer_bytes, -pitch,
                              NULL)) == VINTREL_OK,
          "bottom-up in an exact allocation");
    /* Twice this pitch is 2147483648, one more than int32_t can hold. The buffer is far too small
       for such rows as well, so the stride refusal has to come first. */
    CHECK(note(vintrel_decode(interlaced->bytes, interlaced->size, &r, out, bytes, 0x40000000,
                              NULL)) == VINTREL_REFUSED_INTERLACED_STRIDE,
          "interlaced stride");

    /* Each of the next calls has one null argument and is otherwise valid. A null result is no
       error, as the calls above that pass NULL for it show. */
    CHECK(note(vintrel_decode(f422->bytes, f422->size, NULL, out, bytes, pitch, &result)) ==
              VINTREL_INVALID_ARGUMENT,
          "null request");
    CHECK(note(vintrel_decode(f422->bytes, f422->size, &r, NULL, bytes, pitch, &result)) ==
              VINTREL_INVALID_ARGUMENT,
          "null buffer");
    CHECK(note(vintrel_decode(NULL, f422->size, &r, out, bytes, pitch, &result)) ==
              VINTREL_INVALID_ARGUMENT,
          "null bits");
    CHECK(note(vintrel_probe(f422->bytes, f422->size, NULL)) == VINTREL_INVALID_ARGUMENT,
          "null info");
    CHECK(note(vintrel_output_size(&info, &r, NULL)) == VINTREL_INVALID_ARGUMENT, "null geometry");
    r.coding = 5;
    CHECK(note(vintrel_decode(f422->bytes, f422->size, &r, out, bytes, pitch, &result)) ==
              VINTREL_INVALID_ARGUMENT,
          "coding 5");
    /* Coding goes back to a valid value first, leaving the path as the only wrong field. */
    r.coding = 0, r.path = 3;
    CHECK(note(vintrel_output_size(&info, &r, &g)) == VINTREL_INVALID_ARGUMENT, "path 3");
    r.path = 0;

    /* Renews the start of cut, whose size field was rewritten above; byte 7 is the last of the
       identifier. */
    memcpy(cut, f422->bytes, 28);
    cut[7] = 'x';
    CHECK(note(vintrel_probe(cut, 28, &info)) == VINTREL_NOT_A_FRAME, "identifier");
    memset(out, MARKER, 64);
    CHECK(
        note(vintrel_decode(f422->bytes, 3, &r, out, bytes, pitch, &result)) == VINTREL_NOT_A_FRAME,
        "3 bytes");
    CHECK(untouched(out, 64), "not a frame wrote");

#ifdef VINTREL_TEST_SEAM
    {
        uint32_t threads;
        /* Goes through the default, the calling thread alone and larger counts, since an exception
           thrown in a slice task must become a status wherever the task runs. */
        for (threads = 0; threads <= 3; ++threads) {
            r.threads = threads;
            vintrel_test_throw_in_slices(1);
            CHECK(note(vintrel_decode(f422->bytes, f422->size, &r, out, bytes, pitch, &result)) ==
                      VINTREL_OUT_OF_MEMORY,
                  "out of memory");
            CHECK(result.status == VINTREL_OUT_OF_MEMORY, "result of out of memory");
            vintrel_test_throw_in_slices(2);
            CHECK(note(vintrel_decode(f422->bytes, f422->size, &r, out, bytes, pitch, NULL)) ==
                      VINTREL_INTERNAL_ERROR,
                  "internal error");
            /* The hook is global and stays set until cleared, so leaving it on would break the
               decodes that follow. */
            vintrel_test_throw_in_slices(0);
        }
        r.threads = 0;
        CHECK(vintrel_decode(f422->bytes, f422->size, &r, out, bytes, pitch, NULL) == VINTREL_OK,
              "seam off");
    }
#endif
    free(out);
    free(cut);
}

int main(int argc, char** argv) {
    frame_file frames[64];
    int n = 0, i, status, last;
    const frame_file* f422 = NULL;
    const frame_file* interlaced = NULL;
    const char* version = vintrel_version();
    CHECK(version && strchr(version, '.') != NULL, "version");
    for (i = 1; i < argc && n < 64; ++i) {
        frame_file f = read_file(argv[i]);
        CHECK(f.size > 0, "cannot read %s", argv[i]);
        if (f.size) frames[n++] = f;
    }
    CHECK(n > 0, "no frames given");
    for (i = 0; i < n; ++i) {
        vintrel_frame_info info;
        decode_every_request(&frames[i]);
        if (vintrel_probe(frames[i].bytes, frames[i].size, &info) != VINTREL_OK) continue;
        if (!f422 && info.chroma_format == VINTREL_CHROMA_422 && info.interlace_mode == 0)
            f422 = &frames[i];
        if (!interlaced && info.interlace_mode == 1) interlaced = &frames[i];
    }
    CHECK(f422 && interlaced, "the frames given hold no progressive 4:2:2 or no interlaced frame");
    if (f422 && interlaced) reach_every_status(f422, interlaced);

    /* Every status has its own fixed text. */
    for (status = VINTREL_OK; status <= VINTREL_INTERNAL_ERROR; ++status) {
        int other;
        CHECK(vintrel_status_text(status) && *vintrel_status_text(status), "text of %d", status);
        for (other = 0; other < status; ++other)
            CHECK(strcmp(vintrel_status_text(status), vintrel_status_text(other)) != 0,
                  "texts %d, %d", status, other);
    }
    CHECK(strcmp(vintrel_status_text(-1), "unknown status") == 0, "unknown");
    CHECK(strcmp(vintrel_status_text(VINTREL_REFUSED_FORMAT + 1), "unknown status") == 0,
          "unknown");

#ifdef VINTREL_TEST_SEAM
    last = VINTREL_INTERNAL_ERROR;
#else
    last = VINTREL_NOT_A_FRAME; /* the other two need the seam build */
#endif
    for (status = VINTREL_OK; status <= last; ++status)
        CHECK(reached[status], "status %d (%s) never reached", status, vintrel_status_text(status));

    for (i = 0; i < n; ++i) free(frames[i].bytes);
    printf("%d checks, %d failed\n", checks, failures);
    return failures ? 1 : 0;
}
