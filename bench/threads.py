#!/usr/bin/env python3
"""Times the listings whose threads decide their speed at 1, 2 and every processor (taskset), to
choose the thread budget of base/thread_budget.cpp: on no processor count may a listing be
slower than on one (beyond the noise, 1.15 times), and the CPU time it spends beyond one
processor's must buy time (its speed-up at least half of its CPU time over that on one).

    python3 bench/threads.py [--build build] [--other /work/before/callview] [--repeat 3]
                             [--cache warm|disk|both] [--cpus 1,2,15] [--log PATH]
                             [--listing "--list H"]...

Runs each listing with standard output to /dev/null, every build given one after the other for
each count of processors, --repeat rounds, and prints the best wall time of each with the CPU
time (user and system, of the process and its threads) of that run, the speed-up against one
processor and the CPU time against that on one. `warm`: the log read into the page cache before
the rounds; `disk`: dropped from it (posix_fadvise) before every run. --listing (again for each
more) times those listings instead of the five below.
"""

import argparse
import os
import shlex
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run  # noqa: E402  (the logs and the page cache, shared with the scan benchmark)

LISTINGS = [
    ["--list", "D", "--search", "SMITH", "--format", "json"],
    ["--list", "H", "--format", "csv"],
    ["--list", "A", "--format", "json"],
    ["--list", "F", "--search", "ZZZNOMATCH"],
    ["--list", "B"],
]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[1])
    run.add_processor_args(ap)
    ap.add_argument("--cache", choices=["warm", "disk", "both"], default="both")
    ap.add_argument("--listing", action="append", default=[], help="the options of a listing to time instead")
    args = ap.parse_args()
    exes, cwd, name, counts = run.processor_setup(args)
    log_path = os.path.join(cwd, name)
    caches = ["warm", "disk"] if args.cache == "both" else [args.cache]
    print(f"# {time.strftime('%Y-%m-%d')}, {log_path} ({os.path.getsize(log_path) >> 20} MiB), best of "
          f"{args.repeat}, wall s (CPU s), speed-up and CPU time against 1 processor")
    for cache in caches:
        print(f"\n## page cache: {cache}\n")
        print("| listing | build | " + " | ".join(f"{c} CPU" for c in counts) + " |")
        print("|---|---|" + "---|" * len(counts))
        for listing in [shlex.split(given) for given in args.listing] or LISTINGS:
            best = {}
            if cache == "warm":
                run.warm(log_path)
            for _ in range(args.repeat):
                for cpus in counts:
                    for exe in exes:
                        if cache == "disk":
                            run.evict(log_path)
                        wall, cpu = run.timed_on([exe] + listing + [name], cpus, cwd)
                        key = (exe, cpus)
                        if key not in best or wall < best[key][0]:
                            best[key] = (wall, cpu)
            for exe in exes:
                one_wall, one_cpu = best[(exe, counts[0])]
                cells = []
                for cpus in counts:
                    wall, cpu = best[(exe, cpus)]
                    cell = f"{wall:.2f} ({cpu:.2f})"
                    if cpus != counts[0]:
                        cell += f" x{one_wall / wall:.2f}/{cpu / one_cpu:.2f}"
                    cells.append(cell)
                label = "this" if exe == exes[0] else exe
                print(f"| `{' '.join(listing)}` | {label} | " + " | ".join(cells) + " |", flush=True)


if __name__ == "__main__":
    main()
