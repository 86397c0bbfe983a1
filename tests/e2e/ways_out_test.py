#!/usr/bin/env python3
"""Every way out gives the terminal back, end to end: the real binary on a pseudo-terminal,
started as a shell starts a job, ended by each signal whose default action ends a process, by
an output pipe whose reader goes away, by an output that cannot be written, by an allocation
that fails, and by a fault on a thread beside the program's own. The terminal modes afterwards must equal those from before the start.

Usage: ways_out_test.py CALLVIEW SAMPLE_LOG ALLOC_FAILURE_LIBRARY HELPER_FAULT_LIBRARY
"""
import ctypes
import fcntl
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_session import PtySession  # noqa: E402

CALLVIEW = None
SAMPLE = None
ALLOC_FAILURE = None
HELPER_FAULT = None

# The program dies of these, after giving the terminal back.
CRASH_SIGNALS = [signal.SIGQUIT, signal.SIGABRT, signal.SIGSEGV, signal.SIGBUS, signal.SIGFPE,
                 signal.SIGILL, signal.SIGTRAP, signal.SIGSYS, signal.SIGUSR1, signal.SIGUSR2,
                 signal.SIGALRM, signal.SIGVTALRM, signal.SIGPROF, signal.SIGXCPU, signal.SIGXFSZ]
# These end it with exit status 128 + N.
ENDING_SIGNALS = [signal.SIGTERM, signal.SIGHUP, signal.SIGINT]


def sanitized():
    out = subprocess.run(["ldd", CALLVIEW], capture_output=True, text=True).stdout
    return "libasan" in out or "libubsan" in out


class WaysOutTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="callview-ways-out-")
        shutil.copy(SAMPLE, os.path.join(self.dir, "CALLERS"))
        self.sessions = []

    def tearDown(self):
        for s in self.sessions:
            s.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def start(self, **kwargs):
        session = PtySession([CALLVIEW], self.dir, **kwargs)
        self.sessions.append(session)
        # Keys are typed only once the program has the terminal in raw mode, so none is echoed.
        end = time.time() + 10
        while session.modes_now() == session.modes_before:
            self.assertLess(time.time(), end, "raw mode never came")
            session.read(0.01)
        return session

    def assert_given_back(self, session):
        self.assertEqual(session.modes_now(), session.modes_before, "terminal modes")

    def test_each_signal_gives_the_terminal_back_and_ends_the_program_as_it_should(self):
        cases = [(s, "dies of it") for s in CRASH_SIGNALS] + [(s, "exits") for s in ENDING_SIGNALS]
        for signo, how in cases:
            with self.subTest(signal=signo.name):
                session = self.start()
                session.type(b"\r")
                session.wait_for(b"Name of [CALLERS] file: ?")
                session.type(b"\r")
                session.wait_for(b"Enter letter to do ==>")
                os.kill(session.pid, signo)
                status = session.wait()
                if how == "dies of it":
                    self.assertTrue(os.WIFSIGNALED(status), status)
                    self.assertEqual(os.WTERMSIG(status), signo)
                else:
                    self.assertEqual(os.waitstatus_to_exitcode(status), 128 + signo)
                self.assert_given_back(session)
                self.assertTrue(session.cursor_shown_at_end())

    def test_a_reader_that_stops_early_ends_the_program_quietly(self):
        read_end, write_end = os.pipe()
        session = self.start(stdout=write_end)
        os.close(write_end)
        session.type(b"\r\r")
        with os.fdopen(read_end, "rb") as reader:
            first = reader.readline()
        self.assertEqual(first, b"CALLERS file is on drive:path [D:]?\n")
        # The next screen goes to a pipe that nobody reads any more.
        session.type(b"a\r")
        status = session.wait()
        self.assertEqual(os.waitstatus_to_exitcode(status), 0)
        self.assertEqual(session.output, b"", "nothing on standard error")
        self.assert_given_back(session)

    def full_pipe(self):
        """A pipe whose buffer is full already: the first write to it waits."""
        read_end, write_end = os.pipe()
        os.set_blocking(write_end, False)
        try:
            while True:
                os.write(write_end, b"." * 4096)
        except BlockingIOError:
            pass
        os.set_blocking(write_end, True)
        return read_end, write_end

    def assert_still_running(self, session):
        time.sleep(0.5)
        self.assertEqual(os.waitpid(session.pid, os.WNOHANG), (0, 0), "the program waits for its output")

    def test_the_keyboard_is_read_while_the_output_takes_nothing(self):
        # Standard output a pipe that nobody reads (`callview | sleep 600`), or the terminal
        # itself when nothing reads it: the program waits for it, and Ctrl+C typed then ends it
        # at once as an interrupt, the terminal given back.
        for output in ("pipe", "terminal"):
            with self.subTest(output=output):
                read_end = None
                if output == "pipe":
                    read_end, write_end = self.full_pipe()
                    session = self.start(stdout=write_end)
                    os.close(write_end)
                    session.type(b"\r\r")
                else:
                    session = self.start()
                    session.type(b"\r\r")
                    session.wait_for(b"X - Exit this program")
                    # The terminal takes no more output, as after Ctrl+S; the listing waits.
                    termios.tcflow(session.slave, termios.TCOOFF)
                    session.type(b"a\r")
                self.assert_still_running(session)
                session.type(b"\x03")
                # It ends with the terminal still stopped: nothing more is written to it.
                status = session.wait(timeout=5)
                if output == "terminal":
                    termios.tcflow(session.slave, termios.TCOON)
                self.assertEqual(os.waitstatus_to_exitcode(status), 130)
                self.assert_given_back(session)
                if read_end is not None:
                    os.close(read_end)

    def test_keys_typed_while_the_output_waits_are_kept(self):
        read_end, write_end = self.full_pipe()
        session = self.start(stdout=write_end)
        os.close(write_end)
        session.type(b"\r\r")
        self.assert_still_running(session)
        # The answer to the menu, typed while the menu waits for its output.
        session.type(b"x\r")
        self.assert_still_running(session)
        # The pipe is read again: the program goes on and ends at the answer typed meanwhile.
        reader = threading.Thread(target=lambda: [None for _ in iter(lambda: os.read(read_end, 65536), b"")])
        reader.start()
        self.assertEqual(os.waitstatus_to_exitcode(session.wait()), 0)
        reader.join(timeout=10)
        self.assert_given_back(session)
        os.close(read_end)

    def test_an_output_that_cannot_be_written_is_reported_with_status_1(self):
        cases = [("/dev/full", "error writing to standard output: No space left on device"),
                 ("closed", "error writing to standard output: Bad file descriptor")]
        for target, message in cases:
            with self.subTest(target):
                err_read, err_write = os.pipe()
                if target == "closed":
                    # A descriptor 1 that takes no writes: opened for reading only.
                    out = os.open("/dev/null", os.O_RDONLY)
                else:
                    out = os.open(target, os.O_WRONLY)
                session = self.start(stdout=out, stderr=err_write)
                os.close(out)
                os.close(err_write)
                session.type(b"\r\r")
                status = session.wait()
                with os.fdopen(err_read, "rb") as err:
                    errors = err.read().decode()
                self.assertEqual(os.waitstatus_to_exitcode(status), 1)
                self.assertEqual(errors, f"callview: {message}\n")
                self.assert_given_back(session)

    def test_a_terminal_that_refuses_raw_mode_is_reported_before_anything_is_drawn(self):
        # A process group that is orphaned and not in the foreground may not change its
        # terminal's modes: tcsetattr fails with EIO. This process takes the program in as its
        # child when the group's last other member exits.
        libc = ctypes.CDLL(None, use_errno=True)
        pr_set_child_subreaper = 36
        self.assertEqual(libc.prctl(pr_set_child_subreaper, 1, 0, 0, 0), 0)
        self.addCleanup(libc.prctl, pr_set_child_subreaper, 0, 0, 0, 0)
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        modes_before = termios.tcgetattr(slave)
        err_read, err_write = os.pipe()
        pid_read, pid_write = os.pipe()
        gone_read, gone_write = os.pipe()
        leader = os.fork()
        if leader == 0:
            try:
                os.setsid()
                fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
                if os.fork() == 0:
                    os.setpgid(0, 0)
                    program = os.fork()
                    if program == 0:
                        # Started only once its parent has gone and left the group orphaned.
                        os.close(gone_write)
                        os.read(gone_read, 1)
                        os.chdir(self.dir)
                        os.dup2(slave, 0)
                        os.dup2(slave, 1)
                        os.dup2(err_write, 2)
                        os.execv(CALLVIEW, [CALLVIEW])
                    os.write(pid_write, str(program).encode())
                    os._exit(0)
                os.close(gone_write)
                os.close(err_write)
                # The session and its terminal stay until the test ends this process.
                time.sleep(60)
            finally:
                os._exit(0)
        for fd in (err_write, pid_write, gone_read, gone_write):
            os.close(fd)
        program = int(os.read(pid_read, 32))
        os.close(pid_read)
        try:
            status = None
            end = time.time() + 10
            while status is None and time.time() < end:
                try:
                    done, wait_status = os.waitpid(program, os.WNOHANG)
                except ChildProcessError:  # not handed to this process yet
                    done = 0
                if done:
                    status = wait_status
                time.sleep(0.02)
            self.assertIsNotNone(status, "the program did not end")
            with os.fdopen(err_read, "rb") as err:
                errors = err.read().decode()
            self.assertEqual(os.waitstatus_to_exitcode(status), 1)
            self.assertEqual(errors, "callview: cannot put the terminal into raw mode: Input/output error\n")
            self.assertEqual(termios.tcgetattr(slave), modes_before)
            os.set_blocking(master, False)
            try:
                drawn = os.read(master, 4096)
            except BlockingIOError:
                drawn = b""
            self.assertEqual(drawn, b"", "nothing is drawn")
        finally:
            os.kill(leader, signal.SIGKILL)
            os.waitpid(leader, 0)
            os.close(slave)

    def test_an_allocation_that_fails_gives_the_terminal_back_and_status_70(self):
        if sanitized():
            self.skipTest("the sanitizers' allocator cannot be replaced")
        err_read, err_write = os.pipe()
        env = dict(os.environ, LD_PRELOAD=ALLOC_FAILURE)
        session = self.start(stderr=err_write, env=env)
        os.close(err_write)
        session.type(b"\r")
        session.wait_for(b"Name of [CALLERS] file: ?")
        # Opening the log takes the block its records are read into.
        session.type(b"\r")
        status = session.wait()
        with os.fdopen(err_read, "rb") as err:
            errors = err.read().decode()
        self.assertEqual(os.waitstatus_to_exitcode(status), 70)
        self.assertEqual(errors, "callview: out of memory\n")
        self.assert_given_back(session)
        self.assertTrue(session.cursor_shown_at_end())

    def test_memory_running_out_anywhere_is_one_line_and_status_70(self):
        if sanitized():
            self.skipTest("the sanitizers' allocator cannot be replaced nor limited")
        # Each run as the command line and the keys give it, and its status when memory lasts.
        runs = [(["--list", "A", "CALLERS"], b"", 0), (["--list", "D", "--search", "KING", "CALLERS"], b"", 0),
                (["--stats", "CALLERS"], b"", 0), ([], b"\r\ra\r", 0)]
        for argv, keys, status in runs:
            with self.subTest("allocations of a quarter megabyte fail", argv=argv):
                done = subprocess.run([CALLVIEW] + argv, cwd=self.dir, input=keys, capture_output=True,
                                      timeout=60, env=dict(os.environ, LD_PRELOAD=ALLOC_FAILURE))
                self.assertEqual((done.returncode, done.stderr), (70, b"callview: out of memory\n"))
            # As under `ulimit -v N`, from too little to start the program up to enough: wherever
            # memory runs out, the program ends with its one line and status 70.
            outcomes = set()
            for kib in range(5000, 12000, 250):
                def limit(kib=kib):
                    resource.setrlimit(resource.RLIMIT_AS, (kib * 1024, kib * 1024))
                with self.subTest("ulimit -v %d" % kib, argv=argv):
                    done = subprocess.run([CALLVIEW] + argv, cwd=self.dir, input=keys, capture_output=True,
                                          timeout=60, preexec_fn=limit)
                    if done.returncode == 127 and not done.stderr.startswith(b"callview:"):
                        # The loader gave up (no room for the libraries or the first thread's
                        # TLS): the program never started.
                        continue
                    outcomes.add(done.returncode)
                    if done.returncode == 70:
                        self.assertEqual(done.stderr, b"callview: out of memory\n")
                    else:
                        self.assertEqual(done.returncode, status, done.stderr)
            self.assertIn(70, outcomes, argv)
            self.assertIn(status, outcomes, argv)

    def test_a_fault_on_a_reader_thread_gives_the_terminal_back_and_ends_by_its_signal(self):
        if sanitized():
            self.skipTest("the sanitizers take the faults for themselves")
        # A log large enough that threads read ahead of the scan of list A (more than 12 MiB).
        with open(SAMPLE, "rb") as f:
            sample = f.read()
        with open(os.path.join(self.dir, "CALLERS"), "wb") as f:
            f.write(sample * ((16 << 20) // len(sample) + 1))
        faults = {"SEGV": signal.SIGSEGV, "BUS": signal.SIGBUS, "FPE": signal.SIGFPE, "ILL": signal.SIGILL}
        for kind, signo in faults.items():
            with self.subTest(fault=kind):
                env = dict(os.environ, LD_PRELOAD=HELPER_FAULT, CALLVIEW_TEST_FAULT=kind)
                session = self.start(env=env)
                session.type(b"\r")
                session.wait_for(b"Name of [CALLERS] file: ?")
                session.type(b"\r")
                session.wait_for(b"Enter letter to do ==>")
                session.type(b"a\r")
                status = session.wait()
                self.assertTrue(os.WIFSIGNALED(status), status)
                self.assertEqual(os.WTERMSIG(status), signo)
                self.assert_given_back(session)
                self.assertTrue(session.cursor_shown_at_end())


if __name__ == "__main__":
    CALLVIEW = os.path.abspath(sys.argv[1])
    SAMPLE = os.path.abspath(sys.argv[2])
    ALLOC_FAILURE = os.path.abspath(sys.argv[3])
    HELPER_FAULT = os.path.abspath(sys.argv[4])
    unittest.main(argv=sys.argv[:1], verbosity=2)
