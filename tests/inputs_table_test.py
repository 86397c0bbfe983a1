#!/usr/bin/env python3
"""The inputs of a log, end to end: one table of command lines, each with what stands on standard
input, the descriptors it is started without, the limits it runs under and its environment,
checked for its standard output, standard error and exit status.

Usage: inputs_table_test.py CALLVIEW SAMPLE_LOG
"""
import errno
import gzip
import os
import re
import resource
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from dataclasses import dataclass, field

CALLVIEW = None
SAMPLE_LOG = None

# The most records a log holds.
CAP = 2**31 - 1
MIB = 1 << 20


@dataclass
class Same:
    """The standard output of the same program run on `argv` alone: plain files, nothing else."""
    argv: list


@dataclass
class Row:
    what: str
    argv: list
    status: int
    # Bytes, a Same, or None for whatever comes.
    out: object
    # Exact, or a compiled regular expression for the whole of it; {dir} is the scratch directory.
    err: object
    # None: nothing (/dev/null); ("file", NAME): that file; ("pipe", NAME): its bytes through a
    # pipe; ("path", PATH): a path of the host.
    stdin: tuple = None
    # The standard descriptors the program starts without.
    closed: tuple = ()
    # resource number -> (soft, hard).
    limits: dict = field(default_factory=dict)
    env: dict = field(default_factory=dict)
    # The bytes written into the named pipe FIFO once the program has opened it; with
    # `writer_gone`, by a writer that came before the program and is gone when it starts.
    fifo: str = None
    writer_gone: bool = False
    # Only this many lines of standard output are read before the reader goes away.
    head: int = None
    # What the row needs of the host: "tmpfs" (a small one, mounted for it), "sparse" (a sparse
    # file larger than the most records a log holds) or "files" (a hard limit of open files that
    # LOW_SOFT may keep).
    needs: str = None


G = ["G%04d.gz" % i for i in range(300)]
ONES = ["ONE%04d" % i for i in range(2000)]
# Enough for a log, too few for several hundred compressed files.
FEW_FILES = {resource.RLIMIT_NOFILE: (256, 256)}
# The soft limit of many systems under a hard one that allows more.
LOW_SOFT = {resource.RLIMIT_NOFILE: (256, 4096)}
# A program that copies without bounds meets this long before a disk is full.
SMALL_FILES = {resource.RLIMIT_FSIZE: (256 * MIB, 256 * MIB)}

ROWS = [
    # Standard input named twice is read as cat reads it: the second is what the first left.
    Row("- - with a file on standard input", ["--list", "A", "-", "-"], 0, Same(["--list", "A", "CALLERS"]), "",
        stdin=("file", "CALLERS")),
    Row("- - with a pipe on standard input", ["--list", "A", "-", "-"], 0, Same(["--list", "A", "CALLERS"]), "",
        stdin=("pipe", "CALLERS")),
    Row("a named pipe waits for its writer", ["--list", "H", "FIFO"], 0, Same(["--list", "H", "CALLERS"]), "",
        fifo="CALLERS"),
    # A writer that was waiting for the program may be done before the program looks again.
    Row("a named pipe whose writer came first and is gone", ["--list", "H", "FIFO"], 0,
        Same(["--list", "H", "CALLERS"]), "", fifo="CALLERS", writer_gone=True),
    # The short last piece of a log that is being written is said, once per input.
    Row("a tail of 19 bytes", ["--list", "H", "ODD"], 0, Same(["--list", "H", "CALLERS"]),
        "callview: ODD: the last 19 bytes are not listed (half a record or less)\n"),
    Row("a tail of 1 byte on standard input, in CSV", ["--list", "H", "--format", "csv", "-"], 0,
        Same(["--list", "H", "--format", "csv", "CALLERS"]),
        "callview: standard input: the last byte is not listed (half a record or less)\n",
        stdin=("pipe", "ONE_BYTE_MORE")),
    Row("a tail of 32 bytes after an even count", ["--list", "A", "CALLERS", "EVEN32"], 0,
        Same(["--list", "A", "CALLERS", "EVEN32.FULL"]),
        "callview: EVEN32: the last 32 bytes are not listed (half a record or less)\n"),
    Row("a character device on standard input", ["--list", "H", "-"], 2, b"",
        "callview: standard input: not a regular file (error 75, Path/File access error)\n",
        stdin=("path", "/dev/zero"), limits=SMALL_FILES),
    Row("a directory on standard input", ["--list", "H", "-"], 2, b"",
        "callview: standard input: Is a directory (error 75, Path/File access error)\n", stdin=("path", "/")),
    # What the program opens never takes the place of a standard stream.
    Row("standard output closed, a pipe on standard input", ["--list", "H", "-"], 2, None,
        "callview: error writing to standard output: Bad file descriptor\n", stdin=("pipe", "CALLERS"),
        closed=(1,)),
    Row("standard input closed, after a file", ["--list", "A", "CALLERS", "-"], 2, b"",
        "callview: standard input: Bad file descriptor (error 57, Device I/O error)\n", closed=(0,)),
    Row("too many compressed files", ["--list", "H"] + G, 2, b"",
        re.compile(r"callview: G\d{4}\.gz: cannot make a temporary file in {dir}/tmp to hold it: Too many open "
                   r"files \(error 67, Too many files\)\n"), limits=FEW_FILES),
    Row("two thousand files under a low soft limit", ["--list", "H"] + ONES, 0, Same(["--list", "H", "ONES"]),
        "", limits=LOW_SOFT, needs="files"),
    # A gzip bomb stops before the file system of TMPDIR runs short.
    Row("a bomb in a small TMPDIR", ["--list", "H", "BOMB.gz"], 2, b"",
        "callview: BOMB.gz: holding its content in {dir}/small would leave less than 32 MiB free there; set "
        "TMPDIR to a directory with more room (error 57, Device I/O error)\n",
        env={"TMPDIR": "{dir}/small"}, limits=SMALL_FILES, needs="tmpfs"),
    Row("a log in a small TMPDIR", ["--list", "H", "ALL.gz"], 0, Same(["--list", "H", "CALLERS"]), "",
        env={"TMPDIR": "{dir}/small"}, needs="tmpfs"),
    Row("a bomb of zeros in a small TMPDIR", ["--list", "H", "ZEROS.gz"], 0, b"",
        "callview: ZEROS.gz: no login record; is it a callers log?\n",
        env={"TMPDIR": "{dir}/small"}, limits=SMALL_FILES, needs="tmpfs"),
    # Records past the most a log holds are said, not dropped in silence.
    Row("three records past the cap", ["--list", "A", "HUGE"], 0,
        b"SUSAN KING on at 06-30-86, 21:38:28, 9600 BAUD,N,8,1\n",
        "callview: HUGE: 3 records past record 2147483647, the most a log holds, are not read\n",
        head=1, needs="sparse"),
    Row("a file wholly past the cap", ["--list", "A", "HUGE", "CALLERS"], 0,
        b"SUSAN KING on at 06-30-86, 21:38:28, 9600 BAUD,N,8,1\n",
        "callview: HUGE: 3 records past record 2147483647, the most a log holds, are not read\n"
        "callview: CALLERS: 400 records past record 2147483647, the most a log holds, are not read\n",
        head=1, needs="sparse"),
    # A call field that is blank beside a caller whose name holds a comma: the row as it is, and no
    # report from the sanitizer build.
    Row("a blank length beside a caller with a comma", ["--list", "H", "--format", "csv", "COMMA"], 0,
        b"record,kind,text,file,caller,date,time,length,baud,iso_date,length_seconds,call,start,end,bps,at\r\n"
        b'2,login,"SMITH, JOHN on at 12-22-86, 21:15:03",,"SMITH, JOHN",12-22-86,21:15:03,,,1986-12-22,,2,'
        b"1986-12-22T21:15:03,,,\r\n", ""),
    # Wrong command lines, said as the user wrote them.
    Row("a range of dates that ends before it starts",
        ["--list", "A", "--since", "1986-07-01", "--until", "1986-06-01", "CALLERS"], 2, b"",
        "callview: --since 1986-07-01 is after --until 1986-06-01: no day is in that range (see callview --help)\n"),
    Row("--help given a value", ["--help=foo"], 2, b"", "callview: '--help' takes no value (see callview --help)\n"),
    Row("an abbreviated --version given a value", ["--vers=1"], 2, b"",
        "callview: '--vers' takes no value (see callview --help)\n"),
]


class InputsTable(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="callview-inputs-")
        self.mounted = None
        with open(SAMPLE_LOG, "rb") as f:
            self.sample = f.read()
        self.write("CALLERS", self.sample)
        self.write("ODD", self.sample + b"JOHN on at 01-01-99")
        self.write("ONE_BYTE_MORE", self.sample + b"J")
        self.write("COMMA", b"  } On for    0:01:00".ljust(64) + b"SMITH, JOHN on at 12-22-86, 21:15:03".ljust(64))
        # 398 records and half of one more: the even count keeps the half out.
        self.write("EVEN32", self.sample[:64 * 398] + self.sample[-64:-32])
        self.write("EVEN32.FULL", self.sample[:64 * 398])
        self.write("ALL.gz", gzip.compress(self.sample))
        packed = gzip.compress(self.sample)
        for name in G:
            self.write(name, packed)
        # Each of them the newest call's login record.
        login = self.sample[-64:]
        for name in ONES:
            self.write(name, login)
        self.write("ONES", login * len(ONES))
        os.mkdir(os.path.join(self.dir, "tmp"))

    def tearDown(self):
        if self.mounted:
            subprocess.run(["umount", self.mounted], check=False)
        shutil.rmtree(self.dir)

    def write(self, name, data):
        with open(os.path.join(self.dir, name), "wb") as f:
            f.write(data)

    def path(self, name):
        return os.path.join(self.dir, name)

    def provide(self, needs):
        """Makes what a row needs of the host, or says why it cannot be had here."""
        if needs == "tmpfs":
            small = self.path("small")
            if not os.path.isdir(small):
                os.mkdir(small)
                if os.geteuid() != 0:
                    return "mounting a tmpfs needs root"
                done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64m", "tmpfs", small], capture_output=True)
                if done.returncode != 0:
                    return "no tmpfs can be mounted here: " + done.stderr.decode().strip()
                self.mounted = small
                # A record and zeros, each over and over: they pack some thousand to one.
                for name, piece in (("BOMB.gz", self.sample[-64:] * (MIB // 64)), ("ZEROS.gz", bytes(MIB))):
                    with gzip.GzipFile(self.path(name), "wb", compresslevel=9) as packer:
                        for _ in range(256):
                            packer.write(piece)
            return None if self.mounted else "no tmpfs"
        if needs == "files":
            hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
            if hard != resource.RLIM_INFINITY and hard < LOW_SOFT[resource.RLIMIT_NOFILE][1]:
                return "a hard limit of %d open files" % hard
            return None
        if needs == "sparse":
            huge = self.path("HUGE")
            if not os.path.exists(huge):
                try:
                    with open(huge, "wb") as f:
                        f.truncate((CAP + 3) * 64)
                        # The newest record the log can list is a call of the sample.
                        f.seek((CAP - 1) * 64)
                        f.write(self.sample[64 * 386:64 * 387])
                except OSError as e:
                    os.unlink(huge)
                    return "no sparse file of 128 GiB here: %s" % e
            return None
        return None

    def run_row(self, row):
        env = dict(os.environ, LC_ALL="C.UTF-8", TMPDIR=self.path("tmp"))
        env.update({k: v.format(dir=self.dir) for k, v in row.env.items()})

        def start():
            for resource_number, limit in row.limits.items():
                resource.setrlimit(resource_number, limit)
            for fd in row.closed:
                os.close(fd)

        stdin, data = subprocess.DEVNULL, None
        if row.stdin is not None:
            kind, name = row.stdin
            if kind == "pipe":
                stdin = subprocess.PIPE
                with open(self.path(name), "rb") as f:
                    data = f.read()
            else:
                stdin = os.open(self.path(name) if kind == "file" else name, os.O_RDONLY)
        held = None
        if row.fifo is not None:
            if os.path.exists(self.path("FIFO")):
                os.unlink(self.path("FIFO"))
            os.mkfifo(self.path("FIFO"))
            if row.writer_gone:
                # A reader of its own lets the writer in, and keeps what it wrote in the pipe.
                held = os.open(self.path("FIFO"), os.O_RDONLY | os.O_NONBLOCK)
                self.write_fifo(row.fifo, os.open(self.path("FIFO"), os.O_WRONLY))
        try:
            proc = subprocess.Popen([CALLVIEW] + row.argv, cwd=self.dir, env=env, stdin=stdin, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, preexec_fn=start)
        finally:
            if stdin not in (subprocess.DEVNULL, subprocess.PIPE):
                os.close(stdin)
        if row.fifo is not None and not row.writer_gone:
            threading.Thread(target=self.feed_fifo, args=(proc, row.fifo), daemon=True).start()
        try:
            if row.head is not None:
                out = b"".join(proc.stdout.readline() for _ in range(row.head))
                proc.stdout.close()
                err = proc.stderr.read()
                proc.wait(timeout=60)
            else:
                out, err = proc.communicate(data, timeout=60)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            self.fail("no end within 60 s")
        finally:
            if held is not None:
                os.close(held)
        return proc.returncode, out, err.decode()

    def write_fifo(self, name, fd):
        """Writes the bytes of `name` to the pipe `fd` and closes it."""
        with open(self.path(name), "rb") as f:
            data = f.read()
        os.set_blocking(fd, True)
        try:
            os.write(fd, data)
        finally:
            os.close(fd)

    def feed_fifo(self, proc, name):
        """Opens FIFO for writing once the program has it open for reading, and writes `name` into it."""
        while proc.poll() is None:
            try:
                fd = os.open(self.path("FIFO"), os.O_WRONLY | os.O_NONBLOCK)
            except OSError as e:
                if e.errno != errno.ENXIO:
                    raise
                time.sleep(0.01)
                continue
            self.write_fifo(name, fd)
            return

    def test_table(self):
        for row in ROWS:
            with self.subTest(row.what):
                if row.needs:
                    missing = self.provide(row.needs)
                    if missing:
                        self.skipTest(missing)
                status, out, err = self.run_row(row)
                if isinstance(row.err, str):
                    self.assertEqual(err, row.err.format(dir=self.dir))
                else:
                    self.assertRegex(err, re.compile(r"\A" + row.err.pattern.replace("{dir}", re.escape(self.dir)) +
                                                     r"\Z"))
                self.assertEqual(status, row.status)
                if isinstance(row.out, Same):
                    plain = subprocess.run([CALLVIEW] + row.out.argv, cwd=self.dir, capture_output=True, timeout=60,
                                           stdin=subprocess.DEVNULL, env=dict(os.environ, LC_ALL="C.UTF-8"))
                    self.assertEqual(plain.returncode, 0)
                    self.assertNotEqual(plain.stdout, b"")
                    self.assertEqual(out, plain.stdout)
                elif row.out is not None:
                    self.assertEqual(out, row.out)


if __name__ == "__main__":
    CALLVIEW = os.path.abspath(sys.argv[1])
    SAMPLE_LOG = os.path.abspath(sys.argv[2])
    unittest.main(argv=sys.argv[:1], verbosity=2)
