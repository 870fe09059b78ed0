#!/bin/sh
# SPDX-License-Identifier: BSD-2-Clause
# The dynamic symbols the shared library defines, against the checked-in
# list: $1 the built libvintrel.so, $2 tests/abi/exported_symbols.txt (one
# demangled symbol a line with its version, as `nm -D --defined-only
# --demangle` prints it, in C-locale order; a constructor or destructor is
# there twice, once for each of its two symbols).
#
# Fails when the library exports a symbol the list lacks (an accidental
# export, or an addition not yet recorded), when a listed symbol is gone
# (a removal: an incompatible change), when an exported symbol has no
# version or one other than VINTREL_1 as its default (@@) version, or when
# the library defines a version other than VINTREL_1.
#
# To add a symbol on purpose (a new function of the public interface, marked
# VINTREL_API or VINTREL_C_API, exported by cmake/vintrel.map's patterns):
# build the library, then rewrite the list from it and commit the list with
# the change, whose diff then shows the addition:
#
#     sh tests/abi/check_exported_symbols.sh build/release/libvintrel.so \
#         tests/abi/exported_symbols.txt --update
#
# A symbol that disappears from the list is never updated away: it breaks
# every host linked against it and needs a new soname.
lib=$1
list=$2
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT

nm -D --defined-only --demangle "$lib" >"$dir/nm" || { echo "nm failed on $lib"; exit 1; }
# Version definitions show as absolute symbols named after the version.
sed -n 's/^[0-9a-f]* A //p' "$dir/nm" | LC_ALL=C sort >"$dir/versions"
sed -e '/^[0-9a-f]* A /d' -e 's/^[0-9a-f]* [A-Za-z] //' "$dir/nm" | LC_ALL=C sort >"$dir/symbols"

if [ "${3:-}" = "--update" ]; then
  cp "$dir/symbols" "$list"
  echo "$list: $(wc -l <"$list") symbols written"
  exit 0
fi

status=0
if [ "$(cat "$dir/versions")" != "VINTREL_1" ]; then
  echo "the library defines the versions [$(cat "$dir/versions" | tr '\n' ' ')], not VINTREL_1 alone"
  status=1
fi
if grep -v '@@VINTREL_1$' "$dir/symbols" >"$dir/unversioned"; then
  echo "exported without the default version VINTREL_1:"
  sed 's/^/  /' "$dir/unversioned"
  status=1
fi
if ! diff -u "$list" "$dir/symbols" >"$dir/diff"; then
  echo "the exported symbols differ from $list (+ exported, not listed; - listed, not exported):"
  sed -e '1,2d' "$dir/diff"
  echo "an addition made on purpose is recorded with: sh $0 $lib $list --update"
  status=1
fi
[ $status -eq 0 ] && echo "$(wc -l <"$dir/symbols") symbols exported, all at VINTREL_1, as listed"
exit $status
