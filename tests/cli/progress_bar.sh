#!/usr/bin/env bash
# The progress line: drawn on stderr under a pseudo-terminal (script from
# util-linux gives one) with percentage, bytes and the volume "N/?" until
# the last volume shows as "N/N"; absent when stderr is a file or a pipe,
# and with --quiet.
set -uo pipefail
export LANG=C.UTF-8 LC_ALL=C.UTF-8
data="$VAMOR_TEST_DATA"
work="$(mktemp -d "${VAMOR_BUILD:-/tmp}/progress.XXXXXX")"
trap 'rm -rf "$work"' EXIT
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
command -v script >/dev/null || { echo "FAIL: script (util-linux) is needed"; exit 1; }

# Runs a command line under a pseudo-terminal; prints what the terminal got.
on_tty() { script -qec "$1" /dev/null </dev/null; }

for cmd in "verify $data/ledger_sound" "extract $data/ledger_sound $work/x1" "list $data/ledger_sound"; do
  shown=$(on_tty "$VAMOR $cmd")
  for part in $'\r\033[K' "%" "15.5 kB" "volume 1/?" "volume 4/4"; do
    grep -qF -- "$part" <<<"$shown" || fail "$cmd: no '$part' on the terminal: $(od -c <<<"$shown" | head -5)"
  done
  rm -rf "$work/x1"
  quiet=$(on_tty "$VAMOR $cmd --quiet")
  grep -qF "volume 1/" <<<"$quiet" && fail "$cmd --quiet drew the bar"
  rm -rf "$work/x1"
  "$VAMOR" $cmd 2>"$work/err" >/dev/null
  grep -q $'\r' "$work/err" && fail "$cmd drew the bar into a file: $(od -c "$work/err" | head)"
  rm -rf "$work/x1"
done

# backup and restore: a bar with a percentage on a terminal, none into a pipe.
mkdir -p "$work/src"
head -c 20000 /dev/urandom >"$work/src/a.bin"
shown=$(on_tty "$VAMOR backup --dir --volume-size 5 $work/src $work/SET")
grep -qF "100%" <<<"$shown" || fail "backup drew no bar on a terminal: $shown"
err=$("$VAMOR" backup --dir --volume-size 5 "$work/src" "$work/SET2" 2>&1 >/dev/null | cat)
grep -qF "%" <<<"$err" && fail "backup drew a bar into a pipe: $err"
shown=$(on_tty "$VAMOR restore --dir $work/SET $work/back")
grep -qF "100%" <<<"$shown" || fail "restore drew no bar on a terminal: $shown"
cmp -s "$work/src/a.bin" "$work/back/a.bin" || fail "restore under a terminal restored wrongly"
err=$("$VAMOR" restore --dir "$work/SET2" "$work/back2" 2>&1 >/dev/null | cat)
grep -qF "%" <<<"$err" && fail "restore drew a bar into a pipe: $err"

[ "$fails" -eq 0 ] && echo "progress: all cases passed"
exit $((fails > 0))
