/* SPDX-License-Identifier: BSD-2-Clause */
/* Makes a QuickTime (.mov) clip of ProRes frames, one frame file per sample:
 *
 *   vintrel-make-clip [--variant V] [--fps N/D] [--par N/D] [--repeat K] OUT.mov SAMPLE...
 *
 * A SAMPLE is a frame file (the whole file is one frame), FILE@BYTES (its
 * first BYTES bytes only: a cut frame), or junk:BYTES (bytes that are not a
 * frame). --repeat K writes the sample list K times. The track's width,
 * height and variant come from the first sample that holds a frame (variant
 * "4444" for 4:4:4 frames, "standard" for 4:2:2, unless --variant says). */
#include <glib.h>
#include <gst/gst.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vintrel/vintrel_c.h>

#include "clip_writer.h"

static int usage(void) {
    fprintf(stderr,
            "usage: vintrel-make-clip [--variant proxy|lt|standard|hq|4444|4444xq] [--fps N/D] "
            "[--par N/D]\n"
            "                         [--repeat K] OUT.mov FRAME|FRAME@BYTES|junk:BYTES...\n");
    return 2;
}

static int parse_fraction(const char* s, int* n, int* d) {
    return sscanf(s, "%d/%d", n, d) == 2 && *n > 0 && *d > 0;
}

int main(int argc, char** argv) {
    const char* variant = NULL;
    const char* out = NULL;
    int fps_n = 25, fps_d = 1, par_n = 0, par_d = 0, repeat = 1, i, first = 0;
    GPtrArray* owned = g_ptr_array_new_with_free_func(g_free);
    GArray* samples = g_array_new(FALSE, FALSE, sizeof(vintrel_clip_sample));
    GArray* list;
    vintrel_frame_info info;
    int have_info = 0, rc;
    char error[512];

    gst_init(&argc, &argv);
    for (i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--variant") && i + 1 < argc)
            variant = argv[++i];
        else if (!strcmp(argv[i], "--fps") && i + 1 < argc) {
            if (!parse_fraction(argv[++i], &fps_n, &fps_d)) return usage();
        } else if (!strcmp(argv[i], "--par") && i + 1 < argc) {
            if (!parse_fraction(argv[++i], &par_n, &par_d)) return usage();
        } else if (!strcmp(argv[i], "--repeat") && i + 1 < argc) {
            repeat = atoi(argv[++i]);
            if (repeat < 1) return usage();
        } else if (argv[i][0] == '-' && argv[i][1] == '-')
            return usage();
        else {
            first = i;
            break;
        }
    }
    if (!first || first + 1 >= argc) return usage();
    out = argv[first];

    list = g_array_new(FALSE, FALSE, sizeof(vintrel_clip_sample));
    for (i = first + 1; i < argc; ++i) {
        vintrel_clip_sample s;
        gchar* contents = NULL;
        gsize length = 0;
        GError* err = NULL;
        if (!strncmp(argv[i], "junk:", 5)) {
            const size_t n = strtoul(argv[i] + 5, NULL, 10);
            size_t k;
            contents = g_malloc(n ? n : 1);
            for (k = 0; k < n; ++k) contents[k] = "not a ProRes frame. "[k % 20];
            length = n;
        } else {
            gchar* file = g_strdup(argv[i]);
            gchar* at = strrchr(file, '@');
            size_t cut = 0;
            if (at) {
                *at = '\0';
                cut = strtoul(at + 1, NULL, 10);
            }
            if (!g_file_get_contents(file, &contents, &length, &err)) {
                fprintf(stderr, "vintrel-make-clip: %s\n", err->message);
                return 1;
            }
            if (at && cut < length) length = cut;
            g_free(file);
        }
        g_ptr_array_add(owned, contents);
        s.data = (const unsigned char*)contents;
        s.size = length;
        g_array_append_val(list, s);
        if (!have_info && vintrel_probe(s.data, s.size, &info) == VINTREL_OK) have_info = 1;
    }
    if (!have_info) {
        fprintf(stderr, "vintrel-make-clip: no sample holds a whole ProRes frame\n");
        return 1;
    }
    for (i = 0; i < repeat; ++i) g_array_append_vals(samples, list->data, list->len);
    if (!variant) variant = info.chroma_format == VINTREL_CHROMA_444 ? "4444" : "standard";
    rc = vintrel_write_clip(out, variant, info.width, info.height, fps_n, fps_d, par_n, par_d,
                            (const vintrel_clip_sample*)samples->data, samples->len, error,
                            sizeof error);
    if (rc)
        fprintf(stderr, "vintrel-make-clip: %s\n", error);
    else
        printf("%s: %u samples, %ux%u, %s, %d/%d fps\n", out, samples->len, info.width, info.height,
               variant, fps_n, fps_d);
    g_array_free(list, TRUE);
    g_array_free(samples, TRUE);
    g_ptr_array_free(owned, TRUE);
    return rc;
}
