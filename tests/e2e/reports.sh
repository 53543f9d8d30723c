# shellcheck shell=bash
# Two module windows in one demo host, each printing its own data, sourced
# by run.sh after the modes' cases (cases.sh and preview.sh loaded, the web
# server up on the seeded database). Window 1 ("FormPrincipal") holds a
# customer in its individual list, window 2 ("FormPrincipal_1") none: each
# one's "Imprimir" shows its own list in the preview, as a person sees it
# on the page (ink on the first detail line or blank paper); once window 1
# is closed, window 2 prints a customer of its own and no box complains.

# The preview's sheet, cut out of a screenshot as preview_sheet does, for a
# preview of any title: prints its width and height in pixels.
reports_sheet() {  # reports_sheet TITLE SHOT OUT
  local x y w h box bw bh bx by
  read -r x y w h < <(preview_window_box "$1") || return 1
  y=$((y + 60)) h=$((h - 60)) w=$((w - 24))
  box="$(convert "$2" -crop "${w}x${h}+${x}+${y}" +repage -fill black +opaque white -bordercolor black -border 2 \
    -morphology Erode Square:1 -format '%@' info: 2>/dev/null)"
  [[ "$box" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || return 1
  bw=$((BASH_REMATCH[1] + 2)) bh=$((BASH_REMATCH[2] + 2))
  bx=$((BASH_REMATCH[3] - 3)) by=$((BASH_REMATCH[4] - 3))
  convert "$2" -crop "${bw}x${bh}+$((x + bx))+$((y + by))" +repage "$3" || return 1
  echo "$bw $bh"
}

# reports_list_ink NAME: with the preview of "Relação de Clientes" open,
# the darkest green (0 to 1) where its first detail line's code and name
# stand (Letter landscape, 10 mm margins, the detail band below the 11.6 mm
# header); closes the preview.
reports_list_ink() {
  local p="$OUT/${ROUND:+$ROUND-}$1" size bw bh
  sleep 1
  shot "$1"
  if size="$(reports_sheet "Relação de Clientes" "$p.png" "$p-sheet.png")"; then
    read -r bw bh <<<"$size"
    ink_at "$p-sheet.png" "$(awk -v w="$bw" 'BEGIN { print w / 279.4 }')" 11 22 60 3.2
  fi
  ctl preview close >/dev/null
  for _ in $(seq 1 25); do ctl_out preview >/dev/null || break; sleep 0.2; done
}

# reports_print_list WINDOW: presses the window's "Imprimir" on its
# "Individual" tab; the preview's page label, or nothing.
reports_print_list() {
  ctl select "$1/Grupo1" 1 >/dev/null
  ctl click "$1/Button4" >/dev/null
  wait_preview "Relação de Clientes"
}

two_windows_case() {
  local T="two windows: " id=61 m code other ink pages
  echo "# --- two module windows"
  settings_multitier
  if ! start_host two-windows-host --caption "Duas janelas" --id "$id"; then
    fail "${T}demo host starts" "see $LOG"
    return
  fi
  code="$(sql "select first 1 codigo from clientes order by codigo")"
  other="$(sql "select first 1 skip 1 codigo from clientes order by codigo")"
  m=$(mark)
  ctl open "$id" >/dev/null
  wait_for "$m" "CallProc $id: returned" >/dev/null
  # Window 1: one customer in its individual list.
  ctl select FormPrincipal/Grupo1 1 >/dev/null
  ctl type FormPrincipal/ECodigo "$code" -- key FormPrincipal/ECodigo 13 >/dev/null
  expect_ctl "${T}window 1 holds customer $code in its list" "$(sql "select nome_razao from clientes where codigo = $code")" \
    text FormPrincipal/LCliente
  m=$(mark)
  ctl open $((id + 1)) >/dev/null
  wait_for "$m" "CallProc $((id + 1)): returned" >/dev/null
  [ "$(ctl_out find FormPrincipal_1 | cut -f1,2)" = $'CarvinaForm\tvisible' ] &&
    pass "${T}window 2 is open beside window 1" ||
    fail "${T}window 2 is open beside window 1" "$(ctl_out find FormPrincipal_1)"

  if pages="$(reports_print_list FormPrincipal_1)"; then
    ink="$(reports_list_ink two-windows-2-empty)"
    awk -v i="$ink" 'BEGIN { exit !(i != "" && i > 0.9) }' &&
      pass "${T}window 2's empty list prints a page without customers, not window 1's" ||
      fail "${T}window 2's empty list prints a page without customers, not window 1's" \
        "green $ink on the first line, see $OUT/two-windows-2-empty-sheet.png"
  else
    fail "${T}window 2's \"Imprimir\" opens the preview" "$pages $(box_now)"
    ctl dialog press >/dev/null
  fi
  if pages="$(reports_print_list FormPrincipal)"; then
    ink="$(reports_list_ink two-windows-1)"
    awk -v i="$ink" 'BEGIN { exit !(i != "" && i < 0.5) }' &&
      pass "${T}window 1 prints its own customer" ||
      fail "${T}window 1 prints its own customer" "green $ink on the first line, see $OUT/two-windows-1-sheet.png"
  else
    fail "${T}window 1's \"Imprimir\" opens the preview" "$pages $(box_now)"
    ctl dialog press >/dev/null
  fi

  # Window 1 closes; window 2 looks a customer up and prints it.
  m=$(mark)
  ctl close 1 >/dev/null
  wait_for "$m" "window destroyed W1" >/dev/null
  ctl type FormPrincipal_1/ECodigo "$other" -- key FormPrincipal_1/ECodigo 13 >/dev/null
  expect_ctl "${T}window 2 holds customer $other in its list" \
    "$(sql "select nome_razao from clientes where codigo = $other")" text FormPrincipal_1/LCliente
  if pages="$(reports_print_list FormPrincipal_1)"; then
    ink="$(reports_list_ink two-windows-2-after)"
    awk -v i="$ink" 'BEGIN { exit !(i != "" && i < 0.5) }' &&
      pass "${T}with window 1 closed, window 2 prints its own customer" ||
      fail "${T}with window 1 closed, window 2 prints its own customer" \
        "green $ink on the first line, see $OUT/two-windows-2-after-sheet.png"
  else
    fail "${T}with window 1 closed, window 2's \"Imprimir\" opens the preview" "$pages $(box_now)"
    ctl dialog press >/dev/null
  fi
  [ -z "$(box_now)" ] && pass "${T}no box complains after window 1 closed" ||
    fail "${T}no box complains after window 1 closed" "$(box_now)"
  stop_host
}
