# shellcheck shell=bash
# The module's commands end to end, sourced by run.sh: the real window in
# demo-host.exe, driven through host-ctl.exe by component names, against the
# seeded database; what the module wrote is read back with isql-fb.
# run_mode MODE runs every case in one mode (multitier or direct).

# sql STATEMENT: the rows isql-fb prints, blanks around each line dropped.
sql() {
  ISC_USER="$CARVINA_FB_USER" ISC_PASSWORD="$CARVINA_FB_PASSWORD" \
    isql-fb -q -ch UTF8 "$E2E_DB" <<<"set heading off; $1;" 2>&1 |
    sed -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//' | sed '/^$/d'
}

# ctl_out ARGS...: what host-ctl prints, without CRs.
ctl_out() { ctl "$@" 2>/dev/null | tr -d '\r'; }

# wait_ctl WANT ARGS...: until host-ctl ARGS prints WANT; prints what it
# printed last.
wait_ctl() {
  local want="$1" got deadline=$((SECONDS + TIMEOUT))
  shift
  while :; do
    got="$(ctl_out "$@")"
    if [ "$got" = "$want" ]; then printf '%s' "$got"; return 0; fi
    if [ $SECONDS -ge $deadline ]; then printf '%s' "$got"; return 1; fi
    sleep 0.2
  done
}

# expect_ctl NAME WANT ARGS...: a test that host-ctl ARGS comes to print WANT.
expect_ctl() {
  local name="$1" want="$2" got
  shift 2
  if got="$(wait_ctl "$want" "$@")"; then pass "$name"; else fail "$name" "got \"$got\", want \"$want\""; fi
}

# wait_until COMMAND...: until COMMAND succeeds (false after a few seconds).
wait_until() {
  local i
  for i in $(seq 1 25); do
    "$@" && return 0
    sleep 0.2
  done
  return 1
}

# next_box: waits for a message box; prints it as box_now does.
next_box() {
  local b deadline=$((SECONDS + TIMEOUT))
  while [ $SECONDS -lt $deadline ]; do
    b="$(box_now)"
    if [ -n "$b" ]; then printf '%s' "$b"; return 0; fi
    sleep 0.2
  done
  return 1
}

# expect_box NAME WANT [SHOT]: the next box is WANT; answered with a click on its OK.
expect_box() {
  local b
  b="$(next_box)"
  [ -n "${3:-}" ] && shot "$3"
  if [ "$b" = "$2" ]; then pass "$1"; else fail "$1" "got \"$b\""; fi
  [ -n "$b" ] && answer_box OK
}

# wait_preview TITLE: until a report preview with that caption is up;
# prints its page label ("Página 1 de 3").
wait_preview() {
  local p deadline=$((SECONDS + TIMEOUT))
  while [ $SECONDS -lt $deadline ]; do
    p="$(ctl_out preview)"
    if [ -n "$p" ]; then
      printf '%s' "${p#*$'\t'}"
      [ "${p%%$'\t'*}" = "$1" ]
      return
    fi
    if [ -n "$(box_now)" ]; then return 1; fi
    sleep 0.2
  done
  return 1
}

# preview_page WANT BUTTON: press BUTTON, then the label becomes WANT.
preview_page() {
  ctl preview "$2" >/dev/null
  wait_ctl "$1" preview >/dev/null
}

grid_rows() {  # the data rows of a grid, from its vertical bar (0 and 1 look alike)
  local s
  s="$(ctl_out scroll "$1")"
  [ -n "$s" ] && echo $(($(cut -d' ' -f2 <<<"$s") + 1))
}

# rows=N of the web server's latest SELECT: what a multi-tier report was
# made from.
last_select_rows() { grep -F "kind=select" "$OUT/webserver.log" | tail -1 | sed -n 's/.* rows=\([0-9]*\).*/\1/p'; }

# expect_report_rows NAME MODE SQL: in multi-tier mode, the report's rows
# are the rows SQL counts.
expect_report_rows() {
  [ "$2" = multitier ] || return 0
  local want got
  want="$(sql "$3")"
  got="$(last_select_rows)"
  if [ -n "$want" ] && [ "$got" = "$want" ]; then pass "$1 ($want rows)"; else fail "$1" "$got rows, want $want"; fi
}

# --- as a person works: the real mouse and keyboard on the X display ------
# Where a person clicks or types, the run does too, through xdotool: the
# pointer goes to the control that host-ctl locates on the screen, and the
# keys go to whatever has the focus, so a control that does not react to
# the mouse or the keyboard fails its case.

# click_on NAME [I]: a left click in the middle of the control (with I: of
# its tab I, its line I or line I of its open list).
click_on() {
  local x y w h
  read -r x y w h < <(ctl_out where "$@") || return 1
  [ -n "$h" ] || return 1
  xdotool mousemove --sync $((x + w / 2)) $((y + h / 2)) click 1
}

# keys KEY...: keys pressed and released as xdotool names them ("Return", "F4", "alt+Down").
keys() { xdotool key --delay 40 "$@"; }

# type_in NAME TEXT: a click into the control, then TEXT typed on the keyboard.
type_in() {
  click_on "$1" || return 1
  xdotool type --delay 40 -- "$2"
}

# click_box BUTTON: a click on the button captioned BUTTON of the open box;
# waits until that box has gone.
click_box() {
  local before x y w h
  before="$(box_now)"
  wait_until box_part "$1" || return 1
  read -r x y w h < <(ctl_out dialog where "$1")
  xdotool mousemove --sync $((x + w / 2)) $((y + h / 2)) click 1
  wait_until box_changed "$before"
}
box_part() { ctl_out dialog where "$1" >/dev/null 2>&1; }
# answer_box BUTTON: click_box, and a failed test (the box then pressed
# from outside, so that the run goes on) when the click does not answer it.
answer_box() {
  click_box "$1" && return 0
  fail "${T:-}a click on \"$1\" answers the box \"$(box_now)\""
  ctl dialog press >/dev/null
}
box_changed() { [ "$(box_now)" != "$1" ]; }

# list_open NAME: whether the combo box's list is dropped down.
list_open() { ctl_out where "$1" 0 >/dev/null 2>&1; }

# The module reads and writes XIRError.log beside the host.
ERRLOG="$APP/XIRError.log"

# shellcheck source=tests/e2e/preview.sh
source "$ROOT/tests/e2e/preview.sh"

# same NAME GOT WANT: a test that GOT is WANT.
same() {
  if [ "$2" = "$3" ]; then pass "$1"; else fail "$1" "got \"$2\", want \"$3\""; fi
}
# matches NAME GOT PATTERN: a test that GOT matches the glob PATTERN.
matches() {
  # shellcheck disable=SC2053
  if [[ "$2" == $3 ]]; then pass "$1"; else fail "$1" "got \"$2\""; fi
}
# wait_rows GRID N: until the grid shows N data rows; prints the count last seen.
wait_rows() {
  local got="" deadline=$((SECONDS + TIMEOUT))
  while [ $SECONDS -lt $deadline ]; do
    got="$(grid_rows "$1")"
    [ "$got" = "$2" ] && break
    sleep 0.2
  done
  printf '%s' "$got"
}
# expect_rows NAME GRID N: a test that the grid comes to show N data rows.
expect_rows() {
  local got
  got="$(wait_rows "$2" "$3")"
  same "$1" "$got rows" "$3 rows"
}
not() { ! "$@"; }
# expect_hidden NAME CONTROL: a test that the control is hidden.
expect_hidden() {
  same "$1" "$(ctl_out find "$2" | cut -f2)" hidden
}

# The cases of one mode, in the order a person works: the window opens,
# each tab's commands, the close under a box, then the refused start-ups.
# The locals of run_mode are the cases' shared state.
run_mode() {
  local mode="$1" id caption ws_before
  case "$mode" in
    multitier) id=21; settings_multitier ;;
    direct) id=31; settings_direct ;;
    *) fail "mode $mode" "unknown"; return ;;
  esac
  local T="$mode: "
  caption="Clientes Por Cidade - $mode"
  echo "# --- $mode mode"
  rm -f "$ERRLOG"
  ws_before=$(wc -l <"$OUT/webserver.log")

  mode_opens || return
  tab_cities
  tab_cities_every_city
  tab_individual
  tab_route
  tab_move_route
  close_under_box
  mode_traffic

  # Once per run: the large database is the same in every multi-tier round.
  if [ "$mode" = multitier ] && [ -z "${BIG_REPORT_DONE:-}" ]; then
    BIG_REPORT_DONE=1
    big_report_case
  fi

  refused_startup "$mode" "wrong password" "$DB" "not-$RANDOM"
  if [ "$mode" = direct ]; then
    settings_none
    refused_startup "$mode" "wrong database name, no settings file" \
      "$CARVINA_FB_HOST/$CARVINA_FB_PORT:$CARVINA_FB_DBDIR/no-such-file.fdb" "$DBPASS"
  fi
}

# The host opens the module: its notices, its tabs, its window.
mode_opens() {
  local m line want
  if ! start_host "$mode-host" --caption "$caption" --id "$id"; then
    fail "${T}demo host starts" "see $LOG"
    return 1
  fi
  m=$(mark)
  ctl open "$id" >/dev/null
  if ! wait_for "$m" "CallProc $id: returned" >/dev/null; then
    shot "$mode-startup-failed"
    fail "${T}CallProc opens the window" "$(box_now) $(tail -3 "$LOG" | tr '\n' '|')"
    ctl dialog press >/dev/null
    stop_host
    return 1
  fi
  line="$(tail -n +"$((m + 1))" "$LOG" | grep -E '^(window created|SetLibOpen)' | tr '\n' '|')"
  same "${T}CallProc calls SetLibOpen with the host's number" "$line" "window created W1|SetLibOpen $id|"
  same "${T}a good start-up shows no box" "$(box_now)" ""
  expect_ctl "${T}the tabs \"Cidades\", \"Individual\", \"Rota\" are shown, the first selected" \
    $'0\tCidades\tIndividual\tRota' tabs Grupo1
  expect_ctl "${T}the page control is visible" $'SysTabControl32\tvisible\t' find Grupo1
  matches "${T}the window is visible, maximized, with the host's caption" "$(grep -F "windows:" "$LOG" | tail -1)" \
    "*W1=*,visible,maximized,caption=\"$caption\"*"
  want="$(sql "select count(*) from vendedores where ativo = 'SIM'")"$'\t-1\n'
  want+="$(sql "select nome from vendedores where ativo = 'SIM' order by nome")"
  expect_ctl "${T}the salesperson list holds the active salespersons by name" "$want" items CVendedores
  shot "$mode-open"
}

# "Cidades": search, add two cities, print.
tab_cities() {
  local n want pages cities
  type_in Edit1 "são"
  expect_ctl "${T}letters typed in the city edit become capitals" "SÃO" text Edit1
  keys Return
  expect_ctl "${T}Enter clears the city edit" "" text Edit1
  n="$(sql "select count(*) from (select distinct cidade, uf from clientes where cidade like '%SÃO%')")"
  expect_rows "${T}the city grid shows the $n cities holding \"SÃO\"" DBGrid1 "$n"
  # The first two rows, through the add button and a double click.
  click_on FlatSpeedButton3
  ctl key DBGrid1 40 >/dev/null
  click_on FlatSpeedButton3
  want="2"$'\t-1\n'"$(sql "select first 2 uf || '/' || cidade from (select distinct cidade, uf from clientes where cidade like '%SÃO%') order by cidade, uf")"
  expect_ctl "${T}the add button puts \"UF/CIDADE\" of the current grid row into the city list" "$want" items ListBox1
  shot "$mode-cities"
  click_on FlatSpeedButton2
  if pages="$(wait_preview "Relação por Cidade")"; then
    pass "${T}the printer button opens the preview \"Relação por Cidade\""
    same "${T}two cities' customers fit on one page" "$pages" "Página 1 de 1"
    shot "$mode-city-report"
    expect_report_rows "${T}the city report holds the customers of the two cities" "$mode" \
      "select count(*) from clientes c join (select first 2 cidade, uf from (select distinct cidade, uf from clientes where cidade like '%SÃO%') order by cidade, uf) x on c.cidade = x.cidade and c.uf = x.uf"
    mapfile -t cities < <(tail -n +2 <<<"$want")
    preview_checks "$mode" "${cities[@]}"
  else
    fail "${T}the printer button opens the preview \"Relação por Cidade\"" "$pages $(box_now)"
    ctl dialog press >/dev/null
  fi
  expect_hidden "${T}the waiting panel is hidden after the report" Panel1
}

# "Cidades", every city: a report of several pages to page through.
tab_cities_every_city() {
  local n got pages step
  click_on FlatSpeedButton1
  expect_ctl "${T}the eraser clears the city list" $'0\t-1' items ListBox1
  click_on Edit1
  keys Return
  n="$(sql "select count(*) from (select distinct cidade, uf from clientes)")"
  expect_rows "${T}an empty search lists all $n cities" DBGrid1 "$n"
  local adds=(click FlatSpeedButton3)
  for _ in $(seq 2 "$n"); do adds+=(-- key DBGrid1 40 -- click FlatSpeedButton3); done
  ctl "${adds[@]}" >/dev/null
  got=""
  for _ in $(seq 1 100); do got="$(ctl_out items ListBox1 | head -1 | cut -f1)"; [ "$got" = "$n" ] && break; sleep 0.2; done
  same "${T}every city goes into the list" "$got lines" "$n lines"
  click_on FlatSpeedButton2
  if ! pages="$(wait_preview "Relação por Cidade")" || ! [[ "$pages" =~ ^Página\ 1\ de\ ([0-9]+)$ ]] ||
    ! n="${BASH_REMATCH[1]}" || [ "$n" -le 2 ]; then
    fail "${T}all customers print on several pages" "$pages $(box_now)"
    ctl preview close >/dev/null
    return
  fi
  pass "${T}all customers print on several pages ($n)"
  expect_report_rows "${T}the report of every city holds every customer" "$mode" "select count(*) from clientes"
  # The toolbar's page buttons: button, the page it leads to, the check's name.
  local pages_table=(
    "next|2|the preview pages forward"
    "last|$n|the preview goes to the last page"
    "prior|$((n - 1))|the preview pages back"
    "first|1|the preview goes to the first page"
  )
  local button page name
  for step in "${pages_table[@]}"; do
    IFS='|' read -r button page name <<<"$step"
    if preview_page "Relação por Cidade"$'\t'"Página $page de $n" "$button"; then pass "${T}$name"; else
      fail "${T}$name" "$(ctl_out preview)"; fi
    [ "$button" = last ] && shot "$mode-city-report-last"
  done
  ctl preview close >/dev/null || fail "${T}the long preview closes"
}

# "Individual": two codes, print, an error.
tab_individual() {
  local pages got
  click_on Grupo1 1
  expect_ctl "${T}the \"Individual\" tab can be chosen" $'1\tCidades\tIndividual\tRota' tabs Grupo1
  expect_ctl "${T}the code edit shows with its tab" $'Edit\tvisible\t' find ECodigo
  type_in ECodigo 42
  keys Return
  expect_ctl "${T}a code found shows the customer's name" "$(sql "select nome_razao from clientes where codigo = 42")" text LCliente
  # The code edit's text is selected: the next code replaces it.
  xdotool type --delay 40 007
  keys Return
  expect_ctl "${T}the code 007 finds the customer 7" "$(sql "select nome_razao from clientes where codigo = 7")" text LCliente
  expect_rows "${T}two codes give two rows in the individual list" DBGrid2 2
  shot "$mode-individual"
  click_on Button4
  if pages="$(wait_preview "Relação de Clientes")"; then
    same "${T}\"Imprimir\" opens the preview \"Relação de Clientes\" of one page" "$pages" "Página 1 de 1"
    shot "$mode-individual-report"
    ctl preview close >/dev/null || fail "${T}the client-list preview closes"
  else
    fail "${T}\"Imprimir\" opens the preview \"Relação de Clientes\" of one page" "$pages $(box_now)"
    ctl dialog press >/dev/null
  fi

  # A code that is no number: the error reaches the module's handler.
  type_in ECodigo 12X
  keys Return
  got="$(next_box)"
  shot "$mode-error-notice"
  matches "${T}an error in a command shows its message and \"Para mais informações fale com o Administrador do Sistema\"" \
    "$got" $'Informação\t*12X*||Para mais informações fale com o Administrador do Sistema'
  error_block_logged "$got"
  answer_box OK
  same "${T}after the error the individual list is unchanged" "$(grid_rows DBGrid2) rows" "2 rows"
}

# error_block_logged BOX: the block of the error the box shows is in
# XIRError.log beside the host, written before the box was shown.
error_block_logged() {
  local log msg want got
  if [ ! -f "$ERRLOG" ]; then
    fail "${T}the error's block is in XIRError.log beside demo-host.exe" "no $ERRLOG"
    return
  fi
  log="$(iconv -f WINDOWS-1252 -t UTF-8 "$ERRLOG" | tr -d '\r')"
  msg="${1#*$'\t'}"
  msg="${msg%%||Para mais*}"
  want="$(printf '%s\n' "==============================================================" "" \
    "DATA/HORA............: X" "Tipo de Erro.........: X" "Descrição............: $msg" \
    "Objeto com foco......: ECodigo" "Módulo...............: $caption" "")"
  got="$(sed -e '3s/: .*/: X/' -e '4s/: .*/: X/' <<<"$log")"
  if [ "$got" = "$want" ]; then pass "${T}the error's block is in XIRError.log beside demo-host.exe"; else
    fail "${T}the error's block is in XIRError.log beside demo-host.exe" "$(paste -sd'|' <<<"$log")"; fi
  check "${T}the block names the error's class" [ "$(sed -n 4p <<<"$log")" != "Tipo de Erro.........: " ]
}

# "Rota": the route report of a salesperson picked with the mouse.
tab_route() {
  local pick pick_name pick_code pages k
  click_on Grupo1 2
  expect_ctl "${T}the \"Rota\" tab can be chosen" $'2\tCidades\tIndividual\tRota' tabs Grupo1
  expect_ctl "${T}the day count starts at 730" "730" text STempo
  # The mouse and the keyboard open the list; Escape closes it.
  local opens=(
    "click|a click on the salesperson list drops it down"
    "F4|F4 drops the salesperson list down"
    "alt+Down|alt+Down drops the salesperson list down"
  ) open name
  for open in "${opens[@]}"; do
    IFS='|' read -r k name <<<"$open"
    if [ "$k" = click ]; then click_on CVendedores; else keys "$k"; fi
    check "${T}$name" wait_until list_open CVendedores
    [ "$k" = click ] && shot "$mode-salesperson-list"
    keys Escape
  done
  # The second salesperson by name, whose route differs from the first's.
  pick=1
  pick_name="$(sql "select first 1 skip $pick nome from vendedores where ativo = 'SIM' order by nome")"
  pick_code="$(sql "select first 1 skip $pick codigo from vendedores where ativo = 'SIM' order by nome")"
  click_on CVendedores
  wait_until list_open CVendedores
  click_on CVendedores "$pick"
  expect_ctl "${T}a click on a name in the open list picks that salesperson" "$pick_name" text CVendedores
  check "${T}the list closes after the pick" not list_open CVendedores
  # A click on the box again keeps the choice.
  click_on CVendedores
  wait_until list_open CVendedores
  keys Escape
  expect_ctl "${T}opening and closing the list keeps the salesperson picked" "$pick_name" text CVendedores
  click_on Button1
  if pages="$(wait_preview "Relação por Cidade")"; then
    pass "${T}the route report opens the preview \"Relação por Cidade\" ($pages)"
    shot "$mode-route-report"
    expect_report_rows "${T}the route report holds the picked salesperson's customers who ordered in 730 days" "$mode" \
      "select count(*) from (select distinct clientes.*, rotas_palm.cidade as r_cidade, rotas_palm.uf as r_uf, rotas_palm.cod_vendedor as r_vendedor from clientes, rotas_palm, pedidos_mestre where clientes.cidade = rotas_palm.cidade and clientes.uf = rotas_palm.uf and rotas_palm.cod_vendedor = $pick_code and clientes.codigo = pedidos_mestre.cod_cliente and pedidos_mestre.data >= current_date - 730)"
    ctl preview close >/dev/null || fail "${T}the route preview closes"
  else
    fail "${T}the route report opens the preview \"Relação por Cidade\"" "$pages $(box_now)"
    ctl dialog press >/dev/null
  fi
}

# "Mudar Rota": one city to another salesperson. Each mode moves a city of
# its own to a salesperson of its own.
tab_move_route() {
  local city code expect_city uf other_before got n
  if [ "$mode" = multitier ]; then
    city=CAMPINAS
    code="$(sql "select first 1 codigo from vendedores where ativo = 'SIM' order by codigo")"
  else
    city=CURITIBA
    code="$(sql "select first 1 skip 1 codigo from vendedores where ativo = 'SIM' order by codigo")"
  fi
  click_on Grupo1 0
  click_on FlatSpeedButton1
  type_in Edit1 "$city"
  keys Return
  expect_city="$(sql "select first 1 uf || '/' || cidade from (select distinct cidade, uf from clientes where cidade like '%$city%') order by cidade, uf")"
  uf="${expect_city%%/*}"
  city="${expect_city#*/}"
  for _ in $(seq 1 50); do [ "$(grid_rows DBGrid1)" -ge 1 ] 2>/dev/null && [ "$(ctl_out text Edit1)" = "" ] && break; sleep 0.2; done
  click_on FlatSpeedButton3
  expect_ctl "${T}the city to move is in the list" "1"$'\t-1\n'"$expect_city" items ListBox1
  other_before="$(sql "select count(*) from clientes where cod_vendedor = $code and not (cidade = '$city' and uf = '$uf')")"
  click_on SpeedButton1
  got="$(next_box)"
  shot "$mode-route-input"
  same "${T}\"Mudar Rota\" asks for the salesperson's code" "$got" $'Mudar Rota\tEntre com o código do vendedor'
  # The code typed into the box's edit, which has the focus; Enter is OK.
  xdotool type --delay 40 -- "$code"
  keys Return
  wait_until box_changed $'Mudar Rota\tEntre com o código do vendedor'
  same "${T}\"Mudar Rota\" asks for confirmation" "$(next_box)" \
    $'Confirmação\tDeseja realmente mudar todas essas cidades para a nova rota?'
  answer_box "&Sim"
  expect_box "${T}the move ends with \"Operação conclída.\"" $'Informação\tOperação conclída.' "$mode-route-done"
  n="$(sql "select count(*) from clientes where cidade = '$city' and uf = '$uf'")"
  got="$(sql "select count(*) from clientes where cidade = '$city' and uf = '$uf' and cod_vendedor = $code and ultima_atualizacao = current_date")"
  if [ "$n" -gt 0 ] && [ "$got" = "$n" ]; then
    pass "${T}every customer of $uf/$city now has salesperson $code and today's date ($n rows)"
  else
    fail "${T}every customer of $uf/$city now has salesperson $code and today's date" "$got of $n rows"
  fi
  same "${T}no customer of another city moved" \
    "$(sql "select count(*) from clientes where cod_vendedor = $code and not (cidade = '$city' and uf = '$uf')")" "$other_before"
}

# Close, while a box of the window is open: the key handler waits in
# "Código inválido" when the host closes the window from its own menu
# handler: the window goes only once the box is answered, and the host's
# code after WM_CLOSE keeps its control word.
close_under_box() {
  local m line
  click_on Grupo1 1
  click_on ECodigo
  keys End shift+Home BackSpace Return
  same "${T}an empty code shows \"Código inválido\"" "$(next_box)" $'Informação\tCódigo inválido'
  m=$(mark)
  ctl close >/dev/null
  expect "${T}the host closes the window while the box is open" "$m" "close W1: done"
  line="$(tail -n +"$((m + 1))" "$LOG" | grep -E '^(ResetLibOpen|window destroyed|FPU CHANGED)' | tr '\n' '|')"
  same "${T}the close calls ResetLibOpen, gives the host its control word and keeps the window under the box" \
    "$line" "ResetLibOpen $id|"
  shot "$mode-close-under-box"
  answer_box OK
  expect "${T}the window is freed once the box is answered" "$m" "window destroyed W1"
  m=$(mark)
  ctl listing >/dev/null
  expect "${T}the host goes on after the close" "$m" "CategoryIcon: 8"
  stop_host
  line="$(grep -F "fpu checks:" "$LOG" | tail -1)"
  if [[ "$line" == *"changed: 0" ]] && ! grep -q "FPU CHANGED" "$LOG"; then
    pass "${T}every call into the module gave the host its control word back ($line)"
  else
    fail "${T}every call into the module gave the host its control word back" "$(grep -F FPU "$LOG" | head -3) $line"
  fi
}

# Multi-tier goes through the web server; direct mode never does.
mode_traffic() {
  local got=$(($(wc -l <"$OUT/webserver.log") - ws_before))
  if [ "$mode" = multitier ]; then
    check "${T}the statements went to the web server ($got requests)" [ "$got" -gt 0 ]
  else
    same "${T}no request reached the web server" "$got requests" "0 requests"
  fi
}

# panel_painted IMAGE X Y W H: the waiting panel is on the screen in IMAGE:
# its top edge one colour across its width (the search panel's controls
# are gone under it) and the black letters of its caption in its middle.
panel_painted() {
  local img="$1" x="$2" y="$3" w="$4" h="$5" colours dark
  colours="$(convert "$img" -crop "$((w - 4))x1+$((x + 2))+$y" +repage -format '%k' info: 2>/dev/null)"
  dark="$(convert "$img" -crop "$((w - 8))x$((h / 2))+$((x + 4))+$((y + h / 4))" +repage \
    -colorspace gray -threshold 20% -format '%[fx:mean<1]' info: 2>/dev/null)"
  [ "$colours" = 1 ] && [ "$dark" = 1 ]
}

# yellow_shown IMAGE: the multi-tier wait window, yellow over most of its
# place near the bottom left of the screen, not black.
yellow_shown() {
  local top=$(($(xdpyinfo | sed -n 's/.*dimensions: *[0-9]*x\([0-9]*\) .*/\1/p') - 100)) share
  share="$(convert "$1" -crop "300x40+10+$top" +repage -fuzz 10% -fill black +opaque yellow \
    -fill white -opaque yellow -colorspace gray -format '%[fx:mean]' info: 2>/dev/null)"
  awk -v s="${share:-0}" 'BEGIN { exit !(s > 0.5) }'
}

# The waiting panel and the wait window on a large database: the city report
# of its largest city, in multi-tier mode with the wait window asked for;
# screenshots while the statement runs must show both painted.
big_report_case() {
  local T="multitier, 100 000 customers: " big="$CARVINA_FB_HOST/$CARVINA_FB_PORT:$CARVINA_FB_DBDIR/e2e-big.fdb"
  local city saved_db="$DB" m i n=0 shots=() painted="" yellow="" x y w h
  echo "# --- the waiting panel on a large database"
  if ! ISC_USER="$CARVINA_FB_USER" ISC_PASSWORD="$CARVINA_FB_PASSWORD" \
    "$NATIVE/xir-seed" --database "$big" --customers 100000 --replace --quiet >"$OUT/seed-big.log" 2>&1; then
    fail "${T}the database is seeded" "see $OUT/seed-big.log"
    return
  fi
  city="$(ISC_USER="$CARVINA_FB_USER" ISC_PASSWORD="$CARVINA_FB_PASSWORD" isql-fb -q -ch UTF8 "$big" \
    <<<"set heading off; select first 1 cidade from clientes group by uf, cidade order by count(*) desc;" |
    sed -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//' | sed '/^$/d')"
  settings_multitier
  sed -i 's/WebServerShowWait=0/WebServerShowWait=1/' "$INI"
  DB="$big"
  start_host multitier-big-host --caption "Grande" --id 51
  DB="$saved_db"
  m=$(mark)
  ctl open 51 >/dev/null
  if ! wait_for "$m" "CallProc 51: returned" >/dev/null; then
    fail "${T}the window opens" "$(box_now)"
    stop_host
    settings_multitier
    return
  fi
  type_in Edit1 "$city"
  keys Return
  wait_ctl "" text Edit1 >/dev/null
  click_on FlatSpeedButton3
  wait_ctl "1"$'\t-1' items ListBox1 >/dev/null
  read -r x y w h < <(ctl_out where Panel1)
  click_on FlatSpeedButton2
  # Pictures until the preview is up; the panel stands from the click until
  # the rows are in.
  for i in $(seq 1 60); do
    shot "big-wait-$i"
    shots+=("$OUT/${ROUND:+$ROUND-}big-wait-$i.png")
    [ -n "$(ctl_out preview)" ] && break
  done
  for i in "${shots[@]}"; do
    [ -z "$painted" ] && panel_painted "$i" "$x" "$y" "$w" "$h" && painted="$i"
    [ -z "$yellow" ] && yellow_shown "$i" && yellow="$i"
  done
  if [ -n "$painted" ]; then
    cp "$painted" "$OUT/${ROUND:+$ROUND-}multitier-big-city-report-panel.png"
    pass "${T}a screenshot during the city report of $city shows the waiting panel painted"
  else
    fail "${T}a screenshot during the city report of $city shows the waiting panel painted" "${#shots[@]} screenshots"
    cp "${shots[0]}" "$OUT/${ROUND:+$ROUND-}multitier-big-city-report-panel.png" 2>/dev/null
  fi
  check "${T}the wait window \"Conectando ao WebServer\" is painted yellow while its request runs" [ -n "$yellow" ]
  rm -f "${shots[@]}"
  if wait_preview "Relação por Cidade" >/dev/null; then
    pass "${T}the report of $city opens"
    ctl preview close >/dev/null
  else
    fail "${T}the report of $city opens" "$(box_now)"
  fi
  expect_hidden "${T}the waiting panel is hidden after the report" Panel1
  ctl close >/dev/null
  stop_host
  settings_multitier
}

# refused_startup MODE WHAT DATABASE PASSWORD: the start-up fails; one
# notice, an empty window, ResetLibOpen on close.
refused_startup() {
  local mode="$1" what="$2" T="$1, $2: " boxes m line id=41 saved_db="$DB" saved_pass="$DBPASS"
  local slug="$mode-refused-${what%%,*}"
  slug="${slug// /-}"
  DB="$3"
  DBPASS="$4"
  start_host "$slug" --caption "Recusado" --id "$id"
  DB="$saved_db"
  DBPASS="$saved_pass"
  m=$(mark)
  ctl open "$id" >/dev/null
  boxes="$(boxes_until "$m" "CallProc $id: returned" "$slug")"
  local notice=$'Informação\tMódulo iniciando com recursos limitados.'
  if [ "$(count_boxes "$boxes" "$notice")" = 1 ] && [ "$(last_box "$boxes")" = "$notice" ]; then
    pass "${T}the notice \"Módulo iniciando com recursos limitados.\" comes once"
  else
    fail "${T}the notice \"Módulo iniciando com recursos limitados.\" comes once" "$(paste -sd'#' <<<"$boxes")"
  fi
  if [ "$mode" = direct ]; then
    same "${T}no other box" "$(paste -sd'#' <<<"$boxes")" "$notice"
  else
    # The web server's refusal, shown by the query itself, comes first (in
    # the system's bare box, "Erro" in pt-BR).
    [[ "$(first_box "$boxes")" == $'Erro\t'* ]] && [ "$(wc -l <<<"$boxes")" = 2 ] &&
      pass "${T}the web server's refusal is shown before the notice" ||
      fail "${T}the web server's refusal is shown before the notice" "$(paste -sd'#' <<<"$boxes")"
  fi
  line="$(wait_for "$m" "windows:")"
  matches "${T}the window stays, visible and maximized" "$line" "*W1=*,visible,maximized,*"
  expect_ctl "${T}the window is empty: no tabs" $'SysTabControl32\thidden\t' find Grupo1
  shot "$slug-window"
  m=$(mark)
  ctl close >/dev/null
  line="$(wait_for "$m" "ResetLibOpen")"
  same "${T}closing it calls ResetLibOpen with the host's number" "$line" "ResetLibOpen $id"
  stop_host
}
