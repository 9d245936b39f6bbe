#!/usr/bin/env bash
# Builds the SDK's sample host from the zip against each import library and
# runs it under Wine beside the SDK's DLL: it scrambles a text, backs up a
# folder with VamorZip, restores it with VamorUnZip and checks the files.
source "$(dirname "$0")/common.bash"
fresh_scratch
cd "$SCRATCH" || fail "no scratch directory"
sdk=$(basename "$SDK_ZIP" .zip)
unzip -q "$SDK_ZIP" -d .
mkdir run
cp "$sdk/bin/VamorPub.dll" run/
for lib in libVamorPub.dll.a VamorPub.lib; do
  exe=run/host-${lib%%.*}.exe
  "$CC" -std=c99 -Wall -Wextra -Werror -finput-charset=UTF-8 -fexec-charset=GBK -I"$sdk/include" \
    "$sdk/sample/host.c" "$sdk/lib/$lib" -o "$exe" || fail "building the sample against $lib"
  # It binds the DLL's undecorated names at load time, nothing by ordinal.
  imports=$("$OBJDUMP" -p "$exe" | awk '/DLL Name: VamorPub.dll/ { on = 1; next } /DLL Name:/ { on = 0 } on && NF == 3 && $1 ~ /^[0-9a-f]+$/ { print $3 }' | sort | tr '\n' ' ')
  [ "$imports" = "Decrypt Encrypt VamorUnZip VamorZip " ] || fail "$exe imports from VamorPub.dll: '$imports'"
  (cd run && "$WINE_RUN" "./$(basename "$exe")") >"$exe.log" 2>&1 || {
    cat "$exe.log"
    fail "$exe under Wine"
  }
  cat "$exe.log"
  grep -q '^all checks passed' "$exe.log" || fail "$exe did not pass its checks"
done

# VamorPub.lib through a Microsoft-style linker: an object of the Microsoft
# ABI linked by lld-link (safe SEH on, as for x86 images) with no run-time.
cat >ms_probe.c <<'C'
__declspec(dllimport) int __stdcall Encrypt(int mode, const char *source, char *destination);
__declspec(dllimport) int __stdcall Decrypt(int mode, const char *source, char *destination);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);
void start(void) {
  char scrambled[8], plain[8];
  Encrypt(2, "AB", scrambled);
  Decrypt(2, scrambled, plain);
  ExitProcess(scrambled[0] == 'Q' && scrambled[1] == 'K' && scrambled[2] == 'C' && scrambled[3] == 0 &&
              plain[0] == 'A' && plain[1] == 'B' && plain[2] == 0 ? 0 : 3);
}
C
printf 'LIBRARY kernel32.dll\nEXPORTS\n    ExitProcess@4\n' >kernel32.def
"$LLVM_DLLTOOL" -m i386 -k -d kernel32.def -l kernel32.lib
"$CLANG" --target=i686-pc-windows-msvc -O1 -c ms_probe.c -o ms_probe.obj || fail "compiling the Microsoft-ABI probe"
"$LLD_LINK" /nologo /safeseh /nodefaultlib /entry:start /subsystem:console /machine:x86 /out:run/ms_probe.exe \
  ms_probe.obj "$sdk/lib/VamorPub.lib" kernel32.lib || fail "lld-link with VamorPub.lib"
(cd run && "$WINE_RUN" ./ms_probe.exe) || fail "ms_probe.exe under Wine exits with $?"
echo "sdk_host: ok"
