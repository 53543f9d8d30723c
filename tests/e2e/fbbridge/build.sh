#!/usr/bin/env bash
# Builds the test-only Wine bridge OUTDIR/fbclient.dll.so and the smoke
# program OUTDIR/fbsmoke.exe.
#   tests/e2e/fbbridge/build.sh OUTDIR
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
OUT="${1:?usage: build.sh OUTDIR}"
mkdir -p "$OUT"
OUT="$(cd "$OUT" && pwd)"

need() {  # need TOOL-OR-FILE PACKAGE
  if [[ "$1" == /* ]]; then [ -e "$1" ] && return 0
  else command -v "$1" >/dev/null 2>&1 && return 0; fi
  echo "fbbridge: $1 is missing; install the package $2" >&2
  exit 1
}
WINEGCC="$(command -v winegcc-stable || command -v winegcc || true)"
[ -n "$WINEGCC" ] || { echo "fbbridge: winegcc is missing; install wine32-tools" >&2; exit 1; }
need /usr/include/wine/wine/windows/windef.h libwine-dev:i386
need /usr/lib/i386-linux-gnu/wine/i386-unix libwine-dev:i386
need /usr/include/ibase.h firebird-dev
need /usr/lib/i386-linux-gnu/libfbclient.so.2 libfbclient2:i386
need /usr/lib/gcc/x86_64-linux-gnu/12/32/crtbegin.o gcc-multilib
need i686-w64-mingw32-gcc gcc-mingw-w64-i686

# Rebuild only when a source is newer than its output.
stale() {  # stale OUTPUT SOURCES...
  local out="$1"; shift
  [ -e "$out" ] || return 0
  local s; for s in "$@"; do [ "$s" -nt "$out" ] && return 0; done
  return 1
}

if stale "$OUT/fbclient.dll.so" "$HERE/fbbridge.c" "$HERE/fbclient.spec" "$HERE/build.sh"; then
  "$WINEGCC" -m32 -shared -O2 -Wall -Wno-unused-local-typedefs -Wno-deprecated-declarations \
    -o "$OUT/fbclient.dll.so" "$HERE/fbclient.spec" "$HERE/fbbridge.c" -ldl
fi
if stale "$OUT/fbsmoke.exe" "$HERE/smoke.c" "$HERE/build.sh"; then
  # Only ibase.h of the Linux headers: the rest of /usr/include is not mingw's.
  mkdir -p "$OUT/include"
  cp /usr/include/ibase.h "$OUT/include/ibase.h"
  i686-w64-mingw32-gcc -O2 -Wall -I "$OUT/include" "$HERE/smoke.c" \
    -o "$OUT/fbsmoke.exe"
fi
echo "fbbridge: built $OUT/fbclient.dll.so and $OUT/fbsmoke.exe"
