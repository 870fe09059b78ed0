#!/bin/sh
# SPDX-License-Identifier: BSD-2-Clause
# The shared library's binary interface against that of the last release,
# with abidiff (Debian's abigail-tools; exit status 77, a skip, without it):
#
#     check_abidiff.sh STORED.abi NEW.so HEADERS_DIR...
#
# Passes when the interface is unchanged or only grew (new functions or
# variables); the report is printed either way. Fails on anything else:
# abidiff's incompatible-change bit (8), which it sets for a removed
# function or variable, and also any other change it reports as harmful,
# such as a struct of the public headers that changed size or moved a
# field, for which abidiff sets only its change bit (4): such changes are
# found by running abidiff again with added symbols left out, which leaves
# the change bit set only when something else changed. (abidiff counts a
# field that changes signedness at the same size as harmless;
# tests/abi/c_layout.c catches that for the C structs.)
#
# The types compared are those of the public headers alone (HEADERS_DIR:
# include/ and the build tree's generated include/), from the debug
# information of the library's interface translation units, which the build
# always compiles with -g. abidiff compares a function without debug
# information by its symbol alone, silently, even with --fail-no-debug-info
# (abigail-tools 2.2 passes a stripped library whose struct grew); so every
# function of the record must be described by the new library's debug
# information, or the check fails. tests/abi/abidiff.supp leaves out the
# standard library's and oneTBB's types.
#
# The stored interface is recorded once per release, from that release's
# library built with the version script (cmake/vintrel.map):
#
#     check_abidiff.sh --record tests/abi/vintrel-X.Y.Z.abi build/release/libvintrel.so \
#         include build/release/include
#
# The record of 1.1.0 comes from 1.1.0's sources linked with the version
# script, so that its symbols carry VINTREL_1 as the library's do from 1.2.0
# on. abidiff pairs functions by their versioned symbol: against a record
# of 1.1.0's unversioned symbols it reports nothing at all, neither the
# versions as a change nor any change of the functions' types. A record is
# never rewritten; the test (tests/CMakeLists.txt) moves to the new record
# when a release is made.
here=$(dirname "$0")
supp="$here/abidiff.supp"
record=
if [ "$1" = "--record" ]; then
  record=1
  shift
fi
stored=$1
library=$2
shift 2
# The header folders, as abidw and as abidiff (for its second input) take them.
abidw_headers=
abidiff_headers=
for dir in "$@"; do
  abidw_headers="$abidw_headers --headers-dir $dir"
  abidiff_headers="$abidiff_headers --headers-dir2 $dir"
done
abidw_options="--no-corpus-path --drop-private-types --exported-interfaces-only --suppressions $supp"
abidiff_options="--no-corpus-path --drop-private-types --exported-interfaces-only --fail-no-debug-info"
abidiff_options="$abidiff_options --suppressions $supp $abidiff_headers"

if ! command -v abidiff >/dev/null || ! command -v abidw >/dev/null; then
  echo "abidiff not found (Debian: abigail-tools): skipped"
  exit 77
fi
# shellcheck disable=SC2086
if [ -n "$record" ]; then
  exec abidw $abidw_options --no-comp-dir-path --short-locs --drop-undefined-syms $abidw_headers \
    --out-file "$stored" "$library"
fi

# shellcheck disable=SC2086
abidiff $abidiff_options "$stored" "$library"
status=$?
if [ $((status & 3)) -ne 0 ]; then
  echo "abidiff failed (exit status $status)"
  exit 1
fi
if [ $((status & 8)) -ne 0 ]; then
  echo "incompatible change of the binary interface against $(basename "$stored") (see above)"
  exit 1
fi

# Every function and variable of the record described by the new library's
# debug information, so that their types were compared.
described() {
  grep -o "elf-symbol-id='[^']*'" | sed "s/^elf-symbol-id='//; s/'\$//" | LC_ALL=C sort -u
}
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
described <"$stored" >"$dir/stored"
# shellcheck disable=SC2086
abidw $abidw_options $abidw_headers "$library" | described >"$dir/new"
LC_ALL=C comm -23 "$dir/stored" "$dir/new" >"$dir/undescribed"
if [ -s "$dir/undescribed" ]; then
  echo "no debug information in $(basename "$library") for these, whose types were not compared:"
  sed 's/^/  /' "$dir/undescribed"
  exit 1
fi

if [ $((status & 4)) -ne 0 ]; then
  # Changed again with the additions left out: something else changed.
  # shellcheck disable=SC2086
  if ! abidiff $abidiff_options --no-added-syms "$stored" "$library" >/dev/null; then
    echo "the binary interface changed against $(basename "$stored") beyond additions (see above)"
    exit 1
  fi
  echo "additions only against $(basename "$stored")"
else
  echo "no change of the binary interface against $(basename "$stored")"
fi
