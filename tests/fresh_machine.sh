#!/usr/bin/env bash
# ./run COMMAND... as on a fresh machine where none of the project's Debian
# packages is installed: a dpkg-query first on PATH reports every package
# missing. The command must then ask apt-get for all of them (for real: on
# a machine that has them apt-get changes nothing) and go on to do its work.
#   tests/fresh_machine.sh demo direct
#   tests/fresh_machine.sh test
# Prints "ok - ..." / "not ok - ..." lines; exits 1 on a failure. The
# command's output goes to build/fresh-machine/COMMAND.log.
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="$ROOT/build/fresh-machine"
mkdir -p "$OUT/bin"
[ $# -gt 0 ] || { echo "usage: tests/fresh_machine.sh COMMAND [ARGS...]" >&2; exit 2; }

cat >"$OUT/bin/dpkg-query" <<'SHIM'
#!/bin/sh
# Nothing is installed.
exit 1
SHIM
chmod +x "$OUT/bin/dpkg-query"

# Every package of the run script's lists.
expected="$(bash -c 'source <(sed -n "/^PKGS_NATIVE=(/,/^PKGS_CHECK=(.*)$/p" "$1")
  echo "${PKGS_NATIVE[@]}" "${PKGS_WIN32[@]}" "${PKGS_WINE[@]}" "${PKGS_CHECK[@]}"' _ "$ROOT/run")"

log="$OUT/$1.log"
PATH="$OUT/bin:$PATH" "$ROOT/run" "$@" 2>&1 | tee "$log"
rc=${PIPESTATUS[0]}

failed=0
asked="$(sed -n 's/^run: installing [0-9]* missing packages: //p' "$log" | head -1)"
if [ -n "$asked" ] && [ "$asked" = "$expected" ]; then
  echo "ok - ./run $* asked apt-get for every package of the lists ($(wc -w <<<"$asked"))"
else
  echo "not ok - ./run $* asked apt-get for every package of the lists: asked \"$asked\""
  failed=1
fi
if grep -q '^run: packages installed$' "$log"; then
  echo "ok - apt-get installed them"
else
  echo "not ok - apt-get installed them (see $log)"
  failed=1
fi
if [ "$rc" = 0 ]; then
  echo "ok - ./run $* then did its work (exit 0)"
else
  echo "not ok - ./run $* then did its work: exit $rc (see $log)"
  failed=1
fi
exit $failed
