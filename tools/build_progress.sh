#!/usr/bin/env bash
# A build's own output, condensed: a line per tree ("build: ...") and one
# every tenth of its steps, each after PREFIX. Reads the build's output on
# standard input:  ./run build 2>&1 | tools/build_progress.sh "demo: "
prefix="${1:-}"
awk -v p="$prefix" '
  /^build: / { print p $0; last = -1; fflush(); next }
  /^ninja: no work to do/ { print p "  up to date"; fflush(); next }
  /^\[[0-9]+\/[0-9]+\]/ {
    split(substr($1, 2, length($1) - 2), a, "/")
    pct = int(100 * a[1] / a[2])
    if (int(pct / 10) > last || a[1] == a[2]) {
      printf "%s  %d/%d (%d%%)\n", p, a[1], a[2], pct; last = int(pct / 10); fflush()
    }
  }'
