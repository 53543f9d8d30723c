# shellcheck shell=bash
# The module's boxes and the report preview at 96, 120 and 144 pixels per
# inch, sourced by run.sh after cases.sh and keyboard.sh (whose helpers it
# uses). dpi_cases sets the prefix's density (HKCU\Control Panel\Desktop,
# LogPixels: each program started afterwards reads it), opens a notice, the
# route's input box and question, the city report's preview and a short
# notice under its longer title, keeps a
# screenshot of each (dpi-N-*.png) and checks through host-ctl that every
# title, text and caption is whole: each measured in its own font against
# the room its control or title bar has. The density goes back to 96 at the end.

set_dpi() {
  local reg="$OUT/dpi.reg"
  printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\r\n"LogPixels"=dword:%08x\r\n' "$1" >"$reg"
  wine regedit /S "$(winepath -w "$reg" 2>/dev/null)" >/dev/null 2>&1
}

# expect_whole NAME WHAT: every text of the open box (WHAT box) or preview
# (WHAT preview) is whole; the cut ones are named.
expect_whole() {
  local name="$1" got cut
  got="$(ctl_out fits "$2")"
  cut="$(grep -v '^whole' <<<"$got" | cut -f2- | paste -sd'#')"
  if [ -n "$got" ] && [ -z "$cut" ]; then
    pass "$name ($(wc -l <<<"$got") texts)"
  else
    fail "$name" "${cut:-nothing measured}"
  fi
}

dpi_cases() {
  local dpi T id=71 b
  echo "# --- 96, 120 and 144 pixels per inch"
  settings_multitier
  for dpi in 96 120 144; do
    T="$dpi dpi: "
    set_dpi "$dpi"
    open_host "dpi-$dpi-host" "Densidade $dpi" "$id" || continue
    click_on FlatSpeedButton2
    b="$(next_box)"
    shot "dpi-$dpi-notice"
    expect_whole "${T}the notice \"${b//$'\t'/: }\" is whole" box
    keys Return
    wait_until box_changed "$b"
    click_on SpeedButton1
    b="$(next_box)"
    shot "dpi-$dpi-input"
    expect_whole "${T}the input box \"${b//$'\t'/: }\" is whole" box
    xdotool type --delay 40 -- 1
    keys Return
    wait_until box_changed "$b"
    b="$(next_box)"
    shot "dpi-$dpi-question"
    expect_whole "${T}the question \"${b//$'\t'/: }\" is whole" box
    keys Escape
    wait_until box_changed "$b"
    click_on Edit1
    keys Return
    wait_until eval '[ "$(grid_rows DBGrid1)" -gt 1 ] 2>/dev/null'
    click_on FlatSpeedButton3
    wait_ctl "1"$'\t-1' items ListBox1 >/dev/null
    click_on FlatSpeedButton2
    if wait_preview "Relação por Cidade" >/dev/null; then
      shot "dpi-$dpi-preview"
      expect_whole "${T}the preview's title, toolbar captions and page label are whole" preview
      keys Escape
      wait_ctl "" preview >/dev/null
    else
      fail "${T}the preview opens" "$(box_now)"
      ctl dialog press >/dev/null
    fi
    # A short text under a longer title: the title sets the box's width.
    click_on Grupo1 1
    click_on ECodigo
    keys Return
    b="$(next_box)"
    shot "dpi-$dpi-short-notice"
    expect_whole "${T}the notice \"${b//$'\t'/: }\" is whole" box
    keys Return
    wait_until box_changed "$b"
    ctl close >/dev/null
    stop_host
  done
  set_dpi 96
}
