#!/usr/bin/env bash
# VamorPub.dll is a 32-bit PE DLL that imports only system DLLs: the C++ and
# GCC run-times are linked in statically.
set -euo pipefail
dll="$1"
dump="$(i686-w64-mingw32-objdump -p "$dll")"
grep -q 'file format pei-i386' <<<"$dump" || { echo "not a 32-bit PE: $dll"; exit 1; }
grep -q '(PE32)' <<<"$dump" || { echo "not PE32: $dll"; exit 1; }
sed -n '/^Characteristics/,/^$/p' <<<"$dump" | grep -qx $'\tDLL' || { echo "not a DLL: $dll"; exit 1; }
allowed='^(KERNEL32|USER32|GDI32|SHELL32|OLE32|COMCTL32|ADVAPI32|MSVCRT|VERSION)\.DLL$'
status=0
while read -r name; do
  upper="$(tr '[:lower:]' '[:upper:]' <<<"$name")"
  if [[ ! "$upper" =~ $allowed ]]; then
    echo "imports a non-system DLL: $name"
    status=1
  fi
done < <(sed -n 's/^\s*DLL Name: //p' <<<"$dump")
for bad in libstdc++ libgcc libwinpthread; do
  if grep -qi "DLL Name: $bad" <<<"$dump"; then echo "imports $bad"; status=1; fi
done
# Exactly the eight undecorated names, nothing else.
exports="$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | sed -n 's/^\s*\[\s*[0-9]*\] //p' | sort | tr '\n' ' ')"
expected="Decrypt Encrypt FolderDialog ShowCalendar VamorUnZip VamorZip XzmlDialog ZwDosToWin "
if [ "$exports" != "$expected" ]; then
  echo "exports are '$exports', expected '$expected'"
  status=1
fi
[ $status = 0 ] && echo "imports and exports are as they should be"
exit $status
