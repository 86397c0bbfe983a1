#!/usr/bin/env python3
"""The command line, end to end: the real binary run with a table of argument lists, each checked
for its standard output, standard error and exit status; nothing is ever drawn (no escape
sequence) outside the interactive program. Also a report piped into a reader that stops early,
and a report on a pseudo-terminal, which must not pause or draw either.

Usage: command_line_test.py CALLVIEW SAMPLE_LOG VERSION
"""
import csv
import gzip
import os
import pty
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

CALLVIEW = None
SAMPLE_LOG = None
VERSION = None

USAGE_HINT = " (see callview --help)\n"

# argv, status, stdout (a regular expression for the whole output; None: the version line), stderr
# (exact).
CASES = [
    (["--help"], 0, r"Usage: callview \[FILE...\]\n.*--list LETTER.*", ""),
    (["-h"], 0, r"Usage: callview .*", ""),
    (["--version"], 0, None, ""),
    (["-V"], 0, None, ""),
    (["--list"], 2, "", "callview: '--list' needs a value" + USAGE_HINT),
    (["--search"], 2, "", "callview: '--search' needs a value" + USAGE_HINT),
    (["--list", "K"], 2, "", "callview: --list takes one letter from A to J, not 'K'" + USAGE_HINT),
    (["--list", "AB"], 2, "", "callview: --list takes one letter from A to J, not 'AB'" + USAGE_HINT),
    (["--list", "A", "--list", "B"], 2, "", "callview: --list is given twice" + USAGE_HINT),
    (["--list", "a", "CALLERS", "y"], 2, "", "callview: y: No such file or directory (error 53, File not found)\n"),
    (["-"], 2, "", "callview: the log on the screen cannot be standard input, which carries the keys; "
     "give --list LETTER to print a listing of it" + USAGE_HINT),
    (["CALLERS", "-"], 2, "", "callview: the log on the screen cannot be standard input, which carries the "
     "keys; give --list LETTER to print a listing of it" + USAGE_HINT),
    # The interactive program with a FILE it cannot open: the message alone, nothing drawn.
    (["missing"], 2, "", "callview: missing: No such file or directory (error 53, File not found)\n"),
    (["CALLERS", "."], 2, "", "callview: .: Is a directory (error 75, Path/File access error)\n"),
    (["BAD.gz"], 2, "", "callview: BAD.gz: damaged gzip data: the file ends inside its compressed data "
     "(error 57, Device I/O error)\n"),
    (["--bogus"], 2, "", "callview: unknown option '--bogus'" + USAGE_HINT),
    (["-x"], 2, "", "callview: unknown option '-x'" + USAGE_HINT),
    (["--search", "KING"], 2, "", "callview: --search goes with --list D, E, F, G or I" + USAGE_HINT),
    (["--list", "d"], 2, "", "callview: --list D needs --search TEXT" + USAGE_HINT),
    (["--list", "A", "--search", "X"], 2, "", "callview: --list A takes no --search" + USAGE_HINT),
    (["--list", "e", "--search="], 2, "", "callview: --search needs a text that is not empty" + USAGE_HINT),
    (["--list", "h"], 0, r"JERRY COX +07-01-86  07:03:10 .*\n(.*\n)*SHARON NELSON +06-21-86 .*\n", ""),
    (["--list", "A", "-m", "x"], 2, "", "callview: --max-count takes a number of rows, 0 or more, not 'x'" + USAGE_HINT),
    (["--list", "A", "--max-count=-1"], 2, "",
     "callview: --max-count takes a number of rows, 0 or more, not '-1'" + USAGE_HINT),
    (["--list", "A", "-m", ""], 2, "", "callview: --max-count takes a number of rows, 0 or more, not ''" + USAGE_HINT),
    (["--list", "A", "-m", "1", "-m", "2"], 2, "", "callview: --max-count is given twice" + USAGE_HINT),
    (["-m", "1"], 2, "", "callview: --max-count goes with --list" + USAGE_HINT),
    (["-f"], 2, "", "callview: --follow goes with --list" + USAGE_HINT),
    (["--list", "A", "-f", "--follow"], 2, "", "callview: --follow is given twice" + USAGE_HINT),
    (["--list", "A", "--follow", "--output", "out"], 2, "",
     "callview: --follow cannot go with --output: the file is written whole, and a followed log has no end"
     + USAGE_HINT),
    (["--list", "A", "-m"], 2, "", "callview: '-m' needs a value" + USAGE_HINT),
    # At most N rows, newest first; none at all with 0, which is "none found" for a search.
    (["--list", "H", "-m", "1"], 0, r"JERRY COX +07-01-86  07:03:10 .*\n", ""),
    (["--list", "A", "-m", "0"], 0, r"\A\Z", ""),
    (["--list", "I", "--search", "KING", "-m", "0"], 1, r"\A\Z", ""),
    (["--list=H", "CALLERS"], 0, r"JERRY COX .*\n(.*\n)*", ""),
    (["--list", "d", "--search", "susan king", "CALLERS"], 0,
     r"SUSAN KING on at 06-30-86, 08:37:22, 9600 BAUD,N,8,1\n(.*\n)*", ""),
    # The search text is formed as an answer typed at the prompt is.
    (["--list", "d", "--search", '  SUSAN KING ', "CALLERS"], 0,
     r"SUSAN KING on at 06-30-86, 08:37:22, 9600 BAUD,N,8,1\n(.*\n)*", ""),
    (["--list", "i", "--search", '"KING, "'], 1, r"\A\Z", ""),
    (["--list", "I", "--search", "a,b"], 2, "",
     "callview: --search 'a,b' is refused as at the prompt: a comma outside double quotes, or more after the"
     " closing one" + USAGE_HINT),
    (["--list", "I", "--search", '"a" b'], 2, "",
     "callview: --search '\"a\" b' is refused as at the prompt: a comma outside double quotes, or more after"
     " the closing one" + USAGE_HINT),
    (["--list", "I", "--search", '""'], 2, "", "callview: --search needs a text that is not empty" + USAGE_HINT),
    (["--list", "I", "--search", "   "], 2, "", "callview: --search needs a text that is not empty" + USAGE_HINT),
    (["--list", "I", "--search", "JOS\u2603"], 2, "",
     "callview: --search 'JOS\u2603' holds a character that code page 437 has not" + USAGE_HINT),
    (["--list", "I", "--search", "A\tB"], 2, "", "callview: --search holds a control character" + USAGE_HINT),
    (["--list", "I", "--search", "x" * 256], 2, "", "callview: --search takes at most 255 characters" + USAGE_HINT),
    (["CALLERS", "--list", "I", "--search", "06-24-86"], 0, r"SUSAN KING on at 06-24-86, 23:40:26.*\n(.*\n)*  Bulletin 1 read\n", ""),
    # Command-line text in a message has its control bytes escaped, as GNU tools write them.
    (["--list", "A", "x\x1b]0;PWNED\x07"], 2, "",
     "callview: 'x'$'\\033'']0;PWNED'$'\\a': No such file or directory (error 53, File not found)\n"),
    (["--list", "\x1b[2J"], 2, "", "callview: --list takes one letter from A to J, not $'\\033''[2J'" + USAGE_HINT),
    (["--list", "A", "missing"], 2, "", "callview: missing: No such file or directory (error 53, File not found)\n"),
    (["--list", "A", "."], 2, "", "callview: .: Is a directory (error 75, Path/File access error)\n"),
    (["--list", "A", "no/CALLERS"], 2, "",
     "callview: no/CALLERS: No such file or directory (error 76, Path not found)\n"),
    (["--list", "A", "/dev/null"], 2, "",
     "callview: /dev/null: not a regular file (error 75, Path/File access error)\n"),
    (["--list", "A", "CALLERS", "BAD.gz"], 2, "",
     "callview: BAD.gz: damaged gzip data: the file ends inside its compressed data (error 57, Device I/O error)\n"),
    (["--list", "A", "CRC.gz"], 2, "",
     "callview: CRC.gz: damaged gzip data: incorrect data check (error 57, Device I/O error)\n"),
    (["--list", "A", "TRAILING.gz"], 2, "",
     "callview: TRAILING.gz: damaged gzip data: incorrect header check (error 57, Device I/O error)\n"),
    # Exit statuses as grep's: 1 when a search printed nothing.
    (["--list", "d", "--search", "nobody at all"], 1, "", ""),
    (["--list", "I", "--search", "12-31-99", "CALLERS", "EMPTY"], 1, "", ""),
    (["--list", "A", "EMPTY"], 0, "", ""),
    (["--list", "B", "EMPTY"], 0, "", ""),
    # A file with no login record is most likely no callers log.
    (["--list", "A", "TEXT"], 0, r"A folded text file, not a log\n", "callview: TEXT: no login record; is it a callers log?\n"),
    (["--list", "H", "TEXT", "CALLERS"], 0, r"JERRY COX .*\n(.*\n)*", "callview: TEXT: no login record; is it a callers log?\n"),
]


def run(argv, cwd, stdin=subprocess.DEVNULL, locale="C.UTF-8", input=None):
    if input is not None:
        stdin = None
    return subprocess.run([CALLVIEW] + argv, cwd=cwd, stdin=stdin, input=input, capture_output=True,
                          timeout=30, env=dict(os.environ, LC_ALL=locale))


class CommandLine(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="callview-cli-")
        shutil.copy(SAMPLE_LOG, os.path.join(self.dir, "CALLERS"))
        with open(SAMPLE_LOG, "rb") as f:
            sample = f.read()
        packed = gzip.compress(sample)
        self.write("BAD.gz", packed[:len(packed) // 2])
        # The last byte of the trailer is the length; the four before it the CRC.
        self.write("CRC.gz", packed[:-8] + bytes([packed[-8] ^ 1]) + packed[-7:])
        self.write("TRAILING.gz", packed + b"more")
        self.write("EMPTY", b"")
        self.write("TEXT", b"A folded text file, not a log".ljust(64))

    def write(self, name, data):
        with open(os.path.join(self.dir, name), "wb") as f:
            f.write(data)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_table(self):
        for argv, status, out, err in CASES:
            with self.subTest(argv=argv):
                result = run(argv, self.dir)
                self.assertEqual(result.returncode, status)
                self.assertEqual(result.stderr.decode(), err)
                stdout = result.stdout.decode()
                if out is None:
                    self.assertEqual(stdout, "callview %s\n" % VERSION)
                else:
                    self.assertRegex(stdout, re.compile(r"\A" + out + r"\Z", re.S if out.startswith("Usage") else 0))
                self.assertNotIn("\x1b", stdout)
                self.assertNotIn("\x1b", result.stderr.decode())

    def test_max_count_ends_each_listing_after_its_nth_row(self):
        # Each listing with at most N rows gives the start of its whole output: the data formats
        # their header and first N rows; the text up to the line of the N-th row's record, with
        # the group headers above it.
        listings = [["--list", letter] for letter in "ABCHJ"] + [
            ["--list", letter, "--search", text] for letter, text in (("D", "E"), ("E", "KING"), ("F", ".EXE"),
                                                                     ("G", "ARC"), ("I", "KING"))]
        for listing in listings:
            whole_csv = run(listing + ["--format", "csv"], self.dir).stdout.decode().splitlines()
            whole_text = run(listing, self.dir).stdout.decode()
            rows = len(whole_csv) - 1
            self.assertGreater(rows, 3, listing)
            for most in (1, 3, rows, rows + 5):
                with self.subTest(listing=listing, most=most):
                    for form in ("csv", "json"):
                        whole = run(listing + ["--format", form], self.dir).stdout.decode().splitlines(True)
                        head = 1 if form == "csv" else 0
                        result = run(listing + ["--format", form, "-m", str(most)], self.dir)
                        self.assertEqual((result.returncode, result.stderr), (0, b""))
                        self.assertEqual(result.stdout.decode(), "".join(whole[:head + most]))
                    result = run(listing + ["-m", str(most)], self.dir)
                    self.assertEqual((result.returncode, result.stderr), (0, b""))
                    text = result.stdout.decode()
                    self.assertTrue(whole_text.startswith(text))
                    if listing[1] == "H":
                        self.assertEqual(len(text.splitlines()), min(most, rows))
                    else:
                        last = list(csv.reader([whole_csv[min(most, rows)]]))[0][2]
                        self.assertEqual(text.splitlines()[-1], last.rstrip())

    def test_the_help_lists_every_option(self):
        text = run(["--help"], self.dir).stdout.decode()
        for option in ("--list LETTER", "--search TEXT", "--exact", "--format FORM", "--no-header", "--since DATE",
                       "--until DATE", "-m, --max-count N", "-f, --follow", "-h, --help", "-V, --version"):
            self.assertIn(option, text)

    def test_redirected_screens_and_the_report_show_the_glyphs_of_the_locale(self):
        # Code 144 is E acute in code page 437.
        with open(os.path.join(self.dir, "CAFE"), "wb") as f:
            f.write(b"CAF\x90 WALL".ljust(64))
        for locale, shown in (("C.UTF-8", "CAF\u00c9 WALL".encode()), ("C", b"CAF? WALL")):
            with self.subTest(locale=locale):
                # The key poll of the one record takes the "z".
                screens = run([], self.dir, locale=locale, input=b"\nCAFE\nA\nz\nX\n")
                self.assertEqual(screens.returncode, 0)
                self.assertIn(b"\n" + shown + b"\n", screens.stdout)
                report = run(["--list", "A", "CAFE"], self.dir, locale=locale)
                self.assertEqual(report.stdout, shown + b"\n")

    def test_both_modes_say_the_same_of_an_output_that_cannot_be_written(self):
        keys = os.path.join(self.dir, "keys")
        with open(keys, "wb") as f:
            f.write(b"\r\rx\r")
        for target, reason in (("/dev/full", "No space left on device"), ("read-only", "Bad file descriptor")):
            for argv in ([], ["--list", "A"]):
                with self.subTest(target=target, argv=argv):
                    out = os.open("/dev/null" if target == "read-only" else target,
                                  os.O_RDONLY if target == "read-only" else os.O_WRONLY)
                    with open(keys, "rb") as stdin:
                        result = subprocess.run([CALLVIEW] + argv, cwd=self.dir, stdin=stdin, stdout=out,
                                                stderr=subprocess.PIPE, timeout=30)
                    os.close(out)
                    # The report's statuses are grep's: trouble is 2.
                    self.assertEqual(result.returncode, 2 if argv else 1)
                    self.assertEqual(result.stderr.decode(),
                                     "callview: error writing to standard output: %s\n" % reason)

    def test_an_unreadable_file_is_refused(self):
        path = os.path.join(self.dir, "CALLERS")
        os.chmod(path, 0)
        as_user = None
        program = CALLVIEW
        if os.geteuid() == 0:
            # Root reads every file: the program runs as nobody, from a copy in the scratch
            # directory, since the build may lie where nobody cannot reach it (a clone in a
            # private directory).
            os.chmod(self.dir, 0o755)
            program = os.path.join(self.dir, "callview")
            shutil.copy(CALLVIEW, program)
            os.chmod(program, 0o755)
            def as_user():
                os.setgid(65534)
                os.setuid(65534)
            probe = subprocess.run([program, "--version"], stdin=subprocess.DEVNULL, capture_output=True,
                                   timeout=30, preexec_fn=as_user)
            if probe.returncode != 0:
                self.skipTest("nobody cannot run a copy of the program in %s: %r" % (self.dir, probe.stderr))
        result = subprocess.run([program, "--list", "A"], cwd=self.dir, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=30, preexec_fn=as_user)
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stderr.decode(),
                         "callview: ./CALLERS: Permission denied (error 75, Path/File access error)\n")

    def test_a_reader_that_stops_early_ends_the_report_quietly(self):
        big = os.path.join(self.dir, "BIG")
        with open(SAMPLE_LOG, "rb") as f:
            sample = f.read()
        with open(big, "wb") as f:
            f.write(sample * 500)
        proc = subprocess.Popen([CALLVIEW, "--list", "A", "BIG"], cwd=self.dir, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        first = proc.stdout.readline()
        proc.stdout.close()
        err = proc.stderr.read()
        proc.stderr.close()
        self.assertEqual(proc.wait(timeout=30), 0)
        self.assertEqual(err, b"")
        self.assertTrue(first.startswith(b"JERRY COX on at"))

    def test_help_and_version_that_cannot_be_written_are_write_errors(self):
        cases = [
            ("/dev/full", "No space left on device"),
            ("closed", "Bad file descriptor"),
        ]
        for argv in (["--help"], ["-V"]):
            for output, reason in cases:
                with self.subTest(argv=argv, output=output):
                    if output == "closed":
                        done = subprocess.run([CALLVIEW] + argv, stdin=subprocess.DEVNULL, capture_output=False,
                                              stderr=subprocess.PIPE, timeout=30,
                                              preexec_fn=lambda: os.close(1))
                    else:
                        with open(output, "wb") as out:
                            done = subprocess.run([CALLVIEW] + argv, stdin=subprocess.DEVNULL, stdout=out,
                                                  stderr=subprocess.PIPE, timeout=30)
                    self.assertEqual(done.returncode, 1)
                    self.assertEqual(done.stderr.decode(), "callview: error writing to standard output: %s\n" % reason)

    def test_a_report_on_a_terminal_neither_pauses_nor_draws(self):
        pid, fd = pty.fork()
        if pid == 0:
            os.chdir(self.dir)
            os.execve(CALLVIEW, [CALLVIEW, "--list", "A"], dict(os.environ, LC_ALL="C.UTF-8"))
        out = b""
        while True:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                break
            if not chunk:
                break
            out += chunk
        _, status = os.waitpid(pid, 0)
        os.close(fd)
        self.assertEqual(os.waitstatus_to_exitcode(status), 0)
        self.assertNotIn(b"\x1b", out)
        self.assertNotIn(b"--more--", out)
        self.assertEqual(out.count(b"\r\n"), run(["--list", "A"], self.dir).stdout.count(b"\n"))


def record_count(length):
    """The records of a file of `length` bytes: length / 64 rounded, exact halves to even."""
    count, rest = divmod(length, 64)
    return count + (1 if rest > 32 or (rest == 32 and count % 2 == 1) else 0)


def as_log(data):
    """A file's bytes as its records: a short last record filled with code 0, a part of one that
    is not counted dropped."""
    return data.ljust(record_count(len(data)) * 64, b"\0")[:record_count(len(data)) * 64]


class Inputs(unittest.TestCase):
    """Logs as they are stored: several files, gzip, standard input; each against the plain file
    of the same records."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="callview-inputs-")
        with open(SAMPLE_LOG, "rb") as f:
            self.sample = f.read()
        # Three rotated logs, the oldest compressed, and parts whose lengths are no whole records.
        cut1, cut2 = 64 * 150, 64 * 310
        self.write("CALLERS.2.gz", gzip.compress(self.sample[:cut1]))
        self.write("CALLERS.1", self.sample[cut1:cut2])
        self.write("CALLERS", self.sample[cut2:])
        self.write("ALL", self.sample)
        self.write("ALL.gz", gzip.compress(self.sample[:1000]) + gzip.compress(self.sample[1000:]))
        parts = [self.sample[:64 * 7 + 40], self.sample[500:500 + 64 * 9 + 32], self.sample[3000:3000 + 64 * 4 + 32],
                 self.sample[7000:7000 + 64 * 20 + 10], b"", self.sample[9000:]]
        for i, part in enumerate(parts):
            self.write("PART%d" % i, part)
        self.write("PARTS.JOINED", b"".join(as_log(part) for part in parts))

    def tearDown(self):
        shutil.rmtree(self.dir)

    def write(self, name, data):
        with open(os.path.join(self.dir, name), "wb") as f:
            f.write(data)

    def output(self, argv, stdin=None, pipe=None):
        if pipe is not None:
            result = subprocess.run([CALLVIEW] + argv, cwd=self.dir, input=pipe, capture_output=True, timeout=30,
                                    env=dict(os.environ, LC_ALL="C.UTF-8"))
        elif stdin is not None:
            with open(os.path.join(self.dir, stdin), "rb", buffering=0) as f:
                if stdin == "ALL":
                    # Standard input a file that has been read from: the log is what follows.
                    f.read(64 * 3)
                result = run(argv, self.dir, stdin=f)
        else:
            result = run(argv, self.dir)
        return result.returncode, result.stdout, result.stderr.decode()

    def test_each_input_gives_the_listings_of_its_plain_file(self):
        parts = ["PART%d" % i for i in range(6)]
        # The short last pieces that the record counts of the parts leave out are said.
        unlisted = ("callview: PART2: the last 32 bytes are not listed (half a record or less)\n"
                    "callview: PART3: the last 10 bytes are not listed (half a record or less)\n"
                    "callview: PART5: the last 24 bytes are not listed (half a record or less)\n")
        # argv, the file on standard input or the bytes piped into it, the argv of the plain file,
        # and what standard error says beside.
        cases = [
            (["CALLERS.2.gz", "CALLERS.1", "CALLERS"], None, None, ["ALL"], ""),
            (["ALL.gz"], None, None, ["ALL"], ""),
            (["-"], "ALL.gz", None, ["ALL"], ""),
            (["-"], None, gzip.compress(self.sample), ["ALL"], ""),
            (["-"], None, self.sample, ["ALL"], ""),
            (["CALLERS.2.gz", "-", "CALLERS"], None, self.sample[64 * 150:64 * 310], ["ALL"], ""),
            (parts, None, None, ["PARTS.JOINED"], unlisted),
        ]
        for letter, search in (("A", None), ("B", None), ("H", None), ("I", "KING"), ("E", "SMITH")):
            listing = ["--list", letter] + (["--search", search] if search else [])
            for argv, stdin, pipe, plain, said in cases:
                with self.subTest(argv=argv, listing=listing, stdin=stdin, piped=pipe is not None):
                    status, out, err = self.output(listing + plain)
                    self.assertEqual(status, 0)
                    self.assertNotEqual(out, b"")
                    self.assertEqual(self.output(listing + argv, stdin, pipe), (status, out, err + said))

    def test_standard_input_that_is_a_file_is_read_from_where_it_stands(self):
        status, out, err = self.output(["--list", "A", "-"], stdin="ALL")
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out, run(["--list", "A", "ALL"], self.dir).stdout.rsplit(b"\n", 4)[0] + b"\n")

    def test_the_content_of_a_pipe_is_kept_in_an_unlinked_file_under_tmpdir(self):
        tmp = os.path.join(self.dir, "tmp")
        os.mkdir(tmp)
        proc = subprocess.Popen([CALLVIEW, "--list", "A", "-"], cwd=self.dir, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, env=dict(os.environ, TMPDIR=tmp))
        proc.stdin.write(gzip.compress(self.sample * 50))
        proc.stdin.close()
        self.assertTrue(proc.stdout.readline().startswith(b"JERRY COX on at"))
        # Nothing under TMPDIR names it, and it is there while the listing runs.
        self.assertEqual(os.listdir(tmp), [])
        held = [os.readlink("/proc/%d/fd/%s" % (proc.pid, fd)) for fd in os.listdir("/proc/%d/fd" % proc.pid)]
        self.assertTrue(any(path.startswith(tmp + "/") and path.endswith("(deleted)") for path in held), held)
        proc.stdout.read()
        self.assertEqual(proc.wait(timeout=30), 0)

    def test_a_tmpdir_that_cannot_hold_the_content_is_named(self):
        result = subprocess.run([CALLVIEW, "--list", "A", "ALL.gz"], cwd=self.dir, capture_output=True,
                                timeout=30, env=dict(os.environ, TMPDIR=os.path.join(self.dir, "none")))
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stdout, b"")
        self.assertEqual(result.stderr.decode(),
                         "callview: ALL.gz: cannot make a temporary file in %s to hold it: No such file or "
                         "directory (error 57, Device I/O error)\n" % os.path.join(self.dir, "none"))


if __name__ == "__main__":
    CALLVIEW = os.path.abspath(sys.argv[1])
    SAMPLE_LOG = os.path.abspath(sys.argv[2])
    VERSION = sys.argv[3]
    unittest.main(argv=sys.argv[:1], verbosity=2)
