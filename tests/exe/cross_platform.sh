#!/usr/bin/env bash
# Sets carried between machines: written by vamor.exe and restored by the
# Linux vamor (and on 32 bits by the DLL), and the reverse, byte for byte,
# under Chinese, accented and long names. The same files backed up by
# vamor.exe and by the Linux vamor give the same volumes and manifest.
set -uo pipefail
: "${VAMOR_EXE:?}" "${VAMOR_EXE_RUN:?}" "${VAMOR_LINUX:?}"
work="$(mktemp -d "${VAMOR_BUILD:-/tmp}/cross.XXXXXX")"
trap 'rm -rf "$work"' EXIT
export LANG=C.UTF-8 LC_ALL=C.UTF-8
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
[ -x "$VAMOR_LINUX" ] || { echo "FAIL: the Linux vamor is not built: $VAMOR_LINUX"; exit 1; }
win() { printf 'Z:%s' "${1//\//\\}"; }
exe() { VAMOR_WINE_LANG=C.UTF-8 "$VAMOR_EXE_RUN" "$VAMOR_EXE" "$@"; }

# Names the bundle holds: Chinese, accented (letters GBK has), and one of
# 80 GBK bytes, the longest a name field takes.
long="$(printf '长%.0s' $(seq 38)).txt"
src="$work/src"
mkdir -p "$src"
seq 1 30000 >"$src/账本2026.txt"
head -c 150000 /dev/urandom >"$src/凭证.DBF"
printf 'crème brûlée\n' >"$src/café.txt"
head -c 5000 /dev/zero >"$src/Müller.dat"
printf 'long\n' >"$src/$long"
: >"$src/empty"
[ "$(printf '%s' "$long" | iconv -f UTF-8 -t GBK | wc -c)" = 80 ] || fail "fixture: the long name is not 80 GBK bytes"

same_tree() { # WHAT DIR: DIR holds exactly src's files, byte for byte
  local what="$1" dir="$2"
  [ "$(cd "$src" && ls -A | sort)" = "$(cd "$dir" 2>/dev/null && ls -A | sort)" ] ||
    fail "$what: the names differ: $(cd "$dir" 2>/dev/null && ls -A | tr '\n' ' ')"
  for f in "$src"/*; do
    cmp -s "$f" "$dir/$(basename "$f")" || fail "$what: $(basename "$f") differs"
  done
}

# vamor.exe writes, the Linux vamor restores.
mkdir -p "$work/e"
out=$(exe backup --dir --volume-size 40 "$(win "$src")" "$(win "$work/e/SET")" 2>&1) || fail "vamor.exe backup: $out"
[ -f "$work/e/SET.VXC" ] && [ -f "$work/e/SET.001" ] || fail "vamor.exe wrote no volumes: $(ls "$work/e")"
out=$("$VAMOR_LINUX" verify "$work/e/SET" 2>&1) || fail "Linux verify of vamor.exe's set: $out"
out=$("$VAMOR_LINUX" restore --dir "$work/e/SET" "$work/from-exe" 2>&1) || fail "Linux restore of vamor.exe's set: $out"
same_tree "vamor.exe -> Linux" "$work/from-exe"

# The Linux vamor writes, vamor.exe restores.
mkdir -p "$work/l"
out=$("$VAMOR_LINUX" backup --dir --volume-size 40 "$src" "$work/l/SET" 2>&1) || fail "Linux backup: $out"
out=$(exe verify "$(win "$work/l/SET")" 2>&1) || fail "vamor.exe verify of the Linux set: $out"
out=$(exe restore --dir "$(win "$work/l/SET")" "$(win "$work/from-linux")" 2>&1) ||
  fail "vamor.exe restore of the Linux set: $out"
same_tree "Linux -> vamor.exe" "$work/from-linux"
out=$(exe extract "$(win "$work/l/SET")" "$(win "$work/extracted")" 2>&1) || fail "vamor.exe extract: $out"
same_tree "Linux -> vamor.exe extract" "$work/extracted"

# The same files, the same set: every volume and the manifest.
for f in $(cd "$work/l" && ls); do
  cmp -s "$work/l/$f" "$work/e/$f" || fail "$f differs between the Linux set and vamor.exe's"
done
[ "$(cd "$work/l" && ls)" = "$(cd "$work/e" && ls)" ] || fail "other files: $(ls "$work/l") / $(ls "$work/e")"
# list --json says the same, paths aside.
a=$("$VAMOR_LINUX" list --json "$work/l/SET" | sed "s|$work/l/||g")
b=$(exe list --json "$(win "$work/e/SET")" | sed 's|Z:[^"]*\\\\||g')
[ "$a" = "$b" ] || fail "list --json differs: $a / $b"

# The DLL (32 bits): it restores vamor.exe's set, and its own set comes back
# through vamor.exe and the Linux vamor.
if [ -n "${VAMOR_DLL_SET:-}" ]; then
  dll() { (cd "$(dirname "$VAMOR_DLL_SET")" && "$VAMOR_EXE_RUN" "$VAMOR_DLL_SET" "$@"); }
  out=$(dll unzip "$(win "$work/e/SET")" "$(win "$work/from-exe-dll")" 2>&1) || fail "the DLL's restore of vamor.exe's set: $out"
  same_tree "vamor.exe -> DLL" "$work/from-exe-dll"
  mkdir -p "$work/d"
  out=$(dll zip "$(win "$src")" "$(win "$work/d/SET")" 2>&1) || fail "the DLL's backup: $out"
  out=$(exe restore --dir "$(win "$work/d/SET")" "$(win "$work/from-dll")" 2>&1) ||
    fail "vamor.exe restore of the DLL's set: $out"
  same_tree "DLL -> vamor.exe" "$work/from-dll"
  out=$("$VAMOR_LINUX" restore --dir "$work/d/SET" "$work/from-dll-linux" 2>&1) ||
    fail "Linux restore of the DLL's set: $out"
  same_tree "DLL -> Linux" "$work/from-dll-linux"
fi

echo "cross-platform sets: $fails failure(s)"
[ "$fails" = 0 ]
