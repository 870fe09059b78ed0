/* SPDX-License-Identifier: BSD-2-Clause */
/* Decodes a frame file with an installed Vintrel through its C interface and
 * prints what the probe says and the first pixel. Built as C99. */
#include <vintrel/vintrel_c.h>

#include <stdio.h>
#include <stdlib.h>

/* Returns 2 when the input cannot be read into memory, 1 when a library call does not succeed or
   the pixel buffer cannot be allocated, and 0 only for a decode that reports VINTREL_OK. */
int main(int argc, char** argv) {
    FILE* f;
    unsigned char* bits;
    long size;
    vintrel_frame_info info;
    vintrel_request request = {0};
    vintrel_geometry g;
    vintrel_result result;
    unsigned char* pixels;
    int status;
    if (argc < 2 || !(f = fopen(argv[1], "rb"))) return 2;
    fseek(f, 0, SEEK_END);
    size = ftell(f);
    fseek(f, 0, SEEK_SET);
    bits = malloc((size_t)size);
    if (!bits || fread(bits, 1, (size_t)size, f) != (size_t)size) return 2;
    fclose(f);
    if ((status = vintrel_probe(bits, (size_t)size, &info)) != VINTREL_OK) {
        fprintf(stderr, "%s\n", vintrel_status_text(status));
        return 1;
    }
    request.bits_per_sample = 16;
    /* The geometry depends on both the probed info and the depth set above, so this call has to
       follow both; its two minimum sizes then serve as the buffer length and the row pitch. */
    if ((status = vintrel_output_size(&info, &request, &g)) != VINTREL_OK) return 1;
    pixels = malloc((size_t)g.min_buffer_bytes);
    if (!pixels) return 1;
    status = vintrel_decode(bits, (size_t)size, &request, pixels, (size_t)g.min_buffer_bytes,
                            (int32_t)g.min_row_bytes, &result);
    /* Printed before the status is judged, so a decode with failed slices still shows its counts.
       Samples are put together low byte first: bytes 0x34, 0x12 print as 4660. */
    printf("vintrel %s: %ux%u, %s, %u of %u slices failed, first samples %u %u\n",
           vintrel_version(), info.width, info.height, vintrel_status_text(status),
           result.slices_failed, result.slices_total, pixels[0] | pixels[1] << 8,
           pixels[2] | pixels[3] << 8);
    free(pixels);
    free(bits);
    return status == VINTREL_OK ? 0 : 1;
}
