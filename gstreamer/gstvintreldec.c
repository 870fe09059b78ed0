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
 * Frames in flight: several frames decode at once, each in a library
 * context of its own on its share of max-threads, and are finished in the
 * order they came in (see "Frames in flight" below). With one frame in
 * flight the streaming thread decodes each frame itself, in one context.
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
    PROP_FRAMES_IN_FLIGHT,
};

#define DEFAULT_OUTPUT_SIZE VINTREL_SIZE_FULL
#define DEFAULT_MAX_THREADS 0
#define DEFAULT_REDUCED_ALPHA TRUE
#define DEFAULT_ARGB_RANGE GST_VINTREL_ARGB_RANGE_FULL
#define DEFAULT_CONCEAL GST_VINTREL_CONCEAL_BLACK
#define DEFAULT_FRAMES_IN_FLIGHT 0
#define MAX_FRAMES_IN_FLIGHT 16
/* Frames held ready beside those decoding (frames in flight below). */
#define READY_FRAMES 2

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
 * base class's qos property on. `ahead` frames in flight go out before it:
 * QoS events tell of frames rendered that long before this one goes out,
 * and downstream renders those at best one a frame duration, so the frame
 * is late by as much more (with one frame at a time there are none; with
 * more, without that a slow sink's lateness, kept small by the base class
 * dropping late frames as it pushes them, would let every frame be decoded
 * before it is dropped). */
static gboolean frame_is_late(GstVintrelDec* self, GstVideoCodecFrame* frame, guint ahead) {
    gboolean qos = TRUE;
    GstClockTimeDiff left;
    g_object_get(self, "qos", &qos, NULL);
    if (!qos) return FALSE;
    left = gst_video_decoder_get_max_decode_time(GST_VIDEO_DECODER(self), frame);
    if (left != G_MAXINT64 && GST_CLOCK_TIME_IS_VALID(frame->duration))
        left -= (GstClockTimeDiff)(ahead * frame->duration);
    if (left >= 0) return FALSE;
    GST_DEBUG_OBJECT(self, "frame %u is %" GST_STIME_FORMAT " late: dropped undecoded",
                     frame->system_frame_number, GST_STIME_ARGS(-left));
    return TRUE;
}

/* ---- Output caps ---- */

static GstFlowReturn drain_pending(GstVintrelDec* self);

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
 * (or when downstream asks), then allocates the frame's output buffer. The
 * frames in flight were allocated for the caps in force: they are finished
 * first, so that they go out before the new caps and no frame is decoded
 * into a buffer of other caps. */
static GstFlowReturn allocate_output(GstVintrelDec* self, GstVideoCodecFrame* frame,
                                     const vintrel_frame_info* info) {
    GstVideoDecoder* dec = GST_VIDEO_DECODER(self);
    const GstVintrelOutputKey key = key_of(self, info);
    if (!self->negotiated || memcmp(&key, &self->key, sizeof key) != 0 ||
        gst_pad_check_reconfigure(GST_VIDEO_DECODER_SRC_PAD(dec))) {
        GstFlowReturn ret;
        self->negotiated = FALSE;
        ret = drain_pending(self);
        if (ret != GST_FLOW_OK) return ret;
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
    /* Downstream asks to renegotiate: the base class consumes the request
     * as it pushes, with the caps in force (those of the frames in flight);
     * the next frame allocated chooses the format again. */
    if (gst_pad_needs_reconfigure(GST_VIDEO_DECODER_SRC_PAD(self))) self->negotiated = FALSE;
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

/* ---- Frames in flight ----
 *
 * handle_frame() makes every GStreamer call in the streaming thread: it
 * probes the frame, negotiates, allocates and maps the output buffer, then
 * hands the decode itself (the library call alone) to the crew: `decoding`
 * threads of the element's own, each with a library context of its own (a
 * context serves one thread at a time), which take the decodes from one
 * queue in order. The element holds READY_FRAMES frames more than it
 * decodes at once, mapped and queued, so that a thread whose decode returns
 * takes the next one at once rather than wait for the streaming thread to
 * finish the oldest frame and bring the next: that turn takes about as long
 * as the gap between two decodes ending, and with no frame ready a fifth of
 * the threads' time went idle, with one an eighth, with two 6%. Once
 * in_flight frames are held, the streaming thread finishes the oldest:
 * waits for its decode, then pushes or drops it as a frame decoded on its
 * own would be. Frames are finished strictly in the order they came in;
 * late frames and buffers that hold no picture wait their turn in the same
 * queue. With one frame in flight there is no thread of the element's own:
 * the streaming thread decodes in the one context as soon as the frame is
 * handed on, and finishes it at once. */

typedef enum {
    PENDING_DECODE,  /* decoding, or decoded, into its output buffer */
    PENDING_LATE,    /* past its deadline: dropped undecoded */
    PENDING_REFUSED, /* holds no picture: dropped as a decoder error */
} GstVintrelPendingKind;

typedef struct {
    GstVideoCodecFrame* frame;
    GstVintrelPendingKind kind;
    const char* refusal; /* PENDING_REFUSED: why */
    int probed;          /* vintrel_probe's status */
    /* PENDING_DECODE: */
    vintrel_frame_info info;
    GstMapInfo in;         /* the input, mapped until the frame is finished */
    GstVideoFrame out;     /* the output buffer, mapped while `mapped` */
    gboolean mapped;       /* FALSE: the output did not map and nothing decoded */
    gboolean conceal;      /* conceal=previous when the frame came in */
    gboolean over;         /* decoded over a copy of the last complete frame */
    vintrel_output output; /* the request, on the planes of `out` */
    vintrel_frame_result result;
    gboolean handed; /* its decode was handed on */
    gboolean done;   /* under the crew's lock: the decode has returned */
} GstVintrelPending;

typedef struct {
    GstVintrelCrew* crew;
    vintrel_decoder* decoder;
    GThread* thread; /* NULL: the streaming thread decodes in `decoder` */
} GstVintrelWorker;

struct _GstVintrelCrew {
    GMutex lock;
    GCond work; /* a decode queued, or quit */
    GCond done; /* the decode the streaming thread waits for returned */
    /* Under lock: */
    GQueue jobs;                /* decodes no thread has taken yet, oldest first */
    guint idle;                 /* threads waiting for a decode */
    GstVintrelPending* waiting; /* the frame the streaming thread waits for */
    gboolean quit;
    guint count;
    GstVintrelWorker workers[MAX_FRAMES_IN_FLIGHT];
};

/* The crew's lock. GLib's mutexes and conditions wait on futexes, which
 * ThreadSanitizer does not see; under it, each taking and giving up of the
 * lock is told to it as an acquire and a release, so that it knows what the
 * lock orders (the frames handed to a thread, their decoded outputs handed
 * back) and reports what it does not. */
#if defined(__SANITIZE_THREAD__)
#define VINTREL_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VINTREL_TSAN 1
#endif
#endif
#ifdef VINTREL_TSAN
#include <sanitizer/tsan_interface.h>
#define TSAN_ACQUIRE(address) __tsan_acquire(address)
#define TSAN_RELEASE(address) __tsan_release(address)
#else
#define TSAN_ACQUIRE(address) ((void)(address))
#define TSAN_RELEASE(address) ((void)(address))
#endif

static void crew_lock(GstVintrelCrew* crew) {
    g_mutex_lock(&crew->lock);
    TSAN_ACQUIRE(crew);
}
static void crew_unlock(GstVintrelCrew* crew) {
    TSAN_RELEASE(crew);
    g_mutex_unlock(&crew->lock);
}
static void crew_wait(GstVintrelCrew* crew, GCond* cond) {
    TSAN_RELEASE(crew);
    g_cond_wait(cond, &crew->lock);
    TSAN_ACQUIRE(crew);
}

/* The library's decode of a frame into its mapped output: all a thread of
 * the crew does. */
static void run_decode(vintrel_decoder* decoder, GstVintrelPending* p) {
    memset(&p->result, 0, sizeof p->result);
    p->result.struct_size = sizeof p->result;
    vintrel_decode_frame(decoder, p->in.data, p->in.size, &p->output, &p->result);
}

static gpointer worker_main(gpointer data) {
    GstVintrelWorker* w = data;
    GstVintrelCrew* crew = w->crew;
    crew_lock(crew);
    for (;;) {
        GstVintrelPending* p;
        while (!(p = g_queue_pop_head(&crew->jobs)) && !crew->quit) {
            ++crew->idle;
            crew_wait(crew, &crew->work);
            --crew->idle;
        }
        if (!p) break; /* quit, with nothing queued */
        crew_unlock(crew);
        run_decode(w->decoder, p);
        crew_lock(crew);
        p->done = TRUE;
        /* Woken only for the frame it waits for: each wake-up of the
         * streaming thread takes a core from a decoding thread. */
        if (crew->waiting == p) g_cond_signal(&crew->done);
    }
    crew_unlock(crew);
    return NULL;
}

/* Hands the frame's decode on: to the streaming thread itself with one
 * frame in flight, else to the crew's queue (at its head for a decode that
 * the oldest frame waits for). */
static void hand_on(GstVintrelDec* self, GstVintrelPending* p, gboolean first) {
    GstVintrelCrew* crew = self->crew;
    p->handed = TRUE;
    if (!crew->workers[0].thread) {
        run_decode(crew->workers[0].decoder, p);
        p->done = TRUE;
        return;
    }
    crew_lock(crew);
    p->done = FALSE;
    if (first)
        g_queue_push_head(&crew->jobs, p);
    else
        g_queue_push_tail(&crew->jobs, p);
    if (crew->idle) g_cond_signal(&crew->work);
    crew_unlock(crew);
}

/* Waits until the frame's decode has returned: its output buffer is a
 * crew thread's until then. */
static void wait_for(GstVintrelDec* self, GstVintrelPending* p) {
    GstVintrelCrew* crew = self->crew;
    if (!p->handed || !crew->workers[0].thread) return;
    crew_lock(crew);
    crew->waiting = p;
    while (!p->done) crew_wait(crew, &crew->done);
    crew->waiting = NULL;
    crew_unlock(crew);
}

/* Frames that decode at once, from the thread budget: as few as leave no
 * frame more than five threads, one to four; the best or within a few
 * percent of it at every budget measured (4 to 15 threads, four frames;
 * bench/README.md, "Frames in flight"). */
static guint auto_decoding(guint budget) { return CLAMP((budget + 4) / 5, 1, 4); }

/* A live source upstream (the latency query's answer): its frames come at
 * their own pace, and each frame in flight would add a frame of latency. */
static gboolean upstream_is_live(GstVintrelDec* self) {
    GstQuery* query = gst_query_new_latency();
    gboolean live = FALSE;
    if (gst_pad_peer_query(GST_VIDEO_DECODER_SINK_PAD(self), query))
        gst_query_parse_latency(query, &live, NULL, NULL);
    gst_query_unref(query);
    return live;
}

/* Ends the crew's threads and closes every context; no frame is held. */
static void close_workers(GstVintrelDec* self) {
    GstVintrelCrew* crew = self->crew;
    guint i;
    if (!crew) return;
    crew_lock(crew);
    crew->quit = TRUE;
    g_cond_broadcast(&crew->work);
    crew_unlock(crew);
    for (i = 0; i < crew->count; ++i) {
        if (crew->workers[i].thread) g_thread_join(crew->workers[i].thread);
        vintrel_close(&crew->workers[i].decoder);
    }
    g_mutex_clear(&crew->lock);
    g_cond_clear(&crew->work);
    g_cond_clear(&crew->done);
    g_clear_pointer(&self->crew, g_free);
    self->decoding = self->in_flight = 0;
}

/* Opens the contexts, once between start() and stop(), at the first caps (or
 * the first frame, when upstream sends none), when a latency query can tell
 * a live upstream. One frame at a time: one context of max-threads threads
 * (0: the process's task scheduler), decoding in the streaming thread. More:
 * a thread for each, its context an arena of its share of the budget
 * (max-threads, 0 for every core), the remainder to the first ones, so that
 * every thread of the budget decodes. */
static gboolean open_workers(GstVintrelDec* self) {
    GstVintrelCrew* crew;
    guint budget, k, i;
    if (self->crew) return TRUE;
    budget = self->settings.threads ? self->settings.threads : (guint)g_get_num_processors();
    budget = MAX(budget, 1);
    k = self->asked_in_flight;
    if (k == 0) k = upstream_is_live(self) ? 1 : auto_decoding(budget);
    k = MIN(k, budget); /* each frame decoding takes a thread of the budget */
    crew = self->crew = g_new0(GstVintrelCrew, 1);
    g_mutex_init(&crew->lock);
    g_cond_init(&crew->work);
    g_cond_init(&crew->done);
    g_queue_init(&crew->jobs);
    crew->count = k;
    self->decoding = k;
    self->in_flight = k > 1 ? k + READY_FRAMES : 1;
    for (i = 0; i < k; ++i) {
        GstVintrelWorker* w = &crew->workers[i];
        vintrel_settings settings = self->settings;
        int status;
        w->crew = crew;
        if (k > 1) settings.threads = budget / k + (i < budget % k ? 1 : 0);
        status = vintrel_open(&w->decoder, &settings);
        if (status != VINTREL_OK) {
            GST_ELEMENT_ERROR(self, LIBRARY, INIT, ("%s", vintrel_status_text(status)),
                              ("vintrel_open: status %d, %u threads, path %u", status,
                               settings.threads, settings.path));
            close_workers(self);
            return FALSE;
        }
        GST_DEBUG_OBJECT(self, "context %u open: path %u, at most %u threads (0: all cores)", i,
                         settings.path, settings.threads);
        if (k > 1) {
            GError* error = NULL;
            w->thread = g_thread_try_new("vintreldec", worker_main, w, &error);
            if (!w->thread) {
                GST_ELEMENT_ERROR(self, RESOURCE, FAILED, ("Could not start a decoding thread."),
                                  ("%s", error ? error->message : "g_thread_try_new"));
                g_clear_error(&error);
                close_workers(self);
                return FALSE;
            }
        }
    }
    GST_INFO_OBJECT(self,
                    "%u frames decode at once, %u in flight (frames-in-flight %u), a budget of "
                    "%u threads",
                    k, self->in_flight, self->asked_in_flight, budget);
    return TRUE;
}

/* The frames in flight hold back in_flight - 1 frames (with one frame at a
 * time none): that many frame durations of the input's frame rate. Caps without a frame rate give
 * no duration to report: 0. */
static void report_latency(GstVintrelDec* self) {
    GstClockTime latency = 0;
    const GstVideoInfo* in = self->input_state ? &self->input_state->info : NULL;
    if (self->in_flight < 2) return;
    if (in && GST_VIDEO_INFO_FPS_N(in) > 0 && GST_VIDEO_INFO_FPS_D(in) > 0)
        latency = gst_util_uint64_scale(GST_SECOND * (self->in_flight - 1),
                                        (guint64)GST_VIDEO_INFO_FPS_D(in),
                                        (guint64)GST_VIDEO_INFO_FPS_N(in));
    gst_video_decoder_set_latency(GST_VIDEO_DECODER(self), latency, latency);
}

/* Maps the frame's output buffer, makes the request and hands the decode on.
 * Interlace mode 3 is one picture, in the even rows; the library leaves the
 * others (and at some sizes the last even row) as they are: black first.
 * With conceal=previous a frame the probe found cut decodes over a copy of
 * the last complete frame, which the frames before it decide: they finish
 * first. */
static void start_decode(GstVintrelDec* self, GstVintrelPending* p) {
    GST_OBJECT_LOCK(self);
    p->conceal = self->conceal == GST_VINTREL_CONCEAL_PREVIOUS;
    GST_OBJECT_UNLOCK(self);
    p->result.status = VINTREL_INTERNAL_ERROR;
    if (p->conceal && p->probed == VINTREL_TRUNCATED) drain_pending(self);
    if (!gst_video_frame_map(&p->out, &self->output.info, p->frame->output_buffer, GST_MAP_WRITE))
        return;
    p->mapped = TRUE;
    if (self->key.interlace_mode == 3) gst_vintrel_formats_fill_black(&self->output, &p->out);
    if (p->conceal && self->last_good && p->probed == VINTREL_TRUNCATED)
        p->over = copy_last_good(self, &p->out);
    p->output = self->output.library;
    gst_vintrel_formats_set_planes(&p->out, &p->output);
    if (p->over) p->output.flags &= ~(guint32)VINTREL_FLAG_FILL_FAILED;
    hand_on(self, p, FALSE);
}

/* Finishes the oldest frame: pushes it, or drops it. A decoded frame's
 * failed slices are black, or with conceal=previous the last complete
 * frame's pixels, by decoding again over a copy of it (ahead of the decodes
 * queued); a complete one becomes the last complete frame. */
static GstFlowReturn finish_pending(GstVintrelDec* self, GstVintrelPending* p) {
    GstVideoDecoder* dec = GST_VIDEO_DECODER(self);
    gsize size;
    switch (p->kind) {
        case PENDING_LATE: return gst_video_decoder_drop_frame(dec, p->frame);
        case PENDING_REFUSED: return drop_with_error(self, p->frame, p->refusal, p->probed);
        case PENDING_DECODE: break;
    }
    wait_for(self, p);
    if (!p->conceal) gst_buffer_replace(&self->last_good, NULL);
    if (p->mapped) {
        count(self, &self->decoded);
        if (p->result.status == VINTREL_PARTIAL && self->last_good && !p->over &&
            copy_last_good(self, &p->out)) {
            p->output.flags &= ~(guint32)VINTREL_FLAG_FILL_FAILED;
            hand_on(self, p, TRUE);
            wait_for(self, p);
        }
        gst_video_frame_unmap(&p->out);
        if (p->conceal && p->result.status == VINTREL_OK)
            gst_buffer_replace(&self->last_good, p->frame->output_buffer);
    }
    size = p->in.size;
    gst_buffer_unmap(p->frame->input_buffer, &p->in);
    return finish(self, p->frame, size, &p->info, &p->result);
}

static GstFlowReturn finish_oldest(GstVintrelDec* self) {
    GstVintrelPending* p = g_queue_pop_head(&self->pending);
    const GstFlowReturn ret = finish_pending(self, p);
    g_free(p);
    return ret;
}

/* Finishes every queued frame, in order, until one does not go out (its
 * flow return: downstream flushing, an error). */
static GstFlowReturn drain_pending(GstVintrelDec* self) {
    GstFlowReturn ret = GST_FLOW_OK;
    while (ret == GST_FLOW_OK && !g_queue_is_empty(&self->pending)) ret = finish_oldest(self);
    return ret;
}

/* Drops every queued frame unpushed (a flush, a stop), once its decode has
 * returned: a worker writes its output buffer until then. The stats count
 * each as finishing it would have: frames decoded, in part, or errors. */
static void drop_pending(GstVintrelDec* self) {
    GstVintrelPending* p;
    while ((p = g_queue_pop_head(&self->pending))) {
        wait_for(self, p);
        if (p->kind == PENDING_REFUSED || (p->kind == PENDING_DECODE && !p->mapped)) {
            count(self, &self->errors);
        } else if (p->kind == PENDING_DECODE) {
            count(self, &self->decoded);
            if (p->result.status == VINTREL_PARTIAL)
                count(self, &self->partial);
            else if (vintrel_status_is_error(p->result.status))
                count(self, &self->errors);
        }
        if (p->mapped) gst_video_frame_unmap(&p->out);
        if (p->kind == PENDING_DECODE) gst_buffer_unmap(p->frame->input_buffer, &p->in);
        gst_video_decoder_release_frame(GST_VIDEO_DECODER(self), p->frame);
        g_free(p);
    }
}

/* The frames queued that decode (those that will be pushed). */
static guint decodes_queued(GstVintrelDec* self) {
    guint n = 0;
    GList* l;
    for (l = self->pending.head; l; l = l->next)
        n += ((GstVintrelPending*)l->data)->kind == PENDING_DECODE;
    return n;
}

/* Queues the frame, then finishes the oldest frames until fewer than
 * in_flight are held. */
static GstFlowReturn queue_pending(GstVintrelDec* self, GstVintrelPending* p) {
    GstFlowReturn ret = GST_FLOW_OK;
    g_queue_push_tail(&self->pending, p);
    while (ret == GST_FLOW_OK && g_queue_get_length(&self->pending) >= self->in_flight)
        ret = finish_oldest(self);
    return ret;
}

static GstFlowReturn gst_vintrel_dec_handle_frame(GstVideoDecoder* dec, GstVideoCodecFrame* frame) {
    GstVintrelDec* self = GST_VINTREL_DEC(dec);
    GstVintrelPending* p;
    GstFlowReturn ret;

    if (!open_workers(self)) {
        gst_video_decoder_drop_frame(dec, frame);
        return GST_FLOW_ERROR;
    }
    p = g_new0(GstVintrelPending, 1);
    p->frame = frame;
    if (frame_is_late(self, frame, decodes_queued(self))) {
        p->kind = PENDING_LATE;
        return queue_pending(self, p);
    }
    if (!gst_buffer_map(frame->input_buffer, &p->in, GST_MAP_READ)) {
        g_free(p);
        drain_pending(self);
        GST_ELEMENT_ERROR(self, RESOURCE, READ, ("Could not read the input buffer."), (NULL));
        gst_video_decoder_drop_frame(dec, frame);
        return GST_FLOW_ERROR;
    }
    p->refusal = refusal_of(self, p->in.data, p->in.size, &p->info, &p->probed);
    if (p->refusal) {
        gst_buffer_unmap(frame->input_buffer, &p->in);
        p->kind = PENDING_REFUSED;
        return queue_pending(self, p);
    }
    ret = allocate_output(self, frame, &p->info);
    if (ret != GST_FLOW_OK) {
        gst_buffer_unmap(frame->input_buffer, &p->in);
        g_free(p);
        drain_pending(self);
        gst_video_decoder_drop_frame(dec, frame);
        return ret;
    }
    p->kind = PENDING_DECODE;
    start_decode(self, p);
    return queue_pending(self, p);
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

/* Reads the settings that stay until the next start: the threads
 * (max-threads), the frames in flight and the code path (VINTREL_PATH). The
 * contexts open at the first caps (open_workers). */
static gboolean gst_vintrel_dec_start(GstVideoDecoder* dec) {
    GstVintrelDec* self = GST_VINTREL_DEC(dec);
    vintrel_default_settings(&self->settings);
    self->settings.path = path_from_environment(self);
    GST_OBJECT_LOCK(self);
    self->settings.threads = self->max_threads;
    self->asked_in_flight = self->frames_in_flight;
    self->key.shape = self->shape;
    self->decoded = self->partial = self->errors = 0;
    GST_OBJECT_UNLOCK(self);
    self->negotiated = FALSE;
    return TRUE;
}

/* Takes the stream lock, so that a decode still running in handle_frame
 * ends before the contexts close; drops the frames in flight once their
 * decodes return. After it, no thread of the element or of its contexts is
 * left. */
static gboolean gst_vintrel_dec_stop(GstVideoDecoder* dec) {
    GstVintrelDec* self = GST_VINTREL_DEC(dec);
    GST_VIDEO_DECODER_STREAM_LOCK(dec);
    drop_pending(self);
    GST_INFO_OBJECT(self,
                    "%" G_GUINT64_FORMAT " frames decoded, %" G_GUINT64_FORMAT
                    " of them in part; %" G_GUINT64_FORMAT " buffers dropped as errors",
                    self->decoded, self->partial, self->errors);
    close_workers(self);
    g_clear_pointer(&self->input_state, gst_video_codec_state_unref);
    gst_buffer_replace(&self->last_good, NULL);
    self->negotiated = FALSE;
    GST_VIDEO_DECODER_STREAM_UNLOCK(dec);
    return TRUE;
}

/* A flush (a seek) drops the frames in flight, and the last complete frame
 * is of another time. */
static gboolean gst_vintrel_dec_flush(GstVideoDecoder* dec) {
    GstVintrelDec* self = GST_VINTREL_DEC(dec);
    drop_pending(self);
    gst_buffer_replace(&self->last_good, NULL);
    return TRUE;
}

/* End of stream, a new stream, and reverse playback's end of a run of
 * frames: every frame in flight goes out, in order. */
static GstFlowReturn gst_vintrel_dec_drain(GstVideoDecoder* dec) {
    return drain_pending(GST_VINTREL_DEC(dec));
}

static gboolean gst_vintrel_dec_set_format(GstVideoDecoder* dec, GstVideoCodecState* state) {
    GstVintrelDec* self = GST_VINTREL_DEC(dec);
    g_clear_pointer(&self->input_state, gst_video_codec_state_unref);
    self->input_state = gst_video_codec_state_ref(state);
    /* Upstream's frame rate or aspect ratio may have changed. */
    self->negotiated = FALSE;
    if (!open_workers(self)) return FALSE;
    report_latency(self);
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

/* Room for the frames in flight: a pool whose configuration came back with
 * the caps and at least the size and minimum asked, and room beyond the
 * minimum for the buffer being allocated. */
static gboolean pool_has_room(GstStructure* config, GstCaps* caps, guint size, guint min,
                              guint max) {
    guint got_max = 0;
    if (!gst_buffer_pool_config_validate_params(config, caps, size, min, max)) return FALSE;
    gst_buffer_pool_config_get_params(config, NULL, NULL, NULL, &got_max);
    return got_max == 0 || got_max >= (max ? max : min + 1);
}

/* Buffers from the pool: cache-line aligned, and with video meta when
 * downstream takes it (the decode writes at whatever pitch the buffer has).
 * The element holds up to in_flight output buffers (those decoding and those
 * ready), in_flight - 1 more than one frame at a time: the pool's minimum
 * grows by that many, and its maximum when it has one. A pool that cannot
 * grow so is replaced by one of the element's own, so that an allocation
 * never waits for buffers only the element can give back. */
static gboolean gst_vintrel_dec_decide_allocation(GstVideoDecoder* dec, GstQuery* query) {
    GstVintrelDec* self = GST_VINTREL_DEC(dec);
    const guint extra = self->in_flight > 1 ? self->in_flight - 1 : 0;
    GstBufferPool* pool = NULL;
    GstStructure* config;
    GstAllocator* allocator = NULL;
    GstAllocationParams params;
    GstCaps* caps = NULL;
    guint size, min, max;
    gboolean meta;

    if (!GST_VIDEO_DECODER_CLASS(parent_class)->decide_allocation(dec, query)) return FALSE;
    if (gst_query_get_n_allocation_pools(query) == 0) return TRUE;
    gst_query_parse_nth_allocation_pool(query, 0, &pool, NULL, NULL, NULL);
    if (!pool) return TRUE;
    meta = gst_query_find_allocation_meta(query, GST_VIDEO_META_API_TYPE, NULL);
    config = gst_buffer_pool_get_config(pool);
    gst_buffer_pool_config_get_params(config, &caps, &size, &min, &max);
    if (caps) gst_caps_ref(caps);
    min += extra;
    if (max) max += extra;
    gst_buffer_pool_config_set_params(config, caps, size, min, max);
    if (meta) gst_buffer_pool_config_add_option(config, GST_BUFFER_POOL_OPTION_VIDEO_META);
    gst_allocation_params_init(&params);
    gst_buffer_pool_config_get_allocator(config, &allocator, &params);
    if (allocator) gst_object_ref(allocator);
    params.align = MAX(params.align, 63);
    gst_buffer_pool_config_set_allocator(config, allocator, &params);
    if (!gst_buffer_pool_set_config(pool, config)) {
        /* The pool did not take all of it and updated the configuration to
         * what it can do: take that, unless it leaves no room for the frames
         * in flight. */
        config = gst_buffer_pool_get_config(pool);
        if (extra == 0 || pool_has_room(config, caps, size, min, max)) {
            gst_buffer_pool_set_config(pool, config);
        } else {
            GST_DEBUG_OBJECT(self,
                             "downstream's pool has no room for %u frames in flight: "
                             "a pool of the element's own",
                             self->in_flight);
            gst_structure_free(config);
            gst_object_unref(pool);
            pool = gst_video_buffer_pool_new();
            config = gst_buffer_pool_get_config(pool);
            gst_buffer_pool_config_set_params(config, caps, size, min, 0);
            if (meta) gst_buffer_pool_config_add_option(config, GST_BUFFER_POOL_OPTION_VIDEO_META);
            gst_buffer_pool_config_set_allocator(config, allocator, &params);
            max = 0;
            if (!gst_buffer_pool_set_config(pool, config)) {
                GST_ELEMENT_ERROR(self, RESOURCE, SETTINGS, ("Could not configure a buffer pool."),
                                  (NULL));
                gst_object_unref(pool);
                if (allocator) gst_object_unref(allocator);
                if (caps) gst_caps_unref(caps);
                return FALSE;
            }
        }
    }
    gst_query_set_nth_allocation_pool(query, 0, pool, size, min, max);
    gst_object_unref(pool);
    if (allocator) gst_object_unref(allocator);
    if (caps) gst_caps_unref(caps);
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
        case PROP_FRAMES_IN_FLIGHT: self->frames_in_flight = g_value_get_uint(value); break;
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
        case PROP_FRAMES_IN_FLIGHT: g_value_set_uint(value, self->frames_in_flight); break;
        default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec); break;
    }
    GST_OBJECT_UNLOCK(self);
}

static void gst_vintrel_dec_finalize(GObject* object) {
    GstVintrelDec* self = GST_VINTREL_DEC(object);
    if (self->crew) drop_pending(self);
    close_workers(self);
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
            "Threads that decode, shared by the frames in flight: 0 for every core, 1 for the "
            "streaming thread alone, N for at most N; takes effect at the next "
            "start (READY to PAUSED)",
            0, 1024, DEFAULT_MAX_THREADS,
            (GParamFlags)(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY)));
    g_object_class_install_property(
        gobject_class, PROP_FRAMES_IN_FLIGHT,
        g_param_spec_uint(
            "frames-in-flight", "Frames in flight",
            "How many frames decode at once, each on its share of the threads (0: chosen from "
            "max-threads or the core count, 1 when the stream is live; 1: one frame at a time, "
            "no added latency; N above 1: N + 1 frames of latency, the element holding two "
            "frames ready beside those decoding); takes effect at the next start (READY to "
            "PAUSED)",
            0, MAX_FRAMES_IN_FLIGHT, DEFAULT_FRAMES_IN_FLIGHT,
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
    dec_class->drain = GST_DEBUG_FUNCPTR(gst_vintrel_dec_drain);
    dec_class->finish = GST_DEBUG_FUNCPTR(gst_vintrel_dec_drain);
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
    self->frames_in_flight = DEFAULT_FRAMES_IN_FLIGHT;
    g_queue_init(&self->pending);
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
