#!/usr/bin/env bash
# A folder with UTF-8 names that GBK can hold (Chinese, Japanese kana,
# Latin with accents, Greek and Cyrillic, punctuation, a name of exactly 80
# bytes in GBK) backed up and brought
# back by restore --dir and by extract under the same names, byte for byte,
# the bundle holding each name as its GBK bytes; --name-encoding raw keeps
# names that are GBK already; the same folder as tar sees it.
set -uo pipefail
export LANG=C.UTF-8 LC_ALL=C.UTF-8
work="$(mktemp -d "${VAMOR_BUILD:-/tmp}/names_utf8.XXXXXX")"
trap 'rm -rf "$work"' EXIT
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"
source "$(dirname "${BASH_SOURCE[0]}")/fault_common.bash"

src="$work/src"
mkdir -p "$src"
names=("会计凭证.txt" "余额表 2026年.DAT" "ひらがな.txt" "カタカナ-テスト.csv" "café.txt" "Ωμεγα.txt" "Привет.txt"
       "№1 (copy).txt" "plain.txt" "八十字节的名字八十字节的名字八十字节的名字八十字节的名字八十字节的名字名字一.txt")
i=0
for n in "${names[@]}"; do
  head -c $((i * 777 + 1)) /dev/urandom >"$src/$n"
  i=$((i + 1))
done

out=$("$VAMOR" backup --dir --volume-size 5 "$src" "$work/SET" 2>&1) || fail "backup: $out"
json=$("$VAMOR" list --json "$work/SET") || fail "list: $json"
for n in "${names[@]}"; do
  hex=$(printf '%s' "$n" | iconv -f UTF-8 -t GBK | od -An -tx1 | tr -d ' \n')
  python3 -c "import json,sys; d=json.loads(sys.argv[1]); sys.exit(not any(f['name_hex']==sys.argv[2] and f['name']==sys.argv[3] for f in d['files']))" \
    "$json" "$hex" "$n" || fail "the bundle does not hold '$n' as its GBK bytes $hex"
done

out=$("$VAMOR" restore --dir "$work/SET" "$work/restored" 2>&1) || fail "restore --dir: $out"
diff -r "$src" "$work/restored" >/dev/null || fail "restore --dir differs: $(diff -r "$src" "$work/restored" | head -3)"
out=$("$VAMOR" extract "$work/SET" "$work/extracted" 2>&1) || fail "extract: $out"
diff -r "$src" "$work/extracted" >/dev/null || fail "extract differs: $(diff -r "$src" "$work/extracted" | head -3)"
[ -z "$(ls -A "$TMPDIR")" ] || fail "left in the temporary directory: $(ls -A "$TMPDIR")"

# The same folder through tar: the same names and bytes.
tar -C "$src" -cf "$work/src.tar" . && mkdir -p "$work/tar" && tar -C "$work/tar" -xf "$work/src.tar"
diff -r "$work/tar" "$work/restored" >/dev/null || fail "tar and vamor disagree"

# Names that are GBK already: --name-encoding raw on both sides.
mkdir -p "$work/gbk"
for n in "会计凭证.txt" "café.txt"; do
  echo "$n" >"$work/gbk/$(printf '%s' "$n" | iconv -f UTF-8 -t GBK)"
done
out=$("$VAMOR" backup --dir "$work/gbk" "$work/GBK" 2>&1)
[ $? -eq 1 ] && grep -qF "not" <<<"$out$("$VAMOR" list "$work/GBK" 2>&1)" || fail "GBK bytes taken for UTF-8: $out"
out=$("$VAMOR" backup --dir --name-encoding raw "$work/gbk" "$work/GBK" 2>&1) || fail "raw backup: $out"
out=$("$VAMOR" restore --dir --name-encoding raw "$work/GBK" "$work/gbk-back" 2>&1) || fail "raw restore: $out"
diff -r "$work/gbk" "$work/gbk-back" >/dev/null || fail "raw round trip differs"
out=$("$VAMOR" restore --dir "$work/GBK" "$work/utf8-back" 2>&1) || fail "restore of GBK names as UTF-8: $out"
[ "$(cat "$work/utf8-back/会计凭证.txt")" = 会计凭证.txt ] || fail "GBK name not converted to UTF-8: $(ls "$work/utf8-back")"

finish names_utf8
