#!/usr/bin/env python3
"""Times the report mode (callview --list A, every record as a text line) against tac over the
same records as lines, and the same listing as data (--format json and csv) against the text,
all writing to /dev/null.

    python3 bench/report.py [--build build] [--size 1G] [--repeat 3] [--other DIR]

Uses the logs of bench/run.py (bench/data/<size>/CALLERS and its lines copy CALLERS.lines,
made once), reads both into the page cache, then runs `callview --list A CALLERS`, the same
with `--format json` and with `--format csv`, and `tac CALLERS.lines` one after the other,
--repeat times, and prints the best of each, the ratios (text to tac, json and csv to text) and
the peak resident memory (VmHWM) of callview in each form. With --other, the callview of another
build directory (an older build, say) runs beside it in the same loop, each form right after this
build's, and gets rows of its own.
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
    ap.add_argument("--other", help="another build directory whose callview runs beside this one")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    exes = [os.path.join(build, "callview")]
    if args.other:
        exes.append(os.path.join(os.path.abspath(args.other), "callview"))
    for exe in exes:
        if not os.path.exists(exe):
            sys.exit(f"no {exe}: build first (cmake -S . -B build && cmake --build build -j)")
    cwd = run.prepare(build, args.size.lower(), run.parse_size(args.size), args.seed)
    run.warm(os.path.join(cwd, "CALLERS"))
    run.warm(os.path.join(cwd, "CALLERS.lines"))
    forms = ("text", "json", "csv")
    times = {(exe, form): [] for exe in exes for form in forms}
    peaks = dict.fromkeys(times, 0)
    theirs = []
    for _ in range(args.repeat):
        for form in forms:
            for exe in exes:
                seconds, hwm = run.timed([exe, "--list", "A", "--format", form, "CALLERS"], cwd)
                times[exe, form].append(seconds)
                peaks[exe, form] = max(peaks[exe, form], hwm)
        theirs.append(run.timed(["tac", "CALLERS.lines"], cwd)[0])
    for exe in exes:
        if len(exes) > 1:
            print(exe)
        text = min(times[exe, "text"])
        print(f"{'log':>5}  {'report':<34} {'seconds':>8} {'against':>14} {'ratio':>6} {'peak RSS':>9}")
        print(f"{args.size:>5}  {'--list A to /dev/null':<34} {text:8.3f} "
              f"{'tac ' + format(min(theirs), '.3f'):>14} {text / min(theirs):6.2f} "
              f"{peaks[exe, 'text'] / 1024:7.1f} MiB")
        for form in ("json", "csv"):
            best = min(times[exe, form])
            print(f"{args.size:>5}  {'--list A --format ' + form + ' to /dev/null':<34} {best:8.3f} "
                  f"{'text ' + format(text, '.3f'):>14} {best / text:6.2f} {peaks[exe, form] / 1024:7.1f} MiB")


if __name__ == "__main__":
    main()
