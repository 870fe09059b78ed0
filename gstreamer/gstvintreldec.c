/* vintreldec: decodes ProRes frames (video/x-prores, one frame per buffer, as
 * qtdemux and matroskademux hand them downstream) with the Vintrel library,
 * straight into the downstream buffer.
 *
 * Every output format is a layout the library writes as it stands:
 *   4:2:2 frames: UYVY (Cb Y0 Cr Y1, 8 bits), v216 (the same, 16-bit
 *                 little-endian words);
 *   4:4:4 frames: AYUV / AYUV64 (A Y Cb Cr, 8 bits / 16-bit native words),
 *                 ARGB / ARGB64 (A R G B).
 * 16-bit output is decoded at 16 bits per sample, whose values span the whole
 * 16-bit range as GStreamer's 16-bit formats expect.
 *
 * The default output is the deepest format of the frame's chroma (v216 or
 * AYUV64); a downstream element that does not take it gets the first format
 * of its own preference that the frame decodes to. ARGB is never chosen
 * unless downstream rules out the Y'CbCr formats.
 *
 * Caps follow each frame's header (probed before anything is decoded): a
 * frame whose size, chroma, interlacing or colour codes differ from the last
 * one renegotiates. */
#include "gstvintreldec.h"

#include <string.h>

GST_DEBUG_CATEGORY_STATIC(gst_vintrel_dec_debug);
#define GST_CAT_DEFAULT gst_vintrel_dec_debug

enum {
    PROP_0,
    PROP_SIZE,
    PROP_PATH,
    PROP_THREADS,
    PROP_REDUCED_ALPHA,
    PROP_ARGB_RANGE,
};

#define DEFAULT_SIZE VINTREL_SIZE_FULL
#define DEFAULT_PATH VINTREL_PATH_AUTO
#define DEFAULT_THREADS 0
#define DEFAULT_REDUCED_ALPHA TRUE
#define DEFAULT_ARGB_RANGE GST_VINTREL_ARGB_RANGE_FULL

#define GST_TYPE_VINTREL_DEC_SIZE (gst_vintrel_dec_size_get_type())
static GType gst_vintrel_dec_size_get_type(void) {
    static GType type = 0;
    static const GEnumValue values[] = {
        {VINTREL_SIZE_FULL, "Full size", "full"},
        {VINTREL_SIZE_HALF, "Half width and height", "half"},
        {VINTREL_SIZE_QUARTER, "Quarter width and height", "quarter"},
        {VINTREL_SIZE_EIGHTH, "Eighth width and height", "eighth"},
        {0, NULL, NULL},
    };
    if (g_once_init_enter(&type))
        g_once_init_leave(&type, g_enum_register_static("GstVintrelDecSize", values));
    return type;
}

#define GST_TYPE_VINTREL_DEC_PATH (gst_vintrel_dec_path_get_type())
static GType gst_vintrel_dec_path_get_type(void) {
    static GType type = 0;
    static const GEnumValue values[] = {
        {VINTREL_PATH_AUTO, "AVX2 where the processor has it, else SSE2", "auto"},
        {VINTREL_PATH_SSE2, "SSE2", "sse2"},
        {VINTREL_PATH_AVX2, "AVX2 (SSE2 where the processor lacks it)", "avx2"},
        {0, NULL, NULL},
    };
    if (g_once_init_enter(&type))
        g_once_init_leave(&type, g_enum_register_static("GstVintrelDecPath", values));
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

/* The output formats and what each asks of the library. */
typedef struct {
    GstVideoFormat format;
    guint32 chroma_format; /* the frames it serves */
    guint32 bits;          /* bits per sample of the request */
    gboolean argb;
} OutputFormat;

/* In order of preference for each chroma: the first is the default. The
 * library refuses ARGB for 4:2:2 frames; those entries are there so that a
 * downstream element that takes only ARGB gets the library's own text. */
static const OutputFormat kFormats422[] = {
    {GST_VIDEO_FORMAT_v216, VINTREL_CHROMA_422, 16, FALSE},
    {GST_VIDEO_FORMAT_UYVY, VINTREL_CHROMA_422, 8, FALSE},
    {GST_VIDEO_FORMAT_ARGB64, VINTREL_CHROMA_422, 16, TRUE},
    {GST_VIDEO_FORMAT_ARGB, VINTREL_CHROMA_422, 8, TRUE},
};
static const OutputFormat kFormats444[] = {
    {GST_VIDEO_FORMAT_AYUV64, VINTREL_CHROMA_444, 16, FALSE},
    {GST_VIDEO_FORMAT_AYUV, VINTREL_CHROMA_444, 8, FALSE},
    {GST_VIDEO_FORMAT_ARGB64, VINTREL_CHROMA_444, 16, TRUE},
    {GST_VIDEO_FORMAT_ARGB, VINTREL_CHROMA_444, 8, TRUE},
};
#define MAX_CANDIDATES 4

static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-prores"));

static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS(GST_VIDEO_CAPS_MAKE("{ v216, AYUV64, UYVY, AYUV, ARGB64, ARGB }")));

#define gst_vintrel_dec_parent_class parent_class
G_DEFINE_TYPE(GstVintrelDec, gst_vintrel_dec, GST_TYPE_VIDEO_DECODER);

/* ---- Requests ---- */

/* The request that decodes a frame into `format` at `size`. Deep Y'CbCr
 * output at reduced sizes needs the codings that allow it; the request for
 * ARGB64 at a reduced size stays as it is, so that the library refuses it
 * with its own text. */
static vintrel_request make_request(const OutputFormat* f, guint size, guint argb_range,
                                    gboolean reduced_alpha, guint path, guint threads) {
    vintrel_request r;
    memset(&r, 0, sizeof r);
    r.size = size;
    r.bits_per_sample = f->bits;
    if (f->argb)
        r.coding = argb_range == GST_VINTREL_ARGB_RANGE_VIDEO ? VINTREL_CODING_VIDEO_RANGE_ARGB
                                                              : VINTREL_CODING_FULL_RANGE_ARGB;
    else if (f->bits > 8 && size != VINTREL_SIZE_FULL)
        r.coding = f->chroma_format == VINTREL_CHROMA_422 ? VINTREL_CODING_YCBCR422_REDUCED_DEEP
                                                          : VINTREL_CODING_YCBCR444_REDUCED_DEEP;
    else
        r.coding = VINTREL_CODING_YCBCR;
    r.path = path;
    r.threads = threads;
    r.reduced_alpha = reduced_alpha ? 1 : 0;
    return r;
}

/* ---- Caps from the frame header ---- */

/* The frame rate a header code stands for; FALSE for "unknown" and the
 * reserved codes. */
static gboolean frame_rate_from_code(guint32 code, gint* n, gint* d) {
    static const gint rates[][2] = {
        {0, 0},  {24000, 1001}, {24, 1}, {25, 1},  {30000, 1001},  {30, 1},
        {50, 1}, {60000, 1001}, {60, 1}, {100, 1}, {120000, 1001}, {120, 1},
    };
    if (code == 0 || code >= G_N_ELEMENTS(rates)) return FALSE;
    *n = rates[code][0];
    *d = rates[code][1];
    return TRUE;
}

/* The pixel aspect ratio a header code gives a frame of width x height:
 * 1 square pixels, 2 a 4:3 picture, 3 a 16:9 picture; FALSE for "unknown" and
 * the reserved codes. */
static gboolean pixel_aspect_from_code(guint32 code, guint32 width, guint32 height, gint* n,
                                       gint* d) {
    guint64 dn, dd;
    switch (code) {
        case 1: *n = *d = 1; return TRUE;
        case 2: dn = 4, dd = 3; break;
        case 3: dn = 16, dd = 9; break;
        default: return FALSE;
    }
    {
        guint64 pn = dn * height, pd = dd * width;
        guint64 a = pn, b = pd;
        while (b) {
            const guint64 t = a % b;
            a = b;
            b = t;
        }
        pn /= a;
        pd /= a;
        if (pn == 0 || pd == 0 || pn > G_MAXINT || pd > G_MAXINT) return FALSE;
        *n = (gint)pn;
        *d = (gint)pd;
    }
    return TRUE;
}

static GstVideoColorMatrix matrix_of_library(guint32 argb_matrix) {
    switch (argb_matrix) {
        case VINTREL_MATRIX_BT601: return GST_VIDEO_COLOR_MATRIX_BT601;
        case VINTREL_MATRIX_BT2020: return GST_VIDEO_COLOR_MATRIX_BT2020;
        default: return GST_VIDEO_COLOR_MATRIX_BT709;
    }
}

/* Fills `vi` with the output description of the frame in `format`: size at
 * the reduction, interlacing, colorimetry, frame rate and pixel aspect
 * ratio. */
static void describe_output(GstVintrelDec* self, const vintrel_frame_info* info,
                            const OutputFormat* f, const vintrel_geometry* g, guint argb_range,
                            GstVideoInfo* vi) {
    const GstVideoFormatInfo* finfo = gst_video_format_get_info(f->format);
    GstVideoInterlaceMode mode = info->interlace_mode == 0 ? GST_VIDEO_INTERLACE_MODE_PROGRESSIVE
                                                           : GST_VIDEO_INTERLACE_MODE_INTERLEAVED;
    const GstVideoInfo* up = self->input_state ? &self->input_state->info : NULL;
    const GstStructure* ups = self->input_state && self->input_state->caps
                                  ? gst_caps_get_structure(self->input_state->caps, 0)
                                  : NULL;
    GstVideoColorimetry* c;

    gst_video_info_set_interlaced_format(vi, f->format, mode, g->width, g->height);
    if (info->interlace_mode != 0)
        GST_VIDEO_INFO_FIELD_ORDER(vi) = info->field_order == VINTREL_FIELDS_BOTTOM_FIRST
                                             ? GST_VIDEO_FIELD_ORDER_BOTTOM_FIELD_FIRST
                                             : GST_VIDEO_FIELD_ORDER_TOP_FIELD_FIRST;

    /* Colorimetry: the codes stored in the frame, else what the container
     * said. The Y'CbCr formats need a matrix; where neither names one, it is
     * the one the library's own ARGB conversion uses for this frame, so a
     * converter downstream turns the Y'CbCr output into the same RGB. ARGB
     * output carries no matrix (GStreamer's RGB formats take none); its range
     * is the coding's. */
    c = &vi->colorimetry;
    c->primaries = gst_video_color_primaries_from_iso(info->color_primaries);
    c->transfer = gst_video_transfer_function_from_iso(info->transfer_characteristic);
    c->matrix = gst_video_color_matrix_from_iso(info->matrix_coefficients);
    if (up && ups && gst_structure_has_field(ups, "colorimetry")) {
        if (c->primaries == GST_VIDEO_COLOR_PRIMARIES_UNKNOWN)
            c->primaries = up->colorimetry.primaries;
        if (c->transfer == GST_VIDEO_TRANSFER_UNKNOWN) c->transfer = up->colorimetry.transfer;
        if (c->matrix == GST_VIDEO_COLOR_MATRIX_UNKNOWN &&
            up->colorimetry.matrix != GST_VIDEO_COLOR_MATRIX_RGB)
            c->matrix = up->colorimetry.matrix;
    }
    if (GST_VIDEO_FORMAT_INFO_IS_RGB(finfo)) {
        c->matrix = GST_VIDEO_COLOR_MATRIX_RGB;
        c->range = argb_range == GST_VINTREL_ARGB_RANGE_VIDEO ? GST_VIDEO_COLOR_RANGE_16_235
                                                              : GST_VIDEO_COLOR_RANGE_0_255;
    } else {
        if (c->matrix == GST_VIDEO_COLOR_MATRIX_UNKNOWN)
            c->matrix = matrix_of_library(info->argb_matrix);
        c->range = GST_VIDEO_COLOR_RANGE_16_235;
        /* 4:2:2 chroma sits on the even luma samples. */
        if (f->chroma_format == VINTREL_CHROMA_422) vi->chroma_site = GST_VIDEO_CHROMA_SITE_MPEG2;
    }

    /* Frame rate and pixel aspect ratio: upstream's, else the header's. */
    if (ups && gst_structure_has_field(ups, "framerate") && up->fps_n > 0) {
        vi->fps_n = up->fps_n;
        vi->fps_d = up->fps_d;
    } else if (!frame_rate_from_code(info->frame_rate_code, &vi->fps_n, &vi->fps_d)) {
        vi->fps_n = 0;
        vi->fps_d = 1;
    }
    if (ups && gst_structure_has_field(ups, "pixel-aspect-ratio") && up->par_n > 0 &&
        up->par_d > 0) {
        vi->par_n = up->par_n;
        vi->par_d = up->par_d;
    } else if (!pixel_aspect_from_code(info->aspect_ratio_code, info->width, info->height,
                                       &vi->par_n, &vi->par_d)) {
        vi->par_n = vi->par_d = 1;
    }
}

/* ---- Negotiation ---- */

static const char* chroma_name(guint32 chroma) {
    return chroma == VINTREL_CHROMA_444 ? "4:4:4" : "4:2:2";
}

static GstFlowReturn negotiate_for_frame(GstVintrelDec* self, const vintrel_frame_info* info,
                                         const GstVintrelOutputKey* key) {
    GstVideoDecoder* dec = GST_VIDEO_DECODER(self);
    const OutputFormat* formats =
        info->chroma_format == VINTREL_CHROMA_444 ? kFormats444 : kFormats422;
    const guint n = info->chroma_format == VINTREL_CHROMA_444 ? G_N_ELEMENTS(kFormats444)
                                                              : G_N_ELEMENTS(kFormats422);
    int status[MAX_CANDIDATES];
    gboolean accepted[MAX_CANDIDATES];
    vintrel_geometry geometry[MAX_CANDIDATES];
    GstVideoInfo vinfo[MAX_CANDIDATES];
    GstCaps* peer = gst_pad_peer_query_caps(GST_VIDEO_DECODER_SRC_PAD(dec), NULL);
    gint chosen = -1;
    guint i;

    for (i = 0; i < n; ++i) {
        const vintrel_request r =
            make_request(&formats[i], key->size, key->argb_range, key->reduced_alpha, 0, 0);
        status[i] = vintrel_output_size(info, &r, &geometry[i]);
        /* The geometry comes with a refusal too: the caps the request would
         * have, for the acceptance test alone. */
        describe_output(self, info, &formats[i], &geometry[i], key->argb_range, &vinfo[i]);
        if (!peer || gst_caps_is_any(peer)) {
            accepted[i] = TRUE;
        } else {
            GstCaps* caps = gst_video_info_to_caps(&vinfo[i]);
            accepted[i] = gst_caps_can_intersect(peer, caps);
            gst_caps_unref(caps);
        }
    }

    if (accepted[0] && status[0] == VINTREL_OK) {
        chosen = 0;
    } else if (peer) {
        /* Downstream's own order: its structures, and the formats of each in
         * the order it lists them. */
        guint s;
        for (s = 0; chosen < 0 && s < gst_caps_get_size(peer); ++s) {
            const GValue* v = gst_structure_get_value(gst_caps_get_structure(peer, s), "format");
            guint k, count = v && GST_VALUE_HOLDS_LIST(v) ? gst_value_list_get_size(v) : 1;
            for (k = 0; chosen < 0 && k < count; ++k) {
                const GValue* item =
                    v && GST_VALUE_HOLDS_LIST(v) ? gst_value_list_get_value(v, k) : v;
                for (i = 0; chosen < 0 && i < n; ++i) {
                    if (!accepted[i] || status[i] != VINTREL_OK) continue;
                    if (item == NULL || (G_VALUE_HOLDS_STRING(item) &&
                                         gst_video_format_from_string(g_value_get_string(item)) ==
                                             formats[i].format))
                        chosen = (gint)i;
                }
            }
        }
        /* A format given some other way (not a string or a list). */
        for (i = 0; chosen < 0 && i < n; ++i)
            if (accepted[i] && status[i] == VINTREL_OK) chosen = (gint)i;
    }

    if (chosen < 0) {
        /* Downstream takes only formats the library refuses for this
         * request, or none of this frame's formats at all. */
        for (i = 0; i < n; ++i) {
            if (accepted[i] && status[i] != VINTREL_OK) {
                GST_ELEMENT_ERROR(
                    self, CORE, NEGOTIATION, ("%s", vintrel_status_text(status[i])),
                    ("%s output of a %ux%u %s frame at size %u is refused (status %d); downstream "
                     "accepts %" GST_PTR_FORMAT,
                     gst_video_format_to_string(formats[i].format), info->width, info->height,
                     chroma_name(info->chroma_format), key->size, status[i], peer));
                if (peer) gst_caps_unref(peer);
                return GST_FLOW_NOT_NEGOTIATED;
            }
        }
        GST_ELEMENT_ERROR(
            self, CORE, NEGOTIATION,
            ("Downstream accepts none of the formats a %s ProRes frame decodes to (%s).",
             chroma_name(info->chroma_format),
             info->chroma_format == VINTREL_CHROMA_444 ? "AYUV64, AYUV, ARGB64, ARGB"
                                                       : "v216, UYVY"),
            ("%ux%u frame; downstream accepts %" GST_PTR_FORMAT, info->width, info->height, peer));
        if (peer) gst_caps_unref(peer);
        return GST_FLOW_NOT_NEGOTIATED;
    }
    if (peer) gst_caps_unref(peer);

    {
        const GstVideoInfo* vi = &vinfo[chosen];
        GstVideoCodecState* state = gst_video_decoder_set_interlaced_output_state(
            dec, GST_VIDEO_INFO_FORMAT(vi), GST_VIDEO_INFO_INTERLACE_MODE(vi),
            GST_VIDEO_INFO_WIDTH(vi), GST_VIDEO_INFO_HEIGHT(vi), NULL);
        if (!state) return GST_FLOW_NOT_NEGOTIATED;
        GST_VIDEO_INFO_FIELD_ORDER(&state->info) = GST_VIDEO_INFO_FIELD_ORDER(vi);
        state->info.colorimetry = vi->colorimetry;
        state->info.chroma_site = vi->chroma_site;
        state->info.fps_n = vi->fps_n;
        state->info.fps_d = vi->fps_d;
        state->info.par_n = vi->par_n;
        state->info.par_d = vi->par_d;
        gst_video_codec_state_unref(state);
    }
    GST_INFO_OBJECT(self, "%ux%u %s frame (interlace mode %u) -> %s %ux%u", info->width,
                    info->height, chroma_name(info->chroma_format), info->interlace_mode,
                    gst_video_format_to_string(formats[chosen].format), geometry[chosen].width,
                    geometry[chosen].height);
    if (!gst_video_decoder_negotiate(dec)) {
        GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, ("Downstream refused the output caps."),
                          ("%s %ux%u", gst_video_format_to_string(formats[chosen].format),
                           geometry[chosen].width, geometry[chosen].height));
        return GST_FLOW_NOT_NEGOTIATED;
    }
    self->format = formats[chosen].format;
    self->request =
        make_request(&formats[chosen], key->size, key->argb_range, key->reduced_alpha, 0, 0);
    self->geometry = geometry[chosen];
    self->one_field = info->interlace_mode == 3;
    self->key = *key;
    self->negotiated = TRUE;
    return GST_FLOW_OK;
}

/* ---- Output ---- */

/* One pixel group of opaque black in `format` (two pixels for the 4:2:2
 * formats, one for the others), as the library writes it: video-range black
 * is 16/256 of (largest value + 1), neutral chroma half of it, alpha the
 * largest value, full-range RGB black 0. Returns the group's bytes. */
static guint black_group(GstVideoFormat format, guint argb_range, guint8 out[8]) {
    const gboolean video_rgb = argb_range == GST_VINTREL_ARGB_RANGE_VIDEO;
    guint16 w[4];
    guint i, words = 4;
    gboolean deep = TRUE;
    switch (format) {
        case GST_VIDEO_FORMAT_UYVY: deep = FALSE; /* fall through */
        case GST_VIDEO_FORMAT_v216:
            w[0] = 0x8000, w[1] = 0x1000, w[2] = 0x8000, w[3] = 0x1000;
            break;
        case GST_VIDEO_FORMAT_AYUV: deep = FALSE; /* fall through */
        case GST_VIDEO_FORMAT_AYUV64:
            w[0] = 0xffff, w[1] = 0x1000, w[2] = 0x8000, w[3] = 0x8000;
            break;
        case GST_VIDEO_FORMAT_ARGB: deep = FALSE; /* fall through */
        default: w[0] = 0xffff, w[1] = w[2] = w[3] = video_rgb ? 0x1000 : 0; break;
    }
    for (i = 0; i < words; ++i) {
        if (deep) {
            memcpy(out + 2 * i, &w[i], 2); /* native order, as the library stores */
        } else {
            out[i] = (guint8)(w[i] >> 8);
        }
    }
    return deep ? 8 : 4;
}

/* Fills `rows` rows of `row_bytes` with the pattern group. */
static void fill_rows(guint8* data, gint stride, guint rows, gsize row_bytes, const guint8* group,
                      guint group_bytes) {
    gsize x;
    guint y;
    if (rows == 0) return;
    for (x = 0; x + group_bytes <= row_bytes; x += group_bytes)
        memcpy(data + x, group, group_bytes);
    memcpy(data + x, group, row_bytes - x);
    for (y = 1; y < rows; ++y) memcpy(data + (gsize)y * (gsize)stride, data, row_bytes);
}

/* Drops a frame that shows nothing, as a decoder error: GstVideoDecoder's
 * max-errors decides whether it stops the stream. A tolerated one is still
 * posted, as a warning with the same text. */
static GstFlowReturn drop_with_error(GstVintrelDec* self, GstVideoCodecFrame* frame,
                                     const char* what, int status) {
    GstFlowReturn ret = GST_FLOW_OK;
    const guint32 number = frame->system_frame_number;
    gst_video_decoder_drop_frame(GST_VIDEO_DECODER(self), frame);
    GST_VIDEO_DECODER_ERROR(
        self, 1, STREAM, DECODE, ("%s", what),
        ("frame %u dropped: %s (status %d)", number, vintrel_status_text(status), status), ret);
    if (ret == GST_FLOW_OK)
        GST_ELEMENT_WARNING(
            self, STREAM, DECODE, ("%s", what),
            ("frame %u dropped: %s (status %d)", number, vintrel_status_text(status), status));
    return ret;
}

/* The least bytes a frame of this picture size can decode anything from:
 * the first picture's slice table, two bytes per slice, a slice covering at
 * most eight macroblocks of a row. A frame shorter than that holds no slice
 * data at all, so nothing of it could decode; it is dropped before an output
 * buffer of the size its header claims is negotiated and allocated. */
static guint64 least_decodable_bytes(const vintrel_frame_info* info) {
    const guint64 mb_columns = ((guint64)info->width + 15) / 16;
    const guint64 slices_per_row = (mb_columns + 7) / 8;
    guint64 lines = info->height;
    if (info->interlace_mode == 1)
        lines = ((guint64)info->height + 1) / 2;
    else if (info->interlace_mode >= 2)
        lines = (guint64)info->height / 2;
    return 8 + 2 * slices_per_row * ((lines + 15) / 16);
}

/* A buffer that starts as a frame (its identifier in place) but ends before
 * the length its leading word gives: a frame cut short. */
static gboolean cut_short(const guint8* data, gsize size) {
    return size >= 8 && memcmp(data + 4, "icpf", 4) == 0 && GST_READ_UINT32_BE(data) > size;
}

static GstFlowReturn gst_vintrel_dec_handle_frame(GstVideoDecoder* dec, GstVideoCodecFrame* frame) {
    GstVintrelDec* self = GST_VINTREL_DEC(dec);
    GstMapInfo in;
    const guint8* bits;
    guint8* cut_copy = NULL;
    guint32 claimed_bytes = 0;
    vintrel_frame_info info;
    GstVintrelOutputKey key;
    guint path, threads;
    GstFlowReturn ret = GST_FLOW_OK;
    GstVideoCodecState* state;
    GstVideoFrame out;
    vintrel_request request;
    vintrel_result result;
    guint8 black[8];
    guint group_bytes, pixels_per_group;
    gsize row_bytes, available;
    guint8* data;
    gint stride;
    gboolean filled = FALSE, pushed = FALSE, drop = FALSE;
    const char* error = NULL; /* drop as a decoder error with this text */
    int status, error_status = 0;

    if (!gst_buffer_map(frame->input_buffer, &in, GST_MAP_READ)) {
        GST_ELEMENT_ERROR(self, RESOURCE, READ, ("Could not read the input buffer."), (NULL));
        gst_video_decoder_drop_frame(dec, frame);
        return GST_FLOW_ERROR;
    }
    bits = in.data;
    status = vintrel_probe(bits, in.size, &info);
    if ((status == VINTREL_NOT_A_FRAME || status == VINTREL_TRUNCATED) &&
        cut_short(in.data, in.size)) {
        /* The library takes a frame whole or not at all. To show what the
         * bytes there hold (the slices they hold whole; the rest black),
         * decode a copy whose leading word gives the length it has. */
        claimed_bytes = GST_READ_UINT32_BE(in.data);
        cut_copy = g_memdup2(in.data, in.size);
        GST_WRITE_UINT32_BE(cut_copy, (guint32)in.size);
        bits = cut_copy;
        status = vintrel_probe(bits, in.size, &info);
    }
    if (status != VINTREL_OK) {
        error = "The buffer does not hold a ProRes frame.";
        error_status = status;
        goto done;
    }
    if (info.frame_bytes < least_decodable_bytes(&info)) {
        error = "No slice of the ProRes frame decoded.";
        error_status = VINTREL_NOTHING_DECODED;
        goto done;
    }

    memset(&key, 0, sizeof key);
    key.width = info.width;
    key.height = info.height;
    key.chroma_format = info.chroma_format;
    key.interlace_mode = info.interlace_mode;
    key.alpha_bits = info.alpha_bits;
    key.color_primaries = info.color_primaries;
    key.transfer_characteristic = info.transfer_characteristic;
    key.matrix_coefficients = info.matrix_coefficients;
    key.aspect_ratio_code = info.aspect_ratio_code;
    key.frame_rate_code = info.frame_rate_code;
    GST_OBJECT_LOCK(self);
    key.size = self->size;
    key.argb_range = self->argb_range;
    key.reduced_alpha = self->reduced_alpha;
    path = self->path;
    threads = self->threads;
    GST_OBJECT_UNLOCK(self);

    if ((info.width >> key.size) == 0 || (info.height >> key.size) == 0) {
        /* Smaller than the reduction: no pixel to show. */
        error = "The ProRes frame is too small for the requested size.";
        error_status = VINTREL_REFUSED_DOWNSCALE;
        goto done;
    } else {
        /* A (damaged) header may claim a picture larger than GStreamer can
         * describe; the deepest format of the chroma is the largest. */
        GstVideoInfo largest;
        if (!gst_video_info_set_format(&largest,
                                       info.chroma_format == VINTREL_CHROMA_444
                                           ? GST_VIDEO_FORMAT_AYUV64
                                           : GST_VIDEO_FORMAT_v216,
                                       info.width >> key.size, info.height >> key.size)) {
            error = "The ProRes frame's picture is too large.";
            error_status = VINTREL_INVALID_ARGUMENT;
            goto done;
        }
    }

    if (!self->negotiated || memcmp(&key, &self->key, sizeof key) != 0 ||
        gst_pad_check_reconfigure(GST_VIDEO_DECODER_SRC_PAD(dec))) {
        ret = negotiate_for_frame(self, &info, &key);
        if (ret != GST_FLOW_OK) {
            self->negotiated = FALSE;
            drop = TRUE;
            goto done;
        }
    }

    ret = gst_video_decoder_allocate_output_frame(dec, frame);
    if (ret != GST_FLOW_OK) {
        drop = TRUE;
        goto done;
    }
    state = gst_video_decoder_get_output_state(dec);
    if (!gst_video_frame_map(&out, &state->info, frame->output_buffer, GST_MAP_WRITE)) {
        gst_video_codec_state_unref(state);
        GST_ELEMENT_ERROR(self, RESOURCE, WRITE, ("Could not map the output buffer."), (NULL));
        drop = TRUE;
        ret = GST_FLOW_ERROR;
        goto done;
    }
    gst_video_codec_state_unref(state);

    data = GST_VIDEO_FRAME_PLANE_DATA(&out, 0);
    stride = GST_VIDEO_FRAME_PLANE_STRIDE(&out, 0);
    available = out.map[0].size - (gsize)(data - (guint8*)out.map[0].data);
    group_bytes = black_group(self->format, key.argb_range, black);
    pixels_per_group = info.chroma_format == VINTREL_CHROMA_422 ? 2 : 1;
    /* What GStreamer reads of a row: whole pixel groups. */
    row_bytes =
        (gsize)((self->geometry.width + pixels_per_group - 1) / pixels_per_group) * group_bytes;

    request = self->request;
    request.path = path;
    request.threads = threads;

    /* Interlace mode 3 leaves the odd rows as they are: they start black. */
    if (self->one_field) {
        fill_rows(data, stride, self->geometry.height, row_bytes, black, group_bytes);
        filled = TRUE;
    }
    status = vintrel_decode(bits, info.frame_bytes, &request, data, available, stride, &result);
    if (status == VINTREL_PARTIAL && !filled) {
        /* Failed slices are left as the buffer held them (an earlier frame,
         * when the buffer comes back from the pool): decode again into opaque
         * black. Complete frames, the common case, pay for no fill. */
        fill_rows(data, stride, self->geometry.height, row_bytes, black, group_bytes);
        filled = TRUE;
        status = vintrel_decode(bits, info.frame_bytes, &request, data, available, stride, &result);
    }
    if ((status == VINTREL_OK || status == VINTREL_PARTIAL) &&
        row_bytes > self->geometry.min_row_bytes && !filled) {
        /* An odd width of a 4:2:2 format: the row's last pixel group has
         * one pixel the library writes (Cb, Y) and a second half (Cr, a Y
         * past the picture) that it does not. */
        guint y;
        const gsize tail = row_bytes - self->geometry.min_row_bytes;
        for (y = 0; y < self->geometry.height; ++y)
            memcpy(data + (gsize)y * (gsize)stride + self->geometry.min_row_bytes,
                   black + group_bytes - tail, tail);
    }
    gst_video_frame_unmap(&out);

    switch (status) {
        case VINTREL_OK: break;
        case VINTREL_PARTIAL:
            /* Marked corrupted: downstream sees it on the buffer, and the
             * base class's discard-corrupted-frames drops such frames. */
            GST_VIDEO_CODEC_FRAME_FLAG_SET(frame, GST_VIDEO_CODEC_FRAME_FLAG_CORRUPTED);
            if (cut_copy)
                GST_ELEMENT_WARNING(
                    self, STREAM, DECODE,
                    ("ProRes frame cut short (%" G_GSIZE_FORMAT " of %u bytes): %u of %u slices "
                     "failed and are black.",
                     in.size, claimed_bytes, result.slices_failed, result.slices_total),
                    ("frame %u", frame->system_frame_number));
            else
                GST_ELEMENT_WARNING(
                    self, STREAM, DECODE,
                    ("ProRes frame decoded in part: %u of %u slices failed and are black.",
                     result.slices_failed, result.slices_total),
                    ("frame %u", frame->system_frame_number));
            break;
        case VINTREL_NOTHING_DECODED:
            error = "No slice of the ProRes frame decoded.";
            error_status = status;
            goto done;
        case VINTREL_OUT_OF_MEMORY:
        case VINTREL_INTERNAL_ERROR:
            error = vintrel_status_text(status);
            error_status = status;
            goto done;
        default:
            /* A refusal the output-size check cannot see (the pitch), or a
             * buffer downstream made too small. */
            GST_ELEMENT_ERROR(
                self, CORE, NEGOTIATION, ("%s", vintrel_status_text(status)),
                ("decode into %s, pitch %d, %" G_GSIZE_FORMAT " bytes: status %d",
                 gst_video_format_to_string(self->format), stride, available, status));
            drop = TRUE;
            ret = GST_FLOW_NOT_NEGOTIATED;
            goto done;
    }

    if (info.interlace_mode != 0) {
        GST_BUFFER_FLAG_SET(frame->output_buffer, GST_VIDEO_BUFFER_FLAG_INTERLACED);
        if (info.field_order != VINTREL_FIELDS_BOTTOM_FIRST)
            GST_BUFFER_FLAG_SET(frame->output_buffer, GST_VIDEO_BUFFER_FLAG_TFF);
        /* Mode 3: one picture, in the even rows: only the top field. */
        if (info.interlace_mode == 3)
            GST_BUFFER_FLAG_SET(frame->output_buffer, GST_VIDEO_BUFFER_FLAG_ONEFIELD);
    }
    pushed = TRUE;

done:
    gst_buffer_unmap(frame->input_buffer, &in);
    g_free(cut_copy);
    if (pushed) return gst_video_decoder_finish_frame(dec, frame);
    if (error) return drop_with_error(self, frame, error, error_status);
    if (drop) gst_video_decoder_drop_frame(dec, frame);
    return ret;
}

/* ---- GstVideoDecoder ---- */

static gboolean gst_vintrel_dec_start(GstVideoDecoder* dec) {
    GstVintrelDec* self = GST_VINTREL_DEC(dec);
    self->negotiated = FALSE;
    return TRUE;
}

static gboolean gst_vintrel_dec_stop(GstVideoDecoder* dec) {
    GstVintrelDec* self = GST_VINTREL_DEC(dec);
    g_clear_pointer(&self->input_state, gst_video_codec_state_unref);
    self->negotiated = FALSE;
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
 * output size depends on the `size` property and on each frame). */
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

static void gst_vintrel_dec_set_property(GObject* object, guint prop_id, const GValue* value,
                                         GParamSpec* pspec) {
    GstVintrelDec* self = GST_VINTREL_DEC(object);
    GST_OBJECT_LOCK(self);
    switch (prop_id) {
        case PROP_SIZE: self->size = (guint)g_value_get_enum(value); break;
        case PROP_PATH: self->path = (guint)g_value_get_enum(value); break;
        case PROP_THREADS: self->threads = g_value_get_uint(value); break;
        case PROP_REDUCED_ALPHA: self->reduced_alpha = g_value_get_boolean(value); break;
        case PROP_ARGB_RANGE: self->argb_range = (guint)g_value_get_enum(value); break;
        default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec); break;
    }
    GST_OBJECT_UNLOCK(self);
}

static void gst_vintrel_dec_get_property(GObject* object, guint prop_id, GValue* value,
                                         GParamSpec* pspec) {
    GstVintrelDec* self = GST_VINTREL_DEC(object);
    GST_OBJECT_LOCK(self);
    switch (prop_id) {
        case PROP_SIZE: g_value_set_enum(value, (gint)self->size); break;
        case PROP_PATH: g_value_set_enum(value, (gint)self->path); break;
        case PROP_THREADS: g_value_set_uint(value, self->threads); break;
        case PROP_REDUCED_ALPHA: g_value_set_boolean(value, self->reduced_alpha); break;
        case PROP_ARGB_RANGE: g_value_set_enum(value, (gint)self->argb_range); break;
        default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec); break;
    }
    GST_OBJECT_UNLOCK(self);
}

static void gst_vintrel_dec_finalize(GObject* object) {
    GstVintrelDec* self = GST_VINTREL_DEC(object);
    g_clear_pointer(&self->input_state, gst_video_codec_state_unref);
    G_OBJECT_CLASS(parent_class)->finalize(object);
}

static void gst_vintrel_dec_class_init(GstVintrelDecClass* klass) {
    GObjectClass* gobject_class = G_OBJECT_CLASS(klass);
    GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
    GstVideoDecoderClass* dec_class = GST_VIDEO_DECODER_CLASS(klass);
    const GParamFlags flags =
        (GParamFlags)(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING);

    GST_DEBUG_CATEGORY_INIT(gst_vintrel_dec_debug, "vintreldec", 0, "Vintrel ProRes decoder");

    gobject_class->set_property = gst_vintrel_dec_set_property;
    gobject_class->get_property = gst_vintrel_dec_get_property;
    gobject_class->finalize = gst_vintrel_dec_finalize;

    g_object_class_install_property(
        gobject_class, PROP_SIZE,
        g_param_spec_enum("size", "Size",
                          "Output size: the frame's, or its width and height divided by 2, 4 or 8",
                          GST_TYPE_VINTREL_DEC_SIZE, DEFAULT_SIZE, flags));
    g_object_class_install_property(
        gobject_class, PROP_PATH,
        g_param_spec_enum("path", "Code path", "The library's code path", GST_TYPE_VINTREL_DEC_PATH,
                          DEFAULT_PATH, flags));
    g_object_class_install_property(gobject_class, PROP_THREADS,
                                    g_param_spec_uint("threads", "Threads",
                                                      "Threads that decode a frame's slices: 0 for "
                                                      "the scheduler's default (every core), 1 for "
                                                      "the streaming thread alone, N for at most N",
                                                      0, 1024, DEFAULT_THREADS, flags));
    g_object_class_install_property(
        gobject_class, PROP_REDUCED_ALPHA,
        g_param_spec_boolean(
            "reduced-alpha", "Alpha at reduced sizes",
            "At half, quarter and eighth size, decode the frame's alpha (each pixel's the mean of "
            "those it covers) instead of writing opaque alpha",
            DEFAULT_REDUCED_ALPHA, flags));
    g_object_class_install_property(
        gobject_class, PROP_ARGB_RANGE,
        g_param_spec_enum("argb-range", "ARGB range", "The range of ARGB and ARGB64 output",
                          GST_TYPE_VINTREL_DEC_ARGB_RANGE, DEFAULT_ARGB_RANGE, flags));

    gst_element_class_add_static_pad_template(element_class, &sink_template);
    gst_element_class_add_static_pad_template(element_class, &src_template);
    gst_element_class_set_static_metadata(
        element_class, "Vintrel ProRes decoder", "Codec/Decoder/Video",
        "Decodes ProRes 4:2:2, 4:4:4 and 4:4:4 with alpha frames with the "
        "Vintrel library",
        "Vintrel developers");

    dec_class->start = GST_DEBUG_FUNCPTR(gst_vintrel_dec_start);
    dec_class->stop = GST_DEBUG_FUNCPTR(gst_vintrel_dec_stop);
    dec_class->set_format = GST_DEBUG_FUNCPTR(gst_vintrel_dec_set_format);
    dec_class->handle_frame = GST_DEBUG_FUNCPTR(gst_vintrel_dec_handle_frame);
    dec_class->getcaps = GST_DEBUG_FUNCPTR(gst_vintrel_dec_getcaps);
    dec_class->decide_allocation = GST_DEBUG_FUNCPTR(gst_vintrel_dec_decide_allocation);

    gst_type_mark_as_plugin_api(GST_TYPE_VINTREL_DEC_SIZE, 0);
    gst_type_mark_as_plugin_api(GST_TYPE_VINTREL_DEC_PATH, 0);
    gst_type_mark_as_plugin_api(GST_TYPE_VINTREL_DEC_ARGB_RANGE, 0);
}

static void gst_vintrel_dec_init(GstVintrelDec* self) {
    GstVideoDecoder* dec = GST_VIDEO_DECODER(self);
    self->size = DEFAULT_SIZE;
    self->path = DEFAULT_PATH;
    self->threads = DEFAULT_THREADS;
    self->reduced_alpha = DEFAULT_REDUCED_ALPHA;
    self->argb_range = DEFAULT_ARGB_RANGE;
    /* One frame per buffer, each decodable on its own. */
    gst_video_decoder_set_packetized(dec, TRUE);
    gst_video_decoder_set_use_default_pad_acceptcaps(dec, TRUE);
    GST_PAD_SET_ACCEPT_TEMPLATE(GST_VIDEO_DECODER_SINK_PAD(dec));
}

static gboolean plugin_init(GstPlugin* plugin) {
    return gst_element_register(plugin, "vintreldec", GST_RANK_PRIMARY, GST_TYPE_VINTREL_DEC);
}

#ifndef PACKAGE
#define PACKAGE "vintrel"
#endif
#ifndef VINTREL_GST_VERSION
#define VINTREL_GST_VERSION "1.0.0"
#endif

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, vintrel,
                  "ProRes decoding with the Vintrel library", plugin_init, VINTREL_GST_VERSION,
                  "Proprietary", "Vintrel", "Vintrel")
