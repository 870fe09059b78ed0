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

/* The range of ARGB output: full (0..max) or video (16/256 .. 235/256 of
 * it). */
typedef enum {
    GST_VINTREL_ARGB_RANGE_FULL = 0,
    GST_VINTREL_ARGB_RANGE_VIDEO = 1
} GstVintrelArgbRange;

/* One output format and what the library writes for it. */
typedef struct {
    GstVideoFormat format;
    guint32 chroma_format; /* VINTREL_CHROMA_*: the frames it serves */
    guint32 bits;          /* bits per sample of the output */
    gboolean argb;         /* A, R, G, B (else A, Y', Cb, Cr or Cb Y' Cr Y') */
    guint16 black[4];      /* a pixel group of opaque black (16-bit words; 8-bit formats take
                              the high byte), for the rows a one-field frame leaves; ARGB:
                              full range */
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

/* Fills an output frame with the format's opaque black (every pixel group
 * GStreamer reads of each row). */
void gst_vintrel_formats_fill_black(const GstVintrelOutput* output, GstVideoFrame* frame);

G_END_DECLS

#endif
