#!/bin/sh
# SPDX-License-Identifier: BSD-2-Clause
# Builds every libFuzzer target of fuzz/ with clang in build/fuzz and runs
# each one for $1 seconds (default 60). Corpora are kept in build/fuzz/corpus.
# JOBS (default: the number of processors) sets the parallel build jobs.
set -e
cd "$(dirname "$0")/.."
seconds=${1:-60}
jobs=${JOBS:-$(nproc)}

CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVINTREL_FUZZ=ON \
  -DVINTREL_BUILD_TESTS=OFF -DVINTREL_BUILD_BENCH=OFF -DVINTREL_BUILD_EXAMPLES=OFF >/dev/null
cmake --build build/fuzz -j "$jobs"

make_seeds=build/fuzz/fuzz/vintrel_fuzz_seeds
status=0
for target in build/fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] && [ -f "$target" ] || continue
  name=$(basename "$target")
  corpus=build/fuzz/corpus/$name
  mkdir -p "$corpus"
  # Seeds, made afresh from the repository's real frames on every run
  # (fuzz/make_seeds.cpp): the whole-frame target gets each small frame behind
  # many requests and the inputs that ever found a fault, the host interface
  # target each small frame behind many host requests; the component target
  # gets the components and alpha planes of real slices; the GStreamer
  # element's target each frame alone, damaged, cut and beside another
  # (fuzz/element_seeds.cpp).
  seeds=build/fuzz/seeds/$name
  rm -rf "$seeds"
  mkdir -p "$seeds"
  case $name in
    fuzz_frame)
      "$make_seeds" frame "$seeds" tests/data/fixtures/*.prores >/dev/null
      cp tests/data/fuzz-regressions/* "$seeds"/ 2>/dev/null || true ;;
    fuzz_entropy)
      "$make_seeds" entropy "$seeds" tests/data/bench/*.prores tests/data/fixtures/*.prores >/dev/null ;;
    fuzz_host)
      "$make_seeds" host "$seeds" tests/data/fixtures/*.prores >/dev/null ;;
    fuzz_vintreldec)
      build/fuzz/fuzz/vintrel_fuzz_element_seeds "$seeds" tests/data/fixtures/*.prores >/dev/null ;;
  esac
  echo "== $name: ${seconds}s, $(ls "$seeds" | wc -l) seeds"
  if ! UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 "$target" -max_total_time="$seconds" \
       -print_final_stats=1 -artifact_prefix=build/fuzz/"$name"- "$corpus" "$seeds" 2>build/fuzz/"$name".log; then
    echo "$name FAILED, see build/fuzz/$name.log"
    tail -40 build/fuzz/"$name".log
    status=1
  else
    grep -E "stat::number_of_executed_units|cov:" build/fuzz/"$name".log | tail -2
  fi
done
exit $status
