#!/usr/bin/env bash
# The removable-disk road of vamor.exe under 64-bit Wine: the prefix's drive
# a: points at a folder where small tmpfs disks are bind-mounted in turn
# when vamor.exe asks for one (a driver reads the prompts on stderr, swaps
# the disk, then answers on standard input). Each disk carries the serial
# number and label Wine reads for a drive (.windows-serial, .windows-label).
# A set on A: takes the road without --span: a backup over 4 disks and a
# restore from them byte for byte, list and verify naming the set on the
# disks; a set on disks without labels (as the DLL writes one); disks asked for again and why (the drive empty, the same disk
# twice, a read-only disk, a full disk); a cancel; a kill while disk 3 is
# asked for, after which readers call the set incomplete. Needs root for the
# mounts (skipped with 77 otherwise).
set -uo pipefail
: "${VAMOR_EXE:?}" "${VAMOR_EXE_RUN:?}"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
if [ "$(id -u)" != 0 ]; then
  echo "SKIP: the disks are tmpfs mounts, which need root"
  exit 77
fi
prefix="${VAMOR_WINEPREFIX64:-$(cd "$(dirname "$VAMOR_EXE_RUN")/.." && pwd)/build/wineprefix64}"
[ -d "$prefix/dosdevices" ] || { echo "FAIL: no Wine prefix at $prefix"; exit 1; }
work="$(mktemp -d "${VAMOR_BUILD:-/tmp}/span_drive.XXXXXX")"
drive="$work/drive"
mkdir -p "$work/disks"
saved_a=""
[ -L "$prefix/dosdevices/a:" ] && saved_a="$(readlink "$prefix/dosdevices/a:")"
cleanup() {
  while mountpoint -q "$drive" 2>/dev/null; do umount "$drive" || break; done
  for d in "$work"/disks/*; do
    while mountpoint -q "$d"; do umount "$d" || break; done
  done
  rm -f "$prefix/dosdevices/a:"
  [ -n "$saved_a" ] && ln -s "$saved_a" "$prefix/dosdevices/a:"
  # The drives as they were, for the tests after this one.
  VAMOR_WINEPREFIX="$prefix" "$VAMOR_EXE_RUN" --stop
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/disks/probe"
if ! mount -t tmpfs -o size=64k tmpfs "$work/disks/probe" 2>/dev/null; then
  echo "SKIP: a tmpfs cannot be mounted here"
  exit 77
fi
umount "$work/disks/probe"
rm -f "$prefix/dosdevices/a:"
ln -s "$drive" "$prefix/dosdevices/a:"
# A running wineserver keeps the drives it found when it started (a program
# that looked at A: before it was mapped leaves it unknown, not removable):
# this prefix's is stopped, and the next program starts one that sees A:.
VAMOR_WINEPREFIX="$prefix" "$VAMOR_EXE_RUN" --stop
PYTHONPATH="$(cd "$(dirname "$0")/../cli" && pwd)" python3 - "$VAMOR_EXE_RUN" "$VAMOR_EXE" "$work" "$prefix" <<'PY'
import os, random, re, signal, subprocess, sys

from disk_drive import Drive

runner, exe, work, prefix = sys.argv[1:5]
drive = os.path.join(work, "drive")
disks = os.path.join(work, "disks")

def win(path):
    return "Z:" + path.replace("/", "\\")

env = dict(os.environ, VAMOR_WINE_LANG="C.UTF-8")
env.pop("TMPDIR", None)
def command(args):
    return [runner, exe] + args

serial = [0x1000]
def serial_and_label(path, name):
    """The serial number and label Wine gives the drive (a disk of its own)."""
    serial[0] += 1
    with open(os.path.join(path, ".windows-serial"), "w") as f:
        f.write("%08x\n" % serial[0])
    with open(os.path.join(path, ".windows-label"), "w") as f:
        f.write("DISK%s\n" % name.upper())

# An empty drive is a: pointing at nothing (an empty folder is a disk to Wine).
road = Drive(drive, disks, [runner, exe], "A:\\", env=env, no_folder_when_empty=True, made_disk=serial_and_label)
fail, sh, disk, eject, insert, in_turn = road.fail, road.sh, road.disk, road.eject, road.insert, road.in_turn
def run(args, handler):
    return road.run(args, handler, timeout=180)

def listing(path):
    return sorted(e for e in os.listdir(path) if not e.startswith(".windows-"))

def temp_folders():
    users = os.path.join(prefix, "drive_c", "users")
    found = []
    for root, dirs, _ in os.walk(users):
        if os.path.basename(root) == "Temp":
            found.append(root)
            dirs[:] = []
    return found

def temp_leftovers():
    return [os.path.join(t, e) for t in temp_folders() for e in os.listdir(t) if "vamor-" in e]

def leftovers(label, *dirs):
    for d in dirs:
        left = [e for e in os.listdir(d) if "vamor-" in e]
        if left:
            fail("%s: left in %s: %s" % (label, d, left))
    if temp_leftovers():
        fail("%s: left in the Windows temporary folder: %s" % (label, temp_leftovers()))

random.seed(11)
src = os.path.join(work, "src")
os.makedirs(src)
for i, size in enumerate([120000, 90000, 95000, 40000]):
    with open(os.path.join(src, "f%d.dat" % i), "wb") as f:
        f.write(random.randbytes(size))
local = os.path.join(work, "local")
os.makedirs(local)
p = subprocess.run(command(["backup", "-q", "--volume-size", "100", "--dir", win(src), win(os.path.join(local, "SET"))]),
                   env=env, capture_output=True, text=True)
volumes = ["SET.VXC", "SET.001", "SET.002", "SET.003"]
if p.returncode != 0 or listing(local) != sorted(volumes + ["SET.SHA256"]):
    fail("the fixture is not a set of 4 volumes: %s %s" % (listing(local), p.stderr))
# On A: without --span.
backup = ["backup", "--volume-size", "100", "--dir", win(src), "A:\\SET"]

def holds(name, files, label):
    path = os.path.join(disks, name)
    got = [e for e in listing(path) if e != ".SET.span"]
    if got != sorted(files):
        fail("%s: disk %s holds %s, not %s" % (label, name, got, files))
    if ".SET.span" not in os.listdir(path):
        fail("%s: disk %s has no label" % (label, name))
    for f in files:
        a, b = os.path.join(path, f), os.path.join(local, f)
        if f in volumes and open(a, "rb").read() != open(b, "rb").read():
            fail("%s: %s on disk %s differs from the same volume written beside us" % (label, f, name))

# Refused before any disk is asked for (exit 2): --span given a folder, a
# set in a folder of A:, and a set name with a folder.
for args, why in [
    (["list", "--span", win(work), "SET"], "--span takes a drive, such as A:"),
    (["list", "A:\\sub\\SET"], "is named at the disk's root (A:\\NAME), without a folder"),
    (["backup", "--span", "A:", "--dir", win(src), "sub\\SET"], "without a folder"),
]:
    p = subprocess.run(command(args), input="\n" * 8, capture_output=True, text=True, env=env)
    if p.returncode != 2 or why not in p.stderr or "insert disk" in p.stderr:
        fail("%s: exited %d: %s" % (" ".join(args), p.returncode, p.stderr))

# 1. A backup over 4 disks in A:, the notice before disk 1.
for n in "1234":
    disk(n)
status, err, _, prompts = run(backup, in_turn("1234"))
if status != 0 or prompts != [1, 2, 3, 4]:
    fail("the backup over 4 disks exited %d, asked %s: %s" % (status, prompts, err))
if "goes onto removable disks at A:\\" not in err or "replaced disk by disk" not in err:
    fail("the user was not told that the set on A: is replaced disk by disk: %s" % err)
for n, v in zip("1234", volumes):
    holds(n, [v] + (["SET.SHA256"] if n == "4" else []), "backup")
leftovers("backup", *[os.path.join(disks, n) for n in "1234"])

# 2. The readers from A:, and with --span A:; list and verify name the set
# on the disks.
def read_back(label, handler=None):
    out = os.path.join(work, "out-" + label)
    status, err, _, prompts = run(["restore", "--dir", "A:\\SET", win(out)], handler or in_turn("1234"))
    if status != 0:
        fail("%s: restore exited %d: %s" % (label, status, err))
    elif subprocess.run(["diff", "-r", src, out]).returncode != 0:
        fail("%s: the restored folder differs from the source" % label)
    return prompts, err
prompts, _ = read_back("restore")
if prompts != [1, 2, 3, 4]:
    fail("the restore asked for disks %s, not 1 to 4" % prompts)
for args, said in [(["list", "A:\\SET"], "archive A:\\SET\n"),
                   (["list", "--span", "a:", "SET"], "archive A:\\SET\n"),
                   (["verify", "--span", "A:\\", "SET"], "A:\\SET: sound: 4 volumes"),
                   (["extract", "A:\\SET", win(os.path.join(work, "x-out"))], "")]:
    status, err, out, prompts = run(args, in_turn("1234"))
    if status != 0 or said not in out or prompts != [1, 2, 3, 4]:
        fail("%s exited %d, asked %s, without %r: %s %s" % (" ".join(args), status, prompts, said, out, err))
if subprocess.run(["diff", "-r", src, os.path.join(work, "x-out")]).returncode != 0:
    fail("extract from A: did not give back the source's files")
leftovers("readers")

# A set written without labels, one volume a disk, as the DLL writes a set
# onto floppies (the volumes of the same set beside us, one to a disk): read
# from A: by the volumes' headers.
for n, v in zip("5678", volumes):
    d = disk(n)
    with open(os.path.join(local, v), "rb") as f, open(os.path.join(d, v), "wb") as g:
        g.write(f.read())
prompts, err = read_back("unlabelled", in_turn("5678"))
if prompts != [1, 2, 3, 4] or "disks without labels" not in err:
    fail("the restore of unlabelled disks asked %s: %s" % (prompts, err))
leftovers("unlabelled disks")

# 3. Disks asked for again while writing, each for its reason: the drive
# empty, the same disk twice, a read-only disk, a full disk (whose files
# stay).
full = disk("full", 32)
with open(os.path.join(full, "other.dat"), "wb") as f:
    f.write(b"the user's own file\n")
for n in "1234":
    disk(n)
cases = {(1, 1): "empty", (2, 1): "1", (3, 1): ("3", True), (4, 1): "full"}
reasons = {1: "there is no disk in A:\\", 2: "is the one just written (disk 1)", 3: "is read-only",
           4: "has room for"}
status, err, _, prompts = run(backup, road.swapping(cases, "1234"))
if status != 0 or prompts != [1, 1, 2, 2, 3, 3, 4, 4]:
    fail("the backup with awkward disks exited %d, asked %s: %s" % (status, prompts, err))
for n, why in reasons.items():
    if why not in err:
        fail("disk %d was not asked for again saying '%s': %s" % (n, why, err))
if listing(full) != ["other.dat"]:
    fail("the full disk was written on: %s" % listing(full))
for n, v in zip("1234", volumes):
    holds(n, [v] + (["SET.SHA256"] if n == "4" else []), "awkward disks")
read_back("after awkward disks")

def readers_call_incomplete(label):
    """restore and verify, given disks 1 to 4 and cancelling when a disk is
    asked for again, say the set is incomplete, exit 1 and write nothing."""
    for args in (["restore", "--dir", "A:\\SET", win(os.path.join(work, "never"))], ["verify", "A:\\SET"]):
        status, err, out, _ = run(args, lambda n, times, e: "q" if times > 1 else (insert("1234"[n - 1]) or ""))
        if status != 1 or "incomplete" not in err or "sound" in out:
            fail("%s: %s exited %d without calling the set incomplete: %s" % (label, args[0], status, err))
        if os.path.exists(os.path.join(work, "never")):
            fail("%s: %s wrote something" % (label, args[0]))

# 4. A cancel at disk 3 over a whole set: disks 1 and 2 new, 3 and 4 old.
status, err, _, _ = run(backup, lambda n, times, e: "q" if n == 3 else (insert("1234"[n - 1]) or ""))
if status != 1 or "cancelled at disk 3" not in err or "incomplete" not in err:
    fail("a backup cancelled at disk 3 exited %d: %s" % (status, err))
readers_call_incomplete("cancelled at disk 3")
leftovers("cancel", *[os.path.join(disks, n) for n in "1234"])

# 5. A kill at disk 3's prompt: readers call the set incomplete; what the
# run left in the temporary folder carries its run's tag; the next backup
# onto the same disks makes a whole set.
status, err, _, _ = run(backup, lambda n, times, e: None if n == 3 else (insert("1234"[n - 1]) or ""))
if status != -signal.SIGKILL:
    fail("the backup killed at disk 3 ended %d: %s" % (status, err))
left = temp_leftovers()
if not left:
    fail("the killed run's copy of the set is not in the temporary folder")
for path in left:
    if not re.match(r"^vamor-span-[0-9]+-[0-9]+-[A-Za-z0-9]{6}$", os.path.basename(path)):
        fail("%s left by the killed run does not carry its run's tag" % path)
    subprocess.run(["rm", "-rf", path])
readers_call_incomplete("killed at disk 3")
status, err, _, _ = run(backup, in_turn("1234"))
if status != 0:
    fail("the backup after a kill exited %d: %s" % (status, err))
read_back("after a kill")
leftovers("after a kill", *[os.path.join(disks, n) for n in "1234"])

road.unmount_all()
sys.exit(1 if road.failures else 0)
PY
status=$?
[ $status -eq 0 ] && echo "span_drive: all cases passed"
exit $status
