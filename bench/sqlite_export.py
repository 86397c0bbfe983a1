#!/usr/bin/env python3
"""Times `--format sqlite --output` against the way to a database without it: the CSV rows
imported by the sqlite3 shell, side by side in one run.

    python3 bench/sqlite_export.py [--build build] [--dir DIR] [--size 128M] [--repeat 5]

Makes a log of SIZE with build/make_callers in DIR (kept between runs; DIR defaults to
$TMPDIR/callview-sqlite-bench), then, --repeat rounds, one run of each in turn:

- sqlite: `callview --list A --format sqlite --output X.db LOG` (X.db replaced);
- csv + import: `callview --list A --format csv LOG > X.csv && sqlite3 Y.db '.import --csv X.csv
  records'` (Y.db removed first, since .import adds to a table that stands).

Before each run the log is read back front to back (it is in the page cache for both), and the
databases of the run before are removed from the cache. Prints the best and the median time of
each, their ratio, the size of each database and the peak resident memory (VmHWM) of the
callview that writes the database.
"""

import argparse
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "bench"))
from run import evict, median, parse_size, timed, warm  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--dir", default=os.path.join(tempfile.gettempdir(), "callview-sqlite-bench"))
    parser.add_argument("--size", default="128M")
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    exe = os.path.abspath(os.path.join(args.build, "callview"))
    os.makedirs(args.dir, exist_ok=True)
    size = parse_size(args.size)
    log = os.path.join(args.dir, f"CALLERS-{args.size}")
    if not os.path.exists(log) or os.path.getsize(log) != size:
        subprocess.run([os.path.join(args.build, "make_callers"), "--records", str(size // 64), "--seed", "1986", log],
                       check=True)
    name = os.path.basename(log)
    ours = ["sqlite", [exe, "--list", "A", "--format", "sqlite", "--output", "X.db", name], False, []]
    theirs = ["csv + import",
              f"{exe} --list A --format csv {name} > X.csv && sqlite3 Y.db '.import --csv X.csv records'", True, []]
    peaks = []
    for _ in range(args.repeat):
        for label, argv, shell, times in (ours, theirs):
            if label != "sqlite" and os.path.exists(os.path.join(args.dir, "Y.db")):
                os.unlink(os.path.join(args.dir, "Y.db"))
            for old in ("X.db", "X.csv", "Y.db"):
                if os.path.exists(os.path.join(args.dir, old)):
                    evict(os.path.join(args.dir, old))
            warm(log)
            elapsed, peak = timed(argv, args.dir, shell)
            times.append(elapsed)
            if label == "sqlite":
                peaks.append(peak)
    print(f"{args.size} log ({size // 64} records), list all, {args.repeat} rounds, log in the page cache")
    print(f"{'':14} {'best':>8} {'median':>8}  database")
    for label, _, _, times in (ours, theirs):
        db = "X.db" if label == "sqlite" else "Y.db"
        mib = os.path.getsize(os.path.join(args.dir, db)) / (1 << 20)
        print(f"{label:14} {min(times):7.2f}s {median(times):7.2f}s  {mib:.0f} MiB")
    print(f"ratio          {min(ours[3]) / min(theirs[3]):8.2f} {median(ours[3]) / median(theirs[3]):8.2f}")
    print(f"peak memory of the sqlite export: {max(peaks) / 1024:.1f} MiB")


if __name__ == "__main__":
    main()
