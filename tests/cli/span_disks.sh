#!/usr/bin/env bash
# The removable-disk road (--span) on disks emulated by small tmpfs mounts,
# each bind-mounted in turn at the drive's mount point when vamor asks for
# it (a driver reads the prompts on stderr, swaps the disk, then answers on
# standard input). A backup over 4 disks and a restore from them byte for
# byte, with list, verify and extract; disks asked for again and why: a
# full disk, the same disk inserted twice, a read-only disk, a disk given
# out of turn; the manifest on a disk of its own when the last is full; a
# cancel (an answer "q" and the end of the input); a kill while disk 3 is
# written, after which every reader calls the set incomplete and writes
# nothing. Needs root for the mounts (skipped with 77 otherwise).
set -uo pipefail
export LANG=C.UTF-8 LC_ALL=C.UTF-8
work="$(mktemp -d "${VAMOR_BUILD:-/tmp}/span_disks.XXXXXX")"
drive="$work/drive"
mkdir -p "$drive" "$work/disks" "$work/tmp"
cleanup() {
  # The drive first (the last disk bound there), then each disk, by its path.
  while mountpoint -q "$drive"; do umount "$drive" || break; done
  for d in "$work"/disks/*; do
    while mountpoint -q "$d"; do umount "$d" || break; done
  done
  rm -rf "$work"
}
trap cleanup EXIT
if [ "$(id -u)" != 0 ]; then
  echo "SKIP: the disks are tmpfs mounts, which need root"
  exit 77
fi
mkdir -p "$work/disks/probe"
if ! mount -t tmpfs -o size=64k tmpfs "$work/disks/probe" 2>/dev/null; then
  echo "SKIP: a tmpfs cannot be mounted here"
  exit 77
fi
umount "$work/disks/probe"
export TMPDIR="$work/tmp"
PYTHONPATH="$(dirname "$0")" python3 - "$VAMOR" "$work" <<'PY'
import os, random, re, signal, subprocess, sys

vamor, work = sys.argv[1], sys.argv[2]
drive = os.path.join(work, "drive")
disks = os.path.join(work, "disks")
from disk_drive import PROMPT, Drive

road = Drive(drive, disks, [vamor], drive)
fail, sh, disk, eject, insert, run, in_turn = road.fail, road.sh, road.disk, road.eject, road.insert, road.run, road.in_turn

def listing(path):
    return sorted(os.listdir(path))

def leftovers(label, *dirs):
    for d in dirs:
        left = [e for e in os.listdir(d) if "vamor-" in e]
        if left:
            fail("%s: left in %s: %s" % (label, d, left))

random.seed(7)
src = os.path.join(work, "src")
os.makedirs(src)
for i, size in enumerate([120000, 90000, 95000, 40000]):
    with open(os.path.join(src, "f%d.dat" % i), "wb") as f:
        f.write(random.randbytes(size))
# The same set beside us, for the sizes its files have.
local = os.path.join(work, "local")
os.makedirs(local)
subprocess.run([vamor, "backup", "-q", "--volume-size", "100", "--dir", src, os.path.join(local, "SET")], check=True)
volumes = ["SET.VXC", "SET.001", "SET.002", "SET.003"]
if listing(local) != sorted(volumes + ["SET.SHA256"]):
    fail("the fixture is not a set of 4 volumes: %s" % listing(local))
backup = ["backup", "--span", drive, "--volume-size", "100", "--dir", src, "SET"]

def holds(name, files, label):
    """The disk holds exactly files of the set beside its label, as the local set has them."""
    path = os.path.join(disks, name)
    got = [e for e in listing(path) if e != ".SET.span"]
    if got != sorted(files):
        fail("%s: disk %s holds %s, not %s" % (label, name, got, files))
    if ".SET.span" not in listing(path):
        fail("%s: disk %s has no label" % (label, name))
    for f in files:
        a, b = os.path.join(path, f), os.path.join(local, f)
        if f in volumes and open(a, "rb").read() != open(b, "rb").read():
            fail("%s: %s on disk %s differs from the same volume written beside us" % (label, f, name))

# Refused before any disk is asked for (exit 2): a set name with a folder,
# and standard input as the source, since it answers the prompts.
for args, why in [
    (["backup", "--span", drive, "--dir", src, "sub/SET"], "without a folder"),
    (["restore", "--span", drive, "sub/SET", os.path.join(work, "r")], "without a folder"),
    (["backup", "--span", drive, "-", "SET"], "SOURCE cannot be -"),
]:
    p = subprocess.run([vamor] + args, input="\n" * 8, capture_output=True, text=True)
    if p.returncode != 2 or why not in p.stderr or "insert disk" in p.stderr:
        fail("%s: exited %d: %s" % (" ".join(args[:1] + args[3:]), p.returncode, p.stderr))

# 1. A backup over 4 disks: the notice before disk 1, one prompt a disk.
for n in "1234":
    disk(n)
status, err, _, prompts = run(backup, in_turn("1234"))
if status != 0:
    fail("the backup over 4 disks exited %d: %s" % (status, err))
if prompts != [1, 2, 3, 4]:
    fail("the backup asked for disks %s, not 1 to 4" % prompts)
first_prompt = next((i for i, l in enumerate(err.splitlines()) if PROMPT.match(l)), 0)
if not any("replaced disk by disk" in l for l in err.splitlines()[:first_prompt]):
    fail("the user was not told before disk 1 that the set is replaced disk by disk: %s" % err)
for n, v in zip("1234", volumes):
    holds(n, [v] + (["SET.SHA256"] if n == "4" else []), "backup")
leftovers("backup", work + "/tmp", *[os.path.join(disks, n) for n in "1234"])

# 2. Every reader, from the disks in turn; the restore byte for byte.
def read_back(label, extra_handler=None):
    out = os.path.join(work, "out-" + label)
    status, err, _, prompts = run(["restore", "--span", drive, "--dir", "SET", out], extra_handler or in_turn("1234"))
    if status != 0:
        fail("%s: restore exited %d: %s" % (label, status, err))
    elif subprocess.run(["diff", "-r", src, out]).returncode != 0:
        fail("%s: the restored folder differs from the source" % label)
    return prompts, err
prompts, _ = read_back("restore")
if prompts != [1, 2, 3, 4]:
    fail("the restore asked for disks %s, not 1 to 4" % prompts)
# list and verify name the set as it is on the disks, not the local copy
# they read.
shown = {"list": "archive %s/SET\n" % drive, "verify": "%s/SET: sound: 4 volumes" % drive}
for command in (["list"], ["verify"], ["extract"]):
    args = command + ["--span", drive, "SET"] + ([os.path.join(work, "x-out")] if command == ["extract"] else [])
    status, err, out, _ = run(args, in_turn("1234"))
    if status != 0:
        fail("%s --span exited %d: %s" % (command[0], status, err))
    if command[0] in shown and (shown[command[0]] not in out or "vamor-span" in out):
        fail("%s --span does not name the set on the disks (%r): %s" % (command[0], shown[command[0]], out))
status, err, out, _ = run(["list", "--json", "--span", drive, "SET"], in_turn("1234"))
if status != 0 or '"archive":"%s/SET"' % drive not in out.replace(" ", ""):
    fail("list --json --span exited %d, without the set on the disks: %s" % (status, out))
if subprocess.run(["diff", "-r", src, os.path.join(work, "x-out")]).returncode != 0:
    fail("extract --span did not give back the source's files")
leftovers("readers", work + "/tmp")

# A set written without labels, one volume a disk, as the DLL writes a set
# onto floppies: read by the volumes' headers (a name in another case
# found too). Disks out of turn, a disk of another set of the same name, a
# labelled disk among them and a missing last disk are asked for again.
other = os.path.join(work, "other")
os.makedirs(other)
with open(os.path.join(work, "other.dat"), "wb") as f:
    f.write(random.randbytes(250000))
subprocess.run([vamor, "backup", "-q", "--volume-size", "100", "--no-manifest", os.path.join(work, "other.dat"),
                os.path.join(other, "SET")], check=True)
def plain_disks():
    for n, v in zip("5678", volumes):
        d = disk(n)
        with open(os.path.join(local, v), "rb") as f, open(os.path.join(d, v.lower() if n == "6" else v), "wb") as g:
            g.write(f.read())
plain_disks()
disk("9")
with open(os.path.join(other, "SET.001"), "rb") as f, open(os.path.join(disks, "9", "SET.001"), "wb") as g:
    g.write(f.read())
# Volume 3 under volume 2's name: only its header tells.
disk("r")
with open(os.path.join(local, "SET.002"), "rb") as f, open(os.path.join(disks, "r", "SET.001"), "wb") as g:
    g.write(f.read())
plain_cases = [
    ("in turn", {}, 0, [1, 2, 3, 4], "disks without labels"),
    ("out of turn", {(2, 1): "7"}, 0, [1, 2, 2, 3, 4], "holds files of 'SET' but neither a label nor its volume SET.001"),
    ("renamed", {(2, 1): "r"}, 0, [1, 2, 2, 3, 4], "holds volume 3 of the set 'SET' (its header says so), not volume 2"),
    ("another set", {(2, 1): "9"}, 0, [1, 2, 2, 3, 4], "of another set named 'SET'"),
    ("a labelled disk", {(2, 1): "2"}, 0, [1, 2, 2, 3, 4], "carries a label of a set written with --span"),
    ("no last disk", {(4, 1): "empty", (4, 2): "q"}, 1, [1, 2, 3, 4, 4], "incomplete without it"),
]
for label, swaps, want, want_prompts, said in plain_cases:
    out = os.path.join(work, "out-plain")
    subprocess.run(["rm", "-rf", out])
    status, err, _, prompts = run(["restore", "--span", drive, "--dir", "SET", out], road.swapping(swaps, "5678"))
    if status != want or prompts != want_prompts or said not in err:
        fail("unlabelled disks, %s: the restore exited %d, asked %s, without '%s': %s" % (label, status, prompts, said, err))
    if want == 0 and subprocess.run(["diff", "-r", src, out]).returncode != 0:
        fail("unlabelled disks, %s: the restored folder differs from the source" % label)
    if want != 0 and os.path.exists(out):
        fail("unlabelled disks, %s: the restore wrote something" % label)
status, err, out, _ = run(["list", "--span", drive, "SET"], in_turn("5678"))
if status != 0 or "archive %s/SET\n" % drive not in out or "a bundle of 4 files" not in out:
    fail("list of unlabelled disks exited %d: %s %s" % (status, out, err))
leftovers("unlabelled disks", work + "/tmp")

# A disk out of turn, and the same disk twice, are asked for again.
def shuffled(n, times, err):
    insert({(1, 1): "2", (2, 1): "2"}.get((n, times), "1234"[n - 1]))
    return ""
prompts, err = read_back("out of turn", shuffled)
if prompts != [1, 1, 2, 3, 4] or "is disk 2 of the set 'SET', not disk 1" not in err:
    fail("a restore given disk 2 for disk 1 did not ask again saying so: %s %s" % (prompts, err))

# A disk 2 tampered with is asked for again, saying why, and a cancel then
# restores nothing: a label naming a file out of the disk, a volume cut
# short of the size its label gives, the label gone.
two = os.path.join(disks, "2")
label_path = os.path.join(two, ".SET.span")
saved = {e: open(os.path.join(two, e), "rb").read() for e in listing(two)}
def cut_volume():
    with open(os.path.join(two, "SET.001"), "r+b") as f:
        f.truncate(1000)
def hostile_label():
    with open(label_path, "a") as f:
        f.write("file 5 ../../../escape\n")
tampered = [
    ("a label naming a path", hostile_label, "is damaged"),
    ("a cut volume", cut_volume, "cannot be read whole: '%s/SET.001' holds 1000 bytes" % drive),
    ("no label", lambda: os.remove(label_path), "holds files of 'SET' but no label"),
]
for label, damage, why in tampered:
    damage()
    out = os.path.join(work, "out-tampered")
    status, err, _, prompts = run(["restore", "--span", drive, "--dir", "SET", out],
                                  lambda n, times, e: "q" if times > 1 else (insert("1234"[n - 1]) or ""))
    if status != 1 or why not in err or prompts != [1, 2, 2] or "incomplete without it" not in err:
        fail("%s: the restore exited %d, asked %s, without '%s': %s" % (label, status, prompts, why, err))
    if os.path.exists(out) or os.path.exists(os.path.join(work, "escape")):
        fail("%s: the restore wrote something" % label)
    for e in listing(two):
        os.remove(os.path.join(two, e))
    for e, data in saved.items():
        with open(os.path.join(two, e), "wb") as f:
            f.write(data)
leftovers("tampered disks", work + "/tmp")

# 3. Disks asked for again while writing, each for its reason: the drive
# empty, the same disk twice, a read-only disk, a full disk (whose files
# stay). The set is whole afterwards.
full = disk("full", 32)
with open(os.path.join(full, "other.dat"), "wb") as f:
    f.write(b"the user's own file\n")
for n in "1234":
    disk(n)
cases = {(1, 1): "empty", (2, 1): "1", (3, 1): ("3", True), (4, 1): "full"}
reasons = {1: "nothing is mounted at " + drive, 2: "is the one just written (disk 1)",
           3: "is read-only", 4: "has room for"}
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

# The manifest on a disk of its own when the last volume's disk has no
# room for it beside the volume.
for n in "12345":
    disk(n)
st = os.statvfs(os.path.join(disks, "4"))
room = -(-os.path.getsize(os.path.join(local, "SET.003")) // 4096) * 4096 + 4096
with open(os.path.join(disks, "4", "filler"), "wb") as f:
    f.write(b"\0" * (st.f_bavail * st.f_frsize - room))
status, err, _, prompts = run(backup, in_turn("12345"))
if status != 0 or prompts != [1, 2, 3, 4, 5]:
    fail("a backup whose manifest did not fit the last disk exited %d, asked %s: %s" % (status, prompts, err))
holds("4", ["SET.003", "filler"], "manifest apart")
holds("5", ["SET.SHA256"], "manifest apart")
out = os.path.join(work, "out-apart")
status, err, _, prompts = run(["restore", "--span", drive, "--dir", "SET", out], in_turn("12345"))
if status != 0 or prompts != [1, 2, 3, 4, 5] or subprocess.run(["diff", "-r", src, out]).returncode:
    fail("the restore of a set with its manifest apart exited %d, asked %s: %s" % (status, prompts, err))

# 4. A cancel, by "q" at disk 3 and by the end of the input before disk 1.
# The disks hold a whole set of the same name first; the one cancelled
# leaves disks 1 and 2 new, 3 and 4 old, which no reader takes for a set.
for n in "1234":
    disk(n)
run(backup, in_turn("1234"))
status, err, _, _ = run(backup, lambda n, times, e: "q" if n == 3 else (insert("1234"[n - 1]) or ""))
if status != 1 or "cancelled at disk 3" not in err or "incomplete" not in err:
    fail("a backup cancelled at disk 3 exited %d: %s" % (status, err))
eof = subprocess.run([vamor] + backup, stdin=subprocess.DEVNULL, capture_output=True, text=True)
if eof.returncode != 1 or "cancelled before disk 1; nothing written" not in eof.stderr:
    fail("a backup whose input ended before disk 1 exited %d: %s" % (eof.returncode, eof.stderr))

def readers_call_incomplete(label):
    """Every reader, given disks 1 to 4 and cancelling when a disk is asked for
    again, says the set is incomplete, exits 1 and writes nothing."""
    for command in ("list", "verify", "restore", "extract"):
        out = os.path.join(work, "never-" + command)
        args = [command, "--span", drive, "SET"] + ([out] if command in ("restore", "extract") else [])
        if command == "restore":
            args.insert(1, "--dir")
        status, err, stdout, _ = run(args, lambda n, times, e: "q" if times > 1 else (insert("1234"[n - 1]) or ""))
        if status != 1 or "incomplete" not in err:
            fail("%s: %s exited %d without calling the set incomplete: %s" % (label, command, status, err))
        if os.path.exists(out):
            fail("%s: %s wrote %s" % (label, command, out))
        if "sound" in stdout:
            fail("%s: %s took the set for sound: %s" % (label, command, stdout))
readers_call_incomplete("cancelled at disk 3")

# 5. A kill at disk 3: at its prompt, and at moments while it is written;
# an interrupt (SIGINT) likewise, which says how far the disks were changed
# and leaves nothing of the run behind, on the disks or in TMPDIR.
for sig, when in [(signal.SIGKILL, None)] + [(signal.SIGKILL, t) for t in (0.0, 0.002, 0.005, 0.01, 0.02, 0.05)] + \
                 [(signal.SIGINT, t) for t in (0.0, 0.005, 0.02)]:
    label = "%s at disk 3 (%s)" % (sig.name, when)
    for n in "1234":
        disk(n)
    run(backup, in_turn("1234"))
    # What killed runs leave in TMPDIR is for the next run to clear, not
    # asked of this road; only an interrupted run must leave nothing.
    for e in os.listdir(work + "/tmp"):
        subprocess.run(["rm", "-rf", os.path.join(work, "tmp", e)])
    def killer(n, times, e):
        insert("1234"[n - 1])
        if n < 3:
            return ""
        return None if when is None else (sig, when)
    status, err, _, _ = run(backup, killer)
    if status != -sig:
        fail("the backup to be stopped by %s at disk 3 (%s) ended %d: %s" % (sig.name, when, status, err))
    if sig == signal.SIGKILL:
        # What it left in TMPDIR carries its run's tag, for the sweep of
        # dead runs' leftovers to know it by.
        if not os.listdir(work + "/tmp"):
            fail("%s: the killed run's copy of the set is not in TMPDIR" % label)
        for e in os.listdir(work + "/tmp"):
            if not re.match(r"^vamor-span-%d-[0-9]+-[A-Za-z0-9]{6}$" % road.last_pid, e):
                fail("%s: %s left in TMPDIR does not carry the run's tag" % (label, e))
    if sig == signal.SIGINT:
        said = [l for l in err.splitlines() if l.startswith("vamor: interrupted")]
        if not said or not re.search(r"interrupted once the new disks 1 to [23] of 'SET'.*incomplete", said[0]):
            fail("an interrupt at disk 3 (%s) did not say that the disks are changed and the set incomplete: %s"
                 % (when, said))
        leftovers(label, work + "/tmp", *[os.path.join(disks, n) for n in "1234"])
    readers_call_incomplete(label)
    # The next backup onto the same disks makes a whole set and leaves
    # nothing of the killed one on them.
    status, err, _, _ = run(backup, in_turn("1234"))
    if status != 0:
        fail("the backup after a kill exited %d: %s" % (status, err))
    leftovers("after " + label, *[os.path.join(disks, n) for n in "1234"])
    read_back("after " + label)

road.unmount_all()
sys.exit(1 if road.failures else 0)
PY
status=$?
[ $status -eq 0 ] && echo "span_disks: all cases passed"
exit $status
