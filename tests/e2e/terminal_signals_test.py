#!/usr/bin/env python3
"""Signals and the terminal, end to end: the real binary in tmux, run by a small job controller
that, unlike a shell, never touches the terminal modes itself, so that `stty -g` taken before
the run, while it is stopped and after it tells what callview itself left behind.

Usage: terminal_signals_test.py CALLVIEW SAMPLE_LOG
       terminal_signals_test.py --job DIR CALLVIEW   (the job controller, run inside tmux)
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_window import TmuxWindow  # noqa: E402

CALLVIEW = None
SAMPLE = None


def stty_now():
    return subprocess.run(["stty", "-g"], stdin=0, capture_output=True, text=True).stdout.strip()


def write(path, text):
    with open(path + ".tmp", "w") as f:
        f.write(text)
    os.rename(path + ".tmp", path)


def job_controller(workdir, callview):
    """Runs callview in its own foreground process group; records the terminal modes before,
    at each stop and after; on a stop waits for a file `resume`, then continues the job."""
    os.chdir(workdir)
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
    signal.signal(signal.SIGTTIN, signal.SIG_IGN)
    signal.signal(signal.SIGTSTP, signal.SIG_IGN)
    write("before", stty_now())
    child = os.fork()
    if child == 0:
        os.setpgid(0, 0)
        os.tcsetpgrp(0, os.getpgrp())
        for s in (signal.SIGTTOU, signal.SIGTTIN, signal.SIGTSTP):
            signal.signal(s, signal.SIG_DFL)
        os.execv(callview, [callview])
    os.setpgid(child, child)
    write("pid", str(child))
    stops = 0
    while True:
        _, status = os.waitpid(child, os.WUNTRACED)
        if os.WIFSTOPPED(status):
            os.tcsetpgrp(0, os.getpgrp())
            stops += 1
            write(f"stopped{stops}", stty_now())
            os.write(1, b"\r\nJOB STOPPED\r\n")
            while not os.path.exists("resume"):
                time.sleep(0.02)
            os.unlink("resume")
            os.tcsetpgrp(0, child)
            os.killpg(child, signal.SIGCONT)
            continue
        os.tcsetpgrp(0, os.getpgrp())
        write("after", stty_now())
        code = os.waitstatus_to_exitcode(status)
        write("status", str(code))
        os.write(1, f"\r\nstatus={code}\r\n".encode())
        time.sleep(60)
        return


class SignalTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="callview-signals-")
        shutil.copy(SAMPLE, os.path.join(self.dir, "CALLERS"))
        me = os.path.abspath(__file__)
        self.term = TmuxWindow(self.dir, f"{sys.executable} {me} --job {self.dir} {CALLVIEW}", "callview-signals")
        self.term.wait_for("CALLERS file is on drive:path [D:]?")
        self.term.keys("Enter")
        self.term.wait_for("Name of [CALLERS] file: ?")
        self.term.keys("Enter")
        self.term.wait_for("Enter letter to do ==>")
        self.pid = int(self.read("pid"))

    def tearDown(self):
        self.term.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def read(self, name, timeout=10.0):
        path = os.path.join(self.dir, name)
        end = time.time() + timeout
        while not os.path.exists(path):
            if time.time() > end:
                raise AssertionError(f"no {name}; screen:\n" + "\n".join(self.term.rows()))
            time.sleep(0.02)
        with open(path) as f:
            return f.read()

    def modes_from_outside(self):
        return subprocess.run(["stty", "-g", "-F", self.term.tty()], capture_output=True,
                              text=True, check=True).stdout.strip()

    def wait_for_modes(self, wanted, timeout=5.0):
        end = time.time() + timeout
        while self.modes_from_outside() != wanted and time.time() < end:
            time.sleep(0.02)
        return self.modes_from_outside()

    def test_ending_signals_restore_the_terminal_and_end_with_128_plus_n(self):
        # One signal per run: each case starts its own terminal.
        for n, signo in enumerate((signal.SIGTERM, signal.SIGHUP, signal.SIGINT)):
            with self.subTest(signal=signo.name):
                if n > 0:
                    self.tearDown()
                    self.setUp()
                self.assertNotEqual(self.modes_from_outside(), self.read("before"), "raw mode")
                os.kill(self.pid, signo)
                self.assertEqual(self.read("status"), str(128 + signo))
                self.assertEqual(self.read("after"), self.read("before"))
                # The controller's status line reaches the terminal after all that the program
                # wrote, so once it shows, the cursor sequence has been taken in too.
                self.term.wait_for(f"status={128 + signo}")
                self.assertTrue(self.term.cursor_visible())

    def test_suspend_gives_cooked_mode_back_and_continue_takes_raw_mode_and_redraws(self):
        raw = self.modes_from_outside()
        before = self.read("before")
        # A stop from outside, then Ctrl+Z typed at the menu prompt.
        stops = [lambda: os.kill(self.pid, signal.SIGTSTP), lambda: self.term.keys("C-z")]
        for n, stop in enumerate(stops, start=1):
            with self.subTest(stop=n):
                stop()
                self.assertEqual(self.read(f"stopped{n}"), before)
                self.term.wait_for("JOB STOPPED")
                self.assertTrue(self.term.cursor_visible())
                with open(os.path.join(self.dir, "resume"), "w"):
                    pass
                self.assertEqual(self.wait_for_modes(raw), raw)
                rows = self.term.wait_for("Enter letter to do ==>")
                self.assertFalse(any("JOB STOPPED" in r for r in rows), "the screen is redrawn")
                self.assertIn("A - List all", rows[3])
        # Still working: X ends it normally.
        self.term.keys("x", "Enter")
        self.assertEqual(self.read("status"), "0")
        self.assertEqual(self.read("after"), before)

    def test_resize_redraws_and_a_small_terminal_shows_a_notice(self):
        self.term.resize(60, 20)
        self.term.wait_for("needs an 80x25 terminal")
        self.term.resize(100, 30)
        rows = self.term.wait_for("Enter letter to do ==>")
        self.assertFalse(any("needs an 80x25" in r for r in rows))
        self.assertIn("==  List the RBBS Callers File  ==", rows[1])
        self.term.resize(80, 24)
        self.term.wait_for("needs an 80x25 terminal")
        # Keys typed while the notice shows answer nothing.
        self.term.keys("x", "Enter")
        time.sleep(0.3)
        self.term.resize(80, 25)
        rows = self.term.wait_for("Enter letter to do ==>")
        self.assertEqual(rows[16].rstrip(), "                   Enter letter to do ==>")
        # Keys typed now work.
        self.term.keys("x", "Enter")
        self.assertEqual(self.read("status"), "0")
        self.assertEqual(self.read("after"), self.read("before"))


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--job":
        job_controller(sys.argv[2], sys.argv[3])
        sys.exit(0)
    CALLVIEW = os.path.abspath(sys.argv[1])
    SAMPLE = os.path.abspath(sys.argv[2])
    unittest.main(argv=sys.argv[:1], verbosity=2)
