#!/usr/bin/env bash
# vamor backup / restore end to end: a file and a directory into small
# volumes and back, byte for byte; questions answered by --yes / --no or
# nobody; one English line on stderr per problem; exit statuses.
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

# A directory and back; with --flat the subdirectory is left out, named.
out=$("$VAMOR" backup --dir --flat --volume-size 30 "$src" "$work/dir" 2>&1) || fail "backup of a directory: $out"
grep -qxF "vamor backup: warning: '$src/sub': a subfolder, left out (--flat)" <<<"$out" || fail "--flat warning: $out"
out=$("$VAMOR" restore --dir "$work/dir" "$work/restored" 2>&1) || fail "restore of a directory: $out"
for f in numbers.txt zeros.bin noise.bin empty; do
  cmp -s "$src/$f" "$work/restored/$f" || fail "$f differs after the directory round trip"
done
[ ! -e "$work/restored/sub" ] || fail "a subdirectory was restored"
[ -z "$(ls -A "$TMPDIR")" ] || fail "bundle left behind: $(ls -A "$TMPDIR")"

# The set exists: nobody to ask means No; --no and --quiet too; --yes
# replaces it and removes the old volumes beyond the new last one.
for flag in "" "--no" "--quiet" "-n"; do
  out=$("$VAMOR" backup $flag "$src/noise.bin" "$work/one" 2>&1 </dev/null)
  status=$?
  [ $status -eq 1 ] || fail "declined overwrite ($flag) should exit 1, got $status"
  if [ -z "$flag" ]; then
    grep -qxF "vamor backup: replace the set '$work/one' (8 volumes)? [no terminal: no]" <<<"$out" || fail "question not shown: $out"
  else
    grep -q "replace the set" <<<"$out" && fail "question shown with $flag: $out"
  fi
  grep -qxF "vamor backup: nothing written, the set '$work/one' is kept" <<<"$out" || fail "outcome not shown ($flag): $out"
done
cmp -s <("$VAMOR" restore --yes "$work/one" /dev/stdout 2>/dev/null) "$src/numbers.txt" ||
  fail "a declined backup changed the archive"
out=$("$VAMOR" backup --yes --volume-size 100 "$src/noise.bin" "$work/one.VXC" 2>&1) || fail "backup --yes: $out"
grep -qxF "vamor backup: removed 7 volumes of the old set beyond the new last one: '$work/one.001' to '$work/one.007'" <<<"$out" ||
  fail "old volumes not reported: $out"
[ "$(cd "$work" && ls one.* | tr '\n' ' ')" = "one.SHA256 one.VXC " ] || fail "the new set is not one volume and its manifest: $(ls "$work")"
[ ! -e "$work/one.VXC.VXC" ] || fail "ARCHIVE.VXC was taken as a base"

# Restore over an existing file: asked (and declined) unless --yes.
out=$("$VAMOR" restore "$work/one" "$work/numbers.txt" 2>&1 </dev/null)
[ $? -eq 1 ] || fail "restore over a file without --yes should fail"
grep -qxF "vamor restore: replace '$work/numbers.txt'? [no terminal: no]" <<<"$out" || fail "restore question: $out"
cmp -s "$src/numbers.txt" "$work/numbers.txt" || fail "a declined restore changed the target"
out=$("$VAMOR" restore --yes "$work/one" "$work/numbers.txt" 2>&1) || fail "restore --yes: $out"
[ -z "$out" ] || fail "restore --yes asks nothing: $out"
cmp -s "$src/noise.bin" "$work/numbers.txt" || fail "restore --yes did not overwrite"

# Failures: exit 1 with one line naming the file, in English even in a
# locale, where the module's own text is added.
out=$("$VAMOR" restore "$work/none" "$work/x" 2>&1)
[ $? -eq 1 ] || fail "missing archive should exit 1"
grep -qxF "vamor restore: $work/none.VXC (volume 1 of at least 1): the first volume cannot be opened: No such file or directory (result -1); nothing changed" <<<"$out" ||
  fail "missing archive message: $out"
: > "$work/empty.VXC"
out=$("$VAMOR" restore "$work/empty" "$work/x" 2>&1)
grep -qF "$work/empty.VXC (volume 1 of at least 1), offset 0: the file holds 0 bytes, a volume header needs 12 (result -2)" <<<"$out" ||
  fail "empty volume message: $out"
[ ! -e "$work/x" ] || fail "a failed restore left its target"
out=$("$VAMOR" backup "$work/missing" "$work/m" 2>&1)
grep -qxF "vamor backup: '$work/missing': cannot be read: No such file or directory" <<<"$out" || fail "missing source message: $out"
if locale -a 2>/dev/null | grep -qi '^zh_CN.utf8$'; then
  out=$(LC_ALL=zh_CN.UTF-8 "$VAMOR" restore "$work/none" "$work/x" 2>&1)
  grep -qF "the first volume cannot be opened: No such file or directory (result -1) [要恢复的文件不存在！]" <<<"$out" || fail "Chinese locale: $out"
fi

# Usage errors exit 2.
for args in "backup" "backup onlyone" "backup a b c" "backup --yes --no a b" "backup --volume-size x a b" \
            "backup --volume-size -1 a b" "backup --volume-size 2147484 a b" "restore --volume-size 5 a b" \
            "restore --label x a b" "backup --bogus a b" "backup a b --volume-size" "backup --volume-size=010x a b" \
            "restore --dir --stream a b" "backup --flat a b"; do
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
  grep -q "replace the set" <<<"$out" && fail "--no on a terminal asked: $out"
  grep -q "the set '$work/tty' is kept" <<<"$out" || fail "--no on a terminal: $out"
fi
out=$("$VAMOR" backup --yes --volume-size=0 "$src/zeros.bin" "$work/tty" 2>&1) || fail "backup without a terminal: $out"
echo "$out" | grep -q "%" && fail "progress shown without a terminal: $out"

[ $fails -eq 0 ] && echo "all backup checks passed"
exit $((fails > 0))
