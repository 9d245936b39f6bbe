#!/usr/bin/env bash
# Builds the SDK's sample host from the zip against each import library and
# runs it under Wine beside the SDK's DLL: it scrambles a text, backs up a
# folder with VamorZip, restores it with VamorUnZip and checks the files.
source "$(dirname "$0")/common.bash"
fresh_scratch
cd "$SCRATCH"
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
echo "sdk_host: ok"
