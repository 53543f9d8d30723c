#!/usr/bin/env bash
# Runs every test: starts a private Firebird server, runs the native suite,
# the sanitizer build of the data layer and the end-to-end tests under Wine,
# and stops what it started, also when a test fails.
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
RUN="$ROOT/build/test-run"
mkdir -p "$RUN"
JOBS="$(nproc)"

cleanup() {
  "$ROOT/tests/fbserver.sh" stop "$RUN/fb" || true
}
trap cleanup EXIT INT TERM

"$ROOT/tests/fbserver.sh" start "$RUN/fb" || exit 1
# shellcheck disable=SC1091
source "$RUN/fb/env"
export CARVINA_BIN="$ROOT/build/native/bin"

status=0
passed=0
failed=0
step() {
  local name="$1"; shift
  echo "=== $name"
  if "$@"; then
    echo "=== $name: ok"; passed=$((passed + 1))
  else
    echo "=== $name: FAILED"; failed=$((failed + 1)); status=1
  fi
}

step "native tests" ctest --test-dir "$ROOT/build/native-obj" --output-on-failure -j "$JOBS" --timeout 600

if [ -d "$ROOT/build/native-asan" ]; then
  # Leaks are checked by valgrind (tests/valgrind.sh): LeakSanitizer's tracer
  # crashes at exit on the Firebird client library's own threads.
  ASAN_OPTIONS="detect_leaks=0:abort_on_error=1" \
  step "sanitizer tests" ctest --test-dir "$ROOT/build/native-asan" --output-on-failure -j "$JOBS" --timeout 900
fi

if [ -x "$ROOT/tests/load/run.sh" ]; then
  step "load: xir-webserver, 100 clients for 60 s" "$ROOT/tests/load/run.sh" "${CARVINA_LOAD_SECONDS:-60}" 100
fi

if [ -x "$ROOT/tests/valgrind.sh" ]; then
  step "valgrind memcheck (data layer)" "$ROOT/tests/valgrind.sh"
fi

if [ -x "$ROOT/tests/fuzz/run.sh" ] && command -v clang++ >/dev/null; then
  step "fuzzing (libFuzzer, ASan+UBSan)" "$ROOT/tests/fuzz/run.sh" "${CARVINA_FUZZ_SECONDS:-60}"
fi

if [ -x "$ROOT/tests/e2e/run.sh" ] && [ "${CARVINA_SKIP_E2E:-}" != 1 ]; then
  # A modal box nobody answers must not hold CI: the whole run is bounded.
  step "end-to-end tests (Wine)" timeout --kill-after=30 "${CARVINA_E2E_LIMIT:-1500}" "$ROOT/tests/e2e/run.sh"
fi

echo "steps: $passed passed, $failed failed"
exit $status
