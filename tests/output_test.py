#!/usr/bin/env python3
"""--output FILE: the report of every format written to a new file beside FILE that takes its
name only when complete; an existing FILE replaced, its permissions kept, a link's file
replaced; an error, SIGTERM or SIGINT part way leave FILE as it was and nothing beside it, with
their statuses; the command line's mistakes.

Usage: output_test.py CALLVIEW MAKE_CALLERS SAMPLE_LOG
"""
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

CALLVIEW = None
MAKE_CALLERS = None
SAMPLE_LOG = None

OLD = b"the old file, as it was\n"
HINT = " (see callview --help)\n"


def run(args, cwd, stdin=subprocess.DEVNULL):
    result = subprocess.run([CALLVIEW] + args, cwd=cwd, capture_output=True, timeout=120,
                            env=dict(os.environ, LC_ALL="C.UTF-8"), stdin=stdin)
    return result.returncode, result.stdout, result.stderr.decode()


class Output(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="callview-output-")
        self.out = os.path.join(self.dir, "out")
        os.mkdir(self.out)
        shutil.copy(SAMPLE_LOG, os.path.join(self.dir, "CALLERS"))

    def tearDown(self):
        shutil.rmtree(self.dir)

    def path(self, name):
        return os.path.join(self.out, name)

    def write_old(self, name, mode=0o644):
        with open(self.path(name), "wb") as f:
            f.write(OLD)
        os.chmod(self.path(name), mode)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def assertLeftAsItWas(self, name):
        """The file holds what it held, and nothing stands beside it."""
        self.assertEqual(self.read(name), OLD)
        self.assertEqual(os.listdir(self.out), [name])

    def test_every_format_writes_the_bytes_of_standard_output(self):
        for form in ("text", "csv", "json"):
            for letter in ("A", "H"):
                with self.subTest(format=form, letter=letter):
                    args = ["--list", letter, "--format", form, "CALLERS"]
                    status, printed, err = run(args, self.dir)
                    self.assertEqual((status, err), (0, ""))
                    # Into a new file, then over one that was longer.
                    for old in (False, True):
                        if old:
                            with open(self.path("report"), "wb") as f:
                                f.write(printed + b"more than the report")
                        self.assertEqual(run(args + ["--output", "out/report"], self.dir), (0, b"", ""))
                        self.assertEqual(self.read("report"), printed)
                        self.assertEqual(os.listdir(self.out), ["report"])
                    self.assertEqual(run(args + ["--output", "-"], self.dir), (0, printed, ""))
                    os.unlink(self.path("report"))

    def test_the_file_keeps_its_permissions_and_a_link_its_place(self):
        self.write_old("report", 0o640)
        os.symlink("report", self.path("link"))
        self.assertEqual(run(["--list", "H", "--output", "out/link", "CALLERS"], self.dir)[0], 0)
        self.assertTrue(os.path.islink(self.path("link")))
        self.assertEqual(stat.S_IMODE(os.stat(self.path("report")).st_mode), 0o640)
        self.assertEqual(self.read("report"), run(["--list", "H", "CALLERS"], self.dir)[1])
        self.assertEqual(sorted(os.listdir(self.out)), ["link", "report"])
        # A new file has the permissions of the umask, as the shell's > gives it.
        old_mask = os.umask(0o027)
        try:
            self.assertEqual(run(["--list", "H", "--output", "out/new", "CALLERS"], self.dir)[0], 0)
        finally:
            os.umask(old_mask)
        self.assertEqual(stat.S_IMODE(os.stat(self.path("new")).st_mode), 0o640)

    def test_a_file_that_is_no_regular_file_is_written_as_it_stands(self):
        self.assertEqual(run(["--list", "A", "--output", os.devnull, "CALLERS"], self.dir), (0, b"", ""))

    def test_a_failure_leaves_the_file_as_it_was(self):
        self.write_old("report")
        cases = [
            # The log cannot be read.
            (["--list", "A", "--format", "csv", "--output", "out/report", "MISSING"], 2,
             "callview: MISSING: No such file or directory (error 53, File not found)\n"),
            # The report would replace the log.
            (["--list", "A", "--output", "CALLERS", "CALLERS"], 2,
             "callview: --output CALLERS is a file of the log, which is only read\n"),
            (["--list", "A", "--format", "sqlite", "--output", "out/report", "MISSING"], 2,
             "callview: MISSING: No such file or directory (error 53, File not found)\n"),
            (["--list", "A", "--output", "out", "CALLERS"], 2, "callview: out: Is a directory\n"),
            (["--list", "A", "--format", "sqlite", "--output", os.devnull, "CALLERS"], 2,
             "callview: /dev/null: a database is written only to a regular file\n"),
            (["--list", "A", "--output", "none/report", "CALLERS"], 2,
             "callview: none/report: No such file or directory\n"),
            (["--list", "A", "--format", "sqlite", "CALLERS"], 2,
             "callview: --format sqlite needs --output FILE: a database is never written to standard output"
             + HINT),
            (["--list", "A", "--output", "a", "--output", "b", "CALLERS"], 2, "callview: --output is given twice" + HINT),
            (["--list", "A", "--output", "", "CALLERS"], 2, "callview: --output needs a file name" + HINT),
            (["--output", "out/report", "CALLERS"], 2, "callview: --output goes with --list or --stats" + HINT),
        ]
        for argv, status, err in cases:
            with self.subTest(argv=argv):
                self.assertEqual(run(argv, self.dir), (status, b"", err))
                self.assertLeftAsItWas("report")
        with open(os.path.join(self.dir, "CALLERS"), "rb") as f, open(SAMPLE_LOG, "rb") as sample:
            self.assertEqual(f.read(), sample.read())

    def test_a_search_that_finds_nothing_still_replaces_the_file(self):
        self.write_old("report")
        args = ["--list", "D", "--search", "NOBODY", "--format", "csv", "--output", "out/report", "CALLERS"]
        self.assertEqual(run(args, self.dir), (1, b"", ""))
        self.assertEqual(self.read("report"), run(args[:-3] + ["CALLERS"], self.dir)[1])

    def interrupted(self, form, signo, log, feed=None):
        """The report of `log` into out/report, ended by `signo` once its new file stands (and,
        but for a log on standard input, holds some of the report)."""
        self.write_old("report")
        args = ["--list", "A", "--format", form, "--output", "out/report", log]
        process = subprocess.Popen([CALLVIEW] + args, cwd=self.dir, stdin=subprocess.PIPE if feed else None,
                                   stderr=subprocess.PIPE, env=dict(os.environ, LC_ALL="C.UTF-8"))
        if feed:
            process.stdin.write(feed)
            process.stdin.flush()
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and process.poll() is None:
            partial = [name for name in os.listdir(self.out) if name != "report"]
            if partial and (feed or os.path.getsize(os.path.join(self.out, partial[0])) > 0):
                break
            time.sleep(0.001)
        self.assertIsNone(process.poll(), "the report ended before the signal")
        process.send_signal(signo)
        _, err = process.communicate(timeout=60)
        self.assertEqual((process.returncode, err), (128 + signo, b""))
        self.assertLeftAsItWas("report")

    def test_an_ending_signal_part_way_leaves_the_file_as_it_was(self):
        # A log that cannot be read to its end: the new file stands while the program waits.
        with open(SAMPLE_LOG, "rb") as f:
            sample = f.read()
        for signo in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=signo):
                self.interrupted("csv", signo, "-", feed=sample)

    def make_large(self):
        subprocess.run([MAKE_CALLERS, "--records", "2000000", "--seed", "7", os.path.join(self.dir, "LARGE")],
                       check=True, capture_output=True)

    def test_sigterm_on_a_large_export_leaves_the_file_as_it_was(self):
        self.make_large()
        for form in ("json", "sqlite"):
            with self.subTest(format=form):
                self.interrupted(form, signal.SIGTERM, "LARGE")

    def test_a_long_export_shows_its_progress_on_a_terminal_and_clears_it(self):
        """The export is stopped for longer than the quiet second once its file stands, so that
        the rest of it is work of over a second, however fast the machine."""
        self.make_large()
        controller, terminal = os.openpty()
        args = ["--list", "A", "--format", "sqlite", "--output", "out/report", "LARGE"]
        process = subprocess.Popen([CALLVIEW] + args, cwd=self.dir, stderr=terminal,
                                   env=dict(os.environ, LC_ALL="C.UTF-8"))
        os.close(terminal)
        while not os.listdir(self.out) and process.poll() is None:
            time.sleep(0.001)
        process.send_signal(signal.SIGSTOP)
        time.sleep(1.5)
        process.send_signal(signal.SIGCONT)
        shown = b""
        while True:
            try:
                piece = os.read(controller, 65536)
            except OSError:
                break
            if not piece:
                break
            shown += piece
        os.close(controller)
        self.assertEqual(process.wait(timeout=120), 0)
        self.assertRegex(shown, rb"^\r\d+ of 2000000 records, \d+/s(, \d+:\d\d left)?\x1b\[K")
        self.assertIn(b" rows, ", shown)
        # Cleared at the end, and nothing after it.
        self.assertTrue(shown.endswith(b"\r\x1b[K"), shown[-200:])
        self.assertEqual(os.listdir(self.out), ["report"])


if __name__ == "__main__":
    CALLVIEW = os.path.abspath(sys.argv[1])
    MAKE_CALLERS = os.path.abspath(sys.argv[2])
    SAMPLE_LOG = os.path.abspath(sys.argv[3])
    unittest.main(argv=sys.argv[:1], verbosity=2)
