#!/usr/bin/env python3
"""The figures of --stats, as text and as JSON, compared with figures worked out here from the
csv rows of list all (--list A --format csv) of the same log, over generated logs, the sample log
and a log of odd calls; the date range, the exit status, --output and the options' mistakes.

Usage: stats_test.py CALLVIEW MAKE_CALLERS SAMPLE_LOG
"""
import collections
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
TOP = 10
WEEKDAYS = ["Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"]
BLOCKS = "\u2588\u258f\u258e\u258d\u258c\u258b\u258a\u2589"


def run(args, cwd, locale="C.UTF-8"):
    result = subprocess.run([CALLVIEW] + args, cwd=cwd, capture_output=True, timeout=120,
                            env=dict(os.environ, LC_ALL=locale), stdin=subprocess.DEVNULL)
    return result.returncode, result.stdout.decode("utf-8"), result.stderr.decode()


def odd_log():
    """A login directly below another (the call summary shows one of them), a caller with a
    quote and a backslash, a name longer than the text report shows, codes above 127 in a name and
    a file, a bad date, a bad time, a speed
    of no digits, an upload above every login. Newest first, as list all shows them."""
    texts = [
        b"MARGARET ELIZABETH WORTHINGTON SR on at 09-05-86, 10:00:00,",
        b"  } Msgs read 0 left 0  Files up 0 dn 0       On for    0:10:00",
        b"ANN LEE on at 06-01-86, 23:59:59, 2400 BAUD,N,8,1",
        b"BOB \"Q\\\" RAY on at 06-01-86, 24:00:00, 1200 BAUD,N,8,1",
        b"  } Msgs read 0 left 0  Files up 1 dn 0       On for    1:02:03",
        b"  R\xc9SUM\xc9.TXT >> uploaded  06-01-86 07:17",
        b"MARY \x8e\x99 KING on at 13-45-86, 07:11:19, FAST",
        b"  } Msgs read 0 left 0  Files up 0 dn 1       On for    0:06:39",
        b"  Downloaded R\xc9SUM\xc9.TXT  06-22-86 07:20",
        b"ANN LEE on at 07-04-86, 08:00:00, 300 BAUD,N,8,1",
        b"  } Msgs read 0 left 0  Files up 0 dn 0       On for    0:00:59",
        b"  Killed Msg # 12",
        b"ANN LEE on at 09-04-86, 08:00:00, 300 BAUD,N,8,1",
        b"  NEWEST.ZIP >> uploaded  above every login",
    ]
    return b"".join(t.ljust(64) for t in reversed(texts))


def start_of(row):
    m = re.fullmatch(r"(\d\d):(\d\d):(\d\d)", row["time"])
    if not m or int(m[1]) > 23 or int(m[2]) > 59 or int(m[3]) > 59:
        return None
    return row["iso_date"] + "T" + row["time"] if row["iso_date"] else None


def figures(rows):
    """The figures of the rows of list all, as the JSON object names them."""
    calls = [r for r in rows if r["kind"] == "login"]
    seconds = lambda r: int(r["length_seconds"] or 0)
    callers = collections.defaultdict(lambda: [0, 0])
    months = collections.defaultdict(lambda: [0, 0])
    hours = [0] * 24
    weekdays = [0] * 7
    speeds = collections.Counter()
    for r in calls:
        if r["caller"]:
            callers[r["caller"]][0] += 1
            callers[r["caller"]][1] += seconds(r)
        if start_of(r):
            hours[int(r["time"][:2])] += 1
        if r["iso_date"]:
            weekdays[datetime.date.fromisoformat(r["iso_date"]).weekday()] += 1
            months[r["iso_date"][:7]][0] += 1
            months[r["iso_date"][:7]][1] += seconds(r)
        m = re.match(r"\d+", r["baud"])
        if m:
            speeds[int(m[0])] += 1
    month_list = []
    if months:
        year, month = (int(x) for x in min(months).split("-"))
        while True:
            key = "%04d-%02d" % (year, month)
            month_list.append({"month": key, "calls": months[key][0], "seconds_online": months[key][1]})
            if key == max(months):
                break
            year, month = (year + 1, 1) if month == 12 else (year, month + 1)
    starts = [s for s in map(start_of, calls) if s]
    table = [{"caller": name, "calls": c, "seconds_online": s} for name, (c, s) in callers.items()]

    def files(kind):
        counts = collections.Counter(r["file"] for r in rows if r["kind"] == kind and r["file"])
        ranked = sorted(counts.items(), key=lambda e: (-e[1], e[0].encode()))[:TOP]
        return [{"file": f, "count": n} for f, n in ranked]

    return {
        "calls": len(calls),
        "callers": len(callers),
        "seconds_online": sum(map(seconds, calls)),
        "first_call": min(starts) if starts else None,
        "last_call": max(starts) if starts else None,
        "uploads": sum(r["kind"] == "upload" for r in rows),
        "downloads": sum(r["kind"] == "download" for r in rows),
        "killed_messages": sum(r["kind"] == "killed" for r in rows),
        "months": month_list,
        "hours": hours,
        "weekdays": weekdays,
        "most_calls": sorted(table, key=lambda e: (-e["calls"], e["caller"].encode()))[:TOP],
        "most_time": sorted(table, key=lambda e: (-e["seconds_online"], e["caller"].encode()))[:TOP],
        "most_uploaded": files("upload"),
        "most_downloaded": files("download"),
        "speeds": [{"bps": b, "calls": n} for b, n in sorted(speeds.items())],
    }


def charts(f):
    """The charts of the text report, each its title and its (label, number) lines."""
    return [
        ("Calls per month", [(m["month"], m["calls"]) for m in f["months"]]),
        ("Minutes online per month", [(m["month"], m["seconds_online"] // 60) for m in f["months"]]),
        ("Calls by hour of day", [("%02d" % h, n) for h, n in enumerate(f["hours"])]),
        ("Calls by day of week", list(zip(WEEKDAYS, f["weekdays"]))),
        ("Callers with most calls", [(c["caller"], c["calls"]) for c in f["most_calls"]]),
        ("Callers with most minutes online", [(c["caller"], c["seconds_online"] // 60) for c in f["most_time"]]),
        ("Files most uploaded", [(e["file"], e["count"]) for e in f["most_uploaded"]]),
        ("Files most downloaded", [(e["file"], e["count"]) for e in f["most_downloaded"]]),
        ("Calls by speed (bps)", [(str(s["bps"]), s["calls"]) for s in f["speeds"]]),
    ]


class Stats(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="callview-stats-")
        # Two generated logs of other seeds than the row tests take, the sample, the odd calls.
        makers = {
            "GEN3": lambda path: subprocess.run([MAKE_CALLERS, "--records", "6000", "--seed", "3", path],
                                                check=True, capture_output=True),
            "GEN29": lambda path: subprocess.run([MAKE_CALLERS, "--records", "2500", "--seed", "29", path],
                                                 check=True, capture_output=True),
            "SAMPLE": lambda path: shutil.copy(SAMPLE_LOG, path),
            "ODD": lambda path: open(path, "wb").write(odd_log()),
        }
        for name, make in makers.items():
            make(os.path.join(cls.dir, name))
        cls.logs = list(makers)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def rows(self, log, dates=()):
        status, out, err = run(["--list", "A", "--format", "csv"] + list(dates) + [log], self.dir)
        self.assertIn(status, (0, 1), err)
        return list(csv.DictReader(io.StringIO(out)))

    def stats(self, log, form, dates=(), locale="C.UTF-8"):
        status, out, err = run(["--stats", "--format", form] + list(dates) + [log], self.dir, locale)
        self.assertIn(status, (0, 1), err)
        self.assertEqual(err, "")
        return out

    def ranges(self, log):
        """No range, and ranges of the dates of the log's own calls."""
        dates = sorted({r["iso_date"] for r in self.rows(log) if r["iso_date"]})
        cases = [()]
        if dates:
            middle = dates[len(dates) // 2]
            cases += [("--since", middle), ("--until", middle), ("--since", dates[0], "--until", middle)]
        return cases

    def test_json_figures_are_those_of_the_rows(self):
        for log in self.logs:
            for dates in self.ranges(log):
                with self.subTest(log=log, dates=dates):
                    got = json.loads(self.stats(log, "json", dates))
                    want = figures(self.rows(log, dates))
                    want["since"] = dates[dates.index("--since") + 1] if "--since" in dates else None
                    want["until"] = dates[dates.index("--until") + 1] if "--until" in dates else None
                    self.assertEqual(got, want)

    def test_text_report_shows_every_figure_with_its_bar(self):
        for log in self.logs:
            for locale, marks in (("C.UTF-8", BLOCKS), ("C", "#")):
                with self.subTest(log=log, locale=locale):
                    out = self.stats(log, "text", (), locale)
                    f = figures(self.rows(log))
                    lines = out.split("\n")
                    self.assertEqual(lines[-1], "")
                    self.assertTrue(all(len(line) <= 80 for line in lines), out)
                    totals = {line[:20].rstrip(): line[20:] for line in lines[2:10]}
                    self.assertEqual(totals, {
                        "Calls": str(f["calls"]), "Callers": str(f["callers"]),
                        "Hours online": "%.1f" % (f["seconds_online"] / 3600),
                        "First call": (f["first_call"] or "-").replace("T", " "),
                        "Last call": (f["last_call"] or "-").replace("T", " "),
                        "Uploads": str(f["uploads"]), "Downloads": str(f["downloads"]),
                        "Killed messages": str(f["killed_messages"])})
                    sections = "\n".join(lines[11:]).split("\n\n")
                    for (title, bins), section in zip(charts(f), sections, strict=True):
                        head, *body = section.rstrip("\n").split("\n")
                        self.assertEqual(head, title)
                        if not bins:
                            self.assertEqual(body, ["  (none)"])
                            continue
                        shown = []
                        for line in body:
                            m = re.fullmatch(r"  (.*\S) +(\d+)(?:  ([%s]+))?" % marks, line)
                            self.assertIsNotNone(m, line)
                            # A bar shows exactly when its number is above 0.
                            self.assertEqual(m[3] is not None, int(m[2]) > 0, line)
                            shown.append((m[1], int(m[2])))
                        # Long names are cut to 30 characters; ASCII shows a '?' for what it lacks.
                        bins = [(label[:30], n) for label, n in bins]
                        if locale == "C":
                            bins = [(label.encode("ascii", "replace").decode(), n) for label, n in bins]
                        self.assertEqual(shown, bins)

    def test_a_login_below_a_login_is_a_call_of_its_own(self):
        got = json.loads(self.stats("ODD", "json"))
        self.assertEqual(got["calls"], 6)
        status, summary, _ = run(["--list", "H", "ODD"], self.dir)
        self.assertEqual(status, 0)
        self.assertEqual(len(summary.split("\n")[:-1]), 5, summary)

    def test_exit_status_and_output_file(self):
        self.assertEqual(run(["--stats", "--since", "2050-01-01", "SAMPLE"], self.dir)[0], 1)
        self.assertEqual(run(["--stats", "NONE"], self.dir)[0], 2)
        out = os.path.join(self.dir, "figures.json")
        status, printed, err = run(["--stats", "--format", "json", "--output", out, "SAMPLE"], self.dir)
        self.assertEqual((status, printed, err), (0, "", ""))
        with open(out, encoding="utf-8") as f:
            self.assertEqual(f.read(), self.stats("SAMPLE", "json"))

    def test_mistakes(self):
        hint = " (see callview --help)\n"
        cases = [
            (["--stats", "--format", "csv", "SAMPLE"], "--stats --format takes text, json or html, not 'csv'"),
            (["--stats", "--list", "A", "SAMPLE"], "--stats and --list are two reports: give one of them"),
            (["--stats", "--stats", "SAMPLE"], "--stats is given twice"),
            (["--stats", "--search", "KING", "SAMPLE"], "--stats counts every record: it takes no --search or --exact"),
            (["--stats", "-m", "3", "SAMPLE"], "--max-count goes with --list"),
            (["--stats", "--no-header", "SAMPLE"], "--no-header goes with --list"),
            (["--stats", "--follow", "SAMPLE"], "--follow goes with --list"),
            (["--stats", "--since", "1986-07-01", "--until", "1986-06-01", "SAMPLE"],
             "--since 1986-07-01 is after --until 1986-06-01: no day is in that range"),
        ]
        for argv, message in cases:
            with self.subTest(argv=argv):
                self.assertEqual(run(argv, self.dir), (2, "", "callview: " + message + hint))


if __name__ == "__main__":
    CALLVIEW = os.path.abspath(sys.argv[1])
    MAKE_CALLERS = os.path.abspath(sys.argv[2])
    SAMPLE_LOG = os.path.abspath(sys.argv[3])
    unittest.main(argv=sys.argv[:1], verbosity=2)
