#!/usr/bin/env bash
# vamor dos2win on a generated three-volume set: members moved into --out
# byte for byte, left in the temporary directory without it, failure codes
# and usage errors as exit statuses.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$(mktemp -d "${VAMOR_BUILD:-/tmp}/dos2win.XXXXXX")"
trap 'rm -rf "$work"' EXIT
export LANG=C.UTF-8 LC_ALL=C.UTF-8
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR" "$work/out"
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
members="YE199812.TMP PZ199812.TMP ZZ199812.TMP YES.TMP"

volumes=$("$root/scripts/make-dos-set" "$work/set/LEDG199812" --expect "$work/expect")
[ "$(echo "$volumes" | wc -l)" -eq 3 ] || fail "the generated set should have three volumes: $volumes"

# --out: the four members end up in DIR, nothing stays behind.
out=$("$VAMOR" dos2win "$work/set/LEDG199812" --out "$work/out" 2>&1)
[ $? -eq 0 ] || fail "conversion with --out failed: $out"
echo "$out" | grep -qx "result: 15" || fail "result line missing: $out"
for m in $members; do
  cmp -s "$work/expect/$m" "$work/out/$m" || fail "$m differs or is missing in --out"
  echo "$out" | grep -qE "^$m +$(stat -c %s "$work/expect/$m") bytes  $work/out/$m\$" || fail "no line for $m: $out"
done
left=$(ls -A "$TMPDIR")
[ -z "$left" ] || fail "files left in the temporary directory: $left"

# Without --out the members stay in the temporary directory.
out=$("$VAMOR" dos2win "$work/set/LEDG199812" 2>&1) || fail "conversion failed: $out"
for m in $members; do cmp -s "$work/expect/$m" "$TMPDIR/$m" || fail "$m differs in the temporary directory"; done
[ ! -e "$TMPDIR/VXZwBfDosToWin.tmp" ] || fail "joined-data file left after success"
rm -f "$TMPDIR"/*

# Across file systems the move copies and removes.
if [ -d /dev/shm ] && [ "$(stat -c %d /dev/shm)" != "$(stat -c %d "$work")" ]; then
  shm="$(mktemp -d /dev/shm/dos2win.XXXXXX)"
  out=$("$VAMOR" dos2win "$work/set/LEDG199812" --out "$shm" 2>&1) || fail "move across file systems: $out"
  for m in $members; do cmp -s "$work/expect/$m" "$shm/$m" || fail "$m not moved to $shm"; done
  [ -z "$(ls -A "$TMPDIR")" ] || fail "copied members not removed from the temporary directory"
  rm -rf "$shm"
fi

# Failures: exit 1 with the code printed.
mv "$work/set/LEDG199812.002" "$work/set/hidden"
out=$("$VAMOR" dos2win "$work/set/LEDG199812" 2>&1)
[ $? -eq 1 ] || fail "missing volume 2 should exit 1"
echo "$out" | grep -q "code -6" || fail "missing volume 2 should print code -6: $out"
[ -e "$TMPDIR/VXZwBfDosToWin.tmp" ] || fail "joined-data file should stay after a failure"
mv "$work/set/hidden" "$work/set/LEDG199812.002"
out=$("$VAMOR" dos2win "$work/set/NOSUCH199812" 2>&1)
[ $? -eq 1 ] && echo "$out" | grep -q "code -2" || fail "missing volume 1: $out"
out=$("$VAMOR" dos2win short 2>&1)
[ $? -eq 1 ] && echo "$out" | grep -q "code -1" || fail "short base path: $out"

# --out is created when missing; a file that is no DOS set is named, exit 1.
out=$("$VAMOR" dos2win "$work/set/LEDG199812" --out="$work/new/out" 2>&1) || fail "--out not created: $out"
for m in $members; do cmp -s "$work/expect/$m" "$work/new/out/$m" || fail "$m not in the created --out"; done
mkdir -p "$work/nodos"
head -c 4000 /dev/zero >"$work/nodos/LEDG199812.001"
out=$("$VAMOR" dos2win "$work/nodos/LEDG199812" 2>&1)
[ $? -eq 1 ] || fail "a file that is no DOS set should exit 1: $out"
grep -qF "vamor dos2win: '$work/nodos/LEDG199812.001' holds none of the month's member files" <<<"$out" ||
  fail "no DOS set not named: $out"
rm -f "$TMPDIR"/*

# A refusal makes nothing: --out is not created when there is nothing to
# move into it.
# what is refused | how it is prepared | BASEPATH | text of the refusal
refusals=(
  "missing volume 2|mv $work/set/LEDG199812.002 $work/hidden|$work/set/LEDG199812|code -6"
  "missing volume 1|:|$work/set/NOSUCH199812|code -2"
  "short base path|:|short|code -1"
  "no DOS set|:|$work/nodos/LEDG199812|holds none of the month's member files"
)
for row in "${refusals[@]}"; do
  IFS='|' read -r what prepare basepath text <<<"$row"
  eval "$prepare"
  out=$("$VAMOR" dos2win "$basepath" --out "$work/refused/out" 2>&1)
  [ $? -eq 1 ] || fail "$what with --out: not refused: $out"
  grep -qF -- "$text" <<<"$out" || fail "$what with --out: no '$text' in: $out"
  [ ! -e "$work/refused" ] || fail "$what: a refusal made --out: $(find "$work/refused")"
  [ -e "$work/hidden" ] && mv "$work/hidden" "$work/set/LEDG199812.002"
  rm -f "$TMPDIR"/*
done
# --out that cannot be made: the members stay in the temporary directory
# and the line says so.
: >"$work/plainfile"
out=$("$VAMOR" dos2win "$work/set/LEDG199812" --out "$work/plainfile/out" 2>&1)
[ $? -eq 1 ] || fail "--out under a file should exit 1: $out"
grep -qF "vamor dos2win: --out '$work/plainfile/out' cannot be created: Not a directory; the members are left in '$TMPDIR/'" <<<"$out" ||
  fail "--out under a file: $out"
for m in $members; do cmp -s "$work/expect/$m" "$TMPDIR/$m" || fail "$m not left in the temporary directory"; done
rm -f "$TMPDIR"/*

# Usage errors: exit 2.
for args in "" "--out $work/out" "$work/set/LEDG199812 --out" "$work/set/LEDG199812 extra" \
            "$work/set/LEDG199812 --bogus"; do
  # shellcheck disable=SC2086
  "$VAMOR" dos2win $args >/dev/null 2>&1
  [ $? -eq 2 ] || fail "usage error expected for: dos2win $args"
done

[ $fails -eq 0 ] && echo "dos2win: all checks passed"
exit $((fails > 0))
