#!/usr/bin/env bash
# A set is restored by the DLL on Windows: backup refuses, before anything
# is written and naming each, the names a Windows disk cannot hold (device
# names, the characters Windows forbids, control characters, a trailing
# dot, two names that differ only in case); --names posix stores them and
# says the set may not restore on Windows, and extract on Linux writes what
# the set holds, byte for byte.
set -uo pipefail
export LANG=C.UTF-8 LC_ALL=C.UTF-8
work="$(mktemp -d "${VAMOR_BUILD:-/tmp}/windows_names.XXXXXX")"
trap 'rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/fault_common.bash"

# name # a word of the reason ("" : Windows holds it)
cases=(
  "CON#device"
  "nul.txt#device"
  "Com3.log#device"
  "lpt1#device"
  "a?b#'?'"
  "a*b#'*'"
  'a"b#'"'\"'"
  "a<b#'<'"
  "a>b#'>'"
  "a|b#'|'"
  "tab	in#tab"
  "dot.#dot"
  "CONFIG.SYS#"
  "COM10#"
  "账本.dbf#"
  "縷.txt#"
)
row=0
for c in "${cases[@]}"; do
  row=$((row + 1))
  name="${c%#*}"
  word="${c##*#}"
  src="$work/src$row"
  mkdir -p "$src"
  echo "kept beside it" >"$src/other.txt"
  printf 'the file %s\n' "$row" >"$src/$name"
  out=$("$VAMOR" backup -q --dir "$src" "$work/W$row" 2>&1)
  status=$?
  if [ -z "$word" ]; then
    [ $status -eq 0 ] || fail "'$name' is a name Windows holds, yet: $status $out"
    continue
  fi
  [ $status -eq 1 ] || fail "'$name': backup exited $status, not 1: $out"
  grep -qF "'$src/$name': " <<<"$out" && grep -qF -- "$word" <<<"$out" && grep -qF -- "--names posix" <<<"$out" ||
    fail "'$name': the refusal does not name it, say why ($word) and the way out: $out"
  [ ! -e "$work/W$row.VXC" ] || fail "'$name': a refused backup wrote a volume"
  out=$("$VAMOR" backup -q --dir --names posix "$src" "$work/P$row" 2>&1)
  [ $? -eq 0 ] || fail "'$name' with --names posix: $out"
  grep -qF "may not restore on Windows" <<<"$out" || fail "'$name' with --names posix: no warning: $out"
  "$VAMOR" extract -q "$work/P$row" "$work/out$row" >/dev/null 2>&1 || fail "'$name': extract of the posix set"
  cmp -s "$src/$name" "$work/out$row/$name" || fail "'$name': does not come back from the posix set"
done

# Two names that differ only in case: one on a Windows disk. Each of the
# pair is named; with --names posix both are stored and both come back.
mkdir -p "$work/case"
echo upper >"$work/case/Ledger.DBF"
echo lower >"$work/case/ledger.dbf"
echo other >"$work/case/账本"
out=$("$VAMOR" backup -q --dir "$work/case" "$work/CASE" 2>&1)
[ $? -eq 1 ] || fail "names differing in case: backup exited $?: $out"
grep -qF "'$work/case/ledger.dbf': its name differs from '$work/case/Ledger.DBF' only in case" <<<"$out" ||
  fail "the case pair is not named: $out"
[ ! -e "$work/CASE.VXC" ] || fail "the refused backup of a case pair wrote a volume"
out=$("$VAMOR" backup -q --dir --names posix "$work/case" "$work/CASE" 2>&1) || fail "case pair, --names posix: $out"
"$VAMOR" extract -q "$work/CASE" "$work/case.out" >/dev/null 2>&1 || fail "extract of the case pair"
diff -r "$work/case" "$work/case.out" >/dev/null || fail "the case pair does not come back as it was"

# Full-width letters fold as Windows folds them; GBK characters whose second
# byte is an ASCII letter are not letters (乤 and 丄 differ only there).
mkdir -p "$work/wide"
echo 1 >"$work/wide/Ａｂ"
echo 2 >"$work/wide/ａＢ"
out=$("$VAMOR" backup -q --dir "$work/wide" "$work/WIDE" 2>&1)
[ $? -eq 1 ] && grep -qF "only in case" <<<"$out" || fail "full-width names differing in case: $out"
mkdir -p "$work/trail"
echo 1 >"$work/trail/乤"
echo 2 >"$work/trail/丄"
out=$("$VAMOR" backup -q --dir "$work/trail" "$work/TRAIL" 2>&1) || fail "two distinct GBK names taken for one: $out"

finish windows_names
