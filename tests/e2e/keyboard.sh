# shellcheck shell=bash
# The module's window worked from the keyboard, sourced by run.sh after
# cases.sh (whose helpers it uses). keyboard_cases goes through each tab's
# commands with keys alone, as xdotool presses them on the X display: Tab,
# Ctrl+Tab, arrows, Enter, Escape, F2 and typing. A box that only a picture
# button opens (those take no focus) is opened with a click, then answered
# from the keyboard. After each box and each preview the focus must be
# back where it was, so that the arrows move the grid again.

# The control with the keyboard focus (host-ctl focus).
focus_now() { ctl_out focus; }
# The current row of a grid, from its vertical bar.
grid_pos() { ctl_out scroll "$1" | cut -d' ' -f3; }

# changed_from OLD COMMAND...: what COMMAND prints once it differs from OLD
# (or after a few seconds).
changed_from() {
  local old="$1" got i
  shift
  for i in $(seq 1 25); do
    got="$("$@")"
    [ "$got" != "$old" ] && break
    sleep 0.2
  done
  printf '%s' "$got"
}

# arrows_move NAME GRID: Down moves the grid's current row one on and Up
# brings it back (the grid must have the focus and a row below).
arrows_move() {
  local name="$1" g="$2" before after back
  before="$(grid_pos "$g")"
  keys Down
  after="$(changed_from "$before" grid_pos "$g")"
  keys Up
  back="$(changed_from "$after" grid_pos "$g")"
  if [ -n "$before" ] && [ "$after" = $((before + 1)) ] && [ "$back" = "$before" ]; then
    pass "$name"
  else
    fail "$name" "row $before, after Down $after, after Up $back; focus on $(focus_now)"
  fi
}

# after_box NAME GRID KEY: answers the open box with KEY; then the grid has
# the focus again and its arrows work.
after_box() {
  local name="$1" g="$2" key="$3" b
  b="$(next_box)"
  keys "$key"
  wait_until box_changed "$b"
  expect_ctl "${T}after $name the focus is back on $g" "$g" focus
  arrows_move "${T}after $name the arrows move $g again" "$g"
}

# after_dialog NAME GRID: a file dialog is up; Escape closes it, then as after_box.
after_dialog() {
  local name="$1" g="$2" i
  for i in $(seq 1 50); do
    [ "$(ctl_out focus)" != "$g" ] && break
    sleep 0.2
  done
  sleep 0.5
  shot "keyboard-$name"
  keys Escape
  expect_ctl "${T}after $name the focus is back on $g" "$g" focus
  arrows_move "${T}after $name the arrows move $g again" "$g"
}

# after_preview NAME TITLE WANT: the preview TITLE is up; Escape closes it,
# then the focus is on WANT.
after_preview() {
  local name="$1" title="$2" want="$3"
  if wait_preview "$title" >/dev/null; then
    keys Escape
    wait_ctl "" preview >/dev/null || fail "${T}Escape closes the preview of $name"
    expect_ctl "${T}after the preview of $name the focus is on $want" "$want" focus
  else
    fail "${T}the preview of $name opens" "$(box_now)"
    ctl dialog press >/dev/null
  fi
}

keyboard_cases() {
  local T="keyboard: " id=61 got want n code amp d r b w p
  echo "# --- the keyboard alone"
  settings_multitier
  open_host keyboard-host "Teclado" "$id" || return
  # The host keeps the focus when it opens the module: a person clicks into
  # the search field first; from here on only keys.
  click_on Edit1
  expect_ctl "${T}the search field has the focus" "Edit1" focus

  # --- "Cidades" ------------------------------------------------------------
  keys Return
  n="$(sql "select count(*) from (select distinct cidade, uf from clientes)")"
  for _ in $(seq 1 50); do [ "$(grid_rows DBGrid1)" = "$n" ] && break; sleep 0.2; done
  keys Tab
  expect_ctl "${T}Tab goes from the search field into the city grid" "DBGrid1" focus
  arrows_move "${T}the arrows move the city grid" DBGrid1
  shot keyboard-cities
  # The grid's titles are bold as stored: their ink is the bold text's.
  got="$(ctl_out ink DBGrid1 1 17 11 Arial CIDADE UF)"
  if [[ "$got" =~ drawn=([0-9]+)\ regular=([0-9]+)\ bold=([0-9]+) ]] &&
    d="${BASH_REMATCH[1]}" r="${BASH_REMATCH[2]}" b="${BASH_REMATCH[3]}" &&
    [ $(((d - b) * (d - b))) -lt $(((d - r) * (d - r))) ]; then
    pass "${T}the city grid's titles CIDADE and UF are drawn bold ($got)"
  else
    fail "${T}the city grid's titles CIDADE and UF are drawn bold" "$got"
  fi

  # The boxes the picture buttons open, each answered with a key.
  click_on FlatSpeedButton2
  after_box "the notice of an empty city list" DBGrid1 Return
  click_on SpeedButton1
  after_box "the route input box closed with Escape" DBGrid1 Escape
  click_on SpeedButton1
  next_box >/dev/null
  xdotool type --delay 40 -- 1
  keys Return
  wait_until box_changed $'Mudar Rota\tEntre com o código do vendedor'
  after_box "the route question answered No with Escape" DBGrid1 Escape
  click_on FlatSpeedButton6
  after_dialog "the open file dialog" DBGrid1
  click_on FlatSpeedButton5
  after_dialog "the save file dialog" DBGrid1
  click_on FlatSpeedButton3
  wait_ctl "1"$'\t-1' items ListBox1 >/dev/null
  click_on FlatSpeedButton2
  after_preview "the city report" "Relação por Cidade" DBGrid1
  arrows_move "${T}after the city report's preview the arrows move DBGrid1 again" DBGrid1

  # --- "Individual" -----------------------------------------------------------
  keys ctrl+Tab
  expect_ctl "${T}Ctrl+Tab turns to the \"Individual\" page" $'1\tCidades\tIndividual\tRota' tabs Grupo1
  expect_ctl "${T}the code field has the focus on its page" "ECodigo" focus
  # A name with "&": drawn as a letter, not as an accelerator mark.
  code="$(sql "select first 1 codigo from clientes where nome_razao containing '&' order by codigo")"
  amp="$(sql "select nome_razao from clientes where codigo = $code")"
  xdotool type --delay 40 -- "$code"
  keys Return
  expect_ctl "${T}the code $code shows its customer's name" "$amp" text LCliente
  got="$(ctl_out inkwidth LCliente)"
  if [[ "$got" =~ drawn=([0-9]+)\ whole=([0-9]+)\ prefixed=([0-9]+) ]] &&
    d="${BASH_REMATCH[1]}" w="${BASH_REMATCH[2]}" p="${BASH_REMATCH[3]}" &&
    [ $(((d - w) * (d - w))) -le 4 ] && [ $(((d - w) * (d - w))) -lt $(((d - p) * (d - p))) ]; then
    pass "${T}the name \"$amp\" is drawn whole, its \"&\" as itself ($got)"
  else
    fail "${T}the name \"$amp\" is drawn whole, its \"&\" as itself" "$got"
  fi
  shot keyboard-individual-amp
  # The code field's text is selected: the next code replaces it.
  xdotool type --delay 40 -- 42
  keys Return
  expect_ctl "${T}the next code replaces the selected one" "42" text ECodigo
  keys Tab
  expect_ctl "${T}Tab goes from the code field into the list" "DBGrid2" focus
  arrows_move "${T}the arrows move the individual list" DBGrid2
  # F2 opens the name's editor with the caret at the end; K, L typed, Enter
  # stores them; F2 again shows what was stored.
  keys Right F2
  got="$(changed_from "" ctl_out focus text)"
  keys K L
  want="${got}KL"
  expect_ctl "${T}F2 then K and L: the cell editor shows both keys" "$want" focus text
  keys Return Down Up F2
  expect_ctl "${T}Enter stores what was typed after F2 (\"$want\")" "$want" focus text
  shot keyboard-individual-edited
  keys Escape
  # Ctrl+Delete asks; Escape cancels; the grid keeps the keyboard.
  keys ctrl+Delete
  after_box "Ctrl+Delete's question" DBGrid2 Escape
  # The list keeps Tab for its columns (as the platform's grid does); the
  # keyboard leaves it through the pages.
  keys ctrl+Tab ctrl+Tab ctrl+Tab
  expect_ctl "${T}Ctrl+Tab round the three pages comes back to the code field" "ECodigo" focus
  # An empty code: the notice, then the code field again. Its text is
  # selected on entering, so one BackSpace empties it.
  keys BackSpace Return
  got="$(next_box)"
  [ "$got" = $'Informação\tCódigo inválido' ] && pass "${T}Enter on an empty code shows \"Código inválido\"" ||
    fail "${T}Enter on an empty code shows \"Código inválido\"" "$got"
  keys Return
  wait_until box_changed "$got"
  expect_ctl "${T}after the notice the code field has the focus" "ECodigo" focus
  # A code that is no number: the error box; nothing of the command moves
  # the focus afterwards, the box itself gives it back.
  xdotool type --delay 40 -- 12X
  keys Return
  got="$(next_box)"
  shot keyboard-error
  [[ "$got" == $'Informação\t'*"12X"* ]] && pass "${T}a code that is no number shows the error" ||
    fail "${T}a code that is no number shows the error" "$got"
  keys Return
  wait_until box_changed "$got"
  expect_ctl "${T}after the error the code field has the focus" "ECodigo" focus
  keys Tab
  arrows_move "${T}after the error the arrows move the individual list" DBGrid2
  # The buttons, reached with Shift+Tab from the code field (over the
  # page tabs) and pressed with the space bar.
  keys ctrl+Tab ctrl+Tab ctrl+Tab shift+Tab
  expect_ctl "${T}Shift+Tab from the code field goes to the page tabs" "Grupo1" focus
  keys shift+Tab
  expect_ctl "${T}Shift+Tab goes on to \"Imprimir\"" "Button4" focus
  keys space
  after_preview "the client list" "Relação de Clientes" ECodigo
  keys shift+Tab shift+Tab shift+Tab
  expect_ctl "${T}Shift+Tab reaches \"Excluir\"" "Button3" focus
  keys space
  after_box_to "\"Excluir\"'s question" ECodigo Escape
  keys Tab
  arrows_move "${T}after \"Excluir\"'s question the arrows move the list again" DBGrid2

  # --- "Rota" -----------------------------------------------------------------
  keys ctrl+Tab
  expect_ctl "${T}Ctrl+Tab turns to the \"Rota\" page" $'2\tCidades\tIndividual\tRota' tabs Grupo1
  expect_ctl "${T}the salesperson list has the focus on its page" "CVendedores" focus
  # Down picks the next name of the list (the first when none is picked).
  got="$(ctl_out items CVendedores)"
  n="$(head -1 <<<"$got" | cut -f2)"
  want="$(sed -n "$((n + 3))p" <<<"$got")"
  keys Down
  expect_ctl "${T}Down picks the next salesperson" "$want" text CVendedores
  keys Tab
  expect_ctl "${T}Tab goes into the days field" "STempo" focus
  xdotool type --delay 40 -- 30
  expect_ctl "${T}typing 30 after Tab replaces the days (730)" "30" text STempo
  keys Tab
  expect_ctl "${T}Tab goes on to \"Imprimir\"" "Button1" focus
  keys space
  after_preview "the route report" "Relação por Cidade" Button1
  keys shift+Tab
  expect_ctl "${T}after the route report's preview Shift+Tab goes back to the days field" "STempo" focus
  keys ctrl+Tab
  expect_ctl "${T}Ctrl+Tab turns back to the first page" $'0\tCidades\tIndividual\tRota' tabs Grupo1
  stop_host
}

# after_box_to NAME WANT KEY: answers the open box with KEY; the focus is then on WANT.
after_box_to() {
  local b
  b="$(next_box)"
  keys "$3"
  wait_until box_changed "$b"
  expect_ctl "${T}after $1 the focus is on $2" "$2" focus
}
