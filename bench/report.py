#!/usr/bin/env python3
"""Times the report mode (callview --list A, every record as a text line) against tac over the
same records as lines, both writing to /dev/null.

    python3 bench/report.py [--build build] [--size 1G] [--repeat 3]

Uses the logs of bench/run.py (bench/data/<size>/CALLERS and its lines copy CALLERS.lines,
made once), reads both into the page cache, then runs `callview --list A CALLERS` and
`tac CALLERS.lines` one after the other, --repeat times, and prints the best of each, their
ratio and the peak resident memory (VmHWM) of callview.
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run  # noqa: E402  (the logs and the page cache, shared with the scan benchmark)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[1])
    ap.add_argument("--build", default=os.path.join(run.ROOT, "build"), help="cmake build directory")
    ap.add_argument("--size", default="1G", help="size of the log (default 1G)")
    ap.add_argument("--seed", type=int, default=7)
    ap.add_argument("--repeat", type=int, default=3, help="runs of each; the best counts")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    exe = os.path.join(build, "callview")
    if not os.path.exists(exe):
        sys.exit(f"no {exe}: build first (cmake -S . -B build && cmake --build build -j)")
    cwd = run.prepare(build, args.size.lower(), run.parse_size(args.size), args.seed)
    run.warm(os.path.join(cwd, "CALLERS"))
    run.warm(os.path.join(cwd, "CALLERS.lines"))
    ours, theirs, peak = [], [], 0
    for _ in range(args.repeat):
        seconds, hwm = run.timed([exe, "--list", "A", "CALLERS"], cwd)
        ours.append(seconds)
        peak = max(peak, hwm)
        theirs.append(run.timed(["tac", "CALLERS.lines"], cwd)[0])
    print(f"{'log':>5}  {'report':<28} {'callview s':>10} {'tac s':>8} {'ratio':>6} {'peak RSS':>9}")
    print(f"{args.size:>5}  {'--list A to /dev/null':<28} {min(ours):10.3f} {min(theirs):8.3f} "
          f"{min(ours) / min(theirs):6.2f} {peak / 1024:7.1f} MiB")


if __name__ == "__main__":
    main()
