#!/usr/bin/env bash
# vamor backup --dir reads the bundle straight from the folder's files:
# 1. its volumes and manifest are byte for byte those of the bundle written
#    out first and backed up as one file (the road it replaced), at 1 and 8
#    threads, in small, one-block and single volumes, with no room at all in
#    TMPDIR;
# 2. a file that changes while the backup runs (grows or shrinks as it is
#    read, is replaced or grows before it is opened) stops it with one line
#    naming the file, status 1, the old set and TMPDIR as they were.
set -uo pipefail
export LANG=C.UTF-8 LC_ALL=C.UTF-8
work="$(mktemp -d "${VAMOR_BUILD:-/tmp}/backup_stream.XXXXXX")"
trap 'rm -rf "$work"' EXIT
python3 - "$VAMOR" "$work" <<'PY'
import glob, os, random, signal, struct, subprocess, sys, time

vamor, work = sys.argv[1], sys.argv[2]
failures = []
def fail(message):
    print("FAIL: " + message)
    failures.append(message)

def files_of(folder):
    return {n: open(os.path.join(folder, n), "rb").read() for n in sorted(os.listdir(folder))}

# The folder: empty files, one of exactly three blocks, text, noise, a GBK
# name, sizes around the 4096-byte chunks.
rng = random.Random(4096)
src = os.path.join(work, "src")
os.makedirs(src)
contents = {
    "a-empty": b"",
    "blocks.bin": bytes(rng.randrange(256) for _ in range(3 * 4096)),
    "ledger.txt": "".join(f"{i:08d} 账户{i % 97:03d} {rng.randrange(10**6):>9}\r\n" for i in range(6000)).encode(),
    "noise.bin": os.urandom(150001),
    "one-byte": b"x",
    "z-empty": b"",
    "第二.txt": ("库存 " * 5000).encode(),
    "under.bin": bytes(4095),
}
for name, data in contents.items():
    with open(os.path.join(src, name), "wb") as f:
        f.write(data)

# The bundle as a backup stores it: per file in name order (their bytes),
# FileSize (little-endian), the GBK name padded with spaces to 80 bytes,
# the bytes.
bundle = os.path.join(work, "bundle.bin")
with open(bundle, "wb") as out:
    for name in sorted(contents, key=lambda n: n.encode()):
        out.write(struct.pack("<i", len(contents[name])) + name.encode("gbk").ljust(80, b" ") + contents[name])

no_tmp = os.path.join(work, "no-such-tmp")
def backup(args, base, env_tmp):
    os.makedirs(os.path.dirname(base), exist_ok=True)
    env = dict(os.environ, TMPDIR=env_tmp)
    p = subprocess.run([vamor, "backup", "--quiet"] + args + [base], env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if p.returncode != 0:
        fail(f"backup {args}: status {p.returncode}: {p.stderr.decode()!r}")
    return files_of(os.path.dirname(base))

def without_modes(manifest):
    """A manifest's lines but its closing one, each member's mode and time as unknown."""
    lines = []
    for line in manifest.decode().splitlines():
        w = line.split(" ")
        if w[0] == "#m":
            w[3] = w[4] = "-"
        if line.startswith("# manifest "):
            continue
        lines.append(" ".join(w))
    return lines

tmp = os.path.join(work, "tmp")
os.makedirs(tmp)
for size in ("20", "0", "2147483"):
    expected = backup(["--threads", "1", "--volume-size", size, bundle], os.path.join(work, f"file-{size}", "SET"), tmp)
    if len(expected) < (3 if size != "2147483" else 2) or "SET.SHA256" not in expected:
        fail(f"volume size {size}: the file road made {sorted(expected)}")
    for threads in ("1", "8"):
        label = f"--dir, volume size {size}, {threads} threads"
        got = backup(["--dir", "--threads", threads, "--volume-size", size, src],
                     os.path.join(work, f"dir-{size}-{threads}", "SET"), no_tmp)
        if sorted(got) != sorted(expected):
            fail(f"{label}: {sorted(got)} made, not {sorted(expected)}")
        for name in sorted(set(got) & set(expected)):
            # The folder's manifest has its files' modes and times, which the
            # bundle file's cannot know; all else is the same.
            same = (without_modes(got[name]) == without_modes(expected[name]) if name == "SET.SHA256"
                    else got[name] == expected[name])
            if not same:
                fail(f"{label}: {name} differs from the one made from the bundle file")
if os.path.exists(no_tmp) or os.listdir(tmp):
    fail(f"something was left in TMPDIR: {os.listdir(tmp)}")

# The streamed set restores to the folder.
restored = os.path.join(work, "restored")
p = subprocess.run([vamor, "restore", "--dir", os.path.join(work, "dir-20-8", "SET"), restored],
                   env=dict(os.environ, TMPDIR=tmp), capture_output=True)
if p.returncode != 0 or files_of(restored) != dict(sorted(contents.items())):
    fail(f"the streamed set does not restore to the folder: {p.returncode} {p.stderr.decode()!r}")

# 2. Changes while it runs. The folder: first.bin (24 MiB, read first) and
# second.bin; vamor is stopped once it has read into first.bin, the change
# made, and let go.
def position_in(pid, path):
    """How far the process has read the file at path, or -1 while it has not opened it."""
    try:
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                if os.readlink(f"/proc/{pid}/fd/{fd}") == path:
                    with open(f"/proc/{pid}/fdinfo/{fd}") as info:
                        return int(info.readline().split()[1])
            except OSError:
                pass
    except OSError:
        pass
    return -1

def grow(path):
    with open(path, "ab") as f:
        f.write(b"more")

def shrink(path):
    os.truncate(path, 1000)

def replace(path):
    data = open(path, "rb").read()
    # The old file kept under another name, so that the new one cannot get
    # its inode.
    os.replace(path, os.path.join(os.path.dirname(os.path.dirname(path)), "old-" + os.path.basename(path)))
    with open(path, "wb") as f:
        f.write(data)

NOTE = ("vamor backup: note: the set keeps each file's name, bytes, permission bits and modification time (the "
        "last two in its manifest); owners, subfolders and links are not kept\n")
cases = [  # (what, file changed, change, the line expected)
    ("first.bin grows as it is read", "first.bin", grow, "changed while the backup ran"),
    ("first.bin shrinks as it is read", "first.bin", shrink, "became shorter while the backup ran"),
    ("second.bin grows before it is opened", "second.bin", grow, "changed while the backup ran"),
    ("second.bin is replaced before it is opened", "second.bin", replace, "changed while the backup ran"),
]
for what, changed, change, line in cases:
    case = os.path.join(work, "change-" + changed + "-" + change.__name__)
    folder = os.path.join(case, "src")
    os.makedirs(folder)
    with open(os.path.join(folder, "first.bin"), "wb") as f:
        f.write(os.urandom(24 << 20))
    with open(os.path.join(folder, "second.bin"), "wb") as f:
        f.write(b"the second file\n" * 1000)
    arc = os.path.join(case, "arc")
    os.makedirs(arc)
    case_tmp = os.path.join(case, "tmp")
    os.makedirs(case_tmp)
    env = dict(os.environ, TMPDIR=case_tmp)
    subprocess.run([vamor, "backup", os.path.join(folder, "second.bin"), os.path.join(arc, "SET")], env=env,
                   check=True, stderr=subprocess.DEVNULL)
    before = files_of(arc)
    first = os.path.join(folder, "first.bin")
    p = subprocess.Popen([vamor, "backup", "--dir", "--yes", "--threads", "2", "--volume-size", "2147483", folder,
                          os.path.join(arc, "SET")], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE)
    deadline = time.time() + 60
    while position_in(p.pid, first) <= 0 and p.poll() is None and time.time() < deadline:
        time.sleep(0.0002)
    os.kill(p.pid, signal.SIGSTOP)
    reached = position_in(p.pid, first) > 0
    change(os.path.join(folder, changed))
    os.kill(p.pid, signal.SIGCONT)
    err = p.communicate(timeout=60)[1].decode()
    if not reached:
        fail(f"{what}: the backup was not caught reading first.bin (status {p.returncode}: {err!r})")
        continue
    # The note that a folder's set keeps no owners, subfolders or links, said
    # before anything is read, then the one failure.
    want = (NOTE + f"vamor backup: '{os.path.join(folder, changed)}': {line}; nothing written\n")
    if p.returncode != 1 or err != want:
        fail(f"{what}: status {p.returncode}, {err!r}, not 1 and {want!r}")
    if files_of(arc) != before or os.listdir(case_tmp):
        fail(f"{what}: left {sorted(files_of(arc))} beside the set, {os.listdir(case_tmp)} in TMPDIR")

if failures:
    sys.exit(1)
print("backup_stream: all cases passed")
PY
