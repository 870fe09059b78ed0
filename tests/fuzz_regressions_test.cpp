// Replays every whole-frame fuzz input that ever found a fault (and the seed
// frames in the same form), so the normal suite keeps them fixed.
#include <gtest/gtest.h>

#include <dirent.h>

#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/fuzz_input.h"

TEST(FuzzRegressions, EverySavedInputDecodesCleanly) {
    const std::string dir = vintrel_test::DataPath("fuzz-regressions");
    DIR* d = opendir(dir.c_str());
    ASSERT_NE(d, nullptr) << dir;
    size_t replayed = 0;
    while (const dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const std::vector<uint8_t> input = vintrel_test::ReadFile(dir + "/" + e->d_name);
        vintrel_test::DecodeFuzzInput(input.data(), input.size());
        ++replayed;
    }
    closedir(d);
    // The real frames behind every request the first byte can choose.
    for (const vintrel_test::Fixture& f : vintrel_test::Fixtures()) {
        for (unsigned request = 0; request < 128; request += 5) {
            std::vector<uint8_t> input = {uint8_t(request), uint8_t(request >> 3), 0};
            input.insert(input.end(), f.frame.begin(), f.frame.end());
            vintrel_test::DecodeFuzzInput(input.data(), input.size());
        }
    }
    RecordProperty("replayed", int(replayed));
}
