#!/usr/bin/env bash
# vamor extract --salvage on the damaged reference sets: every file the set
# still holds whole is written byte for byte as from the sound set, every
# other one is named with the reason, stretches whose entries cannot be
# found are reported, and the exit status is 1 whenever anything was lost.
set -uo pipefail
export LANG=C.UTF-8 LC_ALL=C.UTF-8
data="$VAMOR_TEST_DATA"
work="$(mktemp -d "${VAMOR_BUILD:-/tmp}/salvage.XXXXXX")"
trap 'rm -rf "$work"' EXIT
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

"$VAMOR" extract "$data/ledger_sound" "$work/sound" >/dev/null || fail "sound extraction failed"

# set | exit | files written | files reported lost (name: reason) | text of a "lost:" line or -
cases=(
  "ledger_bad_token|1|余额.DAT LOGO.BIN 说明.TXT|凭证.DBF: its data overlaps bytes lost from the set|-"
  "ledger_bad_length|1|余额.DAT LOGO.BIN 说明.TXT|凭证.DBF: its data runs into a missing part of the set|bytes 0 to 4016 after missing part 1"
  "ledger_missing_vol2|1|余额.DAT LOGO.BIN 说明.TXT|凭证.DBF: its data runs into a missing part of the set|bytes 0 to 4016 after missing part 1"
  "ledger_missing_vol3|1|余额.DAT 说明.TXT|凭证.DBF: its data runs into a missing part of the set|bytes 0 to 2504 after missing part 1"
  "ledger_cut_header|1|余额.DAT 说明.TXT|凭证.DBF: its data runs into a missing part of the set|bytes 0 to 2504 after missing part 1"
  "ledger_bad_token_vol3|1|余额.DAT 说明.TXT|凭证.DBF: its data overlaps bytes lost from the set|stream bytes 12208 to 14792: the entry header there lies in bytes lost from the set"
  "ledger_cut_record|1|余额.DAT 凭证.DBF|-|stream bytes 12208 to 15476"
  "ledger_bundle_cut|1|余额.DAT 凭证.DBF LOGO.BIN|说明.TXT: its data runs past the end of the stream|-"
  "ledger_total_mismatch|0|余额.DAT 凭证.DBF LOGO.BIN 说明.TXT|-|-"
)

for c in "${cases[@]}"; do
  IFS='|' read -r set want written lost note <<<"$c"
  out="$work/$set"
  msg=$("$VAMOR" extract --salvage "$data/$set" "$out" 2>&1 >/dev/null)
  rc=$?
  [ "$rc" -eq "$want" ] || fail "$set: exit $rc, want $want: $msg"
  for n in $written; do cmp -s "$work/sound/$n" "$out/$n" || fail "$set: $n not recovered byte for byte"; done
  got=$(ls -A "$out" | sort | tr '\n' ' ')
  [ "$got" = "$(tr ' ' '\n' <<<"$written" | sort | tr '\n' ' ')" ] || fail "$set: files written: $got, want $written"
  if [ "$lost" != - ]; then
    grep -qF "vamor extract: '${lost%%: *}' not written: ${lost#*: }" <<<"$msg" || fail "$set: lost file not reported: $msg"
  fi
  if [ "$note" != - ]; then
    grep "^vamor extract: lost: " <<<"$msg" | grep -qF "$note" || fail "$set: no lost stretch '$note': $msg"
  fi
  grep -q "^vamor extract: damaged: " <<<"$msg" || fail "$set: the damage itself not reported: $msg"
done

[ "$fails" -eq 0 ] && echo "salvage: all cases passed"
exit $((fails > 0))
