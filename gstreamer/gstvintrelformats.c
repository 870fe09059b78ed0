/* vintreldec's output formats, the caps of a frame in each, and the choice
 * of one against downstream (see gstvintrelformats.h).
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
 * unless downstream rules out the Y'CbCr formats. */
#include "gstvintrelformats.h"

#include <string.h>

#define GST_CAT_DEFAULT gst_vintrel_dec_debug

/* Per chroma, in order of preference: the first is the default. The library
 * refuses ARGB for 4:2:2 frames; those rows are there so that a downstream
 * element that takes only ARGB gets the library's own text. */
static const GstVintrelFormat kFormats[] = {
    {GST_VIDEO_FORMAT_v216, VINTREL_CHROMA_422, 16, FALSE, {0x8000, 0x1000, 0x8000, 0x1000}},
    {GST_VIDEO_FORMAT_UYVY, VINTREL_CHROMA_422, 8, FALSE, {0x8000, 0x1000, 0x8000, 0x1000}},
    {GST_VIDEO_FORMAT_ARGB64, VINTREL_CHROMA_422, 16, TRUE, {0xffff, 0, 0, 0}},
    {GST_VIDEO_FORMAT_ARGB, VINTREL_CHROMA_422, 8, TRUE, {0xffff, 0, 0, 0}},
    {GST_VIDEO_FORMAT_AYUV64, VINTREL_CHROMA_444, 16, FALSE, {0xffff, 0x1000, 0x8000, 0x8000}},
    {GST_VIDEO_FORMAT_AYUV, VINTREL_CHROMA_444, 8, FALSE, {0xffff, 0x1000, 0x8000, 0x8000}},
    {GST_VIDEO_FORMAT_ARGB64, VINTREL_CHROMA_444, 16, TRUE, {0xffff, 0, 0, 0}},
    {GST_VIDEO_FORMAT_ARGB, VINTREL_CHROMA_444, 8, TRUE, {0xffff, 0, 0, 0}},
};
#define MAX_CANDIDATES G_N_ELEMENTS(kFormats)

/* Every format once, the defaults first: each chroma's first choices, then
 * its second ones, and so on. */
GstCaps* gst_vintrel_formats_template_caps(void) {
    GValue list = G_VALUE_INIT, item = G_VALUE_INIT;
    GstStructure* s;
    GstVideoFormat seen[MAX_CANDIDATES];
    guint place, i, k, n = 0;
    g_value_init(&list, GST_TYPE_LIST);
    g_value_init(&item, G_TYPE_STRING);
    for (place = 0; place < MAX_CANDIDATES; ++place) {
        for (i = 0; i < G_N_ELEMENTS(kFormats); ++i) {
            gboolean known = FALSE;
            guint rank = 0;
            for (k = 0; k < i; ++k) rank += kFormats[k].chroma_format == kFormats[i].chroma_format;
            for (k = 0; k < n; ++k) known = known || seen[k] == kFormats[i].format;
            if (rank != place || known) continue;
            seen[n++] = kFormats[i].format;
            g_value_set_static_string(&item, gst_video_format_to_string(kFormats[i].format));
            gst_value_list_append_value(&list, &item);
        }
    }
    s = gst_structure_new("video/x-raw", "width", GST_TYPE_INT_RANGE, 1, G_MAXINT, "height",
                          GST_TYPE_INT_RANGE, 1, G_MAXINT, "framerate", GST_TYPE_FRACTION_RANGE, 0,
                          1, G_MAXINT, 1, NULL);
    gst_structure_take_value(s, "format", &list);
    g_value_unset(&item);
    return gst_caps_new_full(s, NULL);
}

/* ---- The library's description ---- */

/* Deep Y'CbCr output at reduced sizes needs the codings that allow it; ARGB64
 * at a reduced size stays as it is, so that the library refuses it with its
 * own text. */
void gst_vintrel_formats_describe(const GstVintrelFormat* f, const GstVintrelShape* shape,
                                  vintrel_output* out) {
    vintrel_default_output(out);
    out->format = VINTREL_FORMAT_PACKED;
    out->size = shape->size;
    out->bits_per_sample = f->bits;
    if (f->argb)
        out->coding = shape->argb_range == GST_VINTREL_ARGB_RANGE_VIDEO
                          ? VINTREL_CODING_VIDEO_RANGE_ARGB
                          : VINTREL_CODING_FULL_RANGE_ARGB;
    else if (f->bits > 8 && shape->size != VINTREL_SIZE_FULL)
        out->coding = f->chroma_format == VINTREL_CHROMA_422 ? VINTREL_CODING_YCBCR422_REDUCED_DEEP
                                                             : VINTREL_CODING_YCBCR444_REDUCED_DEEP;
    else
        out->coding = VINTREL_CODING_YCBCR;
    out->flags = shape->reduced_alpha ? VINTREL_FLAG_REDUCED_ALPHA : 0;
}

void gst_vintrel_formats_fill_black(const GstVintrelOutput* output, GstVideoFrame* frame) {
    const GstVintrelFormat* f = output->format;
    const gboolean video_rgb = output->library.coding == VINTREL_CODING_VIDEO_RANGE_ARGB;
    guint8 group[8];
    const guint bytes = f->bits > 8 ? 8 : 4;
    const guint pixels = f->chroma_format == VINTREL_CHROMA_422 && !f->argb ? 2 : 1;
    const guint width = GST_VIDEO_FRAME_WIDTH(frame), height = GST_VIDEO_FRAME_HEIGHT(frame);
    const gsize row_bytes = (gsize)((width + pixels - 1) / pixels) * bytes;
    guint8* data = GST_VIDEO_FRAME_PLANE_DATA(frame, 0);
    const gint stride = GST_VIDEO_FRAME_PLANE_STRIDE(frame, 0);
    guint i, y;
    gsize x;
    for (i = 0; i < 4; ++i) {
        const guint16 w = f->argb && video_rgb && i > 0 ? 0x1000 : f->black[i];
        if (f->bits > 8)
            memcpy(group + 2 * i, &w, 2); /* native order, as the library stores */
        else
            group[i] = (guint8)(w >> 8);
    }
    for (y = 0; y < height; ++y)
        for (x = 0; x < row_bytes; x += bytes) memcpy(data + (gsize)y * stride + x, group, bytes);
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
    guint64 dn, dd, pn, pd, a, b;
    switch (code) {
        case 1: *n = *d = 1; return TRUE;
        case 2: dn = 4, dd = 3; break;
        case 3: dn = 16, dd = 9; break;
        default: return FALSE;
    }
    pn = dn * height, pd = dd * width;
    for (a = pn, b = pd; b;) {
        const guint64 t = a % b;
        a = b;
        b = t;
    }
    pn /= a;
    pd /= a;
    if (pn == 0 || pd == 0 || pn > G_MAXINT || pd > G_MAXINT) return FALSE;
    *n = (gint)pn;
    *d = (gint)pd;
    return TRUE;
}

static GstVideoColorMatrix matrix_of_library(guint32 argb_matrix) {
    switch (argb_matrix) {
        case VINTREL_MATRIX_BT601: return GST_VIDEO_COLOR_MATRIX_BT601;
        case VINTREL_MATRIX_BT2020: return GST_VIDEO_COLOR_MATRIX_BT2020;
        default: return GST_VIDEO_COLOR_MATRIX_BT709;
    }
}

/* Colorimetry: the codes stored in the frame, else what the container said.
 * The Y'CbCr formats need a matrix; where neither names one, it is the one
 * the library's own ARGB conversion uses for this frame, so a converter
 * downstream turns the Y'CbCr output into the same RGB. ARGB output carries
 * no matrix (GStreamer's RGB formats take none); its range is the coding's.
 * Only 4:2:2 output names a chroma siting (chroma on the even luma samples):
 * 4:4:4 has a chroma sample at every pixel. */
static void set_colorimetry(GstVideoInfo* vi, const vintrel_frame_info* info,
                            const GstVintrelFormat* f, const GstVintrelShape* shape,
                            GstVideoCodecState* input) {
    GstVideoColorimetry* c = &vi->colorimetry;
    const GstStructure* up = input && input->caps ? gst_caps_get_structure(input->caps, 0) : NULL;
    c->primaries = gst_video_color_primaries_from_iso(info->color_primaries);
    c->transfer = gst_video_transfer_function_from_iso(info->transfer_characteristic);
    c->matrix = gst_video_color_matrix_from_iso(info->matrix_coefficients);
    if (up && gst_structure_has_field(up, "colorimetry")) {
        const GstVideoColorimetry* u = &input->info.colorimetry;
        if (c->primaries == GST_VIDEO_COLOR_PRIMARIES_UNKNOWN) c->primaries = u->primaries;
        if (c->transfer == GST_VIDEO_TRANSFER_UNKNOWN) c->transfer = u->transfer;
        if (c->matrix == GST_VIDEO_COLOR_MATRIX_UNKNOWN && u->matrix != GST_VIDEO_COLOR_MATRIX_RGB)
            c->matrix = u->matrix;
    }
    vi->chroma_site = GST_VIDEO_CHROMA_SITE_UNKNOWN;
    if (f->argb) {
        c->matrix = GST_VIDEO_COLOR_MATRIX_RGB;
        c->range = shape->argb_range == GST_VINTREL_ARGB_RANGE_VIDEO ? GST_VIDEO_COLOR_RANGE_16_235
                                                                     : GST_VIDEO_COLOR_RANGE_0_255;
        return;
    }
    if (c->matrix == GST_VIDEO_COLOR_MATRIX_UNKNOWN)
        c->matrix = matrix_of_library(info->argb_matrix);
    c->range = GST_VIDEO_COLOR_RANGE_16_235;
    if (f->chroma_format == VINTREL_CHROMA_422) vi->chroma_site = GST_VIDEO_CHROMA_SITE_MPEG2;
}

/* Frame rate and pixel aspect ratio: upstream's, else the header's. */
static void set_rate_and_aspect(GstVideoInfo* vi, const vintrel_frame_info* info,
                                GstVideoCodecState* input) {
    const GstStructure* up = input && input->caps ? gst_caps_get_structure(input->caps, 0) : NULL;
    if (up && gst_structure_has_field(up, "framerate") && input->info.fps_n > 0) {
        vi->fps_n = input->info.fps_n;
        vi->fps_d = input->info.fps_d;
    } else if (!frame_rate_from_code(info->frame_rate_code, &vi->fps_n, &vi->fps_d)) {
        vi->fps_n = 0;
        vi->fps_d = 1;
    }
    if (up && gst_structure_has_field(up, "pixel-aspect-ratio") && input->info.par_n > 0 &&
        input->info.par_d > 0) {
        vi->par_n = input->info.par_n;
        vi->par_d = input->info.par_d;
    } else if (!pixel_aspect_from_code(info->aspect_ratio_code, info->width, info->height,
                                       &vi->par_n, &vi->par_d)) {
        vi->par_n = vi->par_d = 1;
    }
}

/* The caps of the frame in `f`: the request's size, interlacing,
 * colorimetry, frame rate and pixel aspect ratio. */
static void describe_output(GstVideoInfo* vi, const vintrel_frame_info* info,
                            const GstVintrelFormat* f, const GstVintrelShape* shape,
                            const vintrel_output* g, GstVideoCodecState* input) {
    const GstVideoInterlaceMode mode = info->interlace_mode == 0
                                           ? GST_VIDEO_INTERLACE_MODE_PROGRESSIVE
                                           : GST_VIDEO_INTERLACE_MODE_INTERLEAVED;
    gst_video_info_set_interlaced_format(vi, f->format, mode, g->width, g->height);
    if (info->interlace_mode != 0)
        GST_VIDEO_INFO_FIELD_ORDER(vi) = info->field_order == VINTREL_FIELDS_BOTTOM_FIRST
                                             ? GST_VIDEO_FIELD_ORDER_BOTTOM_FIELD_FIRST
                                             : GST_VIDEO_FIELD_ORDER_TOP_FIELD_FIRST;
    set_colorimetry(vi, info, f, shape, input);
    set_rate_and_aspect(vi, info, input);
}

/* ---- The choice ---- */

static const char* chroma_name(guint32 chroma) {
    return chroma == VINTREL_CHROMA_444 ? "4:4:4" : "4:2:2";
}

/* The candidates for a frame: every format of its chroma, each with the
 * library's answer to its request and its caps. */
typedef struct {
    const GstVintrelFormat* format;
    int status;
    gboolean accepted; /* by downstream */
    vintrel_output library;
    GstVideoInfo info;
} Candidate;

static guint list_candidates(const vintrel_frame_info* info, const GstVintrelShape* shape,
                             GstVideoCodecState* input, GstCaps* peer, Candidate* c) {
    guint i, n = 0;
    for (i = 0; i < G_N_ELEMENTS(kFormats); ++i) {
        if (kFormats[i].chroma_format != info->chroma_format) continue;
        c[n].format = &kFormats[i];
        gst_vintrel_formats_describe(&kFormats[i], shape, &c[n].library);
        c[n].status = vintrel_output_layout(info, &c[n].library);
        /* The layout comes with a refusal too: the caps the output would
         * have, for the acceptance test alone. */
        describe_output(&c[n].info, info, &kFormats[i], shape, &c[n].library, input);
        if (!peer || gst_caps_is_any(peer)) {
            c[n].accepted = TRUE;
        } else {
            GstCaps* caps = gst_video_info_to_caps(&c[n].info);
            c[n].accepted = gst_caps_can_intersect(peer, caps);
            gst_caps_unref(caps);
        }
        ++n;
    }
    return n;
}

/* The candidate a format value of downstream's caps names, if it is one the
 * frame decodes to. */
static gint candidate_named(const Candidate* c, guint n, const GValue* item) {
    guint i;
    for (i = 0; i < n; ++i) {
        if (!c[i].accepted || c[i].status != VINTREL_OK) continue;
        if (item == NULL ||
            (G_VALUE_HOLDS_STRING(item) &&
             gst_video_format_from_string(g_value_get_string(item)) == c[i].format->format))
            return (gint)i;
    }
    return -1;
}

/* The default when downstream takes it, else the first in downstream's own
 * order (its structures, and the formats of each in the order it lists them)
 * that the frame decodes to, else any it takes and the frame decodes to. */
static gint choose(const Candidate* c, guint n, GstCaps* peer) {
    guint s, i;
    gint chosen = -1;
    if (n > 0 && c[0].accepted && c[0].status == VINTREL_OK) return 0;
    if (!peer) return -1;
    for (s = 0; chosen < 0 && s < gst_caps_get_size(peer); ++s) {
        const GValue* v = gst_structure_get_value(gst_caps_get_structure(peer, s), "format");
        const guint count = v && GST_VALUE_HOLDS_LIST(v) ? gst_value_list_get_size(v) : 1;
        guint k;
        for (k = 0; chosen < 0 && k < count; ++k)
            chosen = candidate_named(
                c, n, v && GST_VALUE_HOLDS_LIST(v) ? gst_value_list_get_value(v, k) : v);
    }
    for (i = 0; chosen < 0 && i < n; ++i)
        if (c[i].accepted && c[i].status == VINTREL_OK) chosen = (gint)i;
    return chosen;
}

/* Downstream takes only formats the library refuses for this request, or
 * none of this frame's formats at all. */
static void post_no_format(GstVideoDecoder* dec, const vintrel_frame_info* info,
                           const GstVintrelShape* shape, const Candidate* c, guint n,
                           GstCaps* peer) {
    guint i;
    GString* names = g_string_new(NULL);
    for (i = 0; i < n; ++i) {
        if (c[i].accepted && c[i].status != VINTREL_OK) {
            GST_ELEMENT_ERROR(
                dec, CORE, NEGOTIATION, ("%s", vintrel_status_text(c[i].status)),
                ("%s output of a %ux%u %s frame at size %u is refused (status %d); downstream "
                 "accepts %" GST_PTR_FORMAT,
                 gst_video_format_to_string(c[i].format->format), info->width, info->height,
                 chroma_name(info->chroma_format), shape->size, c[i].status, peer));
            g_string_free(names, TRUE);
            return;
        }
        /* The formats the frame decodes to, for the text. */
        if (c[i].status != VINTREL_REFUSED_RGB_FOR_422)
            g_string_append_printf(names, "%s%s", names->len ? ", " : "",
                                   gst_video_format_to_string(c[i].format->format));
    }
    GST_ELEMENT_ERROR(
        dec, CORE, NEGOTIATION,
        ("Downstream accepts none of the formats a %s ProRes frame decodes to (%s).",
         chroma_name(info->chroma_format), names->str),
        ("%ux%u frame; downstream accepts %" GST_PTR_FORMAT, info->width, info->height, peer));
    g_string_free(names, TRUE);
}

GstFlowReturn gst_vintrel_formats_choose(GstVideoDecoder* dec, GstVideoCodecState* input,
                                         const vintrel_frame_info* info,
                                         const GstVintrelShape* shape, GstVintrelOutput* out) {
    Candidate c[MAX_CANDIDATES];
    GstCaps* peer = gst_pad_peer_query_caps(GST_VIDEO_DECODER_SRC_PAD(dec), NULL);
    const guint n = list_candidates(info, shape, input, peer, c);
    const gint chosen = choose(c, n, peer);
    GstVideoCodecState* state;
    const GstVideoInfo* vi;

    if (chosen < 0) {
        post_no_format(dec, info, shape, c, n, peer);
        if (peer) gst_caps_unref(peer);
        return GST_FLOW_NOT_NEGOTIATED;
    }
    if (peer) gst_caps_unref(peer);
    vi = &c[chosen].info;
    state = gst_video_decoder_set_interlaced_output_state(
        dec, GST_VIDEO_INFO_FORMAT(vi), GST_VIDEO_INFO_INTERLACE_MODE(vi), GST_VIDEO_INFO_WIDTH(vi),
        GST_VIDEO_INFO_HEIGHT(vi), NULL);
    if (!state) return GST_FLOW_NOT_NEGOTIATED;
    GST_VIDEO_INFO_FIELD_ORDER(&state->info) = GST_VIDEO_INFO_FIELD_ORDER(vi);
    state->info.colorimetry = vi->colorimetry;
    state->info.chroma_site = vi->chroma_site;
    state->info.fps_n = vi->fps_n;
    state->info.fps_d = vi->fps_d;
    state->info.par_n = vi->par_n;
    state->info.par_d = vi->par_d;
    out->info = state->info;
    gst_video_codec_state_unref(state);
    out->format = c[chosen].format;
    out->library = c[chosen].library;
    /* Failed slices black; a cut frame decoded from the bytes it has; an odd
     * 4:2:2 width's last pixel pair whole, as GStreamer reads it (its second
     * pixel lies past the picture, its Cr is the last pixel's). */
    out->library.flags |= VINTREL_FLAG_FILL_FAILED | VINTREL_FLAG_ACCEPT_TRUNCATED;
    if (out->format->chroma_format == VINTREL_CHROMA_422 && !out->format->argb)
        out->library.flags |= VINTREL_FLAG_WHOLE_LAST_PAIR;
    GST_INFO_OBJECT(dec, "%ux%u %s frame (interlace mode %u) -> %s %ux%u", info->width,
                    info->height, chroma_name(info->chroma_format), info->interlace_mode,
                    gst_video_format_to_string(out->format->format), c[chosen].library.width,
                    c[chosen].library.height);
    return GST_FLOW_OK;
}
