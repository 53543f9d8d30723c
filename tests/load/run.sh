#!/usr/bin/env bash
# xir-webserver under many concurrent clients for a while:
#   tests/load/run.sh [SECONDS=60] [CLIENTS=100]
# Seeds a small database, starts a web server of its own, runs the load
# driver against it (every reply checked, memory and pool figures sampled
# once a second) and stops what it started. Prints the figures and
# "N passed, M failed"; exits non-zero when a check fails.
# With CARVINA_FB_* in the environment (./run test) it uses that Firebird
# server; alone it starts a private one. CARVINA_BIN: where xir-webserver and
# xir-seed are (default build/native/bin); CARVINA_LOAD_THREADS: the server's
# threads (default CLIENTS + 32); CARVINA_LOAD_DRIVER: the driver program;
# CARVINA_LOAD_DIRECT=N: afterwards the same mix straight over N attachments;
# CARVINA_LOAD_ATTACKS=0: without the slow clients, refused-login bursts and
# lock holder that otherwise run beside the clients.
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
SECONDS_="${1:-60}"
CLIENTS="${2:-100}"
case "$SECONDS_$CLIENTS" in *[!0-9]*|'') echo "usage: $0 [SECONDS] [CLIENTS]" >&2; exit 2;; esac
BIN="${CARVINA_BIN:-$ROOT/build/native/bin}"
# A worker for each client, and more for the attackers' requests and the
# probe: a worker that waits for a pooled attachment is held meanwhile.
THREADS="${CARVINA_LOAD_THREADS:-$((CLIENTS + 32))}"
RUN="$ROOT/build/load-run"
mkdir -p "$RUN"

DRIVER="${CARVINA_LOAD_DRIVER:-}"
if [ -z "$DRIVER" ]; then
  for d in "$ROOT/build/native-obj/tests/load_driver" "$ROOT/build/release-obj/tests/load_driver"; do
    [ -x "$d" ] && { DRIVER="$d"; break; }
  done
fi
if [ -z "$DRIVER" ] && [ -d "$ROOT/build/native-obj" ]; then
  cmake --build "$ROOT/build/native-obj" --target load_driver >/dev/null &&
    DRIVER="$ROOT/build/native-obj/tests/load_driver"
fi
for p in "$BIN/xir-webserver" "$BIN/xir-seed" "$DRIVER"; do
  if [ ! -x "$p" ]; then echo "load: $p missing (./run build)"; echo "0 passed, 1 failed"; exit 1; fi
done

OWN_FB=0
SERVER_PID=""
cleanup() {
  if [ -n "$SERVER_PID" ] && kill -0 "$SERVER_PID" 2>/dev/null; then
    kill "$SERVER_PID" 2>/dev/null
    for _ in $(seq 1 50); do kill -0 "$SERVER_PID" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$SERVER_PID" 2>/dev/null
    wait "$SERVER_PID" 2>/dev/null
  fi
  SERVER_PID=""
  if [ -n "${CARVINA_FB_DBDIR:-}" ]; then rm -f "$CARVINA_FB_DBDIR/load-probe.fdb"; fi
  if [ "$OWN_FB" = 1 ]; then "$ROOT/tests/fbserver.sh" stop "$RUN/fb" >/dev/null || true; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [ -z "${CARVINA_FB_HOST:-}" ]; then
  "$ROOT/tests/fbserver.sh" start "$RUN/fb" >/dev/null || { echo "0 passed, 1 failed"; exit 1; }
  OWN_FB=1
  # shellcheck disable=SC1091
  source "$RUN/fb/env"
fi
DSN="$CARVINA_FB_HOST/$CARVINA_FB_PORT:$CARVINA_FB_DBDIR/load.fdb"

if ! "$BIN/xir-seed" --database "$DSN" --customers 2000 --user "$CARVINA_FB_USER" \
    --password "$CARVINA_FB_PASSWORD" --replace --quiet >"$RUN/seed.log" 2>&1; then
  echo "load: xir-seed failed; see $RUN/seed.log"; echo "0 passed, 1 failed"; exit 1
fi

# The well-behaved clients all come from 127.0.0.1, as one user (the shares
# of an address and of a user are theirs); the attackers from addresses of
# their own (127.0.0.2, 127.0.0.3). The probe, another client
# whose good request must be answered within a second, names the database
# otherwise, so that it does not queue for the clients' attachments.
# The probe's name for the database: a link to the same file, since the
# server takes the spellings of one path (localhost, //) for one database.
ln -sfn load.fdb "$CARVINA_FB_DBDIR/load-probe.fdb"
"$BIN/xir-webserver" --listen 127.0.0.1:0 --threads "$THREADS" --per-address "$((CLIENTS + 32))" \
  --work-per-address "$((CLIENTS + 32))" --work-per-user "$((CLIENTS + 32))" \
  --lock-timeout 2 --quiet >"$RUN/server.out" 2>"$RUN/server.err" &
SERVER_PID=$!
PORT=""
for _ in $(seq 1 100); do
  PORT="$(sed -n 's/.*listening on [0-9.]*:\([0-9]*\).*/\1/p' "$RUN/server.out" | head -1)"
  [ -n "$PORT" ] && break
  kill -0 "$SERVER_PID" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$PORT" ]; then
  echo "load: xir-webserver did not start; see $RUN/server.err"; echo "0 passed, 1 failed"; exit 1
fi
echo "load: xir-webserver pid $SERVER_PID on port $PORT, $THREADS threads; $CLIENTS clients for $SECONDS_ s"

"$DRIVER" --port "$PORT" --pid "$SERVER_PID" --database "$DSN" --seconds "$SECONDS_" --clients "$CLIENTS" \
  --direct "${CARVINA_LOAD_DIRECT:-0}" --attacks "${CARVINA_LOAD_ATTACKS:-1}" \
  --probe-database "$CARVINA_FB_HOST/$CARVINA_FB_PORT:$CARVINA_FB_DBDIR/load-probe.fdb"
status=$?
if ! kill -0 "$SERVER_PID" 2>/dev/null; then
  echo "load: xir-webserver ended during the run; see $RUN/server.err"
  status=1
fi
exit $status
