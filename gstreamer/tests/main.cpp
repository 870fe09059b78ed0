// The element's test program. The tests load the plugin of the build tree
// (GST_PLUGIN_PATH) and keep the registry in the build tree (GST_REGISTRY),
// so they never read or write the user's registry in ~/.cache.
//
//   vintreldec_tests --make-clips DIR   makes the clips the tests decode
//   vintreldec_tests [gtest options]    runs the tests
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "gst_support.h"

namespace {

class GstEnvironment : public ::testing::Environment {
public:
    void SetUp() override { gst_init(nullptr, nullptr); }
};

}  // namespace

int main(int argc, char** argv) {
    setenv("GST_PLUGIN_PATH", VINTREL_GST_PLUGIN_DIR, 1);
    setenv("GST_REGISTRY", VINTREL_GST_REGISTRY, 1);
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
    return RUN_ALL_TESTS();
}
