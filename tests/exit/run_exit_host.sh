#!/bin/sh
# SPDX-License-Identifier: BSD-2-Clause
# Runs vintrel_exit_host RUNS times (default 50) for each way of ending,
# return from main and exit(), with the given request.threads; every run must
# end with status 0. Prints one line per way and the first failure's output.
#
# With `context`, each decoding thread goes through a decoder context of its
# own (opened with THREADS), else through the stateless calls.
#
#   run_exit_host.sh HOST LIBRARY FRAME THREADS [RUNS] [stateless|context]
host=$1 library=$2 frame=$3 threads=$4 runs=${5:-50} calls=${6:-stateless}
if [ -z "$threads" ]; then
  echo "usage: $0 HOST LIBRARY FRAME THREADS [RUNS]" >&2
  exit 2
fi
total_failed=0
for ending in return exit; do
  failed=0
  i=0
  while [ "$i" -lt "$runs" ]; do
    # 134 is an abort (SIGABRT), 139 a segmentation fault; the shell's own
    # word on a killed run goes with the run's output.
    output=$({ "$host" "$library" "$frame" "$threads" "$ending" "$calls"; } 2>&1)
    status=$?
    if [ "$status" -ne 0 ]; then
      if [ "$failed" -eq 0 ]; then
        echo "threads=$threads $ending, run $((i + 1)): status $status"
        printf '%s\n' "$output" | head -n 20
      fi
      failed=$((failed + 1))
    fi
    i=$((i + 1))
  done
  echo "threads=$threads, $calls calls, $ending while decoding: $failed of $runs runs failed"
  total_failed=$((total_failed + failed))
done
[ "$total_failed" -eq 0 ]
