/* SPDX-License-Identifier: BSD-2-Clause */
/* vintreldec: a GStreamer video decoder for ProRes frames, built on the
 * library's C interface (vintrel/vintrel_c.h). */
#ifndef GST_VINTREL_DEC_H
#define GST_VINTREL_DEC_H

#include <gst/gst.h>
#include <gst/video/gstvideodecoder.h>
#include <gst/video/video.h>
#include <vintrel/vintrel_c.h>

#include "gstvintrelformats.h"

G_BEGIN_DECLS

#define GST_TYPE_VINTREL_DEC (gst_vintrel_dec_get_type())
G_DECLARE_FINAL_TYPE(GstVintrelDec, gst_vintrel_dec, GST, VINTREL_DEC, GstVideoDecoder)

/* Registers the element in `plugin` (gstvintrel.c). */
gboolean gst_vintrel_dec_register(GstPlugin* plugin);

/* What fills the slices of a frame that do not decode. */
typedef enum {
    GST_VINTREL_CONCEAL_BLACK = 0,    /* opaque black */
    GST_VINTREL_CONCEAL_PREVIOUS = 1, /* the last complete frame's pixels, where it has the caps */
} GstVintrelConceal;

/* What decides the output caps: the frame's own description and the
 * properties that shape the request. A frame whose key differs from the last
 * one renegotiates. */
typedef struct {
    guint32 width, height, chroma_format, interlace_mode, alpha_bits;
    guint32 color_primaries, transfer_characteristic, matrix_coefficients;
    guint32 aspect_ratio_code, frame_rate_code;
    GstVintrelShape shape;
} GstVintrelOutputKey;

/* The element's decoding threads, each with a library context of its own
 * (gstvintreldec.c). */
typedef struct _GstVintrelCrew GstVintrelCrew;

struct _GstVintrelDec {
    GstVideoDecoder parent;

    /* Properties, under the object lock. */
    GstVintrelShape shape;
    guint max_threads;      /* 0: automatic; read at start() */
    guint frames_in_flight; /* 0: automatic; read at start() */
    GstVintrelConceal conceal;

    /* Between start() and stop(), under the stream lock. */
    vintrel_settings settings; /* the contexts': path, and max-threads as read at start() */
    guint asked_in_flight;     /* frames-in-flight as read at start() */
    guint decoding;            /* frames that decode at once: 0 until the contexts open */
    guint in_flight;           /* frames held: those decoding and those ready (1: one at a time) */
    GstVintrelCrew* crew;      /* the contexts, and their threads */
    GQueue pending;            /* the frames handed on and not yet finished, oldest first */
    GstVideoCodecState* input_state;
    gboolean negotiated; /* output caps set for `key` */
    GstVintrelOutputKey key;
    GstVintrelOutput output;
    GstBuffer* last_good; /* the last complete output (conceal=previous only) */
    guint64 decoded;      /* frames handed to the library */
    guint64 partial;      /* of them, pushed with failed slices */
    guint64 errors;       /* input buffers dropped as decoder errors */
};

G_END_DECLS

#endif
