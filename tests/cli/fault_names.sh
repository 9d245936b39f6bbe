#!/usr/bin/env bash
# vamor restore --dir and vamor extract on a set whose bundle names files
# outside the target: parent directories, absolute paths, separators of
# either kind, drive colons, NUL bytes, a lone GBK lead byte before a slash
# (through a link that the target holds). Only the plain names arrive, in
# the target itself; nothing outside it is created or written.
set -uo pipefail
export LANG=C.UTF-8 LC_ALL=C.UTF-8
work="$(mktemp -d "${VAMOR_BUILD:-/tmp}/fault_names.XXXXXX")"
trap 'rm -rf "$work"' EXIT
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"
source "$(dirname "${BASH_SOURCE[0]}")/fault_common.bash"

# The bundle, written entry by entry: FileSize, FileName padded to 80 bytes.
python3 - "$work/bundle.bin" "$work" <<'EOF'
import struct, sys
path, work = sys.argv[1], sys.argv[2].encode()
names = [b"../up.txt", work + b"/absolute.txt", b"sub/x", b"a\\b", b"..\\up", b"C:x", b"C:\\x",
         b"..", b".", b"   ", b"ok\0../x", "子/escaped".encode("utf-8"), b"\xb0:stream", b"plain.txt"]
with open(path, "wb") as f:
    for name in names:
        data = b"bytes of " + name.replace(b"\0", b"?")
        f.write(struct.pack("<i", len(data)) + name.ljust(80, b" ") + data)
EOF
"$VAMOR" backup "$work/bundle.bin" "$work/SET" >/dev/null 2>&1 || fail "backup of the bundle failed"

# What stands around the target: a link out of it, a victim beside it.
place() {
  rm -rf "$work/target" "$work/outside"
  mkdir -p "$work/target/sub" "$work/outside"
  ln -s ../outside "$work/target/子"
  echo "the user's own file" >"$work/victim.txt"
}
outside_clean() {
  [ -z "$(ls -A "$work/outside")" ] || fail "$1: written through the link: $(ls -A "$work/outside")"
  [ -z "$(ls -A "$work/target/sub")" ] || fail "$1: written into a subdirectory"
  for f in "$work/up.txt" "$work/absolute.txt" "$work/x" "$work/escaped"; do
    [ ! -e "$f" ] || fail "$1: $f created outside the target"
  done
  [ "$(ls -A "$work" | sort | tr '\n' ' ')" = "SET.SHA256 SET.VXC bundle.bin outside target tmp victim.txt " ] ||
    fail "$1: the work directory holds $(ls -A "$work" | tr '\n' ' ')"
}

# restore --dir: refused, each name that is no plain file named, nothing
# written; the plain ones alone would lose the others silently.
place
out=$("$VAMOR" restore --dir --yes --name-encoding raw "$work/SET" "$work/target" 2>&1)
[ $? -eq 1 ] || fail "restore --dir of unsafe names should exit 1: $out"
for n in "'../up.txt'" "'sub/x'" "'a\\b'" "'C:x'" "'..'" "'.'" "''"; do
  grep -qF "vamor restore: $n: the name is no plain file name" <<<"$out" || fail "restore --dir does not name $n: $out"
done
grep -qF "nothing changed: 12 problems" <<<"$out" || fail "restore --dir summary: $out"
names=$(cd "$work/target" && ls -A | LC_ALL=C sort | tr '\n' ' ')
[ "$names" = "sub 子 " ] || fail "restore --dir created: $names"
outside_clean "restore --dir"

# extract: the same names are refused and reported, the plain ones written.
place
out=$("$VAMOR" extract --name-encoding raw "$work/SET" "$work/target" 2>&1)
[ $? -eq 1 ] || fail "extract of a bundle with unsafe names should exit 1: $out"
[ -f "$work/target/plain.txt" ] || fail "extract did not write the plain name: $out"
grep -q "would leave\|separator\|NUL" <<<"$out" || fail "extract does not report the unsafe names: $out"
outside_clean extract

finish fault_names
