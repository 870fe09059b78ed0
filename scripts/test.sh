#!/bin/sh
# SPDX-License-Identifier: BSD-2-Clause
# Builds and runs every test: the sources checked against .clang-format; a
# release build with GCC and one with Clang, both with warnings as errors
# (with the GStreamer plugin's tests; the two must decode to the same bytes);
# the SSE2 path on an emulated processor without AVX; the suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer (the plugin's tests too);
# the installed package used by a consumer project, and the installed plugin
# by GStreamer; the concurrency test under ThreadSanitizer; a bounded fuzzing
# run. JOBS (default: the number of processors) sets the parallel build and
# test jobs.
set -e
cd "$(dirname "$0")/.."
sh scripts/deps.sh
jobs=${JOBS:-$(nproc)}

# Every tracked C and C++ source must be as clang-format leaves it.
git ls-files -z '*.c' '*.cpp' '*.h' '*.inl' | xargs -0 clang-format --dry-run --Werror
# Every tracked source carries the licence's SPDX line.
sh scripts/spdx.sh

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DVINTREL_WERROR=ON >/dev/null
cmake --build build/release -j "$jobs"
(cd build/release && ctest --output-on-failure -j "$jobs")

# The same with Clang. Every decode of the bench frames and fixtures (each
# path, size, coding, depth and pitch) must give the bytes of the GCC build.
CC=clang CXX=clang++ cmake -S . -B build/clang -DCMAKE_BUILD_TYPE=Release -DVINTREL_WERROR=ON \
  -DVINTREL_BUILD_BENCH=OFF >/dev/null
cmake --build build/clang -j "$jobs"
(cd build/clang && ctest --output-on-failure -j "$jobs")
build/release/tests/vintrel_checksums tests/data/bench tests/data/fixtures >build/release/checksums.txt
build/clang/tests/vintrel_checksums tests/data/bench tests/data/fixtures >build/clang/checksums.txt
cmp build/release/checksums.txt build/clang/checksums.txt
echo "GCC and Clang builds decode to the same bytes ($(wc -l <build/clang/checksums.txt) decodes)"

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

# The installed GStreamer plugin, found through GST_PLUGIN_PATH alone (it
# finds the installed library by its run path), decoding a clip the release
# tests made; a registry of its own keeps ~/.cache out of it.
if [ -d "$libdir/gstreamer-1.0" ]; then
  export GST_REGISTRY="$PWD/build/install/registry.bin"
  GST_PLUGIN_PATH="$PWD/$libdir/gstreamer-1.0" gst-inspect-1.0 vintreldec | grep -E "^ +Filename +$PWD/build/install/"
  GST_PLUGIN_PATH="$PWD/$libdir/gstreamer-1.0" gst-launch-1.0 -q \
    filesrc location=build/release/gstreamer/tests/clips/4444xqa8_144x80.mov ! qtdemux ! vintreldec output-size=quarter ! \
    videoconvert ! pngenc ! multifilesink location=build/install/frame-%d.png
  ls build/install/frame-0.png build/install/frame-1.png >/dev/null
  unset GST_REGISTRY
fi
LD_LIBRARY_PATH="$libdir" build/consumer/consumer-c tests/data/fixtures/4444_160x96.prores
# A host built against the 1.1 C header runs against this library; the
# per-call cost of a context at 4 threads against 0 (bench/README.md).
LD_LIBRARY_PATH="$libdir" build/consumer/consumer-c-v1.1 tests/data/fixtures/4444_160x96.prores
LD_LIBRARY_PATH="$libdir" build/consumer/vintrel-context-bench tests/data/fixtures/422hq_176x112.prores
cc -std=c99 -Wall -Wextra -Werror -pedantic tests/consumer/c_main.c -o build/consumer/consumer-c-pc \
  $(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs vintrel)
LD_LIBRARY_PATH="$libdir" build/consumer/consumer-c-pc tests/data/fixtures/4444_160x96.prores

# Concurrent host threads under ThreadSanitizer. oneTBB is not built with
# ThreadSanitizer, so the task scheduler's hand-overs (a spawned task to the
# thread that runs it, a finished loop to its waiter, recycled task memory)
# are given to it by tests/tsan/itt_to_tsan.cpp, loaded as oneTBB's ITT
# collector and preloaded; tests/tsan.supp only ignores the library's calls
# on its own structures. The check must be able to see a race: the
# deliberately racy slice body of tests/tsan/racy_probe.cpp has to be
# reported, then the concurrency tests must run clean.
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS=-fsanitize=thread -DTBB_USE_PROFILING_TOOLS=2 -DVINTREL_GST_SCAN_IN_PROCESS" \
  -DCMAKE_C_FLAGS=-fsanitize=thread \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread \
  -DCMAKE_MODULE_LINKER_FLAGS=-fsanitize=thread \
  -DVINTREL_BUILD_BENCH=OFF -DVINTREL_BUILD_EXAMPLES=OFF >/dev/null
cmake --build build/tsan -j "$jobs" --target vintrel_tests vintrel_tsan_probe vintrel_itt_to_tsan
tsan_run() {
  LD_PRELOAD="$PWD/build/tsan/tests/libvintrel_itt_to_tsan.so" \
  INTEL_LIBITTNOTIFY64="$PWD/build/tsan/tests/libvintrel_itt_to_tsan.so" INTEL_ITTNOTIFY_GROUPS=sync \
  TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tests/tsan.supp" "$@"
}
if tsan_run build/tsan/tests/vintrel_tsan_probe >build/tsan/racy_probe.log 2>&1 ||
   ! grep -q "WARNING: ThreadSanitizer: data race" build/tsan/racy_probe.log ||
   ! grep -q "racy_probe.cpp" build/tsan/racy_probe.log; then
  cat build/tsan/racy_probe.log
  echo "ThreadSanitizer did not report the racy probe's data race: the concurrency check is blind" >&2
  exit 1
fi
echo "ThreadSanitizer reported the racy probe's data race, as it must:"
sed -n '/WARNING: ThreadSanitizer: data race/,/^$/p' build/tsan/racy_probe.log | head -n 8 | cut -c 1-160
tsan_run build/tsan/tests/vintrel_tests --gtest_filter='Robustness.Concurrent*:HostTasks.*:WriteSet.*:HostDecode.ThreadCounts:HostDecode.ExceptionsBecomeStatusesInC:ContextDecode.*:SliceLoop.*:FormatThreadsAndPaths.*:FormatFailedSlices.*:FormatV210.*'

# The element's frames in flight under ThreadSanitizer: its decoding threads
# take frames from the streaming thread and hand the decoded outputs back
# under a GLib mutex, which waits on futexes ThreadSanitizer does not see, so
# the element tells it of every taking and giving up of that lock (built in
# under ThreadSanitizer only; without it these tests give hundreds of
# reports, which is how the check is known to see the element's hand-offs).
# The system's GStreamer is not built with ThreadSanitizer: the registry
# (with the test clips) is made first, in a process of its own with reports
# off (test discovery after the link runs the same way), then the harness
# table of frames in flight must run clean.
if pkg-config --exists gstreamer-check-1.0 gstreamer-video-1.0; then
  TSAN_OPTIONS=report_bugs=0 cmake --build build/tsan -j "$jobs" --target gstvintrel vintreldec_tests
  export GST_PLUGIN_PATH="$PWD/build/tsan/gstreamer/plugin" GST_REGISTRY="$PWD/build/tsan/registry.bin"
  rm -f "$GST_REGISTRY"
  mkdir -p build/tsan/clips
  TSAN_OPTIONS=report_bugs=0 build/tsan/gstreamer/tests/vintreldec_tests --make-clips build/tsan/clips
  tsan_run build/tsan/gstreamer/tests/vintreldec_tests --gtest_filter='Table/InFlightStream.*'
  unset GST_PLUGIN_PATH GST_REGISTRY
fi

# A bounded run of every fuzz target under AddressSanitizer and
# UndefinedBehaviorSanitizer.
sh scripts/fuzz.sh "${VINTREL_FUZZ_SECONDS:-90}"
