# shellcheck shell=bash
# Setting up the Wine prefixes of the demo and the end-to-end tests. Source
# it, then:
#   wine_system_fonts PREFIX -> Wine's own TrueType fonts (fonts-wine) in
#                              the prefix's Fonts folder
# and, for Brazilian regional settings as the module's users have them
# (pt-BR: "24/12/2026", the decimal comma, Portuguese system dialogs where
# Wine has them):
#   wine_locale_pt_br DIR   -> compiles pt_BR.UTF-8 into DIR once (no
#                              system-wide locale needed) and exports the
#                              variables that make Wine start in it
# Wine takes its system locale from LC_CTYPE and the user's (formats, UI
# language) from LC_MESSAGES; the other categories stay C.UTF-8, so that the
# scripts' own tools keep their plain number and sort formats. The charset
# stays UTF-8: command-line texts reach Wine as UTF-8.
# Returns 1, leaving the environment alone, when the locale cannot be made
# (the locales package missing).
wine_locale_pt_br() {
  local dir="$1"
  if [ ! -f "$dir/pt_BR.UTF-8/LC_CTYPE" ]; then
    mkdir -p "$dir"
    localedef -i pt_BR -f UTF-8 "$dir/pt_BR.UTF-8" >"$dir/localedef.log" 2>&1 ||
      [ -f "$dir/pt_BR.UTF-8/LC_CTYPE" ] || return 1
  fi
  unset LC_ALL
  export LOCPATH="$dir:/usr/lib/locale" LANG=C.UTF-8
  # The shell itself cannot see LOCPATH and would warn; its children can.
  { export LC_CTYPE=pt_BR.UTF-8 LC_MESSAGES=pt_BR.UTF-8; } 2>/dev/null
}

# Debian's Wine 8 does not load the fonts of fonts-wine from its data folder:
# without Marlett every title bar shows "0 1 r" instead of its buttons. A
# copy in the prefix's Fonts folder is found.
wine_system_fonts() {
  local fonts="$1/drive_c/windows/Fonts" f
  mkdir -p "$fonts"
  for f in /usr/share/wine/fonts/*.ttf; do
    [ -f "$f" ] || continue
    [ -f "$fonts/${f##*/}" ] || cp "$f" "$fonts/"
  done
}
