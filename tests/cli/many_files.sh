#!/usr/bin/env bash
# A folder of many small files (empty ones, ones of a few bytes, ones that
# cross a block or a volume) backs up into the same volumes and the same
# manifest whatever the road: one thread (the hashing fed copies) or
# several (the hashing reading the pipeline's own blocks), with or without
# the manifest, in one volume or in many. The set verifies and restores
# byte for byte, and a second backup of the same folder is the same set.
set -uo pipefail
export LANG=C.UTF-8 LC_ALL=C.UTF-8
work="$(mktemp -d "${VAMOR_BUILD:-/tmp}/many_files.XXXXXX")"
trap 'rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/fault_common.bash"

mkdir -p "$work/src"
python3 - "$work/src" <<'PY'
import os, random, sys
rng = random.Random(26)
words = [b"ledger", b"account", b"\xd5\xcb\xb2\xbe", b"voucher", b"0000", b"\r\n"]
for i in range(3000):
    size = rng.choice([0, 1, 83, 84, 85, 4095, 4096, 4097]) if i % 5 == 0 else int(rng.expovariate(1 / 900))
    if i % 7 == 0:
        data = bytes(rng.getrandbits(8) for _ in range(size))
    else:
        data = b"".join(rng.choice(words) for _ in range(size // 4 + 1))[:size]
    with open(os.path.join(sys.argv[1], "F%05d.DAT" % i), "wb") as f:
        f.write(data)
PY

# label | backup options
roads=(
  "t1|--threads 1"
  "t4|--threads 4"
  "default|"
  "t4-small|--threads 4 --volume-size 300"
  "t1-small|--threads 1 --volume-size 300"
  "t4-nomanifest|--threads 4 --no-manifest"
  "t1-nomanifest|--threads 1 --no-manifest"
)
for row in "${roads[@]}"; do
  label="${row%%|*}"
  mkdir -p "$work/$label"
  # shellcheck disable=SC2086
  out=$("$VAMOR" backup -q --dir ${row#*|} "$work/src" "$work/$label/SET" 2>&1) || fail "backup $label: $out"
done

# same LABEL LABEL: the two sets are the same files, byte for byte.
same() {
  local a="$work/$1" b="$work/$2"
  [ "$(ls "$a")" = "$(ls "$b")" ] || fail "$1 and $2 hold different files: $(ls "$a") / $(ls "$b")"
  for f in "$a"/*; do cmp -s "$f" "$b/$(basename "$f")" || fail "$1 and $2 differ in $(basename "$f")"; done
}
same t1 t4
same t1 default
same t1-small t4-small
[ -f "$work/t4-small/SET.002" ] || fail "the small volumes are fewer than meant: $(ls "$work/t4-small")"
[ -f "$work/t1/SET.SHA256" ] || fail "no manifest written: $(ls "$work/t1")"
for label in t1-nomanifest t4-nomanifest; do
  [ -e "$work/$label/SET.SHA256" ] && fail "$label: a manifest written with --no-manifest"
  cmp -s "$work/t1/SET.VXC" "$work/$label/SET.VXC" || fail "$label: other volumes without the manifest"
done

# A second backup of the same folder gives the same set.
mkdir -p "$work/again"
"$VAMOR" backup -q --dir "$work/src" "$work/again/SET" >/dev/null 2>&1 || fail "second backup"
same t1 again

for label in t4 t4-small; do
  out=$("$VAMOR" verify "$work/$label/SET" 2>&1) || fail "verify $label: $out"
  "$VAMOR" restore -q --dir "$work/$label/SET" "$work/restored-$label" >/dev/null 2>&1 || fail "restore $label"
  diff -r "$work/src" "$work/restored-$label" >/dev/null || fail "restore $label differs from the source"
done

# The check's findings keep the names' order however many threads examine
# them: a folder of more names than one window holds, with a subfolder, a
# FIFO and another subfolder among them, is refused naming the three in that
# order; with --flat --skip-special it backs up and says what it left out.
mkdir -p "$work/mixed"
python3 - "$work/mixed" <<'PY'
import os, sys
for i in range(5000):
    path = os.path.join(sys.argv[1], "N%05d" % i)
    if i in (1000, 4500):
        os.mkdir(path)
    elif i == 3000:
        os.mkfifo(path)
    else:
        with open(path, "wb") as f:
            f.write(b"%d" % i)
PY
out=$("$VAMOR" backup -q --dir "$work/mixed" "$work/mixed-set" 2>&1) && fail "backup of a folder with a subfolder and a FIFO: $out"
found=$(grep -oE "N0(1000|3000|4500)': (a subfolder|a FIFO)" <<<"$out" | tr '\n' ' ')
[ "$found" = "N01000': a subfolder N03000': a FIFO N04500': a subfolder " ] || fail "the problems out of order: $found"
out=$("$VAMOR" backup -q --dir --flat --skip-special "$work/mixed" "$work/mixed-set" 2>&1) || fail "backup --flat --skip-special: $out"
found=$(grep -oE "N0(1000|3000|4500)': [a-zA-Z ]+, left out" <<<"$out" | tr '\n' ' ')
[ "$found" = "N01000': a subfolder, left out N03000': a FIFO, left out N04500': a subfolder, left out " ] ||
  fail "the warnings out of order: $found"
out=$("$VAMOR" list "$work/mixed-set" 2>&1) || fail "list of the mixed set: $out"
[ "$(grep -c 'N0' <<<"$out")" -eq 4997 ] || fail "the mixed set does not hold the 4997 files: $(head -5 <<<"$out")"

finish many_files
