#!/usr/bin/env bash
# What vamor says when a signal comes, held to what it left. strace injects
# the signal at a chosen system call of the run: before the new state is in
# place (the staging folder made, the manifest written in staging, the
# temporary file made), where vamor must say that what it made is removed
# and leave the old state byte for byte; and while the new state moves into
# place (a rename, the staging folder's removal), where it must say that
# the new state is in place and leave exactly that. Either way vamor ends
# by the signal and leaves nothing of its own. Needs strace that can
# inject (skipped otherwise, status 77).
set -uo pipefail
export LANG=C.UTF-8 LC_ALL=C.UTF-8
if ! command -v strace >/dev/null ||
  ! strace -f -qq -o /dev/null -e inject=getpid:retval=1 true 2>/dev/null; then
  echo "SKIP: strace cannot inject here"
  exit 77
fi
work="$(mktemp -d "${VAMOR_BUILD:-/tmp}/interrupt_messages.XXXXXX")"
trap 'rm -rf "$work"' EXIT
python3 - "$VAMOR" "$(cd "$work" && pwd -P)" <<'PY'
import hashlib, os, shutil, signal, subprocess, sys

vamor, work = sys.argv[1], sys.argv[2]
failures = []
# LeakSanitizer cannot run under ptrace; the sanitizer build checks leaks in the untraced tests.
traced_env = dict(os.environ, ASAN_OPTIONS=":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "detect_leaks=0"])))
def fail(message):
    print("FAIL: " + message)
    failures.append(message)

def tree(path):
    out = {}
    if not os.path.exists(path):
        return None
    if os.path.isfile(path):
        return hashlib.sha256(open(path, "rb").read()).hexdigest()
    for root, dirs, files in os.walk(path):
        for d in dirs:
            out[os.path.relpath(os.path.join(root, d), path)] = "dir"
        for f in files:
            p = os.path.join(root, f)
            out[os.path.relpath(p, path)] = hashlib.sha256(open(p, "rb").read()).hexdigest()
    return out

def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)

def vamor_ok(*args):
    subprocess.run([vamor] + list(args), check=True, stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

REMOVED = "interrupted; what this run made is removed"
IN_PLACE = "was in place; it stays"

src = os.path.join(work, "src")
for i in range(3):
    write(os.path.join(src, f"part{i}.bin"), os.urandom(200000 + i))
new_file = os.path.join(work, "new.bin")
write(new_file, os.urandom(400000))
old_file = os.path.join(work, "old.txt")
write(old_file, b"the old set's file\n" * 3000)
sets = os.path.join(work, "sets")
os.makedirs(sets)
FILESET, FOLDERSET = os.path.join(sets, "FILE"), os.path.join(sets, "FOLDER")
vamor_ok("backup", "-q", "--volume-size", "100", new_file, FILESET)
vamor_ok("backup", "-q", "--dir", "--volume-size", "100", src, FOLDERSET)

def restored_set(base):
    """What the set at base holds, restored to a file of its own."""
    out = os.path.join(work, "check.bin")
    if os.path.exists(out):
        os.remove(out)
    p = subprocess.run([vamor, "restore", "-q", base, out], stdin=subprocess.DEVNULL, capture_output=True)
    return tree(out) if p.returncode == 0 else None

# Each place: (make the old state, the command, what the old state is, what the new one is)
def backup_place():
    arc = os.path.join(work, "arc")
    shutil.rmtree(arc, ignore_errors=True)
    os.makedirs(arc)
    vamor_ok("backup", "-q", "--volume-size", "20", old_file, os.path.join(arc, "SET"))
    return arc, ["backup", "-q", "-y", "--volume-size", "100", new_file, os.path.join(arc, "SET")]

def restore_file_place():
    target = os.path.join(work, "target.bin")
    write(target, b"the user's old file")
    return target, ["restore", "-q", "-y", FILESET, target]

def restore_dir_place():
    target = os.path.join(work, "tdir")
    shutil.rmtree(target, ignore_errors=True)
    write(os.path.join(target, "part1.bin"), b"the user's part1")
    write(os.path.join(target, "mine.txt"), b"the user's file")
    return target, ["restore", "-q", "-y", "--dir", FOLDERSET, target]

def extract_place():
    target = os.path.join(work, "xdir")
    shutil.rmtree(target, ignore_errors=True)
    return target, ["extract", "-q", FOLDERSET, target]

places = {
    "backup over a set": (backup_place, lambda arc: restored_set(os.path.join(arc, "SET")) == tree(new_file)),
    "restore of a file over a file": (restore_file_place, lambda t: tree(t) == tree(new_file)),
    "restore --dir into a folder with files": (restore_dir_place, lambda t: tree(t) == tree(src)),
    "extract into a new folder": (extract_place, lambda t: tree(t) == tree(src)),
}

# (place, the system call the signal comes at, its count, the signal, the state that must follow)
cases = [
    ("backup over a set", "mkdir", 1, signal.SIGINT, "old"),
    ("backup over a set", "rename", 1, signal.SIGTERM, "old"),    # the manifest, in staging
    ("backup over a set", "renameat2", 3, signal.SIGHUP, "new"),  # a volume into place (after the record and the old one aside)
    ("backup over a set", "rmdir", 1, signal.SIGINT, "new"),      # the staging folder, once all is in place
    ("restore of a file over a file", "fchmod", 1, signal.SIGTERM, "old"),
    ("restore of a file over a file", "rename", 1, signal.SIGINT, "new"),
    ("restore --dir into a folder with files", "mkdir", 1, signal.SIGHUP, "old"),
    ("restore --dir into a folder with files", "renameat2", 1, signal.SIGTERM, "new"),  # the folders swapped
    ("extract into a new folder", "mkdir", 1, signal.SIGINT, "old"),
    ("extract into a new folder", "renameat2", 1, signal.SIGHUP, "new"),
]
for place, call, when, sig, state in cases:
    label = f"{place}, {sig.name} at {call} #{when}"
    make, is_new = places[place]
    target, command = make()
    before = tree(target)
    p = subprocess.run(["strace", "-f", "-qq", "-o", "/dev/null", "-e", f"inject={call}:signal={sig.name}:when={when}",
                        vamor] + command, env=traced_env, stdin=subprocess.DEVNULL, capture_output=True, text=True)
    if p.returncode != -sig:
        fail(f"{label}: ended with {p.returncode}, not by the signal: {p.stderr!r}")
    if state == "old":
        if REMOVED not in p.stderr or IN_PLACE in p.stderr:
            fail(f"{label}: want {REMOVED!r}: {p.stderr!r}")
        if tree(target) != before:
            fail(f"{label}: the old state changed")
    else:
        if IN_PLACE not in p.stderr or REMOVED in p.stderr:
            fail(f"{label}: want {IN_PLACE!r}: {p.stderr!r}")
        if not is_new(target):
            fail(f"{label}: the new state is not whole in place")
    folder = target if os.path.isdir(target) else os.path.dirname(target)
    for d in {folder, os.path.dirname(target)}:
        if os.path.isdir(d):
            left = [n for n in os.listdir(d) if "vamor-" in n or n.endswith(".lock")]
            if left:
                fail(f"{label}: left in {d}: {left}")
sys.exit(1 if failures else 0)
PY
status=$?
[ $status -eq 0 ] && echo "interrupt_messages: all cases passed"
exit $status
