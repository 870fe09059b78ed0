#!/bin/sh
# Builds every libFuzzer target of fuzz/ with clang in build/fuzz and runs
# each one for $1 seconds (default 60). Corpora are kept in build/fuzz/corpus.
set -e
cd "$(dirname "$0")/.."
seconds=${1:-60}
jobs=${JOBS:-8}

CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVINTREL_FUZZ=ON \
  -DVINTREL_BUILD_TESTS=OFF -DVINTREL_BUILD_BENCH=OFF -DVINTREL_BUILD_EXAMPLES=OFF >/dev/null
cmake --build build/fuzz -j "$jobs"

status=0
for target in build/fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] && [ -f "$target" ] || continue
  name=$(basename "$target")
  corpus=build/fuzz/corpus/$name
  mkdir -p "$corpus"
  seeds=""
  # The whole-frame target starts from the repository's real frames, each
  # behind the three request bytes the target reads first (full size, 10 and
  # 8 bits, both paths), and from the inputs that ever found a fault.
  if [ "$name" = fuzz_frame ]; then
    seeds=build/fuzz/seeds/$name
    mkdir -p "$seeds"
    for f in tests/data/fixtures/*.prores; do
      b=$(basename "$f" .prores)
      { printf '\040\001\000'; cat "$f"; } > "$seeds/$b-a"
      { printf '\003\000\000'; cat "$f"; } > "$seeds/$b-b"
    done
    cp tests/data/fuzz-regressions/* "$seeds"/ 2>/dev/null || true
  fi
  # The host interface target: the real frames behind the four request bytes
  # it reads first (full size 8 bits; eighth size with alpha, bottom-up).
  if [ "$name" = fuzz_host ]; then
    seeds=build/fuzz/seeds/$name
    mkdir -p "$seeds"
    for f in tests/data/fixtures/*.prores; do
      b=$(basename "$f" .prores)
      { printf '\000\002\000\002'; cat "$f"; } > "$seeds/$b-a"
      { printf '\003\042\003\002'; cat "$f"; } > "$seeds/$b-b"
    done
  fi
  echo "== $name: ${seconds}s"
  if ! UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 "$target" -max_total_time="$seconds" \
       -print_final_stats=1 -artifact_prefix=build/fuzz/"$name"- "$corpus" $seeds 2>build/fuzz/"$name".log; then
    echo "$name FAILED, see build/fuzz/$name.log"
    tail -40 build/fuzz/"$name".log
    status=1
  else
    grep -E "stat::number_of_executed_units|cov:" build/fuzz/"$name".log | tail -2
  fi
done
exit $status
