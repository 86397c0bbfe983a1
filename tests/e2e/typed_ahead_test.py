#!/usr/bin/env python3
"""Keys typed ahead of a listing and keys typed while it runs, end to end: the real binary on a
pseudo-terminal, the keys written to the terminal in one write as a quick typist or a paste
sends them.

Usage: typed_ahead_test.py CALLVIEW
"""
import os
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_session import PtySession, screen_rows  # noqa: E402

CALLVIEW = None
# Row 17 holds the menu question; a listing prints below it.
MENU_ROW = 17


class TypedAheadTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="callview-typed-ahead-")
        self.sessions = []

    def tearDown(self):
        for s in self.sessions:
            s.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def open_log(self):
        session = PtySession([CALLVIEW], self.dir)
        self.sessions.append(session)
        session.wait_for(b"CALLERS file is on drive:path [D:]?")
        session.type(b"\r")
        session.wait_for(b"Name of [CALLERS] file: ?")
        session.type(b"\r")
        session.wait_for(b"Enter letter to do ==>")
        return session

    def test_keys_sent_with_the_menu_letter_reach_the_first_record(self):
        with open(os.path.join(self.dir, "CALLERS"), "wb") as f:
            for i in range(1, 31):
                f.write(f"RECORD {i}".ljust(64).encode())
        # ESC halts after the first record read; a key sequence that starts with ESC does not.
        cases = [
            (b"\x1b", "halts"),
            (b"\x1b[A", "runs on"),
            (b"\x1bOP", "runs on"),
            (b"\x1b[11~", "runs on"),
        ]
        for key, outcome in cases:
            with self.subTest(key=key):
                session = self.open_log()
                session.type(b"a\r" + key)
                if outcome == "halts":
                    session.wait_for(b"That's all. Enter to continue.")
                    rows = screen_rows(session.output)
                    self.assertEqual(rows[MENU_ROW:MENU_ROW + 3],
                                     ["RECORD 30", "", "That's all. Enter to continue."])
                    self.assertNotIn(b"RECORD 29", session.output)
                else:
                    session.wait_for(b"--more--[y]/n?")
                    rows = screen_rows(session.output)
                    self.assertEqual(rows[0], "RECORD 30")
                    self.assertEqual(rows[22], "RECORD 8")
                    self.assertNotIn(b"That's all", session.output)
                session.close()

    def test_esc_typed_while_a_long_scan_runs_halts_it(self):
        # A sparse log of the most records there can be: a full scan would take minutes.
        with open(os.path.join(self.dir, "CALLERS"), "wb") as f:
            f.truncate((2**31 - 1) * 64)
        session = self.open_log()
        session.type(b"d\r")
        session.wait_for(b"Name of caller to search for ?")
        session.type(b"NOBODY\r")
        time.sleep(0.3)
        sent = time.time()
        session.type(b"\x1b")
        session.wait_for(b"That's all. Enter to continue.", timeout=30)
        self.assertLess(time.time() - sent, 5.0)


if __name__ == "__main__":
    CALLVIEW = os.path.abspath(sys.argv[1])
    unittest.main(argv=sys.argv[:1], verbosity=2)
