#!/usr/bin/env bash
# vamor encrypt and decrypt: what each prints for a text, its exit status,
# and the refusal of a result that is no text the terminal can show (bytes
# that are no GBK, or a control character), which --hex prints.
set -uo pipefail
export LANG=C.UTF-8 LC_ALL=C.UTF-8
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
not_text="unscrambles into bytes that are not text in the terminal's encoding"

# the arguments, split at ";" | exit | stdout | stderr
cases=(
  "encrypt;Ledger|0|CMMVSGOZLS|"
  "decrypt;CMMVSGOZLS|0|Ledger|"
  "decrypt;--hex;CMMVSGOZLS|0|4c6564676572|"
  "encrypt;--hex;b4a2|0|BNFC|"
  "decrypt;BNFC|0|储|"
  "decrypt;--hex;BNFC|0|b4a2|"
  "decrypt;CB|0|A|"
  "decrypt;4XXLVZI|1||vamor decrypt: '4XXLVZI' $not_text (072f75d728); vamor decrypt --hex prints them"
  "decrypt;--hex;4XXLVZI|0|072f75d728|"
  "decrypt;hello world|1||vamor decrypt: 'hello world' $not_text (7fffffffffffff); vamor decrypt --hex prints them"
  "decrypt;B|1||vamor decrypt: 'B' $not_text (01); vamor decrypt --hex prints them"
  "decrypt;K|1||vamor decrypt: 'K' $not_text (0a); vamor decrypt --hex prints them"
  "decrypt;D7|1||vamor decrypt: 'D7' $not_text (7f); vamor decrypt --hex prints them"
  "decrypt;EB|1||vamor decrypt: 'EB' $not_text (81); vamor decrypt --hex prints them"
  "decrypt;LJIQK|1||vamor decrypt: 'LJIQK' $not_text (b4a20a); vamor decrypt --hex prints them"
  "decrypt;--hex;EB|0|81|"
)
err="$(mktemp "${VAMOR_BUILD:-/tmp}/scramble.XXXXXX")"
trap 'rm -f "$err"' EXIT
for row in "${cases[@]}"; do
  IFS='|' read -r args status want_out want_err <<<"$row"
  IFS=';' read -ra argv <<<"$args"
  got_out=$("$VAMOR" "${argv[@]}" 2>"$err")
  got=$?
  got_err=$(cat "$err")
  [ "$got" -eq "$status" ] || fail "vamor ${argv[*]} exited $got, not $status ($got_out $got_err)"
  [ "$got_out" = "$want_out" ] || fail "vamor ${argv[*]} printed '$got_out', not '$want_out'"
  [ "$got_err" = "$want_err" ] || fail "vamor ${argv[*]} said '$got_err', not '$want_err'"
done

[ "$fails" -eq 0 ] && echo "scramble: all cases passed"
exit $((fails > 0))
