#!/usr/bin/env bash
# Every file that vamor moves into place reaches the disk first: in the
# trace of each road (strace -y: fsync, rename and their kin), the source of
# every rename was synced before it, and every folder renamed into was
# synced after its last rename. The roads: backup (new set, over a set, a
# folder), seal, restore of a file (new, over a file), restore --dir (a new
# folder, one with files, one with files and a subfolder), extract (a new folder, one with files, --force).
# Needs strace that can trace (skipped otherwise, status 77).
set -uo pipefail
export LANG=C.UTF-8 LC_ALL=C.UTF-8
if ! command -v strace >/dev/null || ! strace -f -qq -e trace=fsync -o /dev/null true 2>/dev/null; then
  echo "SKIP: strace cannot trace here"
  exit 77
fi
work="$(mktemp -d "${VAMOR_BUILD:-/tmp}/synced_moves.XXXXXX")"
trap 'rm -rf "$work"' EXIT
python3 - "$VAMOR" "$(cd "$work" && pwd -P)" <<'PY'
import os, re, shutil, subprocess, sys

vamor, work = sys.argv[1], sys.argv[2]
failures = []
# LeakSanitizer cannot run under ptrace; the sanitizer build checks leaks in the untraced tests.
traced_env = dict(os.environ, ASAN_OPTIONS=":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "detect_leaks=0"])))
def fail(message):
    print("FAIL: " + message)
    failures.append(message)

FD = r'(?:-?\d+|AT_FDCWD)(?:<([^>]*)>)?'
RENAME = re.compile(r'^\d+\s+rename\("((?:[^"\\]|\\.)*)", "((?:[^"\\]|\\.)*)"\) = 0')
RENAMEAT = re.compile(r'^\d+\s+renameat2?\(' + FD + r', "((?:[^"\\]|\\.)*)", ' + FD + r', "((?:[^"\\]|\\.)*)"(?:, [A-Z_|0-9]+)?\) = 0')
FSYNC = re.compile(r'^\d+\s+f(?:data)?sync\(\d+<([^>]*)>\) = 0')

def joined(dirpath, name, cwd):
    if name.startswith("/"):
        return os.path.normpath(name)
    return os.path.normpath(os.path.join(dirpath if dirpath else cwd, name))

def check(label, args, cwd, expect_into):
    """Runs vamor args under strace; the moves into expect_into synced as said."""
    trace = os.path.join(work, "trace")
    p = subprocess.run(["strace", "-f", "-qq", "-y", "-o", trace, "-e",
                        "trace=fsync,fdatasync,rename,renameat,renameat2", vamor] + args,
                       cwd=cwd, env=traced_env, stdin=subprocess.DEVNULL, capture_output=True, text=True)
    if p.returncode != 0:
        fail(f"{label}: exit {p.returncode}: {p.stderr!r}")
        return
    synced = set()         # every path synced so far
    last_into = {}         # folder -> index of the last rename into it
    synced_after = {}      # folder -> index of its last sync
    renames = 0
    into_target = 0
    for i, line in enumerate(open(trace)):
        m = FSYNC.match(line)
        if m:
            path = os.path.normpath(m.group(1))
            synced.add(path)
            synced_after[path] = i
            continue
        m = RENAME.match(line)
        if m:
            src, dst = joined(None, m.group(1), cwd), joined(None, m.group(2), cwd)
        else:
            m = RENAMEAT.match(line)
            if not m:
                continue
            src, dst = joined(m.group(1), m.group(2), cwd), joined(m.group(3), m.group(4), cwd)
        renames += 1
        if src not in synced:
            fail(f"{label}: {src} renamed to {dst} before it was synced")
        folder = os.path.dirname(dst)
        last_into[folder] = i
        if folder == os.path.normpath(expect_into):
            into_target += 1
    if into_target == 0:
        fail(f"{label}: the trace shows no rename into {expect_into} ({renames} renames)")
    for folder, at in last_into.items():
        if synced_after.get(folder, -1) < at:
            fail(f"{label}: {folder} was not synced after the last rename into it")

def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)

src = os.path.join(work, "src")
for i in range(3):
    write(os.path.join(src, f"part{i}.bin"), os.urandom(300000 + i))
write(os.path.join(work, "one.bin"), os.urandom(500000))
arc = os.path.join(work, "arc")
os.makedirs(arc)
SET, FOLDERSET = os.path.join(arc, "SET"), os.path.join(arc, "FOLDER")

def fresh_folder(name, with_files):
    d = os.path.join(work, name)
    shutil.rmtree(d, ignore_errors=True)
    if with_files:
        write(os.path.join(d, "part1.bin"), b"the user's part1")
        write(os.path.join(d, "mine.txt"), b"the user's file")
    return d

def fresh_file(name):
    path = os.path.join(work, name)
    write(path, b"the user's old file")
    return path

# (label, arguments, working folder, the folder moved into, made first)
cases = [
    ("backup of a file, a new set", ["backup", "-q", "--volume-size", "100", os.path.join(work, "one.bin"), SET], work, arc, None),
    ("backup over a set", ["backup", "-q", "-y", "--volume-size", "150", os.path.join(work, "one.bin"), SET], work, arc, None),
    ("backup of a folder, a relative set", ["backup", "-q", "--dir", "--volume-size", "200", src, "arc/FOLDER"], work, arc, None),
    ("seal", ["seal", "-q", "arc/NOSEAL"], work, arc,
     lambda: subprocess.run([vamor, "backup", "-q", "--no-manifest", os.path.join(work, "one.bin"), os.path.join(arc, "NOSEAL")], check=True)),
    ("restore of a file, new", ["restore", "-q", SET, os.path.join(work, "new.bin")], work, work, None),
    ("restore of a file over a file", ["restore", "-q", "-y", SET, "old.bin"], work, work, lambda: fresh_file("old.bin")),
    ("restore --dir into a new folder", ["restore", "-q", "--dir", FOLDERSET, os.path.join(work, "rnew")], work, work, lambda: fresh_folder("rnew", False)),
    # A folder of files alone is swapped whole with the staging folder beside it.
    ("restore --dir into a folder with files", ["restore", "-q", "-y", "--dir", FOLDERSET, os.path.join(work, "rold")], work,
     work, lambda: fresh_folder("rold", True)),
    ("restore --dir into a folder with files and a subfolder", ["restore", "-q", "-y", "--dir", FOLDERSET, os.path.join(work, "rsub")],
     work, os.path.join(work, "rsub"), lambda: (fresh_folder("rsub", True), os.makedirs(os.path.join(work, "rsub", "keep")))),
    # The staging folder beside a new folder becomes it, in one rename.
    ("extract into a new folder", ["extract", "-q", FOLDERSET, os.path.join(work, "xnew")], work, work,
     lambda: fresh_folder("xnew", False)),
    ("extract into a folder with other files", ["extract", "-q", FOLDERSET, "xold"], work, os.path.join(work, "xold"),
     lambda: (fresh_folder("xold", True), os.remove(os.path.join(work, "xold", "part1.bin")))),
    ("extract --force over a file", ["extract", "-q", "--force", FOLDERSET, os.path.join(work, "xforce")], work,
     os.path.join(work, "xforce"), lambda: fresh_folder("xforce", True)),
    ("extract of a single file", ["extract", "-q", SET, os.path.join(work, "xfile.bin")], work, work, None),
]
for label, args, cwd, into, before in cases:
    if before:
        before()
    check(label, args, cwd, into)
sys.exit(1 if failures else 0)
PY
status=$?
[ $status -eq 0 ] && echo "synced_moves: all cases passed"
exit $status
