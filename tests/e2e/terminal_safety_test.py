#!/usr/bin/env python3
"""Terminal safety, end to end: the real binary on a pseudo-terminal lists a log that holds every
byte 0 to 255 and the sequences that act on terminals (CSI, OSC title sets, C1 codes, BEL, form
feed, invalid UTF-8); every byte that reaches the terminal must be one of the program's own
sequences or a glyph.

Usage: terminal_safety_test.py CALLVIEW
"""
import os
import pty
import re
import select
import shutil
import sys
import tempfile
import time
import unittest

CALLVIEW = None

# What callview itself sends: cursor addressing, clear, erase to end of line, cursor show/hide,
# the bell, and CR LF once at the end.
OWN_SEQUENCE = re.compile(rb"\x1b\[(?:\d+;\d+H|H|2J|K|\?25[hl])")

HOSTILE_RECORDS = [
    b"\x1b]0;OWNED TITLE\x07\x1b]2;again\x1b\\",
    b"\x1b[2J\x1b[H\x1b[31mRED\x1b[0m\x1b[?1049h\x1b[6n\x1bc",
    b"\x9b2J\x9d0;c1 title\x9c\x90q\x9c\x85\x8d\x84",
    b"\x07\x07\x0c\x0b\x08\x7f\x00\r\n\t",
    b"\xc3\x28\xa0\xa1\xe2\x28\xa1\xf0\x28\x8c\xbc\xed\xa0\x80\xff\xfe",
    b"\x1bP+q544e\x1b\\\x1b_apc\x1b\\\x1b^pm\x1b\\\x1b%G\x1b(0",
]


def log_bytes(keep_screen):
    """Every code and the hostile records. With keep_screen, codes 11 and 12 (home and clear, which
    act on the screen itself) are left out so that the whole listing stays in view at the end."""
    data = bytes(range(256))
    for r in HOSTILE_RECORDS:
        data += r.ljust(64, b".")[:64]
    if keep_screen:
        data = data.replace(b"\x0b", b".").replace(b"\x0c", b".")
    return data


def run_on_pty(workdir, keys, env):
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(workdir)
        os.execve(CALLVIEW, [CALLVIEW], env)
    out = b""
    pending = list(keys)
    deadline = time.time() + 20
    status = None
    while time.time() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.05)
        if ready:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                chunk = b""
            if not chunk:
                break
            out += chunk
            continue
        if pending:
            os.write(fd, pending.pop(0))
            continue
        done, st = os.waitpid(pid, os.WNOHANG)
        if done:
            status = st
            break
    if status is None:
        _, status = os.waitpid(pid, 0)
    os.close(fd)
    return out, os.waitstatus_to_exitcode(status)


def foreign_bytes(out, utf8):
    """The parts of the output that are neither the program's own sequences nor glyphs."""
    bad = []
    i = 0
    while i < len(out):
        m = OWN_SEQUENCE.match(out, i)
        if m:
            i = m.end()
            continue
        b = out[i]
        if b in (0x07, 0x0d, 0x0a):
            i += 1
            continue
        if b < 0x20 or b == 0x7f:
            bad.append((i, out[i:i + 8]))
            i += 1
            continue
        if b < 0x80:
            i += 1
            continue
        if not utf8:
            bad.append((i, out[i:i + 8]))
            i += 1
            continue
        n = 2 if b >= 0xc0 else 1
        n = 3 if b >= 0xe0 else n
        n = 4 if b >= 0xf0 else n
        try:
            ch = out[i:i + n].decode("utf-8")
        except UnicodeDecodeError:
            bad.append((i, out[i:i + 8]))
            i += 1
            continue
        if 0x80 <= ord(ch) <= 0x9f:
            bad.append((i, out[i:i + 8]))
        i += n
    return bad


class TerminalSafetyTest(unittest.TestCase):
    def test_the_check_finds_foreign_bytes(self):
        own = b"\x1b[?25l\x1b[1;1Hab\x1b[K\x07\r\n\xe2\x86\x90"
        self.assertEqual(foreign_bytes(own, True), [])
        for foreign in (b"\x1b]0;t\x07", b"\x1b[31m", b"\x0c", b"\xc2\x9b", b"\xc3\x28", b"\x9b"):
            self.assertNotEqual(foreign_bytes(own + foreign, True), [], foreign)
        self.assertNotEqual(foreign_bytes(b"\xe2\x86\x90", False), [])

    def test_log_bytes_never_reach_the_terminal_as_controls(self):
        for locale, keep_screen in (("C.UTF-8", True), ("C.UTF-8", False), ("C", True), ("C", False)):
            with self.subTest(locale=locale, keep_screen=keep_screen):
                workdir = tempfile.mkdtemp(prefix="callview-safety-")
                try:
                    with open(os.path.join(workdir, "CALLERS"), "wb") as f:
                        f.write(log_bytes(keep_screen))
                    env = {"PATH": "/usr/bin:/bin", "TERM": "xterm", "LANG": locale, "LC_ALL": locale}
                    keys = [b"\r", b"\r", b"a\r", b"\r", b"x\r"]
                    out, status = run_on_pty(workdir, keys, env)
                finally:
                    shutil.rmtree(workdir, ignore_errors=True)
                self.assertEqual(status, 0, out[-400:])
                self.assertIn(b"That's all", out)
                self.assertEqual(foreign_bytes(out, locale == "C.UTF-8"), [])
                # The bells are the log's own code 7, sounded by the program: one per code 7 in
                # the listing, never more.
                self.assertLessEqual(out.count(b"\x07"), log_bytes(keep_screen).count(b"\x07"))
                if locale == "C.UTF-8" and keep_screen:
                    # ESC and CSI of the log are shown as their glyphs.
                    self.assertIn("\u2190".encode(), out)
                    self.assertIn("\u00a2".encode(), out)
                for title in (b"\x1b]", b"\x1bP", b"\x1b[31m"):
                    self.assertNotIn(title, out)


if __name__ == "__main__":
    CALLVIEW = os.path.abspath(sys.argv[1])
    unittest.main(argv=sys.argv[:1], verbosity=2)
