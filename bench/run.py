#!/usr/bin/env python3
"""Times the scans of callview that print nothing against grep and ripgrep over the same records,
in two states of the page cache, and its reports with matches against `rg -F TEXT | tac`.

    python3 bench/run.py [--build build] [--size 1G] [--repeat 3] [--keys tty|pipe]

Builds the sample logs once into bench/data/ (kept between runs). Each scan starts callview on a
pseudo-terminal, answers its questions the way a user does, and times from the Enter of the last
answer to the moment "That's all." shows; `LC_ALL=C grep -c -F TEXT` and `rg -c -F TEXT` run over
the same records written as lines (the 64th byte of every record replaced by a newline). Two
states of the page cache, each named in the table:

- read forward: every file dropped from the page cache, then read back front to back (cat);
- own previous run: before each tool's runs its file is dropped from the page cache and the tool
  runs once untimed, so that it meets the cache as its own reading left it.

Each figure is the median of --repeat runs, all tools timed in the same run, with the ratios of
callview to rg and to grep and the peak resident memory (VmHWM) of the callview process. Then
the reports (`callview --list L --search T CALLERS > /dev/null` against
`rg -F T CALLERS.lines | tac > /dev/null`), and the time from ESC to the end pause, also on a log
whose only login record is its newest.

With --keys pipe, standard input is an open pipe instead of the terminal (the screen is
still the pseudo-terminal), so the keys come from redirected input.

    python3 bench/run.py --escape FOLDER [--against OTHER/callview]... [--repeat 3]

prints only the ESC table over FOLDER/CALLERS (any log, say one of 4 GiB made with
build/make_callers): ESC typed into scan F for NOSUCHFILE with the log dropped from the page cache
before each run and with it read back front to back, the whole scan, and SIGINT sent into the
scan; each program in turn in every round.
"""

import argparse
import fcntl
import os
import pty
import select
import signal
import shlex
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


def evict(path):
    """Drops the file from the page cache."""
    fd = os.open(path, os.O_RDONLY)
    try:
        os.fsync(fd)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    finally:
        os.close(fd)


def warm(path):
    """The read-forward state: the file dropped from the page cache, then read back front to back
    in large reads (pages a process has just written stay cached in small pieces)."""
    evict(path)
    with open(path, "rb") as f:
        while f.read(1 << 24):
            pass


def prepare_sparse(label, size):
    """bench/data/sparse-<label>/CALLERS: records that hold no marker, the newest a login record;
    a scan passes over all of them, and its context is the one record at the top."""
    folder = os.path.join(DATA, "sparse-" + label)
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "CALLERS")
    if not os.path.exists(path) or os.path.getsize(path) != size:
        log(f"writing {path}")
        filler = (b"  Read msgs 1275-1300".ljust(RECORD - 2) + b"\r\n") * (CHUNK // RECORD)
        with open(path + ".tmp", "wb") as f:
            left = size - RECORD
            while left > 0:
                f.write(filler[:left])
                left -= min(left, len(filler))
            f.write(b"JOHN SMYTH on at 12-25-99, 23:59:00, 2400 BAUD,N,8,1".ljust(RECORD - 2) + b"\r\n")
        os.replace(path + ".tmp", path)
    return folder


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
        # SIGINT at its default action, as an interactive shell starts a program: a shell's job
        # in the background would have it ignored, and callview leaves it so.
        self.proc = subprocess.Popen([exe], cwd=cwd, stdin=stdin, stdout=slave, stderr=slave,
                                     close_fds=True, start_new_session=True,
                                     preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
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


def run_escape(exe, cwd, keys, after, letter="f", text="NOSUCHFILE"):
    """ESC typed `after` seconds into a scan over the whole log: the time until the end pause,
    or None when the scan had already ended."""
    s, _, _ = open_session(exe, cwd, keys)
    s.send(letter + "\r")
    if text is not None:
        s.wait_for("to search for")
        s.send(text + "\r")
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


# When ESC is typed into the scans of the ESC table, in seconds: a scan from the disk takes some
# seconds, one from memory a fraction of one.
ESCAPE_AFTER = {"cold": (0.3, 0.4, 0.5), "warm": (0.05, 0.1, 0.15)}


def escape_table(exes, folder, repeat, keys):
    """ESC typed into scan F, NOSUCHFILE of folder/CALLERS at the times of ESCAPE_AFTER, and the
    whole scan, for each program of `exes` in turn within each round, with the log dropped from
    the page cache before each run (cold) and read back front to back (warm): {(exe, state):
    {after: [halts], "scan": [times]}}."""
    path = os.path.join(folder, "CALLERS")
    figures = {}
    for _ in range(repeat):
        for state, afters in ESCAPE_AFTER.items():
            for exe in exes:
                entry = figures.setdefault((exe, state), {"scan": []})
                for after in afters:
                    if state == "cold":
                        evict(path)
                    else:
                        warm(path)
                    entry.setdefault(after, []).append(run_escape(exe, folder, keys, after))
                if state == "cold":
                    evict(path)
                else:
                    warm(path)
                scan, _, _, _ = callview_scan(exe, folder, keys, "f", FILE, "NOSUCHFILE")
                entry["scan"].append(scan)
                if state == "cold":
                    evict(path)
                else:
                    warm(path)
                entry.setdefault("interrupt", []).append(run_interrupt(exe, folder, keys, afters[0]))
    return figures


def print_escape_table(exes, folder, repeat, keys):
    """The ESC table of --escape: the worst and the median of the runs of each."""
    figures = escape_table(exes, folder, repeat, keys)
    size = os.path.getsize(os.path.join(folder, "CALLERS"))
    print(f"{size / (1 << 30):.1f} GiB log {folder}/CALLERS, scan F, NOSUCHFILE, {repeat} rounds, "
          f"the programs in turn in each round; keys through "
          f"{'the terminal' if keys == 'tty' else 'a pipe'}")
    print(f"{'program':<44} {'cache':<5} " + " ".join(f"{'ESC typed ' + str(n):<26}" for n in (1, 2, 3))
          + "   whole scan median")
    print(f"{'':<50} " + "   ".join(f"{s}: " + ", ".join(f"{a:g}" for a in afters) + " s into the scan"
                                     for s, afters in ESCAPE_AFTER.items()))
    print(f"{'':<50} each: worst / median of the end pause after ESC")
    for state, afters in ESCAPE_AFTER.items():
        for exe in exes:
            entry = figures[(exe, state)]
            cells = []
            for after in afters:
                halts = [h for h in entry[after] if h is not None]
                over = len(entry[after]) - len(halts)
                cell = (f"{max(halts) * 1000:6.1f} / {median(halts) * 1000:6.1f} ms" if halts else "(scan over)")
                if halts and over:
                    cell += f" ({over} over)"
                cells.append(f"{cell:<26}")
            ended = [h for h in entry["interrupt"] if h is not None]
            print(f"{exe:<44} {state:<5} " + " ".join(cells) + f"   {median(entry['scan']):7.3f} s"
                  + (f"   SIGINT: ended after {max(ended) * 1000:.1f} / {median(ended) * 1000:.1f} ms"
                     if ended else ""),
                  flush=True)


def run_interrupt(exe, cwd, keys, after, letter="f", text="NOSUCHFILE"):
    """SIGINT sent `after` seconds into a scan over the whole log (what Ctrl+C is outside raw
    mode): the time until the process has ended, or None when the scan had already ended."""
    s, _, _ = open_session(exe, cwd, keys)
    s.send(letter + "\r")
    s.wait_for("to search for")
    s.send(text + "\r")
    try:
        s.wait_for(END, timeout=after)
        s.send("\r")
        s.wait_for(MENU)
        s.finish()
        return None
    except TimeoutError:
        pass
    t0 = time.perf_counter()
    os.kill(s.proc.pid, signal.SIGINT)
    s.proc.wait(timeout=30)
    t1 = time.perf_counter()
    if s.proc.returncode != -signal.SIGINT and s.proc.returncode != 128 + signal.SIGINT:
        raise RuntimeError(f"callview ended with status {s.proc.returncode} after SIGINT")
    os.close(s.master)
    if s.pipe_w is not None:
        os.close(s.pipe_w)
    return t1 - t0


def median(values):
    values = sorted(values)
    return values[len(values) // 2]


def callview_scan(exe, cwd, keys, letter, prompt, text):
    """One scan in a process of its own, so that the peak memory belongs to this scan alone:
    scan time, start-up time, slowest menu redraw, peak memory (KiB)."""
    s, first, menu = open_session(exe, cwd, keys)
    scan, menu_after = run_scan(s, letter, prompt, text)
    rss = s.peak_kib()
    status = s.finish()
    if status != 0:
        raise RuntimeError(f"callview ended with status {status}")
    return scan, first, max(menu, menu_after), rss


def bench_state(exe, cwd, repeat, keys, state):
    """The scans in one state of the page cache: rows of (name, callview, rg, grep, peak)."""
    log_path = os.path.join(cwd, "CALLERS")
    lines = os.path.join(cwd, "CALLERS.lines")
    if state == "read forward":
        warm(log_path)
        warm(lines)
    rows, starts, menus = [], [], []
    for name, letter, prompt, text in SCANS:
        if state == "own previous run":
            evict(log_path)
            callview_scan(exe, cwd, keys, letter, prompt, text)
        ours, peak = [], 0
        for _ in range(repeat):
            scan, first, menu, rss = callview_scan(exe, cwd, keys, letter, prompt, text)
            ours.append(scan)
            starts.append(first)
            menus.append(menu)
            peak = max(peak, rss)
        theirs = {}
        for tool in ("rg", "grep"):
            if state == "own previous run":
                evict(lines)
                time_tool(tool, text, lines)
            theirs[tool] = [time_tool(tool, text, lines) for _ in range(repeat)]
        rows.append((name, median(ours), median(theirs["rg"]), median(theirs["grep"]), peak))
    return rows, max(starts), max(menus)


REPORTS = [
    # name, letter, search text (None: none), the text rg looks for in the lines
    ("F one file's uploads, 02-29", "F", "02-29", "02-29"),
    ("G one file's downloads, 02-29", "G", "02-29", "02-29"),
    ("I logins in December, ' 12-'", "I", " 12-", " 12-"),
    ("B every upload", "B", None, ">> uploaded"),
    ("H every call", "H", None, "on at"),
    ("A every record", "A", None, None),
]


def timed(argv, cwd, shell=False):
    """Seconds from start to exit, output to /dev/null, and the last VmHWM seen (KiB)."""
    with open(os.devnull, "wb") as null:
        start = time.perf_counter()
        proc = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.DEVNULL, stdout=null, shell=shell,
                                env=dict(os.environ, LC_ALL="C"))
        peak = 0
        while proc.poll() is None:
            try:
                with open(f"/proc/{proc.pid}/status") as status:
                    for line in status:
                        if line.startswith("VmHWM:"):
                            peak = max(peak, int(line.split()[1]))
            except OSError:
                pass
            time.sleep(0.002)
        elapsed = time.perf_counter() - start
    if proc.returncode != 0:
        raise RuntimeError(f"{argv} ended with status {proc.returncode}")
    return elapsed, peak


def bench_reports(exe, cwd, repeat, state):
    """The reports with matches against the pipeline over the same records as lines."""
    log_path = os.path.join(cwd, "CALLERS")
    lines = os.path.join(cwd, "CALLERS.lines")
    if state == "read forward":
        warm(log_path)
        warm(lines)
    rows = []
    for name, letter, text, rg_text in REPORTS:
        ours_argv = [exe, "--list", letter] + (["--search", text] if text else []) + ["CALLERS"]
        theirs = ("tac CALLERS.lines" if rg_text is None else
                  f"rg -F {shlex.quote(rg_text)} CALLERS.lines | tac")
        if state == "own previous run":
            evict(log_path)
            timed(ours_argv, cwd)
        runs = [timed(ours_argv, cwd) for _ in range(repeat)]
        if state == "own previous run":
            evict(lines)
            timed(theirs, cwd, shell=True)
        pipes = [timed(theirs, cwd, shell=True)[0] for _ in range(repeat)]
        rows.append((name, theirs.replace("CALLERS.lines", "LINES"), median([r[0] for r in runs]),
                     median(pipes), max(r[1] for r in runs)))
    return rows


STATES = ("own previous run", "read forward")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[1])
    ap.add_argument("--build", default=os.path.join(ROOT, "build"), help="cmake build directory")
    ap.add_argument("--size", default="1G", help="size of the large log (default 1G)")
    ap.add_argument("--small", default="1M", help="size of the small log (default 1M)")
    ap.add_argument("--seed", type=int, default=7)
    ap.add_argument("--repeat", type=int, default=3, help="runs of each; the median counts")
    ap.add_argument("--keys", choices=["tty", "pipe"], default="tty")
    ap.add_argument("--escape", metavar="FOLDER",
                    help="only the ESC table: scan F over FOLDER/CALLERS, cold and warm")
    ap.add_argument("--against", metavar="CALLVIEW", action="append", default=[],
                    help="with --escape: another build of callview, timed in turn with this one")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    exe = os.path.join(build, "callview")
    if not os.path.exists(exe):
        sys.exit(f"no {exe}: build first (cmake -S . -B build && cmake --build build -j)")
    if args.escape:
        print_escape_table([exe] + [os.path.abspath(a) for a in args.against], os.path.abspath(args.escape),
                           args.repeat, args.keys)
        return
    # grep and ripgrep are what callview is measured against (Debian packages grep, ripgrep).
    subprocess.run([os.path.join(ROOT, "tools", "install_packages.sh"), "bench/run.py", "grep=grep",
                    "rg=ripgrep", "tac=coreutils"], check=True)

    print(f"callview {exe}, keys through {'the terminal' if args.keys == 'tty' else 'a pipe'}, "
          f"median of {args.repeat}")
    print()
    print(f"{'log':>5}  {'page cache':<17} {'scan, no match':<38} {'callview s':>10} {'rg s':>7} "
          f"{'grep s':>7} {'/rg':>5} {'/grep':>5} {'peak RSS':>9}")
    limits = []
    sizes = []
    for size_text in (args.size, args.small):
        size = parse_size(size_text)
        label = size_text.lower()
        sizes.append((size_text, prepare(build, label, size, args.seed)))
    for size_text, cwd in sizes:
        for state in STATES:
            rows, start, menu = bench_state(exe, cwd, args.repeat, args.keys, state)
            for name, ours, rg, grep, peak in rows:
                print(f"{size_text:>5}  {state:<17} {name:<38} {ours:10.3f} {rg:7.3f} {grep:7.3f} "
                      f"{ours / rg:5.2f} {ours / grep:5.2f} {peak / 1024:5.1f} MiB", flush=True)
            limits.append((size_text, state, start, menu))
    print()
    print(f"{'log':>5}  {'page cache':<17} {'report with matches':<32} {'callview s':>10} "
          f"{'pipeline s':>10} {'ratio':>6} {'peak RSS':>9}  pipeline")
    big = sizes[0][1]
    for state in STATES:
        for name, pipeline, ours, theirs, peak in bench_reports(exe, big, args.repeat, state):
            print(f"{args.size:>5}  {state:<17} {name:<32} {ours:10.3f} {theirs:10.3f} "
                  f"{ours / theirs:6.2f} {peak / 1024:5.1f} MiB  {pipeline}", flush=True)
    print()
    for size_text, state, start, menu in limits:
        print(f"{size_text:>5}  {state:<17} slowest start-up to the first question {start * 1000:6.1f} ms, "
              f"slowest menu redraw {menu * 1000:6.1f} ms")
    sparse = prepare_sparse(args.size.lower(), parse_size(args.size))
    escapes = [
        ("F, NOSUCHFILE", big, "f", "NOSUCHFILE"),
        ("B, only login the newest", sparse, "b", None),
        ("J, only login the newest", sparse, "j", None),
    ]
    for name, cwd, letter, text in escapes:
        warm(os.path.join(cwd, "CALLERS"))
        halts = [run_escape(exe, cwd, args.keys, after, letter, text) for after in (0.02, 0.05, 0.1, 0.15)]
        print(f"{args.size:>5}  ESC typed 20, 50, 100, 150 ms into scan {name}: end pause shown after "
              + ", ".join("(scan over)" if h is None else f"{h * 1000:.1f} ms" for h in halts))


if __name__ == "__main__":
    main()
