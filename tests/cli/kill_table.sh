#!/usr/bin/env bash
# The kill table: each road that replaces what the user has (backup over a
# set, restore --dir into a folder with files, restore of a file over a
# file, extract --force into a folder with files, repair of a set, protect
# of a set with or without recovery files and manifest) is killed with SIGKILL at
# each named step (the test hook VAMOR_TEST_KILL_AT) and after a few random
# delays; then the next vamor command on that set or folder runs, and the
# set, folder or file must equal the old one or the new one byte for byte,
# with nothing hidden left behind; several readers at once at such a place
# all read it whole.
set -uo pipefail
export LANG=C.UTF-8 LC_ALL=C.UTF-8
work="$(mktemp -d "${VAMOR_BUILD:-/tmp}/kill_table.XXXXXX")"
trap 'rm -rf "$work"' EXIT
python3 - "$VAMOR" "$work" <<'PY'
import os, random, shutil, signal, subprocess, sys, time

vamor, work = sys.argv[1], sys.argv[2]
failures = []
def fail(message):
    print("FAIL: " + message)
    failures.append(message)

def run(*args, env=None):
    return subprocess.run([vamor] + list(args), env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True)

def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)

def snapshot(folder):
    """Every entry of a folder (files only; a subfolder as a marker); None when there is none."""
    if not os.path.isdir(folder):
        return None
    state = {}
    for name in os.listdir(folder):
        p = os.path.join(folder, name)
        state[name] = "<folder>" if os.path.isdir(p) and not os.path.islink(p) else open(p, "rb").read()
    return state

rng = random.Random(7)
src_old, src_new = os.path.join(work, "old"), os.path.join(work, "new")
for i in range(4):
    write(os.path.join(src_old, f"part{i}"), rng.randbytes(40000 + i))
for i in range(6):
    write(os.path.join(src_new, f"part{i}"), rng.randbytes(60000 + i))
write(os.path.join(work, "old.bin"), rng.randbytes(300000))
write(os.path.join(work, "new.bin"), rng.randbytes(500000))
sets = os.path.join(work, "sets")
os.makedirs(sets)
assert run("backup", "-q", "--dir", "--volume-size", "60", src_new, os.path.join(sets, "NEWDIR")).returncode == 0
assert run("backup", "-q", "--volume-size", "100", os.path.join(work, "new.bin"), os.path.join(sets, "NEWFILE")).returncode == 0

# A set with recovery files, and another set whose volume stands in for one
# of its own in the repair's damage.
protected = os.path.join(work, "protected")
os.makedirs(protected)
assert run("backup", "-q", "--volume-size", "70", os.path.join(work, "old.bin"), os.path.join(protected, "S")).returncode == 0
assert run("protect", "-q", "--recovery", "60%", "--slice-size", "512", os.path.join(protected, "S")).returncode == 0
foreign = os.path.join(work, "foreign")
os.makedirs(foreign)
assert run("backup", "-q", "--volume-size", "70", os.path.join(work, "new.bin"), os.path.join(foreign, "S")).returncode == 0

def copy_set(place, source, skip=()):
    for name in os.listdir(source):
        if name not in skip:
            shutil.copyfile(os.path.join(source, name), os.path.join(place, name))

# A flipped byte in one volume, another set's volume in place of a second.
def repair_setup(place):
    copy_set(place, protected)
    with open(os.path.join(place, "S.001"), "r+b") as f:
        f.seek(3000)
        b = f.read(1)
        f.seek(3000)
        f.write(bytes([b[0] ^ 0xFF]))
    shutil.copyfile(os.path.join(foreign, "S.002"), os.path.join(place, "S.002"))
# Recovery files of an earlier protect, to be replaced by others.
def protect_setup(place):
    copy_set(place, protected)
# A set without a manifest: sealed first, the manifest coming in with the rest.
def protect_unsealed_setup(place):
    copy_set(place, protected, skip=[n for n in os.listdir(protected) if n.endswith(".par2") or n == "S.SHA256"])

# Each road: how its place is made afresh, the command that replaces, the
# next command on the place, the folder whose entries are compared.
def backup_setup(place):
    assert run("backup", "-q", "--volume-size", "70", os.path.join(work, "old.bin"), os.path.join(place, "S")).returncode == 0
def folder_setup(place):
    for i in range(4):
        write(os.path.join(place, f"part{i}"), b"the user's old part %d" % i)
    write(os.path.join(place, "mine.txt"), b"the user's own file")
def folder_with_subfolder_setup(place):
    folder_setup(place)
    write(os.path.join(place, "kept", "inside"), b"a subfolder's file")
def no_folder_setup(place):
    os.rmdir(place)
def file_setup(place):
    write(os.path.join(place, "books.dat"), b"the user's old books")

scratch_set = os.path.join(work, "scratch", "SET")
os.makedirs(os.path.dirname(scratch_set), exist_ok=True)
roads = {
    "backup over a set": (backup_setup,
        lambda p: ["backup", "-q", "-y", "--volume-size", "100", os.path.join(work, "new.bin"), os.path.join(p, "S")],
        lambda p: ["list", os.path.join(p, "S")],
        ["staged", "journaled", "move:1", "move:4", "move:9", "moved", "unjournaled"]),
    # A folder of files alone is swapped whole with its staging folder.
    "restore --dir into a folder with files": (folder_setup,
        lambda p: ["restore", "-q", "-y", "--dir", os.path.join(sets, "NEWDIR"), p],
        lambda p: ["backup", "-q", "-y", "--dir", p, scratch_set],
        ["staged", "exchanged"]),
    # With a subfolder (which stays), the files move under the record.
    "restore --dir into a folder with files and a subfolder": (folder_with_subfolder_setup,
        lambda p: ["restore", "-q", "-y", "--dir", os.path.join(sets, "NEWDIR"), p],
        lambda p: ["backup", "-q", "-y", "--dir", "--flat", p, scratch_set],
        ["staged", "journaled", "move:1", "move:3", "move:8", "moved", "unjournaled"]),
    "restore of a file over a file": (file_setup,
        lambda p: ["restore", "-q", "-y", os.path.join(sets, "NEWFILE"), os.path.join(p, "books.dat")],
        lambda p: ["restore", "-q", "-n", os.path.join(sets, "NEWFILE"), os.path.join(p, "books.dat")],
        ["staged", "placed"]),
    "extract --force into a folder with files": (folder_setup,
        lambda p: ["extract", "-q", "--force", os.path.join(sets, "NEWDIR"), p],
        lambda p: ["backup", "-q", "-y", "--dir", p, scratch_set],
        ["staged", "journaled", "move:1", "move:5", "moved", "unjournaled"]),
    # The rebuilt volumes in, the damaged one gone, another set's kept.
    "repair of a damaged set": (repair_setup,
        lambda p: ["repair", "-q", os.path.join(p, "S")],
        lambda p: ["verify", "-q", os.path.join(p, "S")],
        ["staged", "journaled", "move:1", "move:2", "move:3", "move:5", "moved", "unjournaled"]),
    "protect over recovery files": (protect_setup,
        lambda p: ["protect", "-q", "--recovery", "20%", "--slice-size", "1024", "--recovery-size", "40000", os.path.join(p, "S")],
        lambda p: ["list", os.path.join(p, "S")],
        ["staged", "journaled", "move:1", "move:2", "move:4", "moved", "unjournaled"]),
    "protect of a set without a manifest": (protect_unsealed_setup,
        lambda p: ["protect", "-q", "--recovery", "20%", "--recovery-size", "40000", os.path.join(p, "S")],
        lambda p: ["list", os.path.join(p, "S")],
        ["staged", "journaled", "move:1", "move:3", "moved", "unjournaled"]),
    # A new folder: the staging folder beside it becomes it.
    "extract into a new folder": (no_folder_setup,
        lambda p: ["extract", "-q", os.path.join(sets, "NEWDIR"), p],
        lambda p: ["backup", "-q", "-y", "--dir", p, scratch_set],
        ["staged", "placed"]),
}

# The old and the new state of each road, from runs that are not killed.
states = {}
for label, (setup, command, _, _) in roads.items():
    place = os.path.join(work, "reference", label.replace(" ", "_"), "place")
    os.makedirs(place)
    setup(place)
    old = snapshot(place)
    p = run(*command(place))
    if p.returncode != 0:
        fail(f"{label}: the reference run ended with {p.returncode}: {p.stderr!r}")
    states[label] = (old, snapshot(place))
    if old == states[label][1]:
        fail(f"{label}: the road changes nothing")

def check(label, how, place, step):
    old, new = states[label]
    _, _, following, _ = roads[label]
    p = run(*following(place))
    # A run killed while its record stood is finished or undone, and said so.
    if (step in ("journaled", "moved") or step.startswith("move:")) and "was interrupted; " not in p.stderr:
        fail(f"{label}, {how}: the next command does not say it finished or undid the run: {p.stderr!r}")
    now = snapshot(place) or {}
    # Nothing hidden in the place, nor beside it (a staging folder swapped in).
    beside = [n for n in os.listdir(os.path.dirname(place)) if n != "place"]
    hidden = [n for n in now if n.startswith(".") and n not in (old or {})]
    if hidden or beside:
        fail(f"{label}, {how}: left behind after the next command: {hidden + beside} ({p.stderr!r})")
    visible = {n: b for n, b in now.items() if n not in hidden} if os.path.isdir(place) else None
    if visible == old:
        return "old"
    if visible == new:
        return "new"
    fail(f"{label}, {how}: neither the old state nor the new one: {sorted(visible or [])} ({p.stderr!r})")
    return "mixed"

seen = {}
case = 0
for label, (setup, command, _, steps) in roads.items():
    for step in steps + ["random"] * 4:
        case += 1
        place = os.path.join(work, "kill", str(case), "place")
        os.makedirs(place)
        setup(place)
        env = dict(os.environ)
        if step != "random":
            env["VAMOR_TEST_KILL_AT"] = step
            p = subprocess.run([vamor] + command(place), env=env, stdin=subprocess.DEVNULL, capture_output=True)
            if p.returncode != -signal.SIGKILL:
                fail(f"{label}: the hook did not stop the run at {step} (status {p.returncode})")
                continue
            how = f"killed at {step}"
        else:
            delay = rng.uniform(0.0, 0.08)
            proc = subprocess.Popen([vamor] + command(place), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
            time.sleep(delay)
            proc.send_signal(signal.SIGKILL)
            proc.wait()
            how = f"killed after {delay:.3f} s"
        got = check(label, how, place, step)
        seen.setdefault(label, set()).add(got)
        print(f"{label}, {how}: {got}")

# Several readers at once at what a dead backup left half replaced: each
# waits for the one that finishes it and reads the whole set, none reads
# it as it lay.
label = "backup over a set"
for round_ in range(5):
    place = os.path.join(work, "readers", str(round_), "place")
    os.makedirs(place)
    backup_setup(place)
    env = dict(os.environ, VAMOR_TEST_KILL_AT="move:4")
    subprocess.run([vamor] + roads[label][1](place), env=env, stdin=subprocess.DEVNULL, capture_output=True)
    readers = [subprocess.Popen([vamor, "verify", "-q", os.path.join(place, "S")], stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True) for _ in range(4)]
    for r in readers:
        out, err = r.communicate()
        if r.returncode != 0:
            fail(f"readers at a dead backup's record, round {round_}: verify ended with {r.returncode}: {err!r}")
    now = snapshot(place)
    if now != states[label][0] and now != states[label][1]:
        fail(f"readers at a dead backup's record, round {round_}: neither the old set nor the new: {sorted(now)}")

# Every road was seen leaving both states: the steps reach both sides of the change.
for label in roads:
    if seen.get(label, set()) != {"old", "new"}:
        fail(f"{label}: the kills left {sorted(seen.get(label, set()))}, not both the old and the new state")
sys.exit(1 if failures else 0)
PY
status=$?
[ $status -eq 0 ] && echo "kill_table: all cases passed"
exit $status
