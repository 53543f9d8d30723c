#!/usr/bin/env bash
# Runs the test steps against a private Firebird server and stops what it
# started, also when a step fails:
#   tests/run-tests.sh [STEP...]     (./run test builds first, then runs this)
# STEP is one of: native sanitizer load valgrind fuzz e2e (all by default).
# Prints one line per step with its time and result; a failing step adds the
# output of what failed (as UTF-8: the module's texts are Windows-1252).
# Each step's whole output goes to build/test-run/logs/STEP.log.
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
RUN="$ROOT/build/test-run"
LOGS="$RUN/logs"
JOBS="${CARVINA_JOBS:-$(nproc)}"
ALL_STEPS=(native sanitizer load valgrind fuzz e2e)

# --check STEP...: only tells whether the names are steps (./run test asks
# before it spends minutes building).
CHECK_ONLY=0
if [ "${1:-}" = --check ]; then CHECK_ONLY=1; shift; fi
STEPS=("$@")
[ ${#STEPS[@]} -gt 0 ] || STEPS=("${ALL_STEPS[@]}")
for s in "${STEPS[@]}"; do
  if [[ " ${ALL_STEPS[*]} " != *" $s "* ]]; then
    echo "run-tests: unknown step \"$s\" (steps: ${ALL_STEPS[*]})" >&2
    exit 2
  fi
done
[ "$CHECK_ONLY" = 0 ] || exit 0
wanted() { [[ " ${STEPS[*]} " == *" $1 "* ]]; }

mkdir -p "$LOGS"
rm -f "$LOGS"/*.log

cleanup() {
  "$ROOT/tests/fbserver.sh" stop "$RUN/fb" >/dev/null 2>&1 || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if ! "$ROOT/tests/fbserver.sh" start "$RUN/fb" >"$LOGS/fbserver.log" 2>&1; then
  echo "run-tests: the Firebird server did not start, see $LOGS/fbserver.log" >&2
  exit 1
fi
# shellcheck disable=SC1091
source "$RUN/fb/env"
export CARVINA_BIN="$ROOT/build/native/bin"

utf8() { python3 "$ROOT/tests/lib/to_utf8.py"; }

duration() {
  local s=$1
  if [ "$s" -ge 60 ]; then printf '%d min %02d s' $((s / 60)) $((s % 60)); else printf '%d s' "$s"; fi
}

# The output of every failed test in a CTest log (--output-on-failure), up
# to the next line CTest writes itself.
ctest_failures() {
  awk '
    /^ *[0-9]+\/[0-9]+ Test +#[0-9]+:/ { show = ($0 ~ /\*\*\*/) }
    /^ *Start +[0-9]+:/ { show = 0 }
    /^[0-9]+% tests passed/ { show = 0; tail = 1 }
    show || tail { print }
  ' "$1" | head -n "${CARVINA_FAILURE_LINES:-400}"
}

passed=0
failed=0
failed_logs=()
# step NAME TITLE KIND COMMAND...: KIND ctest or plain, for what a failure shows.
step() {
  local name="$1" title="$2" kind="$3"; shift 3
  local log="$LOGS/$name.log" t0=$SECONDS
  printf '%-44s ' "$title"
  if "$@" >"$log" 2>&1; then
    echo "ok ($(duration $((SECONDS - t0))))"
    passed=$((passed + 1))
    return
  fi
  echo "FAILED ($(duration $((SECONDS - t0))))"
  failed=$((failed + 1))
  failed_logs+=("$log")
  echo "----- $name: what failed (whole output: $log)"
  if [ "$kind" = ctest ]; then
    ctest_failures "$log" | utf8
  else
    { grep -E '^not ok|FAILED|ERROR|Error' "$log" | head -40; echo "[...]"; tail -n 30 "$log"; } | utf8
  fi
  echo "-----"
}

ctest_step() {  # ctest_step TREE TIMEOUT
  ctest --test-dir "$ROOT/$1" --output-on-failure -j "$JOBS" --timeout "$2" && return 0
  # What failed beside the others runs once more, alone; the log keeps both
  # runs, so a test that passes only alone still shows.
  echo "=== the failed tests once more, one at a time"
  ctest --test-dir "$ROOT/$1" --output-on-failure -j 1 --timeout "$2" --rerun-failed
}

wanted native &&
  step native "native tests" ctest ctest_step build/native-obj 600

if wanted sanitizer; then
  if [ "${CARVINA_NO_ASAN:-}" = 1 ]; then
    printf '%-44s skipped (CARVINA_NO_ASAN=1)\n' "sanitizer tests (ASan, UBSan)"
  elif [ -d "$ROOT/build/native-asan" ]; then
    # Leaks are checked by valgrind (tests/valgrind.sh): LeakSanitizer's tracer
    # crashes at exit on the Firebird client library's own threads.
    ASAN_OPTIONS="detect_leaks=0:abort_on_error=1" \
      step sanitizer "sanitizer tests (ASan, UBSan)" ctest ctest_step build/native-asan 900
  else
    step sanitizer "sanitizer tests (ASan, UBSan)" plain \
      sh -c 'echo "build/native-asan is not built"; exit 1'
  fi
fi

if wanted load && [ -x "$ROOT/tests/load/run.sh" ]; then
  step load "load: xir-webserver, 100 clients, ${CARVINA_LOAD_SECONDS:-60} s" plain \
    "$ROOT/tests/load/run.sh" "${CARVINA_LOAD_SECONDS:-60}" 100
fi

if wanted valgrind && [ -x "$ROOT/tests/valgrind.sh" ]; then
  step valgrind "valgrind memcheck (data layer)" plain "$ROOT/tests/valgrind.sh"
fi

if wanted fuzz && [ -x "$ROOT/tests/fuzz/run.sh" ]; then
  if command -v clang++ >/dev/null; then
    step fuzz "fuzzing (libFuzzer, ASan+UBSan)" plain "$ROOT/tests/fuzz/run.sh" "${CARVINA_FUZZ_SECONDS:-60}"
  else
    step fuzz "fuzzing (libFuzzer, ASan+UBSan)" plain sh -c 'echo "clang++ is not installed"; exit 1'
  fi
fi

if wanted e2e && [ -x "$ROOT/tests/e2e/run.sh" ]; then
  if [ "${CARVINA_SKIP_E2E:-}" = 1 ]; then
    printf '%-44s skipped (CARVINA_SKIP_E2E=1)\n' "end-to-end tests (Wine)"
  else
    # A modal box nobody answers must not hold CI: the whole run is bounded.
    step e2e "end-to-end tests (Wine)" plain \
      timeout --kill-after=30 "${CARVINA_E2E_LIMIT:-1500}" "$ROOT/tests/e2e/run.sh"
  fi
fi

echo "steps: $passed passed, $failed failed"
echo "logs: $LOGS/ (${STEPS[*]/%/.log})"
[ ${#failed_logs[@]} -eq 0 ] || printf 'failed: %s\n' "${failed_logs[@]}"
[ "$failed" -eq 0 ]
