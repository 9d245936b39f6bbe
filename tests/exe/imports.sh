#!/usr/bin/env bash
# vamor.exe (imports.sh EXE 32|64) is a console program of the right width
# that imports only system DLLs: the C++ and GCC run-times, winpthread and
# zlib are linked in statically.
set -euo pipefail
exe="$1"
bits="$2"
if [ "$bits" = 64 ]; then
  dump="$(x86_64-w64-mingw32-objdump -p "$exe")"
  format='file format pei-x86-64'
  magic='(PE32+)'
else
  dump="$(i686-w64-mingw32-objdump -p "$exe")"
  format='file format pei-i386'
  magic='(PE32)'
fi
status=0
grep -qF "$format" <<<"$dump" || { echo "not a $bits-bit PE: $exe"; status=1; }
grep -qF "$magic" <<<"$dump" || { echo "not $magic: $exe"; status=1; }
grep -q '^Subsystem.*Windows CUI' <<<"$dump" || { echo "not a console program: $exe"; status=1; }
allowed='^(KERNEL32|USER32|ADVAPI32|SHELL32|OLE32|BCRYPT|CRYPT32|MSVCRT|NTDLL|WS2_32)\.DLL$'
names="$(sed -n 's/^\s*DLL Name: //p' <<<"$dump")"
[ -n "$names" ] || { echo "no import table found in $exe"; status=1; }
while read -r name; do
  [ -n "$name" ] || continue
  upper="$(tr '[:lower:]' '[:upper:]' <<<"$name")"
  if [[ ! "$upper" =~ $allowed ]]; then
    echo "imports a DLL that is not the system's: $name"
    status=1
  fi
done <<<"$names"
# The digests are CNG's.
grep -qi 'DLL Name: bcrypt.dll' <<<"$dump" || { echo "does not import bcrypt.dll (SHA-256 and MD5 from CNG)"; status=1; }
[ $status = 0 ] && echo "vamor.exe ($bits-bit) imports only: $(tr '\n' ' ' <<<"$names")"
exit $status
