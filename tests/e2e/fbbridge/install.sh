#!/usr/bin/env bash
# Copies the bridge into a Wine prefix as fbclient.dll, into the folder a
# 32-bit process loads system DLLs from (syswow64 in a 64-bit prefix,
# system32 in a 32-bit one). WINEDLLPATH is not enough: LoadLibrary then
# fails with error 126.
#   tests/e2e/fbbridge/install.sh WINEPREFIX OUTDIR
set -euo pipefail
PREFIX="${1:?usage: install.sh WINEPREFIX OUTDIR}"
OUT="${2:?usage: install.sh WINEPREFIX OUTDIR}"
SRC="$OUT/fbclient.dll.so"
[ -f "$SRC" ] || { echo "fbbridge: $SRC not built; run tests/e2e/fbbridge/build.sh $OUT" >&2; exit 1; }
WIN="$PREFIX/drive_c/windows"
if [ -d "$WIN/syswow64" ]; then
  DEST="$WIN/syswow64"
elif [ -d "$WIN/system32" ]; then
  DEST="$WIN/system32"
else
  echo "fbbridge: $PREFIX is not an initialised Wine prefix (run wineboot -i first)" >&2
  exit 1
fi
cp -f "$SRC" "$DEST/fbclient.dll"
echo "fbbridge: installed $DEST/fbclient.dll"
