#!/usr/bin/env bash
# Fails unless the file is a 64-bit Windows GUI program whose import table names
# only DLLs that Windows loads from its known-DLL list (never from the program's
# own folder, where a planted copy could sit).
set -euo pipefail
exe=$1
dump=$(x86_64-w64-mingw32-objdump -p "$exe")
grep -q 'file format pei-x86-64' <<<"$dump" || { echo "not PE32+: $exe"; exit 1; }
grep -Eq 'Subsystem[[:space:]]+0*2[[:space:]]' <<<"$dump" || { echo "not a GUI program"; exit 1; }
known='^(kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|msvcrt|comdlg32|shlwapi|imm32|rpcrt4|sechost|setupapi|ws2_32|ntdll)\.dll$'
bad=0
while read -r dll; do
  lower=$(tr 'A-Z' 'a-z' <<<"$dll")
  if ! grep -Eq "$known" <<<"$lower"; then echo "imports non-system or non-known DLL: $dll"; bad=1; fi
done < <(sed -n 's/.*DLL Name: //p' <<<"$dump")
exit $bad
