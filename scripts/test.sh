#!/bin/sh
# Builds and runs every test: a release build; the SSE2 path on an emulated
# processor without AVX; the suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer; the installed package used by a consumer
# project; the concurrency test under ThreadSanitizer; a bounded fuzzing run.
set -e
cd "$(dirname "$0")/.."
sh scripts/deps.sh
jobs=$(nproc)

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$jobs"
(cd build/release && ctest --output-on-failure -j "$jobs")

# Any AVX instruction the SSE2 path executed would stop this run with an
# illegal-instruction signal. Every test that runs AVX2 code has "AVX2" in
# its name (tests/support/kernel_harness.h), so the run takes all the others.
emulate="qemu-x86_64 -cpu Nehalem"
sh tests/check_load_output.sh build/release/tests/vintrel_load_probe "$emulate"
$emulate build/release/tests/vintrel_tests --gtest_filter='-*AVX2*'

cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVINTREL_SANITIZE=ON \
  -DVINTREL_BUILD_BENCH=OFF -DVINTREL_BUILD_EXAMPLES=OFF >/dev/null
cmake --build build/sanitize -j "$jobs"
(cd build/sanitize && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$jobs")

# The installed package, used by a tiny project through its CMake package and
# through pkg-config.
rm -rf build/install build/consumer
cmake --install build/release --prefix "$PWD/build/install" >/dev/null
cmake -S tests/consumer -B build/consumer -DCMAKE_PREFIX_PATH="$PWD/build/install" >/dev/null
cmake --build build/consumer -j "$jobs"
libdir=$(dirname "$(find build/install -name 'libvintrel.so*' | head -n 1)")
LD_LIBRARY_PATH="$libdir" build/consumer/consumer tests/data/fixtures/4444_160x96.prores
PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs vintrel
c++ -std=c++17 tests/consumer/main.cpp -o build/consumer/consumer-pc \
  $(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs vintrel)
LD_LIBRARY_PATH="$libdir" build/consumer/consumer-pc tests/data/fixtures/4444_160x96.prores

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
