/* SPDX-License-Identifier: BSD-2-Clause */
/* vintreldec: decodes ProRes frames (video/x-prores, one frame per buffer, as
 * qtdemux and matroskademux hand them downstream) with the Vintrel library,
 * straight into the downstream buffer.
 *
 * Caps follow each frame's header (probed before anything is decoded): a
 * frame whose size, chroma, interlacing or colour codes differ from the last
 * one renegotiates (gstvintrelformats.c chooses the format).
 *
 * A frame whose deadline has passed (downstream's QoS events) is dropped
 * before it is decoded; every frame stands alone, so nothing after it
 * suffers. A frame whose slices partly fail is pushed, marked corrupted,
 * with the failed slices black or (conceal=previous) as in the last complete
 * frame; a buffer that holds no frame is a decoder error (max-errors).
 *
 * One library decoder context lives from start() to stop(); frames decode
 * in it on max-threads threads.
 *
 * Debugging: VINTREL_PATH=sse2|avx2|auto, read at start(), picks the
 * library's code path (auto, the default, runs AVX2 where the processor has
 * it). */
#include "gstvintreldec.h"

#include <string.h>

GST_DEBUG_CATEGORY(gst_vintrel_dec_debug);
#define GST_CAT_DEFAULT gst_vintrel_dec_debug

enum {
    PROP_0,
    PROP_OUTPUT_SIZE,
    PROP_MAX_THREADS,
    PROP_REDUCED_ALPHA,
    PROP_ARGB_RANGE,
    PROP_CONCEAL,
    PROP_STATS,
};

#define DEFAULT_OUTPUT_SIZE VINTREL_SIZE_FULL
#define DEFAULT_MAX_THREADS 0
#define DEFAULT_REDUCED_ALPHA TRUE
#define DEFAULT_ARGB_RANGE GST_VINTREL_ARGB_RANGE_FULL
#define DEFAULT_CONCEAL GST_VINTREL_CONCEAL_BLACK

/* Damaged input posts its first warning, then one for every this many more;
 * the debug log has each. */
#define WARN_EVERY 100

#define GST_TYPE_VINTREL_DEC_OUTPUT_SIZE (gst_vintrel_dec_output_size_get_type())
static GType gst_vintrel_dec_output_size_get_type(void) {
    static GType type = 0;
    static const GEnumValue values[] = {
        {VINTREL_SIZE_FULL, "The frame's own size", "full"},
        {VINTREL_SIZE_HALF, "Half its width and height", "half"},
        {VINTREL_SIZE_QUARTER, "A quarter of its width and height", "quarter"},
        {VINTREL_SIZE_EIGHTH, "An eighth of its width and height", "eighth"},
        {0, NULL, NULL},
    };
    if (g_once_init_enter(&type))
        g_once_init_leave(&type, g_enum_register_static("GstVintrelDecOutputSize", values));
    return type;
}

#define GST_TYPE_VINTREL_DEC_ARGB_RANGE (gst_vintrel_dec_argb_range_get_type())
static GType gst_vintrel_dec_argb_range_get_type(void) {
    static GType type = 0;
    static const GEnumValue values[] = {
        {GST_VINTREL_ARGB_RANGE_FULL, "Full range (0 to the largest value)", "full"},
        {GST_VINTREL_ARGB_RANGE_VIDEO, "Video range (16 to 235 at 8 bits)", "video"},
        {0, NULL, NULL},
    };
    if (g_once_init_enter(&type))
        g_once_init_leave(&type, g_enum_register_static("GstVintrelDecArgbRange", values));
    return type;
}

#define GST_TYPE_VINTREL_DEC_CONCEAL (gst_vintrel_dec_conceal_get_type())
static GType gst_vintrel_dec_conceal_get_type(void) {
    static GType type = 0;
    static const GEnumValue values[] = {
        {GST_VINTREL_CONCEAL_BLACK, "Opaque black", "black"},
        {GST_VINTREL_CONCEAL_PREVIOUS,
         "The same pixels of the last complete frame (black when there is none of the same caps)",
         "previous"},
        {0, NULL, NULL},
    };
    if (g_once_init_enter(&type))
        g_once_init_leave(&type, g_enum_register_static("GstVintrelDecConceal", values));
    return type;
}

static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-prores"));

#define gst_vintrel_dec_parent_class parent_class
G_DEFINE_TYPE(GstVintrelDec, gst_vintrel_dec, GST_TYPE_VIDEO_DECODER);

/* ---- Frames dropped ---- */

/* Adds one to a counter of the stats property. */
static guint64 count(GstVintrelDec* self, guint64* counter) {
    guint64 now;
    GST_OBJECT_LOCK(self);
    now = ++*counter;
    GST_OBJECT_UNLOCK(self);
    return now;
}

/* Drops a frame that shows nothing, as a decoder error: GstVideoDecoder's
 * max-errors decides whether it stops the stream. A tolerated one posts the
 * same text as a warning, the first time and then every WARN_EVERY-th. */
static GstFlowReturn drop_with_error(GstVintrelDec* self, GstVideoCodecFrame* frame,
                                     const char* what, int status) {
    GstFlowReturn ret = GST_FLOW_OK;
    const guint32 number = frame->system_frame_number;
    const guint64 errors = count(self, &self->errors);
    GST_INFO_OBJECT(self, "frame %u dropped: %s (status %d); %" G_GUINT64_FORMAT " so far", number,
                    what, status, errors);
    gst_video_decoder_drop_frame(GST_VIDEO_DECODER(self), frame);
    GST_VIDEO_DECODER_ERROR(
        self, 1, STREAM, DECODE, ("%s", what),
        ("frame %u dropped: %s (status %d); %" G_GUINT64_FORMAT " dropped so far", number,
         vintrel_status_text(status), status, errors),
        ret);
    if (ret == GST_FLOW_OK && errors % WARN_EVERY == 1)
        GST_ELEMENT_WARNING(self, STREAM, DECODE, ("%s", what),
                            ("frame %u dropped: %s (status %d); %" G_GUINT64_FORMAT
                             " dropped so far, a warning every %u",
                             number, vintrel_status_text(status), status, errors, WARN_EVERY));
    return ret;
}

/* A frame whose deadline downstream's QoS events say has passed, with the
 * base class's qos property on. */
static gboolean frame_is_late(GstVintrelDec* self, GstVideoCodecFrame* frame) {
    gboolean qos = TRUE;
    GstClockTimeDiff left;
    g_object_get(self, "qos", &qos, NULL);
    if (!qos) return FALSE;
    left = gst_video_decoder_get_max_decode_time(GST_VIDEO_DECODER(self), frame);
    if (left >= 0) return FALSE;
    GST_DEBUG_OBJECT(self, "frame %u is %" GST_STIME_FORMAT " late: dropped undecoded",
                     frame->system_frame_number, GST_STIME_ARGS(-left));
    return TRUE;
}

/* ---- Output caps ---- */

static GstVintrelOutputKey key_of(GstVintrelDec* self, const vintrel_frame_info* info) {
    GstVintrelOutputKey key;
    memset(&key, 0, sizeof key);
    key.width = info->width;
    key.height = info->height;
    key.chroma_format = info->chroma_format;
    key.interlace_mode = info->interlace_mode;
    key.alpha_bits = info->alpha_bits;
    key.color_primaries = info->color_primaries;
    key.transfer_characteristic = info->transfer_characteristic;
    key.matrix_coefficients = info->matrix_coefficients;
    key.aspect_ratio_code = info->aspect_ratio_code;
    key.frame_rate_code = info->frame_rate_code;
    GST_OBJECT_LOCK(self);
    key.shape = self->shape;
    GST_OBJECT_UNLOCK(self);
    return key;
}

/* Sets the output caps for a frame whose key differs from the last one's
 * (or when downstream asks), then allocates the frame's output buffer. */
static GstFlowReturn allocate_output(GstVintrelDec* self, GstVideoCodecFrame* frame,
                                     const vintrel_frame_info* info) {
    GstVideoDecoder* dec = GST_VIDEO_DECODER(self);
    const GstVintrelOutputKey key = key_of(self, info);
    if (!self->negotiated || memcmp(&key, &self->key, sizeof key) != 0 ||
        gst_pad_check_reconfigure(GST_VIDEO_DECODER_SRC_PAD(dec))) {
        GstFlowReturn ret;
        self->negotiated = FALSE;
        gst_buffer_replace(&self->last_good, NULL); /* of other caps from now on */
        ret = gst_vintrel_formats_choose(dec, self->input_state, info, &key.shape, &self->output);
        if (ret != GST_FLOW_OK) return ret;
        if (!gst_video_decoder_negotiate(dec)) {
            GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, ("Downstream refused the output caps."),
                              ("%s %dx%d", GST_VIDEO_INFO_NAME(&self->output.info),
                               GST_VIDEO_INFO_WIDTH(&self->output.info),
                               GST_VIDEO_INFO_HEIGHT(&self->output.info)));
            return GST_FLOW_NOT_NEGOTIATED;
        }
        self->key = key;
        self->negotiated = TRUE;
    }
    return gst_video_decoder_allocate_output_frame(dec, frame);
}

/* ---- Decoding ---- */

/* Decodes the frame at bits[0, size) (a cut frame from the bytes it has)
 * into the mapped output frame: failed slices black, or with `over` left as
 * the buffer holds them. */
static int decode_into(GstVintrelDec* self, const guint8* bits, gsize size, GstVideoFrame* out,
                       gboolean over, vintrel_frame_result* result) {
    vintrel_output o = self->output.library;
    gst_vintrel_formats_set_planes(out, &o);
    if (over) o.flags &= ~(guint32)VINTREL_FLAG_FILL_FAILED;
    memset(result, 0, sizeof *result);
    result->struct_size = sizeof *result;
    return vintrel_decode_frame(self->decoder, bits, size, &o, result);
}

/* Copies the last complete frame into the output frame. */
static gboolean copy_last_good(GstVintrelDec* self, GstVideoFrame* out) {
    GstVideoFrame previous;
    gboolean copied;
    if (!gst_video_frame_map(&previous, &self->output.info, self->last_good, GST_MAP_READ))
        return FALSE;
    copied = gst_video_frame_copy(out, &previous);
    gst_video_frame_unmap(&previous);
    return copied;
}

/* Decodes the frame into its output buffer: failed slices black, or with
 * conceal=previous the last complete frame's pixels, by decoding over a copy
 * of it (at once for a frame the probe found cut, else again when a decode
 * reports failed slices). Keeps the output as the last complete frame when
 * every slice decoded. */
static void decode(GstVintrelDec* self, GstVideoCodecFrame* frame, const guint8* bits, gsize size,
                   int probed, vintrel_frame_result* result) {
    GstVideoFrame out;
    gboolean conceal, over = FALSE;

    GST_OBJECT_LOCK(self);
    conceal = self->conceal == GST_VINTREL_CONCEAL_PREVIOUS;
    GST_OBJECT_UNLOCK(self);
    if (!conceal) gst_buffer_replace(&self->last_good, NULL);
    memset(result, 0, sizeof *result);
    result->status = VINTREL_INTERNAL_ERROR;
    if (!gst_video_frame_map(&out, &self->output.info, frame->output_buffer, GST_MAP_WRITE)) return;
    count(self, &self->decoded);
    /* Interlace mode 3: one picture, in the even rows; the library leaves
     * the others (and at some sizes the last even row) as they are. */
    if (self->key.interlace_mode == 3) gst_vintrel_formats_fill_black(&self->output, &out);
    if (self->last_good && probed == VINTREL_TRUNCATED) over = copy_last_good(self, &out);
    decode_into(self, bits, size, &out, over, result);
    if (result->status == VINTREL_PARTIAL && self->last_good && !over && copy_last_good(self, &out))
        decode_into(self, bits, size, &out, TRUE, result);
    gst_video_frame_unmap(&out);
    if (conceal && result->status == VINTREL_OK)
        gst_buffer_replace(&self->last_good, frame->output_buffer);
}

/* Posts the warning for a frame pushed with failed slices: the first, then
 * every WARN_EVERY-th; each in the debug log. */
static void warn_partial(GstVintrelDec* self, GstVideoCodecFrame* frame, gsize size,
                         const vintrel_frame_info* info, const vintrel_frame_result* r) {
    const char* shown = self->last_good ? "show the last complete frame" : "are black";
    count(self, &self->partial);
    GST_INFO_OBJECT(self,
                    "frame %u: %u of %u slices failed (%" G_GSIZE_FORMAT
                    " of %u bytes); %" G_GUINT64_FORMAT " of %" G_GUINT64_FORMAT
                    " frames decoded in part",
                    frame->system_frame_number, r->slices_failed, r->slices_total, size,
                    info->frame_bytes, self->partial, self->decoded);
    if (self->partial % WARN_EVERY != 1) return;
    if (size < info->frame_bytes)
        GST_ELEMENT_WARNING(self, STREAM, DECODE,
                            ("ProRes frame cut short (%" G_GSIZE_FORMAT
                             " of %u bytes): %u of %u slices failed and %s.",
                             size, info->frame_bytes, r->slices_failed, r->slices_total, shown),
                            ("frame %u; %" G_GUINT64_FORMAT " of %" G_GUINT64_FORMAT
                             " frames decoded in part so far, a warning every %u",
                             frame->system_frame_number, self->partial, self->decoded, WARN_EVERY));
    else
        GST_ELEMENT_WARNING(self, STREAM, DECODE,
                            ("ProRes frame decoded in part: %u of %u slices failed and %s.",
                             r->slices_failed, r->slices_total, shown),
                            ("frame %u; %" G_GUINT64_FORMAT " of %" G_GUINT64_FORMAT
                             " frames decoded in part so far, a warning every %u",
                             frame->system_frame_number, self->partial, self->decoded, WARN_EVERY));
}

/* Pushes a decoded frame, marked as the library's result says, or drops it
 * as a decoder error when nothing of it decoded. */
static GstFlowReturn finish(GstVintrelDec* self, GstVideoCodecFrame* frame, gsize size,
                            const vintrel_frame_info* info, const vintrel_frame_result* r) {
    if (r->status == VINTREL_PARTIAL) {
        /* Downstream sees the flag on the buffer, and the base class's
         * discard-corrupted-frames drops such frames. */
        GST_VIDEO_CODEC_FRAME_FLAG_SET(frame, GST_VIDEO_CODEC_FRAME_FLAG_CORRUPTED);
        warn_partial(self, frame, size, info, r);
    } else if (r->status == VINTREL_NOTHING_DECODED) {
        return drop_with_error(self, frame, "No slice of the ProRes frame decoded.", r->status);
    } else if (r->status != VINTREL_OK) {
        return drop_with_error(self, frame, vintrel_status_text(r->status), r->status);
    }
    if (info->interlace_mode != 0) {
        GST_BUFFER_FLAG_SET(frame->output_buffer, GST_VIDEO_BUFFER_FLAG_INTERLACED);
        if (info->field_order != VINTREL_FIELDS_BOTTOM_FIRST)
            GST_BUFFER_FLAG_SET(frame->output_buffer, GST_VIDEO_BUFFER_FLAG_TFF);
        /* Mode 3: one picture, in the even rows: only the top field. */
        if (info->interlace_mode == 3)
            GST_BUFFER_FLAG_SET(frame->output_buffer, GST_VIDEO_BUFFER_FLAG_ONEFIELD);
    }
    return gst_video_decoder_finish_frame(GST_VIDEO_DECODER(self), frame);
}

/* A picture the element can show: at least a pixel at the requested size,
 * and one GStreamer can describe (a damaged header may claim more; the
 * deepest format of the chroma is the largest). */
static const char* unshowable(GstVintrelDec* self, const vintrel_frame_info* info,
                              GstVideoInfo* largest) {
    guint size;
    GST_OBJECT_LOCK(self);
    size = self->shape.size;
    GST_OBJECT_UNLOCK(self);
    if ((info->width >> size) == 0 || (info->height >> size) == 0)
        return "The ProRes frame is too small for the requested size.";
    if (!gst_video_info_set_format(largest,
                                   info->chroma_format == VINTREL_CHROMA_444
                                       ? GST_VIDEO_FORMAT_AYUV64
                                       : GST_VIDEO_FORMAT_v216,
                                   info->width >> size, info->height >> size))
        return "The ProRes frame's picture is too large.";
    return NULL;
}

/* An input buffer never makes the element allocate more than this many
 * output bytes per byte of it: no real frame expands that much (a flat
 * picture at the lowest rate stores some bits for each 8x8 block of every
 * component), a damaged header claiming a huge picture would. */
#define MAX_EXPANSION 4096

/* Why the buffer gives no picture, with the status that says so; NULL when
 * it does, with `info` its header's description (a cut frame's too: the
 * probe says VINTREL_TRUNCATED). */
static const char* refusal_of(GstVintrelDec* self, const guint8* bits, gsize size,
                              vintrel_frame_info* info, int* status) {
    const char* unshown;
    GstVideoInfo largest;
    *status = vintrel_probe(bits, size, info);
    if (*status != VINTREL_OK && *status != VINTREL_TRUNCATED)
        return "The buffer does not hold a ProRes frame.";
    unshown = unshowable(self, info, &largest);
    if (unshown) return unshown;
    if (GST_VIDEO_INFO_SIZE(&largest) / MAX_EXPANSION > MIN(size, info->frame_bytes))
        return "The ProRes frame's header claims a picture far larger than its bytes can hold.";
    return NULL;
}

static GstFlowReturn gst_vintrel_dec_handle_frame(GstVideoDecoder* dec, GstVideoCodecFrame* frame) {
    GstVintrelDec* self = GST_VINTREL_DEC(dec);
    GstMapInfo in;
    vintrel_frame_info info;
    vintrel_frame_result result;
    const char* refusal;
    GstFlowReturn ret;
    int probed;

    if (frame_is_late(self, frame)) return gst_video_decoder_drop_frame(dec, frame);
    if (!gst_buffer_map(frame->input_buffer, &in, GST_MAP_READ)) {
        GST_ELEMENT_ERROR(self, RESOURCE, READ, ("Could not read the input buffer."), (NULL));
        gst_video_decoder_drop_frame(dec, frame);
        return GST_FLOW_ERROR;
    }
    refusal = refusal_of(self, in.data, in.size, &info, &probed);
    if (refusal) {
        gst_buffer_unmap(frame->input_buffer, &in);
        return drop_with_error(self, frame, refusal, probed);
    }
    ret = allocate_output(self, frame, &info);
    if (ret == GST_FLOW_OK) decode(self, frame, in.data, in.size, probed, &result);
    gst_buffer_unmap(frame->input_buffer, &in);
    if (ret != GST_FLOW_OK) {
        gst_video_decoder_drop_frame(dec, frame);
        return ret;
    }
    return finish(self, frame, in.size, &info, &result);
}

/* ---- GstVideoDecoder ---- */

/* VINTREL_PATH: the library's code path, for debugging. */
static guint path_from_environment(GstVintrelDec* self) {
    const gchar* v = g_getenv("VINTREL_PATH");
    if (!v || !*v || !g_ascii_strcasecmp(v, "auto")) return VINTREL_PATH_AUTO;
    if (!g_ascii_strcasecmp(v, "sse2")) return VINTREL_PATH_SSE2;
    if (!g_ascii_strcasecmp(v, "avx2")) return VINTREL_PATH_AVX2;
    GST_WARNING_OBJECT(self, "VINTREL_PATH=%s is none of sse2, avx2, auto: auto", v);
    return VINTREL_PATH_AUTO;
}

/* One decoder context from start() to stop(): its threads (max-threads) and
 * code path (VINTREL_PATH) stay until the next start. */
static gboolean gst_vintrel_dec_start(GstVideoDecoder* dec) {
    GstVintrelDec* self = GST_VINTREL_DEC(dec);
    vintrel_settings settings;
    int status;
    vintrel_default_settings(&settings);
    settings.path = path_from_environment(self);
    GST_OBJECT_LOCK(self);
    settings.threads = self->max_threads;
    self->key.shape = self->shape;
    self->decoded = self->partial = self->errors = 0;
    GST_OBJECT_UNLOCK(self);
    self->negotiated = FALSE;
    status = vintrel_open(&self->decoder, &settings);
    if (status != VINTREL_OK) {
        GST_ELEMENT_ERROR(self, LIBRARY, INIT, ("%s", vintrel_status_text(status)),
                          ("vintrel_open: status %d, %u threads, path %u", status, settings.threads,
                           settings.path));
        return FALSE;
    }
    GST_DEBUG_OBJECT(self, "context open: path %u, at most %u threads (0: all cores)",
                     settings.path, settings.threads);
    return TRUE;
}

/* Takes the stream lock, so that a decode still running in handle_frame
 * ends before the context closes; after it, no thread of the context is
 * left. */
static gboolean gst_vintrel_dec_stop(GstVideoDecoder* dec) {
    GstVintrelDec* self = GST_VINTREL_DEC(dec);
    GST_VIDEO_DECODER_STREAM_LOCK(dec);
    GST_INFO_OBJECT(self,
                    "%" G_GUINT64_FORMAT " frames decoded, %" G_GUINT64_FORMAT
                    " of them in part; %" G_GUINT64_FORMAT " buffers dropped as errors",
                    self->decoded, self->partial, self->errors);
    vintrel_close(&self->decoder);
    g_clear_pointer(&self->input_state, gst_video_codec_state_unref);
    gst_buffer_replace(&self->last_good, NULL);
    self->negotiated = FALSE;
    GST_VIDEO_DECODER_STREAM_UNLOCK(dec);
    return TRUE;
}

/* After a flush (a seek), the last complete frame is of another time. */
static gboolean gst_vintrel_dec_flush(GstVideoDecoder* dec) {
    GstVintrelDec* self = GST_VINTREL_DEC(dec);
    gst_buffer_replace(&self->last_good, NULL);
    return TRUE;
}

static gboolean gst_vintrel_dec_set_format(GstVideoDecoder* dec, GstVideoCodecState* state) {
    GstVintrelDec* self = GST_VINTREL_DEC(dec);
    g_clear_pointer(&self->input_state, gst_video_codec_state_unref);
    self->input_state = gst_video_codec_state_ref(state);
    /* Upstream's frame rate or aspect ratio may have changed. */
    self->negotiated = FALSE;
    return TRUE;
}

/* The sink pad takes any ProRes: its caps do not follow downstream's (the
 * output size depends on the output-size property and on each frame). */
static GstCaps* gst_vintrel_dec_getcaps(GstVideoDecoder* dec, GstCaps* filter) {
    GstCaps* tmpl = gst_pad_get_pad_template_caps(GST_VIDEO_DECODER_SINK_PAD(dec));
    if (filter) {
        GstCaps* r = gst_caps_intersect_full(filter, tmpl, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(tmpl);
        return r;
    }
    return tmpl;
}

/* Buffers from the pool: cache-line aligned, and with video meta when
 * downstream takes it (the decode writes at whatever pitch the buffer has). */
static gboolean gst_vintrel_dec_decide_allocation(GstVideoDecoder* dec, GstQuery* query) {
    GstBufferPool* pool = NULL;
    GstStructure* config;
    GstAllocator* allocator = NULL;
    GstAllocationParams params;
    guint size, min, max;

    if (!GST_VIDEO_DECODER_CLASS(parent_class)->decide_allocation(dec, query)) return FALSE;
    if (gst_query_get_n_allocation_pools(query) == 0) return TRUE;
    gst_query_parse_nth_allocation_pool(query, 0, &pool, &size, &min, &max);
    if (!pool) return TRUE;
    config = gst_buffer_pool_get_config(pool);
    if (gst_query_find_allocation_meta(query, GST_VIDEO_META_API_TYPE, NULL))
        gst_buffer_pool_config_add_option(config, GST_BUFFER_POOL_OPTION_VIDEO_META);
    gst_allocation_params_init(&params);
    gst_buffer_pool_config_get_allocator(config, &allocator, &params);
    params.align = MAX(params.align, 63);
    gst_buffer_pool_config_set_allocator(config, allocator, &params);
    if (!gst_buffer_pool_set_config(pool, config)) {
        /* The pool did not take all of it and updated the configuration to
         * what it can do: take that. */
        config = gst_buffer_pool_get_config(pool);
        gst_buffer_pool_set_config(pool, config);
    }
    gst_object_unref(pool);
    return TRUE;
}

/* ---- GObject ---- */

static GstStructure* stats_of(GstVintrelDec* self) {
    return gst_structure_new("vintreldec-stats", "decoded", G_TYPE_UINT64, self->decoded, "partial",
                             G_TYPE_UINT64, self->partial, "errors", G_TYPE_UINT64, self->errors,
                             NULL);
}

static void gst_vintrel_dec_set_property(GObject* object, guint prop_id, const GValue* value,
                                         GParamSpec* pspec) {
    GstVintrelDec* self = GST_VINTREL_DEC(object);
    GST_OBJECT_LOCK(self);
    switch (prop_id) {
        case PROP_OUTPUT_SIZE: self->shape.size = (guint)g_value_get_enum(value); break;
        case PROP_MAX_THREADS: self->max_threads = g_value_get_uint(value); break;
        case PROP_REDUCED_ALPHA: self->shape.reduced_alpha = g_value_get_boolean(value); break;
        case PROP_ARGB_RANGE:
            self->shape.argb_range = (GstVintrelArgbRange)g_value_get_enum(value);
            break;
        case PROP_CONCEAL: self->conceal = (GstVintrelConceal)g_value_get_enum(value); break;
        default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec); break;
    }
    GST_OBJECT_UNLOCK(self);
}

static void gst_vintrel_dec_get_property(GObject* object, guint prop_id, GValue* value,
                                         GParamSpec* pspec) {
    GstVintrelDec* self = GST_VINTREL_DEC(object);
    GST_OBJECT_LOCK(self);
    switch (prop_id) {
        case PROP_OUTPUT_SIZE: g_value_set_enum(value, (gint)self->shape.size); break;
        case PROP_MAX_THREADS: g_value_set_uint(value, self->max_threads); break;
        case PROP_REDUCED_ALPHA: g_value_set_boolean(value, self->shape.reduced_alpha); break;
        case PROP_ARGB_RANGE: g_value_set_enum(value, (gint)self->shape.argb_range); break;
        case PROP_CONCEAL: g_value_set_enum(value, (gint)self->conceal); break;
        case PROP_STATS: g_value_take_boxed(value, stats_of(self)); break;
        default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec); break;
    }
    GST_OBJECT_UNLOCK(self);
}

static void gst_vintrel_dec_finalize(GObject* object) {
    GstVintrelDec* self = GST_VINTREL_DEC(object);
    vintrel_close(&self->decoder);
    g_clear_pointer(&self->input_state, gst_video_codec_state_unref);
    gst_buffer_replace(&self->last_good, NULL);
    G_OBJECT_CLASS(parent_class)->finalize(object);
}

static void install_properties(GObjectClass* gobject_class) {
    const GParamFlags flags =
        (GParamFlags)(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING);
    g_object_class_install_property(
        gobject_class, PROP_OUTPUT_SIZE,
        g_param_spec_enum("output-size", "Output size",
                          "The size of the decoded picture: the frame's, or its width and height "
                          "divided by 2, 4 or 8 (a smaller size decodes faster: previews, "
                          "thumbnails)",
                          GST_TYPE_VINTREL_DEC_OUTPUT_SIZE, DEFAULT_OUTPUT_SIZE, flags));
    g_object_class_install_property(
        gobject_class, PROP_MAX_THREADS,
        g_param_spec_uint(
            "max-threads", "Maximum threads",
            "Threads that decode a frame's slices: 0 for every core, 1 for the "
            "streaming thread alone, N for at most N; takes effect at the next "
            "start (READY to PAUSED)",
            0, 1024, DEFAULT_MAX_THREADS,
            (GParamFlags)(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY)));
    g_object_class_install_property(
        gobject_class, PROP_REDUCED_ALPHA,
        g_param_spec_boolean(
            "reduced-alpha", "Alpha at reduced sizes",
            "At half, quarter and eighth size, decode the frame's alpha (each pixel the mean of "
            "those it covers). On by default so that a reduced-size picture keeps the "
            "transparency of the full-size one (a preview composites as the final picture "
            "does); off writes opaque alpha and skips decoding the alpha plane, which is faster",
            DEFAULT_REDUCED_ALPHA, flags));
    g_object_class_install_property(
        gobject_class, PROP_ARGB_RANGE,
        g_param_spec_enum(
            "argb-range", "ARGB range",
            "The range of R'G'B' output (ARGB, BGRA, RGBA64_LE and the other RGB formats; "
            "Y'CbCr output is video range)",
            GST_TYPE_VINTREL_DEC_ARGB_RANGE, DEFAULT_ARGB_RANGE, flags));
    g_object_class_install_property(
        gobject_class, PROP_CONCEAL,
        g_param_spec_enum("conceal", "Concealment",
                          "What shows where a damaged frame's slices fail to decode: black, or "
                          "the pixels of the last complete frame (which the element then keeps: "
                          "its buffers are shared with the element until the next complete one)",
                          GST_TYPE_VINTREL_DEC_CONCEAL, DEFAULT_CONCEAL, flags));
    g_object_class_install_property(
        gobject_class, PROP_STATS,
        g_param_spec_boxed("stats", "Statistics",
                           "Since the last start: frames decoded (late frames dropped by QoS are "
                           "not), of them decoded in part, and buffers dropped as decoder errors",
                           GST_TYPE_STRUCTURE,
                           (GParamFlags)(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
}

static void gst_vintrel_dec_class_init(GstVintrelDecClass* klass) {
    GObjectClass* gobject_class = G_OBJECT_CLASS(klass);
    GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
    GstVideoDecoderClass* dec_class = GST_VIDEO_DECODER_CLASS(klass);
    GstCaps* src_caps = gst_vintrel_formats_template_caps();

    gobject_class->set_property = gst_vintrel_dec_set_property;
    gobject_class->get_property = gst_vintrel_dec_get_property;
    gobject_class->finalize = gst_vintrel_dec_finalize;
    install_properties(gobject_class);

    gst_element_class_add_static_pad_template(element_class, &sink_template);
    gst_element_class_add_pad_template(
        element_class, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, src_caps));
    gst_caps_unref(src_caps);
    gst_element_class_set_static_metadata(
        element_class, "Vintrel ProRes video decoder", "Codec/Decoder/Video",
        "Decodes ProRes 4:2:2 and 4:4:4 frames (with or without alpha) with the Vintrel "
        "library, at full size or reduced to a half, quarter or eighth",
        "Vintrel developers");

    dec_class->start = GST_DEBUG_FUNCPTR(gst_vintrel_dec_start);
    dec_class->stop = GST_DEBUG_FUNCPTR(gst_vintrel_dec_stop);
    dec_class->flush = GST_DEBUG_FUNCPTR(gst_vintrel_dec_flush);
    dec_class->set_format = GST_DEBUG_FUNCPTR(gst_vintrel_dec_set_format);
    dec_class->handle_frame = GST_DEBUG_FUNCPTR(gst_vintrel_dec_handle_frame);
    dec_class->getcaps = GST_DEBUG_FUNCPTR(gst_vintrel_dec_getcaps);
    dec_class->decide_allocation = GST_DEBUG_FUNCPTR(gst_vintrel_dec_decide_allocation);

    gst_type_mark_as_plugin_api(GST_TYPE_VINTREL_DEC_OUTPUT_SIZE, 0);
    gst_type_mark_as_plugin_api(GST_TYPE_VINTREL_DEC_ARGB_RANGE, 0);
    gst_type_mark_as_plugin_api(GST_TYPE_VINTREL_DEC_CONCEAL, 0);
}

static void gst_vintrel_dec_init(GstVintrelDec* self) {
    GstVideoDecoder* dec = GST_VIDEO_DECODER(self);
    self->shape.size = DEFAULT_OUTPUT_SIZE;
    self->shape.argb_range = DEFAULT_ARGB_RANGE;
    self->shape.reduced_alpha = DEFAULT_REDUCED_ALPHA;
    self->max_threads = DEFAULT_MAX_THREADS;
    self->conceal = DEFAULT_CONCEAL;
    /* One frame per buffer, each decodable on its own. */
    gst_video_decoder_set_packetized(dec, TRUE);
    gst_video_decoder_set_use_default_pad_acceptcaps(dec, TRUE);
    GST_PAD_SET_ACCEPT_TEMPLATE(GST_VIDEO_DECODER_SINK_PAD(dec));
}

gboolean gst_vintrel_dec_register(GstPlugin* plugin) {
    GST_DEBUG_CATEGORY_INIT(gst_vintrel_dec_debug, "vintreldec", 0, "Vintrel ProRes decoder");
    return gst_element_register(plugin, "vintreldec", GST_RANK_PRIMARY, GST_TYPE_VINTREL_DEC);
}
