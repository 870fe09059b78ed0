#!/bin/sh
# SPDX-License-Identifier: BSD-2-Clause
# $1: the load probe. $2 (optional): an emulator command that runs it on a
# processor without AVX. Checks what loading the library printed: never
# anything on standard output; on standard error the warning line, with its
# newline, exactly once on a processor without the AVX2 feature set (always
# so under the emulator), and nothing on a processor with it.
probe=$1
emulator=$2
warning="WARNING: AVX2 not detected, not calling ippSetCpuFeatures"
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
printf '%s\n' "$warning" >"$dir/warning"

# The emulator command is split into words on purpose.
$emulator "$probe" >"$dir/stdout" 2>"$dir/stderr" || { echo "the load probe failed"; exit 1; }
if [ -s "$dir/stdout" ]; then
  echo "loading printed on standard output: [$(cat "$dir/stdout")]"
  exit 1
fi
if [ -z "$emulator" ] && grep -q -w avx2 /proc/cpuinfo && grep -q -w fma /proc/cpuinfo &&
   grep -q -w bmi2 /proc/cpuinfo; then
  if [ -s "$dir/stderr" ]; then
    echo "loading printed on standard error: [$(cat "$dir/stderr")]"
    exit 1
  fi
  echo "AVX2 processor: loading printed nothing"
else
  if ! cmp -s "$dir/stderr" "$dir/warning"; then
    echo "expected the warning line once on standard error, got: [$(cat "$dir/stderr")]"
    exit 1
  fi
  echo "processor without AVX2${emulator:+ (emulated)}: the warning line once on standard error, nothing on standard output"
fi
