#!/bin/sh
# SPDX-License-Identifier: BSD-2-Clause
# Fails when an object built with the AVX2 flags defines a global symbol
# outside the vintrel::avx2 namespace: such a symbol (an inline function or a
# template instance shared with SSE2 path code) could be merged by the linker
# into the SSE2 path. DW.ref.__gxx_personality_v0 is not code: it is the
# shared data word that points at the C++ runtime's unwinding routine, which
# the address sanitizer's cleanup regions make the compiler emit.
status=0
checked=0
for obj in $(echo "$1" | tr ';' ' '); do
  case "$obj" in *_avx2.cpp.o) ;; *) continue ;; esac
  checked=$((checked + 1))
  global=$(nm -C --defined-only "$obj" | awk '$2 ~ /^[TWVuDBR]$/ { $1 = ""; $2 = ""; sub(/^ +/, ""); print }' |
           grep -v -E '^vintrel::avx2::' | grep -v -x 'DW.ref.__gxx_personality_v0')
  if [ -n "$global" ]; then
    echo "$obj defines global symbols outside vintrel::avx2:"
    echo "$global"
    status=1
  fi
done
[ "$checked" -gt 0 ] || { echo "no AVX2 objects found"; exit 1; }
echo "$checked AVX2 objects checked"
exit $status
