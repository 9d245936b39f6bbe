#!/usr/bin/env bash
# vamor on a disk that fills up: a 64 KiB tmpfs mounted by this test (root
# only; otherwise skipped) and unmounted by its path when it ends. Every
# command exits 1 with the reason and the documented code, and nothing the
# user had is destroyed beyond what the design says: the source and the
# user's other files stay, a restore keeps the bytes it wrote, a directory
# restore whose files do not fit leaves the target alone, an extraction
# leaves no partial file, a directory backup or restore needs no room in
# TMPDIR.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
work="$(mktemp -d "${VAMOR_BUILD:-/tmp}/fault_full_disk.XXXXXX")"
disk="$work/disk"
mkdir -p "$disk" "$work/tmp"
cleanup() {
  umount "$disk" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
if [ "$(id -u)" != 0 ] || ! mount -t tmpfs -o size=64k,mode=0755 tmpfs "$disk" 2>/dev/null; then
  echo "SKIP: cannot mount a 64 KiB tmpfs here (needs root); the full-disk cases were not run"
  exit 0
fi
export TMPDIR="$work/tmp"
source "$(dirname "${BASH_SOURCE[0]}")/fault_common.bash"

fresh_disk() {
  rm -rf "${disk:?}"/*
  echo "the user's own file" >"$disk/other.dat"
}
other_kept() { [ "$(cat "$disk/other.dat" 2>/dev/null)" = "the user's own file" ] || fail "$1: other.dat was destroyed"; }

head -c 200000 /dev/urandom >"$work/big.bin"
cp "$work/big.bin" "$work/big.orig"
mkdir -p "$work/src"
for f in a b c; do head -c 50000 /dev/urandom >"$work/src/$f.dat"; done
"$VAMOR" backup "$work/big.bin" "$work/BIG" >/dev/null 2>&1 || fail "backup of the big file failed"
"$VAMOR" backup --dir "$work/src" "$work/DIR" >/dev/null 2>&1 || fail "backup of the directory failed"

# Backup onto the full disk.
fresh_disk
expect -3 "'$disk/SET.VXC': a write fell short: No space left on device" "$VAMOR" backup "$work/big.bin" "$disk/SET"
[ "$(ls -A "$disk")" = other.dat ] || fail "a failed backup left volumes: $(ls -A "$disk")"
cmp -s "$work/big.bin" "$work/big.orig" || fail "the source changed"
other_kept backup

# Restore of one file onto it: no cut file is left, under no name.
fresh_disk
expect -3 "'$disk/out.bin': a write fell short: No space left on device" "$VAMOR" restore "$work/BIG" "$disk/out.bin"
[ "$(ls -A "$disk")" = other.dat ] || fail "a failed restore left a file: $(ls -A "$disk")"
other_kept restore

# Directory restore into it: the unpacking fails, nothing is left.
fresh_disk
expect_line "cannot be written: No space left on device; nothing changed" "$VAMOR" restore --dir "$work/DIR" "$disk/out"
[ "$(ls -A "$disk")" = other.dat ] || fail "a failed restore --dir left files: $(ls -A "$disk")"
[ -z "$(ls -A "$TMPDIR")" ] || fail "a failed restore --dir left its temporaries: $(ls -A "$TMPDIR")"
other_kept "restore --dir"

# Directory restore into a folder of the user's on the full disk, whose
# new files do not fit beside the old ones: the folder is not touched.
fresh_disk
mkdir -p "$disk/target"
echo mine >"$disk/target/mine.txt"
expect_line "cannot be written: No space left on device; nothing changed" "$VAMOR" restore --dir --yes "$work/DIR" "$disk/target"
[ "$(ls -A "$disk/target")" = mine.txt ] && [ "$(cat "$disk/target/mine.txt")" = mine ] ||
  fail "the target directory was touched: $(ls -A "$disk/target")"
other_kept "restore --dir into a folder"

# A full temporary directory does not stop a directory restore either: the
# files go from the volumes straight into the staging folder.
fresh_disk
head -c 60000 /dev/zero >"$disk/filler" 2>/dev/null
out=$(TMPDIR="$disk" "$VAMOR" restore --dir "$work/DIR" "$work/target" 2>&1) || fail "restore --dir with a full TMPDIR: $out"
for f in a b c; do cmp -s "$work/src/$f.dat" "$work/target/$f.dat" || fail "$f.dat differs after a restore with a full TMPDIR"; done
[ "$(ls -A "$disk" | sort | tr '\n' ' ')" = "filler other.dat " ] || fail "restore --dir wrote into TMPDIR: $(ls -A "$disk")"

# Extraction onto it: no partial file is left.
fresh_disk
out=$("$VAMOR" extract "$work/DIR" "$disk/ex" 2>&1)
[ $? -eq 1 ] || fail "extract onto a full disk should exit 1: $out"
grep -qF "No space left on device" <<<"$out" || fail "extract does not say the disk is full: $out"
# What is there is whole: a file that fitted, never the part of one.
for f in $(ls -A "$disk/ex" 2>/dev/null); do
  cmp -s "$disk/ex/$f" "$work/src/$f" || fail "extract left a partial or foreign file: $f"
done
[ "$(ls -A "$disk/ex" 2>/dev/null | wc -l)" -lt 3 ] || fail "all three files cannot have fitted"
other_kept extract

# A full temporary directory does not stop a directory backup: the bundle
# goes from the files straight into the volumes, nothing into TMPDIR.
fresh_disk
out=$(TMPDIR="$disk" "$VAMOR" backup --dir "$work/src" "$work/NEW" 2>&1) || fail "backup --dir with a full TMPDIR: $out"
[ "$(ls -A "$disk")" = other.dat ] || fail "backup --dir wrote into TMPDIR: $(ls -A "$disk")"
out=$("$VAMOR" restore --dir "$work/NEW" "$work/new-out" 2>&1) || fail "restore of that backup: $out"
for f in a b c; do cmp -s "$work/src/$f.dat" "$work/new-out/$f.dat" || fail "$f.dat differs after that backup"; done
other_kept "backup --dir"

# The DOS conversion with a temporary directory that has no room left.
fresh_disk
head -c 60000 /dev/zero >"$disk/filler" 2>/dev/null
"$root/scripts/make-dos-set" "$work/dos/LEDG199812" >/dev/null || fail "make-dos-set failed"
TMPDIR="$disk" expect -5 "cannot be created" "$VAMOR" dos2win "$work/dos/LEDG199812"
other_kept dos2win

finish fault_full_disk
