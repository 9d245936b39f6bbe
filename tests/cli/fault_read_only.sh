#!/usr/bin/env bash
# vamor against a directory that refuses writes: a read-only bind mount made
# by this test (root only, since permission bits do not stop root; otherwise
# skipped) and unmounted by its path when it ends. Each command exits 1 with
# the reason and the documented code, and the files already there stay.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
work="$(mktemp -d "${VAMOR_BUILD:-/tmp}/fault_read_only.XXXXXX")"
ro="$work/ro"
mkdir -p "$ro" "$work/tmp"
echo "the user's own file" >"$ro/mine.txt"
cleanup() {
  umount "$ro" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
if [ "$(id -u)" != 0 ] || ! mount --bind "$ro" "$ro" 2>/dev/null; then
  echo "SKIP: cannot bind-mount (needs root); the read-only cases were not run"
  exit 0
fi
if ! mount -o remount,bind,ro "$ro" 2>/dev/null; then
  echo "SKIP: cannot make the bind mount read-only; the read-only cases were not run"
  exit 0
fi
export TMPDIR="$work/tmp"
source "$(dirname "${BASH_SOURCE[0]}")/fault_common.bash"
mine_kept() {
  [ "$(ls -A "$ro")" = mine.txt ] && [ "$(cat "$ro/mine.txt")" = "the user's own file" ] ||
    fail "$1: the read-only directory changed: $(ls -A "$ro")"
}

head -c 20000 /dev/urandom >"$work/file.bin"
mkdir -p "$work/src"
echo "restored elsewhere" >"$work/src/a.txt"
"$VAMOR" backup "$work/file.bin" "$work/FILE" >/dev/null 2>&1 || fail "backup of the file failed"
"$VAMOR" backup --dir "$work/src" "$work/DIR" >/dev/null 2>&1 || fail "backup of the directory failed"

expect_line "cannot write into '$ro': Read-only file system; nothing written" "$VAMOR" backup "$work/file.bin" "$ro/SET"
mine_kept backup
expect_line "cannot write into '$ro': Read-only file system; nothing changed" "$VAMOR" restore "$work/FILE" "$ro/out.bin"
mine_kept restore
expect_line "cannot write into '$ro': Read-only file system; nothing changed" "$VAMOR" restore --dir --yes "$work/DIR" "$ro"
mine_kept "restore --dir"
[ -z "$(ls -A "$TMPDIR")" ] || fail "restore --dir left its temporaries: $(ls -A "$TMPDIR")"

out=$("$VAMOR" extract "$work/DIR" "$ro" 2>&1)
[ $? -eq 1 ] || fail "extract into a read-only directory should exit 1: $out"
grep -qF "Read-only file system" <<<"$out" || fail "extract does not name the reason: $out"
mine_kept extract

"$root/scripts/make-dos-set" "$work/dos/LEDG199812" >/dev/null || fail "make-dos-set failed"
TMPDIR="$ro" expect -5 "cannot be created" "$VAMOR" dos2win "$work/dos/LEDG199812"
mine_kept dos2win

finish fault_read_only
