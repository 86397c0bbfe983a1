#!/usr/bin/env python3
"""The report as data: every row of --format json, csv and tsv compared field by field with the
text reports of the same log (list all for the records' text, the call summary for the calls'
fields, the listing itself for which records are rows and which login record each group's header
holds), over several generated logs; the times of the calls and records worked out here with
Python's own calendar, over a log that crosses midnights, month and year ends and over one of odd
dates and times; the date range in every format; the options' mistakes.

Usage: data_report_test.py CALLVIEW MAKE_CALLERS SAMPLE_LOG
"""
import csv
import datetime
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

CALLVIEW = None
MAKE_CALLERS = None
SAMPLE_LOG = None

FIELDS = ["record", "kind", "text", "file", "caller", "date", "time", "length", "baud", "iso_date",
          "length_seconds", "call", "start", "end", "bps", "at"]
MARKERS = [("login", b"on at"), ("upload", b">> uploaded"), ("download", b"Downloaded"),
           ("killed", b"Killed Msg"), ("brace", b"} ")]
# Letters with the search texts to give them, and the marker of the records a row may hold.
LISTINGS = [("A", None), ("B", None), ("C", None), ("D", "SMITH"), ("E", "JOHNSON"), ("F", ".ZIP"),
            ("G", ".EXE"), ("H", None), ("I", "KING"), ("J", None)]


def run(args, cwd):
    result = subprocess.run([CALLVIEW] + args, cwd=cwd, capture_output=True, timeout=60,
                            env=dict(os.environ, LC_ALL="C.UTF-8"), stdin=subprocess.DEVNULL)
    return result.returncode, result.stdout.decode("utf-8"), result.stderr.decode()


def iso_date(date):
    m = re.fullmatch(r"(\d\d)-(\d\d)-(\d\d)", date or "")
    if not m:
        return None
    month, day, yy = (int(g) for g in m.groups())
    year = yy + (1900 if yy >= 70 else 2000)
    try:
        datetime.date(year, month, day)
    except ValueError:
        return None
    return "%04d-%02d-%02d" % (year, month, day)


def seconds(length):
    m = re.fullmatch(r"(\d+):([0-5]\d):([0-5]\d)", length or "")
    return int(m[1]) * 3600 + int(m[2]) * 60 + int(m[3]) if m else None


def clock(time, seconds=True):
    """A valid time of day HH:MM:SS (HH:MM without seconds), else None."""
    m = re.fullmatch(r"(\d\d):(\d\d)" + (r":(\d\d)" if seconds else ""), time or "")
    if not m:
        return None
    if int(m[1]) > 23 or int(m[2]) > 59 or (seconds and int(m[3]) > 59):
        return None
    return time


def start_of(row):
    return row["iso_date"] + "T" + row["time"] if row["iso_date"] and clock(row["time"]) else None


def end_of(start, length_seconds):
    if start is None or length_seconds is None:
        return None
    end = datetime.datetime.fromisoformat(start) + datetime.timedelta(seconds=length_seconds)
    return end.isoformat()


# A date and time after the marker of a transfer or a killed message, not within longer digits.
AT = re.compile(r"(?<![0-9])([0-9]{2}-[0-9]{2}-[0-9]{2}) ([0-9]{2}:[0-9]{2}(?::[0-9]{2})?)(?![0-9])")
AT_MARKERS = {"upload": ">> uploaded", "download": "Downloaded", "killed": "Killed Msg"}


def at_of(kind, text):
    if kind not in AT_MARKERS:
        return None
    m = AT.search(text, text.index(AT_MARKERS[kind]) + len(AT_MARKERS[kind]))
    if not m or not iso_date(m[1]) or not clock(m[2], len(m[2]) == 8):
        return None
    return iso_date(m[1]) + "T" + m[2]


def odd_log():
    """Records above the newest login, a login as record 1, names with commas, quotes and
    backslashes and codes above 127, a record that is login and upload at once, a bad date, a
    partial last record; " BAUD" cut by the end of a login record, and a date with a colon."""
    texts = [
        b'"Q, X" on at 02-29-88, 01:02:03, 300 BAUD,N,8,1',
        b"  } Msgs read 0 left 0  Files up 0 dn 0       On for  100:00:01",
        b"  Downloaded A\\B,C.ZIP   02-29-88 01:05",
        b"MARY \x8e\x99 KING on at 13-45-86, 07:11:19, 1200 BAUD,N,8,1",
        b"  R\xc9SUM\xc9.TXT >> uploaded  06-22-86 07:17",
        b"  } Msgs read 0 left 1  Files up 1 dn 0       On for    0:06:39",
        b"BAUD,N,8,1 below a login that ends in a blank",
        b"ZED on at 0:-30-86, 08:00:00,",
        b"AUD,N,8,1 below a login that ends in a B",
        b"YVONNE on at 06-24-86, 09:00:00, 2400".ljust(62) + b" B",
        b"  Read msgs 1-2",
        b"X on at 06-23-86, 08:00:00, 300 BAUD  >> uploaded",
        b"  Killed Msg # 12",
        b"  NEWEST.ZIP >> uploaded  above every login",
    ]
    data = b"".join(t.ljust(64) for t in texts)
    return data + b"  Downloaded PART"


def edges_log():
    """Calls whose times cross midnight, the end of a month, of a year and of the century window,
    a leap day; dates and times that are no valid ones, a baud without digits, a length that is
    none; transfers and killed messages with and without a valid date and time; records above the
    newest login. Oldest first, each call as the board writes it: its records, its brace record
    with the length, its login record."""
    def call(name, date, time, length, baud=b"2400 BAUD,N,8,1", records=()):
        brace = b"  } Msgs read 0 left 0  Files up 0 dn 0".ljust(46) + b"On for  " + length.rjust(9) + b" "
        return list(records) + [brace, name + b" on at " + date + b", " + time + b", " + baud]
    texts = (
        call(b"NIGHT OWL", b"06-30-86", b"23:50:00", b"0:20:00",
             records=[b"  A.ZIP >> uploaded  07-01-86 00:05", b"  Killed Msg # 12 06-30-86 23:55:30"])
        + call(b"MONTH END", b"01-31-87", b"23:59:59", b"0:00:01")
        + call(b"LEAP DAY KING", b"02-28-88", b"23:00:00", b"2:00:00")
        + call(b"NO LEAP DAY", b"02-28-87", b"23:00:00", b"2:00:00")
        + call(b"NEW CENTURY", b"12-31-99", b"23:30:00", b"1:00:00",
               records=[b"  Downloaded B.EXE  01-01-00 00:10:30", b"  Downloaded 12-31-99.TXT 13-01-00 00:10"])
        + call(b"LAST OF THE WINDOW", b"12-31-69", b"22:00:00", b"3:00:00")
        + call(b"FIRST OF THE WINDOW", b"01-01-70", b"00:00:00", b"999:59:59")
        + call(b"NO SUCH DAY", b"02-29-87", b"10:00:00", b"0:10:00",
               records=[b"  C.ZIP >> uploaded  02-29-87 10:05", b"  D.ZIP >> uploaded  02-28-87 24:00"])
        + call(b"NO SUCH MONTH", b"13-01-86", b"10:00:00", b"0:10:00")
        + call(b"HOUR 24", b"06-30-86", b"24:00:00", b"0:10:00")
        + call(b"MINUTE 60", b"06-30-86", b"12:60:00", b"0:10:00")
        + call(b"SECOND 60", b"06-30-86", b"12:00:60", b"0:10:00")
        + call(b"SHORT HOUR", b"06-30-86", b"7:11:19", b"0:10:00")
        + call(b"SLOW MODEM", b"06-30-86", b"12:00:00", b"0:10:00", baud=b"FAST BAUD,N,8,1")
        + call(b"ODD LENGTH", b"06-30-86", b"12:00:00", b"0:60:00", baud=b"0300 BAUD")
        + [b"  E.ZIP >> uploaded  07-02-86 09:00:01", b"  Killed Msg # 13 07-02-86 09:01"])
    return b"".join(t.ljust(64) for t in texts)


def make_logs(directory, make_callers, sample_log):
    """The logs of the tests in `directory`: two generated ones, the sample, odd_log(); their
    names."""
    logs = []
    for seed, records in ((5, 3000), (17, 1500)):
        name = "GEN%d" % seed
        subprocess.run([make_callers, "--records", str(records), "--seed", str(seed),
                        os.path.join(directory, name)], check=True, capture_output=True)
        logs.append(name)
    shutil.copy(sample_log, os.path.join(directory, "SAMPLE"))
    with open(os.path.join(directory, "ODD"), "wb") as f:
        f.write(odd_log())
    return logs + ["SAMPLE", "ODD"]


def names_log():
    """Callers and files whose names hold one another: ED, EDWARD, EDWARDS and FRED; ED.ZIP,
    RED.ZIP, ED.ZIPX and ED; a name and a file with blanks around them."""
    calls = [
        (b"ED", b"ED.ZIP", b"ED"),
        (b"EDWARD", b"EDWARD.ZIP", b"ED.ZIP"),
        (b"EDWARDS", b"ED", b"RED.ZIP"),
        (b"FRED", b"RED.ZIP", b"ED.ZIPX"),
        (b"   ED", b"  ED.ZIP ", b"  ED.ZIP"),
    ]
    texts = []
    for day, (name, upload, download) in enumerate(calls, 21):
        texts += [b"  " + upload + b"  >> uploaded  06-%d-86 07:17" % day,
                  b"  Downloaded " + download + b"  06-%d-86 07:20" % day,
                  b"  } Msgs read 0 left 1  Files up 1 dn 1       On for    0:06:39",
                  name + b" on at 06-%d-86, 07:11:19, 9600 BAUD,N,8,1" % day]
    return b"".join(t.ljust(64) for t in texts)


def long_calls_log():
    """Calls of 4096 to 16384 records, the login record first and a few uploads, downloads and
    killed messages anywhere in them, over 16 MiB. Half of the calls end without their brace
    record (the line dropped before the caller logged off), so that the record below the next
    login record is one of their own; every login record stands at the foot of a stretch of 4096
    records counted from the newest, where a scan that reads the log from its newest end in
    pieces of such stretches begins a piece; and most group headers stand pieces above the rows
    they head."""
    import random
    rnd = random.Random(31)
    names = ["JOHN SMITH", "KAREN JOHNSON", "MARY KING", "PAUL PARKER"]
    files = ["PKZ110.EXE", "QMODEM43.ZIP", "SCAN89.ZIP", "ZMODEM.DOC"]
    records, day, left = [], 0, 64
    while left > 0:
        size = min(left, rnd.randrange(1, 5))
        left -= size
        day += 1
        date = "%02d-%02d-86" % (day // 28 + 1, day % 28 + 1)
        call = [b"%s on at %s, %02d:%02d:17, 2400 BAUD,N,8,1" % (
            rnd.choice(names).encode(), date.encode(), rnd.randrange(24), rnd.randrange(60))]
        # Each record's own number where the length of the call stands in the record below a
        # login record: a pair made with any other record gives another length.
        call += [(b"  Read msgs %d-%d" % (i, i + 9)).ljust(54) + b"%9d" % (len(records) + i)
                 for i in range(size * 4096 - 2)]
        for _ in range(rnd.randrange(5)):
            at = rnd.randrange(1, len(call))
            name = rnd.choice(files).encode()
            kind = rnd.randrange(5)
            call[at] = (b"  Killed Msg # %d" % at if kind == 0 else
                        (b"  %s >> uploaded  %s 02:04" if kind % 2 else b"  Downloaded %s  %s 09:16") % (
                            name, date.encode()))
        call.append(b"  } Msgs read 0 left 2  Files up 2 dn 0       On for    0:%02d:00" % rnd.randrange(60)
                    if rnd.randrange(2) else b"  Read msgs, line dropped".ljust(54) + b"%9d" % len(records))
        records += call
    return b"".join(r.ljust(64) for r in records)


class DataReport(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="callview-data-")
        cls.logs = make_logs(cls.dir, MAKE_CALLERS, SAMPLE_LOG)
        with open(os.path.join(cls.dir, "EDGES"), "wb") as f:
            f.write(edges_log())
        cls.logs.append("EDGES")
        with open(os.path.join(cls.dir, "NAMES"), "wb") as f:
            f.write(names_log())
        with open(os.path.join(cls.dir, "LONG"), "wb") as f:
            f.write(long_calls_log())
        cls.logs.append("LONG")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def text(self, log, args):
        status, out, err = run(["--list"] + args + [log], self.dir)
        self.assertIn(status, (0, 1), err)
        return out.split("\n")[:-1]

    def rows(self, log, args, form):
        status, out, err = run(["--list"] + args + ["--format", form, log], self.dir)
        self.assertIn(status, (0, 1), err)
        if form == "json":
            return [json.loads(line) for line in out.split("\n")[:-1]]
        if form == "tsv":
            lines = out.split("\n")
            self.assertEqual(lines[0], "\t".join(FIELDS))
            self.assertEqual(lines[-1], "")
            rows = [line.split("\t") for line in lines[1:-1]]
            for row in rows:
                self.assertEqual(len(row), len(FIELDS), row)
            return [dict(zip(FIELDS, row)) for row in rows]
        self.assertTrue(out.startswith(",".join(FIELDS) + "\r\n"))
        return list(csv.DictReader(io.StringIO(out, newline="")))

    def expected_calls(self, log):
        """Each record's text (as list all prints it) and call (from the call summary)."""
        with open(os.path.join(self.dir, log), "rb") as f:
            data = f.read()
        everything = self.text(log, ["A"])
        count = len(everything)
        raw = [b""] + [data[(r - 1) * 64:r * 64].ljust(64, b"\0") for r in range(1, count + 1)]
        texts = [None] + everything[::-1]
        logins = [r for r in range(count, 0, -1) if b"on at" in raw[r]]
        summaries = dict(zip(logins, self.text(log, ["H"])))
        calls, login = [None] * (count + 1), None
        for r in range(count, 0, -1):
            if r in summaries:
                login = r
            calls[r] = login
        return raw, texts, calls, summaries

    def expected_row(self, r, raw, texts, calls, summaries):
        kind = next((name for name, marker in MARKERS if marker in raw[r]), "other")
        text = texts[r]
        file = None
        if kind == "upload":
            file = text[:text.index(">> uploaded")].rstrip(" ").split(" ")[-1] or None
        elif kind == "download":
            file = text[text.index("Downloaded") + 10:].lstrip(" ").split(" ")[0] or None
        row = {"record": r, "kind": kind, "text": text, "file": file}
        summary = summaries.get(calls[r]) if calls[r] else None
        for name, start, end in (("caller", 0, 30), ("date", 30, 38), ("time", 40, 48), ("length", 50, 59),
                                 ("baud", 61, 76)):
            row[name] = (summary[start:end].strip(" ") or None) if summary else None
        row["iso_date"] = iso_date(row["date"])
        row["length_seconds"] = seconds(row["length"])
        row["call"] = calls[r]
        row["start"] = start_of(row)
        row["end"] = end_of(row["start"], row["length_seconds"])
        bps = re.match(r"[0-9]+", row["baud"] or "")
        row["bps"] = int(bps[0]) if bps else None
        row["at"] = at_of(kind, text)
        return row

    def lines_of_rows(self, lines, rows, calls, texts, summaries, letter):
        """The text lines of each row, in order: the listing's own line, after the two lines of a
        group header (the first the login record of the row's call) where the call changes. No
        other line is printed."""
        i, previous, result = 0, None, []
        for row in rows:
            call = calls[row["record"]]
            start = i
            if letter in "BCDEFGJ" and call is not None and call != previous:
                self.assertEqual(lines[i], texts[call])
                i += 2
            previous = call
            self.assertEqual(lines[i], summaries[row["record"]] if letter == "H" else texts[row["record"]])
            i += 1
            result.append(lines[start:i])
        self.assertEqual(i, len(lines))
        return result

    def test_every_row_has_the_fields_the_text_reports_give(self):
        for log in self.logs:
            raw, texts, calls, summaries = self.expected_calls(log)
            for letter, search in LISTINGS:
                args = [letter] + (["--search", search] if search else [])
                with self.subTest(log=log, listing=args):
                    rows = self.rows(log, args, "json")
                    lines = self.text(log, args)
                    if letter in "AHI" or log not in ("ODD", "EDGES"):
                        self.assertTrue(rows or letter in "DEFG", "no rows")
                    self.assertEqual([list(row) for row in rows], [FIELDS] * len(rows))
                    for row in rows:
                        self.assertEqual(row, self.expected_row(row["record"], raw, texts, calls, summaries))
                    self.lines_of_rows(lines, rows, calls, texts, summaries, letter)
                    as_text = [{k: "" if v is None else str(v) for k, v in row.items()} for row in rows]
                    self.assertEqual(self.rows(log, args, "csv"), as_text)
                    self.assertEqual(self.rows(log, args, "tsv"), as_text)

    def test_the_times_of_the_calls_cross_midnights_and_the_ends_of_months_and_years(self):
        """Over more than a year of generated calls and the calls of odd times, every row's times
        are those of the calendar, and the log has the crossings that matter."""
        subprocess.run([MAKE_CALLERS, "--records", "40000", "--seed", "3", os.path.join(self.dir, "YEAR")],
                       check=True, capture_output=True)
        crossings = set()
        for log in ("YEAR", "EDGES"):
            raw, texts, calls, summaries = self.expected_calls(log)
            rows = self.rows(log, ["A"], "json")
            self.assertEqual(len(rows), len(texts) - 1)
            for row in rows:
                self.assertEqual(row, self.expected_row(row["record"], raw, texts, calls, summaries))
                if row["start"] and row["end"]:
                    for what, size in (("day", 10), ("month", 7), ("year", 4)):
                        if row["start"][:size] != row["end"][:size]:
                            crossings.add((log, what))
            self.assertTrue(any(row["at"] for row in rows), log)
        self.assertEqual(crossings, {(log, what) for log in ("YEAR", "EDGES") for what in ("day", "month", "year")})

    def test_a_call_is_the_record_number_of_its_login_in_the_joined_log(self):
        """Several inputs are one log: the calls are numbered as in the file they were cut from."""
        with open(os.path.join(self.dir, "GEN5"), "rb") as f:
            data = f.read()
        cuts = [0, 64 * 1001, 64 * 2500, len(data)]
        parts = []
        for i in range(len(cuts) - 1):
            parts.append("PART%d" % i)
            with open(os.path.join(self.dir, parts[-1]), "wb") as f:
                f.write(data[cuts[i]:cuts[i + 1]])
        for form in ("json", "csv", "tsv"):
            with self.subTest(form=form):
                whole = run(["--list", "A", "--format", form, "GEN5"], self.dir)
                self.assertEqual(run(["--list", "A", "--format", form] + parts, self.dir), whole)
        calls = [row["call"] for row in self.rows("GEN5", ["H"], "json")]
        self.assertEqual(len(set(calls)), len(calls))

    def test_long_calls_whose_line_dropped_head_their_rows(self):
        # What the test above checks of the log of long calls holds the case: group headers whose
        # login record has no brace record below it, pieces of the log above the rows they head.
        raw, _, calls, _ = self.expected_calls("LONG")
        for letter in "BCJ":
            with self.subTest(listing=letter):
                heads = [(calls[row["record"]], row["record"]) for row in self.rows("LONG", [letter], "json")]
                far = [(login, r) for login, r in heads
                       if login and b"} " not in raw[login - 1] and login - r > 4096]
                self.assertTrue(far, "no header of a dropped line far above its row")

    def test_a_date_range_keeps_the_rows_of_its_calls_in_every_format(self):
        for log, since, until in (("GEN5", "1986-07-10", "1986-08-02"), ("SAMPLE", "1986-06-25", "1986-06-25"),
                                  ("ODD", "1988-01-01", None), ("SAMPLE", None, "1986-06-22")):
            dates = (["--since", since] if since else []) + (["--until", until] if until else [])
            for letter, search in LISTINGS:
                args = [letter] + (["--search", search] if search else [])
                with self.subTest(log=log, listing=args, dates=dates):
                    full = self.rows(log, args, "json")
                    kept = [row for row in full if row["iso_date"] and (not since or row["iso_date"] >= since)
                            and (not until or row["iso_date"] <= until)]
                    status, out, _ = run(["--list"] + args + dates + ["--format", "json", log], self.dir)
                    self.assertEqual(status, 0 if kept else 1)
                    self.assertEqual([json.loads(line) for line in out.split("\n")[:-1]], kept)
                    # In text, a group header only above a group that keeps a row.
                    _, texts, calls, summaries = self.expected_calls(log)
                    each = self.lines_of_rows(self.text(log, args), full, calls, texts, summaries, letter)
                    want = [line for row, lines in zip(full, each) if row in kept for line in lines]
                    self.assertEqual(self.text(log, args + dates), want)

    def test_exact_keeps_of_the_search_the_rows_whose_whole_name_is_the_text(self):
        # The letter, the search text, the field that names what the letter looks for, and how many
        # rows the search gives with --exact and without.
        cases = [("D", "ed", "caller", 2, 5), ("E", "ed", "caller", 2, 5), ("I", "ed", "caller", 8, 20),
                 ("D", "EDWARD", "caller", 1, 2), ("E", "edwards", "caller", 1, 1), ("I", "Fred", "caller", 4, 4),
                 ("F", "ed.zip", "file", 2, 3), ("G", "ed.zip", "file", 2, 4), ("F", "ed", "file", 1, 5),
                 ("G", "ed", "file", 1, 5), ("G", "ed.zipx", "file", 1, 1)]
        _, texts, calls, summaries = self.expected_calls("NAMES")
        for letter, search, field, exact, part in cases:
            args = [letter, "--search", search]
            with self.subTest(listing=args):
                found = self.rows("NAMES", args, "json")
                whole = [row for row in found if row[field] == search.upper()]
                self.assertEqual((len(whole), len(found)), (exact, part))
                self.assertEqual(self.rows("NAMES", args + ["--exact"], "json"), whole)
                as_text = [{k: "" if v is None else str(v) for k, v in row.items()} for row in whole]
                for form in ("csv", "tsv"):
                    self.assertEqual(self.rows("NAMES", args + ["--exact"], form), as_text, form)
                each = self.lines_of_rows(self.text("NAMES", args), found, calls, texts, summaries, letter)
                want = [line for row, lines in zip(found, each) if row in whole for line in lines]
                self.assertEqual(self.text("NAMES", args + ["--exact"]), want)
        # A text that is only a part of every name finds nothing.
        self.assertEqual(run(["--list", "I", "--search", "EDW", "--exact", "NAMES"], self.dir), (1, "", ""))

    def test_no_header_leaves_out_the_header_row_alone(self):
        for form, header in (("csv", ",".join(FIELDS) + "\r\n"), ("tsv", "\t".join(FIELDS) + "\n")):
            for args in (["A"], ["H", "--since", "1986-06-25"], ["D", "--search", "KING"], ["I", "--search", "NOBODY"]):
                with self.subTest(form=form, listing=args):
                    status, out, _ = run(["--list"] + args + ["--format", form, "SAMPLE"], self.dir)
                    self.assertTrue(out.startswith(header))
                    self.assertEqual(run(["--list"] + args + ["--format", form, "--no-header", "SAMPLE"], self.dir),
                                     (status, out[len(header):], ""))

    def test_options_of_the_data_report(self):
        hint = " (see callview --help)\n"
        cases = [
            (["--list", "A", "--format", "xml"], 2, "",
             "callview: --format takes text, csv, json, tsv or sqlite, not 'xml'" + hint),
            (["--list", "A", "--format", "csv", "--format", "json"], 2, "", "callview: --format is given twice" + hint),
            (["--format", "json"], 2, "", "callview: --format goes with --list or --stats" + hint),
            (["--since", "1986-06-01", "SAMPLE"], 2, "", "callview: --since goes with --list or --stats" + hint),
            (["--list", "A", "--since", "06-01-86"], 2, "",
             "callview: --since takes a date as YYYY-MM-DD, not '06-01-86'" + hint),
            (["--list", "A", "--until", "1986-02-29"], 2, "",
             "callview: --until takes a date as YYYY-MM-DD, not '1986-02-29'" + hint),
            (["--list", "A", "--until", "1986-06-30", "--until", "1986-06-30"], 2, "",
             "callview: --until is given twice" + hint),
            (["--list", "H", "--since", "2030-01-01", "SAMPLE"], 1, "", ""),
            (["--list", "H", "--since", "2030-01-01", "--format", "csv", "SAMPLE"], 1, ",".join(FIELDS) + "\r\n", ""),
            (["--list", "H", "--since", "1986-07-01", "SAMPLE"], 0,
             "JERRY COX                     07-01-86  07:03:10    0:15:56  9600 BAUD,N,8,1\n"
             "RALPH CAMPBELL                07-01-86  00:11:07    0:28:53  2400 BAUD,N,8,1\n", ""),
            (["--list", "A", "--format", "json", "EMPTY"], 0, "", ""),
            (["--list", "A", "--format", "csv", "EMPTY"], 0, ",".join(FIELDS) + "\r\n", ""),
            (["--list", "D", "--search", "NOBODY", "--format", "json", "SAMPLE"], 1, "", ""),
            (["--list", "A", "--format", "csv", "--no-header", "EMPTY"], 0, "", ""),
            (["--list", "A", "--no-header", "SAMPLE"], 2, "", "callview: --no-header goes with --format csv or tsv" + hint),
            (["--list", "A", "--format", "json", "--no-header"], 2, "",
             "callview: --no-header goes with --format csv or tsv" + hint),
            (["--no-header", "SAMPLE"], 2, "", "callview: --no-header goes with --list" + hint),
            (["--list", "A", "--exact", "SAMPLE"], 2, "", "callview: --list A takes no --exact" + hint),
            (["--list", "I", "--exact", "SAMPLE"], 2, "", "callview: --list I needs --search TEXT" + hint),
            (["--exact", "SAMPLE"], 2, "", "callview: --exact goes with --list D, E, F, G or I" + hint),
            (["--list", "I", "--search", "SUSAN KING", "--exact=yes"], 2, "", "callview: '--exact' takes no value" + hint),
        ]
        with open(os.path.join(self.dir, "EMPTY"), "wb"):
            pass
        for argv, status, out, err in cases:
            with self.subTest(argv=argv):
                self.assertEqual(run(argv, self.dir), (status, out, err))


if __name__ == "__main__":
    CALLVIEW = os.path.abspath(sys.argv[1])
    MAKE_CALLERS = os.path.abspath(sys.argv[2])
    SAMPLE_LOG = os.path.abspath(sys.argv[3])
    unittest.main(argv=sys.argv[:1], verbosity=2)
