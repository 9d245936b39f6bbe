#!/usr/bin/env bash
# Names holding control characters, shown one to a line: list's table,
# extract --verbose and the messages that quote a name write them as ls -b
# does (\n, \t, ..., \ooo for the others); list --json gives them as they
# are stored, and extract writes them under their own bytes (the set is
# made with --names posix: a Windows disk cannot hold such names).
set -uo pipefail
export LANG=C.UTF-8 LC_ALL=C.UTF-8
work="$(mktemp -d "${VAMOR_BUILD:-/tmp}/names_escaped.XXXXXX")"
trap 'rm -rf "$work"' EXIT
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR" "$work/src"
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

# the name (printf's escapes) | as shown
cases=(
  'a\nb.txt|a\nb.txt'
  'tab\there|tab\there'
  'cr\rx|cr\rx'
  'bell\a|bell\a'
  'esc\033[31mred|esc\033[31mred'
  'one\001two|one\001two'
  'del\177|del\177'
  'vt\vff\fx|vt\vff\fx'
  '凭证\n说明.TXT|凭证\n说明.TXT'
  'plain.txt|plain.txt'
)
i=0
for c in "${cases[@]}"; do
  IFS='|' read -r name shown <<<"$c"
  printf "data %d" "$i" >"$work/src/$(printf "$name")"
  i=$((i + 1))
done
out=$("$VAMOR" backup --dir --names posix "$work/src" "$work/SET" 2>&1) || { echo "FAIL: backup of the names: $out"; exit 1; }

listing=$("$VAMOR" list "$work/SET" 2>&1) || fail "list: $listing"
[ "$(sed -n '/^stream: /,/^checksums: /p' <<<"$listing" | wc -l)" -eq $((${#cases[@]} + 2)) ] ||
  fail "list should show one line per file: $listing"
"$VAMOR" extract --verbose "$work/SET" "$work/out" >"$work/verbose" 2>&1 || fail "extract: $(cat "$work/verbose")"
json=$("$VAMOR" list --json "$work/SET") || fail "list --json failed"
# Extracting again over the same files names each as it is not written.
"$VAMOR" extract "$work/SET" "$work/out" >/dev/null 2>"$work/again"
for c in "${cases[@]}"; do
  IFS='|' read -r name shown <<<"$c"
  real=$(printf "$name")
  size=$(stat -c %s "$work/src/$real")
  grep -qxF -- "$(printf '%12d' "$size")  $shown" <<<"$listing" || fail "list does not show '$shown': $(od -c <<<"$listing" | head -30)"
  grep -qxF -- "$(printf '%12d' "$size")  $shown" "$work/verbose" || fail "extract -v does not show '$shown': $(od -c "$work/verbose" | head)"
  grep -qF -- "'$shown'" "$work/again" || fail "the refusal does not quote '$shown': $(cat "$work/again")"
  cmp -s "$work/src/$real" "$work/out/$real" || fail "'$shown' not extracted under its own name"
  python3 -c 'import json,sys; sys.exit(sys.argv[2] not in [f["name"] for f in json.loads(sys.argv[1])["files"]])' \
    "$json" "$real" || fail "--json does not give '$shown' as stored: $json"
done
# No control byte but the line ends reaches the terminal from the table.
tr -d '\n' <<<"$listing" | LC_ALL=C grep -q '[[:cntrl:]]' && fail "a control byte in list's output: $(od -c <<<"$listing" | head -30)"

[ "$fails" -eq 0 ] && echo "names_escaped: all cases passed"
exit $((fails > 0))
