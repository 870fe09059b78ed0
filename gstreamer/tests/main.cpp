// SPDX-License-Identifier: BSD-2-Clause
// The element's test program. The tests load the plugin of the build tree
// (GST_PLUGIN_PATH) and keep the registry in the build tree (GST_REGISTRY),
// so they never read or write the user's registry in ~/.cache.
//
//   vintreldec_tests --make-clips DIR   makes the clips the tests decode
//   vintreldec_tests [gtest options]    runs the tests
//
// Every run is under the leaks tracer (GST_TRACERS=leaks, with
// GST_DEBUG=GST_TRACER:7 listing what is left, unless the environment sets
// them): after the tests this program calls gst_deinit(), where the tracer
// reports every GStreamer object still alive with the warning "Leaks
// detected", and fails when it sees that warning.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gst_support.h"

namespace {

class GstEnvironment : public ::testing::Environment {
public:
    void SetUp() override { gst_init(nullptr, nullptr); }
};

bool leaked = false;

void OnLog(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
    if (message && std::strstr(message, "Leaks detected")) leaked = true;
    g_log_default_handler(domain, level, message, nullptr);
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// gst_deinit() ends GStreamer's pooled streaming threads, and this C library
// keeps the text of a thread's last failed dlsym() (GModule's look-up of the
// optional g_module_check_init in every plugin it loads) past the thread's
// end: LeakSanitizer reports that buffer, which is none of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:_dlerror_run\n"; }
#endif

int main(int argc, char** argv) {
    setenv("GST_PLUGIN_PATH", VINTREL_GST_PLUGIN_DIR, 1);
    setenv("GST_REGISTRY", VINTREL_GST_REGISTRY, 1);
    setenv("GST_TRACERS", "leaks", 0);
    setenv("GST_DEBUG", "GST_TRACER:7", 0);
#ifdef VINTREL_GST_SCAN_IN_PROCESS
    // Under AddressSanitizer the plugin loads only into a process that has
    // the sanitizer's runtime: this one, not gst-plugin-scanner.
    setenv("GST_REGISTRY_FORK", "no", 1);
#endif
    if (argc == 3 && std::strcmp(argv[1], "--make-clips") == 0) {
        gst_init(nullptr, nullptr);
        return vintrel_gst_test::MakeClips(argv[2]) ? 0 : 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new GstEnvironment);
    int status = RUN_ALL_TESTS();
    if (gst_is_initialized()) {
        g_log_set_default_handler(OnLog, nullptr);
        gst_deinit();
    }
    if (leaked) {
        std::fprintf(stderr,
                     "GStreamer objects leaked: the leaks tracer lists them above "
                     "(object-alive lines, GST_DEBUG=GST_TRACER:7)\n");
        status = 1;
    }
    return status;
}
