#!/usr/bin/env bash
# cmake --install into a scratch prefix: every artefact in its GNU place, the
# library versioned, and the installed vamor working on its own.
source "$(dirname "$0")/common.bash"
fresh_scratch
rm -rf "$VAMOR_PREFIX"
cmake --install "$VAMOR_BUILD" --prefix "$VAMOR_PREFIX" >"$SCRATCH/install.log" || {
  cat "$SCRATCH/install.log"
  fail "cmake --install"
}
cd "$VAMOR_PREFIX" || fail "no prefix"

vamor=bin/vamor
[ -x "$vamor" ] || fail "no bin/vamor"
[ "$("$vamor" --version)" = "vamor $VAMOR_VERSION" ] || fail "installed vamor --version: $("$vamor" --version)"

major=${VAMOR_VERSION%%.*}
real=$(only_file . "./lib*/libvamorpub.so.$VAMOR_VERSION")
libdir=$(dirname "$real")
[ -f "$real" ] && [ ! -L "$real" ] || fail "$real is not the library file"
[ "$(readlink "$libdir/libvamorpub.so.$major")" = "libvamorpub.so.$VAMOR_VERSION" ] || fail "no libvamorpub.so.$major link"
[ "$(readlink "$libdir/libvamorpub.so")" = "libvamorpub.so.$major" ] || fail "no libvamorpub.so link"
soname=$(objdump -p "$real" | awk '$1 == "SONAME" { print $2 }')
[ "$soname" = "libvamorpub.so.$major" ] || fail "SONAME is '$soname'"

cmp include/vamorpub.h "$VAMOR_SOURCE/include/vamorpub.h" || fail "include/vamorpub.h differs from the source"
for f in "$libdir/pkgconfig/vamorpub.pc" "$libdir/cmake/vamorpub/vamorpubConfig.cmake" \
  "$libdir/cmake/vamorpub/vamorpubConfigVersion.cmake" "$libdir/cmake/vamorpub/vamorpubTargets.cmake" \
  share/man/man1/vamor.1.gz share/bash-completion/completions/vamor \
  share/doc/vamor/copyright share/doc/vamor/changelog.gz; do
  [ -s "$f" ] || fail "missing $f"
done
gzip -t share/man/man1/vamor.1.gz share/doc/vamor/changelog.gz || fail "a .gz file is damaged"

# Nothing installed may point back into the build tree.
for f in "$vamor" "$real"; do
  if readelf -d "$f" | grep -E 'RPATH|RUNPATH'; then fail "$f carries a run path"; fi
done
if grep -rl -- "$VAMOR_BUILD" "$libdir/pkgconfig" "$libdir/cmake"; then fail "installed files name the build tree"; fi

# The installed tool on its own: a directory through backup, verify, restore.
mkdir -p "$SCRATCH/ledger"
printf 'books\n' >"$SCRATCH/ledger/BOOKS.DAT"
head -c 20000 /dev/urandom >"$SCRATCH/ledger/DATA.BIN"
"$vamor" backup --dir --volume-size 8 "$SCRATCH/ledger" "$SCRATCH/SET" || fail "installed vamor backup"
[ -f "$SCRATCH/SET.001" ] || fail "an 8 KB volume size gives more than one volume"
"$vamor" verify "$SCRATCH/SET" >/dev/null || fail "installed vamor verify"
"$vamor" restore --dir "$SCRATCH/SET" "$SCRATCH/restored" || fail "installed vamor restore"
diff -r "$SCRATCH/ledger" "$SCRATCH/restored" || fail "restored files differ"
echo "install.prefix: ok ($VAMOR_PREFIX)"
