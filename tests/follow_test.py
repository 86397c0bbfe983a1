#!/usr/bin/env python3
"""--follow: a writer appends calls to a log, a record at a time, while callview follows it; the
rows printed for each call, in every format, are those that the same listing gives for that
call's records over the log once it holds them, also for a call without a brace record and for
calls of a login record alone. A record written in two pieces and the records past the newest
login record wait; a rotated, a cut and a missing log; the ending signals and a
closed pipe end with 0 after whole rows; -m with --follow; the inputs that cannot grow. With
--without-inotify, all of it again where inotify is refused and callview looks once a second:
LAUNCHER runs each callview that follows with inotify_init1 failing (ENOSYS).

Usage: follow_test.py CALLVIEW SAMPLE_LOG [--without-inotify LAUNCHER]
"""
import csv
import errno
import gzip
import io
import json
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

CALLVIEW = None
SAMPLE_LOG = None
# What runs a callview that follows: the program, or the launcher that refuses it inotify first.
LAUNCHER = []

RECORD = 64
LOGIN = b"on at"
ENV = dict(os.environ, LC_ALL="C.UTF-8")
# How long a row may take to come; a wait that should bring nothing is shorter.
ARRIVAL = 20.0
QUIET = 0.4
# Letters with the texts they search for, and the dates they keep, over every format.
LISTINGS = [
    ("A", []),
    ("B", []),
    ("D", ["--search", "SMITH"]),
    ("G", ["--search", ".EXE"]),
    ("H", []),
    ("H", ["--since", "1986-06-22"]),
    ("I", ["--search", "KING"]),
]
FORMATS = ["text", "csv", "json", "tsv"]
# The listings whose text shows a group header (the login record and the brace record held) above
# the first row of a call.
GROUPED = "BCDEFGJ"


def record(text):
    return text.encode().ljust(RECORD)


# Calls of the rarer shapes: one without a brace record, whose group header has an empty second
# line, and two of a login record alone, which the call summary pairs with the login record below.
NO_BRACE = (record("  Downloaded KINGDOM.EXE   06-23-86 01:40") + record("  NOBRACE.ZIP  >> uploaded  06-23-86 02:04")
            + record("ALAN KING SMITH on at 06-23-86, 01:36:39, 2400 BAUD,N,8,1"))
LOGIN_ONLY = [record("MARY SMITH on at 06-23-86, 03:36:39, 2400 BAUD,N,8,1"),
              record("JOE KING on at 06-23-86, 04:01:12, 300 BAUD,N,8,1")]


def calls_of(log):
    """The calls of a log, each its records up to and including its login record, and the
    records past the newest login record."""
    records = [log[i:i + RECORD] for i in range(0, len(log), RECORD)]
    calls, call = [], []
    for record in records:
        call.append(record)
        if LOGIN in record:
            calls.append(b"".join(call))
            call = []
    return calls, b"".join(call)


def listing(args, path):
    """The lines of a listing of the log at `path` as it stands, without a CSV header."""
    result = subprocess.run([CALLVIEW] + args + [path], capture_output=True, env=ENV, timeout=60,
                            stdin=subprocess.DEVNULL)
    lines = result.stdout.decode("utf-8").splitlines(keepends=True)
    return lines[1:] if has_header(args) else lines


def has_header(args):
    return "csv" in args or "tsv" in args


def listing_of(args, calls):
    """The lines of a listing of a log of `calls`."""
    with tempfile.TemporaryDirectory(prefix="callview-follow-oracle-") as tmp:
        path = os.path.join(tmp, "LOG")
        with open(path, "wb") as f:
            f.write(b"".join(calls))
        return listing(args, path)


def option(args, name, default):
    return args[args.index(name) + 1] if name in args else default


def rows_of_last_call(args, calls):
    """The lines that the listing of all of `calls` gives for the records of the last one: its
    first lines, as its scan begins at the last call's login record. The records of the JSON
    rows of the same listing say how many; in text, the group header stands above them. The
    lines of the older calls may differ from those they had before this one came, and that were
    printed then: a lone login record takes the one below it for the second half of its pair,
    and a call without a brace record gets the brace record of the call after it."""
    form = option(args, "--format", "text")
    data_args = list(args)
    if "--format" in args:
        data_args[args.index("--format") + 1] = "json"
    else:
        data_args += ["--format", "json"]
    first = sum(len(call) for call in calls[:-1]) // RECORD + 1
    records = [json.loads(row)["record"] for row in listing_of(data_args, calls)]
    count = sum(1 for number in records if number >= first)
    assert all(number >= first for number in records[:count]), "the last call's rows come first"
    if form == "text" and option(args, "--list", "") in GROUPED and count:
        count += 2
    return listing_of(args, calls)[:count]


class Follower:
    """callview following a log, its standard output read as it comes."""

    def __init__(self, args, cwd):
        self.process = subprocess.Popen(LAUNCHER + [CALLVIEW] + args, cwd=cwd, env=ENV, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.pending = b""

    def read_lines(self, count, timeout=ARRIVAL):
        """The next `count` lines; fewer when they do not come in time."""
        deadline = time.monotonic() + timeout
        out = self.process.stdout.fileno()
        while self.pending.count(b"\n") < count:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([out], [], [], left)[0]:
                break
            piece = os.read(out, 65536)
            if not piece:
                break
            self.pending += piece
        lines = self.pending.split(b"\n")
        taken = min(count, len(lines) - 1)
        self.pending = b"\n".join(lines[taken:])
        return [line.decode("utf-8") + "\n" for line in lines[:taken]]

    def nothing_more(self):
        """Whether nothing comes for a while."""
        return self.read_lines(1, QUIET) == [] and self.pending == b""

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.communicate(timeout=30)

    def end(self, signo=signal.SIGTERM):
        """Sends `signo`; the exit status, the rest of standard output and standard error."""
        self.process.send_signal(signo)
        rest, errors = self.process.communicate(timeout=30)
        return self.process.returncode, self.pending + rest, errors.decode()


def append(path, data, pieces=1, pause=0.0):
    """Appends `data` to the file at `path` in `pieces` writes, as the board writes."""
    step = max(1, -(-len(data) // max(1, pieces)))
    for at in range(0, len(data), step):
        with open(path, "ab") as f:
            f.write(data[at:at + step])
        if pause:
            time.sleep(pause)


class Follow(unittest.TestCase):
    def test_the_launcher_refuses_inotify(self):
        if not LAUNCHER:
            self.skipTest("inotify is not refused")
        code = "import ctypes; c = ctypes.CDLL(None, use_errno=True); print(c.inotify_init1(0), ctypes.get_errno())"
        result = subprocess.run(LAUNCHER + [sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
        self.assertEqual(result.stdout.split(), ["-1", str(errno.ENOSYS)])

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="callview-follow-")
        self.log = os.path.join(self.dir, "CALLERS")
        with open(SAMPLE_LOG, "rb") as f:
            self.calls, _ = calls_of(f.read())
        self.assertGreater(len(self.calls), 12)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def start(self, args, first_calls, tail=b""):
        with open(self.log, "wb") as f:
            f.write(b"".join(first_calls) + tail)
        follower = Follower(args + ["--follow", "CALLERS"], self.dir)
        self.addCleanup(follower.close)
        return follower

    def expect_call(self, follower, args, calls):
        """The rows of the last of `calls`, just written, come whole and alone."""
        want = rows_of_last_call(args, calls)
        self.assertEqual(follower.read_lines(len(want)), want)

    def test_each_call_gives_the_rows_of_its_listing_in_every_format(self):
        first = 8
        # After a call with a brace record, one without; two of a login record alone, the second
        # paired with the first as the first was with the call before it.
        written = [self.calls[8], NO_BRACE, self.calls[9], LOGIN_ONLY[0], LOGIN_ONLY[1], self.calls[10]]
        for letter, more in LISTINGS:
            for form in FORMATS:
                args = ["--list", letter, "--format", form] + more
                with self.subTest(args=args):
                    follower = self.start(args, self.calls[:first])
                    before = listing(args, self.log)
                    head = 1 if has_header(args) else 0
                    self.assertEqual(follower.read_lines(len(before) + head)[head:], before)
                    log = self.calls[:first]
                    for call in written:
                        # A record at a time, the last one's bytes in two writes.
                        append(self.log, call[:-RECORD], pieces=len(call) // RECORD - 1)
                        append(self.log, call[-RECORD:], pieces=2, pause=0.05)
                        log = log + [call]
                        self.expect_call(follower, args, log)
                    status, rest, errors = follower.end()
                    self.assertEqual((status, rest, errors), (0, b"", ""))

    def test_csv_rows_are_those_of_the_final_log(self):
        args = ["--list", "A", "--format", "csv"]
        follower = self.start(args, self.calls[:3])
        printed = follower.read_lines(len(listing(args, self.log)) + 1)
        for n in range(3, 7):
            append(self.log, self.calls[n])
            printed += follower.read_lines(len(self.calls[n]) // RECORD)
        self.assertEqual(follower.end()[0], 0)
        header, rows = printed[0], list(csv.reader(io.StringIO("".join(printed[1:]))))
        final = list(csv.reader(io.StringIO("".join(listing(args, self.log)))))
        self.assertTrue(header.startswith("record,"))
        # The first listing newest first, then each new call's rows in the listing's own order.
        by_record = {int(row[0]): row for row in final}
        self.assertEqual(sorted(int(row[0]) for row in rows), sorted(by_record))
        self.assertEqual(rows, [by_record[int(row[0])] for row in rows])
        first_count = sum(len(c) for c in self.calls[:3]) // RECORD
        self.assertEqual([int(r[0]) for r in rows[:first_count]], list(range(first_count, 0, -1)))

    def test_records_past_the_newest_login_wait_for_it(self):
        args = ["--list", "A"]
        call = self.calls[5]
        # Records of the next call already in the log when callview starts, and a piece of one.
        follower = self.start(args, self.calls[:5], call[:RECORD * 2 + 10])
        # The first listing is that of the complete calls alone.
        want = listing_of(args, self.calls[:5])
        self.assertEqual(follower.read_lines(len(want)), want)
        self.assertTrue(follower.nothing_more())
        append(self.log, call[RECORD * 2 + 10:-RECORD])
        self.assertTrue(follower.nothing_more())
        append(self.log, call[-RECORD:-RECORD // 2])
        self.assertTrue(follower.nothing_more())
        append(self.log, call[-RECORD // 2:])
        self.expect_call(follower, args, self.calls[:6])
        self.assertTrue(follower.nothing_more())
        self.assertEqual(follower.end(), (0, b"", ""))

    def test_rotation_a_cut_and_a_name_that_comes_later(self):
        args = ["--list", "A", "--format", "json"]
        follower = self.start(args, self.calls[:4])
        follower.read_lines(len(listing(args, self.log)))
        new_file = "a new file took its name; following it from its first record"
        cases = [
            ("rotated", lambda: os.rename(self.log, self.log + ".1"), new_file),
            ("cut", lambda: os.truncate(self.log, 0), "the file shrank; following it again from its first record"),
            ("moved away, then made later", lambda: os.rename(self.log, self.log + ".2"), new_file),
        ]
        said = []
        for name, change, message in cases:
            with self.subTest(name):
                change()
                said.append("callview: CALLERS: " + message)
                # Nothing to list until the board writes again, however long that takes.
                self.assertTrue(follower.nothing_more())
                append(self.log, self.calls[6] + self.calls[7])
                # The new file from its first record: its calls as a log of their own lists them.
                self.expect_call(follower, args, self.calls[6:7])
                self.expect_call(follower, args, self.calls[6:8])
                self.assertTrue(follower.nothing_more())
        status, rest, errors = follower.end()
        self.assertEqual((status, rest), (0, b""))
        # A name moved away is gone until the new file is made.
        gone = "callview: CALLERS: gone; waiting for a new file of that name"
        self.assertIn(gone, errors.splitlines())
        self.assertEqual([line for line in errors.splitlines() if line != gone], said)

    def test_ending_signals_leave_whole_rows_and_status_0(self):
        many = b"".join(self.calls) * 200
        for signo in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            for form in FORMATS:
                with self.subTest(signal=signo.name, format=form):
                    follower = self.start(["--list", "A", "--format", form], self.calls[:2])
                    follower.read_lines(1)
                    append(self.log, many)
                    follower.read_lines(1)
                    status, rest, errors = follower.end(signo)
                    self.assertEqual((status, errors), (0, ""))
                    self.assertTrue(rest == b"" or rest.endswith(b"\n"))

    def test_a_closed_pipe_ends_with_0_while_nothing_is_written(self):
        follower = self.start(["--list", "H"], self.calls[:3])
        follower.read_lines(1)
        follower.process.stdout.close()
        self.assertEqual(follower.process.wait(timeout=30), 0)
        self.assertEqual(follower.process.stderr.read(), b"")

    def test_max_count_limits_the_first_listing_alone(self):
        for most in (0, 2):
            with self.subTest(most=most):
                args = ["--list", "H", "-m", str(most)]
                follower = self.start(args, self.calls[:5])
                self.assertEqual(follower.read_lines(most), listing(args, self.log))
                self.assertTrue(follower.nothing_more())
                for n in (5, 6, 7):
                    append(self.log, self.calls[n])
                    self.expect_call(follower, ["--list", "H"], self.calls[:n + 1])
                self.assertEqual(follower.end(), (0, b"", ""))

    def test_inputs_that_cannot_grow_end_with_their_data(self):
        with open(self.log, "wb") as f:
            f.write(b"".join(self.calls[:4]))
        with gzip.open(self.log + ".gz", "wb") as f:
            f.write(b"".join(self.calls[4:6]))
        whole = listing(["--list", "A"], self.log)
        for args, stdin in ((["CALLERS.gz"], os.devnull), (["-"], self.log), (["CALLERS", "CALLERS.gz"], os.devnull)):
            with self.subTest(args=args):
                with open(stdin, "rb") as given:
                    result = subprocess.run(LAUNCHER + [CALLVIEW, "--list", "A", "--follow"] + args, cwd=self.dir, env=ENV,
                                            stdin=given, capture_output=True, timeout=60)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                if args == ["-"]:
                    self.assertEqual(result.stdout.decode().splitlines(keepends=True), whole)

    def test_follow_with_output_is_refused(self):
        result = subprocess.run(LAUNCHER + [CALLVIEW, "--list", "A", "--follow", "--output", "out", "CALLERS"], cwd=self.dir,
                                env=ENV, capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 2)
        self.assertIn("--follow cannot go with --output", result.stderr.decode())
        self.assertFalse(os.path.exists(os.path.join(self.dir, "out")))


if __name__ == "__main__":
    CALLVIEW, SAMPLE_LOG = (os.path.abspath(a) for a in sys.argv[1:3])
    del sys.argv[1:3]
    if sys.argv[1:2] == ["--without-inotify"]:
        LAUNCHER = [os.path.abspath(sys.argv[2])]
        del sys.argv[1:3]
        # A wait that should bring nothing spans a look.
        QUIET = 1.5
    unittest.main()
