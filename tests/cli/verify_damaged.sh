#!/usr/bin/env bash
# vamor verify on the reference sets of tests/data: exit 0 only for sound
# sets; for each damaged one, one line naming the volume's file, its place
# in the set, the byte offset and what is wrong.
set -uo pipefail
export LANG=C.UTF-8 LC_ALL=C.UTF-8
data="$VAMOR_TEST_DATA"
work="$(mktemp -d "${VAMOR_BUILD:-/tmp}/verify.XXXXXX")"
trap 'rm -rf "$work"' EXIT
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

# set | expected exit | fixed text the message must hold
cases=(
  "ledger_sound|0|sound: 4 volumes, 4 records, 15476 bytes expanded"
  "ledger_unsafe_names|0|a bundle of 8 files"
  "single_file|0|a single file"
  "ledger_missing_vol2|1|ledger_missing_vol2.001 (volume 2 of at least 2): cannot be opened, and volume 1 says more follow"
  "ledger_missing_vol3|1|ledger_missing_vol3.002 (volume 3 of at least 3): cannot be opened"
  "ledger_cut_header|1|ledger_cut_header.002 (volume 3 of at least 3), offset 0: the file holds 7 bytes, a volume header needs 12"
  "ledger_bad_length|1|ledger_bad_length.001 (volume 2 of at least 3), offset 12: bad record length 99999"
  "ledger_cut_record|1|ledger_cut_record.003 (volume 4 of 4), offset 12: record of 2588 bytes cut short: the file ends 2488 bytes into its data"
  "ledger_bad_token|1|ledger_bad_token.001 (volume 2 of at least 3), offset 12: the block of record 1 cannot be decoded"
  "ledger_bad_token_vol3|1|ledger_bad_token_vol3.002 (volume 3 of at least 4), offset 12: the block of record 1 cannot be decoded"
  "ledger_total_mismatch|1|ledger_total_mismatch.VXC (volume 1 of 4), offset 8: the volumes expand to 15476 bytes, but the headers' TotalSize is 15576"
  "ledger_wrong_number|1|ledger_wrong_number.002 (volume 3 of at least 4), offset 4: the header's VolumeNumber is 7, not 3"
  "ledger_bundle_cut|1|stream offset 14792 (in $data/ledger_bundle_cut.003): bundle entry 4 claims 1100 bytes, only 600 follow ('说明.TXT')"
  "no_such_set|1|no such set: '$data/no_such_set.VXC'"
)

for c in "${cases[@]}"; do
  IFS='|' read -r set want text <<<"$c"
  out=$("$VAMOR" verify "$data/$set" 2>"$work/err")
  rc=$?
  err=$(cat "$work/err")
  [ "$rc" -eq "$want" ] || fail "$set: exit $rc, want $want ($out$err)"
  if [ "$want" -eq 0 ]; then
    grep -qF -- "$text" <<<"$out" || fail "$set: stdout lacks '$text': $out"
    [ -z "$err" ] || fail "$set: a sound set prints nothing on stderr: $err"
  else
    [ "$(wc -l <<<"$err")" -eq 1 ] || fail "$set: want one line on stderr: $err"
    grep -qF -- "vamor verify: " <<<"$err" || fail "$set: message not prefixed: $err"
    grep -qF -- "$text" <<<"$err" || fail "$set: message lacks '$text': $err"
    [ -z "$out" ] || fail "$set: a damaged set prints nothing on stdout: $out"
  fi
done

# Nothing is written next to the sets.
before=$(ls "$data" | sort)
"$VAMOR" verify "$data/ledger_sound" >/dev/null
[ "$(ls "$data" | sort)" = "$before" ] || fail "verify wrote into $data"

# Usage errors: exit 2.
"$VAMOR" verify >/dev/null 2>&1; [ $? -eq 2 ] || fail "verify without ARCHIVE should exit 2"
"$VAMOR" verify "$data/ledger_sound" --bogus >/dev/null 2>&1; [ $? -eq 2 ] || fail "unknown option should exit 2"

[ "$fails" -eq 0 ] && echo "verify: all cases passed"
exit $((fails > 0))
