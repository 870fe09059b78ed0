#!/bin/sh
# Installs the Debian packages the build needs, when any is missing.
set -e
need=""
# abigail-tools: abidiff, for the check of the binary interface against the
# last release's. GStreamer: the development files the plugin builds
# against, qtdemux and qtmux (plugins-good), and gst-inspect-1.0/
# gst-launch-1.0 (tools). The Python package: pybind11 and numpy to build
# it, Dask, tqdm, PNG, TIFF and GStreamer (PyGObject, with its overrides that
# map buffers in place) to run it, pytest.
for pkg in cmake g++ make libtbb-dev libgtest-dev libpng-dev clang clang-format binutils qemu-user pkg-config libbenchmark-dev python3 abigail-tools \
           libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-plugins-base \
           gstreamer1.0-plugins-good gstreamer1.0-tools \
           python3-dev pybind11-dev python3-numpy python3-dask python3-distributed python3-tqdm python3-png \
           python3-tifffile python3-pytest python3-gi gir1.2-gstreamer-1.0 python3-gst-1.0; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need="$need $pkg"
done
if [ -n "$need" ]; then
  echo "installing:$need"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq $need
fi
