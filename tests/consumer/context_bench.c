/* The per-call cost of a decoder context: decodes one small frame 1,000
 * times through a context of each thread count given (default 0 and 4) and
 * prints the mean time per call. Built against the installed headers; the
 * figures go to bench/README.md (not a timed test).
 *
 *     vintrel-context-bench FRAME [THREADS...] */
#define _POSIX_C_SOURCE 199309L
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <vintrel/vintrel_c.h>

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static int run(const unsigned char* bits, size_t size, const vintrel_frame_info* info,
               unsigned threads) {
    vintrel_settings settings;
    vintrel_decoder* decoder;
    vintrel_output out;
    vintrel_frame_result result;
    void* pixels;
    double start, best = 1e9;
    int round, i, status = VINTREL_OK;
    vintrel_default_settings(&settings);
    settings.threads = threads;
    if (vintrel_open(&decoder, &settings) != VINTREL_OK) return 1;
    vintrel_default_output(&out);
    if (vintrel_output_layout(info, &out) != VINTREL_OK) return 1;
    pixels = malloc((size_t)out.planes[0].bytes);
    if (!pixels) return 1;
    out.planes[0].data = pixels;
    result.struct_size = sizeof result;
    /* The best of five rounds of 1,000 calls. */
    for (round = 0; round < 5; ++round) {
        start = now();
        for (i = 0; i < 1000 && status == VINTREL_OK; ++i)
            status = vintrel_decode_frame(decoder, bits, size, &out, &result);
        if (now() - start < best) best = now() - start;
    }
    printf("threads=%u: %.4f ms per call (%u slices, %s)\n", threads, best, result.slices_total,
           vintrel_status_text(status));
    free(pixels);
    vintrel_close(&decoder);
    return status == VINTREL_OK ? 0 : 1;
}

int main(int argc, char** argv) {
    FILE* f;
    long size;
    unsigned char* bits;
    vintrel_frame_info info;
    int a, failed = 0;
    if (argc < 2 || !(f = fopen(argv[1], "rb"))) return 2;
    fseek(f, 0, SEEK_END);
    size = ftell(f);
    fseek(f, 0, SEEK_SET);
    bits = malloc((size_t)size);
    if (!bits || fread(bits, 1, (size_t)size, f) != (size_t)size) return 2;
    fclose(f);
    if (vintrel_probe(bits, (size_t)size, &info) != VINTREL_OK) return 1;
    printf("%s %ux%u, vintrel %s\n", argv[1], info.width, info.height, vintrel_version());
    if (argc == 2) {
        failed |= run(bits, (size_t)size, &info, 0);
        failed |= run(bits, (size_t)size, &info, 4);
    }
    for (a = 2; a < argc; ++a) failed |= run(bits, (size_t)size, &info, (unsigned)atoi(argv[a]));
    free(bits);
    return failed;
}
