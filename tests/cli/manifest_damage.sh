#!/usr/bin/env bash
# A set that vamor wrote, with its manifest, damaged one way at a time: a
# bit flipped in each volume, in a header, in a record's Length; a volume
# replaced by the same-numbered volume of another set; a checksum line of
# the manifest edited; the manifest removed or describing an earlier set.
# For each: what verify, restore, extract and extract --salvage report,
# their exit status, that nothing is written or deleted where they refuse,
# that salvage writes only files byte for byte as backed up, and that
# sha256sum -c agrees about the volumes.
set -uo pipefail
export LANG=C.UTF-8 LC_ALL=C.UTF-8
work="$(mktemp -d "${VAMOR_BUILD:-/tmp}/manifest_damage.XXXXXX")"
trap 'rm -rf "$work"' EXIT
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

# The files: text that compresses, noise that does not (a flipped bit there
# still decodes), a small file.
src="$work/src"
mkdir -p "$src" "$work/other"
seq 1 4000 >"$src/numbers.txt"
noise() { python3 -c 'import random,sys; r=random.Random(int(sys.argv[1])); sys.stdout.buffer.write(bytes(r.getrandbits(8) for _ in range(30000)))' "$1"; }
noise 1 >"$src/noise.bin"
echo "a short note" >"$src/note.txt"
seq 2 4001 >"$work/other/numbers.txt"
noise 2 >"$work/other/noise.bin"
echo "another note" >"$work/other/note.txt"

export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"
mkdir -p "$work/pristine" "$work/otherset"
"$VAMOR" backup --dir --volume-size 10 "$src" "$work/pristine/SET" >/dev/null || fail "backup failed"
"$VAMOR" backup --dir --volume-size 10 "$work/other" "$work/otherset/SET" >/dev/null || fail "backup of the other set failed"
[ -f "$work/pristine/SET.SHA256" ] || fail "backup wrote no manifest"
volumes=$(cd "$work/pristine" && ls SET.VXC SET.0?? | sort -t. -k2 | tr '\n' ' ')
[ "$(wc -w <<<"$volumes")" -ge 4 ] || fail "want at least four volumes: $volumes"

# The same files give the same manifest, byte for byte; seal finds the set
# as backup sealed it.
mkdir -p "$work/again"
"$VAMOR" backup --dir --volume-size 10 "$src" "$work/again/SET" >/dev/null || fail "second backup failed"
cmp -s "$work/pristine/SET.SHA256" "$work/again/SET.SHA256" || fail "two backups of the same files give other manifests"
out=$("$VAMOR" seal "$work/again/SET") && grep -qF "already sealed" <<<"$out" || fail "seal after backup: $out"
"$VAMOR" backup --yes --no-manifest --dir --volume-size 10 "$src" "$work/again/SET" >/dev/null 2>&1 || fail "backup --no-manifest failed"
[ ! -e "$work/again/SET.SHA256" ] || fail "backup --no-manifest left the manifest of the set it replaced"
# seal sees the set, not the files it was made of: its manifest is the
# backup's but for the modes and times, which it cannot know.
without_modes() {  # MANIFEST
  awk '$1 == "#m" { $4 = "-"; $5 = "-" } $1 == "#" && $2 == "manifest" { next } { print }' "$1"
}
out=$("$VAMOR" seal "$work/again/SET") && cmp -s <(without_modes "$work/pristine/SET.SHA256") <(without_modes "$work/again/SET.SHA256") ||
  fail "seal of an unsealed set: $out"
grep -q '^#m .* - - ' "$work/again/SET.SHA256" || fail "seal recorded modes and times it cannot know"
# A damaged manifest is no seal, even when every line it still has holds:
# seal keeps it and says why.
cp -r "$work/pristine" "$work/cutseal" && truncate -s -10 "$work/cutseal/SET.SHA256"
out=$("$VAMOR" seal "$work/cutseal/SET" 2>&1); rc=$?
[ "$rc" -eq 1 ] && grep -qF "the manifest itself is damaged" <<<"$out" && ! grep -qF "already sealed" <<<"$out" ||
  fail "seal over a cut manifest: exit $rc: $out"

# The manifest's own lines, as sha256sum -c reads them.
(cd "$work/pristine" && sha256sum -c --strict SET.SHA256 >/dev/null) || fail "sha256sum -c on the pristine set"

flip() {  # FILE OFFSET MASK
  python3 - "$@" <<'PY'
import sys
path, offset, mask = sys.argv[1], int(sys.argv[2]), int(sys.argv[3], 0)
with open(path, "r+b") as f:
    f.seek(offset)
    b = f.read(1)[0]
    f.seek(offset)
    f.write(bytes([b ^ mask]))
PY
}

snapshot() { (cd "$1" 2>/dev/null && find . -type f -exec sha256sum {} + | sort) || echo "(no $1)"; }
# Every entry below a folder (a staging folder left empty shows too).
entries() { (cd "$1" 2>/dev/null && find . | sort && find . -type f -exec sha256sum {} + | sort) || echo "(no $1)"; }

# A member's checksum changed in the manifest, which is signed again: the
# volumes still match, so the set is refused only once that member was read
# back, after the others were.
resign_member() {  # NAME (of the member whose checksum is changed)
  python3 - "$1" <<'PY'
import hashlib, sys, urllib.parse
want = sys.argv[1].encode()
lines = open("SET.SHA256").read().splitlines(keepends=True)
body = [l for l in lines if not l.startswith("# manifest ")]
name = b""
for i, l in enumerate(body):
    w = l.split()
    if w[0] != "#m":
        continue
    # DIGEST SIZE MODE TIME SHARED NAME: the name shares SHARED bytes with the one before.
    name = name[:int(w[5])] + (b"" if w[6] == "-" else urllib.parse.unquote_to_bytes(w[6]))
    if name == want:
        w[1] = ("A" if w[1][0] != "A" else "B") + w[1][1:]
        body[i] = " ".join(w) + "\n"
text = "".join(body)
open("SET.SHA256", "w").write(text + "# manifest " + hashlib.sha256(text.encode()).hexdigest() + "\n")
PY
}

# One case: a fresh copy of the set, the damage, then the four readers.
#   name | damage (a command run in the set's folder) | verify exit | text verify prints on stderr (- none)
#   | restore exit | extract exit | salvage exit | sha256sum -c passes (yes/no) [| the files backed up]
run_case() {
  local name="$1" damage="$2" v_rc="$3" v_text="$4" r_rc="$5" e_rc="$6" s_rc="$7" sums="$8" files="${9:-$src}"
  local set="$work/case/SET"
  rm -rf "$work/case" "$work/target" "$work/out" "$work/salvaged"
  cp -r "$work/pristine" "$work/case"
  (cd "$work/case" && eval "$damage") || fail "$name: the damage could not be done"
  local before_set
  before_set=$(snapshot "$work/case")

  local out err rc
  out=$("$VAMOR" verify "$set" 2>"$work/err"); rc=$?; err=$(cat "$work/err")
  [ "$rc" -eq "$v_rc" ] || fail "$name: verify exit $rc, want $v_rc: $out $err"
  if [ "$v_text" != - ]; then
    grep -qF -- "$v_text" <<<"$out$err" || fail "$name: verify does not say '$v_text': $out $err"
  fi

  if [ "$files" = "$src" ] && grep -qF "describes an earlier set" <<<"$out$err"; then
    fail "$name: verify calls the manifest one of an earlier set: $err"
  fi

  if (cd "$work/case" && sha256sum -c --strict SET.SHA256 >/dev/null 2>&1); then got=yes; else got=no; fi
  [ "$got" = "$sums" ] || fail "$name: sha256sum -c passes: $got, want $sums"

  # restore --dir into a folder that holds the user's files.
  mkdir -p "$work/target"
  echo "the user's own file" >"$work/target/mine.txt"
  echo "an older numbers.txt" >"$work/target/numbers.txt"
  local before_target
  before_target=$(snapshot "$work/target")
  err=$("$VAMOR" restore --dir --yes "$set" "$work/target" 2>&1 >/dev/null); rc=$?
  [ "$rc" -eq "$r_rc" ] || fail "$name: restore exit $rc, want $r_rc: $err"
  if [ "$r_rc" -ne 0 ]; then
    [ "$(snapshot "$work/target")" = "$before_target" ] || fail "$name: a refused restore changed the target"
    [ -z "$(ls -A "$TMPDIR")" ] || fail "$name: a refused restore left $(ls -A "$TMPDIR")"
  else
    for f in numbers.txt noise.bin note.txt; do
      cmp -s "$files/$f" "$work/target/$f" || fail "$name: restore gave another $f"
    done
  fi

  # extract into a new folder and into one that holds the user's files: a
  # refusal leaves neither a new folder nor a change, nor its staging.
  rm -rf "$work/into"
  mkdir -p "$work/into"
  echo "the user's own file" >"$work/into/mine.txt"
  local before_into
  before_into=$(entries "$work/into")
  local dir
  for dir in "$work/out" "$work/into"; do
    err=$("$VAMOR" extract "$set" "$dir" 2>&1 >/dev/null); rc=$?
    [ "$rc" -eq "$e_rc" ] || fail "$name: extract into $dir exit $rc, want $e_rc: $err"
    if [ "$e_rc" -ne 0 ]; then
      if [ "$dir" = "$work/out" ]; then
        [ ! -e "$dir" ] || fail "$name: a refused extract wrote $(ls -A "$dir")"
      else
        [ "$(entries "$dir")" = "$before_into" ] || fail "$name: a refused extract changed $dir: $(ls -A "$dir")"
      fi
    else
      for f in numbers.txt noise.bin note.txt; do
        cmp -s "$files/$f" "$dir/$f" || fail "$name: extract into $dir gave another $f"
      done
    fi
    [ -z "$(ls -A "$work" | grep vamor-)" ] || fail "$name: extract left $(ls -A "$work" | grep vamor-)"
    [ -z "$(ls -A "$TMPDIR")" ] || fail "$name: extract left $(ls -A "$TMPDIR")"
  done

  err=$("$VAMOR" extract --salvage "$set" "$work/salvaged" 2>&1 >/dev/null); rc=$?
  [ "$rc" -eq "$s_rc" ] || fail "$name: extract --salvage exit $rc, want $s_rc: $err"
  local f
  for f in $(ls -A "$work/salvaged" 2>/dev/null); do
    cmp -s "$files/$f" "$work/salvaged/$f" || fail "$name: salvage wrote $f with other bytes than backed up"
  done
  for f in numbers.txt noise.bin note.txt; do
    [ -e "$work/salvaged/$f" ] || grep -qE "'$f' not written|member '$f'" <<<"$err" ||
      fail "$name: salvage neither wrote nor named $f: $err"
  done
  [ "$s_rc" -ne 0 ] || [ "$(ls -A "$work/salvaged" | wc -l)" -eq 3 ] || fail "$name: salvage exit 0 without all files"

  [ "$(snapshot "$work/case")" = "$before_set" ] || fail "$name: a reader changed the set"
  rm -rf "$TMPDIR"/*
}

changed=": checksum mismatch: the volume was changed after it was written"

run_case "sound" ":" 0 "matches its manifest $work/case/SET.SHA256" 0 0 0 yes

# A bit of the first record's data in each volume.
for v in $volumes; do
  run_case "a bit of $v's data" "flip $v 300 0x04" 1 "$work/case/$v$changed" 1 1 1 no
done

run_case "volume 2's VolumeNumber" "flip SET.001 4 0x02" 1 "$work/case/SET.001$changed" 1 1 0 no
run_case "the Length of volume 3's first record" "flip SET.002 14 0x40" 1 "$work/case/SET.002$changed" 1 1 1 no
run_case "volume 2 from another set" "cp '$work/otherset/SET.001' SET.001" 1 "$work/case/SET.001$changed" 1 1 1 no
# The volumes as recorded, a member not: the first members are read back
# whole before the last one is found to differ (numbers.txt, the last
# member, ends on the last volume).
run_case "the checksum of the last member changed, the manifest signed again" "resign_member numbers.txt" 1 \
  "member 'numbers.txt'" 1 1 1 yes
# The manifest, not the volume, was changed: vamor can tell, and reads its
# lines one by one as sha256sum -c does. A volume that fails its line is
# not restored from, whichever of the two was changed; the members' lines
# still give every file to salvage.
damaged="SET.SHA256: the manifest itself is damaged"
run_case "a checksum line of the manifest edited" 'sed -i "2{s/^0/X/;s/^[1-9a-f]/0/;s/^X/1/}" SET.SHA256' 1 \
  "$damaged (it was changed after it was written" 1 1 0 no
# Its closing line cut or lost: every volume and member line still holds.
run_case "the manifest cut by 10 bytes" 'truncate -s -10 SET.SHA256' 1 "$damaged (it does not end with a complete line" \
  0 0 0 yes
run_case "the manifest's closing line lost" 'sed -i "\$d" SET.SHA256' 1 "$damaged (its closing checksum line is missing" \
  0 0 0 yes
# Cut, and a byte of a volume changed: restore must not write that byte.
run_case "the manifest cut, a byte of volume 2 flipped" 'truncate -s -10 SET.SHA256 && flip SET.001 300 0x04' 1 \
  "$work/case/SET.001$changed" 1 1 1 no
# A member's line edited, not signed again: the volumes all match theirs, so
# restore gives the files as written; extract holds each file to its own
# line and salvage names the one whose line differs.
edit_member='python3 -c "import sys; t=open(\"SET.SHA256\").read(); i=t.index(\"#m \")+3; open(\"SET.SHA256\",\"w\").write(t[:i]+(\"B\" if t[i]==\"A\" else \"A\")+t[i+1:])"'
run_case "a member line of the manifest edited" "$edit_member" 1 "$damaged (it was changed after it was written" 0 1 1 yes
# The first 512 bytes of volume 1 zeroed, its header too: the manifest is
# whole and every other volume matches it, so it describes this set.
run_case "the first 512 bytes of volume 1 zeroed" \
  'python3 -c "f=open(\"SET.VXC\",\"r+b\"); f.write(bytes(512))"' 1 "$work/case/SET.VXC$changed" 1 1 1 no
run_case "the manifest removed" "rm SET.SHA256" 0 "no manifest ($work/case/SET.SHA256): only the structure could be checked" \
  0 0 0 no
# The other set written over this one, the manifest of this one left.
run_case "a manifest of an earlier set" \
  "cp SET.SHA256 kept && rm SET.VXC SET.0?? && cp '$work/otherset/'SET.VXC '$work/otherset/'SET.0?? . && mv kept SET.SHA256" \
  0 "the manifest describes an earlier set" 0 0 0 no "$work/other"

# Format 2's member lines lean on the line before them (the start of the
# name, a time relative to its time), but for every 64th, which stands alone:
# a member line damaged loses the names (and the times) the lines after it
# take from it, up to the next line that stands alone, never their sizes and
# digests: salvage takes those files' names from their entry headers, held
# to the digests, and never writes a file wrong. 70 files with names that share their
# start, so that the run of members 0 to 63 ends at the line of member 64.
# The volumes all match their lines (sha256sum -c too), so restore gives
# every file; extract refuses the set, and salvage writes exactly the files
# whose lines or entry headers still give their names, each as backed up,
# and names the others (exit 1 only when it names some).
ledgers="$work/ledgers"
mkdir -p "$ledgers" "$work/f2"
for i in $(seq -w 0 69); do seq 1 $((100 + 10#$i * 7)) >"$ledgers/ledger$i.txt"; done
"$VAMOR" backup --dir --volume-size 10 "$ledgers" "$work/f2/SET" >/dev/null 2>&1 || fail "backup of the ledgers failed"
[ "$(grep -c '^#m .* @[0-9]* 0 ' "$work/f2/SET.SHA256")" -eq 2 ] ||
  fail "want two member lines standing alone: $(grep -c '^#m ' "$work/f2/SET.SHA256") member lines"

member_line() {  # HOW INDEX: one member line of SET.SHA256 damaged, not signed again
  python3 - "$1" "$2" <<'PY'
import sys
how, index = sys.argv[1], int(sys.argv[2])
lines = open("SET.SHA256").read().split("\n")
at = [k for k, l in enumerate(lines) if l.startswith("#m ")][index]
w = lines[at].split(" ")  # #m DIGEST SIZE MODE TIME SHARED NAME
if how == "edit":      # one byte: the name's '.' turned into a space
    lines[at] = lines[at][:lines[at].rindex(".")] + " " + lines[at][lines[at].rindex(".") + 1:]
elif how == "cut":     # the line cut after its size
    lines[at] = " ".join(w[:3])
elif how == "drop":    # the line lost
    del lines[at]
elif how == "shared":  # a SHARED count that still reads, three bytes too long
    w[5] = str(int(w[5]) + 3)
    lines[at] = " ".join(w)
open("SET.SHA256", "w").write("\n".join(lines))
PY
}

#   name | damage | text verify prints | the members not written by salvage (first last; - -: none)
run_f2_case() {
  local name="$1" damage="$2" v_text="$3" lost_first="$4" lost_last="$5"
  local set="$work/f2case/SET"
  rm -rf "$work/f2case" "$work/f2target" "$work/f2out" "$work/f2salvaged"
  cp -r "$work/f2" "$work/f2case"
  (cd "$work/f2case" && eval "$damage") || fail "$name: the damage could not be done"
  ! cmp -s "$work/f2/SET.SHA256" "$work/f2case/SET.SHA256" || fail "$name: the manifest is unchanged"
  local before_set out err rc f i
  before_set=$(snapshot "$work/f2case")

  out=$("$VAMOR" verify "$set" 2>&1); rc=$?
  [ "$rc" -eq 1 ] || fail "$name: verify exit $rc, want 1: $out"
  grep -qF -- "$damaged" <<<"$out" || fail "$name: verify does not say the manifest is damaged: $out"
  grep -qF -- "$v_text" <<<"$out" || fail "$name: verify does not say '$v_text': $out"
  (cd "$work/f2case" && sha256sum -c --strict SET.SHA256 >/dev/null 2>&1) || fail "$name: sha256sum -c fails"

  err=$("$VAMOR" restore --dir --yes "$set" "$work/f2target" 2>&1 >/dev/null); rc=$?
  [ "$rc" -eq 0 ] || fail "$name: restore exit $rc, want 0: $err"
  for f in "$ledgers"/*; do
    cmp -s "$f" "$work/f2target/$(basename "$f")" || fail "$name: restore gave another $(basename "$f")"
  done
  [ "$(ls -A "$work/f2target" | wc -l)" -eq 70 ] || fail "$name: restore wrote $(ls -A "$work/f2target" | wc -l) files, want 70"

  # Every file held to its line, or to what of it still reads: extract
  # writes them all; otherwise it refuses the set and writes nothing.
  err=$("$VAMOR" extract "$set" "$work/f2out" 2>&1 >/dev/null); rc=$?
  if [ "$lost_first" = - ]; then
    [ "$rc" -eq 0 ] || fail "$name: extract exit $rc, want 0: $err"
    for f in "$ledgers"/*; do
      cmp -s "$f" "$work/f2out/$(basename "$f")" || fail "$name: extract gave another $(basename "$f")"
    done
    [ "$(ls -A "$work/f2out" | wc -l)" -eq 70 ] || fail "$name: extract wrote $(ls -A "$work/f2out" | wc -l) files, want 70"
  else
    [ "$rc" -eq 1 ] || fail "$name: extract exit $rc, want 1: $err"
    [ ! -e "$work/f2out" ] || fail "$name: a refused extract wrote $(ls -A "$work/f2out")"
  fi
  [ -z "$(ls -A "$TMPDIR")" ] || fail "$name: extract left $(ls -A "$TMPDIR")"

  err=$("$VAMOR" extract --salvage "$set" "$work/f2salvaged" 2>&1 >/dev/null); rc=$?
  local want_rc=1
  [ "$lost_first" = - ] && want_rc=0
  [ "$rc" -eq "$want_rc" ] || fail "$name: extract --salvage exit $rc, want $want_rc: $err"
  local want="" lost=""
  for i in $(seq -w 0 69); do
    if [ "$lost_first" != - ] && [ "$((10#$i))" -ge "$lost_first" ] && [ "$((10#$i))" -le "$lost_last" ]; then
      lost="$lost ledger$i.txt"
    else
      want="$want ledger$i.txt"
    fi
  done
  [ "$(ls -A "$work/f2salvaged" | tr '\n' ' ')" = "${want# } " ] ||
    fail "$name: salvage wrote $(ls -A "$work/f2salvaged" | tr '\n' ' '), want$want"
  for f in $(ls -A "$work/f2salvaged"); do
    cmp -s "$ledgers/$f" "$work/f2salvaged/$f" || fail "$name: salvage wrote $f with other bytes than backed up"
  done
  for f in $lost; do
    grep -qF "'$f' not written" <<<"$err" || fail "$name: salvage does not name $f"
  done

  [ "$(snapshot "$work/f2case")" = "$before_set" ] || fail "$name: a reader changed the set"
  rm -rf "$TMPDIR"/*
}

run_f2_case "a format-2 member line edited mid-run" "member_line edit 20" \
  "a malformed member line, which cannot be read" - -
run_f2_case "a format-2 member line cut mid-run" "member_line cut 30" \
  "a malformed member line, which cannot be read" - -
# A line lost, or a SHARED count that still reads: the names read after it
# are wrong (nothing of the text tells) until a line gives enough of its
# own; no file is written under them.
run_f2_case "a format-2 member line lost mid-run" "member_line drop 30" \
  "it announces 70 members and lists 69" 30 39
run_f2_case "a format-2 member line's shared count edited" "member_line shared 30" \
  "it was changed after it was written" 30 39

[ "$fails" -eq 0 ] && echo "manifest_damage: all cases passed"
exit $((fails > 0))
