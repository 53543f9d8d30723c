#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) in build/fuzz,
# replays every file of each target's regression folder, then fuzzes each
# target for its share of SECONDS_TOTAL from a scratch copy of its committed
# seed corpus (the committed corpus never grows here).
# Usage: tests/fuzz/run.sh [SECONDS_TOTAL]   (default 60)
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
HERE="$ROOT/tests/fuzz"
BUILD="$ROOT/build/fuzz"
TOTAL="${1:-60}"

# Regression files of faults in code outside tests/fuzz that are not fixed
# yet, as target/file:token. Their replay is reported as known failing and
# does not fail the run; while fuzzing, the token tells the target to pass
# over that one fault so that it keeps looking for others. Remove an entry
# once its fault is fixed (the script says when a listed file passes).
KNOWN_FAILING=(
)

echo "fuzz: configuring and building in $BUILD"
if ! CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCARVINA_FUZZ=ON \
      -DCMAKE_BUILD_TYPE= -DCMAKE_CXX_FLAGS="-O1 -g" -DCMAKE_C_FLAGS="-O1 -g" \
      -DCARVINA_PRIVATE_OUT=ON >"$BUILD.configure.log" 2>&1; then
  cat "$BUILD.configure.log"; echo "fuzz: configure FAILED"; echo "0 passed, 1 failed"; exit 1
fi
if ! cmake --build "$BUILD" --target carvina_fuzz_targets >"$BUILD.build.log" 2>&1; then
  grep -E 'error|FAILED' "$BUILD.build.log" | head -40; echo "fuzz: build FAILED"; echo "0 passed, 1 failed"; exit 1
fi
mapfile -t TARGETS < "$BUILD/fuzz/targets.txt"
[ "${#TARGETS[@]}" -gt 0 ] || { echo "fuzz: no targets built"; echo "0 passed, 1 failed"; exit 1; }

tolerate=""
declare -A known=()
for k in "${KNOWN_FAILING[@]}"; do
  known["${k%%:*}"]=1
  tolerate="$tolerate,${k##*:}"
done

share=$(( TOTAL / ${#TARGETS[@]} ))
[ "$share" -ge 1 ] || share=1
OPTS=(-rss_limit_mb=2048 -timeout=10)
passed=0; failed=0; knownfail=0
WORK="$BUILD/run"
rm -rf "$WORK"; mkdir -p "$WORK"

for t in "${TARGETS[@]}"; do
  n="${t#fuzz_}"
  bin="$BUILD/fuzz/$t"
  ok=1
  # Replays, one process per file so that every file is tried.
  for f in "$HERE/regression/$n"/*; do
    [ -f "$f" ] || continue
    rel="$n/$(basename "$f")"
    if "$bin" "${OPTS[@]}" "$f" >"$WORK/replay.log" 2>&1; then
      if [ -n "${known[$rel]:-}" ]; then
        echo "fuzz: $rel passes now: remove it from KNOWN_FAILING"
      fi
    elif [ -n "${known[$rel]:-}" ]; then
      echo "fuzz: $rel fails (known failing)"; knownfail=$((knownfail + 1))
    else
      echo "fuzz: $rel FAILED on replay:"; grep -E 'check failed|ERROR|runtime error|^    ' "$WORK/replay.log" | head -8
      ok=0
    fi
  done
  # Fuzzing from a scratch copy of the seeds and the regression files.
  mkdir -p "$WORK/$n/corpus" "$WORK/$n/artifacts"
  cp "$HERE/corpus/$n"/* "$WORK/$n/corpus/" 2>/dev/null
  for f in "$HERE/regression/$n"/*; do [ -f "$f" ] && cp "$f" "$WORK/$n/corpus/reg-$(basename "$f")"; done
  if CARVINA_FUZZ_TOLERATE="$tolerate" "$bin" "${OPTS[@]}" -max_total_time="$share" -print_final_stats=1 \
       -artifact_prefix="$WORK/$n/artifacts/" "$WORK/$n/corpus" >"$WORK/$n/fuzz.log" 2>&1; then
    echo "fuzz: $t: $(grep -Eo 'stat::number_of_executed_units: *[0-9]+' "$WORK/$n/fuzz.log" | grep -Eo '[0-9]+$') runs in ${share}s, no crash"
  else
    echo "fuzz: $t FAILED while fuzzing:"
    grep -E 'check failed|ERROR|runtime error|^    |Test unit written' "$WORK/$n/fuzz.log" | head -12
    ok=0
  fi
  if [ "$ok" = 1 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
done

echo "fuzz: $knownfail known-failing regression file(s) replayed"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
