#!/usr/bin/env python3
"""--follow: the latency from a login record written to its rows on standard output, and the CPU
that callview takes while the board writes nothing; with inotify, and where inotify is refused
and callview looks once a second; with the log in the page cache and dropped from it; at 1, 2
and every processor.

    python3 bench/follow.py [--build build] [--sizes 64M,1G] [--cpus 1,2,all] [--cache warm,cold]
                            [--waits inotify,look] [--calls 30] [--look-calls 10] [--idle 10]
                            [--dir DIR]

Makes a log of each size of the sample log's calls under DIR (default /work/data-follow, else
bench/data/follow; the 1 GiB one in DIR/1g), made once and grown by the run. For each size,
state of the cache, processor count (`taskset -c 0-N`), way of waiting and listing, starts
`callview --list L --format F -m 0 --follow CALLERS` with standard output a pipe, writes one call
and waits for its rows (so that the follow has begun), then writes --calls calls (--look-calls
where callview looks once a second), each as the board writes it: its records and brace record,
a pause of 20 ms, then its login record in one write; the latency is the time from that write
to the first byte of the call's rows on the pipe (median and worst). Only calls that give rows
are written (for B, those with an upload). Where callview looks once a second, a pause of a
random length up to a second comes before each call, so that the writes fall anywhere between
two looks, as a board's do. Then, for --idle seconds with nothing written, the CPU time callview
took (all its threads, from /proc/PID/task/*/schedstat, in nanoseconds) against the wall time.

cold: the log is dropped from the page cache (fsync, then POSIX_FADV_DONTNEED) before callview
starts and before each call is written; the new call's own bytes are then the only ones cached.
warm: the log read whole just before (bench/run.py's warm), and in the page cache from then on.
"look" is callview started by the launcher build/tests/without_inotify, whose seccomp filter
fails inotify_init1 with ENOSYS, so that it looks at the file once a second.
"""

import argparse
import os
import random
import select
import statistics
import subprocess
import sys
import time

from run import evict, warm

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RECORD = 64


def calls_of(log):
    records = [log[i:i + RECORD] for i in range(0, len(log), RECORD)]
    calls, call = [], []
    for record in records:
        call.append(record)
        if b"on at" in record:
            calls.append(b"".join(call))
            call = []
    return calls


def parse_size(text):
    units = {"K": 1 << 10, "M": 1 << 20, "G": 1 << 30}
    return int(text[:-1]) * units[text[-1].upper()] if text[-1].upper() in units else int(text)


def make_log(path, size, calls):
    if os.path.exists(path) and os.path.getsize(path) >= size:
        return
    whole = b"".join(calls)
    with open(path, "wb") as f:
        for _ in range(-(-size // len(whole))):
            f.write(whole)


def cpu_seconds(pid):
    """The CPU time of every thread of `pid` so far, to the nanosecond (/proc/PID/task/*/schedstat)."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        except FileNotFoundError:
            pass
    return total / 1e9


def wait_for_bytes(fd, timeout):
    """The time the next bytes came on `fd`, after reading what is there; None after `timeout`."""
    if not select.select([fd], [], [], timeout)[0]:
        return None
    came = time.monotonic()
    while select.select([fd], [], [], 0.02)[0]:
        if not os.read(fd, 1 << 16):
            break
    return came


# The listings timed, with the text that a call must hold to give rows.
LISTINGS = (("H", "text", b"on at"), ("A", "text", b""), ("A", "json", b""), ("B", "csv", b">> uploaded"))


def write_call(log, call):
    """Appends `call` as the board writes it; the time its login record was written."""
    with open(log, "ab", buffering=0) as f:
        f.write(call[:-RECORD])
        time.sleep(0.02)
        wrote = time.monotonic()
        f.write(call[-RECORD:])
    return wrote


def follow_run(command, log, calls, count, idle, cold, spread):
    """Latencies (ms) of `count` calls and the idle CPU (% of a core) of one callview."""
    if cold:
        evict(log)
    process = subprocess.Popen(command, cwd=os.path.dirname(log), env=dict(os.environ, LC_ALL="C.UTF-8"),
                               stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
    out = process.stdout.fileno()
    try:
        # A call written before callview has taken the log's length is one of the first listing,
        # whose rows -m 0 leaves out: calls until one gives rows say that the follow has begun.
        began = time.monotonic()
        while True:
            write_call(log, calls[-1])
            came = wait_for_bytes(out, 1.5)
            if came is not None and came > began:
                break
            if time.monotonic() - began > 120:
                sys.exit(f"no rows from {' '.join(command)}")
        wait_for_bytes(out, 1.5)
        latencies = []
        for n in range(count):
            if spread:
                time.sleep(random.uniform(0.0, 1.0))
            if cold:
                evict(log)
            wrote = write_call(log, calls[n % len(calls)])
            came = wait_for_bytes(out, 5.0)
            latencies.append((came - wrote) * 1000 if came is not None else float("inf"))
        before, began = cpu_seconds(process.pid), time.monotonic()
        time.sleep(idle)
        busy = (cpu_seconds(process.pid) - before) / (time.monotonic() - began) * 100
    finally:
        process.terminate()
        process.wait(timeout=30)
    return latencies, busy


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[1])
    ap.add_argument("--build", default=os.path.join(ROOT, "build"), help="cmake build directory")
    ap.add_argument("--sizes", default="64M,1G", help="sizes of the logs before the run (default 64M,1G)")
    ap.add_argument("--cpus", default="1,2,all", help="processor counts (default 1,2,all)")
    ap.add_argument("--cache", default="warm,cold", help="states of the page cache (default warm,cold)")
    ap.add_argument("--waits", default="inotify,look", help="ways of waiting (default inotify,look)")
    ap.add_argument("--calls", type=int, default=30, help="calls timed for each run with inotify")
    ap.add_argument("--look-calls", type=int, default=10, help="calls timed for each run that looks")
    ap.add_argument("--idle", type=float, default=10.0, help="seconds of the idle measurement")
    ap.add_argument("--dir", default="/work/data-follow" if os.path.isdir("/work") else
                    os.path.join(ROOT, "bench", "data", "follow"))
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    exe = os.path.join(build, "callview")
    launcher = os.path.join(build, "tests", "without_inotify")
    waits = args.waits.split(",")
    for needed in [exe] + ([launcher] if "look" in waits else []):
        if not os.path.exists(needed):
            sys.exit(f"no {needed}: build first (cmake -S . -B build && cmake --build build -j)")
    with open(os.path.join(ROOT, "examples", "CALLERS"), "rb") as f:
        calls = calls_of(f.read())
    random.seed(26)
    every = os.cpu_count()
    print(f"{exe}, {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}, load {os.getloadavg()[0]:.1f}")
    print("| log | cache | CPUs | waiting | listing | median ms | worst ms | CPU while idle |")
    print("|---|---|---|---|---|---|---|---|")
    for size in args.sizes.split(","):
        directory = args.dir if parse_size(size) < 1 << 30 else os.path.join(args.dir, size.lower())
        os.makedirs(directory, exist_ok=True)
        log = os.path.join(directory, "CALLERS")
        make_log(log, parse_size(size), calls)
        for cache in args.cache.split(","):
            if cache == "warm":
                warm(log)
            for cpus in (every if c == "all" else int(c) for c in args.cpus.split(",")):
                for wait in waits:
                    looks = wait == "look"
                    for letter, form, held in LISTINGS:
                        command = (["taskset", "-c", f"0-{cpus - 1}"] + ([launcher] if looks else [])
                                   + [exe, "--list", letter, "--format", form, "-m", "0", "--follow", "CALLERS"])
                        with_rows = [call for call in calls if held in call]
                        latencies, busy = follow_run(command, log, with_rows, args.look_calls if looks else args.calls,
                                                     args.idle, cache == "cold", looks)
                        print(f"| {os.path.getsize(log) >> 20} MiB | {cache} | {cpus} | {wait} | {letter} {form} "
                              f"| {statistics.median(latencies):.2f} | {max(latencies):.2f} | {busy:.4f}% |",
                              flush=True)


if __name__ == "__main__":
    main()
