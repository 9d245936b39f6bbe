#!/usr/bin/env bash
# SIGINT, SIGTERM and SIGHUP at three chosen points: a backup after its
# first volume (over an older set), a restore --dir while it unpacks (over a
# folder with files), an extraction while it writes a file (into a new
# folder and into one with files). Each time vamor ends by the signal
# (status 128 + its number in a shell) and leaves what was there before
# byte for byte, none of its own temporaries, staging or part-written files.
# And an extraction whose set changes after it was read: it ends with 1
# and, again, the folder as it was.
set -uo pipefail
export LANG=C.UTF-8 LC_ALL=C.UTF-8
work="$(mktemp -d "${VAMOR_BUILD:-/tmp}/interrupt.XXXXXX")"
trap 'rm -rf "$work"' EXIT
python3 - "$VAMOR" "$work" <<'PY'
import glob, hashlib, os, shutil, signal, subprocess, sys, time

vamor, work = sys.argv[1], sys.argv[2]
failures = []
def fail(message):
    print("FAIL: " + message)
    failures.append(message)

def tree(path):
    """Every entry below path with the bytes of its files."""
    out = {}
    for root, dirs, files in os.walk(path):
        for d in dirs:
            out[os.path.relpath(os.path.join(root, d), path)] = "dir"
        for f in files:
            p = os.path.join(root, f)
            out[os.path.relpath(p, path)] = hashlib.sha256(open(p, "rb").read()).hexdigest()
    return out

def fresh(name):
    case = os.path.join(work, name)
    shutil.rmtree(case, ignore_errors=True)
    os.makedirs(os.path.join(case, "tmp"))
    env = dict(os.environ, TMPDIR=os.path.join(case, "tmp"))
    return case, env

def interrupt(label, command, env, point, sig):
    """Runs command, stops it once point() holds, sends sig; the process."""
    p = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE)
    deadline = time.time() + 60
    while not point():
        if p.poll() is not None or time.time() > deadline:
            fail(f"{label}: ended before the point was reached: {p.stderr.read()!r}")
            p.kill()
            p.wait()
            return None
        time.sleep(0.0005)
    os.kill(p.pid, signal.SIGSTOP)
    os.kill(p.pid, sig)
    os.kill(p.pid, signal.SIGCONT)
    p.wait(timeout=60)
    err = p.stderr.read().decode()
    if p.returncode != -sig:
        fail(f"{label}: ended with {p.returncode}, not by the signal (status {128 + sig}): {err!r}")
    if "interrupted" not in err:
        fail(f"{label}: no word of the interrupt: {err!r}")
    return p

def random_file(path, size):
    with open(path, "wb") as f:
        f.write(os.urandom(size))

def no_leftovers(label, *dirs):
    for d in dirs:
        left = [n for n in os.listdir(d) if "vamor-" in n]
        if left:
            fail(f"{label}: left in {d}: {left}")

signals = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP]

# 1. Backup, after the first volume of the new set: the old set stays.
for sig in signals:
    for mode in ("file", "dir"):
        label = f"backup --{mode} {sig.name}"
        case, env = fresh(f"backup-{mode}-{sig.name}")
        src = os.path.join(case, "src")
        os.makedirs(src)
        random_file(os.path.join(src, "big.bin"), 24 << 20)
        arc = os.path.join(case, "arc")
        os.makedirs(arc)
        with open(os.path.join(case, "old.txt"), "w") as f:
            f.write("the old set's file\n" * 3000)
        subprocess.run([vamor, "backup", "--volume-size", "20", os.path.join(case, "old.txt"), os.path.join(arc, "SET")],
                       env=env, check=True, stderr=subprocess.DEVNULL)
        before = tree(arc)
        source = src if mode == "dir" else os.path.join(src, "big.bin")
        command = [vamor, "backup", "--yes", "--volume-size", "32"] + (["--dir"] if mode == "dir" else []) + \
                  [source, os.path.join(arc, "SET")]
        point = lambda: glob.glob(os.path.join(arc, ".vamor-backup-*", "SET.001"))
        if interrupt(label, command, env, point, sig):
            if tree(arc) != before:
                fail(f"{label}: the old set changed: {sorted(tree(arc))[:6]}")
            no_leftovers(label, arc, env["TMPDIR"])

# 2. Restore --dir, while it unpacks: the folder keeps its old files.
case, env = fresh("restore-set")
src = os.path.join(case, "src")
os.makedirs(src)
for i in range(6):
    random_file(os.path.join(src, f"part{i}.bin"), 16 << 20)
subprocess.run([vamor, "backup", "--dir", src, os.path.join(case, "SET")], env=env, check=True,
               stderr=subprocess.DEVNULL)
for sig in signals:
    label = f"restore --dir {sig.name}"
    target = os.path.join(case, "target")
    shutil.rmtree(target, ignore_errors=True)
    os.makedirs(os.path.join(target, "sub"))
    for name in ("part1.bin", "mine.txt"):
        with open(os.path.join(target, name), "w") as f:
            f.write("the user's " + name)
    before = tree(target)
    point = lambda: any(os.path.getsize(p) > 0 for p in glob.glob(os.path.join(target, ".vamor-restore-*", "*")))
    if interrupt(label, [vamor, "restore", "--dir", "--yes", os.path.join(case, "SET"), target], env, point, sig):
        if tree(target) != before:
            fail(f"{label}: the target changed: {sorted(tree(target))}")
        no_leftovers(label, target, case, env["TMPDIR"])

# 3. Extract, while a file is written into its staging (beside a new
# folder, inside one that exists): the folder stays as it was.
for sig in signals:
    for existing in (False, True):
        label = f"extract {sig.name} into {'a folder with files' if existing else 'a new folder'}"
        out = os.path.join(case, "out")
        shutil.rmtree(out, ignore_errors=True)
        if existing:
            os.makedirs(out)
            with open(os.path.join(out, "mine.txt"), "w") as f:
                f.write("the user's file")
        before = tree(out) if existing else None
        staging = os.path.join(out if existing else case, ".vamor-extract-*", "*")
        point = lambda: any(os.path.getsize(p) > 0 for p in glob.glob(staging))
        if interrupt(label, [vamor, "extract", os.path.join(case, "SET"), out], env, point, sig):
            if existing and tree(out) != before:
                fail(f"{label}: the folder changed: {sorted(tree(out))}")
            if not existing and os.path.exists(out):
                fail(f"{label}: the new folder was made: {os.listdir(out)}")
            no_leftovers(label, case, env["TMPDIR"], *([out] if existing else []))

# 4. A volume changed after the extraction read it (the volumes matched
# the manifest when it began, every member read back whole): nothing moves
# into the folder.
label = "extract of a set changed while it is read"
changed = os.path.join(case, "changed")
os.makedirs(changed)
for v in glob.glob(os.path.join(case, "SET.*")):
    shutil.copy(v, changed)
out = os.path.join(case, "out")
shutil.rmtree(out, ignore_errors=True)
p = subprocess.Popen([vamor, "extract", os.path.join(changed, "SET"), out], env=env, stdin=subprocess.DEVNULL,
                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
deadline = time.time() + 60
while not any(os.path.getsize(f) > 0 for f in glob.glob(os.path.join(case, ".vamor-extract-*", "*"))):
    if p.poll() is not None or time.time() > deadline:
        fail(f"{label}: ended before a file was staged")
        break
    time.sleep(0.0005)
os.kill(p.pid, signal.SIGSTOP)
with open(os.path.join(changed, "SET.VXC"), "r+b") as f:
    f.seek(300)
    b = f.read(1)[0]
    f.seek(300)
    f.write(bytes([b ^ 0x04]))
os.kill(p.pid, signal.SIGCONT)
p.wait(timeout=120)
err = p.stderr.read().decode()
if p.returncode != 1:
    fail(f"{label}: exit {p.returncode}, want 1: {err!r}")
if "SET.VXC: checksum mismatch" not in err or "nothing written into" not in err:
    fail(f"{label}: the changed volume or the refusal not named: {err!r}")
if os.path.exists(out):
    fail(f"{label}: the folder was made: {os.listdir(out)}")
no_leftovers(label, case, env["TMPDIR"])

sys.exit(1 if failures else 0)
PY
status=$?
[ $status -eq 0 ] && echo "interrupt: all cases passed"
exit $status
