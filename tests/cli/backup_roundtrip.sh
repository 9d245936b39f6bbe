#!/usr/bin/env bash
# vamor backup / restore end to end: a file and a directory into small
# volumes and back, byte for byte; questions answered by --yes / --no or
# nobody; messages on stderr in the terminal's encoding; exit statuses.
set -uo pipefail
work="$(mktemp -d "${VAMOR_BUILD:-/tmp}/backup.XXXXXX")"
trap 'rm -rf "$work"' EXIT
export LANG=C.UTF-8 LC_ALL=C.UTF-8
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

# Mixed contents: text, zeros, noise.
src="$work/src"
mkdir -p "$src/sub"
seq 1 40000 > "$src/numbers.txt"
head -c 70000 /dev/zero > "$src/zeros.bin"
head -c 50000 /dev/urandom > "$src/noise.bin"
: > "$src/empty"
echo "below the top" > "$src/sub/not-gathered"

# A single file into volumes of 20 thousand bytes.
out=$("$VAMOR" backup --volume-size 20 "$src/numbers.txt" "$work/one" 2>&1) || fail "backup of a file: $out"
[ -f "$work/one.VXC" ] && [ -f "$work/one.001" ] || fail "expected several volumes: $(ls "$work")"
out=$("$VAMOR" restore "$work/one" "$work/numbers.txt" 2>&1) || fail "restore of a file: $out"
cmp -s "$src/numbers.txt" "$work/numbers.txt" || fail "restored file differs"

# A directory and back; the subdirectory is not part of a bundle.
out=$("$VAMOR" backup --dir --volume-size 30 "$src" "$work/dir" 2>&1) || fail "backup of a directory: $out"
out=$("$VAMOR" restore --dir "$work/dir" "$work/restored" 2>&1) || fail "restore of a directory: $out"
for f in numbers.txt zeros.bin noise.bin empty; do
  cmp -s "$src/$f" "$work/restored/$f" || fail "$f differs after the directory round trip"
done
[ ! -e "$work/restored/sub" ] || fail "a subdirectory was restored"
[ -z "$(ls -A "$TMPDIR")" ] || fail "bundle left behind: $(ls -A "$TMPDIR")"

# The volume exists: nobody to ask means No; --no too; --yes overwrites.
for flag in "" "--no"; do
  out=$("$VAMOR" backup $flag "$src/noise.bin" "$work/one" 2>&1 </dev/null)
  status=$?
  [ $status -eq 1 ] || fail "declined overwrite ($flag) should exit 1, got $status"
  echo "$out" | grep -qx "vamor: 问题: 该文件已存在，是否覆盖? \[no\]" || fail "question not shown ($flag): $out"
  echo "$out" | grep -qx "vamor backup: failed with result -4" || fail "result not shown ($flag): $out"
done
cmp -s <("$VAMOR" restore --yes "$work/one" /dev/stdout 2>/dev/null) "$src/numbers.txt" ||
  fail "a declined backup changed the archive"
out=$("$VAMOR" backup --yes "$src/noise.bin" "$work/one" 2>&1) || fail "backup --yes: $out"
echo "$out" | grep -qx "vamor: 问题: 该文件已存在，是否覆盖? \[yes\]" || fail "answer not shown: $out"

# Restore over an existing file: asked (and declined) unless --yes.
out=$("$VAMOR" restore "$work/one" "$work/numbers.txt" 2>&1 </dev/null)
[ $? -eq 1 ] || fail "restore over a file without --yes should fail"
echo "$out" | grep -qx "vamor: 问题: 要恢复的文件已存在，是否覆盖? \[no\]" || fail "restore question: $out"
cmp -s "$src/numbers.txt" "$work/numbers.txt" || fail "a declined restore changed the target"
out=$("$VAMOR" restore --yes "$work/one" "$work/numbers.txt" 2>&1) || fail "restore --yes: $out"
[ -z "$out" ] || fail "restore --yes asks nothing: $out"
cmp -s "$src/noise.bin" "$work/numbers.txt" || fail "restore --yes did not overwrite"

# Failures: exit 1 with the message and the result.
out=$("$VAMOR" restore "$work/none" "$work/x" 2>&1)
[ $? -eq 1 ] || fail "missing archive should exit 1"
echo "$out" | grep -qx "vamor: 错误: 要恢复的文件不存在！" || fail "missing archive message: $out"
echo "$out" | grep -qx "vamor restore: failed with result -1" || fail "missing archive result: $out"
: > "$work/empty.VXC"
out=$("$VAMOR" restore "$work/empty" "$work/x" 2>&1)
echo "$out" | grep -qx "vamor: 错误: 文件格式不对！" || fail "empty volume message: $out"
out=$("$VAMOR" backup "$work/missing" "$work/m" 2>&1)
echo "$out" | grep -qx "vamor: 信息: 要备份文件不存在!" || fail "missing source message: $out"

# Usage errors exit 2.
for args in "backup" "backup onlyone" "backup a b c" "backup --yes --no a b" "backup --volume-size x a b" \
            "backup --volume-size -1 a b" "backup --volume-size 2147484 a b" "restore --volume-size 5 a b" \
            "restore --label x a b" "backup --bogus a b" "backup a b --volume-size"; do
  "$VAMOR" $args >/dev/null 2>&1
  status=$?
  [ $status -eq 2 ] || fail "vamor $args should be a usage error, got $status"
done

# On a terminal the progress bar and the label show on stderr.
if command -v script >/dev/null; then
  out=$(script -qec "\"$VAMOR\" backup --label '月末备份' --volume-size 0 \"$src/zeros.bin\" \"$work/tty\"" /dev/null)
  echo "$out" | grep -q "月末备份" || fail "label not shown on a terminal: $out"
  echo "$out" | grep -q "100%" || fail "progress not shown on a terminal: $out"
  # On a terminal --no still answers without asking.
  out=$(script -qec "\"$VAMOR\" backup --no \"$src/zeros.bin\" \"$work/tty\"" /dev/null </dev/null)
  echo "$out" | grep -q "是否覆盖? \[no\]" || fail "--no on a terminal: $out"
fi
out=$("$VAMOR" backup --yes "$src/zeros.bin" "$work/tty" 2>&1) || fail "backup without a terminal: $out"
echo "$out" | grep -q "%" && fail "progress shown without a terminal: $out"

[ $fails -eq 0 ] && echo "all backup checks passed"
exit $((fails > 0))
