#!/usr/bin/env bash
# vamor extract: the files of a set arrive byte for byte under UTF-8 names
# (or their GBK bytes with --name-encoding raw), nothing is overwritten
# without --force, a symbolic link placed beforehand is never followed,
# names that would leave DIR are reported and skipped, a damaged set is
# refused without --salvage, and a single-file set goes to FILE.
set -uo pipefail
export LANG=C.UTF-8 LC_ALL=C.UTF-8
data="$VAMOR_TEST_DATA"
work="$(mktemp -d "${VAMOR_BUILD:-/tmp}/extract.XXXXXX")"
trap 'rm -rf "$work"' EXIT
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
names_utf8="余额.DAT 凭证.DBF LOGO.BIN 说明.TXT"

# The reference: restore --dir of the same set (GBK names, as the DLL writes
# them), by VAMOR_REFERENCE when a suite names another tool for it.
"${VAMOR_REFERENCE:-$VAMOR}" restore --dir --name-encoding raw "$data/ledger_sound" "$work/restored" 2>/dev/null || fail "restore of the sound set failed"
ref() { # UTF-8 name -> restored file
  printf '%s/%s' "$work/restored" "$(printf '%s' "$1" | iconv -f UTF-8 -t GBK)"
}

out=$("$VAMOR" extract "$data/ledger_sound" "$work/a/b/out" 2>&1) || fail "extract of the sound set failed: $out"
for n in $names_utf8; do cmp -s "$(ref "$n")" "$work/a/b/out/$n" || fail "$n differs from the restored file"; done
[ "$(ls -A "$work/a/b/out" | wc -l)" -eq 4 ] || fail "extra files in DIR: $(ls -A "$work/a/b/out")"
grep -qx "4 of 4 files written into $work/a/b/out" <<<"$out" || fail "summary line: $out"

# Existing files stay unless --force; --force replaces them.
echo mine >"$work/a/b/out/凭证.DBF"
out=$("$VAMOR" extract "$data/ledger_sound" "$work/a/b/out" 2>&1)
[ $? -eq 1 ] || fail "extract over existing files should exit 1"
[ "$(cat "$work/a/b/out/凭证.DBF")" = mine ] || fail "an existing file was overwritten without --force"
grep -qF "vamor extract: '凭证.DBF' not written: a file of this name exists; not overwritten (--force replaces it)" <<<"$out" \
  || fail "refusal not reported: $out"
"$VAMOR" extract --force "$data/ledger_sound" "$work/a/b/out" >/dev/null 2>&1 || fail "--force failed"
cmp -s "$(ref 凭证.DBF)" "$work/a/b/out/凭证.DBF" || fail "--force did not replace the file"
[ -z "$(ls -A "$work/a/b/out" | grep '^\.vamor-')" ] || fail "temporary files left in DIR"

# A symbolic link placed in DIR is never followed, with or without --force.
mkdir -p "$work/link/out" "$work/link/outside"
echo precious >"$work/link/outside/target"
ln -s ../outside/target "$work/link/out/说明.TXT"
"$VAMOR" extract "$data/ledger_sound" "$work/link/out" >/dev/null 2>&1
[ $? -eq 1 ] || fail "a pre-placed link should be refused without --force"
[ -L "$work/link/out/说明.TXT" ] || fail "the link was removed"
"$VAMOR" extract --force "$data/ledger_sound" "$work/link/out" >/dev/null 2>&1 || fail "--force over a link failed"
[ "$(cat "$work/link/outside/target")" = precious ] || fail "the link's target was written through"
[ ! -L "$work/link/out/说明.TXT" ] && cmp -s "$(ref 说明.TXT)" "$work/link/out/说明.TXT" || fail "--force did not replace the link itself"

# Names that would leave DIR: reported one by one, nothing outside DIR.
mkdir -p "$work/unsafe/sub"
before=$(cd "$work/unsafe" && find . | sort)
out=$("$VAMOR" extract "$data/ledger_unsafe_names" "$work/unsafe/sub/out" 2>&1)
[ $? -eq 1 ] || fail "unsafe names should make extract exit 1"
after=$(cd "$work/unsafe" && find . | sort)
want=$(printf '%s\n' "$before" ./sub/out ./sub/out/好.TXT ./sub/out/plain.txt | sort)
[ "$after" = "$want" ] || fail "files beyond the two safe ones: $after"
for reason in "'../x' not written: the name holds a path separator" "'a/b' not written: the name holds a path separator" \
              "'C:x' not written: the name holds a path separator or a drive colon" "'..' not written: the name is '..'" \
              "'' not written: the name is empty" "'nul' not written: the name holds a NUL byte"; do
  grep -qF "$reason" <<<"$out" || fail "not reported: $reason ($out)"
done
[ "$(cat "$work/unsafe/sub/out/好.TXT")" = "data of $(printf '好.TXT' | iconv -f UTF-8 -t GBK)" ] || fail "好.TXT content"

# --name-encoding raw keeps the GBK bytes of the names.
"$VAMOR" extract --name-encoding raw "$data/ledger_sound" "$work/raw" >/dev/null 2>&1 || fail "raw names failed"
for n in $names_utf8; do
  cmp -s "$(ref "$n")" "$work/raw/$(printf '%s' "$n" | iconv -f UTF-8 -t GBK)" || fail "raw name of $n"
done
"$VAMOR" extract --name-encoding latin1 "$data/ledger_sound" "$work/x" >/dev/null 2>&1
[ $? -eq 2 ] || fail "an unknown name encoding is a usage error"

# A damaged set without --salvage: refused, nothing created.
out=$("$VAMOR" extract "$data/ledger_bad_token" "$work/refused" 2>&1)
[ $? -eq 1 ] || fail "a damaged set should exit 1 without --salvage"
[ ! -e "$work/refused" ] || fail "DIR created for a refused extraction"
[ "$(wc -l <<<"$out")" -eq 1 ] && grep -qF "ledger_bad_token.001 (volume 2 of at least 3), offset 12: the block of record 1 cannot be decoded; nothing written" <<<"$out" \
  || fail "refusal message: $out"

# A single-file set: to FILE, refused over an existing one, replaced with --force.
"$VAMOR" extract "$data/single_file" "$work/single.bin" >/dev/null 2>&1 || fail "single file extract failed"
[ "$(stat -c %s "$work/single.bin")" -eq 5000 ] && tail -c 12 "$work/single.bin" | grep -qx "single file" || fail "single file content"
"$VAMOR" restore "$data/single_file" "$work/single.ref" >/dev/null 2>&1 && cmp -s "$work/single.ref" "$work/single.bin" || fail "single file differs from restore"
echo mine >"$work/single.bin"
"$VAMOR" extract "$data/single_file" "$work/single.bin" >/dev/null 2>&1
[ $? -eq 1 ] && [ "$(cat "$work/single.bin")" = mine ] || fail "single file overwritten without --force"
"$VAMOR" extract --force "$data/single_file" "$work/single.bin" >/dev/null 2>&1 && cmp -s "$work/single.ref" "$work/single.bin" || fail "--force single file"

[ "$fails" -eq 0 ] && echo "extract: all cases passed"
exit $((fails > 0))
