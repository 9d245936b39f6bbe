#!/usr/bin/env bash
# What only Windows has, under Wine: a path over 260 characters (vamor.exe
# goes through \\?\), a path given in the \\?\ form itself, the console's
# Unicode output against the UTF-8 bytes of a redirected stream, an
# interrupt during a backup (Ctrl+C reaches the console handler: Wine turns
# the SIGINT sent to the process into the CTRL_C_EVENT a console delivers),
# Ctrl+C, Ctrl+Break and the console closed as the console sends them,
# links in a source folder (Unix links; junctions and Windows links where
# the system makes them),
# a Unix symbolic link where extract or restore writes a file (what it
# points to is never moved, removed or written), --name-encoding raw
# refused, and protect, repair and backup --recovery on names no ANSI code page holds.
set -uo pipefail
: "${VAMOR_EXE:?}" "${VAMOR_EXE_RUN:?}"
work="$(mktemp -d "${VAMOR_BUILD:-/tmp}/winonly.XXXXXX")"
trap 'rm -rf "$work"' EXIT
export LANG=C.UTF-8 LC_ALL=C.UTF-8
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
win() { printf 'Z:%s' "${1//\//\\}"; }
exe() { VAMOR_WINE_LANG="${WINE_LANG:-C.UTF-8}" "$VAMOR_EXE_RUN" "$VAMOR_EXE" "$@"; }

# ---- a path over 260 characters -------------------------------------------
deep="$work"
for i in $(seq 10); do deep="$deep/目录$i-abcdefghijklmnopqrstuvwxyz"; done
mkdir -p "$deep/src"
seq 1 20000 >"$deep/src/账本.txt"
# Volumes of 1440 KB, each hashed as it grows: the reading meets the end of
# the file and must go on past it (the run-time's own reads stop there).
head -c 20000000 /dev/urandom >"$deep/src/noise.bin"
long_src="$(win "$deep/src")"
[ ${#long_src} -gt 300 ] || fail "fixture: the path is only ${#long_src} characters"
out=$(exe backup --dir "$long_src" "$(win "$deep/SET")" 2>&1) || fail "backup under a long path: $out"
[ -f "$deep/SET.VXC" ] && [ -f "$deep/SET.012" ] && [ -f "$deep/SET.SHA256" ] || fail "long path: the set is not there: $(ls "$deep")"
out=$(exe verify "$(win "$deep/SET")" 2>&1) || fail "verify under a long path: $out"
out=$(exe restore --dir "$(win "$deep/SET")" "$(win "$deep/back/again")" 2>&1) || fail "restore under a long path: $out"
for f in 账本.txt noise.bin; do cmp -s "$deep/src/$f" "$deep/back/again/$f" || fail "long path: $f differs"; done
[ -z "$(ls -A "$deep" | grep '^\.')" ] || fail "long path: left behind: $(ls -A "$deep")"

# ---- a path in the \\?\ form ----------------------------------------------
mkdir -p "$work/q"
out=$(exe backup --dir "\\\\?\\$(win "$deep/src")" "\\\\?\\$(win "$work/q/SET")" 2>&1) || fail "backup of \\\\?\\ paths: $out"
out=$(exe restore --dir "\\\\?\\$(win "$work/q/SET")" "$(win "$work/q/back")" 2>&1) || fail "restore of a \\\\?\\ path: $out"
cmp -s "$deep/src/账本.txt" "$work/q/back/账本.txt" || fail "\\\\?\\ path: 账本.txt differs"

# ---- a path in the \\.\ form (UNC-style) -------------------------------------
# Wine 8 reaches no share (\\server\share and \\?\UNC\... fail with
# ERROR_BAD_DEV_TYPE): the device form of a drive path is the UNC-style
# path it has.
out=$(exe verify "\\\\.\\$(win "$work/q/SET")" 2>&1) || fail "verify of a \\\\.\\ path: $out"
out=$(exe restore --dir "\\\\.\\$(win "$work/q/SET")" "\\\\.\\$(win "$work/q/dev")" 2>&1) || fail "restore of a \\\\.\\ path: $out"
cmp -s "$deep/src/账本.txt" "$work/q/dev/账本.txt" || fail "\\\\.\\ path: 账本.txt differs"

# ---- the console ----------------------------------------------------------
# Under a Chinese locale Wine's console code page is 936: UTF-8 bytes
# written to it as bytes would come out as other characters; through the
# console's Unicode API the names show as they are.
if command -v script >/dev/null; then
  shown=$(WINE_LANG=zh_CN.UTF-8 script -qec "VAMOR_WINE_LANG=zh_CN.UTF-8 '$VAMOR_EXE_RUN' '$VAMOR_EXE' list '$(win "$deep/SET")'" /dev/null | tr -d '\r')
  # (The progress line of the reading may stand before it on the line.)
  grep -qE ' +[0-9]+  账本\.txt$' <<<"$shown" || fail "the console does not show 账本.txt: $shown"
else
  fail "script is missing (util-linux): the console cannot be tested"
fi
# Redirected, the same lines are UTF-8 bytes, one \n each.
WINE_LANG=zh_CN.UTF-8 exe list "$(win "$deep/SET")" >"$work/listed" 2>&1 || fail "list redirected: $(cat "$work/listed")"
grep -qE '^ +20000 *|账本\.txt$' "$work/listed" && grep -q $'  账本.txt$' "$work/listed" || fail "redirected list: $(cat "$work/listed")"
! grep -q $'\r' "$work/listed" || fail "redirected output has CR bytes"
# The progress line shows on a console only.
out=$(exe backup --volume-size 0 "$(win "$deep/src/noise.bin")" "$(win "$work/plain")" 2>&1 </dev/null)
! grep -q '%' <<<"$out" || fail "a progress line on a redirected stream: $out"

# ---- Ctrl+C during a backup ------------------------------------------------
mkdir -p "$work/big" "$work/int"
head -c 300000000 /dev/urandom >"$work/big/big.bin"
(exe backup --dir "$(win "$work/big")" "$(win "$work/int/SET")" >"$work/int.out" 2>&1; echo $? >"$work/int.status") &
runner=$!
pid=""
for _ in $(seq 100); do
  if [ -n "$(ls -A "$work/int" 2>/dev/null | grep vamor-backup)" ]; then
    pid=$(ps -eo pid=,args= | SET="$(win "$work/int/SET")" awk '$2 ~ /vamor\.exe$/ && index($0, ENVIRON["SET"]) {print $1}' | head -1)
    [ -n "$pid" ] && break
  fi
  sleep 0.1
done
if [ -z "$pid" ]; then
  fail "the backup to interrupt was not seen running"
else
  sleep 1
  kill -INT "$pid"
fi
wait "$runner"
[ "$(cat "$work/int.status")" = 130 ] || fail "an interrupted backup ended with $(cat "$work/int.status"), not 130: $(cat "$work/int.out")"
# (A backup of a folder first says what a set keeps, as on Linux.)
note="vamor backup: note: the set keeps each file's name, bytes, permission bits and modification time (the last two in its manifest); owners, subfolders and links are not kept"
[ "$(cat "$work/int.out")" = "$note"$'\n\nvamor: interrupted; what this run made is removed' ] ||
  fail "an interrupted backup said: $(cat "$work/int.out")"
[ -z "$(ls -A "$work/int")" ] || fail "an interrupted backup left: $(ls -A "$work/int")"

# ---- Ctrl+C, Ctrl+Break and the window closed, as the console sends them ---
# console_event starts the backup and sends the event once the backup has
# begun writing. Ctrl+C goes by GenerateConsoleCtrlEvent, which needs a
# console: Wine gives one on a terminal (script). Wine 8 refuses Ctrl+Break
# by GenerateConsoleCtrlEvent (ERROR_INVALID_HANDLE, ERROR_INVALID_ACCESS
# without a console), and a closed window's event cannot be generated by
# any program: both go as the console itself delivers an event, a thread
# started at kernel32's CtrlRoutine (console_event.cpp says how).
# EVENT  ON (console: on a terminal; redirected: output to a file)
while read -r event on; do
  mkdir -p "$work/event-$event"
  export EV_RUN="$VAMOR_EXE_RUN" EV_HELPER="$VAMOR_CONSOLE_EVENT" EV_EVENT="$event" EV_EXE="$VAMOR_EXE"
  export EV_DIR="$(win "$work/event-$event")" EV_SRC="$(win "$work/big")" EV_SET="$(win "$work/event-$event/SET")"
  export VAMOR_WINE_LANG=C.UTF-8
  run_event='"$EV_RUN" "$EV_HELPER" "$EV_EVENT" "$EV_DIR" "$EV_EXE" backup --dir "$EV_SRC" "$EV_SET"; echo "status $?"'
  if [ "$on" = console ]; then
    # (Its stdin is not the table's; the terminal's escapes are dropped.)
    out=$(script -qec "$run_event" /dev/null </dev/null | tr -d '\r' | sed 's/\x1b\[[0-9;?]*[a-zA-Z]//g')
    grep -qx 'status 130' <<<"$out" || fail "$event on a console: not status 130: $out"
    grep -q 'vamor: interrupted; what this run made is removed$' <<<"$out" || fail "$event on a console said: $out"
  else
    out=$(bash -c "$run_event" 2>&1 | grep -v '^console_event: Ctrl+Break not sent')
    [ "$out" = "$note"$'\n\nvamor: interrupted; what this run made is removed\nstatus 130' ] ||
      fail "$event: the interrupted backup ended with: $out"
  fi
  [ -z "$(ls -A "$work/event-$event")" ] || fail "$event: the interrupted backup left: $(ls -A "$work/event-$event")"
done <<'ROWS'
c console
break redirected
close redirected
ROWS

# ---- a Unix symbolic link where a file is written -------------------------
# Wine shows a Unix link to a file as that file, and moving or removing it
# by its name moves or removes the file it points to. What a link points
# to must come out of every road byte for byte as it was; a link replaced
# by --force (or by restoring a single file onto it) is replaced itself.
# ROAD  NAME IN PLACE  STATUS  WHAT THE NAME IS AFTER (link: still the link,
# file: the file of the set)
ledger="$(win "$VAMOR_TEST_DATA/ledger_sound")"
out=$(exe extract "$ledger" "$(win "$work/ref")" 2>&1) || fail "extract of the reference: $out"
exe backup --volume-size 0 "$(win "$work/ref/说明.TXT")" "$(win "$work/one")" >/dev/null 2>&1 || fail "backup of one file failed"
while read -r road name status after; do
  d="$work/link-$road"
  mkdir -p "$d/out" "$d/outside"
  head -c 100000 /dev/urandom >"$d/outside/target"
  cp "$d/outside/target" "$d/kept"
  ln -s ../outside/target "$d/out/$name"
  case "$road" in
    extract-all) out=$(exe extract --force "$ledger" "$(win "$d/out")" 2>&1) ;;
    extract-one) out=$(exe extract --force "$ledger" "$(win "$d/out")" "$name" 2>&1) ;;
    restore-dir) out=$(exe restore --dir --yes "$ledger" "$(win "$d/out")" 2>&1) ;;
    restore-file) out=$(exe restore --yes "$(win "$work/one")" "$(win "$d/out/$name")" 2>&1) ;;
  esac
  got=$?
  cmp -s "$d/kept" "$d/outside/target" || fail "$road: the file a link points to changed: $(ls -l "$d/outside")"
  [ "$got" = "$status" ] || fail "$road: exited $got, not $status: $out"
  if [ "$after" = link ]; then
    [ -L "$d/out/$name" ] || fail "$road: the link is gone: $(ls -l "$d/out")"
  else
    [ ! -L "$d/out/$name" ] && cmp -s "$work/ref/$name" "$d/out/$name" || fail "$road: the link was not replaced by the file"
  fi
  # (A refused replacement leaves its empty folder for old files, swept by
  # the next run in the folder, as on Linux.)
  [ "$status" != 0 ] || [ -z "$(ls -A "$d/out" | grep '^\.vamor-')" ] || fail "$road: left behind: $(ls -A "$d/out")"
done <<'ROWS'
extract-all 说明.TXT 0 file
extract-one 说明.TXT 0 file
restore-dir 说明.TXT 1 link
restore-file 说明.TXT 0 file
ROWS

# ---- links in a source folder ------------------------------------------------
# A link of any kind is refused unless --dereference (a link to a file is
# stored as the file, one to a folder still refused) or --skip-special
# (left out, in a warning). Junctions and Windows links are made as Windows
# programs make them (make_link); Wine 8 makes neither (a junction fails
# with ERROR_NOT_SUPPORTED, CreateSymbolicLinkW answers success and makes
# nothing): those rows say so and do not run. Unix links run everywhere.
# KIND|OPTION|STATUS|what vamor backup says of the link L
refused="a symbolic link; a set holds only regular files (--dereference stores what it points to, --skip-special leaves it out)"
to_folder="a symbolic link to a folder; a set holds only a folder's own files (--flat leaves subfolders out)"
skipped="a symbolic link, left out (--skip-special)"
link_rows=(
  "unix-file||1|'L': $refused"
  "unix-file|--skip-special|0|warning: 'L': $skipped"
  "unix-file|--dereference|0|"
  "unix-folder||1|'L': $refused"
  "unix-folder|--skip-special|0|warning: 'L': $skipped"
  "unix-folder|--dereference|1|'L': $to_folder"
  "junction||1|'L': $refused"
  "junction|--skip-special|0|warning: 'L': $skipped"
  "junction|--dereference|1|'L': $to_folder"
  "file||1|'L': $refused"
  "file|--skip-special|0|warning: 'L': $skipped"
  "file|--dereference|0|"
  "folder||1|'L': $refused"
  "folder|--skip-special|0|warning: 'L': $skipped"
  "folder|--dereference|1|'L': $to_folder"
)
mkdir -p "$work/linked/folder"
echo "what the link points to" >"$work/linked/file.txt"
echo "in the folder" >"$work/linked/folder/in.txt"
not_made=""
for row in "${link_rows[@]}"; do
  IFS='|' read -r kind option status said <<<"$row"
  d="$work/source-$kind${option:+-${option#--}}"
  mkdir -p "$d/src"
  echo "own" >"$d/src/a.txt"
  case "$kind" in
    unix-file) ln -s "$work/linked/file.txt" "$d/src/l" ;;
    unix-folder) ln -s "$work/linked/folder" "$d/src/l" ;;
    *)
      target="$(win "$work/linked/folder")"
      [ "$kind" = file ] && target="$(win "$work/linked/file.txt")"
      if ! made=$("$VAMOR_EXE_RUN" "$VAMOR_MAKE_LINK" "$kind" "$(win "$d/src/l")" "$target" 2>&1); then
        [[ "$not_made" == *"$kind"* ]] || echo "note: the $kind rows do not run: $made"
        not_made="$not_made $kind"
        continue
      fi ;;
  esac
  L="$(win "$d/src/l")"
  out=$(exe backup --dir $option "$(win "$d/src")" "$(win "$d/SET")" 2>&1)
  got=$?
  [ "$got" = "$status" ] || fail "$kind $option: exited $got, not $status: $out"
  if [ -n "$said" ]; then
    grep -qxF "vamor backup: ${said//L/$L}" <<<"$out" || fail "$kind $option: said: $out"
  fi
  listed=$(exe list "$(win "$d/SET")" 2>&1)
  case "$status$option" in
    1*) [ ! -e "$d/SET.VXC" ] || fail "$kind $option: a set was written" ;;
    0--skip-special) grep -qE '  a\.txt$' <<<"$listed" && ! grep -qE '  l$' <<<"$listed" || fail "$kind $option: the set holds: $listed" ;;
    0--dereference) grep -qE '  l$' <<<"$listed" || fail "$kind $option: the link's file is not in the set: $listed" ;;
  esac
done

# ---- --name-encoding raw ---------------------------------------------------
# raw keeps a name's bytes, which Windows names (UTF-16) are not: every
# command that takes it refuses it in one line, before anything is written.
raw_line="--name-encoding raw keeps a name's bytes, and Windows names are UTF-16 text; nothing written (the default, gbk, converts them)"
mkdir -p "$work/raw"
while read -r command args; do
  eval "set -- $args"
  out=$(exe "$command" --name-encoding raw "$@" 2>&1)
  got=$?
  [ "$got" = 1 ] || fail "$command --name-encoding raw exited $got, not 1: $out"
  [ "$out" = "vamor $command: $raw_line" ] || fail "$command --name-encoding raw said: $out"
done <<ROWS
backup --dir "$(win "$work/ref")" "$(win "$work/raw/SET")"
restore --dir "$ledger" "$(win "$work/raw/restored")"
extract "$ledger" "$(win "$work/raw/extracted")"
ROWS
[ -z "$(ls -A "$work/raw")" ] || fail "--name-encoding raw: written: $(ls -A "$work/raw")"

# ---- protect, repair and backup --recovery on names of other scripts ------
# A folder and a set named in Chinese and Danish letters, which no single
# ANSI code page holds (936 has no ø, 1252 no Chinese): under a Western and
# a Chinese locale the recovery files are made beside the set, a damaged
# volume is called repairable, repaired and then sound, and the set restores
# (the members' own names are in GBK, as a set's must be).
for case in "protect C.UTF-8" "protect zh_CN.UTF-8" "recovery C.UTF-8"; do
  read -r how lang <<<"$case"
  d="$work/恢复-Ærø-$how-${lang%%.*}"
  mkdir -p "$d/src"
  seq 1 30000 >"$d/src/账本-é.txt"
  head -c 3000000 /dev/urandom >"$d/src/noise.bin"
  set="$(win "$d/账本-Ærø")"
  if [ "$how" = recovery ]; then
    out=$(WINE_LANG=$lang exe backup --recovery 10% --volume-size 1440 --dir "$(win "$d/src")" "$set" 2>&1) ||
      fail "$case: backup --recovery: $out"
  else
    out=$(WINE_LANG=$lang exe backup --volume-size 1440 --dir "$(win "$d/src")" "$set" 2>&1) || fail "$case: backup: $out"
    out=$(WINE_LANG=$lang exe protect "$set" 2>&1) || fail "$case: protect: $out"
  fi
  [ -f "$d/账本-Ærø.par2" ] || fail "$case: no recovery index beside the set: $(ls "$d")"
  printf '\xff\xfe\xfd' | dd of="$d/账本-Ærø.001" bs=1 seek=1000 conv=notrunc 2>/dev/null
  out=$(WINE_LANG=$lang exe verify "$set" 2>&1)
  grep -q 'repairable' <<<"$out" || fail "$case: verify of the damaged set: $out"
  out=$(WINE_LANG=$lang exe repair "$set" 2>&1) || fail "$case: repair: $out"
  out=$(WINE_LANG=$lang exe verify "$set" 2>&1) || fail "$case: verify after the repair: $out"
  out=$(WINE_LANG=$lang exe restore --dir "$set" "$(win "$d/back")" 2>&1) || fail "$case: restore: $out"
  for f in 账本-é.txt noise.bin; do cmp -s "$d/src/$f" "$d/back/$f" || fail "$case: $f differs after the repair"; done
done

echo "Windows only: $fails failure(s)"
[ "$fails" = 0 ]
