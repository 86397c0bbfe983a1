#!/usr/bin/env python3
"""Input faults, end to end with the real binary: megabytes of random bytes as redirected standard
input, a pipe that closes in the middle of a listing, and a terminal that goes away.

Usage: input_faults_test.py CALLVIEW SAMPLE_LOG
"""
import os
import pty
import random
import select
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from log_dir import LogDirTest  # noqa: E402

CALLVIEW = None
SAMPLE = None
REPORT = b"    at line   "


class InputFaultTest(LogDirTest):
    def run_with(self, stdin_bytes, timeout=60):
        keys = os.path.join(self.dir, "keys")
        with open(keys, "wb") as f:
            f.write(stdin_bytes)
        with open(keys, "rb") as f:
            done = subprocess.run([CALLVIEW], stdin=f, capture_output=True, cwd=self.dir,
                                  timeout=timeout)
        return done.returncode, done.stdout

    def assert_status_matches_output(self, status, out, what):
        """0, 1 or 255, and the one that the end of the output calls for."""
        self.assertIn(status, (0, 1, 255), what)
        tail = out[-2000:]
        if status == 255:
            self.assertIn(b"Input past end in 9900", tail, what)
        elif status == 1:
            self.assertIn(REPORT, tail, what)
        else:
            self.assertNotIn(b"Input past end in", tail, what)

    def test_megabytes_of_random_input_end_with_the_expected_statuses(self):
        seen = set()
        # Random bytes from the first question on, from the menu on, and from a listing on.
        starts = [b"", b"\r\r", b"\r\ra\r", b"\r\rh\r", b"\r\rnone\ry\r"]
        for seed in range(15):
            rng = random.Random(seed)
            noise = rng.randbytes(2 * 1024 * 1024)
            start = starts[seed % len(starts)]
            status, out = self.run_with(start + noise)
            self.assert_status_matches_output(status, out, f"seed {seed}")
            seen.add(status)
        self.assertGreaterEqual(len(seen), 2, seen)

    def test_each_kind_of_end_of_input_gives_its_status(self):
        cases = [
            (b"\r\rx\r", 0, "X at the menu"),
            (b"nothing\r\rn\r", 0, "N at the retry question"),
            (b"\r\rd\x03", 0, "break at a question"),
            (b"\r\ra\r" + b"." * 10, 0, "end of input at a poll of a listing"),
            (b"\r\r", 1, "end of input at the menu question"),
            (b"\r", 1, "end of input at the file name question"),
            (b"\r\ra\r" + b"." * 23, 1, "end of input at a page pause"),
            (b"missing\r\r", 255, "end of input at the retry question"),
            (b"\r\ra\r" + (b"." * 23 + b"\r") * 40 + b"\rx\r" + bytes(range(256)) * 4096, 0,
             "a megabyte after X"),
        ]
        for keys, expected, what in cases:
            with self.subTest(what):
                status, out = self.run_with(keys)
                self.assertEqual(status, expected, out[-500:])
                self.assert_status_matches_output(status, out, what)

    def test_cr_lf_ends_a_typed_line_once_and_is_two_keys_at_a_poll(self):
        # A line typed ahead of a listing ends at CR LF: the byte after the LF is the key of
        # the first record read, so ESC halts after it and "." is no answer to the end pause.
        # A CR taken by a poll is one key: the LF after it answers the end pause, and the input
        # then ends at the menu.
        cases = [
            (5, b"\r\n\r\na\r\n\x1b", [b"RECORD 5"], [b"RECORD 4"], True, 8200),
            (1, b"\r\n\r\na\r\n.", [b"RECORD 1"], [], True, 8200),
            (5, b"\r\r\na\n\x1b", [b"RECORD 5"], [b"RECORD 4"], False, 8200),
            (1, b"\r\ra\r\n\r\n", [b"RECORD 1"], [], False, 1200),
        ]
        for count, keys, shown, not_shown, echo_free, line in cases:
            with self.subTest(keys=keys):
                with open(os.path.join(self.dir, "CALLERS"), "wb") as f:
                    for i in range(1, count + 1):
                        f.write(f"RECORD {i}".ljust(64).encode())
                status, out = self.run_with(keys)
                self.assertEqual(status, 1, out)
                for text in shown:
                    self.assertIn(text, out)
                for text in not_shown:
                    self.assertNotIn(text, out)
                pause = b"That's all. Enter to continue."
                self.assertIn(pause, out)
                if echo_free:
                    # Nothing was typed at the end pause before the input ended.
                    self.assertIn(pause + b"Error", out)
                self.assertRegex(out, rb"Error +62 +at line +%d" % line)

    def test_a_pipe_that_closes_in_the_middle_of_a_listing_ends_silently(self):
        proc = subprocess.Popen([CALLVIEW], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                cwd=self.dir)
        # The listing takes one byte per record read; after the fifth the pipe is closed.
        proc.stdin.write(b"\r\ra\r.....")
        proc.stdin.close()
        out = proc.stdout.read()
        proc.stdout.close()
        self.assertEqual(proc.wait(timeout=30), 0)
        self.assertNotIn(REPORT, out)
        self.assertNotIn(b"That's all", out)

    def run_on_pty_then_close(self, ignore_hangup):
        pid, fd = pty.fork()
        if pid == 0:
            os.chdir(self.dir)
            if ignore_hangup:
                signal.signal(signal.SIGHUP, signal.SIG_IGN)
            os.execv(CALLVIEW, [CALLVIEW])
        out = b""
        keys = [b"\r", b"\r", b"a\r"]
        end = time.time() + 10
        while time.time() < end and b"--more--" not in out:
            ready, _, _ = select.select([fd], [], [], 0.05)
            if ready:
                try:
                    out += os.read(fd, 65536)
                except OSError:
                    break
            elif keys:
                os.write(fd, keys.pop(0))
        self.assertIn(b"--more--", out)
        os.close(fd)
        end = time.time() + 10
        while time.time() < end:
            done, status = os.waitpid(pid, os.WNOHANG)
            if done:
                return os.waitstatus_to_exitcode(status)
            time.sleep(0.02)
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        self.fail("callview did not end when its terminal went away")

    def test_a_terminal_that_goes_away_ends_the_program(self):
        # The hang-up signal ends it with 128 + 1; with the signal ignored, the reads that fail
        # are the end of the input at the page pause: error 62, reported to nobody.
        self.assertEqual(self.run_on_pty_then_close(ignore_hangup=False), 128 + signal.SIGHUP)
        self.assertEqual(self.run_on_pty_then_close(ignore_hangup=True), 1)


if __name__ == "__main__":
    CALLVIEW = os.path.abspath(sys.argv[1])
    SAMPLE = os.path.abspath(sys.argv[2])
    LogDirTest.SAMPLE = SAMPLE
    unittest.main(argv=sys.argv[:1], verbosity=2)
