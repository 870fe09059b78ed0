#!/bin/sh
# SPDX-License-Identifier: BSD-2-Clause
# Makes a clip of many small frames, so that the decoder is still decoding
# when the application exits, and runs exit_while_playing.py RUNS times
# (default 20) with the element's `max-threads` at 0 (its default) and at 4,
# and at 4 with two frames in flight (threads of the element's own, each
# decoding in a context of its own, at exit): every run must end with status
# 0. GST_PLUGIN_PATH must find the plugin.
#
#   exit_while_playing.sh MAKE_CLIP FRAME CLIP [RUNS]
make_clip=$1 frame=$2 clip=$3 runs=${4:-20}
if [ -z "$clip" ]; then
  echo "usage: $0 MAKE_CLIP FRAME CLIP [RUNS]" >&2
  exit 2
fi
"$make_clip" --repeat 4000 "$clip" "$frame" >/dev/null || exit 2
script="$(dirname "$0")/exit_while_playing.py"
total_failed=0
for setting in "0 0" "4 0" "4 2"; do
  set -- $setting
  threads=$1 in_flight=$2
  failed=0
  i=0
  while [ "$i" -lt "$runs" ]; do
    # 134 is an abort (SIGABRT), 139 a segmentation fault; the shell's own
    # word on a killed run goes with the run's output.
    output=$({ /usr/bin/python3 "$script" "$clip" "$threads" "$in_flight"; } 2>&1)
    status=$?
    if [ "$status" -ne 0 ]; then
      if [ "$failed" -eq 0 ]; then
        echo "threads=$threads frames-in-flight=$in_flight, run $((i + 1)): status $status"
        printf '%s\n' "$output" | head -n 20
      fi
      failed=$((failed + 1))
    fi
    i=$((i + 1))
  done
  echo "threads=$threads frames-in-flight=$in_flight, exit while playing: $failed of $runs runs failed"
  total_failed=$((total_failed + failed))
done
rm -f "$clip"
[ "$total_failed" -eq 0 ]
