#!/bin/sh
# Installs the Debian packages the build needs, when any is missing.
set -e
need=""
for pkg in cmake g++ make libtbb-dev libgtest-dev libpng-dev clang binutils qemu-user pkg-config libbenchmark-dev python3; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need="$need $pkg"
done
if [ -n "$need" ]; then
  echo "installing:$need"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq $need
fi
