#!/bin/sh
# SPDX-License-Identifier: BSD-2-Clause
# Fails when a source under src/ includes against the stage rule:
#
#     api -> decode -> {bitstream, entropy, reconstruct, writers} -> platform
#
# with entropy and reconstruct also reading the bitstream stage (the byte
# view, the scan tables). A stage includes its own headers and those of the
# stages below it, never one above it or beside it; only src/api/ includes
# the host headers (every public header but vintrel/vintrel.h, which holds
# the shared geometry type PixelBuffer); nothing in platform/ includes the
# rest of src/. docs/design.md draws the map.
#
#     check_layering.sh SRC_DIR
src=${1:-src}
allowed() {
  case "$1" in
    api) echo "api decode bitstream entropy reconstruct writers platform" ;;
    decode) echo "decode bitstream entropy reconstruct writers platform" ;;
    entropy) echo "entropy bitstream platform" ;;
    reconstruct) echo "reconstruct bitstream platform" ;;
    writers) echo "writers platform" ;;
    bitstream) echo "bitstream platform" ;;
    platform) echo "platform" ;;
    *) echo "" ;;
  esac
}
status=0
checked=0
for file in $(find "$src" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.inl' \) | sort); do
  stage=$(echo "${file#"$src"/}" | cut -d/ -f1)
  permitted=$(allowed "$stage")
  if [ -z "$permitted" ]; then
    echo "$file: not in a stage folder"
    status=1
    continue
  fi
  checked=$((checked + 1))
  # Every quoted or angled include of a project path: "stage/..." or <vintrel/...>.
  for inc in $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]\([^">]*\)[">].*/\1/p' "$file"); do
    top=${inc%%/*}
    [ "$top" = "$inc" ] && continue  # a system header without a folder, or a sibling file
    if [ "$top" = vintrel ]; then
      if [ "$inc" != vintrel/vintrel.h ] && [ "$stage" != api ]; then
        echo "$file: includes the host header $inc (only src/api/ may)"
        status=1
      fi
      continue
    fi
    [ -d "$src/$top" ] || continue  # a library's header (tbb/..., sys/...)
    case " $permitted " in
      *" $top "*) ;;
      *) echo "$file: includes $inc ($stage may include: $permitted)"; status=1 ;;
    esac
  done
done
[ "$checked" -gt 0 ] || { echo "no sources found under $src"; exit 1; }
[ $status -eq 0 ] && echo "$checked sources follow the stage rule"
exit $status
