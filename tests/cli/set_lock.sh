#!/usr/bin/env bash
# One writer per set. A backup is stopped (SIGSTOP) while it writes the set;
# meanwhile a second writer (backup, seal, protect, repair) is refused at once, exit 1, with
# one line naming the first one's pid, and every reader (list, verify,
# restore, extract) with --no-wait likewise; a reader without --no-wait
# waits, and once the writer goes on and ends it reads the new set whole. A
# reader stopped while it reads keeps a writer out the same way. A lock
# file left by a run that was killed keeps nobody out, and no run leaves
# one behind.
set -uo pipefail
export LANG=C.UTF-8 LC_ALL=C.UTF-8
work="$(mktemp -d "${VAMOR_BUILD:-/tmp}/set_lock.XXXXXX")"
trap 'rm -rf "$work"' EXIT
python3 - "$VAMOR" "$work" <<'PY'
import fcntl, glob, os, signal, subprocess, sys, time

vamor, work = sys.argv[1], sys.argv[2]
failures = []
def fail(message):
    print("FAIL: " + message)
    failures.append(message)

def run(args, timeout=60):
    started = time.time()
    p = subprocess.run([vamor] + args, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=timeout)
    return p, time.time() - started

arc = os.path.join(work, "arc")
os.makedirs(arc)
base = os.path.join(arc, "SET")
lock = os.path.join(arc, ".SET.lock")
old_src = os.path.join(work, "old.txt")
with open(old_src, "w") as f:
    f.write("the old set's file\n" * 4000)
new_src = os.path.join(work, "new.bin")
with open(new_src, "wb") as f:
    f.write(os.urandom(24 << 20))
subprocess.run([vamor, "backup", "-q", "--volume-size", "20", old_src, base], check=True)

def stopped_run(args, point, label):
    """Starts vamor with args, stops it once point() holds; the process."""
    p = subprocess.Popen([vamor] + args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True)
    deadline = time.time() + 60
    while not point():
        if p.poll() is not None or time.time() > deadline:
            fail(f"{label}: ended before it could be stopped: {p.stderr.read()!r}")
            p.kill()
            p.wait()
            return None
        time.sleep(0.001)
    os.kill(p.pid, signal.SIGSTOP)
    return p

def refused(label, args, pid, doing):
    p, took = run(args)
    want = f"'{base}' is being {doing} by another vamor (pid {pid})"
    lines = [l for l in p.stderr.splitlines() if l.strip()]
    if p.returncode != 1:
        fail(f"{label}: exit {p.returncode}, want 1: {p.stderr!r}")
    if len(lines) != 1 or want not in lines[0]:
        fail(f"{label}: want one line with {want!r}: {p.stderr!r}")
    if took > 5:
        fail(f"{label}: took {took:.1f}s; a refusal comes at once")

# 1. A writer in the middle of its run.
writer = stopped_run(["backup", "-q", "--yes", "--volume-size", "32", new_src, base],
                     lambda: glob.glob(os.path.join(arc, ".vamor-backup-*", "SET.003")), "writer")
if writer:
    out = os.path.join(work, "out")
    for label, args in [
        ("a second backup", ["backup", "-q", "--yes", old_src, base]),
        ("seal", ["seal", "-q", base]),
        ("protect", ["protect", "-q", base]),
        ("repair", ["repair", "-q", base]),
        ("list --no-wait", ["list", "--no-wait", "-q", base]),
        ("verify --no-wait", ["verify", "--no-wait", "-q", base]),
        ("restore --no-wait", ["restore", "--no-wait", "-q", "--yes", base, os.path.join(work, "restored")]),
        ("extract --no-wait", ["extract", "--no-wait", "-q", base, out]),
    ]:
        refused(label + " during a backup", args, writer.pid, "written")
    if os.path.exists(out) or os.path.exists(os.path.join(work, "restored")):
        fail("a refused reader wrote its target")
    # A reader without --no-wait waits for the writer.
    reader = subprocess.Popen([vamor, "verify", "-q", base], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True)
    time.sleep(1.5)
    if reader.poll() is not None:
        fail(f"verify during a backup did not wait: exit {reader.returncode}: {reader.stderr.read()!r}")
    os.kill(writer.pid, signal.SIGCONT)
    writer.wait(timeout=120)
    if writer.returncode != 0:
        fail(f"the stopped backup: exit {writer.returncode}: {writer.stderr.read()!r}")
    out_text, err_text = reader.communicate(timeout=120)
    if reader.returncode != 0:
        fail(f"the waiting verify: exit {reader.returncode}: {err_text!r}")
    if f"'{base}' is being written by another vamor (pid {writer.pid}); waiting" not in err_text:
        fail(f"the waiting verify did not say whom it waited for: {err_text!r}")
    restored = os.path.join(work, "restored")
    p, _ = run(["restore", "-q", base, restored])
    if p.returncode != 0 or open(restored, "rb").read() != open(new_src, "rb").read():
        fail(f"the set after the backup is not the new file whole: {p.stderr!r}")
    if os.path.exists(lock):
        fail("the lock file stayed after the runs ended")

# 2. A reader in the middle of its run keeps a writer out.
def lock_held():
    """Whether some run holds the lock file (an exclusive lock cannot be had)."""
    try:
        fd = os.open(lock, os.O_RDONLY)
    except FileNotFoundError:
        return False
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        fcntl.flock(fd, fcntl.LOCK_UN)
        return False
    except BlockingIOError:
        return True
    finally:
        os.close(fd)

def lock_held_with_pid():
    """Held, and the holder has written its pid (it does so just after it has the lock)."""
    if not lock_held():
        return False
    try:
        return open(lock).read().strip() != ""
    except FileNotFoundError:
        return False

reader = stopped_run(["verify", "-q", "--threads", "1", base], lock_held_with_pid, "reader")
if reader:
    refused("a backup during a verify", ["backup", "-q", "--yes", old_src, base], reader.pid, "read")
    # Another reader shares the lock.
    p, _ = run(["list", "--no-wait", "-q", base])
    if p.returncode != 0:
        fail(f"list during a verify: exit {p.returncode}: {p.stderr!r}")
    os.kill(reader.pid, signal.SIGCONT)
    reader.wait(timeout=120)
    if reader.returncode != 0:
        fail(f"the stopped verify: exit {reader.returncode}: {reader.stderr.read()!r}")
    if os.path.exists(lock):
        fail("the lock file stayed after the reader ended")

# 3. A lock file left by a killed run holds nothing; the next run removes it.
with open(lock, "w") as f:
    f.write("999999\n")
p, _ = run(["backup", "-q", "--yes", old_src, base])
if p.returncode != 0:
    fail(f"backup over a dead run's lock file: exit {p.returncode}: {p.stderr!r}")
if os.path.exists(lock):
    fail("the dead run's lock file stayed")
p, _ = run(["verify", "-q", base])
if p.returncode != 0:
    fail(f"verify after it: exit {p.returncode}: {p.stderr!r}")
hidden = [n for n in os.listdir(arc) if n.startswith(".")]
if hidden:
    fail(f"hidden files left beside the set: {hidden}")
sys.exit(1 if failures else 0)
PY
status=$?
[ $status -eq 0 ] && echo "set_lock: all cases passed"
exit $status
