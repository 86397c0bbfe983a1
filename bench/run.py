#!/usr/bin/env python3
"""Times the scans of callview that print nothing against grep and ripgrep over the same records,
in three states of the page cache, and its reports with matches against `rg -F TEXT | tac`.

    python3 bench/run.py [--build build] [--other BUILD] [--size 1G] [--repeat 3] [--keys tty|pipe]

Builds the sample logs once into bench/data/ (kept between runs). Each scan starts callview on a
pseudo-terminal, answers its questions the way a user does, and times from the Enter of the last
answer to the moment "That's all." shows; `LC_ALL=C grep -c -F TEXT` and `rg -c -F TEXT` run over
the same records written as lines (the 64th byte of every record replaced by a newline). Three
states of the page cache, each named in the table:

- from disk: the tool's file dropped from the page cache before each of its runs;
- own previous run: the tool run again right after its run from the disk, so that it meets the
  cache as its own reading left it;
- read forward: every file dropped from the page cache, then read back front to back (cat).

The tools run in turn, one run of each a round, --repeat rounds; each figure is the median of
its runs, with the ratios of callview to rg and to grep and the peak resident memory (VmHWM) of
the callview process. Then the reports (`callview --list L --search T CALLERS > /dev/null`, and
list all as JSON, against `rg -F T CALLERS.lines | tac > /dev/null` or `tac CALLERS.lines`), and
the time from ESC to the end pause, also on a log whose only login record is its newest.

With --other BUILD (a build directory, or a callview), that callview runs in every round right
after this one, in the same state of the cache, and the tables give its median and the ratio of
this build to it beside rg (grep is left out then: of all the runs it takes longest).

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
import tempfile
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


def add_processor_args(ap):
    """The options of the benchmarks that time listings at several processor counts."""
    ap.add_argument("--build", default=os.path.join(ROOT, "build"), help="cmake build directory")
    ap.add_argument("--other", action="append", default=[], help="another callview binary to run beside")
    ap.add_argument("--repeat", type=int, default=3, help="rounds; the best wall time counts")
    ap.add_argument("--cpus", default=f"1,2,{os.cpu_count()}", help="processor counts")
    ap.add_argument("--log", help="the log (default: the 1 GiB log, made when missing)")


def processor_setup(args):
    """From the options of add_processor_args: the callviews (this build's first), the log's
    folder and its name, and the processor counts."""
    log_path = args.log or os.path.join(prepare(args.build, "1g", parse_size("1G"), 7), "CALLERS")
    exes = [os.path.join(os.path.abspath(args.build), "callview")] + [os.path.abspath(o) for o in args.other]
    for exe in exes:
        if not os.path.exists(exe):
            sys.exit(f"no {exe}")
    log_path = os.path.abspath(log_path)
    counts = [int(c) for c in args.cpus.split(",")]
    return exes, os.path.dirname(log_path), os.path.basename(log_path), counts


def timed_on(cmd, cpus, cwd, peak=False):
    """The wall time and CPU time (user and system, of the process and its threads) of one run of
    `cmd` on processors 0 to cpus - 1, standard output to /dev/null; with `peak`, also its peak
    memory (KiB, as /usr/bin/time gives it: the rusage of a child that Python starts counts
    Python's own pages too)."""
    with tempfile.NamedTemporaryFile("r") as peak_file:
        full = ["taskset", "-c", f"0-{cpus - 1}"] + cmd
        if peak:
            full = ["/usr/bin/time", "-f", "%M", "-o", peak_file.name] + full
        start = time.monotonic()
        with open(os.devnull, "wb") as null:
            proc = subprocess.Popen(full, cwd=cwd, stdout=null, stderr=subprocess.DEVNULL)
            _, status, usage = os.wait4(proc.pid, 0)
        wall = time.monotonic() - start
        code = os.waitstatus_to_exitcode(status)
        if code not in (0, 1):
            sys.exit(f"{' '.join(full)}: status {code}")
        figures = (wall, usage.ru_utime + usage.ru_stime)
        return figures + (int(peak_file.read().split()[-1]),) if peak else figures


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


def in_turn(runners, repeat, state):
    """Runs each of `runners` ({name: (file it reads, run)}, run() giving (seconds, peak KiB)) once
    a round, in turn, `repeat` rounds: {state: {name: [(seconds, peak)]}}. For "read forward" the
    files are read into the page cache once before the rounds; otherwise each run of a round
    meets its file dropped from the page cache ("from disk") and runs again right after, meeting
    the cache as its own reading left it ("own previous run"), whatever the runner before it read."""
    if state == "read forward":
        for path in {path for path, _ in runners.values()}:
            warm(path)
        figures = {state: {name: [] for name in runners}}
        for _ in range(repeat):
            for name, (_, one) in runners.items():
                figures[state][name].append(one())
        return figures
    figures = {s: {name: [] for name in runners} for s in COLD_STATES}
    for _ in range(repeat):
        for name, (path, one) in runners.items():
            evict(path)
            for s in COLD_STATES:
                figures[s][name].append(one())
    return figures


def scan_runners(exes, cwd, keys, scan, limits):
    """The runners of one scan for in_turn: each callview of `exes`, rg, and grep when only one
    callview runs (a side by side run of two builds leaves grep out: it takes longest of all)."""
    _, letter, prompt, text = scan
    log_path = os.path.join(cwd, "CALLERS")
    lines = os.path.join(cwd, "CALLERS.lines")

    def ours(exe):
        def one():
            seconds, first, menu, rss = callview_scan(exe, cwd, keys, letter, prompt, text)
            limits.setdefault(exe, []).append((first, menu))
            return seconds, rss
        return log_path, one

    def theirs(tool):
        return lines, lambda: (time_tool(tool, text, lines), 0)

    runners = {exe: ours(exe) for exe in exes}
    for tool in ("rg",) if len(exes) > 1 else ("rg", "grep"):
        runners[tool] = theirs(tool)
    return runners


REPORTS = [
    # name, letter, search text (None: none), format (None: text), the text rg looks for in the
    # lines (None: tac alone)
    ("F one file's uploads, 02-29", "F", "02-29", None, "02-29"),
    ("G one file's downloads, 02-29", "G", "02-29", None, "02-29"),
    ("I logins in December, ' 12-'", "I", " 12-", None, " 12-"),
    ("B every upload", "B", None, None, ">> uploaded"),
    ("H every call", "H", None, None, "on at"),
    ("A every record", "A", None, None, None),
    ("A every record, json", "A", None, "json", None),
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


def report_runners(exes, cwd, report):
    """The runners of one report for in_turn: each callview of `exes`, and the pipeline; and the
    pipeline's words."""
    _, letter, text, form, rg_text = report
    argv = ["--list", letter] + (["--search", text] if text else []) + (["--format", form] if form else [])
    pipeline = "tac CALLERS.lines" if rg_text is None else f"rg -F {shlex.quote(rg_text)} CALLERS.lines | tac"
    runners = {exe: (os.path.join(cwd, "CALLERS"), lambda exe=exe: timed([exe] + argv + ["CALLERS"], cwd))
               for exe in exes}
    runners["pipeline"] = (os.path.join(cwd, "CALLERS.lines"), lambda: timed(pipeline, cwd, shell=True))
    return runners, pipeline.replace("CALLERS.lines", "LINES")


COLD_STATES = ("from disk", "own previous run")
STATES = COLD_STATES + ("read forward",)


def seconds_of(figures, name):
    return median([one[0] for one in figures[name]])


def table_head(exes, first, against):
    """The head of a table: the callview of `exes` side by side, then the tools of `against`."""
    head = f"{'log':>5}  {'page cache':<17} {first:<38} {'callview s':>10}"
    if len(exes) > 1:
        head += f" {'other s':>8} {'/other':>6}"
    for tool in against:
        head += f" {tool + ' s':>10} {'/' + tool:>8}"
    return head + f" {'peak RSS':>9}" + (f" {'other':>9}" if len(exes) > 1 else "")


def table_row(exes, size_text, state, name, figures, against):
    """One row of a table: the medians, the ratios of this callview to the others, peak memory."""
    ours = seconds_of(figures, exes[0])
    row = f"{size_text:>5}  {state:<17} {name:<38} {ours:10.3f}"
    if len(exes) > 1:
        other = seconds_of(figures, exes[1])
        row += f" {other:8.3f} {ours / other:6.2f}"
    for tool in against:
        theirs = seconds_of(figures, tool)
        row += f" {theirs:10.3f} {ours / theirs:8.2f}"
    return row + "".join(f" {max(one[1] for one in figures[exe]) / 1024:5.1f} MiB" for exe in exes)


def exe_of(build):
    """The callview of a build directory, or the program itself."""
    path = os.path.abspath(build)
    return path if os.path.isfile(path) else os.path.join(path, "callview")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[1])
    ap.add_argument("--build", default=os.path.join(ROOT, "build"), help="cmake build directory")
    ap.add_argument("--other", metavar="BUILD",
                    help="another build directory (or its callview), run in turn with this one")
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
    exes = [exe_of(build)] + ([exe_of(args.other)] if args.other else [])
    for exe in exes:
        if not os.path.exists(exe):
            sys.exit(f"no {exe}: build first (cmake -S . -B build && cmake --build build -j)")
    if args.escape:
        print_escape_table(exes[:1] + [os.path.abspath(a) for a in args.against],
                           os.path.abspath(args.escape), args.repeat, args.keys)
        return
    # grep and ripgrep are what callview is measured against (Debian packages grep, ripgrep).
    subprocess.run([os.path.join(ROOT, "tools", "install_packages.sh"), "bench/run.py", "grep=grep",
                    "rg=ripgrep", "tac=coreutils"], check=True)

    print(f"callview {exes[0]}" + (f", other {exes[1]}, in turn" if len(exes) > 1 else "")
          + f", keys through {'the terminal' if args.keys == 'tty' else 'a pipe'}, median of {args.repeat}")
    print()
    tools = ["rg"] if len(exes) > 1 else ["rg", "grep"]
    print(table_head(exes, "scan, no match", tools))
    limits = {}
    sizes = []
    for size_text in (args.size, args.small):
        sizes.append((size_text, prepare(build, size_text.lower(), parse_size(size_text), args.seed)))
    for size_text, cwd in sizes:
        for states in (COLD_STATES, ("read forward",)):
            runs = [in_turn(scan_runners(exes, cwd, args.keys, scan, limits), args.repeat, states[0])
                    for scan in SCANS]
            for state in states:
                for scan, figures in zip(SCANS, runs):
                    print(table_row(exes, size_text, state, scan[0], figures[state], tools), flush=True)
    print()
    print(table_head(exes, "report with matches", ["pipeline"]) + "  pipeline")
    big = sizes[0][1]
    for states in (COLD_STATES, ("read forward",)):
        runs = [report_runners(exes, big, report) for report in REPORTS]
        figures = [in_turn(runners, args.repeat, states[0]) for runners, _ in runs]
        for state in states:
            for report, (_, pipeline), one in zip(REPORTS, runs, figures):
                print(table_row(exes, args.size, state, report[0], one[state], ["pipeline"]) + f"  {pipeline}",
                      flush=True)
    print()
    for exe in exes:
        starts, menus = zip(*limits[exe])
        print(f"{exe}: slowest start-up to the first question {max(starts) * 1000:6.1f} ms, "
              f"slowest menu redraw {max(menus) * 1000:6.1f} ms")
    sparse = prepare_sparse(args.size.lower(), parse_size(args.size))
    escapes = [
        ("F, NOSUCHFILE", big, "f", "NOSUCHFILE"),
        ("B, only login the newest", sparse, "b", None),
        ("J, only login the newest", sparse, "j", None),
    ]
    for name, cwd, letter, text in escapes:
        warm(os.path.join(cwd, "CALLERS"))
        for exe in exes:
            halts = [run_escape(exe, cwd, args.keys, after, letter, text) for after in (0.02, 0.05, 0.1, 0.15)]
            print(f"{args.size:>5}  ESC typed 20, 50, 100, 150 ms into scan {name}" +
                  (f" ({'this' if exe == exes[0] else 'other'})" if len(exes) > 1 else "") + ": end pause shown after "
                  + ", ".join("(scan over)" if h is None else f"{h * 1000:.1f} ms" for h in halts))


if __name__ == "__main__":
    main()
