#!/usr/bin/env python3
"""--format sqlite read back with sqlite3: the view `rows` equal to the CSV rows of the same
listing, field by field, over generated logs and every listing; the types of every column
(typeof); the counts of the tables against the CSV rows; PRAGMA foreign_key_check and
integrity_check clean; the inputs in their order; the date range; the same database from a
second run.

Usage: sqlite_report_test.py CALLVIEW MAKE_CALLERS SAMPLE_LOG
"""
import csv
import io
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from data_report_test import FIELDS, LISTINGS, make_logs  # noqa: E402

CALLVIEW = None
MAKE_CALLERS = None
SAMPLE_LOG = None

# The fields of the view, those of the CSV rows.
VIEW = FIELDS
# The SQL type of each column, and whether it may be NULL.
TYPES = {
    "calls": {"call": ("integer", False), "caller": ("text", True), "date": ("text", True),
              "time": ("text", True), "length": ("text", True), "baud": ("text", True),
              "iso_date": ("text", True), "bps": ("integer", True), "start": ("text", True),
              "end": ("text", True), "seconds": ("integer", True)},
    "records": {"record": ("integer", False), "call": ("integer", True), "kind": ("text", False),
                "text": ("text", False), "file": ("text", True), "at": ("text", True)},
    "inputs": {"position": ("integer", False), "name": ("text", False), "first": ("integer", True),
               "last": ("integer", True)},
}


def run(args, cwd):
    result = subprocess.run([CALLVIEW] + args, cwd=cwd, capture_output=True, timeout=120,
                            env=dict(os.environ, LC_ALL="C.UTF-8"), stdin=subprocess.DEVNULL)
    return result.returncode, result.stdout, result.stderr.decode()


class SqliteReport(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="callview-sqlite-")
        cls.logs = make_logs(cls.dir, MAKE_CALLERS, SAMPLE_LOG)
        # Records of blanks and of code 0: their text is empty, not NULL.
        with open(os.path.join(cls.dir, "BLANK"), "wb") as f:
            f.write(b" " * 64 + b"\0" * 64 + b"ANN on at 06-21-86, 10:00:00, 2400 BAUD,N,8,1".ljust(64) + b" " * 64)
        cls.logs.append("BLANK")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def csv_rows(self, args):
        status, out, err = run(args + ["--format", "csv"], self.dir)
        self.assertIn(status, (0, 1), err)
        return status, list(csv.reader(io.StringIO(out.decode("utf-8"), newline="")))

    def database(self, args, name="report.db"):
        path = os.path.join(self.dir, name)
        status, out, err = run(args + ["--format", "sqlite", "--output", name], self.dir)
        self.assertIn(status, (0, 1), err)
        self.assertEqual(out, b"")
        db = sqlite3.connect(path)
        self.addCleanup(db.close)
        return status, db

    def check_database(self, db):
        """Types, keys, the schema's version."""
        self.assertEqual(db.execute("PRAGMA user_version").fetchone(), (1,))
        self.assertEqual(db.execute("PRAGMA foreign_key_check").fetchall(), [])
        self.assertEqual(db.execute("PRAGMA integrity_check").fetchall(), [("ok",)])
        for table, columns in TYPES.items():
            self.assertEqual([row[1] for row in db.execute("PRAGMA table_info(%s)" % table)], list(columns))
            for column, (kind, nullable) in columns.items():
                found = {row[0] for row in db.execute('SELECT DISTINCT typeof("%s") FROM %s' % (column, table))}
                self.assertLessEqual(found, {kind, "null"} if nullable else {kind}, (table, column))

    def test_the_view_gives_the_csv_rows(self):
        for log in self.logs:
            for letter, search in LISTINGS:
                args = ["--list", letter] + (["--search", search] if search else []) + [log]
                with self.subTest(log=log, listing=args):
                    csv_status, rows = self.csv_rows(args)
                    status, db = self.database(args)
                    self.assertEqual(status, csv_status)
                    self.check_database(db)
                    view = db.execute("SELECT * FROM rows")
                    self.assertEqual([c[0] for c in view.description], VIEW)
                    # The CSV rows' fields are the view's first ones.
                    fields = len(rows[0])
                    self.assertEqual(VIEW[:fields], rows[0])
                    as_text = [["" if v is None else str(v) for v in row[:fields]] for row in view]
                    self.assertEqual(as_text, rows[1:])
                    # One record row per CSV row; one call row per call that a row belongs to.
                    self.assertEqual(db.execute("SELECT count(*) FROM records").fetchone(), (len(rows) - 1,))
                    calls = db.execute("SELECT count(*) FROM calls").fetchone()
                    self.assertEqual(db.execute("SELECT count(DISTINCT call) FROM records").fetchone(), calls)
                    if "call" in rows[0]:
                        at = rows[0].index("call")
                        self.assertEqual(calls, (len({row[at] for row in rows[1:] if row[at]}),))

    def test_the_inputs_in_their_order(self):
        status, db = self.database(["--list", "H", "SAMPLE", "ODD", "GEN17"])
        self.assertEqual(status, 0)
        sizes = [os.path.getsize(os.path.join(self.dir, name)) for name in ("SAMPLE", "ODD", "GEN17")]
        # The record count rounds to the nearest, a half to the even.
        counts = [round(size / 64) for size in sizes]
        first = [1, 1 + counts[0], 1 + counts[0] + counts[1]]
        self.assertEqual(db.execute("SELECT * FROM inputs ORDER BY position").fetchall(),
                         [(1, "SAMPLE", first[0], first[0] + counts[0] - 1),
                          (2, "ODD", first[1], first[1] + counts[1] - 1),
                          (3, "GEN17", first[2], first[2] + counts[2] - 1)])
        self.check_database(db)

    def test_a_date_range_keeps_the_rows_of_its_calls(self):
        args = ["--list", "A", "--since", "1986-06-10", "--until", "1986-06-15", "GEN5"]
        _, rows = self.csv_rows(args)
        status, db = self.database(args)
        self.assertEqual(status, 0)
        self.assertGreater(len(rows), 1)
        self.assertEqual(db.execute("SELECT count(*) FROM rows").fetchone()[0], len(rows) - 1)
        self.assertEqual(db.execute("SELECT min(iso_date) >= '1986-06-10', max(iso_date) <= '1986-06-15' "
                                    "FROM calls").fetchone(), (1, 1))
        status, db = self.database(["--list", "A", "--since", "2030-01-01", "GEN5"], "none.db")
        self.assertEqual(status, 1)
        self.check_database(db)
        self.assertEqual(db.execute("SELECT count(*) FROM records").fetchone(), (0,))

    def test_a_second_run_gives_the_same_database(self):
        args = ["--list", "A", "GEN5", "--format", "sqlite", "--output", "twice.db"]
        contents = []
        for _ in range(2):
            self.assertEqual(run(args, self.dir), (0, b"", ""))
            with open(os.path.join(self.dir, "twice.db"), "rb") as f:
                contents.append(f.read())
        self.assertEqual(contents[0], contents[1])
        self.assertEqual(sorted(n for n in os.listdir(self.dir) if "twice" in n), ["twice.db"])


if __name__ == "__main__":
    CALLVIEW = os.path.abspath(sys.argv[1])
    MAKE_CALLERS = os.path.abspath(sys.argv[2])
    SAMPLE_LOG = os.path.abspath(sys.argv[3])
    unittest.main(argv=sys.argv[:1], verbosity=2)
