#!/usr/bin/env python3
"""Times `--stats` beside `--list A --format csv` over one log at 1, 2 and every processor
(taskset), in three states of the page cache, and gives the peak memory of each (/usr/bin/time).

    python3 bench/stats.py [--build build] [--other CALLVIEW]... [--repeat 3]
                           [--cpus 1,2,15] [--log PATH] [--memory-only]

Each report runs with standard output to /dev/null; every report of every build runs once a
round, in turn, for each count of processors, --repeat rounds. The states of the page cache:

- warm: the log read into the page cache before the rounds;
- from disk: the log dropped from the page cache (posix_fadvise) before the run;
- own previous run: the same report run again right after its run from the disk, meeting the
  cache as its own reading left it.

Prints, for each state and processor count, the best wall time of each report with the CPU time
(user and system of the process and its threads) of that run, the ratio of stats to csv, and the
peak resident memory (ru_maxrss) over all its runs. --memory-only runs each report once on every
processor and prints the peak memory alone (for logs of many distinct names).

    python3 bench/stats.py --names-log OUT CALLS [DISTINCT]

writes a log of many distinct names to OUT: CALLS calls of 4 records each (an upload, a download,
a brace record and a login record), every caller and file a name of its own, or DISTINCT names of
each taken in turn.
"""

import argparse
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run  # noqa: E402  (the logs and the page cache, shared with the scan benchmark)

REPORTS = [
    ("csv", ["--list", "A", "--format", "csv"]),
    ("stats", ["--stats"]),
]
STATES = ("warm", "from disk", "own previous run")


def write_names_log(path, calls, distinct):
    """The log of --names-log, oldest record first."""
    with open(path, "wb") as out:
        for i in range(calls):
            name = i % distinct
            date = f"{1 + (i // 28) % 12:02d}-{1 + i % 28:02d}-{80 + (i // 336) % 20:02d}"
            records = [f"  F{name:07d}.ZIP >> uploaded  {date} 07:17",
                       f"  Downloaded D{name:07d}.ARC  {date} 07:20",
                       "  } Msgs read 0 left 0  Files up 1 dn 1       On for    0:10:00",
                       f"CALLER NUMBER {name:07d} on at {date}, 10:00:00, 2400 BAUD,N,8,1"]
            out.write(b"".join(r.encode().ljust(run.RECORD) for r in records))


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--names-log":
        if len(sys.argv) not in (4, 5):
            sys.exit("usage: stats.py --names-log OUT CALLS [DISTINCT]")
        calls = int(sys.argv[3])
        write_names_log(sys.argv[2], calls, int(sys.argv[4]) if len(sys.argv) == 5 else calls)
        return
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[1])
    run.add_processor_args(ap)
    ap.add_argument("--memory-only", action="store_true", help="peak memory of one run of each")
    args = ap.parse_args()
    exes, cwd, name, counts = run.processor_setup(args)
    log_path = os.path.join(cwd, name)
    label = {exe: "this" if exe == exes[0] else exe for exe in exes}
    print(f"# {time.strftime('%Y-%m-%d %H:%M')} UTC, {log_path} ({os.path.getsize(log_path) >> 20} MiB), "
          f"load average {os.getloadavg()[0]:.0f}")
    if args.memory_only:
        run.warm(log_path)
        print("\n| report | build | peak memory |\n|---|---|---|")
        for report, argv in REPORTS:
            for exe in exes:
                _, _, peak = run.timed_on([exe] + argv + [name], os.cpu_count(), cwd, peak=True)
                print(f"| `{' '.join(argv)}` | {label[exe]} | {peak >> 10} MiB |", flush=True)
        return
    # {(state, cpus, exe, report): (wall, cpu)} of the best wall time, and the peak of all runs.
    best = {}
    peak = {}

    def keep(state, cpus, exe, report, figures):
        key = (state, cpus, exe, report)
        if key not in best or figures[0] < best[key][0]:
            best[key] = figures[:2]
        peak[(exe, report)] = max(peak.get((exe, report), 0), figures[2])

    for state in ("warm", "from disk"):
        if state == "warm":
            run.warm(log_path)
        for _ in range(args.repeat):
            for cpus in counts:
                for exe in exes:
                    for report, argv in REPORTS:
                        cmd = [exe] + argv + [name]
                        if state == "warm":
                            keep(state, cpus, exe, report, run.timed_on(cmd, cpus, cwd, peak=True))
                            continue
                        run.evict(log_path)
                        keep("from disk", cpus, exe, report, run.timed_on(cmd, cpus, cwd, peak=True))
                        keep("own previous run", cpus, exe, report, run.timed_on(cmd, cpus, cwd, peak=True))
    print(f"\nbest of {args.repeat}, wall s (CPU s); stats / csv is the ratio of the best wall times\n")
    print("| cache | CPUs | build | " + " | ".join(r for r, _ in REPORTS) + " | stats / csv |")
    print("|---|---|---|" + "---|" * (len(REPORTS) + 1))
    for state in STATES:
        for cpus in counts:
            for exe in exes:
                cells = [f"{best[(state, cpus, exe, r)][0]:.2f} ({best[(state, cpus, exe, r)][1]:.2f})"
                         for r, _ in REPORTS]
                ratio = best[(state, cpus, exe, "stats")][0] / best[(state, cpus, exe, "csv")][0]
                print(f"| {state} | {cpus} | {label[exe]} | " + " | ".join(cells) + f" | {ratio:.2f} |")
    print("\n| report | build | peak memory |\n|---|---|---|")
    for report, argv in REPORTS:
        for exe in exes:
            print(f"| `{' '.join(argv)}` | {label[exe]} | {peak[(exe, report)] >> 10} MiB |")


if __name__ == "__main__":
    main()
