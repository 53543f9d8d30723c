#!/usr/bin/env bash
# End-to-end tests of the real Carvina.dll under Wine, on a virtual X display.
#
# Makes a Wine prefix of its own for the run (build/e2e/prefix, 32-bit),
# starts Xvfb on a free display, checks the DLL's binary interface, runs the
# calling-convention test and then drives demo-host.exe through host-ctl.exe,
# reading what happened from the host's log and from the module's controls.
# The module works on a seeded database of a real Firebird server, in
# multi-tier mode through a real xir-webserver on loopback and in direct
# mode through the Wine bridge to the Linux Firebird client (cases.sh).
# Screenshots go to build/e2e/. Stops the wineserver of its prefix, its
# Xvfb, its web server and (if it started one) its Firebird server on the
# way out, also when a test fails. Prints "N passed, M failed"; exits 1 on
# a failure.
#
# Environment:
#   CARVINA_WIN32_BIN   where Carvina.dll and the host programs are
#                       (default build/win32)
#   CARVINA_BIN         where xir-seed and xir-webserver are
#                       (default build/native/bin)
#   CARVINA_FB_*        a running Firebird server (tests/fbserver.sh env);
#                       without them the run starts its own
#   CARVINA_E2E_OUT     the run's folder (default build/e2e)
#   CARVINA_E2E_MODES   which modes the module cases run in
#                       (default "multitier direct")
#   CARVINA_E2E_TIMEOUT seconds to wait for any one event (default 60)
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BIN="${CARVINA_WIN32_BIN:-$ROOT/build/win32}"
NATIVE="${CARVINA_BIN:-$ROOT/build/native/bin}"
OUT="${CARVINA_E2E_OUT:-$ROOT/build/e2e}"
mkdir -p "$OUT"
OUT="$(cd "$OUT" && pwd)"
APP="$OUT/app/Filial São João"
TIMEOUT="${CARVINA_E2E_TIMEOUT:-60}"
MODES="${CARVINA_E2E_MODES:-multitier direct}"
# The multi-tier cases run once per form of the web server's packets.
PACKET_FORMATS="${CARVINA_E2E_PACKET_FORMATS:-xml binary}"

export WINEPREFIX="$OUT/prefix"
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# Command-line texts reach Wine as UTF-8.
export LC_ALL=C.UTF-8

passed=0
failed=0
# ROUND names the packet form of a multi-tier round in results and pictures.
ROUND=""
pass() { passed=$((passed + 1)); echo "ok - ${ROUND:+[$ROUND packets] }$1"; }
fail() { failed=$((failed + 1)); echo "not ok - ${ROUND:+[$ROUND packets] }$1${2:+: $2}"; }
check() {  # check NAME COMMAND...
  local name="$1"; shift
  if "$@"; then pass "$name"; else fail "$name"; fi
}

XVFB_PID=""
HOST_PID=""
WS_PID=""
FB_OWN=""
cleanup() {
  if [ -n "$HOST_PID" ] && kill -0 "$HOST_PID" 2>/dev/null; then kill "$HOST_PID" 2>/dev/null; fi
  if [ -d "$WINEPREFIX" ]; then wineserver -k >/dev/null 2>&1; fi
  if [ -n "$XVFB_PID" ]; then
    kill "$XVFB_PID" 2>/dev/null
    wait "$XVFB_PID" 2>/dev/null
  fi
  if [ -n "$WS_PID" ]; then
    kill "$WS_PID" 2>/dev/null
    wait "$WS_PID" 2>/dev/null
  fi
  if [ -n "$FB_OWN" ]; then "$ROOT/tests/fbserver.sh" stop "$FB_OWN" >/dev/null 2>&1; fi
  if declare -F http_cleanup >/dev/null; then http_cleanup; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# --- the binaries ----------------------------------------------------------
PROGRAMS=(Carvina.dll demo-host.exe host-ctl.exe convention-test.exe error-log-check.exe preview-check.exe ui-smoke.exe)
PROGRAMS+=(report-ink-check.exe)
PROGRAMS+=(grid-scroll-check.exe)
for f in "${PROGRAMS[@]}"; do
  if [ ! -f "$BIN/$f" ]; then
    echo "e2e: $BIN/$f is missing (build the win32 configuration first)" >&2
    exit 1
  fi
done

for f in xir-seed xir-webserver; do
  if [ ! -x "$NATIVE/$f" ]; then
    echo "e2e: $NATIVE/$f is missing (build the native configuration first)" >&2
    exit 1
  fi
done

while read -r line; do
  case "$line" in
    "ok - "*) pass "${line#ok - }" ;;
    "not ok - "*) fail "${line#not ok - }" ;;
  esac
done < <("$ROOT/tests/e2e/check_dll.sh" "$BIN/Carvina.dll")

# Only this run's pictures.
rm -f "$OUT"/*.png

# The host's folder is where the error log goes: a copy of our own, whose
# name is not ASCII, as host folders often are not.
rm -rf "$OUT/app"
mkdir -p "$APP"
cp "${PROGRAMS[@]/#/$BIN/}" "$APP/"

# --- the database and the web server -----------------------------------------
# A server of our own unless the caller runs one (tests/run-tests.sh does).
if [ -z "${CARVINA_FB_HOST:-}" ]; then
  if ! "$ROOT/tests/fbserver.sh" start "$OUT/fb" >"$OUT/fbserver.log" 2>&1; then
    echo "e2e: the Firebird server did not start, see $OUT/fbserver.log" >&2
    exit 1
  fi
  FB_OWN="$OUT/fb"
  # shellcheck disable=SC1091
  source "$OUT/fb/env"
fi
# One database for both modes: the web server attaches to the same name the
# bridge does.
E2E_DB="$CARVINA_FB_HOST/$CARVINA_FB_PORT:$CARVINA_FB_DBDIR/e2e.fdb"
DB="$E2E_DB"
DBUSER="$CARVINA_FB_USER"
DBPASS="$CARVINA_FB_PASSWORD"
seed_db() {
  ISC_USER="$CARVINA_FB_USER" ISC_PASSWORD="$CARVINA_FB_PASSWORD" \
    "$NATIVE/xir-seed" --database "$E2E_DB" --customers 300 --replace --quiet >"$OUT/seed.log" 2>&1
}
if ! seed_db; then
  echo "e2e: seeding $E2E_DB failed, see $OUT/seed.log" >&2
  exit 1
fi

# shellcheck source=../lib/webserver.sh
source "$ROOT/tests/lib/webserver.sh"
start_xir_webserver "$NATIVE/xir-webserver" "$OUT/webserver.log" || true
if [ -z "$WS_PID" ]; then
  echo "e2e: xir-webserver did not start, see $OUT/webserver.log" >&2
  exit 1
fi
echo "# web server 127.0.0.1:$WS_PORT, database $E2E_DB"

# The Wine bridge to the Linux Firebird client, for direct mode.
BRIDGE_OK=0
if "$ROOT/tests/e2e/fbbridge/build.sh" "$OUT/fbbridge" >"$OUT/fbbridge.log" 2>&1; then
  BRIDGE_OK=1
fi

# --- Wine and X ------------------------------------------------------------
# X first: the Wine desktop that wineboot starts needs a display.
exec 3>"$OUT/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$OUT/xvfb.log" 2>&1 &
XVFB_PID=$!
exec 3>&-
for _ in $(seq 1 100); do
  [ -s "$OUT/display" ] && break
  sleep 0.1
done
if [ ! -s "$OUT/display" ]; then
  echo "e2e: Xvfb did not start, see $OUT/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(head -1 "$OUT/display")"
echo "# display $DISPLAY"

if [ -d "$WINEPREFIX" ]; then wineserver -k >/dev/null 2>&1; fi
rm -rf "$WINEPREFIX"
# The users' regional settings: pt-BR.
# shellcheck source=../lib/wine_prefix.sh
source "$ROOT/tests/lib/wine_prefix.sh"
wine_locale_pt_br "$ROOT/build/locale" ||
  echo "# the pt_BR locale could not be made (see $ROOT/build/locale/localedef.log): C.UTF-8"
echo "# wine prefix $WINEPREFIX ($(wine --version), ${LC_MESSAGES:-C.UTF-8})"
if ! wineboot -i >"$OUT/wineboot.log" 2>&1; then
  echo "e2e: wineboot failed (is wine32 installed?), see $OUT/wineboot.log" >&2
  exit 1
fi
wine_system_fonts "$WINEPREFIX"
# One wineserver for the whole run, instead of one per program.
wineserver -p
cat >"$OUT/fonts.reg" <<'EOF'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"Arial"="Liberation Sans"
"Courier New"="Liberation Mono"
"Times New Roman"="Liberation Serif"

; No window manager on Xvfb: Wine draws the title bars, so that the
; screenshots show them, and manages the windows itself, so that no close
; waits for a window manager.
[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Decorated"="N"
"Managed"="N"
EOF
wine regedit /S "$(winepath -w "$OUT/fonts.reg" 2>/dev/null)" >/dev/null 2>&1

shot() { import -display "$DISPLAY" -window root "$OUT/${ROUND:+$ROUND-}$1.png" 2>/dev/null; }

# The settings file the module reads at every connect.
INI="$WINEPREFIX/drive_c/XIR/Bin/XIR.ini"
settings_multitier() {
  mkdir -p "$(dirname "$INI")"
  printf '[General]\r\nWebServerActive=1\r\nURLBase=http://127.0.0.1:%s\r\nWebServerShowWait=0\r\nProxyEnabled=0\r\n' \
    "$WS_PORT" >"$INI"
}
settings_direct() {
  mkdir -p "$(dirname "$INI")"
  printf '[General]\r\nWebServerActive=0\r\nURLBase=http://127.0.0.1:%s\r\n' "$WS_PORT" >"$INI"
}
settings_none() { rm -f "$INI"; }
# The convention test opens the module with a database that does not exist:
# no settings file and no Firebird client yet, so that nothing is looked up
# on the network and each start-up fails with the one notice it expects.
settings_none

# --- the calling convention --------------------------------------------------
# run_listed PREFIX LOG PROGRAM ARGS...: a Windows test program in the app
# folder whose "ok - " / "not ok - " lines become results here.
run_listed() {
  local prefix="$1" log="$2" line rc; shift 2
  (cd "$APP" && timeout 300 wine "$@") >"$log" 2>&1
  rc=$?
  while read -r line; do
    line="${line%$'\r'}"
    case "$line" in
      "ok - "*) pass "$prefix${line#ok - }" ;;
      "not ok - "*) fail "$prefix${line#not ok - }" ;;
    esac
  done <"$log"
  if [ $rc -ne 0 ] && ! grep -q '^not ok' "$log"; then
    fail "$prefix$1 ran to its end" "exit $rc, see $log"
  fi
}

run_listed "convention: " "$OUT/convention-test.log" convention-test.exe Carvina.dll
# shellcheck source=tests/e2e/settings.sh
source "$ROOT/tests/e2e/settings.sh" && settings_startup_log_checks
run_listed "error log: " "$OUT/error-log-check.log" error-log-check.exe
run_listed "preview: " "$OUT/preview-check.log" preview-check.exe
run_listed "report ink: " "$OUT/report-ink-check.log" report-ink-check.exe
run_listed "controls: " "$OUT/ui-smoke.log" ui-smoke.exe
# shellcheck source=tests/e2e/http.sh
source "$ROOT/tests/e2e/http.sh"
http_checks
run_listed "grid: " "$OUT/grid-scroll-check.log" grid-scroll-check.exe

if [ $BRIDGE_OK = 1 ] &&
  "$ROOT/tests/e2e/fbbridge/install.sh" "$WINEPREFIX" "$OUT/fbbridge" >>"$OUT/fbbridge.log" 2>&1; then
  pass "the Firebird bridge builds and goes into the prefix"
else
  BRIDGE_OK=0
  fail "the Firebird bridge builds and goes into the prefix" "see $OUT/fbbridge.log"
fi

# From here on the module works in multi-tier mode unless a case says otherwise.
settings_multitier
# A host that exports neither SetLibOpen nor ResetLibOpen.
CARVINA_HOST_PASSWORD="$DBPASS" run_listed "" "$OUT/bare-host.log" host-ctl.exe bare Carvina.dll "$DB" "$DBUSER"

# --- the demo host -----------------------------------------------------------
LOG=""
ctl() { (cd "$APP" && timeout 60 wine host-ctl.exe "$@"); }

# Line count of the log: events are looked for after a mark.
mark() { wc -l <"$LOG" 2>/dev/null || echo 0; }

# wait_for MARK TEXT: the first line after MARK holding TEXT, waiting for it.
wait_for() {
  local from="$1" text="$2" deadline=$((SECONDS + TIMEOUT)) line
  while [ $SECONDS -lt $deadline ]; do
    line="$(tail -n +"$((from + 1))" "$LOG" 2>/dev/null | grep -F -m1 -- "$text")"
    if [ -n "$line" ]; then
      printf '%s\n' "$line"
      return 0
    fi
    if [ -n "$HOST_PID" ] && ! kill -0 "$HOST_PID" 2>/dev/null; then return 1; fi
    sleep 0.2
  done
  return 1
}

# expect NAME MARK TEXT: a test that TEXT shows up after MARK.
expect() {
  if wait_for "$2" "$3" >/dev/null; then pass "$1"; else fail "$1" "no \"$3\" in $LOG"; fi
}

# The message boxes, as "title<TAB>text" lines without CRs (a text of
# several lines stays together, its line breaks as "|").
box_now() { ctl dialog 2>/dev/null | tr -d '\r' | paste -sd '|'; }

# boxes_until MARK TEXT [SHOT]: answers every box with its first button until
# TEXT shows up in the log after MARK; prints the boxes, one a line. The
# first box is kept as screenshot SHOT.
boxes_until() {
  local from="$1" text="$2" shotname="${3:-}" deadline=$((SECONDS + TIMEOUT)) b
  while [ $SECONDS -lt $deadline ]; do
    b="$(box_now)"
    if [ -n "$b" ]; then
      if [ -n "$shotname" ]; then shot "$shotname"; shotname=""; fi
      printf '%s\n' "$b"
      ctl dialog press >/dev/null
      continue
    fi
    if tail -n +"$((from + 1))" "$LOG" 2>/dev/null | grep -qF -- "$text"; then
      # A box shown at the very end is still answered.
      b="$(box_now)"
      [ -z "$b" ] && return 0
      continue
    fi
    if [ -n "$HOST_PID" ] && ! kill -0 "$HOST_PID" 2>/dev/null; then return 1; fi
    sleep 0.2
  done
  return 1
}
count_boxes() { [ -z "$1" ] && echo 0 && return; grep -cxF -- "$2" <<<"$1"; }
first_box() { head -1 <<<"$1"; }
last_box() { tail -1 <<<"$1"; }

# Size of module window N in a "windows:" line, and the client size.
client_of() { sed -n 's/.*client=\([0-9]*x[0-9]*\).*/\1/p' <<<"$1"; }
window_of() { sed -n "s/.* W$2=\([0-9]*x[0-9]*\).*/\1/p" <<<"$1"; }

start_host() {  # start_host NAME ARGS...
  LOG="$OUT/$1.log"; shift
  rm -f "$LOG"
  : >"$LOG"
  # The password travels in the environment, never on a command line.
  (cd "$APP" && export CARVINA_HOST_PASSWORD="$DBPASS" &&
    exec wine demo-host.exe --db "$DB" --user "$DBUSER" --password-env CARVINA_HOST_PASSWORD \
      --log "$(winepath -w "$LOG" 2>/dev/null)" "$@") >"$LOG.stderr" 2>&1 &
  HOST_PID=$!
  wait_for 0 "host ready" >/dev/null
}

# open_host NAME CAPTION ID: a demo host of its own with module window ID
# open; on a failure a failed test under ${T}, the host stopped, status 1.
open_host() {
  local m
  if ! start_host "$1" --caption "$2" --id "$3"; then
    fail "${T:-}demo host starts" "see $LOG"
    return 1
  fi
  m=$(mark)
  ctl open "$3" >/dev/null
  if ! wait_for "$m" "CallProc $3: returned" >/dev/null; then
    fail "${T:-}the window opens" "$(box_now)"
    ctl dialog press >/dev/null
    stop_host
    return 1
  fi
}

stop_host() {
  local m
  m=$(mark)
  ctl quit >/dev/null
  if wait_for "$m" "host exit" >/dev/null; then
    wait "$HOST_PID" 2>/dev/null
  else
    kill "$HOST_PID" 2>/dev/null
  fi
  HOST_PID=""
}

CAPTION="Clientes Por Cidade - Filial São João"
if start_host demo-host --caption "$CAPTION" --id 7; then
  pass "demo host starts with the module loaded"
else
  fail "demo host starts with the module loaded" "see $LOG and $LOG.stderr"
fi

# The listing: the host asks the four questions at start.
expect "Description gives \"Clientes Por Cidade\"" 0 "Description: Clientes Por Cidade"
expect "Description replaces the text each time" 0 "Description again: same"
expect "Category gives \"Relatórios\"" 0 "Category: Relatórios"
expect "SelectIcon gives 18" 0 "SelectIcon: 18"
expect "CategoryIcon gives 8" 0 "CategoryIcon: 8"
m=$(mark)
ctl listing >/dev/null
expect "the listing can be asked again at any time" "$m" "CategoryIcon: 8"
shot host-menu

# CallProc: the window opens and the host hears its number.
m=$(mark)
ctl open 7 >/dev/null
if wait_for "$m" "CallProc 7: returned" >/dev/null; then
  pass "CallProc returns to the host"
  seq="$(tail -n +"$((m + 1))" "$LOG" | grep -E '^(CallProc 7|SetLibOpen|window created)' | tr '\n' '|')"
  if [ "$seq" = "CallProc 7: calling|window created W1|SetLibOpen 7|CallProc 7: returned|" ]; then
    pass "CallProc creates the window, then calls SetLibOpen with the host's number"
  else
    fail "CallProc creates the window, then calls SetLibOpen with the host's number" "$seq"
  fi
  line="$(wait_for "$m" "windows:")"
  if [[ "$line" == *"W1=$(client_of "$line"),visible,maximized,caption=\"$CAPTION\""* ]]; then
    pass "the module's window fills the host, visible, maximized, with the caption"
  else
    fail "the module's window fills the host, visible, maximized, with the caption" "$line"
  fi
else
  fail "CallProc returns to the host" "see $LOG"
fi
shot module-open

# Controls are found by a property of their own windows (control_names.h):
# the module adds no windows of its own to the host's tree for it.
got=""
for c in Edit1 ECodigo Button1 ListBox1 FlatSpeedButton3; do
  got+="$c:$(ctl children "$c" 2>&1 | tr -d '\r' | paste -sd,);"
done
[ "$got" = "Edit1:;ECodigo:;Button1:;ListBox1:;FlatSpeedButton3:;" ] &&
  pass "the controls' windows are found by name and have no child windows" ||
  fail "the controls' windows are found by name and have no child windows" "$got"

# NewPosition after the host was resized.
m=$(mark)
ctl resize 700 520 >/dev/null
wait_for "$m" "resize 700x520" >/dev/null
line="$(wait_for "$m" "windows:")"
if [ -n "$line" ] && [ "$(window_of "$line" 1)" = "$(client_of "$line")" ]; then
  pass "NewPosition fits the window to the resized host"
else
  fail "NewPosition fits the window to the resized host" "$line"
fi
shot module-resized

# A second CallProc: a second window; the newer one is what NewPosition
# moves and whose number both closes report.
m=$(mark)
ctl open 9 >/dev/null
expect "a second CallProc calls SetLibOpen with its number" "$m" "SetLibOpen 9"
expect "a second CallProc opens a second window" "$m" "window created W2"
wait_for "$m" "CallProc 9: returned" >/dev/null
m=$(mark)
ctl resize 820 600 >/dev/null
wait_for "$m" "resize 820x600" >/dev/null
line="$(wait_for "$m" "windows:")"
if [ -n "$line" ] && [ "$(window_of "$line" 2)" = "$(client_of "$line")" ] &&
  [ "$(window_of "$line" 1)" != "$(client_of "$line")" ]; then
  pass "NewPosition acts on the newer window only"
else
  fail "NewPosition acts on the newer window only" "$line"
fi
shot two-windows
# The second window was renamed once made: it is found by its new name.
line="$(ctl find FormPrincipal_1 2>&1 | tr -d '\r' | cut -f1,2)"
[ "$line" = $'CarvinaForm\tvisible' ] && pass "the second window is found by its own name FormPrincipal_1" ||
  fail "the second window is found by its own name FormPrincipal_1" "$line"
m=$(mark)
ctl close 1 >/dev/null
expect "closing the older window destroys it" "$m" "window destroyed W1"
# Its name goes with it; the newer window keeps its own.
line="$(ctl find FormPrincipal 2>&1 | tr -d '\r')|$(ctl find FormPrincipal_1 2>&1 | tr -d '\r' | cut -f1)"
[ "$line" = "host-ctl: no control FormPrincipal|CarvinaForm" ] &&
  pass "a destroyed window's name is no longer found" ||
  fail "a destroyed window's name is no longer found" "$line"
line="$(wait_for "$m" "ResetLibOpen")"
[ "$line" = "ResetLibOpen 9" ] && pass "closing the older window reports the newer number" ||
  fail "closing the older window reports the newer number" "$line"
m=$(mark)
ctl close 2 >/dev/null
expect "closing the newer window destroys it" "$m" "window destroyed W2"
line="$(wait_for "$m" "ResetLibOpen")"
[ "$line" = "ResetLibOpen 9" ] && pass "closing the newer window calls ResetLibOpen" ||
  fail "closing the newer window calls ResetLibOpen" "$line"
m=$(mark)
ctl resize 760 560 >/dev/null
line="$(wait_for "$m" "windows:")"
[ -n "$line" ] && [[ "$line" != *" W"* ]] && pass "NewPosition with no window open does nothing" ||
  fail "NewPosition with no window open does nothing" "$line"

# A start-up that fails (no database): the web server refuses the city
# query, which shows the server's message; then one notice; the window stays.
m=$(mark)
ctl open 11 nodb >/dev/null
boxes="$(boxes_until "$m" "CallProc 11: returned" startup-notice)"
if [ "$(count_boxes "$boxes" $'Informação\tMódulo iniciando com recursos limitados.')" = 1 ] &&
  [ "$(last_box "$boxes")" = $'Informação\tMódulo iniciando com recursos limitados.' ]; then
  pass "a failed start-up shows the notice \"Módulo iniciando com recursos limitados.\" once, last"
else
  fail "a failed start-up shows the notice \"Módulo iniciando com recursos limitados.\" once, last" "$boxes"
fi
# The system's bare error box: its title is Windows' own, "Erro" in pt-BR.
if [[ "$(first_box "$boxes")" == $'Erro\t'* ]]; then
  pass "the web server's refusal of the empty database name is shown first"
else
  fail "the web server's refusal of the empty database name is shown first" "$boxes"
fi
if wait_for "$m" "CallProc 11: returned" >/dev/null; then
  pass "CallProc returns once the notice is closed"
  line="$(wait_for "$m" "windows:")"
  [[ "$line" == *"W3="*",visible"* ]] && pass "the window stays after a failed start-up" ||
    fail "the window stays after a failed start-up" "$line"
else
  fail "CallProc returns once the notice is closed"
fi
m=$(mark)
ctl close >/dev/null
expect "closing it calls ResetLibOpen with its number" "$m" "ResetLibOpen 11"

m=$(mark)
stop_host
line="$(grep -F "fpu checks:" "$LOG" | tail -1)"
if [[ "$line" == *"changed: 0" ]] && ! grep -q "FPU CHANGED" "$LOG"; then
  pass "every export gives the host its unmasked FPU control word back ($line)"
else
  fail "every export gives the host its unmasked FPU control word back" "$(grep -F FPU "$LOG" | head -3) $line"
fi

# --open-twice: two CallProc calls in a row at start.
if start_host demo-host-twice --caption "Duas" --id 5 --open-twice; then
  expect "two CallProc calls open two windows" 0 "window created W2"
  # Counted once the second call has returned.
  wait_for 0 " W2=" >/dev/null
  n=$(grep -c '^SetLibOpen 5$' "$LOG")
  [ "$n" = 2 ] && pass "each CallProc calls SetLibOpen" || fail "each CallProc calls SetLibOpen" "$n calls"
  shot open-twice
  stop_host
else
  fail "demo host starts with --open-twice" "see $LOG"
fi

# --- the module's commands in both modes -------------------------------------
# shellcheck source=tests/e2e/cases.sh
source "$ROOT/tests/e2e/cases.sh"
for mode in $MODES; do
  if [ "$mode" = direct ] && [ $BRIDGE_OK != 1 ]; then
    fail "direct mode" "no Firebird bridge in the prefix, see $OUT/fbbridge.log"
    continue
  fi
  if [ "$mode" != multitier ]; then
    run_mode "$mode"
    continue
  fi
  # Each round starts from a fresh database (the cases move customers)
  # and a web server that writes its replies in that round's form.
  for ROUND in $PACKET_FORMATS; do
    kill "$WS_PID" 2>/dev/null
    wait "$WS_PID" 2>/dev/null
    WS_PID=""
    if ! seed_db || ! start_xir_webserver "$NATIVE/xir-webserver" "$OUT/webserver.log" --packet-format "$ROUND"; then
      fail "the web server starts on a fresh database" "see $OUT/seed.log, $OUT/webserver.log"
      continue
    fi
    run_mode "$mode"
  done
  ROUND=""
done
# shellcheck source=tests/e2e/reports.sh
source "$ROOT/tests/e2e/reports.sh" && two_windows_case
settings_cases
# shellcheck source=tests/e2e/city_bound.sh
source "$ROOT/tests/e2e/city_bound.sh"; for mode in $MODES; do [ "$mode" = direct ] && [ $BRIDGE_OK != 1 ] || city_bound_case "$mode"; done
https_round
silent_round

# The keyboard alone (keyboard.sh), and the boxes and the preview at three densities (dpi.sh).
source "$ROOT/tests/e2e/keyboard.sh"; keyboard_cases
source "$ROOT/tests/e2e/dpi.sh"; dpi_cases

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
