#!/usr/bin/env bash
# vamor on volumes that cannot be read: a volume name that is a directory
# (it cannot be opened, EISDIR), and one that is a link to /proc/self/mem
# (it opens and seeks, and every read fails with EIO). Each command exits 1
# with the reason and the documented code; a read error is never taken for
# the end of a volume.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
work="$(mktemp -d "${VAMOR_BUILD:-/tmp}/fault_read_error.XXXXXX")"
trap 'rm -rf "$work"' EXIT
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"
source "$(dirname "${BASH_SOURCE[0]}")/fault_common.bash"
if [ ! -r /proc/self/mem ]; then
  echo "SKIP: no /proc/self/mem; the read-error cases were not run"
  exit 0
fi

# A set of three volumes; the second one is made unreadable in two ways.
head -c 20000 /dev/urandom >"$work/file.bin"
"$VAMOR" backup --volume-size 5 "$work/file.bin" "$work/SET" >/dev/null 2>&1 || fail "backup failed"
[ -f "$work/SET.002" ] || fail "the set should have three volumes"

rm "$work/SET.001" && mkdir "$work/SET.001"
expect -1 "SET.001 (volume 2 of at least 2): cannot be opened" "$VAMOR" restore "$work/SET" "$work/out1"
out=$("$VAMOR" verify "$work/SET" 2>&1)
[ $? -eq 1 ] && grep -qF "SET.001 (volume 2 of at least 2): cannot be opened" <<<"$out" || fail "verify: $out"

rmdir "$work/SET.001" && ln -s /proc/self/mem "$work/SET.001"
expect -2 "SET.001 (volume 2" "$VAMOR" restore "$work/SET" "$work/out2"
[ ! -e "$work/out2" ] || fail "a restore that failed left its target"
no_leftovers "restore of an unreadable set" "$work" "$TMPDIR"
out=$("$VAMOR" verify "$work/SET" 2>&1)
[ $? -eq 1 ] && grep -qF "SET.001 (volume 2" <<<"$out" || fail "verify does not name the volume: $out"
out=$("$VAMOR" extract "$work/SET" "$work/ex.bin" 2>&1)
[ $? -eq 1 ] && [ ! -e "$work/ex.bin" ] || fail "extract of an unreadable set: $out"

# A DOS set whose second volume cannot be read.
volumes=$("$root/scripts/make-dos-set" "$work/dos/LEDG199812")
second=$(sed -n 2p <<<"$volumes")
rm "$second" && ln -s /proc/self/mem "$second"
expect -7 "reading a volume failed" "$VAMOR" dos2win "$work/dos/LEDG199812"
for m in YE199812.TMP PZ199812.TMP ZZ199812.TMP YES.TMP; do
  [ ! -e "$TMPDIR/$m" ] || fail "$m written from a set that could not be read"
done

finish fault_read_error
