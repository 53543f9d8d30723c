# shellcheck shell=bash
# The city report's bound in the DLL, sourced by run.sh after the modes
# (it uses the helpers of cases.sh): a list file of 2001 cities loads, its
# report is refused with a notice before anything reaches the database,
# which serves on; with one line removed, the same list is printed.
# city_bound_case MODE (multitier or direct).
city_bound_case() {
  local mode="$1" id T="$1, city list bound: " want got city ws_before
  case "$mode" in
    multitier) id=61; settings_multitier ;;
    direct) id=62; settings_direct ;;
    *) return ;;
  esac
  echo "# --- $mode mode: the city report of too many cities"
  open_host "$mode-bound-host" "Limite - $mode" "$id" || return
  # A list file of the same city 2001 times, loaded as a person would:
  # the open-folder button, the file's name typed into the dialog.
  city="$(sql "select first 1 uf || '/' || cidade from (select distinct cidade, uf from clientes where cidade like '%CAMPINAS%') order by cidade, uf")"
  for _ in $(seq 1 2001); do printf '%s\r\n' "$city"; done >"$OUT/cidades-2001.txt"
  click_on FlatSpeedButton6
  if ! timeout 20 xdotool search --sync --onlyvisible --name '^(Abrir|Open)$' >/dev/null 2>&1; then
    fail "${T}the open dialog comes up" "$(box_now)"
  fi
  sleep 0.5
  xdotool type --delay 20 -- "Z:${OUT//\//\\}\\cidades-2001.txt"
  keys Return
  got=""
  for _ in $(seq 1 100); do got="$(ctl_out items ListBox1 | head -1 | cut -f1)"; [ "$got" = 2001 ] && break; sleep 0.2; done
  [ "$got" = 2001 ] && pass "${T}a list file of 2001 lines loads" || fail "${T}a list file of 2001 lines loads" "$got lines"
  ws_before=$(wc -l <"$OUT/webserver.log")
  click_on FlatSpeedButton2
  want=$'Informação\tA lista tem 2001 cidades; o relatório aceita no máximo 2000 de uma vez.'
  expect_box "${T}the report of 2001 cities is refused with a notice naming the count and the limit" "$want" \
    "$mode-city-bound-refused"
  [ -z "$(ctl_out preview)" ] && pass "${T}no preview opens for the refused list" ||
    fail "${T}no preview opens for the refused list" "$(ctl_out preview)"
  [ "$(ctl_out find Panel1 | cut -f2)" = hidden ] && pass "${T}the waiting panel stays hidden" ||
    fail "${T}the waiting panel stays hidden" "$(ctl_out find Panel1)"
  if [ "$mode" = multitier ]; then
    [ "$(wc -l <"$OUT/webserver.log")" = "$ws_before" ] && pass "${T}nothing went to the web server" ||
      fail "${T}nothing went to the web server" "$(tail -n +"$((ws_before + 1))" "$OUT/webserver.log" | head -3)"
  fi
  [ "$(sql "select count(*) from rdb\$database")" = 1 ] && pass "${T}the Firebird server answers afterwards" ||
    fail "${T}the Firebird server answers afterwards"
  # At the bound the report runs: one line fewer.
  click_on ListBox1
  click_on FlatSpeedButton4
  got="$(ctl_out items ListBox1 | head -1 | cut -f1)"
  [ "$got" = 2000 ] || fail "${T}one line removed" "$got lines"
  click_on FlatSpeedButton2
  if wait_preview "Relação por Cidade" >/dev/null; then
    pass "${T}the report of 2000 lines of $city opens"
    shot "$mode-city-bound-2000"
    ctl preview close >/dev/null
  else
    fail "${T}the report of 2000 lines of $city opens" "$(box_now)"
    ctl dialog press >/dev/null
  fi
  ctl close >/dev/null
  stop_host
}
