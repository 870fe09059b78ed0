#!/bin/sh
# $1: the load probe. $2 (optional): an emulator command that runs it on a
# processor without AVX. Checks what loading the library printed.
probe=$1
if [ -n "$2" ]; then
  out=$($2 "$probe") || exit 1
  expected="WARNING: AVX2 not detected, not calling ippSetCpuFeatures"
  [ "$out" = "$expected" ] || { echo "expected one warning line, got: [$out]"; exit 1; }
  echo "emulated processor without AVX: warning printed once"
  exit 0
fi
out=$("$probe") || exit 1
if grep -q -w avx2 /proc/cpuinfo && grep -q -w fma /proc/cpuinfo && grep -q -w bmi2 /proc/cpuinfo; then
  [ -z "$out" ] || { echo "loading printed: [$out]"; exit 1; }
  echo "AVX2 processor: loading printed nothing"
else
  [ "$out" = "WARNING: AVX2 not detected, not calling ippSetCpuFeatures" ] || { echo "got: [$out]"; exit 1; }
fi
