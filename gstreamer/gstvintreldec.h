/* vintreldec: a GStreamer video decoder for ProRes frames, built on the
 * library's C interface (vintrel/vintrel_c.h). */
#ifndef GST_VINTREL_DEC_H
#define GST_VINTREL_DEC_H

#include <gst/gst.h>
#include <gst/video/video.h>
#include <gst/video/gstvideodecoder.h>
#include <vintrel/vintrel_c.h>

G_BEGIN_DECLS

#define GST_TYPE_VINTREL_DEC (gst_vintrel_dec_get_type())
G_DECLARE_FINAL_TYPE(GstVintrelDec, gst_vintrel_dec, GST, VINTREL_DEC, GstVideoDecoder)

/* What decides the output caps: the frame's own description and the
 * properties that shape the request. A frame whose key differs from the last
 * one renegotiates. */
typedef struct {
    guint32 width, height, chroma_format, interlace_mode, alpha_bits;
    guint32 color_primaries, transfer_characteristic, matrix_coefficients;
    guint32 aspect_ratio_code, frame_rate_code;
    guint size, argb_range;
    gboolean reduced_alpha;
} GstVintrelOutputKey;

struct _GstVintrelDec {
    GstVideoDecoder parent;

    /* Properties, under the object lock. */
    guint size;    /* VINTREL_SIZE_* */
    guint path;    /* VINTREL_PATH_* */
    guint threads; /* 0: the scheduler's default */
    gboolean reduced_alpha;
    guint argb_range; /* GST_VINTREL_ARGB_RANGE_* */

    /* Streaming state. */
    GstVideoCodecState* input_state;
    gboolean negotiated; /* output caps set for `key` */
    GstVintrelOutputKey key;
    GstVideoFormat format;     /* the negotiated output format */
    vintrel_request request;   /* the request that decodes into it */
    vintrel_geometry geometry; /* what the request writes */
    gboolean one_field;        /* interlace mode 3: the odd rows are never written */
};

/* The range of ARGB output: full (0..max) or video (16/256 .. 235/256 of it). */
enum { GST_VINTREL_ARGB_RANGE_FULL = 0, GST_VINTREL_ARGB_RANGE_VIDEO = 1 };

G_END_DECLS

#endif
