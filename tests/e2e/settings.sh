# shellcheck shell=bash
# The settings file, the start-up failures and a lost attachment, with the
# real DLL in demo-host.exe under Wine; sourced by run.sh, which calls
#   settings_startup_log_checks  right after the convention test (no client
#                                library in the prefix yet), and
#   settings_cases               once the bridge and the web server are up.
# Uses run.sh's helpers and cases.sh's (type_in, keys, grid_rows, sql).

# The block of every start-up that failed: the cause, not just the notice.
settings_startup_log_checks() {
  local log="$APP/XIRError.log" text
  if [ ! -f "$log" ]; then
    fail "settings: a start-up without a client library leaves its cause in XIRError.log beside the host" "no $log"
    return
  fi
  text="$(iconv -f WINDOWS-1252 -t UTF-8 "$log" | tr -d '\r')"
  # The convention test's start-ups meet no client library: their blocks
  # name the class and every library tried, with the reason.
  local block
  block="$(grep -B1 '^Descrição\.\.\.\.\.\.\.\.\.\.\.\.: Não foi possível carregar a biblioteca cliente do Firebird (procurada: fbclient.dll, gds32.dll)\. fbclient.dll: .*(código 126)\. gds32.dll: .*(código 126)\.' <<<"$text")"
  if grep -qx 'Tipo de Erro\.\.\.\.\.\.\.\.\.: EIBClientError' <<<"$block"; then
    pass "settings: a start-up without a client library leaves its cause in XIRError.log beside the host"
  else
    fail "settings: a start-up without a client library leaves its cause in XIRError.log beside the host" \
      "$(paste -sd'|' <<<"${block:-$text}" | head -c 1500)"
  fi
  rm -f "$log"
  # The reader, the log writer, the saved files and the client search of
  # the DLL, from its own code.
  # A 64-bit DLL for the case of a client that cannot load into the host:
  # the 64-bit zlib of the mingw packages, when it is there.
  local x64=/usr/x86_64-w64-mingw32/lib/zlib1.dll
  [ -f "$x64" ] && x64="$(winepath -w "$x64" 2>/dev/null)" || x64=""
  if cp "$BIN/settings-check.exe" "$APP/"; then
    CARVINA_X64_DLL="$x64" run_listed "settings: " "$OUT/settings-check.log" settings-check.exe
  else
    fail "settings: settings-check.exe is there" "build the win32 configuration"
    return
  fi
  # A disk that takes only part of a block: a file-size limit set on the
  # Wine process from outside (real, as a full disk is). The block is cut
  # off again; with room, the next one goes in whole.
  local size after
  rm -f "$log"
  (cd "$APP" && timeout 120 wine settings-check.exe --block short) >/dev/null 2>&1
  size="$(stat -c %s "$log" 2>/dev/null || echo 0)"
  (cd "$APP" && trap '' XFSZ && timeout 120 prlimit --fsize=$((size + 100)) wine settings-check.exe --block long) \
    >/dev/null 2>&1
  after="$(stat -c %s "$log" 2>/dev/null || echo 0)"
  [ "$size" -gt 0 ] && [ "$after" = "$size" ] &&
    pass "settings: an error block the disk takes only in part is cut off again (the log stays at $size bytes)" ||
    fail "settings: an error block the disk takes only in part is cut off again" "$size bytes before, $after after"
  (cd "$APP" && trap '' XFSZ && timeout 120 prlimit --fsize=$((size + 5000)) wine settings-check.exe --block long) \
    >/dev/null 2>&1
  after="$(stat -c %s "$log" 2>/dev/null || echo 0)"
  [ "$after" -gt $((size + 2000)) ] && tail -c 40 "$log" | grep -q "Limite" &&
    pass "settings: with room again, the next block goes in whole" ||
    fail "settings: with room again, the next block goes in whole" "$after bytes"
  rm -f "$log"
}

# settings_file FORM: the multi-tier settings in one of the encodings a
# settings file may have (Notepad's "Unicode", PowerShell's Out-File, ...).
settings_file() {
  local text
  text="$(printf '[General]\r\nWebServerActive=1\r\nURLBase=http://127.0.0.1:%s\r\nWebServerShowWait=0\r\n' "$WS_PORT")"
  mkdir -p "$(dirname "$INI")"
  case "$1" in
    utf16le) { printf '\xff\xfe'; printf '%s\r\n' "$text" | iconv -f UTF-8 -t UTF-16LE; } >"$INI" ;;
    utf8) { printf '\xef\xbb\xbf'; printf '%s\r\n' "$text"; } >"$INI" ;;
  esac
}

# The module's attachments to the e2e database: every one but isql's own
# and the web server's.
module_attachments() {
  sql "select count(*) from mon\$attachments where mon\$attachment_id <> current_connection and mon\$remote_process not containing 'xir-webserver' and mon\$system_flag = 0"
}
drop_module_attachments() {
  sql "delete from mon\$attachments where mon\$attachment_id <> current_connection and mon\$remote_process not containing 'xir-webserver' and mon\$system_flag = 0" >/dev/null
}

# search_rows TEXT: types TEXT into the city edit as a person does (a click
# into it, the text there selected with End and Shift+Home, the keys) and
# presses Enter; prints the grid's rows once the edit has been cleared, or
# the box that came, or what the field reads when it is not TEXT.
search_rows() {
  click_on Edit1
  keys End shift+Home
  xdotool type --delay 40 -- "$1"
  # What the person sees in the field before Enter: the search, once.
  local shown
  shown="$(ctl_out text Edit1)"
  if [ "$shown" != "${1^^}" ]; then printf 'the field reads "%s"' "$shown"; return; fi
  keys Return
  local deadline=$((SECONDS + TIMEOUT)) b
  while [ $SECONDS -lt $deadline ]; do
    b="$(box_now)"
    if [ -n "$b" ]; then printf 'box: %s' "$b"; return; fi
    if [ "$(ctl_out text Edit1)" = "" ]; then grid_rows DBGrid1; return; fi
    sleep 0.2
  done
  printf 'nothing'
}

settings_cases() {
  local form id=41 m got n
  # --- the settings file with a byte-order mark switches multi-tier on ----
  for form in utf16le utf8; do
    settings_file "$form"
    local before
    before=$(wc -l <"$OUT/webserver.log")
    if ! start_host "settings-$form" --caption "Configuração $form" --id "$id"; then
      fail "settings: demo host starts ($form)" "see $LOG"
      continue
    fi
    m=$(mark)
    ctl open "$id" >/dev/null
    if wait_for "$m" "CallProc $id: returned" >/dev/null && [ -z "$(box_now)" ]; then
      got=$(($(wc -l <"$OUT/webserver.log") - before))
      [ "$got" -gt 0 ] && pass "settings: XIR.ini in $form with a byte-order mark switches multi-tier mode on ($got requests)" ||
        fail "settings: XIR.ini in $form with a byte-order mark switches multi-tier mode on" "no request reached the web server"
    else
      fail "settings: XIR.ini in $form with a byte-order mark switches multi-tier mode on" "$(box_now)"
      ctl dialog press >/dev/null
    fi
    shot "settings-$form"
    stop_host
    id=$((id + 1))
  done

  # --- start-ups that fail: the notice, and the cause in the log -----------
  # MODE|DATABASE|PASSWORD|CLASS|TEXT the block's description holds
  local closed row mode db pass cls text
  closed="$(free_port)"
  while IFS='|' read -r mode db pass cls text; do
    [ -n "$mode" ] || continue
    [ "$mode" = direct ] && [ "$BRIDGE_OK" != 1 ] && continue  # reported below
    [ "$mode" = direct ] && settings_direct
    [ "$mode" = multitier-down ] && settings_multitier && sed -i "s/127.0.0.1:$WS_PORT/127.0.0.1:$closed/" "$INI"
    rm -f "$ERRLOG"
    local saved_db="$DB" saved_pass="$DBPASS"
    DB="$db" DBPASS="$pass"
    start_host "settings-refused-$id" --caption "Recusado $mode" --id "$id"
    DB="$saved_db" DBPASS="$saved_pass"
    m=$(mark)
    ctl open "$id" >/dev/null
    got="$(boxes_until "$m" "CallProc $id: returned" "settings-refused-$id")"
    row="$(iconv -f WINDOWS-1252 -t UTF-8 "$ERRLOG" 2>/dev/null | tr -d '\r')"
    if [ "$(last_box "$got")" = $'Informação\tMódulo iniciando com recursos limitados.' ] &&
      [ "$(grep -c '^DATA/HORA' <<<"$row")" = 1 ] &&
      grep -qx "Tipo de Erro\.\.\.\.\.\.\.\.\.: $cls" <<<"$row" &&
      grep -q "^Descrição\.\.\.\.\.\.\.\.\.\.\.\.: .*$text" <<<"$row" &&
      grep -qx "Módulo\.\.\.\.\.\.\.\.\.\.\.\.\.\.\.: Recusado $mode" <<<"$row"; then
      pass "settings: $mode start-up refused ($text): the notice, and one block $cls in XIRError.log"
    else
      fail "settings: $mode start-up refused ($text): the notice, and one block $cls in XIRError.log" \
        "$(paste -sd'#' <<<"$got") / $(paste -sd'|' <<<"$row")"
    fi
    m=$(mark)
    ctl close >/dev/null
    wait_for "$m" "ResetLibOpen" >/dev/null
    stop_host
    id=$((id + 1))
  done <<EOF
direct|$DB|not-$RANDOM|EIBInterBaseError|user name and password are not defined
direct|$CARVINA_FB_HOST/$CARVINA_FB_PORT:$CARVINA_FB_DBDIR/nao-existe.fdb|$DBPASS|EIBInterBaseError|nao-existe.fdb
multitier-down|$DB|$DBPASS|EIdException|127.0.0.1:$closed
EOF

  # --- direct mode: the attachment dropped by the server -------------------
  if [ "$BRIDGE_OK" != 1 ]; then
    fail "settings: a dropped attachment" "no Firebird bridge in the prefix"
    return
  fi
  settings_direct
  rm -f "$ERRLOG"
  if ! start_host settings-lost --caption "Conexão perdida" --id "$id"; then
    fail "settings: demo host starts (direct mode)" "see $LOG"
    return
  fi
  m=$(mark)
  ctl open "$id" >/dev/null
  wait_for "$m" "CallProc $id: returned" >/dev/null
  n="$(sql "select count(*) from (select distinct cidade, uf from clientes where cidade like '%RIO%')")"
  got="$(search_rows rio)"
  [ "$got" = "$n" ] && pass "settings: direct mode, the search for \"rio\" shows its $n cities" ||
    fail "settings: direct mode, the search for \"rio\" shows its $n cities" "$got"
  got="$(module_attachments)"
  if [ "$got" = 1 ]; then
    drop_module_attachments
    pass "settings: the module's attachment is deleted from MON\$ATTACHMENTS"
  else
    fail "settings: the module's attachment is deleted from MON\$ATTACHMENTS" "$got attachments"
  fi
  got="$(search_rows rio)"
  shot settings-lost-error
  [[ "$got" == $'box: Informação\t'*"||Para mais informações fale com o Administrador do Sistema" ]] &&
    pass "settings: the next search shows the server's message" ||
    fail "settings: the next search shows the server's message" "$got"
  [[ "$got" == box:* ]] && answer_box OK
  got="$(search_rows rio)"
  shot settings-lost-again
  [ "$got" = "$n" ] && pass "settings: the search after it attaches again and shows its $n cities" ||
    fail "settings: the search after it attaches again and shows its $n cities" "$got"
  [[ "$got" == box:* ]] && ctl dialog press >/dev/null
  m=$(mark)
  ctl close >/dev/null
  wait_for "$m" "ResetLibOpen" >/dev/null
  stop_host
}
