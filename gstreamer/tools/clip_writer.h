/* SPDX-License-Identifier: BSD-2-Clause */
/* Writes ProRes frames into a QuickTime (.mov) clip through GStreamer:
 * appsrc ! qtmux ! filesink. Each sample becomes one sample of the clip's
 * video track, as it stands (damaged, cut or not a frame at all). */
#ifndef VINTREL_CLIP_WRITER_H
#define VINTREL_CLIP_WRITER_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    const unsigned char* data;
    size_t size;
} vintrel_clip_sample;

/* Writes the samples to `path` as a clip of `variant` ("proxy", "lt",
 * "standard", "hq", "4444", "4444xq": the track's sample description), with
 * the track's width and height and fps_n/fps_d frames per second. The caps
 * carry a pixel-aspect-ratio only when par_n and par_d are both above 0.
 * Returns 0 on success; on failure, non-zero with a message in error[0,
 * error_size). Calls gst_init itself if nobody has. */
int vintrel_write_clip(const char* path, const char* variant, unsigned width, unsigned height,
                       int fps_n, int fps_d, int par_n, int par_d,
                       const vintrel_clip_sample* samples, size_t count, char* error,
                       size_t error_size);

#ifdef __cplusplus
}
#endif

#endif
