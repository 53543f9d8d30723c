#!/usr/bin/env bash
# node-firebird anchor: installs the locked package on first use, then
# fetches every row of the statement given (default SELECT * FROM CLIENTES)
# and prints "node-firebird MS ROWS" (best of 3, connect to disconnect).
#   bench/node/run.sh ["SELECT ..."]   [fetch.js options before the statement]
# Needs CARVINA_BENCH_DB, CARVINA_FB_USER, CARVINA_FB_PASSWORD.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
command -v node >/dev/null || { echo "bench/node/run.sh: node is not installed" >&2; exit 3; }
if [ ! -f "$here/node_modules/node-firebird/package.json" ]; then
  command -v npm >/dev/null || { echo "bench/node/run.sh: npm is not installed" >&2; exit 3; }
  # stdout is the result line only: the install talks on stderr.
  (cd "$here" && npm ci --no-audit --no-fund --loglevel=error) >&2
fi
exec node "$here/fetch.js" "$@"
