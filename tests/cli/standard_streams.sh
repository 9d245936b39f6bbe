#!/usr/bin/env bash
# "-" as a file: vamor backup - ARCHIVE reads the file from standard input,
# spooled into TMPDIR first (every volume header carries the stream's
# size), and vamor restore ARCHIVE - writes it to standard output once the
# whole set was read. The spool is gone after a success, after every kind
# of failure and after SIGINT or SIGTERM while it is read; a set of a
# folder's files is refused on standard output as it is for a file, a
# terminal is refused both ways, and --dir goes with neither.
set -uo pipefail
export LANG=C.UTF-8 LC_ALL=C.UTF-8
work="$(mktemp -d "${VAMOR_BUILD:-/tmp}/standard_streams.XXXXXX")"
trap 'rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/fault_common.bash"
data="$VAMOR_TEST_DATA"
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"

spool_gone() {  # spool_gone LABEL: nothing of vamor's left in TMPDIR
  local left
  left=$(ls -A "$TMPDIR")
  [ -z "$left" ] || fail "$1: left in TMPDIR: $left"
}

# 1. Round trips through both streams: every byte value, a file of many
#    volumes, one byte.
python3 -c 'import sys; sys.stdout.buffer.write(bytes(range(256)) * 4000)' >"$work/bytes.bin"
head -c 450000 /dev/urandom >"$work/random.bin"
printf 'x' >"$work/one.bin"
for f in bytes random one; do
  rm -f "$work/$f".[VS0]*
  out=$("$VAMOR" backup -q --volume-size 100 - "$work/$f" <"$work/$f.bin" 2>&1) || fail "backup - of $f: $out"
  spool_gone "backup - of $f"
  "$VAMOR" restore -q "$work/$f" - >"$work/$f.out" 2>"$work/err" || fail "restore - of $f: $(cat "$work/err")"
  cmp -s "$work/$f.bin" "$work/$f.out" || fail "$f: standard input in, standard output out: the bytes differ"
  spool_gone "restore - of $f"
  "$VAMOR" restore -q "$work/$f" "$work/$f.file" 2>/dev/null && cmp -s "$work/$f.bin" "$work/$f.file" ||
    fail "$f: the set read from standard input does not restore into a file"
done
[ -f "$work/random.004" ] || fail "the set of 450000 bytes has fewer volumes than meant: $(ls "$work")"
# A pipe, not a file, on both sides.
cat "$work/random.bin" | "$VAMOR" backup -q --yes - "$work/piped" 2>/dev/null || fail "backup from a pipe"
"$VAMOR" restore -q "$work/piped" - 2>/dev/null | cmp -s - "$work/random.bin" || fail "restore into a pipe: the bytes differ"
spool_gone "a pipe"

# 2. Refusals and failures: command | status | a line of its output. Nothing
#    reaches standard output, and the spool is gone.
mkdir -p "$work/bundle_src"
echo a >"$work/bundle_src/A.TXT"
"$VAMOR" backup -q --dir "$work/bundle_src" "$work/bundle" >/dev/null 2>&1 || fail "backup of a folder"
: >"$work/empty"
cases=(
  "backup - $work/new_empty <$work/empty|1|'-': empty; a set cannot hold an empty stream"
  "backup - $work/no/such/folder/SET <$work/one.bin|1|cannot write into '$work/no/such/folder'"
  "backup --dir - $work/SET <$work/one.bin|2|--dir backs up a folder, not standard input"
  "restore $work/bundle -|1|holds the files of a folder (1, first 'A.TXT'); nothing changed"
  "restore --dir $work/bundle -|2|--dir restores into a folder, not standard output"
  "restore $data/ledger_bad_token_vol3 - --stream|1|nothing changed"
  "restore $work/no_such_set -|1|nothing changed"
)
for row in "${cases[@]}"; do
  IFS='|' read -r command status text <<<"$row"
  eval "\"\$VAMOR\" $command" >"$work/stdout" 2>"$work/stderr"
  got=$?
  [ "$got" -eq "$status" ] || fail "$command: exited $got, not $status: $(cat "$work/stderr")"
  grep -qF -- "$text" "$work/stderr" || fail "$command: no '$text' in: $(cat "$work/stderr")"
  [ ! -s "$work/stdout" ] || fail "$command: wrote to standard output"
  spool_gone "$command"
done
[ ! -e "$work/new_empty.VXC" ] || fail "an empty standard input made a set"
# With --stream a folder's set is its stream, on standard output too.
"$VAMOR" restore -q --stream "$work/bundle" - >"$work/stream.out" 2>/dev/null || fail "restore --stream -"
"$VAMOR" restore -q --stream "$work/bundle" "$work/stream.file" 2>/dev/null
cmp -s "$work/stream.out" "$work/stream.file" || fail "restore --stream: standard output differs from the file"

# 3. A terminal on either side is refused before anything is read or made.
python3 - "$VAMOR" "$work" <<'PY' || fail "terminal refusals"
import os, pty, subprocess, sys
vamor, work = sys.argv[1:3]
ok = True
for args, stream, text in [
    (["restore", "-q", work + "/one", "-"], "stdout", b"standard output is a terminal"),
    (["backup", "-q", "-", work + "/from_tty"], "stdin", b"standard input is a terminal"),
]:
    master, slave = pty.openpty()
    kw = {"stdout": slave} if stream == "stdout" else {"stdin": slave, "stdout": subprocess.DEVNULL}
    p = subprocess.run([vamor] + args, stderr=subprocess.PIPE, timeout=20, **kw)
    os.close(slave)
    os.close(master)
    if p.returncode != 1 or text not in p.stderr:
        print(f"FAIL: {args}: status {p.returncode}, {p.stderr!r}")
        ok = False
if os.path.exists(work + "/from_tty.VXC"):
    print("FAIL: a set was made from a terminal")
    ok = False
sys.exit(0 if ok else 1)
PY
spool_gone "a terminal"

# 4. SIGINT and SIGTERM while standard input is spooled: vamor ends with the
#    signal and the spool is gone; no set is made.
for sig in INT TERM; do
  rm -f "$work/fifo"
  mkfifo "$work/fifo"
  (head -c 200000 /dev/urandom; sleep 20) >"$work/fifo" &
  writer=$!
  "$VAMOR" backup -q - "$work/signalled" <"$work/fifo" 2>"$work/stderr" &
  pid=$!
  for _ in $(seq 100); do
    [ -n "$(ls -A "$TMPDIR")" ] && [ "$(du -sb "$TMPDIR" | cut -f1)" -gt 150000 ] && break
    sleep 0.1
  done
  [ -n "$(ls -A "$TMPDIR")" ] || fail "SIG$sig: no spool seen in TMPDIR"
  # The spool lies in a folder of the run's that only its owner can enter.
  mode=$(stat -c %a "$TMPDIR"/vamor-stdin-* 2>/dev/null)
  [ "$mode" = 700 ] || fail "SIG$sig: the spool can be read by others (its folder's mode $mode)"
  kill -"$sig" "$pid"
  wait "$pid"
  got=$?
  kill "$writer" 2>/dev/null
  wait "$writer" 2>/dev/null
  want=$((128 + $(kill -l "$sig")))
  [ "$got" -eq "$want" ] || fail "SIG$sig: exited $got, not $want: $(cat "$work/stderr")"
  spool_gone "SIG$sig"
  [ ! -e "$work/signalled.VXC" ] || fail "SIG$sig: a set was made"
done

finish standard_streams
