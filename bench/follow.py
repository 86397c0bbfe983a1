#!/usr/bin/env python3
"""--follow: the latency from a login record written to its row on standard output, and the CPU
that callview takes while the board writes nothing.

    python3 bench/follow.py [--build build] [--size 64M] [--calls 50] [--idle 10] [--dir DIR]

Makes a log of --size of the sample log's calls under DIR (default /work/data-follow, else
bench/data/follow), made once and grown by the run. For each listing and format, starts
`callview --list L --format F -m 0 --follow CALLERS` with standard output a pipe, then writes
--calls calls to the log, each as the board writes it: its records and brace record, a pause,
then its login record in one write; the latency is the time from that write to the first byte
of the call's rows on the pipe (median and worst). Then, for --idle seconds with nothing written,
the CPU time callview took (user and system, from /proc/PID/stat) against the wall time.
"""

import argparse
import os
import select
import statistics
import subprocess
import sys
import time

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
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def wait_for_bytes(fd, timeout):
    """The time the next bytes came on `fd`, after reading what is there; None after `timeout`."""
    if not select.select([fd], [], [], timeout)[0]:
        return None
    came = time.monotonic()
    while select.select([fd], [], [], 0.02)[0]:
        if not os.read(fd, 1 << 16):
            break
    return came


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[1])
    ap.add_argument("--build", default=os.path.join(ROOT, "build"), help="cmake build directory")
    ap.add_argument("--size", default="64M", help="size of the log before the run (default 64M)")
    ap.add_argument("--calls", type=int, default=50, help="calls written for each listing and format")
    ap.add_argument("--idle", type=float, default=10.0, help="seconds of the idle measurement")
    ap.add_argument("--dir", default="/work/data-follow" if os.path.isdir("/work") else
                    os.path.join(ROOT, "bench", "data", "follow"))
    args = ap.parse_args()
    exe = os.path.join(os.path.abspath(args.build), "callview")
    if not os.path.exists(exe):
        sys.exit(f"no {exe}: build first (cmake -S . -B build && cmake --build build -j)")
    os.makedirs(args.dir, exist_ok=True)
    with open(os.path.join(ROOT, "examples", "CALLERS"), "rb") as f:
        calls = calls_of(f.read())
    log = os.path.join(args.dir, "CALLERS")
    make_log(log, parse_size(args.size), calls)
    env = dict(os.environ, LC_ALL="C.UTF-8")
    print(f"log {os.path.getsize(log) >> 20} MiB at the start, {args.calls} calls each, {exe}")
    print(f"{'listing':<16} {'median ms':>10} {'worst ms':>9} {'idle CPU %':>11}")
    for letter, form in (("H", "text"), ("A", "text"), ("A", "json"), ("B", "csv")):
        process = subprocess.Popen([exe, "--list", letter, "--format", form, "-m", "0", "--follow", "CALLERS"],
                                   cwd=args.dir, env=env, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        out = process.stdout.fileno()
        # The CSV header, and the time to start.
        wait_for_bytes(out, 0.5)
        latencies = []
        for n in range(args.calls):
            call = calls[n % len(calls)]
            with open(log, "ab", buffering=0) as f:
                f.write(call[:-RECORD])
                time.sleep(0.02)
                wrote = time.monotonic()
                f.write(call[-RECORD:])
            came = wait_for_bytes(out, 5.0)
            # B lists only the calls with an upload: the others print nothing.
            if came is not None:
                latencies.append((came - wrote) * 1000)
        before, began = cpu_seconds(process.pid), time.monotonic()
        time.sleep(args.idle)
        idle = (cpu_seconds(process.pid) - before) / (time.monotonic() - began) * 100
        process.terminate()
        process.wait(timeout=30)
        name = f"{letter} {form}"
        if latencies:
            print(f"{name:<16} {statistics.median(latencies):10.2f} {max(latencies):9.2f} {idle:11.3f}"
                  f"   ({len(latencies)} calls with rows)")
        else:
            print(f"{name:<16} {'-':>10} {'-':>9} {idle:11.3f}")


if __name__ == "__main__":
    main()
