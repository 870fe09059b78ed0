/* SPDX-License-Identifier: BSD-2-Clause */
/* vintreldec's output formats, the caps of a frame in each, and the choice
 * of one against downstream (see gstvintrelformats.h).
 *
 * Every output format is one the library writes:
 *   the packed layouts, one plane: v216 and UYVY (Cb Y0 Cr Y1, 16 or 8 bits)
 *       of 4:2:2 frames; AYUV64 / AYUV (A Y Cb Cr) and ARGB64 / ARGB of 4:4:4
 *       frames;
 *   R'G'B' of every frame (4:2:2 chroma upsampled): BGRA, RGBA, BGRx, RGBx,
 *       RGBA64_LE, BGRA64_LE;
 *   planar Y'CbCr at the frame's chroma: Y42B, I422_10LE, I422_12LE of 4:2:2
 *       frames; Y444, Y444_10LE, Y444_12LE, Y444_16LE, and A444_10LE (frames
 *       with alpha) of 4:4:4 frames;
 *   4:2:0 of 4:2:2 frames: I420, NV12, I420_10LE, P010_10LE;
 *   v210 (10-bit 4:2:2, rows in whole 128-byte groups) of 4:2:2 frames.
 * 16-bit output is decoded at 16 bits per sample, whose values span the whole
 * 16-bit range as GStreamer's 16-bit formats expect.
 *
 * The default output is the deepest packed format of the frame's chroma
 * (v216 or AYUV64). A downstream element that takes only some of the formats
 * gets the first of its own caps (its structures and the formats of each, in
 * the order it lists them) that the frame decodes to: a capsfilter's, an
 * encoder's or a sink's order; a converter's caps list its own downstream's
 * formats first, then every format it converts from, so behind videoconvert
 * the element writes what the converter's downstream wants. Caps that take
 * every format of the frame (a sink of any caps, a converter whose downstream
 * takes anything) get the default. */
#include "gstvintrelformats.h"

#include <string.h>

#define GST_CAT_DEFAULT gst_vintrel_dec_debug

#define S422 GST_VINTREL_SERVES_422
#define S444 GST_VINTREL_SERVES_444
#define SALL GST_VINTREL_SERVES_ALL
#define EVERY GST_VINTREL_CHROMA_AT_EVERY_PIXEL
#define COSITED GST_VINTREL_CHROMA_COSITED

/* In order of preference where downstream takes every format of a frame:
 * the first that serves the frame is its default. The library refuses the
 * packed ARGB layouts for 4:2:2 frames; those rows are there so that a
 * downstream element that takes only them gets the library's own text. */
static const GstVintrelFormat kFormats[] = {
    /* The defaults. */
    {GST_VIDEO_FORMAT_v216, VINTREL_FORMAT_PACKED, S422, FALSE, COSITED, 16, FALSE},
    {GST_VIDEO_FORMAT_AYUV64, VINTREL_FORMAT_PACKED, S444, FALSE, EVERY, 16, FALSE},
    /* Y'CbCr deeper than 8 bits. */
    {GST_VIDEO_FORMAT_v210, VINTREL_FORMAT_V210, S422, FALSE, COSITED, 0, FALSE},
    {GST_VIDEO_FORMAT_I422_12LE, VINTREL_FORMAT_I422_12LE, S422, FALSE, COSITED, 0, FALSE},
    {GST_VIDEO_FORMAT_I422_10LE, VINTREL_FORMAT_I422_10LE, S422, FALSE, COSITED, 0, FALSE},
    {GST_VIDEO_FORMAT_Y444_16LE, VINTREL_FORMAT_Y444_16LE, S444, FALSE, EVERY, 0, FALSE},
    {GST_VIDEO_FORMAT_Y444_12LE, VINTREL_FORMAT_Y444_12LE, S444, FALSE, EVERY, 0, FALSE},
    {GST_VIDEO_FORMAT_Y444_10LE, VINTREL_FORMAT_Y444_10LE, S444, FALSE, EVERY, 0, FALSE},
    {GST_VIDEO_FORMAT_A444_10LE, VINTREL_FORMAT_A444_10LE, S444, FALSE, EVERY, 0, FALSE},
    /* 8-bit Y'CbCr. */
    {GST_VIDEO_FORMAT_UYVY, VINTREL_FORMAT_PACKED, S422, FALSE, COSITED, 8, FALSE},
    {GST_VIDEO_FORMAT_AYUV, VINTREL_FORMAT_PACKED, S444, FALSE, EVERY, 8, FALSE},
    {GST_VIDEO_FORMAT_Y42B, VINTREL_FORMAT_Y42B, S422, FALSE, COSITED, 0, FALSE},
    {GST_VIDEO_FORMAT_Y444, VINTREL_FORMAT_Y444, S444, FALSE, EVERY, 0, FALSE},
    /* 4:2:0 of 4:2:2 frames. */
    {GST_VIDEO_FORMAT_P010_10LE, VINTREL_FORMAT_P010_10LE, S422, FALSE, COSITED, 0, FALSE},
    {GST_VIDEO_FORMAT_I420_10LE, VINTREL_FORMAT_I420_10LE, S422, FALSE, COSITED, 0, FALSE},
    {GST_VIDEO_FORMAT_NV12, VINTREL_FORMAT_NV12, S422, FALSE, COSITED, 0, FALSE},
    {GST_VIDEO_FORMAT_I420, VINTREL_FORMAT_I420, S422, FALSE, COSITED, 0, FALSE},
    /* R'G'B'. */
    {GST_VIDEO_FORMAT_ARGB64, VINTREL_FORMAT_PACKED, S444, TRUE, EVERY, 16, TRUE},
    {GST_VIDEO_FORMAT_RGBA64_LE, VINTREL_FORMAT_RGBA64_LE, SALL, TRUE, EVERY, 0, FALSE},
    {GST_VIDEO_FORMAT_BGRA64_LE, VINTREL_FORMAT_BGRA64_LE, SALL, TRUE, EVERY, 0, FALSE},
    {GST_VIDEO_FORMAT_ARGB, VINTREL_FORMAT_PACKED, S444, TRUE, EVERY, 8, TRUE},
    {GST_VIDEO_FORMAT_BGRA, VINTREL_FORMAT_BGRA, SALL, TRUE, EVERY, 0, FALSE},
    {GST_VIDEO_FORMAT_RGBA, VINTREL_FORMAT_RGBA, SALL, TRUE, EVERY, 0, FALSE},
    {GST_VIDEO_FORMAT_BGRx, VINTREL_FORMAT_BGRX, SALL, TRUE, EVERY, 0, FALSE},
    {GST_VIDEO_FORMAT_RGBx, VINTREL_FORMAT_RGBX, SALL, TRUE, EVERY, 0, FALSE},
    /* Refused: the packed ARGB layouts of 4:2:2 frames. */
    {GST_VIDEO_FORMAT_ARGB64, VINTREL_FORMAT_PACKED, S422, TRUE, EVERY, 16, TRUE},
    {GST_VIDEO_FORMAT_ARGB, VINTREL_FORMAT_PACKED, S422, TRUE, EVERY, 8, TRUE},
};
#define MAX_CANDIDATES G_N_ELEMENTS(kFormats)

static guint32 serves_bit(guint32 chroma_format) {
    return chroma_format == VINTREL_CHROMA_444 ? S444 : S422;
}

/* Every format once, in the table's order (the defaults first). */
GstCaps* gst_vintrel_formats_template_caps(void) {
    GValue list = G_VALUE_INIT, item = G_VALUE_INIT;
    GstStructure* s;
    guint i, k;
    g_value_init(&list, GST_TYPE_LIST);
    g_value_init(&item, G_TYPE_STRING);
    for (i = 0; i < G_N_ELEMENTS(kFormats); ++i) {
        gboolean known = FALSE;
        for (k = 0; k < i; ++k) known = known || kFormats[k].format == kFormats[i].format;
        if (known) continue;
        g_value_set_static_string(&item, gst_video_format_to_string(kFormats[i].format));
        gst_value_list_append_value(&list, &item);
    }
    s = gst_structure_new("video/x-raw", "width", GST_TYPE_INT_RANGE, 1, G_MAXINT, "height",
                          GST_TYPE_INT_RANGE, 1, G_MAXINT, "framerate", GST_TYPE_FRACTION_RANGE, 0,
                          1, G_MAXINT, 1, NULL);
    gst_structure_take_value(s, "format", &list);
    g_value_unset(&item);
    return gst_caps_new_full(s, NULL);
}

/* ---- The library's description ---- */

/* The packed layouts: deep Y'CbCr output at reduced sizes needs the codings
 * that allow it; ARGB64 at a reduced size stays as it is, so that the
 * library refuses it with its own text. The other formats need no coding;
 * R'G'B' takes the range of argb-range. */
void gst_vintrel_formats_describe(const GstVintrelFormat* f, const GstVintrelShape* shape,
                                  vintrel_output* out) {
    vintrel_default_output(out);
    out->format = f->library_format;
    out->size = shape->size;
    out->flags = shape->reduced_alpha ? VINTREL_FLAG_REDUCED_ALPHA : 0;
    if (f->library_format != VINTREL_FORMAT_PACKED) {
        if (f->rgb && shape->argb_range == GST_VINTREL_ARGB_RANGE_VIDEO)
            out->flags |= VINTREL_FLAG_VIDEO_RANGE;
        return;
    }
    out->bits_per_sample = f->bits;
    if (f->argb)
        out->coding = shape->argb_range == GST_VINTREL_ARGB_RANGE_VIDEO
                          ? VINTREL_CODING_VIDEO_RANGE_ARGB
                          : VINTREL_CODING_FULL_RANGE_ARGB;
    else if (f->bits > 8 && shape->size != VINTREL_SIZE_FULL)
        out->coding = f->serves == S422 ? VINTREL_CODING_YCBCR422_REDUCED_DEEP
                                        : VINTREL_CODING_YCBCR444_REDUCED_DEEP;
    else
        out->coding = VINTREL_CODING_YCBCR;
}

void gst_vintrel_formats_set_planes(GstVideoFrame* frame, vintrel_output* out) {
    gsize sizes[GST_VIDEO_MAX_PLANES] = {0};
    gboolean sized;
    guint i;
    if (frame->meta) {
        sized = gst_video_meta_get_plane_size((GstVideoMeta*)frame->meta, sizes);
    } else {
        GstVideoInfo copy = frame->info;
        GstVideoAlignment none;
        gst_video_alignment_reset(&none);
        sized = gst_video_info_align_full(&copy, &none, sizes);
    }
    memset(out->planes, 0, sizeof out->planes);
    for (i = 0; i < GST_VIDEO_FRAME_N_PLANES(frame) && i < G_N_ELEMENTS(out->planes); ++i) {
        /* With video meta each plane is mapped on its own; without, the
         * buffer is one mapping that holds every plane. */
        const GstMapInfo* m = &frame->map[frame->meta ? i : 0];
        guint8* data = GST_VIDEO_FRAME_PLANE_DATA(frame, i);
        const gsize mapped = m->size - (gsize)(data - m->data);
        out->planes[i].data = data;
        out->planes[i].pitch = GST_VIDEO_FRAME_PLANE_STRIDE(frame, i);
        out->planes[i].bytes = sized ? MIN(sizes[i], mapped) : mapped;
    }
}

/* Black through GStreamer's own packer: a row of black pixels in the
 * format's unpacked layout (A, Y', Cb, Cr or A, R, G, B; 8 bits or 16-bit
 * words) packed into every row, chroma rows and fields as the format lays
 * them out. */
void gst_vintrel_formats_fill_black(const GstVintrelOutput* output, GstVideoFrame* frame) {
    const GstVideoFormatInfo* finfo = frame->info.finfo;
    const GstVideoFormatInfo* unpacked = gst_video_format_get_info(finfo->unpack_format);
    const gboolean deep = GST_VIDEO_FORMAT_INFO_BITS(unpacked) > 8;
    const gboolean rgb = GST_VIDEO_FORMAT_INFO_IS_RGB(finfo);
    const gboolean video_rgb =
        rgb && output->info.colorimetry.range == GST_VIDEO_COLOR_RANGE_16_235;
    const guint width = GST_VIDEO_FRAME_WIDTH(frame), height = GST_VIDEO_FRAME_HEIGHT(frame);
    /* Whole groups of 48 pixels, for the packers that read a group at once
     * (v210's 6, and more). */
    const guint pixels = (width + 47) / 48 * 48;
    const GstVideoPackFlags flags = GST_VIDEO_INFO_IS_INTERLACED(&frame->info)
                                        ? GST_VIDEO_PACK_FLAG_INTERLACED
                                        : GST_VIDEO_PACK_FLAG_NONE;
    guint16 black[4];
    guint8* row;
    guint x, c, y;
    black[0] = 0xffff; /* opaque */
    if (rgb)
        black[1] = black[2] = black[3] = video_rgb ? 0x1000 : 0;
    else
        black[1] = 0x1000, black[2] = black[3] = 0x8000;
    row = g_malloc((gsize)pixels * 4 * (deep ? 2 : 1));
    for (x = 0; x < pixels; ++x)
        for (c = 0; c < 4; ++c) {
            if (deep)
                memcpy(row + ((gsize)x * 4 + c) * 2, &black[c], 2);
            else
                row[(gsize)x * 4 + c] = (guint8)(black[c] >> 8);
        }
    for (y = 0; y < height; ++y)
        finfo->pack_func(finfo, flags, row, 0, frame->data, frame->info.stride,
                         frame->info.chroma_site, (gint)y, (gint)width);
    g_free(row);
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
 * the library's own R'G'B' conversion uses for this frame, so a converter
 * downstream turns the Y'CbCr output into the same R'G'B'. R'G'B' output
 * carries no matrix (GStreamer's RGB formats take none); its range is
 * argb-range's. Y'CbCr is video range. 4:2:2 and 4:2:0 output names its
 * chroma siting: chroma on the even luma samples, and (4:2:0) between the
 * two rows it is the mean of, as MPEG-2 places it; 4:4:4 has a chroma sample
 * at every pixel. */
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
    vi->chroma_site = f->siting == GST_VINTREL_CHROMA_COSITED ? GST_VIDEO_CHROMA_SITE_MPEG2
                                                              : GST_VIDEO_CHROMA_SITE_UNKNOWN;
    if (f->rgb) {
        c->matrix = GST_VIDEO_COLOR_MATRIX_RGB;
        c->range = shape->argb_range == GST_VINTREL_ARGB_RANGE_VIDEO ? GST_VIDEO_COLOR_RANGE_16_235
                                                                     : GST_VIDEO_COLOR_RANGE_0_255;
        return;
    }
    if (c->matrix == GST_VIDEO_COLOR_MATRIX_UNKNOWN)
        c->matrix = matrix_of_library(info->argb_matrix);
    c->range = GST_VIDEO_COLOR_RANGE_16_235;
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
 * colorimetry, frame rate and pixel aspect ratio. FALSE when GStreamer cannot
 * describe a picture of that size in the format. */
static gboolean describe_output(GstVideoInfo* vi, const vintrel_frame_info* info,
                                const GstVintrelFormat* f, const GstVintrelShape* shape,
                                const vintrel_output* g, GstVideoCodecState* input) {
    const GstVideoInterlaceMode mode = info->interlace_mode == 0
                                           ? GST_VIDEO_INTERLACE_MODE_PROGRESSIVE
                                           : GST_VIDEO_INTERLACE_MODE_INTERLEAVED;
    if (!gst_video_info_set_interlaced_format(vi, f->format, mode, g->width, g->height))
        return FALSE;
    if (info->interlace_mode != 0)
        GST_VIDEO_INFO_FIELD_ORDER(vi) = info->field_order == VINTREL_FIELDS_BOTTOM_FIRST
                                             ? GST_VIDEO_FIELD_ORDER_BOTTOM_FIELD_FIRST
                                             : GST_VIDEO_FIELD_ORDER_TOP_FIELD_FIRST;
    set_colorimetry(vi, info, f, shape, input);
    set_rate_and_aspect(vi, info, input);
    return TRUE;
}

/* ---- The choice ---- */

static const char* chroma_name(guint32 chroma) {
    return chroma == VINTREL_CHROMA_444 ? "4:4:4" : "4:2:2";
}

/* The candidates for a frame: every format that serves its chroma, each with
 * the library's answer to its request and its caps. */
typedef struct {
    const GstVintrelFormat* format;
    int status;
    gboolean described; /* GStreamer can describe the picture in it */
    gboolean short_row; /* GStreamer reads a chroma row the library leaves (below) */
    gboolean accepted;  /* by downstream */
    vintrel_output library;
    GstVideoInfo info;
    GstCaps* caps;
} Candidate;

/* A candidate the frame decodes to. */
static gboolean writable(const Candidate* c) {
    return c->described && !c->short_row && c->status == VINTREL_OK;
}

/* An interlaced picture in 4:2:0 whose chroma rows ((height + 1) / 2) are
 * odd: the library gives the bottom field one chroma row fewer than the top
 * one, where GStreamer's interlaced 4:2:0 layout gives each field as many
 * (the rows of a field, halved and rounded up) and reads one more row for
 * the bottom field's last two. The element does not offer such a picture
 * in those formats. */
static gboolean leaves_a_chroma_row(const GstVideoInfo* vi) {
    return GST_VIDEO_INFO_IS_INTERLACED(vi) && GST_VIDEO_FORMAT_INFO_H_SUB(vi->finfo, 1) > 0 &&
           ((GST_VIDEO_INFO_HEIGHT(vi) + 1) / 2) % 2 == 1;
}

static guint list_candidates(const vintrel_frame_info* info, const GstVintrelShape* shape,
                             GstVideoCodecState* input, GstCaps* peer, Candidate* c) {
    guint i, n = 0;
    for (i = 0; i < G_N_ELEMENTS(kFormats); ++i) {
        if (!(kFormats[i].serves & serves_bit(info->chroma_format))) continue;
        c[n].format = &kFormats[i];
        gst_vintrel_formats_describe(&kFormats[i], shape, &c[n].library);
        c[n].status = vintrel_output_layout(info, &c[n].library);
        /* The layout comes with a refusal too: the caps the output would
         * have, for the acceptance test alone. */
        c[n].described =
            describe_output(&c[n].info, info, &kFormats[i], shape, &c[n].library, input);
        c[n].short_row = c[n].described && leaves_a_chroma_row(&c[n].info);
        c[n].caps = c[n].described ? gst_video_info_to_caps(&c[n].info) : NULL;
        c[n].accepted = c[n].caps &&
                        (!peer || gst_caps_is_any(peer) || gst_caps_can_intersect(peer, c[n].caps));
        ++n;
    }
    return n;
}

static void free_candidates(Candidate* c, guint n) {
    guint i;
    for (i = 0; i < n; ++i)
        if (c[i].caps) gst_caps_unref(c[i].caps);
}

/* The first writable candidate `takes` holds, in the element's order. */
static gint first_taken(guint n, const gboolean* takes) {
    guint i;
    for (i = 0; i < n; ++i)
        if (takes[i]) return (gint)i;
    return -1;
}

/* The first candidate of `takes` that a format value of downstream's caps
 * names, in the order it names them. */
static gint first_named(const Candidate* c, guint n, const gboolean* takes, const GValue* v) {
    const guint count = v && GST_VALUE_HOLDS_LIST(v) ? gst_value_list_get_size(v) : 1;
    guint k, i;
    for (k = 0; v && k < count; ++k) {
        const GValue* item = GST_VALUE_HOLDS_LIST(v) ? gst_value_list_get_value(v, k) : v;
        const GstVideoFormat named = G_VALUE_HOLDS_STRING(item)
                                         ? gst_video_format_from_string(g_value_get_string(item))
                                         : GST_VIDEO_FORMAT_UNKNOWN;
        for (i = 0; named != GST_VIDEO_FORMAT_UNKNOWN && i < n; ++i)
            if (takes[i] && c[i].format->format == named) return (gint)i;
    }
    return -1;
}

/* For a format downstream names that the frame does not decode to (a 4:2:0
 * format of a 4:4:4 frame, say): the first candidate of `takes` like the
 * first format named that has one, of the same colour model and depth, and
 * as planar (or as packed) as it if there is one. */
static gint first_like(const Candidate* c, guint n, const gboolean* takes, const GValue* v) {
    const guint count = v && GST_VALUE_HOLDS_LIST(v) ? gst_value_list_get_size(v) : 1;
    guint k, i, pass;
    for (k = 0; v && k < count; ++k) {
        const GValue* item = GST_VALUE_HOLDS_LIST(v) ? gst_value_list_get_value(v, k) : v;
        const GstVideoFormatInfo* want = gst_video_format_get_info(
            G_VALUE_HOLDS_STRING(item) ? gst_video_format_from_string(g_value_get_string(item))
                                       : GST_VIDEO_FORMAT_UNKNOWN);
        if (!want || GST_VIDEO_FORMAT_INFO_FORMAT(want) == GST_VIDEO_FORMAT_UNKNOWN) continue;
        for (pass = 0; pass < 2; ++pass)
            for (i = 0; i < n; ++i) {
                const GstVideoFormatInfo* have = c[i].info.finfo;
                if (!takes[i] ||
                    !GST_VIDEO_FORMAT_INFO_IS_RGB(have) != !GST_VIDEO_FORMAT_INFO_IS_RGB(want) ||
                    GST_VIDEO_FORMAT_INFO_DEPTH(have, 0) != GST_VIDEO_FORMAT_INFO_DEPTH(want, 0))
                    continue;
                if (pass == 0 && (GST_VIDEO_FORMAT_INFO_N_PLANES(have) > 1) !=
                                     (GST_VIDEO_FORMAT_INFO_N_PLANES(want) > 1))
                    continue;
                return (gint)i;
            }
    }
    return -1;
}

/* Downstream's preference: its caps' structures in order, the first that
 * takes a format the frame decodes to decides. A structure that takes every
 * such format (no format field, or a converter's list of all it converts
 * from) prefers none of them: the element's own order (the default first),
 * unless a structure before it named only formats the frame does not decode
 * to (a converter's downstream that wants 4:2:0 of a 4:4:4 frame): then the
 * nearest to the first of those, so the converter has the least to do.
 * Else the first of the structure's formats, in its order, that the frame
 * decodes to. Caps of any format (no peer, ANY) take the default. */
static gint choose(const Candidate* c, guint n, GstCaps* peer) {
    gboolean takes[MAX_CANDIDATES];
    guint i, s, count = 0, accepted = 0;
    gint unmet = -1; /* the first structure that names formats the frame does not decode to */
    for (i = 0; i < n; ++i) {
        takes[i] = writable(&c[i]) && c[i].accepted;
        count += writable(&c[i]);
        accepted += takes[i];
    }
    if (accepted == 0) return -1;
    if (!peer || gst_caps_is_any(peer)) return first_taken(n, takes);
    for (s = 0; s < gst_caps_get_size(peer); ++s) {
        const GValue* formats = gst_structure_get_value(gst_caps_get_structure(peer, s), "format");
        GstCaps* one = gst_caps_copy_nth(peer, s);
        gboolean here[MAX_CANDIDATES];
        guint taken = 0;
        gint chosen = -1;
        for (i = 0; i < n; ++i) {
            here[i] = takes[i] && gst_caps_can_intersect(one, c[i].caps);
            taken += here[i];
        }
        gst_caps_unref(one);
        if (taken == 0) {
            if (unmet < 0 && formats) unmet = (gint)s;
            continue;
        }
        if (taken < count) chosen = first_named(c, n, here, formats);
        if (chosen < 0 && unmet >= 0)
            chosen = first_like(
                c, n, here,
                gst_structure_get_value(gst_caps_get_structure(peer, (guint)unmet), "format"));
        return chosen >= 0 ? chosen : first_taken(n, here);
    }
    return first_taken(n, takes);
}

/* Downstream takes only formats the library refuses for this request, or
 * none of this frame's formats at all. */
static void post_no_format(GstVideoDecoder* dec, const vintrel_frame_info* info,
                           const GstVintrelShape* shape, const Candidate* c, guint n,
                           GstCaps* peer) {
    guint i;
    GString* names = g_string_new(NULL);
    for (i = 0; i < n; ++i) {
        if (c[i].accepted && c[i].status == VINTREL_OK && c[i].short_row) {
            GST_ELEMENT_ERROR(
                dec, CORE, NEGOTIATION,
                ("%s output of an interlaced picture of %u rows is not available.",
                 gst_video_format_to_string(c[i].format->format), c[i].library.height),
                ("its bottom field's last chroma row would be missing; %ux%u %s "
                 "frame at size %u; downstream accepts %" GST_PTR_FORMAT,
                 info->width, info->height, chroma_name(info->chroma_format), shape->size, peer));
            g_string_free(names, TRUE);
            return;
        }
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
        if (writable(&c[i]))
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
        free_candidates(c, n);
        if (peer) gst_caps_unref(peer);
        return GST_FLOW_NOT_NEGOTIATED;
    }
    if (peer) gst_caps_unref(peer);
    vi = &c[chosen].info;
    state = gst_video_decoder_set_interlaced_output_state(
        dec, GST_VIDEO_INFO_FORMAT(vi), GST_VIDEO_INFO_INTERLACE_MODE(vi), GST_VIDEO_INFO_WIDTH(vi),
        GST_VIDEO_INFO_HEIGHT(vi), NULL);
    if (!state) {
        free_candidates(c, n);
        return GST_FLOW_NOT_NEGOTIATED;
    }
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
    free_candidates(c, n);
    /* Failed slices black; a cut frame decoded from the bytes it has; at an
     * odd 4:2:2 width, the packed layout's last pixel pair whole, as
     * GStreamer reads it (its second pixel lies past the picture, its Cr is
     * the last pixel's). The planar formats' chroma planes hold that pair's
     * chroma in any case, and v210 completes its last group itself. */
    out->library.flags |= VINTREL_FLAG_FILL_FAILED | VINTREL_FLAG_ACCEPT_TRUNCATED;
    if (info->chroma_format == VINTREL_CHROMA_422 &&
        out->format->library_format == VINTREL_FORMAT_PACKED && !out->format->rgb)
        out->library.flags |= VINTREL_FLAG_WHOLE_LAST_PAIR;
    GST_INFO_OBJECT(dec, "%ux%u %s frame (interlace mode %u) -> %s %ux%u", info->width,
                    info->height, chroma_name(info->chroma_format), info->interlace_mode,
                    gst_video_format_to_string(out->format->format), c[chosen].library.width,
                    c[chosen].library.height);
    return GST_FLOW_OK;
}
