#!/usr/bin/env bash
# What a killed run leaves in the temporary folder: the spool of standard
# input (backup -), the stream of a restore to standard output (restore
# SET -), the copy of a set on removable disks (--span), the repaired copy a
# restore or an extraction of a damaged set reads from. Each road is killed
# there; the next vamor command, whatever it is, removes exactly the dead
# run's names and says so in one line, and leaves alone a live run's, a
# dead run's of another user, and names vamor did not make.
set -uo pipefail
export LANG=C.UTF-8 LC_ALL=C.UTF-8
work="$(mktemp -d "${VAMOR_BUILD:-/tmp}/temp_leftovers.XXXXXX")"
trap 'rm -rf "$work"' EXIT
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"
python3 - "$VAMOR" "$work" <<'PY'
import os, shutil, signal, subprocess, sys, time

vamor, work = sys.argv[1], sys.argv[2]
temp = os.environ["TMPDIR"]
failures = []
def fail(message):
    print("FAIL: " + message)
    failures.append(message)

def run(*args, env=None, stdin=subprocess.DEVNULL):
    return subprocess.run([vamor] + list(args), env=env, stdin=stdin, capture_output=True)

def names():
    return set(os.listdir(temp))

data = os.urandom(200000)
with open(os.path.join(work, "data.bin"), "wb") as f:
    f.write(data)
sets = os.path.join(work, "sets")
os.makedirs(sets)
assert run("backup", "-q", "--volume-size", "60", os.path.join(work, "data.bin"), os.path.join(sets, "S")).returncode == 0
# A damaged set of a folder's files that its recovery files can repair.
os.makedirs(os.path.join(work, "folder"))
for i in range(3):
    with open(os.path.join(work, "folder", f"part{i}"), "wb") as f:
        f.write(os.urandom(50000))
damaged = os.path.join(work, "damaged")
os.makedirs(damaged)
assert run("backup", "-q", "--dir", "--volume-size", "60", os.path.join(work, "folder"), os.path.join(damaged, "S")).returncode == 0
assert run("protect", "-q", "--recovery", "30%", "--slice-size", "512", os.path.join(damaged, "S")).returncode == 0
with open(os.path.join(damaged, "S.001"), "r+b") as f:
    f.seek(1000)
    f.write(b"\0" * 512)
assert names() == set(), names()

def killed_at(step, args, stdin=subprocess.DEVNULL):
    env = dict(os.environ, VAMOR_TEST_KILL_AT=step)
    return subprocess.run([vamor] + args, env=env, stdin=stdin, capture_output=True).returncode == -signal.SIGKILL

def killed_at_prompt(args):
    """Killed once it asks for the first disk."""
    p = subprocess.Popen([vamor] + args, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    said = b""
    while b"insert disk 1" not in said:
        line = p.stderr.readline()
        if not line:
            break
        said += line
    p.kill()
    p.wait()
    return b"insert disk 1" in said

out = os.path.join(work, "out")
os.makedirs(out)
with open(os.path.join(out, "mine.txt"), "w") as f:
    f.write("the user's own file")
with open(os.path.join(work, "data.bin"), "rb") as source:
    roads = [
        ("backup of standard input", "vamor-stdin-",
         lambda: killed_at("staged", ["backup", "-q", "--volume-size", "60", "-", os.path.join(work, "stdin", "S")],
                           stdin=source)),
        ("restore to standard output", "vamor-restore-",
         lambda: killed_at("staged", ["restore", "-q", os.path.join(sets, "S"), "-"])),
        ("backup onto removable disks", "vamor-span-",
         lambda: killed_at_prompt(["backup", "-q", "--span", os.path.join(work, "drive"), os.path.join(work, "data.bin"),
                                   "S"])),
        ("restore of a damaged set, repaired in a copy", "vamor-repair-",
         lambda: killed_at("staged", ["restore", "-q", "-y", "--dir", os.path.join(damaged, "S"), out])),
        ("extraction from a damaged set, repaired in a copy", "vamor-repair-",
         lambda: killed_at("staged", ["extract", "-q", "--force", os.path.join(damaged, "S"), out])),
    ]
    os.makedirs(os.path.join(work, "stdin"))
    os.makedirs(os.path.join(work, "drive"))
    for label, prefix, kill in roads:
        # What others hold in the temporary folder: a live run's spool (a
        # backup of standard input that waits for the end of its input), a
        # dead run's name of another user, names vamor did not make.
        live = subprocess.Popen([vamor, "backup", "-q", "-", os.path.join(work, "live", "S")], stdin=subprocess.PIPE,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        live.stdin.write(b"x" * 1000)
        live.stdin.flush()
        os.makedirs(os.path.join(work, "live"), exist_ok=True)
        for _ in range(100):
            if any(n.startswith("vamor-stdin-") for n in names()):
                break
            time.sleep(0.05)
        foreign = {"vamor-notes.txt", "vamor-span-123-456-AbC.txt", "other-2147483646-5-AAAAAA"}
        for n in foreign:
            open(os.path.join(temp, n), "w").write("not vamor's")
        if os.geteuid() == 0:
            theirs = os.path.join(temp, "vamor-span-2147483646-5-BBBBBB")
            os.mkdir(theirs)
            os.chown(theirs, 65534, 65534)
            foreign.add(os.path.basename(theirs))
        before = names()
        if not kill():
            fail(f"{label}: the run was not killed where it should be")
        left = names() - before
        if not any(n.startswith(prefix) for n in left):
            fail(f"{label}: the killed run left no {prefix}* in the temporary folder: {sorted(left)}")
        p = run("list", os.path.join(sets, "S"))
        now = names()
        if now != before:
            fail(f"{label}: after the next command the temporary folder holds {sorted(now)}, want {sorted(before)}")
        err = p.stderr.decode(errors="replace")
        said = [l for l in err.splitlines() if "removed what interrupted vamor runs" in l]
        if len(said) != 1 or f"left in '{temp}': {len(left)} temporary name" not in said[0].replace("names", "name"):
            fail(f"{label}: the next command does not say in one line what it removed ({sorted(left)}): {err!r}")
        live.stdin.close()
        live.wait()
        for n in foreign:
            path = os.path.join(temp, n)
            shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
        if names():
            fail(f"{label}: a finished run left {sorted(names())}")
            for n in names():
                shutil.rmtree(os.path.join(temp, n), ignore_errors=True)
        print(f"{label}: removed {sorted(left)}")
sys.exit(1 if failures else 0)
PY
status=$?
[ $status -eq 0 ] && echo "temp_leftovers: all roads passed"
exit $status
