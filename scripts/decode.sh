#!/bin/sh
# SPDX-License-Identifier: BSD-2-Clause
# Builds the library, its example host and the GStreamer plugin, then decodes
# a frame that ships with the repository to a PNG.
# Usage: sh scripts/decode.sh [FRAME [OUT.png]]
# JOBS (default: the number of processors) sets the parallel build jobs.
set -e
cd "$(dirname "$0")/.."
sh scripts/deps.sh
frame=${1:-tests/data/bench/4444a16_1920x1080.prores}
out=${2:-build/decoded.png}
# CMake's status lines say what is built (the plugin only where GStreamer's
# development files are).
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release
targets=vintrel-decode
grep -q '^VINTREL_GST_FOUND:INTERNAL=1' build/release/CMakeCache.txt && targets="$targets gstvintrel vintrel-make-clip"
cmake --build build/release -j "${JOBS:-$(nproc)}" --target $targets
build/release/examples/vintrel-decode "$frame" "$out"
echo "PNG written to $(cd "$(dirname "$out")" && pwd)/$(basename "$out")"
if [ -f build/release/gstreamer/plugin/libgstvintrel.so ]; then
  echo "GStreamer plugin: export GST_PLUGIN_PATH=$PWD/build/release/gstreamer/plugin"
fi
