#!/usr/bin/env bash
# The SDK zip: its files, the DLL and .def as built, vamor.exe, the import libraries'
# symbols (stdcall-decorated, bound to the DLL's undecorated names) and the
# header compiling as C and as C++ with C linkage.
source "$(dirname "$0")/common.bash"
fresh_scratch
cd "$SCRATCH" || fail "no scratch directory"
sdk=$(basename "$SDK_ZIP" .zip)
unzip -q "$SDK_ZIP" -d .
for f in bin/VamorPub.dll include/VamorPub.h lib/VamorPub.def lib/libVamorPub.dll.a lib/VamorPub.lib \
  sample/host.c README.txt; do
  [ -s "$sdk/$f" ] || fail "the SDK lacks $f"
done
cmp "$sdk/bin/VamorPub.dll" "$DLL" || fail "bin/VamorPub.dll is not the DLL built"
cmp "$sdk/lib/VamorPub.def" "$DEF" || fail "lib/VamorPub.def is not the DLL's .def"
# The tool beside the DLL: a 32-bit console program of system DLLs only.
[ -s "$sdk/bin/vamor.exe" ] || fail "the SDK lacks bin/vamor.exe"
imports=$(bash "$VAMOR_SOURCE/tests/exe/imports.sh" "$sdk/bin/vamor.exe" 32 2>&1) || fail "bin/vamor.exe: $imports"

# The exports with the bytes of arguments each removes from the stack.
decorated="FolderDialog@16 XzmlDialog@8 ShowCalendar@8 VamorZip@20 VamorUnZip@16 Encrypt@12 Decrypt@12 ZwDosToWin@4"
exports=$("$OBJDUMP" -p "$DLL" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk '/^[[:space:]]+\[ *[0-9]+\]/ { print $NF }' | sort)
[ "$(tr ' ' '\n' <<<"$decorated" | sed 's/@.*//' | sort)" = "$exports" ] || fail "the DLL exports $exports"

for lib in "$sdk/lib/libVamorPub.dll.a" "$sdk/lib/VamorPub.lib"; do
  symbols=$("$NM" "$lib")
  for d in $decorated; do
    grep -qE "^[0-9a-f]+ T _$d\$" <<<"$symbols" || fail "$lib: no code symbol _$d"
    grep -qE "^[0-9a-f]+ I __imp__$d\$" <<<"$symbols" || fail "$lib: no import symbol __imp__$d"
    if grep -qE " (T|I) (__imp_)?_${d%@*}\$" <<<"$symbols"; then fail "$lib: an undecorated symbol for ${d%@*}"; fi
  done
done

# The names the MinGW library imports: each member's .idata$6 is a 2-byte
# hint and the name, which must be the DLL's own.
lib=$sdk/lib/libVamorPub.dll.a
mkdir members
(cd members && "$AR" x "../$lib")
imported=$(for o in members/*; do
  rm -f name.bin
  "$OBJCOPY" --dump-section '.idata$6=name.bin' "$o" member.o 2>/dev/null || true
  if [ -s name.bin ]; then tail -c +3 name.bin | tr -d '\0' && echo; fi
done | sort)
[ "$imported" = "$exports" ] || fail "$lib imports the names: $(tr '\n' ' ' <<<"$imported")"
"$OBJDUMP" -s -j '.idata$7' "$lib" | grep -q 'VamorPub.dll' || fail "$lib does not name VamorPub.dll"

# The Microsoft library: short import members of VamorPub.dll, code, whose
# name is the symbol undecorated.
lib=$sdk/lib/VamorPub.lib
imported=$("$LLVM_READOBJ" "$lib" | awk '
  /^File: / { dll = $2 }
  /^Format: COFF-import-file/ { member = 1 }
  member && /^Type: / { type = $2 }
  member && /^Name type: / { nametype = $3 }
  member && /^Symbol: _[^_]/ { print dll, type, nametype, substr($2, 2); member = 0 }' | sort)
expected=$(for d in $decorated; do echo "VamorPub.dll code undecorate $d"; done | sort)
[ "$imported" = "$expected" ] || fail "$lib members: $imported"

# The header: C and C++, and C linkage from C++.
cat >probe.c <<'C'
#include "VamorPub.h"
int probe(char *out) { return Encrypt(VAMORPUB_TEXT_SCRAMBLE, "AB", out) + VAMORPUB_PATH_BUFFER_SIZE; }
C
cp probe.c probe.cpp
"$CC" -std=c99 -Wall -Wextra -Werror -I"$sdk/include" -c probe.c -o probe_c.o || fail "VamorPub.h as C"
"$CXX" -std=c++11 -Wall -Wextra -Werror -I"$sdk/include" -c probe.cpp -o probe_cpp.o || fail "VamorPub.h as C++"
for o in probe_c.o probe_cpp.o; do
  "$NM" -u "$o" | grep -qx ' *U __imp__Encrypt@12' || fail "$o does not call __imp__Encrypt@12: $("$NM" -u "$o")"
done
echo "sdk_contents: ok ($sdk)"
