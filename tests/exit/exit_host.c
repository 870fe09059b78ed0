/* SPDX-License-Identifier: BSD-2-Clause */
/* A host that ends while its threads decode:
 *
 *   vintrel_exit_host LIBRARY FRAME THREADS return|exit
 *
 * loads the library with dlopen (as a plugin framework does), starts four
 * threads that decode FRAME in a loop through the C calls with request.threads
 * = THREADS, and once each has decoded, returns from main or calls exit()
 * while they go on. The process must end with status 0.
 *
 * exit() finalizes the libraries loaded with dlopen, and the task scheduler
 * they brought, before the program's own destructors run: those of a larger
 * host (an interpreter's, a framework's) can take a while. This one stays in
 * its destructor until every thread has finished two more decodes, so that
 * decodes run after the library and the scheduler were finalized. Every
 * decode must succeed and give the bytes of the first one.
 *
 * Exit status: 0; 2 usage or set-up; 3 a decode failed; 4 a decode gave other
 * bytes; 5 the threads stopped decoding during the teardown. */
#define _POSIX_C_SOURCE 200809L
#include <vintrel/vintrel_c.h>

#include <dlfcn.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#define DECODERS 4

typedef int (*probe_fn)(const void*, size_t, vintrel_frame_info*);
typedef int (*output_size_fn)(const vintrel_frame_info*, const vintrel_request*, vintrel_geometry*);
typedef int (*decode_fn)(const void*, size_t, const vintrel_request*, void*, size_t, int32_t,
                         vintrel_result*);
typedef void (*default_settings_fn)(vintrel_settings*);
typedef int (*open_fn)(vintrel_decoder**, const vintrel_settings*);
typedef void (*default_output_fn)(vintrel_output*);
typedef int (*decode_frame_fn)(vintrel_decoder*, const void*, size_t, const vintrel_output*,
                               vintrel_frame_result*);

static decode_fn decode;
/* With contexts: each thread decodes through a context of its own, opened
 * with the request's thread count and never closed. */
static int use_contexts;
static default_settings_fn default_settings;
static open_fn open_context;
static default_output_fn default_output;
static decode_frame_fn decode_frame;
static unsigned char* bits;
static size_t bits_size;
static vintrel_request request;
static vintrel_geometry geometry;
static unsigned char* reference; /* the first decode's output */

static atomic_ulong decodes[DECODERS];
static atomic_int ending;

static pthread_mutex_t started_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t started_cond = PTHREAD_COND_INITIALIZER;
static int started;

static void sleep_us(long us) {
    struct timespec t;
    t.tv_sec = us / 1000000;
    t.tv_nsec = (us % 1000000) * 1000;
    nanosleep(&t, NULL);
}

static int decode_into(unsigned char* out) {
    vintrel_result result;
    return decode(bits, bits_size, &request, out, (size_t)geometry.min_buffer_bytes,
                  (int32_t)geometry.min_row_bytes, &result);
}

static void* decoder(void* arg) {
    const int index = (int)(intptr_t)arg;
    unsigned char* out = malloc((size_t)geometry.min_buffer_bytes);
    vintrel_decoder* context = NULL;
    vintrel_output output;
    if (!out) _exit(2);
    if (use_contexts) {
        vintrel_settings settings;
        default_settings(&settings);
        settings.threads = request.threads;
        if (open_context(&context, &settings) != VINTREL_OK) _exit(2);
        default_output(&output);
        output.planes[0].data = out;
        output.planes[0].pitch = (int32_t)geometry.min_row_bytes;
        output.planes[0].bytes = geometry.min_buffer_bytes;
    }
    for (;;) {
        const int status =
            use_contexts ? decode_frame(context, bits, bits_size, &output, NULL) : decode_into(out);
        if (status != VINTREL_OK) {
            fprintf(stderr, "decode failed with status %d%s\n", status,
                    atomic_load(&ending) ? " during the teardown" : "");
            _exit(3);
        }
        if (memcmp(out, reference, (size_t)geometry.min_buffer_bytes) != 0) {
            fprintf(stderr, "a decode gave other bytes%s\n",
                    atomic_load(&ending) ? " during the teardown" : "");
            _exit(4);
        }
        if (atomic_fetch_add(&decodes[index], 1) == 0) {
            pthread_mutex_lock(&started_lock);
            ++started;
            pthread_cond_signal(&started_cond);
            pthread_mutex_unlock(&started_lock);
        }
    }
    return NULL;
}

/* Runs in the loader's teardown, after the library loaded with dlopen was
 * finalized (and only in a process that got as far as ending). */
__attribute__((destructor)) static void linger(void) {
    unsigned long seen[DECODERS];
    int i, waited;
    if (!atomic_load(&ending)) return;
    for (i = 0; i < DECODERS; ++i) seen[i] = atomic_load(&decodes[i]);
    for (waited = 0; waited < 20000; ++waited) {
        int behind = 0;
        for (i = 0; i < DECODERS; ++i) behind += atomic_load(&decodes[i]) < seen[i] + 2;
        if (!behind) return;
        sleep_us(100);
    }
    fprintf(stderr, "the threads stopped decoding during the teardown\n");
    _exit(5);
}

static void* symbol(void* library, const char* name) {
    void* p = dlsym(library, name);
    if (!p) {
        fprintf(stderr, "%s: %s\n", name, dlerror());
        exit(2);
    }
    return p;
}

int main(int argc, char** argv) {
    void* library;
    probe_fn probe;
    output_size_fn output_size;
    vintrel_frame_info info;
    pthread_t threads[DECODERS];
    FILE* f;
    long size;
    int i, call_exit;

    if ((argc != 5 && argc != 6) ||
        (strcmp(argv[4], "return") != 0 && strcmp(argv[4], "exit") != 0) ||
        (argc == 6 && strcmp(argv[5], "context") != 0 && strcmp(argv[5], "stateless") != 0)) {
        fprintf(stderr, "usage: %s LIBRARY FRAME THREADS return|exit [stateless|context]\n",
                argv[0]);
        return 2;
    }
    call_exit = strcmp(argv[4], "exit") == 0;
    use_contexts = argc == 6 && strcmp(argv[5], "context") == 0;
    library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    /* The POSIX way to a function pointer from dlsym's object pointer. */
    *(void**)&probe = symbol(library, "vintrel_probe");
    *(void**)&output_size = symbol(library, "vintrel_output_size");
    *(void**)&decode = symbol(library, "vintrel_decode");
    *(void**)&default_settings = symbol(library, "vintrel_default_settings");
    *(void**)&open_context = symbol(library, "vintrel_open");
    *(void**)&default_output = symbol(library, "vintrel_default_output");
    *(void**)&decode_frame = symbol(library, "vintrel_decode_frame");

    if (!(f = fopen(argv[2], "rb"))) return 2;
    fseek(f, 0, SEEK_END);
    size = ftell(f);
    fseek(f, 0, SEEK_SET);
    bits = malloc((size_t)size);
    if (!bits || fread(bits, 1, (size_t)size, f) != (size_t)size) return 2;
    fclose(f);
    bits_size = (size_t)size;

    memset(&request, 0, sizeof request);
    request.bits_per_sample = 16;
    request.threads = (uint32_t)atoi(argv[3]);
    if (probe(bits, bits_size, &info) != VINTREL_OK ||
        output_size(&info, &request, &geometry) != VINTREL_OK)
        return 2;
    reference = malloc((size_t)geometry.min_buffer_bytes);
    if (!reference || decode_into(reference) != VINTREL_OK) return 2;

    for (i = 0; i < DECODERS; ++i)
        if (pthread_create(&threads[i], NULL, decoder, (void*)(intptr_t)i) != 0) return 2;
    pthread_mutex_lock(&started_lock);
    while (started < DECODERS) pthread_cond_wait(&started_cond, &started_lock);
    pthread_mutex_unlock(&started_lock);
    sleep_us(2000);

    /* The threads are neither stopped nor joined. */
    atomic_store(&ending, 1);
    if (call_exit) exit(0);
    return 0;
}
