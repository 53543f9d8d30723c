#!/usr/bin/env bash
# Checks the binary interface of Carvina.dll without running it: the name
# in its export table, the six exports with their ordinals, and imports
# from Windows system DLLs only (the C++ runtime and zlib are linked in).
#   check_dll.sh [path/to/Carvina.dll]
# Prints "ok - ..." / "not ok - ..." lines; exits 1 on a failure.
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
DLL="${1:-$ROOT/build/win32/Carvina.dll}"
OBJDUMP="${OBJDUMP:-i686-w64-mingw32-objdump}"
failed=0
ok() { echo "ok - $1"; }
notok() { echo "not ok - $1${2:+: $2}"; failed=1; }

if ! dump="$("$OBJDUMP" -p "$DLL" 2>&1)"; then
  notok "objdump reads $DLL" "$dump"
  exit 1
fi

if grep -q '^architecture: i386' <<<"$("$OBJDUMP" -f "$DLL")"; then ok "32-bit x86 DLL"; else notok "32-bit x86 DLL"; fi

name="$(sed -n 's/^Name[[:space:]]\+[0-9a-fA-F]\+[[:space:]]\+//p' <<<"$dump" | head -1)"
if [ "$name" = "Carvina.dll" ]; then ok "export table names Carvina.dll"; else notok "export table names Carvina.dll" "$name"; fi

# "[Ordinal/Name Pointer] Table" lists "[ index] name"; the ordinal is the
# index plus the base, 1.
exports="$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" |
  sed -n 's/^[[:space:]]*\[[[:space:]]*\([0-9]\+\)\][[:space:]]\+\([A-Za-z_0-9@]\+\).*/\1 \2/p' | sort -n)"
base="$(sed -n 's/^Ordinal Base[[:space:]]\+//p' <<<"$dump" | head -1)"
expected="CategoryIcon SelectIcon Category Description NewPosition CallProc"
actual="$(while read -r idx nm; do echo -n "$((idx + ${base:-1})):$nm "; done <<<"$exports")"
want="$(i=1; for e in $expected; do echo -n "$i:$e "; i=$((i + 1)); done)"
if [ "$actual" = "$want" ]; then ok "exports by ordinal: $want"; else notok "exports by ordinal" "got '${actual:0:200}', want '$want'"; fi

system_dlls="kernel32.dll user32.dll gdi32.dll oleaut32.dll ole32.dll comdlg32.dll comctl32.dll
  winhttp.dll winspool.drv advapi32.dll shell32.dll msvcrt.dll ws2_32.dll shlwapi.dll
  uxtheme.dll version.dll winmm.dll imm32.dll crypt32.dll bcrypt.dll secur32.dll"
imports="$(sed -n 's/^[[:space:]]*DLL Name:[[:space:]]*//p' <<<"$dump" | tr 'A-Z' 'a-z' | tr -d '\r')"
bad=""
for dll in $imports; do
  grep -qw -- "$dll" <<<"$system_dlls" || bad="$bad $dll"
done
if [ -z "$bad" ]; then ok "imports only system DLLs: $(echo $imports)"; else notok "imports only system DLLs" "also$bad"; fi

exit $failed
