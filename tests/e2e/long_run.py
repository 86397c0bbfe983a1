#!/usr/bin/env python3
"""The long run (not part of CI: it takes minutes): list all through a large log, answering every
page pause, with redirected standard input, and watch the memory of the process from the first
page to the last.

Usage: tests/e2e/long_run.py CALLVIEW MAKE_CALLERS [SIZE]     (SIZE default 1G, as make_callers takes it)

It makes the log with `MAKE_CALLERS --bytes SIZE --seed 7`, writes the key script (Enter, Enter,
"a", then for each page 23 bytes for the polls of its records and Enter for its pause, then Enter
at the end pause and "x"), runs callview with its output to /dev/null and samples VmRSS and the
position in the key script, so that each sample is tied to a page. It fails when the resident
memory at the last page exceeds the one at the first page by more than 4 MiB.
"""
import os
import subprocess
import sys
import tempfile
import time

RECORD = 64
PAGE = 23
SLACK_KIB = 4096


def status_kib(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def key_position(pid):
    with open(f"/proc/{pid}/fdinfo/0") as f:
        for line in f:
            if line.startswith("pos:"):
                return int(line.split()[1])
    return 0


def main():
    callview, make_callers = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    size = sys.argv[3] if len(sys.argv) > 3 else "1G"
    work = tempfile.mkdtemp(prefix="callview-long-", dir=os.environ.get("LONG_RUN_DIR"))
    log = os.path.join(work, "CALLERS")
    started = time.time()
    subprocess.run([make_callers, "--bytes", size, "--seed", "7", log], check=True)
    records = os.path.getsize(log) // RECORD
    pages = records // PAGE
    head = b"\r\ra\r"
    keys = os.path.join(work, "keys")
    with open(keys, "wb") as f:
        f.write(head)
        f.write((b"." * PAGE + b"\r") * pages)
        f.write(b"." * (records - pages * PAGE) + b"\rx\r")
    print(f"log: {records} records, {pages} page pauses; made in {time.time() - started:.1f}s")

    samples = []  # (seconds, page, rss KiB)
    with open(keys, "rb") as stdin, open(os.devnull, "wb") as out:
        started = time.time()
        proc = subprocess.Popen([callview], stdin=stdin, stdout=out, cwd=work)
        while proc.poll() is None:
            try:
                page = max(0, key_position(proc.pid) - len(head)) // (PAGE + 1)
                rss = status_kib(proc.pid, "VmRSS")
                hwm = status_kib(proc.pid, "VmHWM")
            except (FileNotFoundError, ProcessLookupError, ValueError):
                break
            if rss:
                samples.append((time.time() - started, page, rss, hwm))
            time.sleep(0.05)
        status = proc.wait()
    took = time.time() - started
    os.unlink(log)
    os.unlink(keys)
    os.rmdir(work)

    # The key script is read in blocks, so a sample's page is where the reading had got to.
    paged = [s for s in samples if s[1] >= 1]
    if not paged:
        print("no samples taken during the listing")
        return 1
    first, last = paged[0], paged[-1]
    print(f"status {status}, {took:.1f}s, {records / took / 1e6:.2f} M records/s")
    print(f"first sample: page {first[1]} at {first[0]:.1f}s, VmRSS {first[2]} KiB")
    print(f"last sample:  page {last[1]} of {pages} at {last[0]:.1f}s, VmRSS {last[2]} KiB")
    print(f"peak VmHWM {max(s[3] for s in samples)} KiB over {len(samples)} samples")
    if status != 0:
        return 1
    return 0 if last[2] - first[2] <= SLACK_KIB else 1


if __name__ == "__main__":
    sys.exit(main())
