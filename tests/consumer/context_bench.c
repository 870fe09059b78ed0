/* SPDX-License-Identifier: BSD-2-Clause */
/* The per-call cost of a decoder context: decodes one small frame 1,000
 * times through a context of each thread count given (default 0 and 4) and
 * prints the median time per call over nine rounds, the contexts taking
 * turns round by round so that a shared machine's drifting load falls on
 * each alike. Built against the installed headers; the figures go to
 * bench/README.md (not a timed test).
 *
 *     vintrel-context-bench FRAME [THREADS...] */
#define _POSIX_C_SOURCE 199309L
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <vintrel/vintrel_c.h>

#define MAX_CONTEXTS 8
#define ROUNDS 9
#define CALLS 1000

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static int compare(const void* a, const void* b) {
    const double x = *(const double*)a, y = *(const double*)b;
    return x < y ? -1 : x > y;
}

int main(int argc, char** argv) {
    FILE* f;
    long size;
    unsigned char* bits;
    vintrel_frame_info info;
    unsigned threads[MAX_CONTEXTS] = {0, 4};
    vintrel_decoder* decoders[MAX_CONTEXTS];
    vintrel_output out[MAX_CONTEXTS];
    double times[MAX_CONTEXTS][ROUNDS];
    int n = 2, a, c, round, i, status = VINTREL_OK;
    vintrel_frame_result result;
    if (argc < 2 || !(f = fopen(argv[1], "rb"))) return 2;
    fseek(f, 0, SEEK_END);
    size = ftell(f);
    fseek(f, 0, SEEK_SET);
    bits = malloc((size_t)size);
    if (!bits || fread(bits, 1, (size_t)size, f) != (size_t)size) return 2;
    fclose(f);
    if (vintrel_probe(bits, (size_t)size, &info) != VINTREL_OK) return 1;
    if (argc > 2) {
        n = argc - 2 < MAX_CONTEXTS ? argc - 2 : MAX_CONTEXTS;
        for (a = 0; a < n; ++a) threads[a] = (unsigned)atoi(argv[a + 2]);
    }
    printf("%s %ux%u, vintrel %s, %d calls a round, median of %d rounds\n", argv[1], info.width,
           info.height, vintrel_version(), CALLS, ROUNDS);
    for (c = 0; c < n; ++c) {
        vintrel_settings settings;
        vintrel_default_settings(&settings);
        settings.threads = threads[c];
        if (vintrel_open(&decoders[c], &settings) != VINTREL_OK) return 1;
        vintrel_default_output(&out[c]);
        if (vintrel_output_layout(&info, &out[c]) != VINTREL_OK) return 1;
        out[c].planes[0].data = malloc((size_t)out[c].planes[0].bytes);
        if (!out[c].planes[0].data) return 1;
    }
    result.struct_size = sizeof result;
    for (round = 0; round < ROUNDS; ++round)
        for (c = 0; c < n; ++c) {
            const double start = now();
            for (i = 0; i < CALLS && status == VINTREL_OK; ++i)
                status = vintrel_decode_frame(decoders[c], bits, (size_t)size, &out[c], &result);
            times[c][round] = (now() - start) * 1e3 / CALLS;
        }
    for (c = 0; c < n; ++c) {
        qsort(times[c], ROUNDS, sizeof times[c][0], compare);
        printf("threads=%u: %.4f ms per call\n", threads[c], times[c][ROUNDS / 2]);
        free(out[c].planes[0].data);
        vintrel_close(&decoders[c]);
    }
    printf("%s\n", vintrel_status_text(status));
    free(bits);
    return status == VINTREL_OK ? 0 : 1;
}
