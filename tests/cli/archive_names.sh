#!/usr/bin/env bash
# Every command that takes ARCHIVE takes it as the set's base, as its first
# volume BASE.VXC, or as BASE.vxc, and finds a set whose volumes are named
# in lower case (fonts.vxc, fonts.001, ... as a disk that ignores case shows
# them) as Windows would: seal, list, verify, restore and extract, each
# with each name, on a set of several volumes in upper case and one in
# lower case. A manifest is written beside the base (BASE.SHA256, never
# BASE.VXC.SHA256) and the files come back byte for byte.
set -uo pipefail
export LANG=C.UTF-8 LC_ALL=C.UTF-8
work="$(mktemp -d "${VAMOR_BUILD:-/tmp}/archive_names.XXXXXX")"
trap 'rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/fault_common.bash"

mkdir -p "$work/src"
for n in 1 2 3; do head -c $((n * 90000)) /dev/urandom >"$work/src/FILE$n.DAT"; done
"$VAMOR" backup -q --dir --no-manifest --volume-size 100 "$work/src" "$work/SET" >/dev/null 2>&1 || fail "backup of SET"
"$VAMOR" backup -q --dir --no-manifest --volume-size 100 "$work/src" "$work/LOWER" >/dev/null 2>&1 || fail "backup of LOWER"
[ -f "$work/SET.005" ] || fail "SET has fewer volumes than meant: $(ls "$work")"
for f in "$work"/LOWER.*; do
  name="$(basename "$f")"
  mv "$f" "$work/fonts.${name#LOWER.}"
done
mv "$work/fonts.VXC" "$work/fonts.vxc"
[ -f "$work/fonts.vxc" ] && [ -f "$work/fonts.001" ] && [ ! -e "$work/fonts.VXC" ] || fail "the lower-case set is not as meant: $(ls "$work")"

# base | the names it is given as
sets=(
  "SET|SET SET.VXC SET.vxc"
  "fonts|fonts fonts.vxc fonts.VXC"
)
for row in "${sets[@]}"; do
  base="${row%%|*}"
  for given in ${row#*|}; do
    label="$given"
    rm -f "$work/$base.SHA256"
    out=$("$VAMOR" seal -q "$work/$given" 2>&1) || fail "seal $label: $out"
    grep -qF "$work/$base.SHA256: sealed 6 volumes, a bundle of 3 files" <<<"$out" || fail "seal $label: $out"
    [ -f "$work/$base.SHA256" ] || fail "seal $label: no $base.SHA256 beside the volumes: $(ls "$work")"
    ls "$work" | grep -qi '\.vxc\.sha256' && fail "seal $label: a manifest named after the first volume: $(ls "$work")"

    out=$("$VAMOR" list "$work/$given" 2>&1) || fail "list $label: $out"
    grep -qE "^ +1 +1 .*$(basename "$(ls "$work"/$base.[vV][xX][cC])")\$" <<<"$out" || fail "list $label: the first volume not listed: $out"
    grep -q "missing" <<<"$out" && fail "list $label: a volume reported missing: $out"
    grep -qF "checksums: " <<<"$out" || fail "list $label: no checksum line: $out"

    out=$("$VAMOR" verify "$work/$given" 2>&1) || fail "verify $label: $out"
    grep -qF "sound: 6 volumes" <<<"$out" || fail "verify $label: $out"
    grep -qF "matches its manifest" <<<"$out" || fail "verify $label: the manifest was not used: $out"

    rm -rf "$work/restored"
    out=$("$VAMOR" restore -q --dir "$work/$given" "$work/restored" 2>&1) || fail "restore $label: $out"
    diff -r "$work/src" "$work/restored" >/dev/null 2>&1 || fail "restore $label: the files differ from the source"

    rm -rf "$work/extracted"
    out=$("$VAMOR" extract -q "$work/$given" "$work/extracted" 2>&1) || fail "extract $label: $out"
    diff -r "$work/src" "$work/extracted" >/dev/null 2>&1 || fail "extract $label: the files differ from the source"
    no_leftovers "$label" "$work"
  done
done

# Where both names exist the upper-case one is the set's first volume, as
# the backup that wrote it named it; an earlier set's lower-case volume is
# not read.
cp "$work/fonts.vxc" "$work/SET.vxc"
printf 'not a volume' >"$work/fonts.vxc"
out=$("$VAMOR" verify "$work/SET" 2>&1) || fail "verify SET beside a SET.vxc: $out"
grep -qF "sound: 6 volumes" <<<"$out" || fail "verify SET beside a SET.vxc: $out"
out=$("$VAMOR" verify "$work/fonts" 2>&1) && fail "verify of a damaged fonts.vxc passed: $out"
grep -qF "fonts.vxc" <<<"$out" || fail "verify fonts: the damaged volume is not named as it is on disk: $out"

# A backup over a set named in lower case asks before it replaces it, and
# then writes the first volume under the name it has, as Windows would: no
# second first volume beside it.
printf 'the new contents' >"$work/new.txt"
cp "$work/SET.vxc" "$work/fonts.vxc"
cp "$work/SET.vxc" "$work/old.vxc"
rm -f "$work"/SET.*
out=$("$VAMOR" backup -q "$work/new.txt" "$work/fonts" 2>&1) && fail "backup over fonts.vxc without --yes: $out"
grep -qF "nothing written, the set '$work/fonts' is kept" <<<"$out" || fail "backup over fonts.vxc: not refused: $out"
cmp -s "$work/old.vxc" "$work/fonts.vxc" || fail "backup over fonts.vxc without --yes changed it"
out=$("$VAMOR" backup -q --yes "$work/new.txt" "$work/fonts" 2>&1) || fail "backup --yes over fonts.vxc: $out"
[ ! -e "$work/fonts.VXC" ] || fail "backup over fonts.vxc made a second first volume: $(ls "$work")"
[ ! -e "$work/fonts.001" ] || fail "backup over fonts.vxc left the old set's fonts.001"
"$VAMOR" restore -q "$work/fonts" "$work/new.out" 2>/dev/null && cmp -s "$work/new.txt" "$work/new.out" ||
  fail "the set written over fonts.vxc does not restore"

finish archive_names
