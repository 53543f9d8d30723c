# Starting xir-webserver on a free loopback port, for the scripts that need
# one (the end-to-end run, the demo). Source it, then:
#   start_xir_webserver PROGRAM LOG [ARGS...]
#                                     -> sets WS_PORT and WS_PID; returns 1
#                                        when the server did not come up
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

start_xir_webserver() {
  local program="$1" log="$2"
  shift 2
  WS_PID=""
  # A port found free can be taken before the server binds it: try again.
  for _ in 1 2 3; do
    WS_PORT="$(free_port)"
    "$program" --listen "127.0.0.1:$WS_PORT" "$@" >"$log" 2>&1 &
    WS_PID=$!
    for _ in $(seq 1 100); do
      (exec 3<>"/dev/tcp/127.0.0.1/$WS_PORT") 2>/dev/null && break
      kill -0 "$WS_PID" 2>/dev/null || break
      sleep 0.1
    done
    (exec 3<>"/dev/tcp/127.0.0.1/$WS_PORT") 2>/dev/null && return 0
    kill "$WS_PID" 2>/dev/null
    wait "$WS_PID" 2>/dev/null
    WS_PID=""
  done
  return 1
}
