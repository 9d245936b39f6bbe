#!/usr/bin/env bash
# What vamor refuses, one row per case: the command, its exit status, the
# line that names the file, and afterwards the source, the target (or the
# set) and the temporary directory byte for byte as they were: a refusal
# writes, replaces and leaves nothing.
set -uo pipefail
export LANG=C.UTF-8 LC_ALL=C.UTF-8
work="$(mktemp -d "${VAMOR_BUILD:-/tmp}/refusals.XXXXXX")"
trap 'rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/fault_common.bash"

# Every entry below a folder: type, name, and the bytes of files (links by
# their target), so that any change shows.
snapshot() {
  (cd "$1" && find . -printf '%y %p %l\n' | LC_ALL=C sort && find . -type f -exec sha256sum {} + | LC_ALL=C sort)
}

# A fresh case: src/ (what is backed up), arc/ (a set of one file and one of
# a folder's files), tgt/ (a folder with a file of its own), tmp/ (TMPDIR).
fresh() {
  rm -rf "$work/c" && mkdir -p "$work/c"/{src,arc,tgt,tmp,dos}
  cd "$work/c" || exit 1
  export TMPDIR="$work/c/tmp"
  echo "first" >src/a.txt
  printf 'second\n' >src/b.txt
  mkdir -p "$work/c/setsrc" && echo "in the set" >"$work/c/setsrc/a.txt" && echo "also" >"$work/c/setsrc/new.txt"
  "$VAMOR" backup --dir setsrc arc/DIR >/dev/null 2>&1 || fail "fixture: backup --dir"
  "$VAMOR" backup setsrc/a.txt arc/ONE >/dev/null 2>&1 || fail "fixture: backup of a file"
  rm -rf "$work/c/setsrc"
  echo "the user's own" >tgt/a.txt
  echo "kept or lost" >tgt/only-here.txt
  head -c 4000 /dev/zero >dos/LEDG199812.001
}

# name | preparation | command | status | the line on stderr (fixed text)
cases=(
  "subfolder|mkdir src/sub|backup --dir src arc/NEW|1|vamor backup: 'src/sub': a subfolder; a set holds only a folder's own files (--flat leaves subfolders out)"
  "symbolic link|ln -s /etc/hostname src/host|backup --dir src arc/NEW|1|vamor backup: 'src/host': a symbolic link; a set holds only regular files (--dereference stores what it points to, --skip-special leaves it out)"
  "FIFO, never opened|mkfifo src/pipe|backup --dir src arc/NEW|1|vamor backup: 'src/pipe': a FIFO; a set holds only regular files (--skip-special leaves it out)"
  "socket|python3 -c 'import socket; socket.socket(socket.AF_UNIX).bind(\"src/sock\")'|backup --dir src arc/NEW|1|vamor backup: 'src/sock': a socket; a set holds only regular files"
  "dangling link with --dereference|ln -s nowhere src/gone|backup --dir --dereference src arc/NEW|1|vamor backup: 'src/gone': a symbolic link that cannot be followed: No such file or directory"
  "link to a folder with --dereference|ln -s /etc src/etc|backup --dir --dereference src arc/NEW|1|vamor backup: 'src/etc': a symbolic link to a folder; a set holds only a folder's own files"
  "empty folder|rm src/a.txt src/b.txt|backup --dir src arc/NEW|1|vamor backup: 'src': holds no file to back up; a set cannot be empty"
  "folder of subfolders only|rm src/a.txt src/b.txt; mkdir src/x|backup --dir --flat src arc/NEW|1|vamor backup: 'src': holds no file to back up"
  "empty file|: >src/empty|backup src/empty arc/NEW|1|vamor backup: 'src/empty': empty; a set cannot hold an empty stream"
  "missing source|:|backup src/none arc/NEW|1|vamor backup: 'src/none': cannot be read: No such file or directory"
  "folder without --dir|:|backup src arc/NEW|1|vamor backup: 'src': a folder (vamor backup --dir backs up its files)"
  "FIFO as the source|mkfifo src/pipe|backup src/pipe arc/NEW|1|vamor backup: 'src/pipe': a FIFO; vamor backs up regular files"
  "name GBK cannot hold|echo x >src/😀.txt|backup --dir src arc/NEW|1|vamor backup: 'src/😀.txt': the name has characters that GBK cannot hold (--name-encoding raw stores the bytes as they are)"
  "Korean name|echo x >src/한국어.txt|backup --dir src arc/NEW|1|vamor backup: 'src/한국어.txt': the name has characters that GBK cannot hold"
  "name over 80 bytes|echo x >src/一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一|backup --dir src arc/NEW|1|the name is 82 bytes in GBK; a set holds at most 80"
  "leading space|echo x >'src/ lead.txt'|backup --dir src arc/NEW|1|vamor backup: 'src/ lead.txt': the name begins or ends with white space, which a restore removes"
  "trailing space|echo x >'src/trail.txt '|backup --dir src arc/NEW|1|vamor backup: 'src/trail.txt ': the name begins or ends with white space"
  "colon|echo x >'src/a:b.txt'|backup --dir src arc/NEW|1|vamor backup: 'src/a:b.txt': the name holds '\\' or ':', which a restore cannot write as a name"
  "backslash|echo x >'src/a\\b.txt'|backup --dir src arc/NEW|1|vamor backup: 'src/a\\b.txt': the name holds '\\' or ':'"
  "file of 2 GiB|truncate -s 2G src/big|backup src/big arc/NEW|1|vamor backup: 'src/big': 2147483648 bytes; a set holds a stream of less than 2 GiB (2147483648 bytes)"
  "bundle of 2 GiB|truncate -s 1G src/big1; truncate -s 1G src/big2|backup --dir src arc/NEW|1|vamor backup: 'src': its files and their 84-byte headers come to 2147483997 bytes"
  "existing set, no terminal|:|backup src/a.txt arc/ONE|1|vamor backup: replace the set 'arc/ONE' (1 volume)? [no terminal: no]"
  "existing set, --dir, --no|:|backup --dir --no src arc/DIR|1|vamor backup: nothing written, the set 'arc/DIR' is kept"
  "existing set, --quiet|:|backup --quiet src/a.txt arc/ONE.VXC|1|vamor backup: nothing written, the set 'arc/ONE' is kept"
  "restore --dir, files there, no terminal|:|restore --dir arc/DIR tgt|1|vamor restore: 'tgt' holds 2 files: 1 will be replaced, 1 not in the set deleted (subfolders stay). Go on? [no terminal: no]"
  "restore --dir, --quiet|:|restore --dir --quiet arc/DIR tgt|1|vamor restore: nothing changed in 'tgt'"
  "restore --dir of one file|:|restore --dir --yes arc/ONE tgt|1|vamor restore: 'arc/ONE' holds one file of 11 bytes, not a folder's files; nothing changed (vamor restore without --dir writes it)"
  "restore --dir over a subfolder|rm tgt/a.txt; mkdir tgt/a.txt|restore --dir --yes arc/DIR tgt|1|vamor restore: 'tgt/a.txt' is a folder; the set holds a file of this name"
  "restore of a folder's files|:|restore arc/DIR tgt/x|1|vamor restore: 'arc/DIR' holds the files of a folder (2, first 'a.txt'); nothing changed (vamor restore --dir restores them into a folder, --stream writes the stream as one file)"
  "restore over a file, no terminal|:|restore arc/ONE tgt/a.txt|1|vamor restore: replace 'tgt/a.txt'? [no terminal: no]"
  "restore of a missing set|:|restore arc/NONE tgt/x|1|vamor restore: arc/NONE.VXC (volume 1 of at least 1): the first volume cannot be opened: No such file or directory (result -1); nothing changed"
  "dos2win of no DOS set|:|dos2win dos/LEDG199812|1|vamor dos2win: 'dos/LEDG199812.001' holds none of the month's member files"
)

for row in "${cases[@]}"; do
  IFS='|' read -r name prepare command status message <<<"$row"
  fresh
  eval "$prepare" || fail "$name: preparation failed"
  before_src=$(snapshot src) before_arc=$(snapshot arc) before_tgt=$(snapshot tgt)
  # shellcheck disable=SC2086
  err=$(eval "timeout 20 \"\$VAMOR\" $command" 2>&1 >"$work/stdout" </dev/null)
  got=$?
  [ "$got" -eq "$status" ] || fail "$name: vamor $command exited $got, not $status: $err"
  grep -qF -- "$message" <<<"$err" || fail "$name: no '$message' in: $err"
  [ "$(snapshot src)" = "$before_src" ] || fail "$name: the source changed"
  [ "$(snapshot arc)" = "$before_arc" ] || fail "$name: the sets changed: $(ls -A arc)"
  [ "$(snapshot tgt)" = "$before_tgt" ] || fail "$name: the target changed: $(ls -A tgt)"
  [ -z "$(ls -A tmp)" ] || fail "$name: left in the temporary directory: $(ls -A tmp)"
  [ -z "$(ls -A . | grep vamor)" ] || fail "$name: left beside: $(ls -A .)"
done

# Conventions: bare vamor is a usage line on stderr; --help and --version.
out=$("$VAMOR" 2>"$work/err")
[ $? -eq 2 ] && [ -z "$out" ] && grep -q "^usage: vamor COMMAND" "$work/err" || fail "bare vamor: $out $(cat "$work/err")"
"$VAMOR" -V | grep -qx "vamor [0-9.]*" || fail "vamor -V: $("$VAMOR" -V)"
for c in backup restore list verify extract dos2win encrypt decrypt; do
  help=$("$VAMOR" "$c" --help) || fail "vamor $c --help failed"
  long=$(awk 'length > 80' <<<"$help")
  [ -z "$long" ] || fail "vamor $c --help has lines over 80 columns: $long"
  example=$(sed -n '/^examples\?:$/{n;p;q}' <<<"$help" | sed 's/^ *//')
  [ -n "$example" ] || fail "vamor $c --help gives no example"
done
[ "$("$VAMOR" decrypt "$("$VAMOR" encrypt Ledger)")" = Ledger ] || fail "the help's scramble example does not come back"
"$VAMOR" decrypt --help | grep -q "vamor decrypt $("$VAMOR" encrypt Ledger)" || fail "the decrypt example is not Ledger's"

# A first word that names no command: one line naming it, and the command
# it is nearest to when one is near; nothing on stdout, exit 2.
# arguments | the whole of stderr
unknown=(
  "lst foo|vamor: unknown command 'lst'; did you mean 'list'? (see vamor --help)"
  "verfy arc/ONE|vamor: unknown command 'verfy'; did you mean 'verify'? (see vamor --help)"
  "ecnrypt Ledger|vamor: unknown command 'ecnrypt'; did you mean 'encrypt'? (see vamor --help)"
  "LIST arc/ONE|vamor: unknown command 'LIST'; did you mean 'list'? (see vamor --help)"
  "dos2windows x|vamor: unknown command 'dos2windows'; did you mean 'dos2win'? (see vamor --help)"
  "restor arc/ONE tgt/x|vamor: unknown command 'restor'; did you mean 'restore'? (see vamor --help)"
  "xyzzy|vamor: unknown command 'xyzzy' (see vamor --help)"
)
for row in "${unknown[@]}"; do
  IFS='|' read -r args want <<<"$row"
  # shellcheck disable=SC2086
  out=$("$VAMOR" $args 2>"$work/err" </dev/null)
  got=$?
  [ "$got" -eq 2 ] || fail "vamor $args exited $got, not 2"
  [ -z "$out" ] || fail "vamor $args printed on stdout: $out"
  [ "$(cat "$work/err")" = "$want" ] || fail "vamor $args: '$(cat "$work/err")', not '$want'"
done

# The help points to what is installed: the manual vamor(1), never to a
# file of the source tree.
for c in "" backup restore list verify seal extract dos2win encrypt decrypt; do
  # shellcheck disable=SC2086
  help=$("$VAMOR" $c --help)
  grep -nE '(docs/|[A-Za-z_]+\.md\b)' <<<"$help" && fail "vamor $c --help names a file of the source tree"
done
"$VAMOR" list --help | tr -s ' \n' '  ' | grep -qF "(vamor(1) lists its keys)" || fail "list --help does not point to vamor(1) for the JSON keys"

finish refusals
