#!/usr/bin/env bash
# vamor protect and vamor repair on a set of six volumes and more and its manifest,
# one table of damages: what verify and repair say and return, the volumes
# byte for byte after repair, nothing changed where repair is not possible;
# par2 repair on the same damages from the same recovery files, and vamor
# repair from recovery files that par2 create wrote.
set -uo pipefail
export LANG=C.UTF-8 LC_ALL=C.UTF-8
work="$(mktemp -d "${VAMOR_BUILD:-/tmp}/recovery.XXXXXX")"
trap 'rm -rf "$work"' EXIT
# A temporary folder of this test's own: what it finds there after a run is
# that run's, not another vamor's on the same machine.
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
# par2 on one thread: its workers wait busily, which costs minutes on a loaded machine.
par2() { command par2 "$1" -t1 "${@:2}"; }

# A source of 230 KB, a set of six volumes of 40 KB or more, 30% recovery in slices of 512.
mkdir -p "$work/src" "$work/othersrc"
head -c 150000 /dev/urandom >"$work/src/a.bin"
seq 1 15000 >"$work/src/b.txt"
head -c 150000 /dev/urandom >"$work/othersrc/c.bin"
head -c 17000000 /dev/urandom >"$work/big.bin"
mkdir -p "$work/pristine" "$work/other"
"$VAMOR" backup --dir --volume-size 40 -q "$work/src" "$work/pristine/SET" >/dev/null || fail "backup"
"$VAMOR" backup --dir --volume-size 40 -q "$work/othersrc" "$work/other/SET" >/dev/null || fail "other backup"
out=$("$VAMOR" protect --recovery 30% --slice-size 512 -q "$work/pristine/SET" 2>&1)
[ $? -eq 0 ] || fail "protect: $out"
grep -qE "recovery slices of 512 bytes" <<<"$out" || fail "protect says what it wrote: $out"
volumes=$(cd "$work/pristine" && ls SET.VXC SET.0?? SET.SHA256)
[ "$(wc -w <<<"$volumes")" -ge 7 ] || fail "the set has $(wc -w <<<"$volumes") files, want 6 volumes or more and the manifest"
last=$(cd "$work/pristine" && ls SET.0?? | tail -n1)

zero() { dd if=/dev/zero of="$1" bs=1 seek="$2" count="$3" conv=notrunc status=none; }
# flip FILE OFFSET: the byte at OFFSET, every bit inverted (so it always
# changes, whatever it was).
flip() {
  local was
  was=$(od -An -tu1 -j "$2" -N1 "$1" | tr -d ' ')
  printf "\\$(printf '%03o' $((255 - was)))" | dd of="$1" bs=1 seek="$2" count=1 conv=notrunc status=none
}

# name | damage (run in the set's folder) | repair exit | text of repair's output
cases=(
  "flipped byte|flip SET.003 20000|0|SET.003: damaged: 1 of"
  "zeroed sector, middle of the first volume|zero SET.VXC 20480 512|0|SET.VXC: damaged: 1 of"
  "zeroed sector, start of the first volume|zero SET.VXC 0 512|0|SET.VXC: damaged: 1 of"
  "truncated last volume|truncate -s 10000 $last|0|$last: damaged:"
  "deleted volume|rm SET.004|0|SET.004: missing"
  "two volumes swapped|mv SET.002 x && mv SET.005 SET.002 && mv x SET.005|0|SET.002: found whole under the name SET.005"
  "a volume of another set|cp ../other/SET.003 SET.003|0|SET.003: damaged:"
  "damaged .par2 file and a flipped byte|flip SET.par2 100 && flip SET.par2 2000 && flip SET.001 5|0|SET.001: damaged: 1 of"
  "beyond the recovery|rm SET.001 SET.002 SET.003|1|slices short; beyond repair: SET.001, SET.002, SET.003"
)

sums() { (cd "$1" && find . -type f | sort | xargs sha256sum); }

for c in "${cases[@]}"; do
  IFS='|' read -r name damage want text <<<"$c"
  for tool in vamor par2 restore extract; do
    rm -rf "$work/set" && cp -r "$work/pristine" "$work/set"
    (cd "$work/set" && eval "$damage") || fail "$name: the damage could not be made"
    verified=$("$VAMOR" verify -q "$work/set/SET" 2>&1)
    [ $? -eq 1 ] || fail "$name: verify of the damaged set should exit 1"
    if [ "$want" -eq 0 ]; then verdict="damaged: repairable ("; else verdict="damaged: not repairable ("; fi
    grep -qF -- "vamor verify: $verdict" <<<"$verified" || fail "$name: verify lacks '$verdict': $verified"
    before=$(sums "$work/set")
    if [ "$tool" = restore ] || [ "$tool" = extract ]; then
      # Repaired in their staging, the set left as it is; --salvage only
      # where the recovery cannot repair.
      rm -rf "$work/out"
      if [ "$tool" = restore ]; then
        out=$("$VAMOR" restore --dir -q --yes "$work/set/SET" "$work/out" 2>&1)
      else
        out=$("$VAMOR" extract --salvage -q "$work/set/SET" "$work/out" 2>&1)
      fi
      rc=$?
      [ "$(sums "$work/set")" = "$before" ] || fail "$name: $tool changed the set"
      [ -n "$(ls -A "$TMPDIR")" ] && fail "$name: $tool left its staging behind"
      if [ "$want" -eq 0 ]; then
        [ "$rc" -eq 0 ] || fail "$name: $tool exit $rc, want 0: $out"
        grep -qF "repaired in staging from its recovery files" <<<"$out" || fail "$name: $tool says it repaired: $out"
        [ "$(grep -c . <<<"$out")" -le 2 ] || fail "$name: $tool says more than the repair and the count: $out"
        diff -r "$work/src" "$work/out" >/dev/null || fail "$name: $tool did not give back the files"
      else
        [ "$rc" -eq 1 ] || fail "$name: $tool exit $rc, want 1: $out"
        grep -qF "beyond its recovery files: " <<<"$out" || fail "$name: $tool says the damage is beyond repair: $out"
        if [ "$tool" = extract ]; then
          grep -qE "[0-9]+ of [0-9]+ files written into" <<<"$out" || fail "$name: extract --salvage did not salvage: $out"
        else
          [ ! -e "$work/out" ] || [ -z "$(ls -A "$work/out")" ] || fail "$name: restore wrote files of a damaged set"
        fi
      fi
      continue
    fi
    if [ "$tool" = vamor ]; then
      out=$("$VAMOR" repair -q "$work/set/SET" 2>&1)
      rc=$?
    else
      out=$(cd "$work/set" && par2 repair SET.par2 2>&1)
      rc=$?
    fi
    expected=$want
    [ "$tool" = par2 ] && [ "$want" -ne 0 ] && expected=2
    [ "$rc" -eq "$expected" ] || { fail "$name: $tool repair exit $rc, want $expected: $out"; continue; }
    if [ "$tool" = vamor ]; then
      grep -qF -- "$text" <<<"$out" || fail "$name: repair's output lacks '$text': $out"
    fi
    if [ "$want" -eq 0 ]; then
      for v in $volumes; do
        cmp -s "$work/pristine/$v" "$work/set/$v" || fail "$name: $tool repair: $v differs from the volume written"
      done
      "$VAMOR" verify -q "$work/set/SET" >/dev/null 2>&1 || fail "$name: verify after $tool repair"
      if [ "$tool" = vamor ]; then
        grep -qF "repaired " <<<"$out" || fail "$name: repair names what it repaired: $out"
        [ ! -e "$work/set/SET.repair" ] || fail "$name: staging left behind"
        hidden=$(cd "$work/set" && ls -A | grep '^\.')
        [ -z "$hidden" ] || fail "$name: repair left hidden names beside the set: $hidden"
        # A replaced file that holds nothing of the set is kept, and said
        # so; a damaged copy of the set's own goes.
        if [ "$name" = "a volume of another set" ]; then
          cmp -s "$work/other/SET.003" "$work/set/SET.003.replaced" || fail "$name: the other set's volume is not kept"
          grep -qF "it is kept as $work/set/SET.003.replaced" <<<"$out" || fail "$name: repair does not say where it kept it: $out"
        else
          ! ls "$work/set"/*.replaced* >/dev/null 2>&1 || fail "$name: a damaged copy of the set's own was kept"
        fi
      fi
    else
      [ "$(sums "$work/set")" = "$before" ] || fail "$name: $tool repair changed files though it could not repair"
      [ ! -e "$work/set/SET.repair" ] && [ ! -e "$work/set/SET.damaged" ] || fail "$name: folders left beside the set"
    fi
  done
done

# Recovery files of another set of the same name in place of the set's own:
# with recovery enough to rebuild that set whole, the sound manifest in place
# keeps it out: nothing moves.
rm -rf "$work/foreign" && cp -r "$work/pristine" "$work/foreign" && rm "$work/foreign"/SET*.par2
(cd "$work/other" && "$VAMOR" protect -q --recovery 100% --slice-size 512 SET >/dev/null) || fail "protect of the other set"
cp "$work/other"/SET*.par2 "$work/foreign/"
before=$(sums "$work/foreign")
out=$("$VAMOR" repair "$work/foreign/SET" 2>&1)
[ $? -eq 1 ] || fail "repair from another set's recovery files should exit 1: $out"
[ "$(sums "$work/foreign")" = "$before" ] || fail "repair from another set's recovery files changed files: $out"

# A damaged manifest is given back too.
rm -rf "$work/manifest" && cp -r "$work/pristine" "$work/manifest"
flip "$work/manifest/SET.SHA256" 10
out=$("$VAMOR" repair "$work/manifest/SET" 2>&1)
[ $? -eq 0 ] && grep -qF "repaired SET.SHA256" <<<"$out" || fail "repair of a damaged manifest: $out"
cmp -s "$work/pristine/SET.SHA256" "$work/manifest/SET.SHA256" || fail "the manifest is not as written"

# A sound set: nothing to repair, exit 0.
out=$("$VAMOR" repair "$work/pristine/SET" 2>&1)
[ $? -eq 0 ] && grep -qF "nothing to repair" <<<"$out" || fail "repair of a sound set: $out"

# Recovery files par2 create wrote serve vamor repair.
rm -rf "$work/p2" && cp -r "$work/pristine" "$work/p2" && rm "$work/p2"/SET*.par2
(cd "$work/p2" && par2 create -q -s512 -r30 SET.par2 $volumes >/dev/null) || fail "par2 create"
rm "$work/p2/SET.004" && flip "$work/p2/SET.VXC" 0
out=$("$VAMOR" repair "$work/p2/SET" 2>&1)
[ $? -eq 0 ] || fail "vamor repair from par2 create's files: $out"
for v in $volumes; do cmp -s "$work/pristine/$v" "$work/p2/$v" || fail "par2 create's files: $v not repaired"; done

# protect refuses a set that differs from its manifest, and writes nothing.
rm -rf "$work/bad" && cp -r "$work/pristine" "$work/bad" && rm "$work/bad"/SET*.par2
flip "$work/bad/SET.002" 300
out=$("$VAMOR" protect -q "$work/bad/SET" 2>&1)
[ $? -eq 1 ] || fail "protect of a changed set should exit 1: $out"
grep -qF "does not verify sound" <<<"$out" || fail "protect says why: $out"
ls "$work/bad"/*.par2 >/dev/null 2>&1 && fail "protect wrote recovery files for a changed set"

# protect seals a set that has no manifest first.
rm -rf "$work/unsealed" && mkdir "$work/unsealed"
"$VAMOR" backup --dir --no-manifest --volume-size 40 -q "$work/src" "$work/unsealed/SET" >/dev/null
out=$("$VAMOR" protect -q "$work/unsealed/SET" 2>&1)
[ $? -eq 0 ] || fail "protect of an unsealed set: $out"
[ -f "$work/unsealed/SET.SHA256" ] && [ -f "$work/unsealed/SET.par2" ] || fail "protect sealed and protected: $out"
# Each recovery file fits a medium of the set's volume size.
biggest=$(stat -c %s "$work/unsealed"/SET.VXC "$work/unsealed"/SET.0?? | sort -n | tail -n1)
for f in "$work/unsealed"/SET.vol*.par2; do
  [ "$(stat -c %s "$f")" -le "$biggest" ] || fail "$(basename "$f") is larger than a volume ($biggest bytes)"
done
(cd "$work/unsealed" && par2 verify SET.par2 >/dev/null) || fail "par2 verify of what protect wrote by default"

# backup --recovery makes, in the same pass, the recovery files protect
# makes of the same set, byte for byte, par2 verify accepts them, and each
# fits a medium of the volume size; a backup without --recovery over the set
# removes them, since they describe the set it replaced.
rm -rf "$work/inpass" && mkdir "$work/inpass"
out=$("$VAMOR" backup --dir --volume-size 40 -q --recovery 30% --slice-size 512 "$work/src" "$work/inpass/SET" 2>&1)
[ $? -eq 0 ] || fail "backup --recovery: $out"
grep -qF "recovery slices of 512 bytes" <<<"$out" || fail "backup --recovery says what it wrote: $out"
for f in $(cd "$work/pristine" && ls SET*.par2) $volumes; do
  cmp -s "$work/pristine/$f" "$work/inpass/$f" || fail "backup --recovery: $f differs from what protect wrote"
done
[ "$(cd "$work/inpass" && ls SET*.par2)" = "$(cd "$work/pristine" && ls SET*.par2)" ] || fail "backup --recovery wrote other files than protect"
ls -a "$work/inpass" | grep -q '^\.vamor-backup-' && fail "backup --recovery left its staging behind"
(cd "$work/inpass" && par2 verify SET.par2 >/dev/null) || fail "par2 verify of what backup --recovery wrote"
"$VAMOR" backup --dir --volume-size 40 -q --recovery 10% "$work/src" "$work/inpass/DEF" >/dev/null 2>&1 || fail "backup --recovery with the default slice"
biggest=$(stat -c %s "$work/inpass"/DEF.VXC "$work/inpass"/DEF.0?? | sort -n | tail -n1)
for f in "$work/inpass"/DEF.vol*.par2; do
  [ "$(stat -c %s "$f")" -le "$biggest" ] || fail "backup: $(basename "$f") is larger than a volume ($biggest bytes)"
done
(cd "$work/inpass" && par2 verify DEF.par2 >/dev/null) || fail "par2 verify of backup --recovery with the default slice"
"$VAMOR" backup --dir --volume-size 40 -q --recovery 10% --slice-size 1024 --recovery-size 20000 "$work/src" \
  "$work/inpass/SMALL" >/dev/null 2>&1 || fail "backup --recovery-size 20000"
[ "$(ls "$work/inpass"/SMALL.vol*.par2 | wc -l)" -gt 1 ] || fail "backup --recovery-size 20000 wrote one recovery file"
for f in "$work/inpass"/SMALL.vol*.par2; do
  [ "$(stat -c %s "$f")" -le 20000 ] || fail "backup --recovery-size 20000: $(basename "$f") is larger"
done
out=$("$VAMOR" backup --dir --volume-size 40 -q --yes "$work/src" "$work/inpass/SET" 2>&1)
grep -qE "removed [0-9]+ recovery files, which described the set this one replaced" <<<"$out" || fail "a backup without --recovery says it removed the old ones: $out"
ls "$work/inpass"/SET*.par2 >/dev/null 2>&1 && fail "recovery files of the replaced set left beside the new one"
for bad in "--recovery 0%" "--recovery 10% --slice-size 1000" "--slice-size 4096" "--recovery 10% --no-manifest"; do
  # shellcheck disable=SC2086
  "$VAMOR" backup --dir -q $bad "$work/src" "$work/inpass/BAD" >/dev/null 2>&1
  [ $? -eq 2 ] || fail "backup $bad should exit 2"
done
ls "$work/inpass"/BAD* >/dev/null 2>&1 && fail "a refused backup wrote files"
# A slice too small for the set: refused, nothing written.
out=$("$VAMOR" backup -q --recovery 10% --slice-size 512 "$work/big.bin" "$work/inpass/BIG" 2>&1)
[ $? -eq 1 ] && grep -qF "more than 32768" <<<"$out" || fail "backup with more than 32768 slices: $out"
ls "$work/inpass"/BIG* >/dev/null 2>&1 && fail "a backup with too many slices wrote files"

# list says what recovery files lie beside a set, and how much they hold.
out=$("$VAMOR" list -q "$work/pristine/SET" 2>&1)
grep -qE "^recovery: [0-9]+ recovery slices of 512 bytes \(3[0-9]\.[0-9]% of [0-9]+ input slices in [0-9]+ files\) in [0-9]+ files, [0-9]+ bytes$" <<<"$out" || fail "list of a protected set: $out"
json=$("$VAMOR" list -q --json "$work/pristine/SET" 2>/dev/null)
python3 -c 'import json,sys; r=json.loads(sys.argv[1])["recovery"]; assert r["usable"] and r["slice_size"]==512 and r["recovery_slices"]*10>=r["input_slices"]*3 and r["input_files"]==int(sys.argv[2]), r' "$json" "$(wc -w <<<"$volumes")" || fail "list --json of a protected set: $json"
rm -rf "$work/plain" && cp -r "$work/pristine" "$work/plain" && rm "$work/plain"/SET*.par2
grep -qxF "recovery: none (vamor protect writes recovery files)" <<<"$("$VAMOR" list -q "$work/plain/SET" 2>&1)" || fail "list of a set without recovery files"
python3 -c 'import json,sys; assert json.loads(sys.argv[1])["recovery"] is None' "$("$VAMOR" list -q --json "$work/plain/SET" 2>/dev/null)" || fail "list --json without recovery files"
cp "$work/pristine/SET.vol"*"+"*.par2 "$work/plain/" && rm -f "$work/plain/SET.par2"
printf 'junk' >"$work/plain/SET.par2" && for f in "$work/plain"/SET.vol*.par2; do printf 'junk' >"$f"; done
grep -qE "^recovery: [0-9]+ files, [0-9]+ bytes that cannot serve" <<<"$("$VAMOR" list -q "$work/plain/SET" 2>&1)" || fail "list of unusable recovery files"

# No recovery files: repair says so.
rm -rf "$work/none" && cp -r "$work/pristine" "$work/none" && rm "$work/none"/SET*.par2
out=$("$VAMOR" repair "$work/none/SET" 2>&1)
[ $? -eq 1 ] && grep -qF "no recovery files" <<<"$out" || fail "repair without recovery files: $out"

# Usage errors: exit 2.
"$VAMOR" protect --recovery 0% "$work/pristine/SET" >/dev/null 2>&1; [ $? -eq 2 ] || fail "--recovery 0% should exit 2"
"$VAMOR" protect --slice-size 1000 "$work/pristine/SET" >/dev/null 2>&1; [ $? -eq 2 ] || fail "--slice-size 1000 should exit 2"
"$VAMOR" repair >/dev/null 2>&1; [ $? -eq 2 ] || fail "repair without ARCHIVE should exit 2"

[ "$fails" -eq 0 ] && echo "recovery: all cases passed"
exit $((fails > 0))
