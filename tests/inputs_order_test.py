#!/usr/bin/env python3
"""Several inputs of one log, end to end: given in any order, they are listed in the order of
their calls, as the single file they were cut from, in the report (text and data) and in the
interactive program; inputs whose calls overlap are named and keep the order given; inputs that
cannot be dated (no login record, a date that does not parse) keep their place.

Usage: inputs_order_test.py CALLVIEW MAKE_CALLERS
"""
import gzip
import itertools
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

CALLVIEW = None
MAKE_CALLERS = None

LISTINGS = [["--list", "A"], ["--list", "H"], ["--list", "B", "--format", "json"],
            ["--list", "E", "--search", "SMITH", "--format", "csv"]]


def record(text):
    return text.ljust(64)[:64]


class InputsOrder(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="callview-order-")
        subprocess.run([MAKE_CALLERS, "--records", "3000", "--seed", "5", os.path.join(cls.dir, "WHOLE")],
                       check=True, capture_output=True)
        with open(os.path.join(cls.dir, "WHOLE"), "rb") as f:
            cls.whole = f.read()
        # Four pieces, cut anywhere (a call may start in one and go on in the next); one of them
        # compressed, one kept for standard input.
        cuts = [0, 64 * 700, 64 * 1501, 64 * 2222, len(cls.whole)]
        cls.pieces = []
        for k in range(4):
            data = cls.whole[cuts[k]:cuts[k + 1]]
            name = "PIECE%d" % k + (".gz" if k == 2 else "")
            with open(os.path.join(cls.dir, name), "wb") as f:
                f.write(gzip.compress(data) if k == 2 else data)
            cls.pieces.append((name, data))
        cls.write("NOLOGIN", b"".join(record(b"  Read msgs %d" % i) for i in range(50)))
        cls.write("BADDATE", record(b"JOHN DOE on at 13-45-86, 10:00:00, 2400 BAUD,N,8,1") +
                  record(b"  } Msgs read 0 left 0  Files up 0 dn 0       On for    0:01:00"))

    @classmethod
    def write(cls, name, data):
        with open(os.path.join(cls.dir, name), "wb") as f:
            f.write(data)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def run_callview(self, args, stdin=None):
        result = subprocess.run([CALLVIEW] + args, cwd=self.dir, input=stdin, capture_output=True, timeout=60)
        return result.returncode, result.stdout, result.stderr.decode()

    def test_inputs_in_any_order_list_as_the_file_they_were_cut_from(self):
        for listing in LISTINGS:
            want = self.run_callview(listing + ["WHOLE"])
            self.assertEqual(want[0], 0)
            for order in itertools.permutations(range(4)):
                names = [self.pieces[k][0] for k in order]
                with self.subTest(listing=listing, order=names):
                    self.assertEqual(self.run_callview(listing + names), want)
                    # One of them through a pipe on standard input.
                    piped = order[0]
                    argv = ["-"] + names[1:]
                    data = self.pieces[piped][1]
                    self.assertEqual(self.run_callview(listing + argv, stdin=data), want)

    def test_the_interactive_program_lists_them_in_the_same_order(self):
        keys = b"h\n" + b"\n" * 200 + b"x\n"
        want = self.run_callview(["WHOLE"], stdin=keys)
        self.assertEqual(want[0], 0)
        for order in ((3, 1, 0, 2), (0, 1, 2, 3), (2, 3, 0, 1)):
            with self.subTest(order=order):
                self.assertEqual(self.run_callview([self.pieces[k][0] for k in order], stdin=keys), want)

    def test_inputs_whose_calls_overlap_are_named_and_keep_the_order_given(self):
        # The whole log and a piece of it: the piece's calls lie inside the whole one's.
        spans = {"WHOLE": "1986-04-09T19:59:04 to 1986-06-21T10:11:20",
                 "PIECE1": "1986-04-26T17:50:18 to 1986-05-15T08:48:08"}
        for first, second in (("WHOLE", "PIECE1"), ("PIECE1", "WHOLE")):
            with self.subTest(given=[first, second]):
                status, out, err = self.run_callview(["--list", "A", first, second])
                self.assertEqual(status, 0)
                self.assertEqual(err, "callview: %s (%s) and %s (%s): their calls overlap in time; kept in the "
                                      "order given\n" % (first, spans[first], second, spans[second]))
                self.assertEqual(out, self.run_callview(["--list", "A", "-"], stdin=self.joined(first, second))[1])

    def joined(self, *names):
        data = b""
        for name in names:
            with open(os.path.join(self.dir, name), "rb") as f:
                data += f.read()
        return data

    def test_inputs_that_cannot_be_dated_keep_their_place(self):
        # The dated ones are put in order around them.
        cases = [
            (["NOLOGIN", "PIECE3", "PIECE1"], ["NOLOGIN", "PIECE1", "PIECE3"]),
            (["PIECE3", "NOLOGIN", "PIECE1"], ["PIECE1", "NOLOGIN", "PIECE3"]),
            (["PIECE3", "PIECE1", "BADDATE"], ["PIECE1", "PIECE3", "BADDATE"]),
            (["BADDATE", "NOLOGIN"], ["BADDATE", "NOLOGIN"]),
            (["NOLOGIN", "BADDATE"], ["NOLOGIN", "BADDATE"]),
        ]
        for given, listed in cases:
            with self.subTest(given=given):
                status, out, err = self.run_callview(["--list", "A"] + given)
                self.assertEqual(status, 0)
                self.assertEqual(out, self.run_callview(["--list", "A", "-"], stdin=self.joined(*listed))[1])
                said = "callview: NOLOGIN: no login record; is it a callers log?\n" if "NOLOGIN" in given else ""
                self.assertEqual(err, said)


if __name__ == "__main__":
    CALLVIEW, MAKE_CALLERS = sys.argv[1:3]
    del sys.argv[1:3]
    unittest.main(verbosity=2)
