#!/bin/sh
# SPDX-License-Identifier: BSD-2-Clause
# Rewrites the stored checksums of tests/data/checksums (one file per code
# path, checked by the contract.output_bytes.* tests) from the decodes of the
# current sources, and prints how many lines changed in each. Only for a
# change that is meant to move output bytes: tests/data/checksums/README.md
# says when blessing is allowed.
#
#     sh scripts/bless_checksums.sh
#
# Builds vintrel_checksums first (in build/release, the Release build of
# scripts/test.sh, or in $VINTREL_BUILD_DIR), configuring the build if it is
# not there. Both files are written or neither: the processor must have the
# AVX2 path.
set -e
cd "$(dirname "$0")/.."
build=${VINTREL_BUILD_DIR:-build/release}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVINTREL_WERROR=ON >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target vintrel_checksums >/dev/null
tool="$build/tests/vintrel_checksums"
stored=tests/data/checksums

mkdir -p "$stored"
fresh=$(mktemp -d)
trap 'rm -rf "$fresh"' EXIT
for path in sse2 avx2; do
  status=0
  "$tool" --path "$path" tests/data/bench tests/data/fixtures >"$fresh/$path.txt" || status=$?
  if [ "$status" -eq 77 ]; then
    echo "this processor has no AVX2 path: nothing blessed (both files come from one run)" >&2
    exit 1
  elif [ "$status" -ne 0 ]; then
    echo "$tool --path $path failed (exit status $status): nothing blessed" >&2
    exit 1
  fi
done

# Lines are matched by their decode (the first six fields: frame, path, size,
# coding, depth, pitch); the rest is the result.
total=0
for path in sse2 avx2; do
  touch "$stored/$path.txt"
  summary=$(awk '
    { key = $1 " " $2 " " $3 " " $4 " " $5 " " $6; result = substr($0, length(key) + 2) }
    FILENAME == ARGV[1] { old[key] = result; next }
    { seen[key] = 1; if (!(key in old)) added++; else if (old[key] != result) changed++ }
    END {
      for (key in old) if (!(key in seen)) removed++
      printf "%d %d %d %d\n", changed + 0, added + 0, removed + 0, FNR
    }' "$stored/$path.txt" "$fresh/$path.txt")
  read -r changed added removed decodes <<EOF
$summary
EOF
  echo "$stored/$path.txt: $changed changed, $added added, $removed removed, of $decodes decodes"
  total=$((total + changed + added + removed))
  cp "$fresh/$path.txt" "$stored/$path.txt"
done
if [ "$total" -eq 0 ]; then
  echo "no line moved"
else
  echo "$total lines moved: review them (git diff $stored) and give the reason in the commit message"
fi
