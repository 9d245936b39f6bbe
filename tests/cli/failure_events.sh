#!/usr/bin/env bash
# Each way a restore (and, on a disk that fills up, a backup) fails, through
# vamor: the one English line names the volume as the user knows it, its
# place in the set and the cause (with the system's error where there is
# one), and a failed restore reads the set once: every volume file is
# opened at most once (counted with strace; skipped without it). The sets
# have no manifest, whose check would read the volumes beside the road.
set -uo pipefail
export LANG=C.UTF-8 LC_ALL=C.UTF-8
work="$(mktemp -d "${VAMOR_BUILD:-/tmp}/failure_events.XXXXXX")"
disk="$work/disk"
mounted=0
cleanup() {
  [ $mounted -eq 1 ] && umount "$disk" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
source "$(dirname "${BASH_SOURCE[0]}")/fault_common.bash"
data="$VAMOR_TEST_DATA"

tracing=0
if command -v strace >/dev/null && strace -f -qq -e trace=openat -o /dev/null true 2>/dev/null; then
  tracing=1
else
  echo "SKIP: strace cannot trace here; the volumes' opens are not counted"
fi

# opened_once LABEL TRACE SET: no volume file of SET (SET.VXC, SET.001, ...)
# was opened more than once in the trace.
opened_once() {
  local label="$1" trace="$2" set="$3" counts
  counts=$(grep -oE "open(at)?\([^\"]*\"$set\.(VXC|[0-9]{3,})\"" "$trace" | sed 's/.*"\(.*\)"/\1/' |
    LC_ALL=C sort | uniq -c | awk '$1 > 1 {print $2 " opened " $1 " times"}')
  [ -z "$counts" ] || fail "$label: the set was read more than once: $counts"
  grep -qF "\"$set.VXC\"" "$trace" || fail "$label: the trace shows no open of $set.VXC"
}

# run_traced TRACE COMMAND...: the command's output (stdout and stderr);
# its status in $status.
run_traced() {
  local trace="$1"
  shift
  if [ $tracing -eq 1 ]; then
    out=$(strace -f -qq -e trace=openat,open -o "$trace" "$@" 2>&1 </dev/null)
  else
    out=$("$@" 2>&1 </dev/null)
  fi
  status=$?
}

# A set whose second volume is a folder: it cannot be opened.
cp "$data/ledger_sound.VXC" "$work/dirvol.VXC"
mkdir "$work/dirvol.001"

# set|line: the restore of set (a fixture, or a path under $work) exits 1
# with line.
cases=(
  "$data/ledger_missing_vol3|$data/ledger_missing_vol3.002 (volume 3 of at least 3): cannot be opened, and volume 2 says more follow: No such file or directory (result -1); nothing changed"
  "$work/dirvol|$work/dirvol.001 (volume 2 of at least 2): cannot be opened, and volume 1 says more follow: Is a directory (result -1); nothing changed"
  "$data/ledger_cut_header|$data/ledger_cut_header.002 (volume 3 of at least 3), offset 0: the file holds 7 bytes, a volume header needs 12 (result -2); nothing changed"
  "$data/ledger_wrong_number|$data/ledger_wrong_number.002 (volume 3 of at least 4), offset 4: the header's VolumeNumber is 7, not 3 (result -2); nothing changed"
  "$data/ledger_foreign_vol|$data/ledger_foreign_vol.001 (volume 2 of 2), offset 8: TotalSize 7906 differs from 15476 in the first volume's header: a volume of another set? (result -2); nothing changed"
  "$data/ledger_bad_length|$data/ledger_bad_length.001 (volume 2 of at least 3), offset 12: bad record length 99999 (a record holds 1 to 4162 bytes) (result -2); nothing changed"
  "$data/ledger_cut_record|$data/ledger_cut_record.003 (volume 4 of 4), offset 12: record of 2588 bytes cut short: the file ends 2488 bytes into its data (result -2); nothing changed"
  "$data/ledger_bad_token_vol3|$data/ledger_bad_token_vol3.002 (volume 3 of at least 4), offset 12: the block of record 1 cannot be decoded (result -2); nothing changed"
  "$data/ledger_cut_at_record|$data/ledger_cut_at_record.003 (volume 4 of 4): the volumes expand to 12288 bytes, but the headers' TotalSize is 15476 (result -2); nothing changed"
  "$work/none|$work/none.VXC (volume 1 of at least 1): the first volume cannot be opened: No such file or directory (result -1); nothing changed"
)
n=0
for row in "${cases[@]}"; do
  IFS='|' read -r set line <<<"$row"
  for mode in file dir; do
    n=$((n + 1))
    label="$(basename "$set") ($mode)"
    trace="$work/trace.$n"
    if [ $mode = file ]; then
      run_traced "$trace" "$VAMOR" restore --stream "$set" "$work/out.$n"
    else
      run_traced "$trace" "$VAMOR" restore --dir "$set" "$work/dir.$n"
    fi
    [ "$status" -eq 1 ] || fail "$label: exited $status, not 1: $out"
    grep -qxF -- "vamor restore: $line" <<<"$out" || fail "$label: no line 'vamor restore: $line' in: $out"
    [ $tracing -eq 1 ] && [ "$set" != "$work/none" ] && opened_once "$label" "$trace" "$set"
  done
done

# A backup onto a disk that fills up on a later volume: named as the volume
# will be in place (not in the staging folder), with the system's error.
mkdir -p "$disk"
if [ "$(id -u)" = 0 ] && mount -t tmpfs -o size=64k,mode=0755 tmpfs "$disk" 2>/dev/null; then
  mounted=1
  head -c 200000 /dev/urandom >"$work/big.bin"
  out=$("$VAMOR" backup --no-manifest --volume-size 20 "$work/big.bin" "$disk/SET" 2>&1 </dev/null)
  status=$?
  [ "$status" -eq 1 ] || fail "backup onto a full disk: exited $status, not 1: $out"
  grep -qE -- "^vamor backup: '$disk/SET\.00[1-9]': a write fell short: No space left on device \(result -3\); nothing written" <<<"$out" ||
    fail "backup onto a full disk: the line names no later volume and its cause: $out"
else
  echo "SKIP: cannot mount a 64 KiB tmpfs here (needs root); the full-disk backup was not run"
fi

finish failure_events
