#!/usr/bin/env bash
# Choosing files, as tar and 7z let a user: backup --exclude leaves the
# entries that match out and says how many; --skip-unreadable carries on
# past a file that cannot be read, names it, writes the set and ends with
# status 1; extract SET DIR NAME... writes only the files chosen by name or
# shell pattern and names each NAME that matches nothing (status 1).
set -uo pipefail
export LANG=C.UTF-8 LC_ALL=C.UTF-8
work="$(mktemp -d "${VAMOR_BUILD:-/tmp}/choosing_files.XXXXXX")"
trap 'chmod -R u+rwx "$work" 2>/dev/null; rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/fault_common.bash"

# The names a set holds, one per line, as list shows them.
members() { "$VAMOR" list "$1" 2>/dev/null | sed -nE 's/^ *[0-9]+  ([^ ])/\1/p' | sort; }

mkdir -p "$work/src"
for n in a.dbf b.dbf c.txt 账本.dbf 账目.txt readme core.o '[x]'; do printf '%s\n' "$n" >"$work/src/$n"; done
mkdir "$work/src/build"  # a subfolder: refused unless left out

# --exclude PATTERN... | status | entries left out | names stored
excludes=(
  "build|0|1|[x] a.dbf b.dbf c.txt core.o readme 账本.dbf 账目.txt"
  "build *.o|0|2|[x] a.dbf b.dbf c.txt readme 账本.dbf 账目.txt"
  "build *.dbf|0|4|[x] c.txt core.o readme 账目.txt"
  "build 账*|0|3|[x] a.dbf b.dbf c.txt core.o readme"
  "b* ?.txt|0|3|[x] a.dbf core.o readme 账本.dbf 账目.txt"
  "[bc]* \\[x]|0|5|a.dbf readme 账本.dbf 账目.txt"
  "*.dbf|1|3|"
)
row=0
for e in "${excludes[@]}"; do
  row=$((row + 1))
  IFS='|' read -r patterns status count names <<<"$e"
  args=()
  set -f
  for p in $patterns; do args+=(--exclude "$p"); done
  out=$("$VAMOR" backup -q --dir "${args[@]}" "$work/src" "$work/X$row" 2>&1)
  got=$?
  set +f
  [ $got -eq "$status" ] || fail "--exclude $patterns: exited $got, not $status: $out"
  [ "$status" -eq 0 ] || { grep -qF "'$work/src/build': a subfolder" <<<"$out" || fail "--exclude $patterns: $out"; continue; }
  grep -qF "$count entr" <<<"$out" || fail "--exclude $patterns: does not say $count left out: $out"
  [ "$(members "$work/X$row" | tr '\n' ' ')" = "$names " ] ||
    fail "--exclude $patterns: stored $(members "$work/X$row" | tr '\n' ' '), not $names"
done
out=$("$VAMOR" backup -q --exclude '*.o' "$work/src/a.dbf" "$work/ONE" 2>&1)
[ $? -eq 2 ] && grep -qF "go with --dir" <<<"$out" || fail "--exclude without --dir: $out"

# --skip-unreadable: a file that cannot be read (run as a user who may not
# read it; root reads everything).
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  if command -v setpriv >/dev/null && setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null; then
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    chmod 0777 "$work"
  fi
fi
if [ "$(id -u)" -ne 0 ] || [ ${#as_user[@]} -gt 0 ]; then
  mkdir -p "$work/ur"
  echo one >"$work/ur/one.txt"
  echo secret >"$work/ur/secret.txt"
  echo two >"$work/ur/two.txt"
  chmod 0755 "$work/ur"
  chmod 0644 "$work/ur/one.txt" "$work/ur/two.txt"
  chmod 0000 "$work/ur/secret.txt"
  mkdir -p "$work/ursets" && chmod 0777 "$work/ursets"
  out=$(HOME="$work" "${as_user[@]}" "$VAMOR" backup -q --dir "$work/ur" "$work/ursets/U" 2>&1)
  [ $? -eq 1 ] && grep -qF "'$work/ur/secret.txt': cannot be read" <<<"$out" && grep -qF -- "--skip-unreadable" <<<"$out" ||
    fail "an unreadable file without --skip-unreadable: $out"
  [ ! -e "$work/ursets/U.VXC" ] || fail "the refused backup wrote a volume"
  out=$(HOME="$work" "${as_user[@]}" "$VAMOR" backup -q --dir --skip-unreadable "$work/ur" "$work/ursets/U" 2>&1)
  [ $? -eq 1 ] || fail "--skip-unreadable: not status 1: $out"
  grep -qF "'$work/ur/secret.txt': cannot be read" <<<"$out" && grep -qF "left out (--skip-unreadable)" <<<"$out" &&
    grep -qF "1 entry could not be read and is not in the set" <<<"$out" || fail "--skip-unreadable: $out"
  [ "$(members "$work/ursets/U" | tr '\n' ' ')" = "one.txt two.txt " ] || fail "--skip-unreadable stored: $(members "$work/ursets/U")"
  "$VAMOR" verify -q "$work/ursets/U" >/dev/null 2>&1 || fail "the set written past an unreadable file does not verify"
else
  echo "SKIP: --skip-unreadable: running as root without setpriv; no file is unreadable"
fi

# extract SET DIR NAME...
rmdir "$work/src/build"
"$VAMOR" backup -q --dir "$work/src" "$work/SET" >/dev/null 2>&1 || fail "backup of SET"
"$VAMOR" backup -q --dir --no-manifest "$work/src" "$work/BARE" >/dev/null 2>&1 || fail "backup of BARE"
# NAME... | status | files written
choices=(
  "a.dbf|0|a.dbf"
  "*.dbf|0|a.dbf b.dbf 账本.dbf"
  "*.dbf readme|0|a.dbf b.dbf readme 账本.dbf"
  "账*|0|账本.dbf 账目.txt"
  "?.txt [ab].dbf|0|a.dbf b.dbf c.txt"
  "\\[x]|0|[x]"
  "README|1|"
  "c.txt nothing*|1|c.txt"
)
for set in SET BARE; do
  row=0
  for c in "${choices[@]}"; do
    row=$((row + 1))
    IFS='|' read -r names status files <<<"$c"
    set -f
    # shellcheck disable=SC2086
    out=$("$VAMOR" extract -q "$work/$set" "$work/out.$set.$row" $names 2>&1)
    got=$?
    set +f
    [ $got -eq "$status" ] || fail "$set: extract $names: exited $got, not $status: $out"
    written=$(ls "$work/out.$set.$row" 2>/dev/null | sort | tr '\n' ' ')
    [ "$written" = "${files:+$files }" ] || fail "$set: extract $names wrote '$written', not '$files'"
    for f in $files; do cmp -s "$work/src/$f" "$work/out.$set.$row/$f" || fail "$set: extract $names: $f differs"; done
    if [ "$status" -ne 0 ]; then
      set -f
      for n in $names; do
        [ -e "$work/src/$n" ] || grep -qF "'$n': matches no file of the set" <<<"$out" || fail "$set: '$n' unmatched, not named: $out"
      done
      set +f
    fi
  done
done
out=$("$VAMOR" extract -q --salvage "$work/SET" "$work/out.salvage" '*.txt' 2>&1) || fail "extract --salvage with a pattern: $out"
[ "$(ls "$work/out.salvage" | sort | tr '\n' ' ')" = "c.txt 账目.txt " ] || fail "extract --salvage '*.txt': $(ls "$work/out.salvage")"
echo single >"$work/single"
"$VAMOR" backup -q "$work/single" "$work/SINGLE" >/dev/null 2>&1 || fail "backup of a single file"
expect_line "is a single-file set" "$VAMOR" extract -q "$work/SINGLE" "$work/single.out" single
[ ! -e "$work/single.out" ] || fail "a refused extract of a single-file set wrote"
no_leftovers "choosing files" "$work"

finish choosing_files
