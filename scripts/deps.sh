#!/bin/sh
# SPDX-License-Identifier: BSD-2-Clause
# Installs the Debian packages the build needs, when any is missing.
#
#   sh scripts/deps.sh            everything: the library, its tests, the
#                                 benchmarks, the fuzz targets, the emulated
#                                 SSE2 run, the GStreamer plugin and its
#                                 tests, the Python package
#   sh scripts/deps.sh --plugin   the library and the GStreamer plugin alone
#                                 (what scripts/install_plugin.sh builds), with
#                                 the demuxers and command-line tools to use it
set -e
# The library: a C++17 compiler, CMake, oneTBB. The plugin: GStreamer's
# development files, qtdemux and qtmux (plugins-good), gst-inspect-1.0 and
# gst-launch-1.0 (tools).
plugin="cmake g++ make pkg-config libtbb-dev \
        libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-plugins-base \
        gstreamer1.0-plugins-good gstreamer1.0-tools"
# The rest: tests (GoogleTest, PyGObject for the element's exit test), the
# example host (libpng), benchmarks, Clang and clang-format, binutils, the
# emulator of a processor without AVX, abigail-tools (abidiff, for the check
# of the binary interface against the last release's); the Python package:
# pybind11 and numpy to build it, Dask, tqdm, PNG, TIFF and GStreamer
# (PyGObject, with its overrides that map buffers in place) to run it, pytest.
rest="libgtest-dev libpng-dev clang clang-format binutils qemu-user libbenchmark-dev python3 \
      abigail-tools python3-dev pybind11-dev python3-numpy python3-dask python3-distributed \
      python3-tqdm python3-png python3-tifffile python3-pytest python3-gi gir1.2-gstreamer-1.0 \
      python3-gst-1.0"
case "$1" in
  --plugin) wanted=$plugin ;;
  "") wanted="$plugin $rest" ;;
  *) echo "usage: sh scripts/deps.sh [--plugin]" >&2; exit 2 ;;
esac
need=""
for pkg in $wanted; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need="$need $pkg"
done
if [ -n "$need" ]; then
  echo "installing:$need"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq $need
fi
