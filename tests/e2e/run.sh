#!/usr/bin/env bash
# End-to-end tests of the real Carvina.dll under Wine, on a virtual X display.
#
# Makes a Wine prefix of its own for the run (build/e2e/prefix, 32-bit),
# starts Xvfb on a free display, checks the DLL's binary interface, runs the
# calling-convention test and then drives demo-host.exe through host-ctl.exe,
# reading what happened from the host's log. Screenshots go to build/e2e/.
# Stops the wineserver of its prefix and its Xvfb on the way out, also when
# a test fails. Prints "N passed, M failed"; exits 1 on a failure.
#
# Environment:
#   CARVINA_WIN32_BIN   where Carvina.dll and the host programs are
#                       (default build/win32)
#   CARVINA_E2E_DB, CARVINA_E2E_USER, CARVINA_E2E_PASSWORD
#                       what the demo host passes to CallProc
#   CARVINA_E2E_TIMEOUT seconds to wait for any one event (default 60)
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BIN="${CARVINA_WIN32_BIN:-$ROOT/build/win32}"
OUT="$ROOT/build/e2e"
APP="$OUT/app/Filial São João"
TIMEOUT="${CARVINA_E2E_TIMEOUT:-60}"
DB="${CARVINA_E2E_DB:-localhost:/srv/xir/dados.fdb}"
DBUSER="${CARVINA_E2E_USER:-SYSDBA}"
DBPASS="${CARVINA_E2E_PASSWORD:-masterkey}"

export WINEPREFIX="$OUT/prefix"
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# Command-line texts reach Wine as UTF-8.
export LC_ALL=C.UTF-8

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "ok - $1"; }
fail() { failed=$((failed + 1)); echo "not ok - $1${2:+: $2}"; }
check() {  # check NAME COMMAND...
  local name="$1"; shift
  if "$@"; then pass "$name"; else fail "$name"; fi
}

XVFB_PID=""
HOST_PID=""
cleanup() {
  if [ -n "$HOST_PID" ] && kill -0 "$HOST_PID" 2>/dev/null; then kill "$HOST_PID" 2>/dev/null; fi
  if [ -d "$WINEPREFIX" ]; then wineserver -k >/dev/null 2>&1; fi
  if [ -n "$XVFB_PID" ]; then
    kill "$XVFB_PID" 2>/dev/null
    wait "$XVFB_PID" 2>/dev/null
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# --- the binaries ----------------------------------------------------------
PROGRAMS=(Carvina.dll demo-host.exe host-ctl.exe convention-test.exe error-log-check.exe)
for f in "${PROGRAMS[@]}"; do
  if [ ! -f "$BIN/$f" ]; then
    echo "e2e: $BIN/$f is missing (build the win32 configuration first)" >&2
    exit 1
  fi
done

mkdir -p "$OUT"
while read -r line; do
  case "$line" in
    "ok - "*) pass "${line#ok - }" ;;
    "not ok - "*) fail "${line#not ok - }" ;;
  esac
done < <("$ROOT/tests/e2e/check_dll.sh" "$BIN/Carvina.dll")

# The host's folder is where the error log goes: a copy of our own, whose
# name is not ASCII, as host folders often are not.
rm -rf "$OUT/app"
mkdir -p "$APP"
cp "${PROGRAMS[@]/#/$BIN/}" "$APP/"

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
echo "# wine prefix $WINEPREFIX ($(wine --version))"
if ! wineboot -i >"$OUT/wineboot.log" 2>&1; then
  echo "e2e: wineboot failed (is wine32 installed?), see $OUT/wineboot.log" >&2
  exit 1
fi
# One wineserver for the whole run, instead of one per program.
wineserver -p
cat >"$OUT/fonts.reg" <<'EOF'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"Arial"="Liberation Sans"
"Courier New"="Liberation Mono"
"Times New Roman"="Liberation Serif"
EOF
wine regedit /S "$(winepath -w "$OUT/fonts.reg" 2>/dev/null)" >/dev/null 2>&1

shot() { import -display "$DISPLAY" -window root "$OUT/$1.png" 2>/dev/null; }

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
# A host that exports neither SetLibOpen nor ResetLibOpen.
run_listed "" "$OUT/bare-host.log" host-ctl.exe bare Carvina.dll
run_listed "error log: " "$OUT/error-log-check.log" error-log-check.exe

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

# Size of module window N in a "windows:" line, and the client size.
client_of() { sed -n 's/.*client=\([0-9]*x[0-9]*\).*/\1/p' <<<"$1"; }
window_of() { sed -n "s/.* W$2=\([0-9]*x[0-9]*\).*/\1/p" <<<"$1"; }

start_host() {  # start_host NAME ARGS...
  LOG="$OUT/$1.log"; shift
  rm -f "$LOG"
  : >"$LOG"
  (cd "$APP" && exec wine demo-host.exe --db "$DB" --user "$DBUSER" --password "$DBPASS" \
    --log "$(winepath -w "$LOG" 2>/dev/null)" "$@") >"$LOG.stderr" 2>&1 &
  HOST_PID=$!
  wait_for 0 "host ready" >/dev/null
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
m=$(mark)
ctl close 1 >/dev/null
expect "closing the older window destroys it" "$m" "window destroyed W1"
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

# A start-up that fails (no database): one notice, the window stays.
m=$(mark)
ctl open 11 nodb >/dev/null
box=""
deadline=$((SECONDS + TIMEOUT))
while [ $SECONDS -lt $deadline ]; do
  box="$(ctl dialog 2>/dev/null | tr -d '\r')" && [ -n "$box" ] && break
  sleep 0.3
done
shot startup-notice
if [ "$box" = $'Informação\tMódulo iniciando com recursos limitados.' ]; then
  pass "a failed start-up shows the notice \"Módulo iniciando com recursos limitados.\""
else
  fail "a failed start-up shows the notice \"Módulo iniciando com recursos limitados.\"" "$box"
fi
ctl dialog press >/dev/null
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
  n=$(grep -c '^SetLibOpen 5$' "$LOG")
  [ "$n" = 2 ] && pass "each CallProc calls SetLibOpen" || fail "each CallProc calls SetLibOpen" "$n calls"
  shot open-twice
  stop_host
else
  fail "demo host starts with --open-twice" "see $LOG"
fi

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
