#!/bin/sh
# SPDX-License-Identifier: BSD-2-Clause
# Builds the library and the GStreamer plugin alone (no tests, benchmarks or
# examples) and installs them, with vintrel-make-clip:
#
#   sh scripts/install_plugin.sh [PREFIX]      (default /usr/local)
#
# The plugin goes to PREFIX/<libdir>/gstreamer-1.0, beside the library; under
# /usr it is among the system's plugins, anywhere else GST_PLUGIN_PATH must
# name that folder (the script prints it).
set -e
cd "$(dirname "$0")/.."
prefix=${1:-/usr/local}
sh scripts/deps.sh --plugin
cmake -S . -B build/plugin -DCMAKE_BUILD_TYPE=Release -DVINTREL_BUILD_TESTS=OFF \
  -DVINTREL_BUILD_BENCH=OFF -DVINTREL_BUILD_EXAMPLES=OFF
cmake --build build/plugin -j "$(nproc)"
cmake --install build/plugin --prefix "$prefix"
plugin=$(find "$prefix" -path '*/gstreamer-1.0/libgstvintrel.so' -newer build/plugin/CMakeCache.txt | head -n 1)
[ -n "$plugin" ] || plugin=$(find "$prefix" -path '*/gstreamer-1.0/libgstvintrel.so' | head -n 1)
echo "vintreldec installed: $plugin"
case "$plugin" in
  /usr/lib/*) ;;
  *) echo "GStreamer finds it with: export GST_PLUGIN_PATH=$(dirname "$plugin")" ;;
esac
