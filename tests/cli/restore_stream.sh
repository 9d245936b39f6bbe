#!/usr/bin/env bash
# vamor restore --dir unpacks a set straight from its volumes into the
# staging folder: no copy of the stream goes to TMPDIR (here a regular
# file, in which nothing can be made, even by root), whatever --threads.
# 1. A folder of the codec's corpus, an empty file and a large one, in sets
#    of many volumes and of one: restored into a new folder and over a
#    folder of other files, byte for byte the source.
# 2. The damaged-set fixtures, into a folder of the user's: the same status
#    and line for every thread count, and on a refusal (a damaged set, a
#    stream that is no bundle, names that cannot be written) the folder as
#    it was and nothing of vamor's left beside it or in it.
set -uo pipefail
export LANG=C.UTF-8 LC_ALL=C.UTF-8
work="$(mktemp -d "${VAMOR_BUILD:-/tmp}/restore_stream.XXXXXX")"
trap 'rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/fault_common.bash"
corpus="$(cd "$(dirname "${BASH_SOURCE[0]}")/../fuzz/corpus/roundtrip" && pwd)"
data="$VAMOR_TEST_DATA"

snapshot() {
  (cd "$1" && find . -printf '%y %p\n' | LC_ALL=C sort && find . -type f -exec sha256sum {} + | LC_ALL=C sort)
}
: >"$work/notadir"
export TMPDIR="$work/notadir"

# 1. The corpus folder.
mkdir -p "$work/src"
cp "$corpus"/* "$work/src/"
: >"$work/src/EMPTY.DAT"
head -c 700000 /dev/urandom >"$work/src/BIG.DAT"
"$VAMOR" backup --dir --volume-size 100 "$work/src" "$work/MANY" >/dev/null 2>&1 || fail "backup into volumes of 100 KB"
"$VAMOR" backup --dir "$work/src" "$work/ONE" >/dev/null 2>&1 || fail "backup into one volume"
[ -f "$work/MANY.003" ] && [ ! -f "$work/ONE.001" ] || fail "the sets do not have the volumes meant: $(ls "$work")"
for set in MANY ONE; do
  for threads in 1 2 8; do
    for into in new over; do
      label="$set, --threads $threads, $into"
      out="$work/out-$set-$threads-$into"
      if [ "$into" = over ]; then
        mkdir -p "$out"
        echo "the user's" >"$out/mine.txt"
        cp "$work/src/BIG.DAT" "$out/$(ls "$work/src" | head -1)"
      fi
      err=$("$VAMOR" restore --dir --yes --threads "$threads" "$work/$set" "$out" 2>&1) || fail "$label: $err"
      diff -r "$work/src" "$out" >/dev/null || fail "$label: the files differ from the source: $(diff -rq "$work/src" "$out" | head -3)"
      no_leftovers "$label" "$out" "$work"
      rm -rf "$out"
    done
  done
done

# 2. The fixtures: name | status | a line of the output (fixed text).
cases=(
  "ledger_sound|0|"
  "ledger_bundle_cut|1|ledger_bundle_cut' holds one file of 15476 bytes, not a folder's files; nothing changed"
  "ledger_negative_size|1|ledger_negative_size' holds one file of 15476 bytes, not a folder's files; nothing changed"
  "ledger_overlong_size|1|ledger_overlong_size' holds one file of 15476 bytes, not a folder's files; nothing changed"
  "single_file|1|single_file' holds one file of 5000 bytes, not a folder's files; nothing changed"
  "ledger_unsafe_names|1|nothing changed: 5 problems"
  "ledger_bad_token_vol3|1|(volume 3 of at least 4), offset 12: the block of record 1 cannot be decoded (result -2); nothing changed"
  "ledger_cut_record|1|(volume 4 of 4), offset 12: record of 2588 bytes cut short: the file ends 2488 bytes into its data (result -2)"
  "ledger_cut_at_record|1|the volumes expand to 12288 bytes, but the headers' TotalSize is 15476 (result -2); nothing changed"
  "ledger_total_mismatch|1|the volumes expand to 15476 bytes, but the headers' TotalSize is 15576 (result -2); nothing changed"
  "ledger_missing_vol3|1|(volume 3 of at least 3): cannot be opened, and volume 2 says more follow: No such file or directory (result -1)"
  # TMPDIR holds nothing here: the swapped volumes cannot be read again in
  # their headers' order from links in it, and the set is refused as read.
  "ledger_swapped_vols|1|the header's VolumeNumber is 3, not 2 (result -2); nothing changed"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name status message <<<"$row"
  first=""
  for threads in 1 2 8; do
    label="$name, --threads $threads"
    target="$work/case/target"
    rm -rf "$work/case" && mkdir -p "$target/sub"
    echo "the user's own" >"$target/mine.txt"
    echo "kept or replaced" >"$target/余额.DAT"
    before=$(snapshot "$target")
    err=$("$VAMOR" restore --dir --yes --threads "$threads" "$data/$name" "$target" 2>&1 </dev/null)
    got=$?
    [ "$got" -eq "$status" ] || fail "$label: exited $got, not $status: $err"
    [ -z "$message" ] || grep -qF -- "$message" <<<"$err" || fail "$label: no '$message' in: $err"
    [ -n "$first" ] || first="$err"
    [ "$err" = "$first" ] || fail "$label: says otherwise than with one thread: $err"
    if [ "$status" -ne 0 ]; then
      [ "$(snapshot "$target")" = "$before" ] || fail "$label: the target changed: $(ls -A "$target")"
    else
      names=$(cd "$target" && ls -A | LC_ALL=C sort | tr '\n' ' ')
      [ "$names" = "LOGO.BIN sub 余额.DAT 凭证.DBF 说明.TXT " ] && ! grep -q "kept or replaced" "$target/余额.DAT" ||
        fail "$label: the target is not the set's files and its subfolder: $names"
    fi
    no_leftovers "$label" "$target" "$work/case"
  done
done
[ "$(cat "$TMPDIR")" = "" ] || fail "something was written into the TMPDIR file"

finish restore_stream
