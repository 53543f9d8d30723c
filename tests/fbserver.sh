#!/usr/bin/env bash
# A private Firebird 3 server for one test run: its own root folder, port,
# security database and lock folder, so it never touches a server that may
# already run on the machine.
#   tests/fbserver.sh start DIR   -> starts it; DIR/env holds the exports
#   tests/fbserver.sh stop DIR    -> stops it (only the server it started)
#   tests/fbserver.sh signal-watch PID -> status 0 when that server will heed
#                                 SIGTERM (see signal_watch)
set -euo pipefail

FB_LIB=/usr/lib/x86_64-linux-gnu/firebird/3.0
FB_SECURITY=/var/lib/firebird/3.0/system/security3.fdb

# A free port below the kernel's ephemeral range: a server that a test stops
# and starts again keeps its port, and a port the kernel hands to another
# program's bind(0) (a web server, a test's stub) meanwhile would take it.
free_port() {
  python3 - <<'PY'
import random, socket
low, high = 20000, 32000
try:
    with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
        high = min(high, int(f.read().split()[0]))
except (OSError, ValueError, IndexError):
    pass
for _ in range(200):
    port = random.randrange(low, high)
    s = socket.socket()
    try:
        s.bind(("127.0.0.1", port))
    except OSError:
        continue
    finally:
        s.close()
    print(port)
    break
else:
    s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()
PY
}

# Gone: no such process, or a zombie nobody has reaped yet (a server this
# script started belongs to init once the script has ended).
gone() {
  ! kill -0 "$1" 2>/dev/null || grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null
}

# Waits until the process is gone (at most 10 s): until then it still holds
# the port, the database files and the lock folder.
wait_gone() {
  local _
  for _ in $(seq 1 200); do gone "$1" && return 0; sleep 0.05; done
  return 1
}

# Whether the server has the thread that turns SIGTERM into a shutdown. The
# Firebird 3 client library starts that thread before it sets the semaphore
# the thread waits on; a thread that runs first finds none and ends at once
# (a few starts in a hundred on a loaded two-core machine), and that server
# then ignores SIGTERM until it is killed. The live thread sits in an
# untimed sem_wait: a futex wait, FUTEX_WAIT_BITSET_PRIVATE |
# FUTEX_CLOCK_REALTIME, no timeout. Unknown (another architecture, /proc
# unreadable) counts as yes.
signal_watch() {
  local pid="$1" nr _ t call op timeout
  case "$(uname -m)" in
    x86_64) nr=202 ;;
    aarch64) nr=98 ;;
    *) return 0 ;;
  esac
  cat "/proc/$pid/syscall" >/dev/null 2>&1 || return 0
  # The thread may be a moment from parking: looked at for up to a second.
  for _ in $(seq 1 20); do
    for t in /proc/"$pid"/task/*; do
      # The syscall's number, then its arguments: uaddr op val timeout ...
      read -r call _ op _ timeout _ <"$t/syscall" 2>/dev/null || continue
      [ "$call" = "$nr" ] && [ "$op" = 0x189 ] && [ "$timeout" = 0x0 ] && return 0
    done
    sleep 0.05
  done
  return 1
}

# Starts the server and waits until it serves attachments.
launch() {
  local dir="$1" port="$2"
  FIREBIRD="$dir/root" FIREBIRD_LOCK="$dir/lock" FIREBIRD_TMP="$dir/tmp" \
    /usr/sbin/firebird >>"$dir/server.log" 2>&1 &
  echo $! > "$dir/pid"
  local out _
  for _ in $(seq 1 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then break; fi
    sleep 0.1
  done
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    echo "fbserver: server did not start; see $dir/server.log" >&2
    return 1
  fi
  # Up once it answers an attachment itself (a database that is not there is
  # refused by the server, not by the network), not only the TCP connect.
  for _ in $(seq 1 100); do
    out="$(echo 'QUIT;' | env -u FIREBIRD ISC_USER=nobody ISC_PASSWORD=nobody \
      isql-fb -q "127.0.0.1/$port:/nonexistent/readiness-probe.fdb" 2>&1 || true)"
    case "$out" in
      *"network request"*|*"establish a connection"*|*"connection lost"*) sleep 0.1 ;;
      *) break ;;
    esac
  done
}

start() {
  local dir; dir="$(mkdir -p "$1" && cd "$1" && pwd)"
  if [ -f "$dir/pid" ] && kill -0 "$(cat "$dir/pid")" 2>/dev/null; then
    echo "fbserver: already running in $dir"; return 0
  fi
  rm -rf "$dir/root" "$dir/lock" "$dir/tmp"
  mkdir -p "$dir/root" "$dir/db" "$dir/lock" "$dir/tmp"
  chmod 777 "$dir/db" "$dir/lock" "$dir/tmp"
  for f in plugins lib UDF firebird.msg plugins.conf; do
    ln -s "$FB_LIB/$f" "$dir/root/$f"
  done
  # The character sets module must be a real file under the root: loaded
  # through a symbolic link, every set but the built-in ones (NONE, OCTETS,
  # ASCII, UTF8) is "not defined" and WIN1252 attachments fail.
  mkdir -p "$dir/root/intl"
  cp "$FB_LIB/intl/libfbintl.so" "$dir/root/intl/"
  cp -L "$FB_LIB/intl/fbintl.conf" "$dir/root/intl/"
  cp "$FB_SECURITY" "$dir/root/security3.fdb"
  local port; port="$(free_port)"
  cat > "$dir/root/firebird.conf" <<CONF
RemoteServicePort = $port
RemoteBindAddress = ${CARVINA_FB_BIND:-127.0.0.1}
SecurityDatabase = $dir/root/security3.fdb
ServerMode = Super
AuthServer = Srp
AuthClient = Srp
UserManager = Srp
WireCrypt = Enabled
DatabaseAccess = Full
CONF
  cat > "$dir/root/databases.conf" <<CONF
security.db = $dir/root/security3.fdb
CONF
  # A password made for this run; never committed, never printed.
  local user=carvina_test
  local pass; pass="$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 20)"
  local sysdba_pass; sysdba_pass="$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 20)"
  export FIREBIRD="$dir/root" FIREBIRD_LOCK="$dir/lock" FIREBIRD_TMP="$dir/tmp"
  # Users are made through an embedded attachment to the private copy.
  isql-fb -q -user SYSDBA "$dir/root/security3.fdb" >"$dir/users.log" 2>&1 <<SQL
CREATE OR ALTER USER SYSDBA PASSWORD '$sysdba_pass' USING PLUGIN Srp;
CREATE OR ALTER USER $user PASSWORD '$pass' USING PLUGIN Srp;
COMMIT;
GRANT CREATE DATABASE TO USER $user;
COMMIT;
SQL
  # node-firebird (a benchmark's anchor) reads the server's key at a 4-byte
  # boundary after the salt, which is right only when the salt's hex text
  # has all its 64 digits. The server writes the salt as a number: a salt
  # whose first byte is below 0x10 loses its leading zero, and the login
  # fails ("Cannot convert 0x... to a BigInt", or the password refused).
  # Such a user gets a fresh password, and with it a fresh salt.
  local first _
  for _ in $(seq 1 50); do
    first="$(isql-fb -q -user SYSDBA "$dir/root/security3.fdb" 2>>"$dir/users.log" <<SQL | awk 'NF == 1 && $1 ~ /^[0-9]+$/ {print $1}'
SELECT ASCII_VAL(LEFT(PLG\$SALT, 1)) FROM PLG\$SRP WHERE PLG\$USER_NAME = UPPER('$user');
SQL
)"
    [ "${first:-0}" -ge 16 ] && break
    pass="$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 20)"
    isql-fb -q -user SYSDBA "$dir/root/security3.fdb" >>"$dir/users.log" 2>&1 <<SQL
ALTER USER $user PASSWORD '$pass' USING PLUGIN Srp;
COMMIT;
SQL
  done
  local _
  for _ in 1 2 3 4 5; do
    launch "$dir" "$port" || { stop "$dir"; return 1; }
    signal_watch "$(cat "$dir/pid")" && break
    # This server would ignore SIGTERM for the whole run (see signal_watch):
    # replaced by one that heeds it.
    echo "fbserver: server $(cat "$dir/pid") started without its signal thread; starting another" >>"$dir/server.log"
    kill -9 "$(cat "$dir/pid")" 2>/dev/null || true
    wait_gone "$(cat "$dir/pid")"
  done
  umask 077
  cat > "$dir/env" <<ENV
export CARVINA_FB_HOST=127.0.0.1
export CARVINA_FB_PORT=$port
export CARVINA_FB_USER=$user
export CARVINA_FB_PASSWORD=$pass
export CARVINA_FB_SYSDBA_PASSWORD=$sysdba_pass
export CARVINA_FB_DBDIR=$dir/db
export CARVINA_FB_ROOT=$dir/root
export CARVINA_FB_PID=$(cat "$dir/pid")
ENV
  echo "fbserver: listening on 127.0.0.1:$port (pid $(cat "$dir/pid"))"
}

stop() {
  local dir="$1"
  [ -f "$dir/pid" ] || return 0
  local pid; pid="$(cat "$dir/pid")"
  if ! gone "$pid"; then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do gone "$pid" && break; sleep 0.1; done
    if ! gone "$pid"; then
      kill -9 "$pid" 2>/dev/null || true
      # A killed server holds its port and files until it is gone: the next
      # start on this folder must not meet it.
      wait_gone "$pid" || true
    fi
  fi
  rm -f "$dir/pid"
}

case "${1:-}" in
  start) start "${2:?dir}";;
  stop) stop "${2:?dir}";;
  signal-watch) signal_watch "${2:?pid}";;
  *) echo "usage: $0 start|stop DIR | signal-watch PID" >&2; exit 2;;
esac
