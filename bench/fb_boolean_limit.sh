#!/usr/bin/env bash
# How many OR-joined conditions one SELECT may hold before a Firebird server
# dies of it (its parser recurses once per term). Runs a private server
# (tests/fbserver.sh) and sends, by isql over TCP, statements of growing
# size in the two shapes that reach it: the city report's
#   ((CIDADE = '...') AND (UF  = '..')) or ...
# and bare chains on RDB$DATABASE: comparisons joined by OR, by AND, a sum
# of ones, and nested parentheses (SHAPES picks among city bare and plus
# paren). After each statement it
# checks that the server process is still there; a dead one is restarted.
#   bench/fb_boolean_limit.sh [N ...]   (default: a ladder up to 40 000)
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
DIR="$(mktemp -d /tmp/fb-boolean-limit.XXXXXX)"
trap '"$ROOT/tests/fbserver.sh" stop "$DIR/fb" >/dev/null 2>&1; rm -rf "$DIR"' EXIT
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(5000 10000 15000 20000 22500 25000 27500 30000 35000 40000)

start_server() {
  "$ROOT/tests/fbserver.sh" start "$DIR/fb" >/dev/null || exit 1
  # shellcheck disable=SC1091
  . "$DIR/fb/env"
  DB="127.0.0.1/$CARVINA_FB_PORT:$CARVINA_FB_DBDIR/probe.fdb"
}
isql() { env -u FIREBIRD isql-fb -q -user "$CARVINA_FB_USER" -password "$CARVINA_FB_PASSWORD" "$@"; }

start_server
echo "CREATE DATABASE '$DB' DEFAULT CHARACTER SET WIN1252;
CREATE TABLE CLIENTES (CIDADE VARCHAR(30), UF CHAR(2));
INSERT INTO CLIENTES VALUES ('SAO PAULO', 'SP'); COMMIT;" |
  env -u FIREBIRD isql-fb -q -user "$CARVINA_FB_USER" -password "$CARVINA_FB_PASSWORD" >/dev/null

statement() {  # shape terms
  python3 - "$1" "$2" <<'PY'
import sys
shape, n = sys.argv[1], int(sys.argv[2])
if shape == "city":
    lines = ["SELECT * FROM CLIENTES"]
    for i in range(n):
        lines.append(("WHERE" if i == 0 else "or") + " ((CIDADE = 'CIDADE %d')" % i)
        lines.append("AND (UF  = 'SP'))")
    lines.append("Order by CIDADE;")
    print(" ".join(lines))
elif shape == "bare":
    print("SELECT 1 FROM RDB$DATABASE WHERE " + " OR ".join("1 = %d" % (i + 2) for i in range(n)) + ";")
elif shape == "and":
    print("SELECT 1 FROM RDB$DATABASE WHERE " + " AND ".join("1 <> %d" % (i + 2) for i in range(n)) + ";")
elif shape == "plus":
    print("SELECT " + " + ".join("1" for i in range(n + 1)) + " FROM RDB$DATABASE;")
elif shape == "paren":
    print("SELECT " + "(" * n + "1" + ")" * n + " FROM RDB$DATABASE;")
PY
}

for shape in ${SHAPES:-city bare and plus paren}; do
  for n in "${sizes[@]}"; do
    statement "$shape" "$n" > "$DIR/q.sql"
    bytes=$(stat -c %s "$DIR/q.sql")
    t0=$(date +%s.%N)
    out="$(isql "$DB" -i "$DIR/q.sql" 2>&1 | tail -c 300 | tr '\n' ' ')"
    t1=$(date +%s.%N)
    secs=$(python3 -c "print('%.1f' % ($t1 - $t0))")
    if kill -0 "$CARVINA_FB_PID" 2>/dev/null && ! grep -q '^State:[[:space:]]*Z' "/proc/$CARVINA_FB_PID/status"; then
      state=alive
    else
      state=DIED
    fi
    case "$out" in *"SQL error"*|*"Statement failed"*|*"error"*) result="error: ${out:0:120}" ;; *) result=ok ;; esac
    echo "shape=$shape terms=$n bytes=$bytes seconds=$secs server=$state result=$result"
    if [ "$state" = DIED ]; then
      "$ROOT/tests/fbserver.sh" stop "$DIR/fb" >/dev/null 2>&1
      start_server
      break
    fi
  done
done
