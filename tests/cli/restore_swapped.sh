#!/usr/bin/env bash
# vamor restore of a set whose volume files were swapped by name: read in
# the order their headers give (from links in staging) when that is
# certain, each file that held another volume named, the set left as it is
# and nothing left in TMPDIR; refused as the set's reader refuses it when
# the manifest's checksums do not bear the headers out, or the headers do
# not name every place once.
set -uo pipefail
export LANG=C.UTF-8 LC_ALL=C.UTF-8
work="$(mktemp -d "${VAMOR_BUILD:-/tmp}/restore_swapped.XXXXXX")"
trap 'rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/fault_common.bash"
data="$VAMOR_TEST_DATA"
mkdir -p "$work/tmp"
export TMPDIR="$work/tmp"
snapshot() { (cd "$1" && find . -type f -exec sha256sum {} + | LC_ALL=C sort); }

"$VAMOR" restore --yes "$data/single_file" "$work/single_file" >/dev/null 2>&1 || fail "the sound single file cannot be restored"
"$VAMOR" restore --dir --yes "$data/ledger_sound" "$work/ledger_files" >/dev/null 2>&1 || fail "the sound ledger cannot be restored"

flip() {  # FILE OFFSET: every bit of one byte inverted
  python3 - "$1" "$2" <<'PY'
import sys
path, at = sys.argv[1], int(sys.argv[2])
data = bytearray(open(path, "rb").read())
data[at] ^= 0xFF
open(path, "wb").write(bytes(data))
PY
}

edit_digest() {  # MANIFEST LINE: the first digit of that line's checksum changed
  awk -v n="$2" 'NR == n { c = substr($0, 1, 1); $0 = (c == "0" ? "1" : "0") substr($0, 2) } 1' "$1" >"$1.new" &&
    mv "$1.new" "$1"
}

# set | damage done in the copy of the set | how | exit | lines said (';' between) | the files to compare with
cases=(
  "books_swapped|-|dir|0|books_swapped.004' holds volume 3 of the set, as its header says and its checksum in the manifest's line for that volume: read in that place;books_swapped.002' holds volume 5 of the set, as its header says and its checksum in the manifest's line for that volume: read in that place;are not under their own names: read again in their headers' order from links in staging; the set itself is left as it is|$data/books_files"
  "books_swapped|rm books_swapped.SHA256|dir|0|books_swapped.004' holds volume 3 of the set, as its header says: read in that place;books_swapped.002' holds volume 5 of the set, as its header says: read in that place|$data/books_files"
  "ledger_swapped_vols|-|dir|0|ledger_swapped_vols.002' holds volume 2 of the set, as its header says: read in that place|$work/ledger_files"
  "single_file_swapped|-|file|0|single_file_swapped.VXC' holds volume 2 of the set, as its header says: read in that place|$work/single_file"
  # The manifest does not bear the headers out: refused as before.
  "books_swapped|flip books_swapped.004 3000|dir|1|books_swapped.004: checksum mismatch: the volume was changed after it was written|-"
  "books_swapped|edit_digest books_swapped.SHA256 3|dir|1|the manifest itself is damaged|-"
  # Two files claim volume 2: not certain.
  "ledger_repeated_vol|-|dir|1|nothing changed|-"
)
for row in "${cases[@]}"; do
  IFS='|' read -r set damage how want lines compare <<<"$row"
  label="$set ($damage)"
  rm -rf "$work/set" "$work/out" && mkdir -p "$work/set"
  cp "$data/$set".* "$work/set/"
  if [ "$damage" != - ]; then (cd "$work/set" && eval "$damage") || fail "$label: the damage could not be done"; fi
  before=$(snapshot "$work/set")
  if [ "$how" = dir ]; then
    err=$("$VAMOR" restore --dir --yes "$work/set/$set" "$work/out" 2>&1 >/dev/null); rc=$?
  else
    err=$("$VAMOR" restore --yes "$work/set/$set" "$work/out" 2>&1 >/dev/null); rc=$?
  fi
  [ "$rc" -eq "$want" ] || fail "$label: exit $rc, want $want: $err"
  IFS=';' read -ra said <<<"$lines"
  for line in "${said[@]}"; do grep -qF -- "$line" <<<"$err" || fail "$label: no '$line' in: $err"; done
  if [ "$compare" = - ]; then
    [ ! -e "$work/out" ] || fail "$label: a refused restore wrote $(ls -A "$work/out")"
    ! grep -qF "holds volume" <<<"$err" || fail "$label: a file said to hold a volume though the order is not certain: $err"
  elif [ "$how" = dir ]; then
    diff -r "$compare" "$work/out" >/dev/null || fail "$label: the files differ: $(diff -rq "$compare" "$work/out" | head -3)"
  else
    cmp -s "$compare" "$work/out" || fail "$label: the file differs"
  fi
  [ "$(snapshot "$work/set")" = "$before" ] || fail "$label: the set changed"
  [ -z "$(ls -A "$TMPDIR")" ] || fail "$label: left in TMPDIR: $(ls -A "$TMPDIR")"
  no_leftovers "$label" "$work/set" "$work"
done

finish restore_swapped
