#!/usr/bin/env bash
# vamor extract --salvage on the damaged reference sets, with and without
# their manifest: exactly the files the damage did not touch are written,
# each byte for byte as backed up, every other file the set still names is
# named with the reason, stretches whose entries cannot be found are
# reported, and the exit status is 1 whenever anything was lost.
set -uo pipefail
export LANG=C.UTF-8 LC_ALL=C.UTF-8
data="$VAMOR_TEST_DATA"
work="$(mktemp -d "${VAMOR_BUILD:-/tmp}/salvage.XXXXXX")"
trap 'rm -rf "$work"' EXIT
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

"$VAMOR" extract "$data/ledger_sound" "$work/ledger_files" >/dev/null || fail "sound extraction failed"
ledger="余额.DAT 凭证.DBF LOGO.BIN 说明.TXT"
books=$(cd "$data/books_files" && ls | tr '\n' ' ')
[ "$(wc -w <<<"$books")" -eq 14 ] || fail "books_files holds $(wc -w <<<"$books") files, want 14"

# set | manifest: with, without or - (the set has none) | exit | files not written
# | of those, the ones named with their reason (name: reason; '/' between) | text of a "lost:" line or -
# The books sets' volumes hold several records each; OLD.DAT's entry header
# ends where the stream's 9th block begins.
cases=(
  "ledger_bad_token|-|1|凭证.DBF|凭证.DBF: its data overlaps bytes lost from the set|-"
  # A Length no record has, a missing volume: the gap is one block, as TotalSize says.
  "ledger_bad_length|-|1|凭证.DBF|凭证.DBF: its data overlaps bytes lost from the set|-"
  "ledger_missing_vol2|-|1|凭证.DBF|凭证.DBF: its data overlaps bytes lost from the set|-"
  # A gap over two members: the end of one, the header of the next.
  "ledger_missing_vol3|-|1|凭证.DBF LOGO.BIN|凭证.DBF: its data overlaps bytes lost from the set|stream bytes 12208 to 14792: the entry header there lies in bytes lost from the set"
  "ledger_cut_header|-|1|凭证.DBF LOGO.BIN|凭证.DBF: its data overlaps bytes lost from the set|stream bytes 12208 to 14792: the entry header there lies in bytes lost from the set"
  "ledger_bad_token_vol3|-|1|凭证.DBF LOGO.BIN|凭证.DBF: its data overlaps bytes lost from the set|stream bytes 12208 to 14792: the entry header there lies in bytes lost from the set"
  "ledger_cut_record|-|1|LOGO.BIN 说明.TXT|-|stream bytes 12208 to 15476"
  "ledger_bundle_cut|-|1|说明.TXT|说明.TXT: its data runs past the end of the stream|-"
  "ledger_total_mismatch|-|0|-|-|-"
  # Volumes 2 and 3 exchanged by name: read in their headers' order.
  "ledger_swapped_vols|-|0|-|-|-"
  "books_sound|with|0|-|-|-"
  # The first 512 bytes of the .VXC zeroed: its header is rebuilt from the
  # others', its records are found again after the zeroed ones.
  "books_zeroed_first|with|1|总账.DAT|总账.DAT: its data overlaps bytes lost from the set|-"
  "books_zeroed_first|without|1|总账.DAT|-|stream bytes 0 to 6878: the entry header there lies in bytes lost from the set"
  # Volume 4 removed: its size is what TotalSize leaves, and every entry after it is found again.
  "books_missing_vol|with|1|SCAN2.BIN 科目.DBF 备注.TXT SCAN3.BIN|SCAN2.BIN: its data overlaps bytes lost from the set/科目.DBF: its data overlaps bytes lost from the set/备注.TXT: its data overlaps bytes lost from the set/SCAN3.BIN: its data overlaps bytes lost from the set|-"
  "books_missing_vol|without|1|SCAN2.BIN 科目.DBF 备注.TXT SCAN3.BIN|SCAN2.BIN: its data overlaps bytes lost from the set|stream bytes 41094 to 53842: the entry header there lies in bytes lost from the set"
  # Volumes 2 and 4 removed: two gaps TotalSize alone cannot size. With the
  # manifest, the frame between them is placed by the member headers found
  # in it, and the files whose data it holds whole are written.
  "books_two_missing|with|1|凭证01.DBF 凭证02.DBF SCAN1.BIN SCAN2.BIN 科目.DBF 备注.TXT SCAN3.BIN|凭证01.DBF: its data overlaps bytes lost from the set/凭证02.DBF: its data overlaps bytes lost from the set/SCAN1.BIN: its data overlaps bytes lost from the set/SCAN2.BIN: its data overlaps bytes lost from the set/科目.DBF: its data overlaps bytes lost from the set/备注.TXT: its data overlaps bytes lost from the set/SCAN3.BIN: its data overlaps bytes lost from the set|-"
  "books_two_missing|without|1|凭证01.DBF 凭证02.DBF SCAN1.BIN 报表.TXT OLD.DAT SCAN2.BIN 科目.DBF 备注.TXT SCAN3.BIN|凭证01.DBF: its data runs into a missing part of the set|the 12288 bytes between missing parts 1 and 2: the files there cannot be placed"
  "books_swapped|with|0|-|-|-"
  "books_swapped|without|0|-|-|-"
  # A sector zeroed over a record's Length: the records after it are found again.
  "books_zeroed_sector|with|1|SCAN1.BIN 报表.TXT OLD.DAT SCAN2.BIN|SCAN1.BIN: its data overlaps bytes lost from the set/报表.TXT: its data overlaps bytes lost from the set/OLD.DAT: its data overlaps bytes lost from the set/SCAN2.BIN: its data overlaps bytes lost from the set|-"
  "books_zeroed_sector|without|1|SCAN1.BIN 报表.TXT OLD.DAT SCAN2.BIN|SCAN1.BIN: its data overlaps bytes lost from the set|stream bytes 29589 to 41094: the entry header there lies in bytes lost from the set"
  # A volume cut inside a record in the middle of a member.
  "books_cut_record|with|1|科目.DBF 备注.TXT SCAN3.BIN|科目.DBF: its data overlaps bytes lost from the set/备注.TXT: its data overlaps bytes lost from the set/SCAN3.BIN: its data overlaps bytes lost from the set|-"
  "books_cut_record|without|1|科目.DBF 备注.TXT SCAN3.BIN|科目.DBF: its data overlaps bytes lost from the set|stream bytes 45177 to 53842: the entry header there lies in bytes lost from the set"
  # OLD.DAT's entry header lost, its data whole: the manifest's sizes place
  # it; without them its header cannot be found.
  "books_entry_header|with|1|SCAN1.BIN 报表.TXT|SCAN1.BIN: its data overlaps bytes lost from the set/报表.TXT: its data overlaps bytes lost from the set|-"
  "books_entry_header|without|1|SCAN1.BIN 报表.TXT OLD.DAT|SCAN1.BIN: its data overlaps bytes lost from the set|stream bytes 29589 to 35262: the entry header there lies in bytes lost from the set"
)

for c in "${cases[@]}"; do
  IFS='|' read -r set manifest want absent lost note <<<"$c"
  row="$set ($manifest manifest)"
  rm -rf "$work/set" "$work/out"
  mkdir -p "$work/set"
  cp "$data/$set".* "$work/set/"
  if [ "$manifest" = without ]; then
    rm "$work/set/$set.SHA256" || fail "$row: the set has no manifest to remove"
  elif [ "$manifest" = with ]; then
    [ -f "$work/set/$set.SHA256" ] || fail "$row: the set has no manifest"
  fi
  if [[ "$set" == books_* ]]; then originals="$data/books_files" all="$books"; else originals="$work/ledger_files" all="$ledger"; fi
  msg=$("$VAMOR" extract --salvage -q "$work/set/$set" "$work/out" 2>&1 >/dev/null)
  rc=$?
  [ "$rc" -eq "$want" ] || fail "$row: exit $rc, want $want: $msg"

  # Exactly the files not touched, each as backed up.
  written=""
  for n in $all; do
    [[ " $absent " == *" $n "* ]] || written+="$n"$'\n'
  done
  got=$(ls -A "$work/out" 2>/dev/null | sort)
  [ "$got" = "$(printf '%s' "$written" | sort)" ] || fail "$row: files written: $(tr '\n' ' ' <<<"$got"), want $(tr '\n' ' ' <<<"$written")"
  for n in $got; do cmp -s "$originals/$n" "$work/out/$n" || fail "$row: $n written with other bytes than backed up"; done

  # Exactly the files named as not written, each with its reason.
  named=$(grep -oE "^vamor extract: '[^']*' not written" <<<"$msg" | sed "s/^vamor extract: '//; s/' not written$//" | sort)
  want_named=""
  if [ "$lost" != - ]; then
    IFS='/' read -ra entries <<<"$lost"
    for e in "${entries[@]}"; do
      want_named+="${e%%: *}"$'\n'
      grep -qF "vamor extract: '${e%%: *}' not written: ${e#*: }" <<<"$msg" || fail "$row: '${e%%: *}' not named with '${e#*: }': $msg"
    done
  fi
  [ "$named" = "$(printf '%s' "$want_named" | sort)" ] || fail "$row: files named as lost: $(tr '\n' ' ' <<<"$named"), want $(tr '\n' ' ' <<<"$want_named")"
  if [ "$note" != - ]; then
    grep "^vamor extract: lost: " <<<"$msg" | grep -qF "$note" || fail "$row: no lost stretch '$note': $msg"
  else
    ! grep -q "^vamor extract: lost: " <<<"$msg" || fail "$row: a stretch reported lost: $msg"
  fi
  if [ "$set" != books_sound ]; then
    grep -q "^vamor extract: damaged: " <<<"$msg" || fail "$row: the damage itself not reported: $msg"
  fi
done

# A swapped pair: the user is told which file held which volume.
msg=$("$VAMOR" extract --salvage -q "$data/books_swapped" "$work/told" 2>&1 >/dev/null)
grep -qF "books_swapped.004 (volume 3 of at least 4), offset 4: the file named for volume 5 holds volume 3" <<<"$msg" &&
  grep -qF "books_swapped.002 (volume 5 of at least 6), offset 4: the file named for volume 3 holds volume 5" <<<"$msg" ||
  fail "swapped volumes not named: $msg"

# verify of the two-gap set holds every member the parts still hold whole
# to its line, as salvage places them: exactly the others cannot be read.
msg=$("$VAMOR" verify "$data/books_two_missing" 2>&1 >/dev/null)
got=$(grep -oE "member '[^']*' \([0-9]+ bytes\): its bytes cannot all be read from the set" <<<"$msg" | sed "s/^member '//; s/'.*//" | sort | tr '\n' ' ')
want=$(printf '%s\n' 凭证01.DBF 凭证02.DBF SCAN1.BIN SCAN2.BIN 科目.DBF 备注.TXT SCAN3.BIN | sort | tr '\n' ' ')
[ "$got" = "$want" ] || fail "verify of two gaps: members it cannot read: $got, want $want"
[ "$(grep -c "^vamor verify: member " <<<"$msg")" -eq 7 ] || fail "verify of two gaps: other members named: $msg"

# Volume 3 lost and volume 4 renamed to its name: the place left empty is
# not called unopenable, and the file of its name is said to hold the other.
rm -rf "$work/moved" && mkdir -p "$work/moved"
cp "$data/books_sound".* "$work/moved/"
mv "$work/moved/books_sound.003" "$work/moved/books_sound.002"
for command in verify extract; do
  if [ "$command" = verify ]; then
    msg=$("$VAMOR" verify "$work/moved/books_sound" 2>&1 >/dev/null)
  else
    msg=$("$VAMOR" extract --salvage -q "$work/moved/books_sound" "$work/moved/out" 2>&1 >/dev/null)
  fi
  grep -qF "books_sound.002 (volume 3 of at least 3): no file holds this volume: the file of this name holds volume 4, as its header says, and was read in that place" <<<"$msg" ||
    fail "moved volume ($command): the empty place not told: $msg"
  grep -qF "books_sound.002: no file holds this volume (the file of this name holds another, as its header says)" <<<"$msg" ||
    fail "moved volume ($command): the manifest's finding not told: $msg"
  ! grep -q "books_sound.002.*cannot be opened" <<<"$msg" || fail "moved volume ($command): called unopenable: $msg"
done

# Two volumes missing and the member lines of SCAN2.BIN and 备注.TXT (8th
# and 10th) damaged, so that their names are lost with the files: the files
# still whole are written as before, and the lost names are told once, by
# place, in extract and in verify.
rm -rf "$work/named" && mkdir -p "$work/named"
cp "$data/books_two_missing".* "$work/named/"
python3 - "$work/named/books_two_missing.SHA256" <<'PY'
import sys
path = sys.argv[1]
lines = open(path, encoding="latin-1").read().split("\n")
at = [k for k, l in enumerate(lines) if l.startswith("#m ")]
for i in (7, 9):
    lines[at[i]] = lines[at[i]][:3] + "!" + lines[at[i]][4:]
open(path, "w", encoding="latin-1").write("\n".join(lines))
PY
msg=$("$VAMOR" extract --salvage -q "$work/named/books_two_missing" "$work/named/out" 2>&1 >/dev/null)
[ "$(ls -A "$work/named/out" | sort | tr '\n' ' ')" = "$(printf '%s\n' OLD.DAT SCAN4.BIN 客户.DAT 总账.DAT 报表.TXT 明细.DAT 结尾.TXT | sort | tr '\n' ' ')" ] ||
  fail "lost names: files written: $(ls -A "$work/named/out" | tr '\n' ' ')"
for n in $(ls -A "$work/named/out"); do cmp -s "$data/books_files/$n" "$work/named/out/$n" || fail "lost names: $n written wrong"; done
[ "$(grep -cF "2 files whose names are lost (entries 8 and 10 of 14, by place in the set) not written: its data overlaps bytes lost from the set" <<<"$msg")" -eq 1 ] ||
  fail "lost names: extract does not tell them once by place: $msg"
! grep -qF "'' not written" <<<"$msg" || fail "lost names: extract names a file '': $msg"
msg=$("$VAMOR" verify "$work/named/books_two_missing" 2>&1)
[ "$(grep -cF "2 members of 14 whose names the damaged manifest lost (by place in the set: 8 and 10)" <<<"$msg")" -eq 1 ] ||
  fail "lost names: verify does not tell them once by place: $msg"
! grep -qF "member ''" <<<"$msg" || fail "lost names: verify names a member '': $msg"

[ "$fails" -eq 0 ] && echo "salvage: all cases passed"
exit $((fails > 0))
