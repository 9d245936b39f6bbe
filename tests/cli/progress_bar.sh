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

# The labels: the tool's own words, or --label's text.
# command | the label drawn
labels=(
  "backup --dir --volume-size 5 $work/src $work/L1|backing up ["
  "backup --dir --volume-size 5 --label 备份账簿 $work/src $work/L2|备份账簿 ["
  "restore --dir $work/SET $work/L3|restoring ["
)
for row in "${labels[@]}"; do
  IFS='|' read -r cmd label <<<"$row"
  shown=$(on_tty "$VAMOR $cmd")
  grep -qF -- $'\r\033[K'"$label" <<<"$shown" || fail "$cmd: the line does not begin with '$label': $shown"
  grep -qF "正在" <<<"$shown" && fail "$cmd: the DLL's label on the terminal: $shown"
done

# The width: every line drawn fits in the terminal's columns less one (80
# when the terminal gives no size), cutting the least useful parts first.
# Given the columns, the text every line shows and the text some line
# shows, checks the terminal's output on stdin.
fits='
import sys, unicodedata
cols, every, some = int(sys.argv[1]), sys.argv[2], sys.argv[3]
limit = (cols or 80) - 1
lines = [l.replace("\033[K", "").rstrip("\n") for l in sys.stdin.read().split("\r")]
lines = [l for l in lines if l.strip()]
width = lambda l: sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in l)
ok = bool(lines)
for l in lines:
    if width(l) > limit:
        print(f"{width(l)} columns, more than {limit}: {l!r}"); ok = False
    if every not in l:
        print(f"no {every!r} in {l!r}"); ok = False
if not any(some in l for l in lines):
    print(f"no line shows {some!r}"); ok = False
sys.exit(0 if ok else 1)
'
head -c 40000000 /dev/urandom >"$work/big.bin"
long="正在备份本月的全部会计凭证和账簿数据请稍候"
# columns (0: none given) | command | text every line shows | text some line shows
widths=(
  "0|verify $data/ledger_sound|verifying [|volume 4/4"
  "24|verify $data/ledger_sound|verif|volume 4/4"
  "40|verify $data/ledger_sound|verifying|volume 4/4"
  "80|backup --threads 1 --volume-size 20000 $work/big.bin $work/W80|backing up [|/s  volume "
  "200|backup --threads 1 --volume-size 20000 $work/big.bin $work/W200|backing up [|[########################] 100%"
  "40|backup --threads 1 --volume-size 20000 --label $long $work/big.bin $work/W40|正在备份|volume "
)
for row in "${widths[@]}"; do
  IFS='|' read -r cols cmd every some <<<"$row"
  shown=$(on_tty "stty cols $cols rows 24; $VAMOR $cmd >/dev/null")
  why=$(python3 -c "$fits" "$cols" "$every" "$some" <<<"$shown") || fail "$cols columns: $cmd: $why"
done

[ "$fails" -eq 0 ] && echo "progress: all cases passed"
exit $((fails > 0))
