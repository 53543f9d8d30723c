#!/usr/bin/env bash
# Self-test of the Wine bridge to the Linux Firebird client: builds it,
# starts a private Firebird server and a throw-away Wine prefix, and runs
# fbsmoke.exe under Wine against a WIN1252 database. Stops its server and
# its own wineserver on the way out. Prints "N passed, M failed".
#   tests/e2e/fbbridge/selftest.sh [WORKDIR]   (default build/fbbridge-selftest)
set -uo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/../../.." && pwd)"
WORK="${1:-$ROOT/build/fbbridge-selftest}"
mkdir -p "$WORK"
WORK="$(cd "$WORK" && pwd)"
OUT="$WORK/out"
FBDIR="$WORK/fb"

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "ok - $1"; }
fail() { failed=$((failed + 1)); echo "not ok - $1${2:+: $2}"; }
finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
  exit $?
}

for tool in wine wineboot wineserver isql-fb; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    case "$tool" in isql-fb) pkg=firebird3.0-utils;; *) pkg=wine32;; esac
    fail "tool $tool" "missing; install the package $pkg"
    finish
  fi
done

if "$HERE/build.sh" "$OUT" >"$WORK/build.log" 2>&1; then
  pass "build"
else
  fail "build" "see $WORK/build.log"; tail -5 "$WORK/build.log"; finish
fi

export WINEPREFIX="$WORK/prefix"
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# An X display is not needed for a console program; never use the caller's.
unset DISPLAY WAYLAND_DISPLAY
# The Linux client must use its own configuration, not a private server's root.
unset FIREBIRD FIREBIRD_LOCK FIREBIRD_TMP ISC_USER ISC_PASSWORD

cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  "$ROOT/tests/fbserver.sh" stop "$FBDIR" >/dev/null 2>&1 || true
}
trap cleanup EXIT

# A prefix made by another Wine version or architecture is rebuilt.
if [ -f "$WINEPREFIX/system.reg" ] && [ ! -d "$WINEPREFIX/drive_c/windows/system32" ]; then
  rm -rf "$WINEPREFIX"
fi
if wineboot -i >"$WORK/wineboot.log" 2>&1 && wineserver -w; then
  pass "wine prefix"
else
  fail "wine prefix" "see $WORK/wineboot.log"; finish
fi

if "$HERE/install.sh" "$WINEPREFIX" "$OUT" >"$WORK/install.log" 2>&1; then
  pass "install"
else
  fail "install" "$(cat "$WORK/install.log")"; finish
fi

if ! "$ROOT/tests/fbserver.sh" start "$FBDIR" >"$WORK/fbserver.log" 2>&1; then
  fail "firebird server" "see $WORK/fbserver.log"; finish
fi
# shellcheck disable=SC1091
source "$FBDIR/env"
DBFILE="$CARVINA_FB_DBDIR/smoke.fdb"
DB="$CARVINA_FB_HOST/$CARVINA_FB_PORT:$DBFILE"
rm -f "$DBFILE"
if isql-fb -q >"$WORK/create.log" 2>&1 <<SQL
CREATE DATABASE '$DB' USER '$CARVINA_FB_USER' PASSWORD '$CARVINA_FB_PASSWORD' DEFAULT CHARACTER SET WIN1252;
QUIT;
SQL
then
  pass "create database"
else
  fail "create database" "see $WORK/create.log"; finish
fi

today_before="$(date +%F)"
FBSMOKE_PASSWORD="$CARVINA_FB_PASSWORD" wine "$OUT/fbsmoke.exe" "$DB" "$CARVINA_FB_USER" \
  >"$WORK/smoke.out" 2>"$WORK/smoke.err"
rc=$?
today_after="$(date +%F)"
tr -d '\r' <"$WORK/smoke.out" >"$WORK/smoke.txt"
sed 's/^/  | /' "$WORK/smoke.txt"
value() { sed -n "s/^$1=//p" "$WORK/smoke.txt" | head -1; }

if [ "$rc" -eq 0 ]; then pass "smoke exit status"; else fail "smoke exit status" "$rc, see $WORK/smoke.err"; fi
[ "$(value LOADED)" = fbclient.dll ] && pass "LoadLibrary and every entry" || fail "LoadLibrary and every entry"
[ "$(value VAX)" = 513 ] && pass "isc_vax_integer" || fail "isc_vax_integer" "$(value VAX)"
[ "$(value PORTABLE)" = 8589934593 ] && pass "isc_portable_integer (64-bit result)" || fail "isc_portable_integer (64-bit result)" "$(value PORTABLE)"
[ "$(value ATTACHED)" = yes ] && pass "attach with WIN1252" || fail "attach with WIN1252" "$(value MESSAGE)"
if [ "$(value BADSQL_SQLCODE)" = -204 ] && grep -q '^BADSQL_MESSAGE=.*NO_SUCH_TABLE_X' "$WORK/smoke.txt"; then
  pass "error status vector, sqlcode and message"
else
  fail "error status vector, sqlcode and message" "$(value BADSQL_SQLCODE)"
fi
d="$(value DATE)"
if [ -n "$d" ] && { [ "$d" = "$today_before" ] || [ "$d" = "$today_after" ]; }; then
  pass "CURRENT_DATE decoded"
else
  fail "CURRENT_DATE decoded" "got '$d', today is $today_after"
fi
[ "$(value DATE_ROUNDTRIP)" = same ] && pass "date encode round trip" || fail "date encode round trip"
# Character set 53 is WIN1252; the bytes are Á and É in that code page.
if [ "$(value CHARSET)" = 53 ] && [ "$(value TEXT_LEN)" = 2 ] && [ "$(value TEXT_HEX)" = C1C9 ]; then
  pass "WIN1252 text"
else
  fail "WIN1252 text" "charset $(value CHARSET), bytes $(value TEXT_HEX)"
fi
[ "$(value DETACHED)" = yes ] && pass "commit and detach" || fail "commit and detach"
if grep -qF -- "$CARVINA_FB_PASSWORD" "$WORK/smoke.out" "$WORK/smoke.err"; then
  fail "password never printed"
else
  pass "password never printed"
fi
finish
