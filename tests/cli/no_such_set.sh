#!/usr/bin/env bash
# A set that is not there: list, verify and extract say "no such set" with
# its first volume's name and nothing else, exit 1, and make nothing; a set
# of which any volume is there is read as before and its damage named.
set -uo pipefail
export LANG=C.UTF-8 LC_ALL=C.UTF-8
data="$VAMOR_TEST_DATA"
work="$(mktemp -d "${VAMOR_BUILD:-/tmp}/no_such_set.XXXXXX")"
trap 'rm -rf "$work"' EXIT
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR" "$work/sets"
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
cd "$work" || exit 1
# A set without its first volume, and one whose volumes are in lower case.
for v in 001 002 003; do cp "$data/ledger_sound.$v" "sets/NOFIRST.$v"; done
cp "$data/ledger_sound.VXC" sets/lower.vxc

# command (run in $work) | the whole of stderr ("" : any, but not "no such set")
cases=(
  "list sets/NONE|vamor list: no such set: 'sets/NONE.VXC'"
  "list --json sets/NONE|vamor list: no such set: 'sets/NONE.VXC'"
  "list sets/NONE.VXC|vamor list: no such set: 'sets/NONE.VXC'"
  "verify sets/NONE|vamor verify: no such set: 'sets/NONE.VXC'"
  "verify $work/nowhere/NONE|vamor verify: no such set: '$work/nowhere/NONE.VXC'"
  "extract sets/NONE out|vamor extract: no such set: 'sets/NONE.VXC'"
  "extract --salvage sets/NONE out|vamor extract: no such set: 'sets/NONE.VXC'"
  "verify sets/NOFIRST|"
  "extract --salvage sets/NOFIRST out|"
  "list sets/lower|"
)
for row in "${cases[@]}"; do
  IFS='|' read -r cmd want <<<"$row"
  # shellcheck disable=SC2086
  out=$("$VAMOR" $cmd 2>"$work/err" </dev/null)
  got=$?
  err=$(cat "$work/err")
  [ "$got" -eq 1 ] || fail "vamor $cmd exited $got, not 1: $err"
  if [ -n "$want" ]; then
    [ "$err" = "$want" ] || fail "vamor $cmd: stderr '$err', not '$want'"
    [ -z "$out" ] || fail "vamor $cmd printed on stdout: $out"
  else
    grep -qF "no such set" <<<"$err" && fail "vamor $cmd: a set that is there called missing: $err"
  fi
  [ ! -e out ] || [ -z "$want" ] || fail "vamor $cmd made its target"
  rm -rf out
  [ -z "$(ls -A "$TMPDIR")" ] || fail "vamor $cmd left: $(ls -A "$TMPDIR")"
done

[ "$fails" -eq 0 ] && echo "no_such_set: all cases passed"
exit $((fails > 0))
