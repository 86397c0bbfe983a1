#!/usr/bin/env python3
"""Times the scans of callview that print nothing against grep and ripgrep over the same records.

    python3 bench/run.py [--build build] [--size 1G] [--repeat 3] [--keys tty|pipe]

Builds the sample logs once into bench/data/ (kept between runs), reads them into the page
cache, then for each scan starts callview on a pseudo-terminal, answers its questions the way
a user does, and times from the Enter of the last answer to the moment "That's all." shows.
Each scan is run side by side with `LC_ALL=C grep -c -F TEXT` and `rg -c -F TEXT` over the
same records written as lines (the 64th byte of every record replaced by a newline). The table
gives the best of --repeat runs of each, the ratios of callview to rg and to grep, and the peak
resident memory (VmHWM) of the callview process.

With --keys pipe, standard input is an open pipe instead of the terminal (the screen is
still the pseudo-terminal), so the keys come from redirected input.
"""

import argparse
import fcntl
import os
import pty
import resource
import select
import shutil
import struct
import subprocess
import sys
import termios
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DATA = os.path.join(ROOT, "bench", "data")
RECORD = 64
CHUNK = RECORD * 65536


def parse_size(text):
    units = {"K": 1 << 10, "M": 1 << 20, "G": 1 << 30}
    if text[-1].upper() in units:
        return int(text[:-1]) * units[text[-1].upper()]
    return int(text)


def log(msg):
    print(msg, file=sys.stderr, flush=True)


# ----------------------------------------------------------------------------------------------
# The logs
# ----------------------------------------------------------------------------------------------

def write_lines_copy(src, dst):
    """The same records, the 64th byte of each replaced by a newline: what grep reads."""
    with open(src, "rb") as fin, open(dst + ".tmp", "wb") as fout:
        while True:
            chunk = fin.read(CHUNK)
            if not chunk:
                break
            buf = bytearray(chunk)
            buf[RECORD - 1::RECORD] = b"\n" * len(buf[RECORD - 1::RECORD])
            fout.write(buf)
    os.replace(dst + ".tmp", dst)


def write_without(src, dst, text, instead):
    """A copy of the log in which no record holds `text` (records are cut whole per chunk)."""
    with open(src, "rb") as fin, open(dst + ".tmp", "wb") as fout:
        while True:
            chunk = fin.read(CHUNK)
            if not chunk:
                break
            fout.write(chunk.replace(text, instead))
    os.replace(dst + ".tmp", dst)


def prepare(build, label, size, seed):
    """bench/data/<label>/CALLERS: the generator's log with its killed-message marker spelled
    with a small m (so that no record holds the marker), and its lines copy CALLERS.lines."""
    folder = os.path.join(DATA, label)
    os.makedirs(folder, exist_ok=True)
    log_path = os.path.join(folder, "CALLERS")
    lines_path = log_path + ".lines"
    stamp = os.path.join(folder, "made-with")
    want = f"{size} {seed}\n"
    if not (os.path.exists(lines_path) and os.path.exists(stamp) and open(stamp).read() == want):
        log(f"writing {log_path} ({size} bytes, seed {seed})")
        raw = log_path + ".raw"
        subprocess.run([os.path.join(build, "make_callers"), "--bytes", str(size), "--seed",
                        str(seed), raw], check=True)
        # The marker is compared case for case: "Killed msg" is no killed-message marker.
        write_without(raw, log_path, b"Killed Msg", b"Killed msg")
        os.remove(raw)
        log(f"writing {lines_path}")
        write_lines_copy(log_path, lines_path)
        with open(stamp, "w") as f:
            f.write(want)
    return folder


def warm(path):
    # Pages a process has just written stay cached in small pieces, which slows mapped reads (rg's
    # and callview's) severalfold: drop them, then read the file back in large reads.
    fd = os.open(path, os.O_RDONLY)
    try:
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    finally:
        os.close(fd)
    with open(path, "rb") as f:
        while f.read(1 << 24):
            pass


# ----------------------------------------------------------------------------------------------
# Driving callview
# ----------------------------------------------------------------------------------------------

class Session:
    """callview on a pseudo-terminal of 80x25; keys through the terminal or an open pipe."""

    def __init__(self, exe, cwd, keys):
        self.master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.keys = keys
        stdin = slave
        self.pipe_w = None
        if keys == "pipe":
            r, self.pipe_w = os.pipe()
            stdin = r
        self.started = time.perf_counter()
        self.proc = subprocess.Popen([exe], cwd=cwd, stdin=stdin, stdout=slave, stderr=slave,
                                     close_fds=True, start_new_session=True)
        os.close(slave)
        if self.pipe_w is not None:
            os.close(r)
        self.out = bytearray()
        self.seen = self.started
        self.mark = 0

    def send(self, text):
        data = text.encode("latin-1")
        if self.keys == "pipe":
            os.write(self.pipe_w, data.replace(b"\r", b"\n"))
        else:
            os.write(self.master, data)
        self.mark = len(self.out)
        return time.perf_counter()

    def wait_for(self, text, timeout=600.0):
        """The time at which `text` first shows in the output sent since the last send()."""
        needle = text.encode("latin-1")
        deadline = time.perf_counter() + timeout
        while True:
            at = self.out.find(needle, max(0, self.mark - len(needle)))
            if at >= 0:
                self.mark = at + len(needle)
                return self.seen
            left = deadline - time.perf_counter()
            if left <= 0:
                raise TimeoutError(f"no {text!r} in {bytes(self.out[-400:])!r}")
            ready, _, _ = select.select([self.master], [], [], left)
            if ready:
                try:
                    chunk = os.read(self.master, 65536)
                except OSError:
                    chunk = b""
                if not chunk:
                    raise EOFError(f"callview ended before {text!r}")
                self.seen = time.perf_counter()
                self.out += chunk

    def peak_kib(self):
        """Peak resident memory of callview itself so far (its VmHWM; the rusage of a child also
        counts the memory of the forked Python before the exec)."""
        with open(f"/proc/{self.proc.pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        raise RuntimeError("no VmHWM")

    def finish(self):
        """Exit status."""
        self.send("x\r")
        deadline = time.time() + 30
        while True:
            pid, status, usage = os.wait4(self.proc.pid, os.WNOHANG)
            if pid:
                break
            if time.time() > deadline:
                self.proc.kill()
            ready, _, _ = select.select([self.master], [], [], 0.05)
            if ready:
                try:
                    os.read(self.master, 65536)
                except OSError:
                    pass
        self.proc.returncode = os.waitstatus_to_exitcode(status)
        os.close(self.master)
        if self.pipe_w is not None:
            os.close(self.pipe_w)
        return self.proc.returncode


MENU = "Enter letter to do ==>"
END = "That's all. Enter to continue."

FILE = "Name of file to search for"
CALLER = "Name of caller to search for"
SCANS = [
    # name, menu letter, prompt shown (None: no question), text searched for (grep and rg too)
    ("D caller uploads, JOHN SMYTH", "d", CALLER, "JOHN SMYTH"),
    ("E caller downloads, ZZZNOMATCH", "e", CALLER, "ZZZNOMATCH"),
    ("F file uploaded, NOSUCHFILE.ZIP", "f", FILE, "NOSUCHFILE.ZIP"),
    ("F file uploaded, ZZZNOMATCH", "f", FILE, "ZZZNOMATCH"),
    ("G file downloaded, NOSUCHFILE.ZIP", "g", FILE, "NOSUCHFILE.ZIP"),
    ("G file downloaded, XYZZY.ARC 12-25-99", "g", FILE, "XYZZY.ARC 12-25-99"),
    ("I caller logins, JOHN SMYTH", "i", CALLER, "JOHN SMYTH"),
    ("I caller logins, 12-31-99 23:59", "i", CALLER, "12-31-99 23:59"),
    ("J killed messages, none in log", "j", None, "Killed Msg"),
]


def open_session(exe, cwd, keys):
    """Starts callview and answers the two start-up questions; start-up time and menu time."""
    s = Session(exe, cwd, keys)
    first = s.wait_for("drive:path") - s.started
    s.send("\r")
    s.wait_for("file:")
    t = s.send("\r")
    menu = s.wait_for(MENU) - t
    return s, first, menu


def run_scan(s, letter, prompt, text):
    """Scan time, and the time of the menu redraw after the end pause."""
    if prompt is None:
        t0 = s.send(letter + "\r")
    else:
        s.send(letter + "\r")
        s.wait_for(prompt)
        t0 = s.send(text + "\r")
    t1 = s.wait_for(END)
    t = s.send("\r")
    menu = s.wait_for(MENU) - t
    return t1 - t0, menu


def time_tool(tool, text, lines):
    """`tool -c -F TEXT` over the lines copy, timed whole (process start to exit)."""
    env = dict(os.environ, LC_ALL="C")
    t0 = time.perf_counter()
    p = subprocess.Popen([tool, "-c", "-F", text, lines], env=env, stdout=subprocess.PIPE)
    out, _ = p.communicate()
    t1 = time.perf_counter()
    # grep prints 0 for no line; rg prints nothing.
    if out.strip() not in (b"0", b""):
        raise RuntimeError(f"{tool} found {out.strip()!r} lines holding {text!r} in {lines}")
    return t1 - t0


def run_escape(exe, cwd, keys, after):
    """ESC typed `after` seconds into a scan over the whole log: the time until the end pause,
    or None when the scan had already ended."""
    s, _, _ = open_session(exe, cwd, keys)
    s.send("f\r")
    s.wait_for("Name of file to search for")
    s.send("NOSUCHFILE\r")
    start = s.mark
    try:
        s.wait_for(END, timeout=after)
        halted = None
    except TimeoutError:
        t0 = s.send("\x1b")
        s.mark = start
        t1 = s.wait_for(END)
        halted = t1 - t0
    s.send("\r")
    s.wait_for(MENU)
    s.finish()
    return halted


def bench_size(exe, build, label, size, seed, repeat, keys):
    cwd = prepare(build, label, size, seed)
    lines = os.path.join(cwd, "CALLERS.lines")
    warm(os.path.join(cwd, "CALLERS"))
    warm(lines)
    rows = []
    starts, menus = [], []
    for name, letter, prompt, text in SCANS:
        ours, greps, rgs, peak = [], [], [], 0
        for _ in range(repeat):
            # One process per run, so that the peak memory belongs to this scan alone.
            s, first, menu = open_session(exe, cwd, keys)
            starts.append(first)
            menus.append(menu)
            scan, menu = run_scan(s, letter, prompt, text)
            menus.append(menu)
            rss = s.peak_kib()
            status = s.finish()
            if status != 0:
                raise RuntimeError(f"callview ended with status {status}")
            ours.append(scan)
            peak = max(peak, rss)
            greps.append(time_tool("grep", text, lines))
            rgs.append(time_tool("rg", text, lines))
        rows.append((name, min(ours), min(rgs), min(greps), peak))
    return rows, max(starts), max(menus)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[1])
    ap.add_argument("--build", default=os.path.join(ROOT, "build"), help="cmake build directory")
    ap.add_argument("--size", default="1G", help="size of the large log (default 1G)")
    ap.add_argument("--small", default="1M", help="size of the small log (default 1M)")
    ap.add_argument("--seed", type=int, default=7)
    ap.add_argument("--repeat", type=int, default=3, help="runs of each scan; the best counts")
    ap.add_argument("--keys", choices=["tty", "pipe"], default="tty")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    exe = os.path.join(build, "callview")
    if not os.path.exists(exe):
        sys.exit(f"no {exe}: build first (cmake -S . -B build && cmake --build build -j)")
    for tool in ("grep", "rg"):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is needed (Debian packages grep, ripgrep)")

    print(f"callview {exe}, keys through {'the terminal' if args.keys == 'tty' else 'a pipe'}, "
          f"best of {args.repeat}")
    print()
    print(f"{'log':>5}  {'scan':<38} {'callview s':>10} {'rg s':>7} {'grep s':>7} {'/rg':>5} "
          f"{'/grep':>5} {'peak RSS':>9}")
    limits = []
    for size_text in (args.size, args.small):
        size = parse_size(size_text)
        label = size_text.lower()
        rows, start, menu = bench_size(exe, build, label, size, args.seed, args.repeat, args.keys)
        for name, ours, rg, grep, peak in rows:
            print(f"{size_text:>5}  {name:<38} {ours:10.3f} {rg:7.3f} {grep:7.3f} {ours / rg:5.2f} "
                  f"{ours / grep:5.2f} {peak / 1024:5.1f} MiB", flush=True)
        limits.append((size_text, start, menu))
    print()
    for size_text, start, menu in limits:
        print(f"{size_text:>5}  slowest start-up to the first question {start * 1000:6.1f} ms, "
              f"slowest menu redraw {menu * 1000:6.1f} ms")
    plain = os.path.join(DATA, args.size.lower())
    halts = [run_escape(exe, plain, args.keys, after) for after in (0.02, 0.05, 0.1, 0.15)]
    print(f"{args.size:>5}  ESC typed 20, 50, 100, 150 ms into scan F: end pause shown after "
          + ", ".join("(scan over)" if h is None else f"{h * 1000:.1f} ms" for h in halts))


if __name__ == "__main__":
    main()
