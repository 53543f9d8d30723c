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
  if [ -n "${STEP_PID:-}" ]; then kill -- "$STEP_PID" 2>/dev/null || true; fi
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

# What a step's log says it ran: "645 tests: 642 passed, 0 failed, 3 skipped"
# for CTest (the first run's count; failures as the run alone left them, and
# the names of the tests that passed only when run again alone), "311 checks:
# 311 passed, 0 failed" for a script that ends with "N passed, M failed".
ctest_counts() {
  awk '
    /^=== the failed tests once more/ { again = 1; next }
    /tests passed, [0-9]+ tests? failed out of [0-9]+/ {
      for (i = 1; i <= NF; i++) if ($i == "of") n = $(i + 1)
      f = $4
      if (!again) { total = n; first = f } else { last = f }
    }
    /^The following tests did not run:/ { notrun = 1; next }
    notrun && /\(Skipped\)/ && !again { skipped++ }
    notrun && !/^\t/ && !/^ +[0-9]+ - / { notrun = 0 }
    again && /Test +#[0-9]+: / && / Passed / {
      sub(/^.*Test +#[0-9]+: /, ""); sub(/ \.+.*$/, ""); alone = alone (alone ? ", " : "") $0
    }
    END {
      if (total == "") exit
      failed = (last != "" ? last : first)
      printf "%d tests: %d passed, %d failed, %d skipped", total, total - failed - skipped, failed, skipped
      if (alone != "") printf "; passed only when run again alone: %s", alone
    }' "$1"
}
plain_counts() {
  awk '/^[0-9]+ passed, [0-9]+ failed/ { p = $1; f = $3 }
       END { if (p != "") printf "%d check%s: %d passed, %d failed", p + f, p + f == 1 ? "" : "s", p, f }' "$1"
}
step_counts() {  # KIND LOG
  local c
  if [ "$1" = ctest ]; then c="$(ctest_counts "$2")"; else c="$(plain_counts "$2")"; fi
  [ -z "$c" ] || printf ', %s' "$c"
}
# How far a running step is, from its log.
step_progress() {  # KIND LOG
  if [ "$1" = ctest ]; then
    grep -Eo '^ *[0-9]+/[0-9]+ Test' "$2" 2>/dev/null | tail -1 | sed -E 's/^ *([0-9]+)\/([0-9]+) Test/\1 of \2 tests/'
  else
    printf '%s checks' "$(grep -Ec '^(ok|not ok) - ' "$2" 2>/dev/null)"
  fi
}

passed=0
failed=0
failed_logs=()
STEP_PID=""
# step NAME TITLE KIND COMMAND...: KIND ctest or plain, for what a failure
# shows. While the step runs, its progress shows: on a terminal in place,
# otherwise a line a minute.
step() {
  local name="$1" title="$2" kind="$3"; shift 3
  local log="$LOGS/$name.log" t0=$SECONDS tty=0 shown=$SECONDS rc
  [ -t 1 ] && tty=1
  [ $tty = 0 ] || printf '%-44s ' "$title"
  "$@" >"$log" 2>&1 &
  STEP_PID=$!
  while kill -0 "$STEP_PID" 2>/dev/null; do
    sleep 1
    if [ $tty = 1 ]; then
      printf '\r%-44s %s (%s)\033[K' "$title" "$(step_progress "$kind" "$log")" "$(duration $((SECONDS - t0)))"
    elif [ $((SECONDS - shown)) -ge 60 ]; then
      echo "  $name: $(step_progress "$kind" "$log") so far ($(duration $((SECONDS - t0))))"
      shown=$SECONDS
    fi
  done
  wait "$STEP_PID"
  rc=$?
  STEP_PID=""
  if [ $tty = 1 ]; then printf '\r%-44s ' "$title"; else printf '%-44s ' "$title"; fi
  if [ $rc = 0 ]; then
    echo "ok ($(duration $((SECONDS - t0)))$(step_counts "$kind" "$log"))$([ $tty = 1 ] && printf '\033[K')"
    passed=$((passed + 1))
    return
  fi
  echo "FAILED ($(duration $((SECONDS - t0)))$(step_counts "$kind" "$log"))$([ $tty = 1 ] && printf '\033[K')"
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
      timeout --kill-after=30 "${CARVINA_E2E_LIMIT:-2700}" "$ROOT/tests/e2e/run.sh"
  fi
fi

echo "steps: $passed passed, $failed failed"
echo "logs: $LOGS/ (${STEPS[*]/%/.log})"
[ ${#failed_logs[@]} -eq 0 ] || printf 'failed: %s\n' "${failed_logs[@]}"
[ "$failed" -eq 0 ]
