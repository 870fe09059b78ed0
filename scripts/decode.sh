#!/bin/sh
# Builds the library and its example host, then decodes a frame that ships
# with the repository to a PNG. Usage: sh scripts/decode.sh [FRAME [OUT.png]]
# JOBS (default: the number of processors) sets the parallel build jobs.
set -e
cd "$(dirname "$0")/.."
sh scripts/deps.sh
frame=${1:-tests/data/bench/4444a16_1920x1080.prores}
out=${2:-build/decoded.png}
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "${JOBS:-$(nproc)}" --target vintrel-decode
build/release/examples/vintrel-decode "$frame" "$out"
echo "PNG written to $(cd "$(dirname "$out")" && pwd)/$(basename "$out")"
