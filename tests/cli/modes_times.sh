#!/usr/bin/env bash
# What comes back besides the bytes: restore (file and --dir) and extract
# give each file the mode and time its manifest records (never setuid,
# setgid or sticky); without a manifest, or with one of format 1, a file
# that replaces another keeps that file's mode, and new files and folders
# get the user's umask, the same from restore --dir and extract.
set -uo pipefail
export LANG=C.UTF-8 LC_ALL=C.UTF-8
work="$(mktemp -d "${VAMOR_BUILD:-/tmp}/modes_times.XXXXXX")"
trap 'rm -rf "$work"' EXIT
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR" "$work/src"
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
umask 022

# name | mode given | mode back | modification time
files=(
  'secret.txt|600|600|1262304000'
  'run.sh|755|755|1500000000'
  'readonly.txt|444|444|946684800'
  'setuid.bin|4755|755|1600000000'
  'group.dat|2770|770|1234567890'
  'sticky.dat|1666|666|1700000000'
)
for f in "${files[@]}"; do
  IFS='|' read -r name given _ time <<<"$f"
  { printf 'the bytes of %s\n' "$name"; seq 1 800; } >"$work/src/$name"
  touch -d "@$time" "$work/src/$name"
  chmod "$given" "$work/src/$name"
done
out=$("$VAMOR" backup -q --dir --volume-size 1 "$work/src" "$work/SET" 2>&1) || fail "backup: $out"
[ "$(grep -c 'owners, subfolders and links are not kept' <<<"$out")" = 1 ] ||
  fail "backup does not say once what a set does not keep: $out"
grep -q '^# vamor checksum manifest, format 2$' "$work/SET.SHA256" || fail "backup wrote no format 2 manifest"
(cd "$work" && sha256sum --quiet --strict -c SET.SHA256) || fail "sha256sum -c refuses the format 2 manifest"
mkdir -p "$work/bare" && cp "$work/SET.VXC" "$work/SET".0* "$work/bare/"

# Each file as recorded, through restore --dir and extract, under any umask.
expect_recorded() {  # what dir
  local f name back time
  for f in "${files[@]}"; do
    IFS='|' read -r name _ back time <<<"$f"
    [ "$(stat -c %a "$2/$name")" = "$back" ] || fail "$1: $name is $(stat -c %a "$2/$name"), recorded $back"
    [ "$(stat -c %Y "$2/$name")" = "$time" ] || fail "$1: $name has the time $(stat -c %Y "$2/$name"), recorded $time"
  done
}

# umask | a new folder | a new file without a manifest
masks=('022|755|644' '077|700|600' '002|775|664')
for m in "${masks[@]}"; do
  IFS='|' read -r mask folder file <<<"$m"
  for how in restore extract; do
    for set in SET bare/SET; do
      dir="$work/out-$how-$mask-${set%%/*}"
      if [ "$how" = restore ]; then
        out=$(umask "$mask" && "$VAMOR" restore -q --dir "$work/$set" "$dir" 2>&1) || fail "restore --dir $set, umask $mask: $out"
      else
        out=$(umask "$mask" && "$VAMOR" extract -q "$work/$set" "$dir" 2>&1) || fail "extract $set, umask $mask: $out"
      fi
      [ "$(stat -c %a "$dir")" = "$folder" ] || fail "$how $set, umask $mask: a new folder is $(stat -c %a "$dir"), not $folder"
      if [ "$set" = SET ]; then
        expect_recorded "$how, umask $mask" "$dir"
      else
        for f in "${files[@]}"; do
          IFS='|' read -r name _ _ _ <<<"$f"
          [ "$(stat -c %a "$dir/$name")" = "$file" ] ||
            fail "$how without a manifest, umask $mask: $name is $(stat -c %a "$dir/$name"), not $file"
        done
      fi
    done
  done
done

# A file that replaces another keeps that file's mode when nothing is
# recorded; the recorded one wins over it.
for set in SET bare/SET; do
  for how in restore extract; do
    dir="$work/replace-$how-${set%%/*}"
    mkdir -p "$dir"
    echo old >"$dir/secret.txt" && chmod 640 "$dir/secret.txt"
    echo old >"$dir/run.sh" && chmod 4711 "$dir/run.sh"
    if [ "$how" = restore ]; then
      out=$("$VAMOR" restore -q --yes --dir "$work/$set" "$dir" 2>&1) || fail "restore --dir over files, $set: $out"
    else
      out=$("$VAMOR" extract -q --force "$work/$set" "$dir" 2>&1) || fail "extract --force over files, $set: $out"
    fi
    want_secret=640 want_run=711
    [ "$set" = SET ] && want_secret=600 want_run=755
    [ "$(stat -c %a "$dir/secret.txt")" = "$want_secret" ] ||
      fail "$how over a 0640 file, $set: it is $(stat -c %a "$dir/secret.txt"), not $want_secret"
    [ "$(stat -c %a "$dir/run.sh")" = "$want_run" ] ||
      fail "$how over a 04711 file, $set: it is $(stat -c %a "$dir/run.sh"), not $want_run"
    [ "$(stat -c %a "$dir/readonly.txt")" = "$([ "$set" = SET ] && echo 444 || echo 644)" ] ||
      fail "$how, $set: a new file beside the replaced ones is $(stat -c %a "$dir/readonly.txt")"
    cmp -s "$dir/secret.txt" "$work/src/secret.txt" || fail "$how, $set: secret.txt does not hold the set's bytes"
  done
done

# The manifest of an earlier set beside the volumes (the same names, other
# bytes): the files come back as without one, with the umask's mode and the
# time they were restored at, whatever it records.
mkdir -p "$work/other" "$work/earlier"
for f in "${files[@]}"; do
  IFS='|' read -r name given _ _ <<<"$f"
  printf 'other bytes of %s\n' "$name" >"$work/other/$name"
  chmod 644 "$work/other/$name"
done
"$VAMOR" backup -q --dir "$work/other" "$work/earlier/SET" >/dev/null 2>&1 || fail "backup of the other folder"
cp "$work/SET.SHA256" "$work/earlier/SET.SHA256"
before=$(date +%s)
out=$("$VAMOR" restore -q --dir "$work/earlier/SET" "$work/out-earlier" 2>&1) ||
  fail "restore --dir beside the manifest of an earlier set: $out"
grep -q 'describes an earlier set' <<<"$out" || fail "the manifest is not called one of an earlier set: $out"
for f in "${files[@]}"; do
  IFS='|' read -r name _ _ _ <<<"$f"
  got=$(stat -c '%a %Y' "$work/out-earlier/$name")
  [ "${got% *}" = 644 ] || fail "beside an earlier set's manifest, $name is ${got% *}, not the umask's 644"
  [ "${got#* }" -ge "$before" ] || fail "beside an earlier set's manifest, $name has the time ${got#* }, not its restore's"
  cmp -s "$work/out-earlier/$name" "$work/other/$name" || fail "beside an earlier set's manifest, $name has other bytes"
done

# A manifest of format 1 (no modes, no times) is still read: the set matches
# it, and the files come back as without one.
python3 - "$work/SET.SHA256" "$work/v1/SET.SHA256" "$work/SET" <<'EOF' || fail "no format 1 manifest could be made"
import base64, hashlib, os, subprocess, sys, urllib.parse
src, dst, base = sys.argv[1:]
lines = open(src, encoding="ascii").read().splitlines()
stream = subprocess.run([os.environ["VAMOR"], "restore", "-q", "--stream", base, "-"], check=True,
                        stdout=subprocess.PIPE).stdout
out, name = [], b""
for line in lines[:-1]:
    if line == "# vamor checksum manifest, format 2":
        line = "# vamor checksum manifest, format 1"
    elif line.startswith("# stream "):
        line += " " + hashlib.sha256(stream).hexdigest()
    elif line.startswith("#m "):
        digest, size, _, _, shared, rest = line[3:].split(" ")
        rest = b"" if rest == "-" else urllib.parse.unquote_to_bytes(rest)
        name = name[:int(shared)] + rest
        line = "# member %s %s %s" % (base64.b64decode(digest + "=").hex(), size, name.hex() or "-")
    out.append(line)
body = "".join(l + "\n" for l in out)
os.makedirs(os.path.dirname(dst), exist_ok=True)
with open(dst, "w", encoding="ascii") as f:
    f.write(body + "# manifest " + hashlib.sha256(body.encode()).hexdigest() + "\n")
EOF
cp "$work/SET.VXC" "$work/SET".0* "$work/v1/"
out=$("$VAMOR" verify "$work/v1/SET" 2>&1) || fail "verify with a format 1 manifest: $out"
grep -q 'matches its manifest' <<<"$out" || fail "verify does not say the set matches its format 1 manifest: $out"
out=$("$VAMOR" restore -q --dir "$work/v1/SET" "$work/out-v1" 2>&1) || fail "restore --dir with a format 1 manifest: $out"
[ "$(stat -c %a "$work/out-v1/secret.txt")" = 644 ] || fail "a format 1 manifest gave secret.txt a mode"
# ... and still guards the bytes.
printf 'X' | dd of="$work/v1/SET.001" bs=1 seek=300 conv=notrunc status=none
out=$("$VAMOR" restore -q --dir "$work/v1/SET" "$work/out-v1-bad" 2>&1) && fail "a changed volume restored under a format 1 manifest"
grep -q 'checksum mismatch' <<<"$out" || fail "the changed volume is not named: $out"

# One file: its mode and time come back; without a manifest it keeps the
# mode of the file it replaces, or gets the umask.
printf 'one file\n' >"$work/one.txt" && chmod 600 "$work/one.txt" && touch -d @1111111111 "$work/one.txt"
"$VAMOR" backup -q "$work/one.txt" "$work/ONE" >/dev/null 2>&1 || fail "backup of one file"
out=$("$VAMOR" restore -q "$work/ONE" "$work/one-back.txt" 2>&1) || fail "restore of one file: $out"
[ "$(stat -c '%a %Y' "$work/one-back.txt")" = "600 1111111111" ] ||
  fail "one file came back $(stat -c '%a %Y' "$work/one-back.txt"), not 600 1111111111"
out=$("$VAMOR" extract -q "$work/ONE" "$work/one-extracted.txt" 2>&1) || fail "extract of one file: $out"
[ "$(stat -c '%a %Y' "$work/one-extracted.txt")" = "600 1111111111" ] ||
  fail "one file extracted $(stat -c '%a %Y' "$work/one-extracted.txt"), not 600 1111111111"
rm "$work/ONE.SHA256"
out=$(umask 077 && "$VAMOR" restore -q "$work/ONE" "$work/one-new.txt" 2>&1) || fail "restore of one file, no manifest: $out"
[ "$(stat -c %a "$work/one-new.txt")" = 600 ] || fail "a new file under umask 077 is $(stat -c %a "$work/one-new.txt")"
out=$("$VAMOR" restore -q "$work/ONE" "$work/one-umask.txt" 2>&1) || fail "restore of one file, no manifest: $out"
[ "$(stat -c %a "$work/one-umask.txt")" = 644 ] || fail "a new file under umask 022 is $(stat -c %a "$work/one-umask.txt")"
echo old >"$work/one-old.txt" && chmod 4751 "$work/one-old.txt"
out=$("$VAMOR" restore -q --yes "$work/ONE" "$work/one-old.txt" 2>&1) || fail "restore over a file, no manifest: $out"
[ "$(stat -c %a "$work/one-old.txt")" = 751 ] || fail "a file replaced without a manifest is $(stat -c %a "$work/one-old.txt"), not 751"

[ "$fails" -eq 0 ] && echo "modes and times: all cases pass"
exit $((fails > 0))
