#!/usr/bin/env bash
# vamor dos2win on drive A: (a folder "a:" in the working directory): the
# disk prompt on stderr in English, answered on a terminal, cancelled
# without one.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$(mktemp -d "${VAMOR_BUILD:-/tmp}/dos2win-floppy.XXXXXX")"
trap 'rm -rf "$work"' EXIT
export LANG=C.UTF-8 LC_ALL=C.UTF-8
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"
cd "$work" || exit 1
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

"$root/scripts/make-dos-set" "a:/LEDG199812" --expect "$work/expect" >/dev/null

# No terminal: the prompt for disk 2 is shown once and cancelled.
out=$("$VAMOR" dos2win a:/LEDG199812 </dev/null 2>&1)
[ $? -eq 1 ] || fail "cancelled prompt should exit 1: $out"
[ "$(grep -cxF 'vamor dos2win: insert disk 2 (backup of 1998-12) [no terminal: cancelled]' <<<"$out")" -eq 1 ] ||
  fail "prompt for disk 2: $out"
echo "$out" | grep -q "code -6" || fail "cancel should give code -6: $out"

# On a terminal: Enter takes OK; all disks are in the folder, each is asked for.
if script -qec true /dev/null >/dev/null 2>&1; then
  rm -f "$TMPDIR"/*
  out=$(printf '\no\n' | script -qec "\"$VAMOR\" dos2win a:/LEDG199812" /dev/null 2>&1)
  grep -qF 'insert disk 2 (backup of 1998-12) [Enter: OK, c: cancel]' <<<"$out" || fail "terminal prompt for disk 2: $out"
  grep -qF 'insert disk 3 (backup of 1998-12) [Enter: OK, c: cancel]' <<<"$out" || fail "terminal prompt for disk 3: $out"
  echo "$out" | grep -q 'result: 15' || fail "terminal run should convert all four: $out"
  for m in YE199812.TMP PZ199812.TMP ZZ199812.TMP YES.TMP; do
    cmp -s "$work/expect/$m" "$TMPDIR/$m" || fail "$m differs after the terminal run"
  done
  # "c" cancels.
  out=$(printf 'c\n' | script -qec "\"$VAMOR\" dos2win a:/LEDG199812" /dev/null 2>&1)
  echo "$out" | grep -q 'code -6' || fail "c should cancel: $out"
else
  echo "dos2win_floppy: no pseudo-terminal here, terminal answers not checked"
fi

[ $fails -eq 0 ] && echo "dos2win_floppy: all checks passed"
exit $((fails > 0))
