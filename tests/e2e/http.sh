# shellcheck shell=bash
# The module's HTTP client on its Windows backend, sourced by run.sh:
#   http_checks    http-check.exe against the peers of http_peers.py (silent,
#                  cutting, trickling, endless, proxying and TLS servers),
#                  the test CA installed into the prefix's trusted root store
#                  as an administrator would install it on Windows
#   https_round    the real DLL in the demo host, in multi-tier mode through
#                  an xir-webserver that serves https with a certificate of
#                  that CA: one search of cities
#   silent_round   the real DLL in the demo host against a web server that
#                  never answers, with the module's own time-outs
# Certificates are made with openssl for the run (tests/lib/test_certs.sh).

# shellcheck source=../lib/test_certs.sh
source "$ROOT/tests/lib/test_certs.sh"

PEERS_PID=""
HTTPS_WS_PID=""
http_cleanup() {
  local p
  for p in "$PEERS_PID" "$HTTPS_WS_PID"; do
    if [ -n "$p" ] && kill -0 "$p" 2>/dev/null; then
      kill "$p" 2>/dev/null
      wait "$p" 2>/dev/null
    fi
  done
  PEERS_PID=""
  HTTPS_WS_PID=""
}

CERTS="$OUT/certs"
CA_INSTALLED=0
http_checks() {
  local dir="$OUT/http-peers" c tls=() name
  echo "# --- the HTTP client under Wine"
  rm -rf "$dir" "$CERTS"
  mkdir -p "$dir"
  if ! cp "$BIN/http-check.exe" "$APP/"; then
    fail "http: http-check.exe is built" "not in $BIN"
    return
  fi
  if make_test_certs "$CERTS"; then
    pass "http: the test certificates are made"
    for name in good unknown wronghost expired; do
      tls+=("tls_$name=$CERTS/$name.pem,$CERTS/$name.key")
    done
    run_listed "http: " "$OUT/install-ca.log" http-check.exe --install-ca "$(winepath -w "$CERTS/ca.der" 2>/dev/null)"
    grep -q '^ok' "$OUT/install-ca.log" && CA_INSTALLED=1
  else
    fail "http: the test certificates are made" "see $CERTS/openssl.log"
  fi
  python3 "$ROOT/tests/e2e/http_peers.py" "$dir" "${tls[@]}" >"$dir/peers.log" 2>&1 &
  PEERS_PID=$!
  for _ in $(seq 1 100); do
    [ -s "$dir/ports" ] && break
    sleep 0.1
  done
  if [ ! -s "$dir/ports" ]; then
    fail "http: the test peers start" "see $dir/peers.log"
    http_cleanup
    return
  fi
  run_listed "http: " "$OUT/http-check.log" http-check.exe \
    "$(winepath -w "$dir/ports" 2>/dev/null)" "$(winepath -w "$dir/proxy.log" 2>/dev/null)"
  http_cleanup
}

https_round() {
  local port m n got id=41 T="https: "
  echo "# --- multi-tier over https"
  if [ $CA_INSTALLED != 1 ]; then
    fail "${T}the round" "the test CA is not in the prefix"
    return
  fi
  port="$(free_port)"
  "$NATIVE/xir-webserver" --listen "127.0.0.1:$port" --tls-cert "$CERTS/good.pem" --tls-key "$CERTS/good.key" \
    >"$OUT/https-webserver.log" 2>&1 &
  HTTPS_WS_PID=$!
  for _ in $(seq 1 100); do
    grep -q "listening on .*(https)" "$OUT/https-webserver.log" 2>/dev/null && break
    kill -0 "$HTTPS_WS_PID" 2>/dev/null || break
    sleep 0.1
  done
  if ! grep -q "listening on .*(https)" "$OUT/https-webserver.log"; then
    fail "${T}xir-webserver serves https" "see $OUT/https-webserver.log"
    http_cleanup
    return
  fi
  pass "${T}xir-webserver serves https"
  # The certificate names localhost: the address is written so.
  mkdir -p "$(dirname "$INI")"
  printf '[General]\r\nWebServerActive=1\r\nURLBase=https://localhost:%s\r\nWebServerShowWait=0\r\nProxyEnabled=0\r\n' \
    "$port" >"$INI"
  if ! start_host https-host --caption "Clientes Por Cidade - https" --id "$id"; then
    fail "${T}demo host starts" "see $LOG"
    http_cleanup
    return
  fi
  m=$(mark)
  ctl open "$id" >/dev/null
  if wait_for "$m" "CallProc $id: returned" >/dev/null && [ -z "$(box_now)" ]; then
    pass "${T}the module starts in multi-tier mode over https without a box"
    type_in Edit1 "são"
    keys Return
    n="$(sql "select count(*) from (select distinct cidade, uf from clientes where cidade like '%SÃO%')")"
    got=""
    for _ in $(seq 1 50); do got="$(grid_rows DBGrid1)"; [ "$got" = "$n" ] && break; sleep 0.2; done
    shot https-cities
    [ "$got" = "$n" ] && pass "${T}the city search over https shows the $n cities holding \"SÃO\"" ||
      fail "${T}the city search over https shows the $n cities holding \"SÃO\"" "$got rows $(box_now)"
    grep -q "kind=select" "$OUT/https-webserver.log" && pass "${T}the statements went to the https server" ||
      fail "${T}the statements went to the https server" "see $OUT/https-webserver.log"
  else
    shot https-startup
    fail "${T}the module starts in multi-tier mode over https without a box" "$(box_now)"
    ctl dialog press >/dev/null
  fi
  stop_host
  settings_multitier
  http_cleanup
}

# silent_round: the real DLL in the demo host, in multi-tier mode through a
# relay to the web server that, once the window is open, swallows what the
# module sends: with the module's own time-outs (120 s without reply data)
# the search fails with its message within the documented time, and once
# the relay passes the requests on again, the same search shows its rows.
silent_round() {
  local dir="$OUT/silent-peers" port m start b boxes="" elapsed="" id=43 T="silent web server: " n got searcher
  echo "# --- a web server that stops answering (about two minutes)"
  rm -rf "$dir"
  mkdir -p "$dir"
  python3 "$ROOT/tests/e2e/http_peers.py" "$dir" "relay=$WS_PORT" >"$dir/peers.log" 2>&1 &
  PEERS_PID=$!
  for _ in $(seq 1 100); do
    [ -s "$dir/ports" ] && break
    sleep 0.1
  done
  port="$(sed -n 's/^relay=//p' "$dir/ports" 2>/dev/null)"
  if [ -z "$port" ]; then
    fail "${T}the relay starts" "see $dir/peers.log"
    http_cleanup
    return
  fi
  printf '[General]\r\nWebServerActive=1\r\nURLBase=http://127.0.0.1:%s\r\nWebServerShowWait=1\r\nProxyEnabled=0\r\n' \
    "$port" >"$INI"
  if ! start_host silent-host --caption "Servidor mudo" --id "$id"; then
    fail "${T}demo host starts" "see $LOG"
    http_cleanup
    settings_multitier
    return
  fi
  m=$(mark)
  ctl open "$id" >/dev/null
  if ! wait_for "$m" "CallProc $id: returned" >/dev/null || [ -n "$(box_now)" ]; then
    fail "${T}the window opens through the relay" "$(box_now)"
    ctl dialog press >/dev/null
    stop_host
    http_cleanup
    settings_multitier
    return
  fi
  : >"$dir/mute"
  type_in Edit1 "são"
  start=$SECONDS
  keys Return &
  searcher=$!
  sleep 3
  shot silent-waiting
  yellow_shown "$OUT/silent-waiting.png" && pass "${T}the wait window shows while the search waits" ||
    fail "${T}the wait window shows while the search waits" "see $OUT/silent-waiting.png"
  # The documented 120 s, with a wide margin for a loaded machine.
  while [ $((SECONDS - start)) -lt 240 ]; do
    b="$(box_now)"
    if [ -n "$b" ]; then
      elapsed=$((SECONDS - start))
      shot silent-error
      boxes="$b"
      ctl dialog press >/dev/null
      break
    fi
    sleep 0.5
  done
  wait "$searcher"
  if [[ "$boxes" == *$'\tTempo esgotado na comunicação com 127.0.0.1:'"$port"* ]] &&
    [ "$elapsed" -ge 100 ] && [ "$elapsed" -le 200 ]; then
    pass "${T}the search fails with the time-out's message after about 120 s ($elapsed s)"
  else
    fail "${T}the search fails with the time-out's message after about 120 s" "after ${elapsed:-?} s: $boxes"
  fi
  # The search is still in its edit: Enter again, as a person would.
  expect_ctl "${T}the failed search leaves its text in the edit" "SÃO" text Edit1
  rm -f "$dir/mute"
  click_on Edit1
  keys End Return
  n="$(sql "select count(*) from (select distinct cidade, uf from clientes where cidade like '%SÃO%')")"
  got=""
  for _ in $(seq 1 50); do got="$(grid_rows DBGrid1)"; [ "$got" = "$n" ] && break; sleep 0.2; done
  shot silent-after
  [ "$got" = "$n" ] && pass "${T}the window is usable again: the search again shows its $n cities" ||
    fail "${T}the window is usable again: the search again shows its $n cities" "$got rows $(box_now)"
  stop_host
  http_cleanup
  settings_multitier
}
