#!/bin/sh
# SPDX-License-Identifier: BSD-2-Clause
# Every tracked source carries the project's licence as an SPDX line in its
# first lines (LICENSE holds the text). `sh scripts/spdx.sh` lists the
# sources without one and fails; `sh scripts/spdx.sh --add` adds the line at
# the top of each (after a #! line), in the comment style of its language.
set -e
cd "$(dirname "$0")/.."
tag="SPDX-License-Identifier: BSD-2-Clause"
add=0
[ "$1" = "--add" ] && add=1
missing=0
for f in $(git ls-files '*.c' '*.cpp' '*.h' '*.hpp' '*.inl' '*.in' '*.py' '*.sh' '*.cmake' \
             '*CMakeLists.txt' '*.map' .ci/run); do
  head -n 3 "$f" | grep -q "$tag" && continue
  if [ $add -eq 0 ]; then
    echo "$f: no SPDX line"
    missing=1
    continue
  fi
  case "$f" in
    *.c | *.cpp | *.h | *.hpp | *.inl | *.h.in) line="// $tag" ;;
    *.pc.in) line="# $tag" ;;
    *.map) line="/* $tag */" ;;
    *) line="# $tag" ;;
  esac
  case "$f" in *.c | *vintrel_c.h | *.h.in | gstreamer/*.h) line="/* $tag */" ;; esac
  if head -n 1 "$f" | grep -q '^#!'; then
    { head -n 1 "$f"; echo "$line"; tail -n +2 "$f"; } >"$f.spdx"
  else
    { echo "$line"; cat "$f"; } >"$f.spdx"
  fi
  cat "$f.spdx" >"$f" && rm "$f.spdx"
done
[ $add -eq 1 ] || [ $missing -eq 0 ] || { echo "add them with: sh scripts/spdx.sh --add"; exit 1; }
