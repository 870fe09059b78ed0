/* SPDX-License-Identifier: BSD-2-Clause */
/* vintreldec's output formats: the table of every format the element writes
 * and what each asks of the library, the caps a frame gets in each
 * (size, interlacing, colorimetry, rate and aspect ratio from the frame
 * header and upstream's caps), and the choice of one against downstream's
 * caps. A new output format is one more row of the table in
 * gstvintrelformats.c. */
#ifndef GST_VINTREL_FORMATS_H
#define GST_VINTREL_FORMATS_H

#include <gst/video/video.h>
#include <gst/video/gstvideodecoder.h>
#include <vintrel/vintrel_c.h>

G_BEGIN_DECLS

GST_DEBUG_CATEGORY_EXTERN(gst_vintrel_dec_debug);

/* The range of R'G'B' output: full (0..max) or video (16/256 .. 235/256 of
 * it). */
typedef enum {
    GST_VINTREL_ARGB_RANGE_FULL = 0,
    GST_VINTREL_ARGB_RANGE_VIDEO = 1
} GstVintrelArgbRange;

/* The frames a format serves (bits of GstVintrelFormat.serves). */
#define GST_VINTREL_SERVES_422 (1u << 0)
#define GST_VINTREL_SERVES_444 (1u << 1)
#define GST_VINTREL_SERVES_ALL (GST_VINTREL_SERVES_422 | GST_VINTREL_SERVES_444)

/* How a format's caps place its chroma. */
typedef enum {
    GST_VINTREL_CHROMA_AT_EVERY_PIXEL, /* 4:4:4 and R'G'B': no chroma-site */
    GST_VINTREL_CHROMA_COSITED,        /* 4:2:2 and 4:2:0: chroma-site=mpeg2 */
} GstVintrelChromaSiting;

/* One output format and what the library writes for it. */
typedef struct {
    GstVideoFormat format;
    guint32 library_format; /* VINTREL_FORMAT_* */
    guint32 serves;         /* GST_VINTREL_SERVES_*: the frames it is made of */
    gboolean rgb;           /* R'G'B' (else Y'CbCr) */
    GstVintrelChromaSiting siting;
    /* The packed format's request (VINTREL_FORMAT_PACKED only): bits per
     * sample, and the ARGB codings (else Y'CbCr). */
    guint32 bits;
    gboolean argb;
} GstVintrelFormat;

/* What the element's properties ask of every frame. */
typedef struct {
    guint size; /* VINTREL_SIZE_* */
    GstVintrelArgbRange argb_range;
    gboolean reduced_alpha;
} GstVintrelShape;

/* The output negotiated for a run of frames: the format, its caps and the
 * library's description of it (planes unset). */
typedef struct {
    const GstVintrelFormat* format;
    GstVideoInfo info;
    vintrel_output library;
} GstVintrelOutput;

/* The source pad's template caps: every format of the table. */
GstCaps* gst_vintrel_formats_template_caps(void);

/* The library's description of `format` at `shape` (planes unset). */
void gst_vintrel_formats_describe(const GstVintrelFormat* format, const GstVintrelShape* shape,
                                  vintrel_output* out);

/* Chooses the output of a frame against downstream's caps and sets it as the
 * decoder's output state (without negotiating it downstream). GST_FLOW_OK,
 * or GST_FLOW_NOT_NEGOTIATED after posting the error that says why. */
GstFlowReturn gst_vintrel_formats_choose(GstVideoDecoder* dec, GstVideoCodecState* input,
                                         const vintrel_frame_info* info,
                                         const GstVintrelShape* shape, GstVintrelOutput* out);

/* Points the library's planes at a mapped output frame's: each plane's data
 * and stride as GStreamer laid them out (a downstream pool's strides and
 * offsets when its buffers carry GstVideoMeta), its bytes the plane's size
 * within what is mapped. */
void gst_vintrel_formats_set_planes(GstVideoFrame* frame, vintrel_output* out);

/* Fills an output frame with the format's opaque black (every row of every
 * plane, as GStreamer's own packing of black pixels writes it). */
void gst_vintrel_formats_fill_black(const GstVintrelOutput* output, GstVideoFrame* frame);

G_END_DECLS

#endif
