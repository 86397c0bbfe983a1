#!/usr/bin/env python3
"""The real binary in a real terminal (tmux), and with redirected standard input.

Usage: terminal_test.py CALLVIEW SAMPLE_LOG
"""
import gzip
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from log_dir import LogDirTest  # noqa: E402
from tmux_window import TmuxWindow  # noqa: E402

CALLVIEW = None
SAMPLE = None


class TerminalTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="callview-e2e-")
        shutil.copy(SAMPLE, os.path.join(self.dir, "CALLERS"))
        self.term = None

    def tearDown(self):
        if self.term:
            self.term.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def start(self, args=""):
        # The terminal modes before and after the run are kept for comparison.
        command = f"stty -g > before; {CALLVIEW} {args}; s=$?; stty -g > after; exit $s"
        self.term = TmuxWindow(self.dir, f"/bin/sh -c '({command}); s=$?; echo; echo status=$s; sleep 30'",
                               "callview-e2e")
        return self.term

    def status(self, term):
        rows = term.wait_for("status=")
        line = next(r for r in rows if r.startswith("status="))
        return int(line.split("=")[1])

    def assert_modes_restored(self):
        with open(os.path.join(self.dir, "before")) as b, open(os.path.join(self.dir, "after")) as a:
            self.assertEqual(b.read(), a.read())

    def open_sample(self, term):
        term.wait_for("CALLERS file is on drive:path [D:]?")
        term.keys("Enter")
        term.wait_for("Name of [CALLERS] file: ?")
        term.keys("Enter")
        return term.wait_for("Enter letter to do ==>")

    def test_menu_and_a_page_of_the_listing(self):
        term = self.start()
        rows = self.open_sample(term)
        self.assertEqual(rows[1], "                 ==  List the RBBS Callers File  ==               V1.4")
        self.assertEqual(rows[3].rstrip(), "                   A - List all")
        self.assertEqual(rows[14].rstrip(), "                   X - Exit this program")
        self.assertEqual(rows[16].rstrip(), "                   Enter letter to do ==>")
        self.assertTrue(rows[23].startswith("       callview "))
        term.text("a")
        term.keys("Enter")
        rows = term.wait_for("--more--[y]/n?")
        with open(SAMPLE, "rb") as f:
            log = f.read()
        count = len(log) // 64
        newest = [log[(n - 1) * 64:n * 64].decode("ascii").rstrip() for n in range(count, count - 23, -1)]
        self.assertEqual([r.rstrip() for r in rows[0:23]], newest)
        self.assertEqual(rows[23].rstrip(), "--more--[y]/n?")
        term.text("n")
        term.keys("Enter")
        term.wait_for("That's all. Enter to continue.")
        term.keys("Enter")
        term.wait_for("Enter letter to do ==>")
        self.leave(term)

    def leave(self, term):
        """X at the menu: status 0 and the terminal as it was."""
        term.text("x")
        term.keys("Enter")
        self.assertEqual(self.status(term), 0)
        self.assert_modes_restored()

    def records_newest_first(self):
        with open(SAMPLE, "rb") as f:
            log = f.read()
        return [log[n:n + 64].decode("ascii") for n in range(len(log) - 64, -1, -64)]

    def test_call_summary_and_a_caller_search(self):
        records = self.records_newest_first()
        # The summary line of each login record and the record below it.
        # (the record below a login record is only its partner).
        summaries = []
        i = 0
        while i < len(records):
            if "on at" in records[i]:
                pair = records[i] + records[i + 1]
                p = pair.index("on at") + 1
                b = pair.index(" BAUD") + 1
                summaries.append((pair[:p - 2] + " " * 30)[:30] + pair[p + 5:p + 13] + "  " +
                                 pair[p + 15:p + 23] + "  " + pair[118:127] + "  " + pair[b - 5:b + 10])
                i += 1
            i += 1
        term = self.start()
        self.open_sample(term)
        term.text("h")
        term.keys("Enter")
        rows = term.wait_for("--more--[y]/n?")
        self.assertEqual([r.rstrip() for r in rows[:23]], [l.rstrip() for l in summaries[:23]])
        term.text("n")
        term.keys("Enter")
        term.wait_for("That's all. Enter to continue.")
        term.keys("Enter")
        term.wait_for("Enter letter to do ==>")
        # D: the uploads of one caller, each call's under its login and brace records.
        term.text("d")
        term.keys("Enter")
        term.wait_for("Name of caller to search for ?")
        term.text("jerry cox")
        term.keys("Enter")
        rows = term.wait_for("That's all. Enter to continue.")
        expected, login, brace, pending = [], "", "", False
        for rec in records:
            if "on at" in rec:
                login, pending = rec, True
            if "} " in rec:
                brace = rec
            if ">> uploaded" in rec and "JERRY COX" in login:
                if pending:
                    expected += [login, brace]
                    pending = False
                expected.append(rec)
        self.assertGreater(len(expected), 3)
        shown = [r.rstrip() for r in rows if r.strip()]
        end = shown.index("That's all. Enter to continue.")
        self.assertEqual(shown[end - len(expected):end], [e.rstrip() for e in expected])
        term.keys("Enter")
        term.wait_for("Enter letter to do ==>")
        term.text("x")
        term.keys("Enter")
        self.assertEqual(self.status(term), 0)

    def test_lone_esc_erases_and_an_arrow_edits(self):
        term = self.start()
        self.open_sample(term)
        term.text("abc")
        term.wait_for("==> abc")
        term.keys("Escape")
        time.sleep(0.2)
        self.assertNotIn("abc", term.rows()[16])
        term.text("x")
        term.keys("Left")
        term.text("y")
        rows = term.wait_for("==> yx")
        self.assertEqual(rows[16].rstrip(), "                   Enter letter to do ==> yx")
        term.keys("C-c")
        rows = term.wait_for("*Break*")
        self.assertIn("==> yx*Break*", "\n".join(rows))
        self.assertEqual(self.status(term), 0)
        self.assert_modes_restored()

    def test_esc_halts_a_running_listing(self):
        big = os.path.join(self.dir, "CALLERS")
        subprocess.run([os.path.join(os.path.dirname(CALLVIEW), "make_callers"), "--records", "3000000", big],
                       check=True)
        term = self.start()
        self.open_sample(term)
        term.text("f")
        term.keys("Enter")
        term.wait_for("Name of file to search for ?")
        term.text("NO SUCH FILE")
        term.keys("Enter")
        term.keys("Escape")
        term.wait_for("That's all. Enter to continue.")
        term.keys("Enter")
        term.wait_for("Enter letter to do ==>")
        term.text("x")
        term.keys("Enter")
        self.assertEqual(self.status(term), 0)

    def test_files_named_open_as_the_log_without_the_questions(self):
        with open(SAMPLE, "rb") as f:
            log = f.read()
        # The older calls compressed, the newer ones plain, as rotated logs lie.
        with open(os.path.join(self.dir, "OLD.gz"), "wb") as f:
            f.write(gzip.compress(log[:64 * 200]))
        with open(os.path.join(self.dir, "NEW"), "wb") as f:
            f.write(log[64 * 200:])
        term = self.start("OLD.gz NEW")
        rows = term.wait_for("Enter letter to do ==>")
        self.assertFalse(any("CALLERS file is on" in r for r in rows))
        self.assertEqual(rows[1], "                 ==  List the RBBS Callers File  ==               V1.4")
        term.text("a")
        term.keys("Enter")
        rows = term.wait_for("--more--[y]/n?")
        newest = [log[(n - 1) * 64:n * 64].decode("ascii").rstrip() for n in range(400, 400 - 23, -1)]
        self.assertEqual([r.rstrip() for r in rows[0:23]], newest)
        term.text("n")
        term.keys("Enter")
        term.wait_for("That's all. Enter to continue.")
        term.keys("Enter")
        term.wait_for("Enter letter to do ==>")
        # W asks for another log as always.
        term.text("w")
        term.keys("Enter")
        self.open_sample(term)
        self.leave(term)

    def test_a_file_named_that_cannot_be_opened_draws_nothing(self):
        term = self.start("NEWER CALLERS")
        rows = term.wait_for("status=")
        self.assertEqual(rows[0], "callview: NEWER: No such file or directory (error 53, File not found)")
        self.assertEqual(self.status(term), 2)
        self.assert_modes_restored()

    def test_error_report_ends_with_status_1(self):
        term = self.start()
        term.wait_for("CALLERS file is on drive:path [D:]?")
        term.text("C:\\NOWHERE\\")
        term.keys("Enter")
        term.keys("Enter")
        rows = term.wait_for("Error   76    at line   1000")
        self.assertEqual(rows[2].rstrip(), "Error   76    at line   1000")
        self.assertEqual(self.status(term), 1)
        self.assert_modes_restored()


class RedirectedTest(LogDirTest):
    def run_with(self, data):
        # The keys from a file: its end is there from the start, where a pipe's end comes only
        # once the writer closes it, perhaps after the listing's polls found it empty.
        keys = os.path.join(self.dir, "keys")
        with open(keys, "wb") as f:
            f.write(data)
        with open(keys, "rb") as stdin:
            return subprocess.run([CALLVIEW], stdin=stdin, cwd=self.dir, capture_output=True, timeout=30)

    def test_exit_statuses(self):
        cases = [
            (b"\n\nx\n", 0, "X at the menu"),
            (b"\r\n\r\nX\r\n", 0, "CR LF counted once"),
            (b"", 1, "end of input at the first question: error 62"),
            (b"\nNOSUCH\nn\n", 0, "N at the retry question"),
            (b"\nNOSUCH\n", 255, "end of input at the retry question"),
            (b"\n\na\n", 0, "end of input while the listing polls"),
            (b"\n\nab\x03", 0, "the break"),
            (b"C:\\NOWHERE\\\n\n", 1, "an error report"),
        ]
        for data, status, why in cases:
            with self.subTest(why):
                result = self.run_with(data)
                self.assertEqual(result.returncode, status, result.stdout.decode(errors="replace"))

    def test_plain_text_output(self):
        out = self.run_with(b"\n\nk\nx\n").stdout.decode()
        self.assertNotIn("\x1b", out)
        self.assertIn("CALLERS file is on drive:path [D:]?\nName of [CALLERS] file: ?\n", out)
        self.assertIn("                   Enter letter to do ==> x\n", out)
        self.assertNotIn("\a", out)
        report = self.run_with(b"C:\\NOWHERE\\\n\n").stdout.decode()
        self.assertTrue(report.endswith("Error   76    at line   1000\n"), report)


if __name__ == "__main__":
    CALLVIEW = os.path.abspath(sys.argv[1])
    SAMPLE = os.path.abspath(sys.argv[2])
    LogDirTest.SAMPLE = SAMPLE
    unittest.main(argv=sys.argv[:1], verbosity=2)
