/* SPDX-License-Identifier: BSD-2-Clause */
/* The GStreamer plugin `vintrel`: the ProRes decoder element vintreldec
 * (gstvintreldec.c), built on the Vintrel library. */
#include <gst/gst.h>

#include "gstvintreldec.h"

/* The package gst-inspect-1.0 names: the project's own. The project has no
 * web address of its own to give as the origin, so the origin names the
 * project instead of inventing one. */
/* GST_PLUGIN_DEFINE records PACKAGE as the plugin's source module. */
#ifndef PACKAGE
#define PACKAGE "vintrel"
#endif
#define VINTREL_GST_PACKAGE_NAME "Vintrel"
#define VINTREL_GST_PACKAGE_ORIGIN "Vintrel project"
#ifndef VINTREL_GST_VERSION
#define VINTREL_GST_VERSION "1.0.0"
#endif

static gboolean plugin_init(GstPlugin* plugin) { return gst_vintrel_dec_register(plugin); }

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, vintrel,
                  "ProRes decoding with the Vintrel library", plugin_init, VINTREL_GST_VERSION,
                  "BSD", VINTREL_GST_PACKAGE_NAME, VINTREL_GST_PACKAGE_ORIGIN)
