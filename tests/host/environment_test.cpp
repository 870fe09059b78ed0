// SPDX-License-Identifier: BSD-2-Clause
// The output never depends on the host's floating-point environment. Each
// scenario runs in a fresh process (this test binary started again), so the
// first decode is also the first use of the task scheduler there, which
// captures the floating-point settings it starts under:
//   default      plain decodes;
//   downward     a first decode under FE_DOWNWARD, then FE_TONEAREST again;
//   upward       every decode under FE_UPWARD;
//   ftz-daz      every decode with flush-to-zero and denormals-are-zero.
// Every scenario's decodes (each fixture, full and quarter size, both paths,
// parallel and serial) must equal the default scenario's, and each decode
// must give the caller back the settings it had.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <cfenv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "decode/frame.h"
#include "support/fixtures.h"

namespace {

const char* kScenarioVariable = "VINTREL_FP_SCENARIO";
const char* kOutputVariable = "VINTREL_FP_OUTPUT";

// Every decode of the scenario, one after the other.
std::vector<uint8_t> decodeAll(unsigned expectedCsr, bool& settingsKept) {
    std::vector<uint8_t> all;
    for (const vintrel_test::Fixture& f : vintrel_test::Fixtures()) {
        for (unsigned s : {0u, 2u}) {
            const ColorCoding coding = s == 0            ? YCbCr
                                       : f.chroma == 422 ? YCbCr422ReducedDeep
                                                         : YCbCr444ReducedDeep;
            const unsigned spp = f.chroma == 422 ? 2 : 4;
            const int32_t rowBytes = int32_t((f.width >> s) * spp * 2);
            for (OptimizationTarget t : {SSE2, AVX2}) {
                for (bool serial : {false, true}) {
                    std::vector<uint8_t> buffer(size_t(rowBytes) * (f.height >> s), 0);
                    const vintrel::DecodeRequest request{coding, 16, serial, s, t};
                    vintrel::decodeFrame(vintrel::Bitstream{f.frame.data(), f.frame.size()},
                                         request, buffer.data(), rowBytes);
                    if ((_mm_getcsr() & ~0x3Fu) != expectedCsr) settingsKept = false;
                    all.insert(all.end(), buffer.begin(), buffer.end());
                }
            }
        }
    }
    return all;
}

// Runs a scenario in a fresh process; its decodes, or empty on failure.
std::vector<uint8_t> runScenario(const char* scenario) {
    char path[] = "/tmp/vintrel_fp_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return {};
    close(fd);
    const pid_t pid = fork();
    if (pid == 0) {
        setenv(kScenarioVariable, scenario, 1);
        setenv(kOutputVariable, path, 1);
        const int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) dup2(devnull, 1);
        char* const args[] = {
            const_cast<char*>("vintrel_tests"),
            const_cast<char*>("--gtest_filter=HostEnvironment.ScenarioInAFreshProcess"), nullptr};
        execv("/proc/self/exe", args);
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::vector<uint8_t> out;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) out = vintrel_test::ReadFile(path);
    unlink(path);
    return out;
}

}  // namespace

// The body of one scenario; does nothing unless started by runScenario.
TEST(HostEnvironment, ScenarioInAFreshProcess) {
    const char* scenario = std::getenv(kScenarioVariable);
    const char* output = std::getenv(kOutputVariable);
    if (!scenario || !output) GTEST_SKIP() << "runs only in the child process of the tests below";
    const std::string name = scenario;
    unsigned expected = 0x1F80;
    if (name == "downward") {
        // The first decode (and scheduler start) under another rounding mode.
        ASSERT_EQ(std::fesetround(FE_DOWNWARD), 0);
        bool kept = true;
        decodeAll(0x1F80 | 0x2000, kept);
        EXPECT_TRUE(kept);
        ASSERT_EQ(std::fesetround(FE_TONEAREST), 0);
    } else if (name == "upward") {
        ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
        expected = 0x1F80 | 0x4000;
    } else if (name == "ftz-daz") {
        _mm_setcsr(_mm_getcsr() | 0x8040);
        expected = 0x1F80 | 0x8040;
    } else {
        ASSERT_EQ(name, "default");
    }
    ASSERT_EQ(_mm_getcsr() & ~0x3Fu, expected);
    bool kept = true;
    const std::vector<uint8_t> all = decodeAll(expected, kept);
    EXPECT_TRUE(kept) << "a decode changed the caller's floating-point settings";
    std::FILE* f = std::fopen(output, "wb");
    ASSERT_TRUE(f);
    ASSERT_EQ(std::fwrite(all.data(), 1, all.size(), f), all.size());
    ASSERT_EQ(std::fclose(f), 0);
}

TEST(HostEnvironment, EveryFloatingPointEnvironmentGivesTheDefaultOutput) {
    const std::vector<uint8_t> reference = runScenario("default");
    ASSERT_FALSE(reference.empty());
    for (const char* scenario : {"downward", "upward", "ftz-daz"}) {
        const std::vector<uint8_t> out = runScenario(scenario);
        ASSERT_EQ(out.size(), reference.size()) << scenario;
        size_t differing = 0;
        for (size_t i = 0; i < out.size(); ++i) differing += out[i] != reference[i];
        EXPECT_EQ(differing, 0u) << scenario;
    }
}
