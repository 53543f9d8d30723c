#!/usr/bin/env bash
# Runs the data layer's native test programs (from ./run build) under
# valgrind memcheck: any memory error or a definite or indirect leak fails
# that program. Prints one pass/fail line per program.
# Usage: tests/valgrind.sh [program...]   (default: the list below)
# VALGRIND_JOBS: programs run at once (default 2).
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BIN="${CARVINA_TEST_BIN:-$ROOT/build/native-obj/tests}"
LOGS="$ROOT/build/valgrind"
JOBS="${VALGRIND_JOBS:-2}"

# platform/sys, platform/db, data/Utils, the data components over a loopback
# stub server, and the HTTP client over loopback: none needs Firebird.
PROGRAMS=(test_sys test_db test_utils test_data test_net)
[ $# -gt 0 ] && PROGRAMS=("$@")

# The 100 000-row tests and the zlib bomb (half a gigabyte inflated) take
# minutes under valgrind and add no path the small packets do not take.
declare -A FILTER=(
  [test_db]="-*HundredThousand*:*ZlibBomb*"
)

command -v valgrind >/dev/null || { echo "valgrind: not installed"; echo "0 passed, 1 failed"; exit 1; }
mkdir -p "$LOGS"

run_one() {
  local p="$1" exe="$BIN/$1"
  if [ ! -x "$exe" ]; then echo "valgrind: $p FAILED (no program at $exe; run ./run build)"; return 1; fi
  local args=()
  [ -n "${FILTER[$p]:-}" ] && args+=("--gtest_filter=${FILTER[$p]}")
  if valgrind --tool=memcheck --leak-check=full --errors-for-leak-kinds=definite,indirect \
       --suppressions="$ROOT/tests/valgrind.supp" \
       --error-exitcode=1 --num-callers=30 --log-file="$LOGS/$p.valgrind.log" \
       "$exe" "${args[@]}" >"$LOGS/$p.out.log" 2>&1; then
    echo "valgrind: $p passed"
  else
    echo "valgrind: $p FAILED (see $LOGS/$p.valgrind.log and $LOGS/$p.out.log)"
    grep -E 'ERROR SUMMARY|definitely lost|indirectly lost|Invalid|uninitialised' "$LOGS/$p.valgrind.log" | head -8
    grep -E '^\[  FAILED  \]' "$LOGS/$p.out.log" | head -8
    return 1
  fi
}

pids=(); names=()
passed=0; failed=0
wait_one() {
  local i="$1"
  if wait "${pids[$i]}"; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
}
for p in "${PROGRAMS[@]}"; do
  run_one "$p" &
  pids+=($!); names+=("$p")
  if [ "${#pids[@]}" -ge "$JOBS" ]; then wait_one 0; pids=("${pids[@]:1}"); names=("${names[@]:1}"); fi
done
for i in "${!pids[@]}"; do wait_one "$i"; done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
