#!/usr/bin/env bash
# ./run demo [multitier|direct]: the module in the demo host under Wine,
# against a seeded demo database of a private Firebird server.
#
#   multitier (default)  every statement goes through xir-webserver on loopback
#   direct               straight to Firebird through the Wine bridge to the
#                        Linux Firebird client
#
# With a display ($DISPLAY) the host opens there and the demo runs until the
# host is closed or Ctrl+C. Without one it runs on a private Xvfb, waits for
# the window, saves a screenshot, prints its path and stops.
# Everything it starts (Firebird, the web server, Xvfb, the host, the
# prefix's wineserver) is stopped on the way out. Works under build/demo/.
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
MODE="${1:-multitier}"
case "$MODE" in
  multitier | direct) ;;
  *) echo "usage: ./run demo [multitier|direct]" >&2; exit 2 ;;
esac
DEMO="$ROOT/build/demo"
WIN32="${CARVINA_WIN32_BIN:-$ROOT/build/win32}"
NATIVE="${CARVINA_BIN:-$ROOT/build/native/bin}"
APP="$DEMO/app"
TIMEOUT="${CARVINA_DEMO_TIMEOUT:-120}"
mkdir -p "$DEMO"

export WINEPREFIX="$DEMO/prefix"
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# Command-line texts reach Wine as UTF-8; the prefix runs in Brazilian
# regional settings (below) when the locale can be made.
export LC_ALL=C.UTF-8

say() { echo "demo: $*"; }
die() { echo "demo: $*" >&2; exit 1; }

XVFB_PID="" WS_PID="" HOST_PID="" FB_STARTED=0 PREFIX_USED=0
cleanup() {
  if [ -n "$HOST_PID" ] && kill -0 "$HOST_PID" 2>/dev/null; then kill "$HOST_PID" 2>/dev/null; fi
  if [ $PREFIX_USED = 1 ]; then wineserver -k >/dev/null 2>&1; fi
  if [ -n "$WS_PID" ]; then kill "$WS_PID" 2>/dev/null; wait "$WS_PID" 2>/dev/null; fi
  if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2>/dev/null; wait "$XVFB_PID" 2>/dev/null; fi
  if [ $FB_STARTED = 1 ]; then "$ROOT/tests/fbserver.sh" stop "$DEMO/fb" >/dev/null 2>&1; fi
}
trap cleanup EXIT
trap 'echo; say "stopping"; exit 130' INT TERM

# --- build if needed ---------------------------------------------------------
# The build is incremental: nothing is made again when nothing changed.
have_all() {
  local f
  for f in "$WIN32/Carvina.dll" "$WIN32/demo-host.exe" "$WIN32/host-ctl.exe" \
    "$NATIVE/xir-seed" "$NATIVE/xir-webserver"; do
    [ -e "$f" ] || return 1
  done
}
if [ "${CARVINA_DEMO_NO_BUILD:-}" != 1 ]; then
  say "building what is out of date (./run build; the first build takes a few minutes)"
  CARVINA_NO_ASAN=1 "$ROOT/run" build 2>&1 | tee "$DEMO/build.log" | "$ROOT/tools/build_progress.sh" "demo: "
  if [ "${PIPESTATUS[0]}" != 0 ]; then
    have_all || die "the build failed, see $DEMO/build.log"
    say "the build failed (see $DEMO/build.log); going on with the programs already built"
  fi
fi
have_all || die "the programs are not built; run ./run build"
for tool in wine wineboot wineserver isql-fb; do
  command -v "$tool" >/dev/null 2>&1 || die "$tool is missing; run ./run setup"
done

# --- Firebird and the demo database -----------------------------------------
say "starting a private Firebird server"
"$ROOT/tests/fbserver.sh" start "$DEMO/fb" >"$DEMO/fbserver.log" 2>&1 ||
  die "Firebird did not start, see $DEMO/fbserver.log"
FB_STARTED=1
# shellcheck disable=SC1091
source "$DEMO/fb/env"
DB="$CARVINA_FB_HOST/$CARVINA_FB_PORT:$CARVINA_FB_DBDIR/demo.fdb"
say "seeding $DB with 2000 customers"
ISC_USER="$CARVINA_FB_USER" ISC_PASSWORD="$CARVINA_FB_PASSWORD" \
  "$NATIVE/xir-seed" --database "$DB" --customers 2000 --replace --quiet >"$DEMO/seed.log" 2>&1 ||
  die "seeding failed, see $DEMO/seed.log"

# --- the web server (multi-tier mode only) ---------------------------------------
if [ "$MODE" = multitier ]; then
  # shellcheck source=../tests/lib/webserver.sh
  source "$ROOT/tests/lib/webserver.sh"
  start_xir_webserver "$NATIVE/xir-webserver" "$DEMO/webserver.log" || true
  [ -n "$WS_PID" ] || die "xir-webserver did not start, see $DEMO/webserver.log"
  say "xir-webserver on http://127.0.0.1:$WS_PORT (log $DEMO/webserver.log)"
fi

# --- X ---------------------------------------------------------------------------
if [ -z "${DISPLAY:-}" ]; then
  exec 3>"$DEMO/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$DEMO/xvfb.log" 2>&1 &
  XVFB_PID=$!
  exec 3>&-
  for _ in $(seq 1 100); do [ -s "$DEMO/display" ] && break; sleep 0.1; done
  [ -s "$DEMO/display" ] || die "Xvfb did not start, see $DEMO/xvfb.log"
  export DISPLAY=":$(head -1 "$DEMO/display")"
  say "no display: running on a private Xvfb ($DISPLAY)"
fi

# --- the Wine prefix ---------------------------------------------------------
# shellcheck source=../tests/lib/wine_prefix.sh
source "$ROOT/tests/lib/wine_prefix.sh"
if wine_locale_pt_br "$ROOT/build/locale"; then
  say "Wine in Brazilian regional settings (pt-BR)"
else
  say "the pt_BR locale could not be made (see $ROOT/build/locale/localedef.log); Wine runs in C.UTF-8"
fi
PREFIX_USED=1
if [ ! -d "$WINEPREFIX/drive_c/windows/system32" ]; then
  say "making the Wine prefix $WINEPREFIX"
  rm -rf "$WINEPREFIX"
  wineboot -i >"$DEMO/wineboot.log" 2>&1 || die "wineboot failed, see $DEMO/wineboot.log"
fi
wine_system_fonts "$WINEPREFIX"
wineserver -p
# Without a window manager (our Xvfb) Wine draws the title bars itself and
# manages the windows itself, so that no close waits for a window manager
# that is not there. A display of the user's has one.
decorated=Y managed=Y
if [ -n "$XVFB_PID" ]; then decorated=N managed=N; fi
cat >"$DEMO/fonts.reg" <<EOF
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"Arial"="Liberation Sans"
"Courier New"="Liberation Mono"
"Times New Roman"="Liberation Serif"

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Decorated"="$decorated"
"Managed"="$managed"
EOF
wine regedit /S "$(winepath -w "$DEMO/fonts.reg" 2>/dev/null)" >/dev/null 2>&1
if [ "$MODE" = direct ]; then
  "$ROOT/tests/e2e/fbbridge/build.sh" "$DEMO/fbbridge" >"$DEMO/fbbridge.log" 2>&1 &&
    "$ROOT/tests/e2e/fbbridge/install.sh" "$WINEPREFIX" "$DEMO/fbbridge" >>"$DEMO/fbbridge.log" 2>&1 ||
    die "the Firebird bridge for direct mode failed, see $DEMO/fbbridge.log"
fi

# The settings file the module reads when it connects.
INI="$WINEPREFIX/drive_c/XIR/Bin/XIR.ini"
mkdir -p "$(dirname "$INI")"
if [ "$MODE" = multitier ]; then
  printf '[General]\r\nWebServerActive=1\r\nURLBase=http://127.0.0.1:%s\r\nWebServerShowWait=1\r\nProxyEnabled=0\r\n' \
    "$WS_PORT" >"$INI"
else
  printf '[General]\r\nWebServerActive=0\r\n' >"$INI"
fi

# --- the host ------------------------------------------------------------------
rm -rf "$APP"
mkdir -p "$APP"
cp "$WIN32/Carvina.dll" "$WIN32/demo-host.exe" "$WIN32/host-ctl.exe" "$APP/"
LOG="$DEMO/host.log"
: >"$LOG"
say "opening the module in $MODE mode"
# The password travels in the environment, never on a command line.
(cd "$APP" && export CARVINA_HOST_PASSWORD="$CARVINA_FB_PASSWORD" &&
  exec wine demo-host.exe --db "$DB" --user "$CARVINA_FB_USER" \
    --password-env CARVINA_HOST_PASSWORD --caption "Clientes Por Cidade ($MODE)" --id 1 --open \
    --log "$(winepath -w "$LOG" 2>/dev/null)") >"$DEMO/host.stderr" 2>&1 &
HOST_PID=$!
ctl() { (cd "$APP" && timeout 30 wine host-ctl.exe "$@") 2>/dev/null | tr -d '\r'; }

if [ -z "$XVFB_PID" ]; then
  say "the demo host is on $DISPLAY; close it (Janela > Sair) or press Ctrl+C to stop"
  wait "$HOST_PID"
  HOST_PID=""
  say "the host has exited; stopping"
  exit 0
fi

# No display of the user's: wait for the tabs (or a notice), then a picture.
deadline=$((SECONDS + TIMEOUT))
state=""
while [ $SECONDS -lt $deadline ]; do
  kill -0 "$HOST_PID" 2>/dev/null || break
  if [ "$(ctl tabs Grupo1)" = $'0\tCidades\tIndividual\tRota' ] &&
    [ "$(ctl find Grupo1 | cut -f2)" = visible ]; then
    state=up
    break
  fi
  box="$(ctl dialog)"
  if [ -n "$box" ]; then state="box: $box"; break; fi
  sleep 0.3
done
SHOT="$DEMO/demo-$MODE.png"
if [ "$state" = up ]; then
  # A search, so that the picture shows rows from the database.
  ctl type Edit1 "são" >/dev/null
  ctl key Edit1 13 >/dev/null
  for _ in $(seq 1 50); do [ -z "$(ctl text Edit1)" ] && break; sleep 0.2; done
  sleep 0.5
fi
import -display "$DISPLAY" -window root "$SHOT" 2>/dev/null || die "no screenshot"
case "$state" in
  up) say "the window is up; screenshot: $SHOT" ;;
  "") die "the window did not come up in ${TIMEOUT}s; screenshot: $SHOT, log: $LOG" ;;
  *) die "the module showed a box ($state); screenshot: $SHOT" ;;
esac
echo "$SHOT"
