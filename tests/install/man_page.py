#!/usr/bin/env python3
"""Checks of the man page vamor(1).

man_page.py render PAGE...     each page (roff, or gzipped roff) renders with
                               man -l and groff -ww without a warning, and
                               holds the sections a user looks for
man_page.py sync PAGE VAMOR    the page and the program's --help agree: every
                               command of `vamor --help` has its subsection,
                               every option of `vamor CMD --help` is described
                               there (or under OPTIONS), every option the page
                               describes is one the program shows, and the
                               exit statuses match
man_page.py date PAGE CHANGELOG
                               the page carries the date of the newest
                               release in the Debian changelog, not the day
                               it was built
"""
import gzip
import os
import re
import subprocess
import sys

OPTION = re.compile(r"(?:^|(?<=[\s\[\](),|=]))(--?[A-Za-z][A-Za-z0-9-]*)")
REQUIRED_SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "OPTIONS", "EXIT STATUS",
                     "WHAT THE FORMAT CANNOT HOLD", "EXAMPLES"]
# What the format cannot hold; each must be named in its section.
LIMITS = ["Subfolders", "Permissions", "Times", "Links", "80 bytes"]

failures = []


def fail(message):
    failures.append(message)


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, **kw)


def render(page, width=80):
    env = dict(os.environ, MANWIDTH=str(width), LANG="C.UTF-8", LC_ALL="C.UTF-8")
    env.pop("MANPAGER", None)
    env.pop("PAGER", None)
    r = run(["man", "--warnings", "-l", page], env=env)
    return r.returncode, r.stdout, r.stderr


def sections(text):
    """Top-level sections of rendered text: heading -> body."""
    out, name = {}, None
    for line in text.splitlines():
        if re.fullmatch(r"[A-Z][A-Z ]*[A-Z]", line):
            name = line
            out[name] = []
        elif name:
            out[name].append(line)
    return {k: "\n".join(v) for k, v in out.items()}


def subsections(body):
    """Subsections (3-space headings) of a rendered section: name -> body."""
    out, name = {}, None
    for line in body.splitlines():
        m = re.fullmatch(r"   (\S+)", line)
        if m:
            name = m.group(1)
            out[name] = []
        elif name:
            out[name].append(line)
    return {k: "\n".join(v) for k, v in out.items()}


def described_options(body):
    """Options on the term lines of an option list (7 spaces, then a dash)."""
    found = set()
    for line in body.splitlines():
        if re.match(r"       -", line):
            found |= set(OPTION.findall(line))
    return found


def check_render(pages):
    for page in pages:
        rc, text, err = render(page)
        if rc != 0 or err.strip():
            fail(f"man -l {page}: status {rc}, warnings:\n{err}")
        data = open(page, "rb").read()
        if page.endswith(".gz"):
            data = gzip.decompress(data)
        r = subprocess.run(["groff", "-ww", "-z", "-man"], input=data, capture_output=True)
        if r.returncode != 0 or r.stderr.strip():
            fail(f"groff -ww {page}: {r.stderr.decode(errors='replace')}")
        found = sections(text)
        for name in REQUIRED_SECTIONS:
            if name not in found:
                fail(f"{page}: no section {name}")
        limits = found.get("WHAT THE FORMAT CANNOT HOLD", "")
        for word in LIMITS:
            if word not in limits:
                fail(f"{page}: the format's limits do not name {word!r}")
        if "-\n" in text or "\u2010\n" in text:
            fail(f"{page}: a word is hyphenated at a line end")


def help_text(vamor, *args):
    r = run([vamor, *args, "--help"])
    if r.returncode != 0:
        fail(f"{' '.join([vamor, *args])} --help exits with {r.returncode}")
    return r.stdout


def help_commands(text):
    usage = re.findall(r"^\s+vamor ([a-z0-9][a-z0-9-]*)", text, re.M)
    if usage:
        return sorted(set(usage))
    listed, inside = [], False
    for line in text.splitlines():
        if re.fullmatch(r"\s*SUBCOMMANDS:\s*", line, re.I):
            inside = True
        elif inside and re.match(r"^ {1,4}[a-z0-9][a-z0-9-]*(\s|$)", line):
            listed.append(line.split()[0])
        elif inside and re.match(r"^\S", line):
            inside = False
    return sorted(set(listed))


def exit_statuses_in_help(text):
    m = re.search(r"exit status(.*)", text, re.I | re.S)
    return set(re.findall(r"(?<![-\w])(\d)(?![\w])", m.group(1))) if m else set()


def check_sync(page, vamor):
    rc, text, _ = render(page, width=100)
    if rc != 0:
        fail(f"man -l {page} failed")
        return
    found = sections(text)
    page_commands = subsections(found.get("COMMANDS", ""))
    global_body = found.get("OPTIONS", "")
    global_described = described_options(global_body)

    top = help_text(vamor)
    commands = help_commands(top)
    if not commands:
        fail("vamor --help lists no commands")
    for option in sorted(set(OPTION.findall(top))):
        if option not in OPTION.findall(text):
            fail(f"vamor --help shows {option}, the man page never mentions it")
    for command in commands:
        if command not in page_commands:
            fail(f"command {command}: no subsection under COMMANDS")
            continue
        body = page_commands[command]
        shown = set(OPTION.findall(help_text(vamor, command)))
        mentioned = set(OPTION.findall(body)) | global_described
        for option in sorted(shown - mentioned):
            fail(f"vamor {command} --help shows {option}; the man page's {command} section does not")
        for option in sorted(described_options(body) - shown):
            fail(f"the man page describes {command} {option}; vamor {command} --help does not show it")
    for command in sorted(set(page_commands) - set(commands)):
        fail(f"the man page has a command {command} that vamor --help does not list")
    for option in sorted(global_described):
        r = run([vamor, option])
        if r.returncode != 0:
            fail(f"the man page describes the option {option}; vamor {option} exits with {r.returncode}")

    documented = set(re.findall(r"^       (\d)$", found.get("EXIT STATUS", ""), re.M))
    shown = exit_statuses_in_help(top)
    if not shown:
        fail("vamor --help names no exit status")
    if documented != shown:
        fail(f"exit statuses: the man page has {sorted(documented)}, vamor --help {sorted(shown)}")


def check_date(page, changelog):
    th = re.search(r'^\.TH "[^"]*" "[^"]*" "([^"]*)"', open(page, encoding="utf-8").read(), re.M)
    trailer = re.search(r"^ -- .*?  (.+)$", open(changelog, encoding="utf-8").read(), re.M)
    if not th or not trailer:
        fail(f"no .TH date in {page} or no release trailer in {changelog}")
        return
    r = run(["date", "-u", "-d", trailer.group(1), "+%Y-%m-%d"], env=dict(os.environ, LC_ALL="C"))
    if th.group(1) != r.stdout.strip():
        fail(f"the man page is dated {th.group(1)}; the newest release ({trailer.group(1)}) was {r.stdout.strip()}")


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "render":
        check_render(sys.argv[2:])
    elif len(sys.argv) == 4 and sys.argv[1] == "sync":
        check_sync(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 4 and sys.argv[1] == "date":
        check_date(sys.argv[2], sys.argv[3])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    for f in failures:
        print("FAIL:", f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
