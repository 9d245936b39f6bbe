# A drive for the removable-disk tests: small tmpfs disks, each
# bind-mounted in turn at the drive's folder when vamor asks for one, and
# a driver that runs vamor, reads its prompts on stderr, swaps the disk
# and answers on standard input. Used by tests/cli/span_disks.sh (vamor at a
# mount point) and tests/exe/span_drive.sh (vamor.exe, the folder being
# Wine's drive a:). Needs root for the mounts.
import os
import re
import signal
import subprocess
import time

PROMPT = re.compile(r"^vamor \w+: insert disk (\d+) into (.*) and press Enter$")


class Drive:
    """drive: the folder disks are mounted at; disks: where they are made;
    command: what runs vamor (a list the arguments follow); mount_named:
    what the prompts must name; no_folder_when_empty: an empty drive is no
    folder at all (Wine sees an empty folder as a disk); made_disk(path,
    name): called on each fresh disk."""

    def __init__(self, drive, disks, command, mount_named, env=None, no_folder_when_empty=False, made_disk=None):
        self.drive, self.disks, self.command, self.mount_named = drive, disks, command, mount_named
        self.env, self.no_folder_when_empty, self.made_disk = env, no_folder_when_empty, made_disk
        self.made = set()
        self.failures = []
        self.last_pid = 0

    def fail(self, message):
        print("FAIL: " + message)
        self.failures.append(message)

    @staticmethod
    def sh(*args):
        subprocess.run(args, check=True)

    def disk(self, name, size_k=160):
        """A fresh empty disk of size_k KiB."""
        path = os.path.join(self.disks, name)
        if name in self.made:
            self.sh("umount", path)
        os.makedirs(path, exist_ok=True)
        self.sh("mount", "-t", "tmpfs", "-o", "size=%dk" % size_k, "tmpfs", path)
        self.made.add(name)
        if self.made_disk:
            self.made_disk(path, name)
        return path

    def eject(self):
        while subprocess.run(["mountpoint", "-q", self.drive]).returncode == 0:
            self.sh("umount", self.drive)
        if self.no_folder_when_empty and os.path.isdir(self.drive):
            os.rmdir(self.drive)

    def insert(self, name, read_only=False):
        self.eject()
        os.makedirs(self.drive, exist_ok=True)
        self.sh("mount", "--bind", os.path.join(self.disks, name), self.drive)
        if read_only:
            self.sh("mount", "-o", "remount,bind,ro", self.drive)

    def unmount_all(self):
        self.eject()
        for name in self.made:
            self.sh("umount", os.path.join(self.disks, name))

    def run(self, args, handler, timeout=60):
        """Runs vamor; at each prompt handler(disk number, how many times this
        disk was asked for, all stderr so far) returns the answer line, or None
        to kill the run (SIGKILL) there, or (signal, delay) to answer and send
        the signal after delay seconds. Returns (status, stderr, stdout, prompts)."""
        p = subprocess.Popen(self.command + args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, env=self.env)
        self.last_pid = p.pid
        err, prompts, asked = [], [], {}
        deadline = time.time() + timeout
        for line in p.stderr:
            err.append(line.rstrip("\r\n"))
            m = PROMPT.match(err[-1])
            if not m:
                continue
            if m.group(2) != self.mount_named:
                self.fail("%s: a prompt names %r, not %r" % (args[0], m.group(2), self.mount_named))
            n = int(m.group(1))
            asked[n] = asked.get(n, 0) + 1
            prompts.append(n)
            answer = handler(n, asked[n], err)
            if answer is None:
                p.kill()
                break
            try:
                p.stdin.write(("" if isinstance(answer, tuple) else answer) + "\n")
                p.stdin.flush()
            except BrokenPipeError:
                break  # it ended meanwhile (a signal sent at an earlier prompt)
            if isinstance(answer, tuple):
                time.sleep(answer[1])
                p.send_signal(answer[0])
                if answer[0] == signal.SIGKILL:
                    break
                continue
            if time.time() > deadline:
                p.kill()
                self.fail("%s: still asking after %ds" % (args, timeout))
                break
        out = p.stdout.read()
        if p.wait() != -signal.SIGKILL:
            err.extend(l.rstrip("\r") for l in p.stderr.read().splitlines())  # after the last prompt answered
        try:
            p.stdin.close()
        except BrokenPipeError:
            pass
        status = p.wait()
        return status, "\n".join(err), out, prompts

    def in_turn(self, names):
        """A handler inserting names[n-1] for disk n."""
        def handler(n, times, err):
            self.insert(names[n - 1])
            return ""
        return handler

    def swapping(self, cases, names):
        """A handler inserting, for the times-th asking of disk n, what
        cases[(n, times)] says: a disk's name, (name, True) for it read-only,
        "empty" for no disk, "q" to cancel; else names[n-1]."""
        def handler(n, times, err):
            case = cases.get((n, times), names[n - 1])
            if case == "q":
                return "q"
            if case == "empty":
                self.eject()
            elif isinstance(case, tuple):
                self.insert(case[0], read_only=case[1])
            else:
                self.insert(case)
            return ""
        return handler
