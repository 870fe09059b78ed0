/* SPDX-License-Identifier: BSD-2-Clause */
#include "clip_writer.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <stdio.h>
#include <string.h>

int vintrel_write_clip(const char* path, const char* variant, unsigned width, unsigned height,
                       int fps_n, int fps_d, int par_n, int par_d,
                       const vintrel_clip_sample* samples, size_t count, char* error,
                       size_t error_size) {
    GstElement *pipeline, *src, *mux, *sink;
    GstCaps* caps;
    GstBus* bus;
    GstMessage* msg;
    size_t i;
    int failed = 0;

    if (!gst_is_initialized()) gst_init(NULL, NULL);
    /* An empty string marks "no message yet"; the fallback near the end tests for it. */
    if (error_size) error[0] = '\0';
    pipeline = gst_pipeline_new("clip-writer");
    src = gst_element_factory_make("appsrc", NULL);
    mux = gst_element_factory_make("qtmux", NULL);
    sink = gst_element_factory_make("filesink", NULL);
    if (!pipeline || !src || !mux || !sink) {
        snprintf(error, error_size,
                 "missing element (appsrc, qtmux or filesink: gstreamer1.0-plugins-good)");
        if (pipeline) gst_object_unref(pipeline);
        return 1;
    }
    caps = gst_caps_new_simple("video/x-prores", "variant", G_TYPE_STRING, variant, "width",
                               G_TYPE_INT, (int)width, "height", G_TYPE_INT, (int)height,
                               "framerate", GST_TYPE_FRACTION, fps_n, fps_d, NULL);
    if (par_n > 0 && par_d > 0)
        gst_caps_set_simple(caps, "pixel-aspect-ratio", GST_TYPE_FRACTION, par_n, par_d, NULL);
    /* Time format matches the nanosecond timestamps set below. With block on, a push waits while
       appsrc's queue is full, which bounds memory on long clips. */
    g_object_set(src, "caps", caps, "format", GST_FORMAT_TIME, "block", TRUE, NULL);
    gst_caps_unref(caps);
    g_object_set(sink, "location", path, NULL);
    /* The bin takes over the three elements, so from here releasing the pipeline releases them
       too. */
    gst_bin_add_many(GST_BIN(pipeline), src, mux, sink, NULL);
    {
        GstPad* video = gst_element_request_pad_simple(mux, "video_%u");
        GstPad* out = gst_element_get_static_pad(src, "src");
        const gboolean linked = video && gst_pad_link(out, video) == GST_PAD_LINK_OK;
        gst_object_unref(out);
        if (video) gst_object_unref(video);
        if (!linked || !gst_element_link(mux, sink)) {
            snprintf(error, error_size, "qtmux does not take video/x-prores variant=%s", variant);
            gst_object_unref(pipeline);
            return 1;
        }
    }
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        snprintf(error, error_size, "cannot start the pipeline writing %s", path);
        gst_object_unref(pipeline);
        return 1;
    }
    for (i = 0; i < count; ++i) {
        /* The bytes are copied, so several samples may share one data pointer, and the caller
           keeps ownership. */
        GstBuffer* buf = gst_buffer_new_memdup(samples[i].data, samples[i].size);
        /* Computed from the index so that rounding doesn't build up: at 30000/1001, sample 30
           starts at exactly 1001000000 ns, while thirty truncated durations of 33366666 would give
           1000999980. */
        GST_BUFFER_PTS(buf) = GST_BUFFER_DTS(buf) =
            gst_util_uint64_scale(i, GST_SECOND * fps_d, fps_n);
        GST_BUFFER_DURATION(buf) = gst_util_uint64_scale(1, GST_SECOND * fps_d, fps_n);
        if (gst_app_src_push_buffer(GST_APP_SRC(src), buf) != GST_FLOW_OK) {
            failed = 1;
            /* Leaves only the loop, so the bus can still supply the failing element's own error
               text. */
            break;
        }
    }
    /* qtmux completes the movie's index on end of stream, so stopping without it would leave the
       file unfinished. */
    gst_app_src_end_of_stream(GST_APP_SRC(src));
    bus = gst_element_get_bus(pipeline);
    msg = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND, GST_MESSAGE_EOS | GST_MESSAGE_ERROR);
    if (!msg) {
        snprintf(error, error_size, "writing %s timed out", path);
        failed = 1;
    } else {
        if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR) {
            GError* err = NULL;
            gst_message_parse_error(msg, &err, NULL);
            snprintf(error, error_size, "writing %s: %s", path, err ? err->message : "error");
            g_clear_error(&err);
            failed = 1;
        }
        gst_message_unref(msg);
    }
    if (failed && error_size && error[0] == '\0')
        snprintf(error, error_size, "writing %s failed", path);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return failed;
}
