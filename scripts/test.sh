#!/bin/sh
# Builds and runs every test: a release build, then the same suite under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -e
cd "$(dirname "$0")/.."
sh scripts/deps.sh
jobs=$(nproc)

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$jobs"
(cd build/release && ctest --output-on-failure -j "$jobs")

# The SSE2 path on an emulated processor without AVX: any AVX instruction it
# executed would stop the run with an illegal-instruction signal. The suites
# below go through the public interface and the choosers only.
emulate="qemu-x86_64 -cpu Nehalem"
sh tests/check_load_output.sh build/release/tests/vintrel_load_probe "$emulate"
$emulate build/release/tests/vintrel_tests \
  --gtest_filter='Frame.*:Interface.*:PixelBuffer.*:WriterBase.*:WriterKernels.*:WriterRecipes.*:DecodeFixtures.*:Picture.*:Cpu.*'

cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVINTREL_SANITIZE=ON \
  -DVINTREL_BUILD_BENCH=OFF -DVINTREL_BUILD_EXAMPLES=OFF >/dev/null
cmake --build build/sanitize -j "$jobs"
(cd build/sanitize && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$jobs")

# Concurrent host threads under ThreadSanitizer.
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS=-fsanitize=thread \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread \
  -DVINTREL_BUILD_BENCH=OFF -DVINTREL_BUILD_EXAMPLES=OFF >/dev/null
cmake --build build/tsan -j "$jobs" --target vintrel_tests
TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tests/tsan.supp" \
  build/tsan/tests/vintrel_tests --gtest_filter='Robustness.Concurrent*'

# A bounded run of every fuzz target under AddressSanitizer and
# UndefinedBehaviorSanitizer.
sh scripts/fuzz.sh "${VINTREL_FUZZ_SECONDS:-90}"
