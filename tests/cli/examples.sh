#!/usr/bin/env bash
# Every example of the manual's source (each block of commands) and of each
# command's --help runs as written and exits 0, and one that says what it
# prints ("# prints X") prints X. Each runs in a scratch folder of its own
# that holds what the examples name: the folder ledger, the file books.dat,
# the DOS-edition sets backup/LEDG199812 and old/LEDG199812, and, unless the
# example begins with a backup, the sets mnt/floppy/LEDGER and BAK (their
# sources gone, as when a restore is wanted; LEDGER with recovery files, as
# when a repair is wanted). /mnt/floppy/ is taken as
# mnt/floppy/ inside the scratch folder.
set -uo pipefail
export LANG=C.UTF-8 LC_ALL=C.UTF-8
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
page="$root/packaging/vamor.1.scd"
work="$(mktemp -d "${VAMOR_BUILD:-/tmp}/examples.XXXXXX")"
trap 'rm -rf "$work"' EXIT
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
bin="$work/bin"
mkdir -p "$bin"
ln -s "$VAMOR" "$bin/vamor"

# A fresh scratch folder in $case; with "sets", the sets are made.
world() {
  case="$work/case$1"
  rm -rf "$case" && mkdir -p "$case/mnt/floppy" "$case/ledger" "$case/tmp"
  printf 'voucher 1\n' >"$case/ledger/凭证.DBF"
  head -c 30000 /dev/urandom >"$case/ledger/LOGO.BIN"
  head -c 1000000 /dev/urandom >"$case/books.dat"
  "$root/scripts/make-dos-set" "$case/backup/LEDG199812" >/dev/null || fail "fixture: DOS set"
  "$root/scripts/make-dos-set" "$case/old/LEDG199812" >/dev/null || fail "fixture: DOS set"
  if [ "$2" = sets ]; then
    (cd "$case" && "$VAMOR" backup --quiet --dir ledger mnt/floppy/LEDGER && "$VAMOR" backup --quiet books.dat BAK &&
      "$VAMOR" protect --quiet mnt/floppy/LEDGER >/dev/null) ||
      fail "fixture: the sets"
    rm -rf "$case/ledger" "$case/books.dat"
  fi
}

# Runs one example (lines of commands) as a script; prints what failed.
run_example() {
  local where="$1" n="$2" lines="$3" line want got
  if grep -q '^vamor backup ' <<<"$lines"; then world "$n" nosets; else world "$n" sets; fi
  while IFS= read -r line; do
    [ -n "$line" ] || continue
    line="${line//\/mnt\/floppy\//mnt/floppy/}"
    got=$(cd "$case" && PATH="$bin:$PATH" TMPDIR="$case/tmp" bash -c "$line" 2>"$work/err" </dev/null)
    [ $? -eq 0 ] || { fail "$where: '$line' failed: $(cat "$work/err")"; continue; }
    if [[ "$line" == *"# prints "* ]]; then
      want="${line##*# prints }"
      [ "$got" = "$want" ] || fail "$where: '$line' printed '$got'"
    fi
  done <<<"$lines"
}

# The manual: each block between ``` lines.
n=0
block=""
inside=0
while IFS= read -r line; do
  if [ "$line" = '```' ]; then
    if [ "$inside" -eq 1 ]; then
      n=$((n + 1))
      run_example "vamor(1), example $n" "$n" "$block"
      block=""
    fi
    inside=$((1 - inside))
  elif [ "$inside" -eq 1 ]; then
    block+="$line"$'\n'
  fi
done <"$page"
[ "$n" -ge 5 ] || fail "only $n examples found in $page"
grep -qF "decrypt" <<<"$(sed -n '/^# EXAMPLES/,/^# FILES/p' "$page")" || fail "the manual's examples lost decrypt"

# Each command's --help: every line under "example:" or "examples:".
commands=$("$VAMOR" --help | sed -n 's/^  vamor \([a-z0-9]*\) .*/\1/p')
[ -n "$commands" ] || fail "no commands in vamor --help"
for c in $commands; do
  examples=$("$VAMOR" "$c" --help | sed -n '/^examples\?:$/,$p' | tail -n +2 | sed 's/^  //')
  [ -n "$examples" ] || fail "vamor $c --help gives no example"
  while IFS= read -r line; do
    n=$((n + 1))
    run_example "vamor $c --help" "$n" "$line"
  done <<<"$examples"
done

[ "$fails" -eq 0 ] && echo "examples: all cases passed"
exit $((fails > 0))
