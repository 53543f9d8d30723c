# shellcheck shell=bash
# The report preview as a person sees it, sourced by cases.sh. While the
# preview of "Relação por Cidade" is open: screenshots at its opening zoom
# and at 100 %, each with its sheet cut out beside the cairo rendering of
# the same page at the same scale and the difference of the two (kept in
# build/e2e/ as MODE-preview-*.png); the accents of the title at the
# opening zoom; and Esc, pressed by xdotool, closes the preview.

# The window's "X Y WIDTH HEIGHT" on the screen.
preview_window_box() {
  local wid X Y WIDTH HEIGHT SCREEN WINDOW
  wid="$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -1)"
  [ -n "$wid" ] || return 1
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  echo "$X $Y $WIDTH $HEIGHT"
}

# preview_sheet SHOT OUT: cuts the sheet (the white page below the preview's
# toolbar) out of a screenshot; prints its width and height in pixels.
preview_sheet() {
  local x y w h box bw bh bx by
  read -r x y w h < <(preview_window_box "Relação por Cidade") || return 1
  # Below the title bar and the buttons, left of the scroll bar: their
  # edges are white too. Lines of white thinner than 3 pixels (the frame's)
  # are worn away, the sheet grows back by one pixel each side.
  y=$((y + 60)) h=$((h - 60)) w=$((w - 24))
  box="$(convert "$1" -crop "${w}x${h}+${x}+${y}" +repage -fill black +opaque white -bordercolor black -border 2 \
    -morphology Erode Square:1 -format '%@' info: 2>/dev/null)"
  [[ "$box" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || return 1
  bw=$((BASH_REMATCH[1] + 2)) bh=$((BASH_REMATCH[2] + 2))
  bx=$((BASH_REMATCH[3] - 3)) by=$((BASH_REMATCH[4] - 3))
  convert "$1" -crop "${bw}x${bh}+$((x + bx))+$((y + by))" +repage "$2" || return 1
  echo "$bw $bh"
}

# The darkest green (0 to 1) of an area given in millimetres on a sheet
# drawn at PX pixels per millimetre: the title is red, so its ink has none.
ink_at() {  # ink_at PNG PX X Y W H
  convert "$1" -crop "$(awk -v s="$2" -v x="$3" -v y="$4" -v w="$5" -v h="$6" \
    'BEGIN { printf "%dx%d+%d+%d", w * s + 0.5, h * s + 0.5, x * s + 0.5, y * s + 0.5 }')" +repage \
    -channel G -separate -format '%[fx:minima]' info: 2>/dev/null
}

# compare_sheet DIFF SHEET REFERENCE: how alike the two pictures are (the
# normalized cross-correlation, 1 for the same picture); the difference
# goes to the picture DIFF.
compare_sheet() {
  compare -metric NCC "$2" "$3" "$1" 2>&1 >/dev/null | awk '{ print $1 }'
}

# preview_checks MODE CITY...: the preview is open on the city report of
# the cities (UF/CIDADE lines).
preview_checks() {
  local mode="$1" T="$1: " args=() c cairo size bw bh px ncc a l p
  shift
  for c in "$@"; do args+=(--city "$c"); done
  # The pictures' names, as shot names them (with the round's packet form).
  p="$OUT/${ROUND:+$ROUND-}$mode-preview"
  cairo="$p-cairo"
  if ! CARVINA_PASSWORD="$DBPASS" "$NATIVE/carvina-report" --database "$E2E_DB" --user "$DBUSER" city "${args[@]}" \
    --pdf "$cairo.pdf" --png "$cairo" >"$cairo.log" 2>&1; then
    fail "${T}the same report drawn by cairo" "see $cairo.log"
    return
  fi

  # The opening zoom: the whole page.
  sleep 1
  shot "$mode-preview-fit"
  if size="$(preview_sheet "$p-fit.png" "$p-fit-sheet.png")"; then
    read -r bw bh <<<"$size"
    convert "$cairo-1.png" -resize "${bw}x${bh}!" "$p-fit-cairo.png"
    ncc="$(compare_sheet "$p-fit-diff.png" "$p-fit-sheet.png" "$p-fit-cairo.png")"
    awk -v n="$ncc" 'BEGIN { exit !(n >= 0.75) }' &&
      pass "${T}the preview's whole page looks like the cairo rendering of the page (NCC $ncc, ${bw}x$bh)" ||
      fail "${T}the preview's whole page looks like the cairo rendering of the page" "NCC $ncc, see $p-fit-diff.png"
    # "RELAÇÃO POR CIDADE" (12 pt bold, centred): the strip above its
    # capitals holds the tilde over the Ã and nothing over the L.
    px="$(awk -v w="$bw" 'BEGIN { print w / 210 }')"
    a="$(ink_at "$p-fit-sheet.png" "$px" 95.6 12.5 2.4 0.8)"
    l="$(ink_at "$p-fit-sheet.png" "$px" 86.8 12.5 2.0 0.8)"
    awk -v a="$a" -v l="$l" 'BEGIN { exit !(a != "" && a < 0.75 && l > 0.9) }' &&
      pass "${T}the preview at its opening zoom shows the accents of \"RELAÇÃO POR CIDADE\"" ||
      fail "${T}the preview at its opening zoom shows the accents of \"RELAÇÃO POR CIDADE\"" \
        "green over the Ã $a, over the L $l, see $p-fit-sheet.png"
  else
    fail "${T}the preview's sheet is found in the screenshot" "see $p-fit.png"
  fi

  # 100 %: the top of the page at the screen's 96 pixels per inch.
  ctl preview zoom100 >/dev/null
  sleep 1
  shot "$mode-preview-100"
  if size="$(preview_sheet "$p-100.png" "$p-100-sheet.png")"; then
    read -r bw bh <<<"$size"
    awk -v w="$bw" 'BEGIN { exit !(w >= 792 && w <= 796) }' &&
      pass "${T}at 100 % the sheet is 210 mm at 96 pixels per inch ($bw pixels)" ||
      fail "${T}at 100 % the sheet is 210 mm at 96 pixels per inch" "$bw pixels"
    convert "$cairo-1.png" -resize "${bw}x" -crop "${bw}x${bh}+0+0" +repage "$p-100-cairo.png"
    ncc="$(compare_sheet "$p-100-diff.png" "$p-100-sheet.png" "$p-100-cairo.png")"
    awk -v n="$ncc" 'BEGIN { exit !(n >= 0.75) }' &&
      pass "${T}the preview at 100 % looks like the cairo rendering of the page (NCC $ncc)" ||
      fail "${T}the preview at 100 % looks like the cairo rendering of the page" "NCC $ncc, see $p-100-diff.png"
  else
    fail "${T}the preview's sheet at 100 % is found in the screenshot" "see $p-100.png"
  fi

  # Esc, as a person presses it: a click on the page, then the key.
  local x y w h
  if read -r x y w h < <(preview_window_box "Relação por Cidade"); then
    xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1 2>/dev/null
    sleep 0.3
    xdotool key Escape 2>/dev/null
  fi
  local gone=1
  for _ in $(seq 1 50); do ctl preview >/dev/null 2>&1 || { gone=0; break; }; sleep 0.2; done
  [ $gone = 0 ] && pass "${T}Esc closes the preview" || fail "${T}Esc closes the preview"
}
