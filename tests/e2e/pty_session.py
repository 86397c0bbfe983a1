"""The real binary started on a pseudo-terminal of our own as a shell starts a job: a session and
process group of its own, the pty its controlling terminal and, unless told otherwise, its
standard input, output and error. The test side keeps the pty's program end open too, so the
terminal modes can be read before the program starts and after it ends."""
import fcntl
import os
import resource
import select
import signal
import termios
import time


class PtySession:
    def __init__(self, argv, cwd, stdout=None, stderr=None, env=None):
        self.master, self.slave = os.openpty()
        os.set_blocking(self.master, False)
        self.modes_before = termios.tcgetattr(self.slave)
        self.output = b""
        self.pid = os.fork()
        if self.pid == 0:
            try:
                os.close(self.master)
                os.setsid()
                fcntl.ioctl(self.slave, termios.TIOCSCTTY, 0)
                os.dup2(self.slave, 0)
                os.dup2(stdout if stdout is not None else self.slave, 1)
                os.dup2(stderr if stderr is not None else self.slave, 2)
                os.chdir(cwd)
                # No core files from the signals that dump one.
                resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
                for s in (signal.SIGPIPE, signal.SIGINT, signal.SIGQUIT, signal.SIGXFSZ):
                    signal.signal(s, signal.SIG_DFL)
                os.execve(argv[0], argv, env if env is not None else os.environ)
            finally:
                os._exit(127)
        self.status = None

    def read(self, timeout=0.05):
        ready, _, _ = select.select([self.master], [], [], timeout)
        if ready:
            try:
                self.output += os.read(self.master, 65536)
            except OSError:
                pass

    def wait_for(self, what, timeout=10.0):
        end = time.time() + timeout
        while what not in self.output:
            if time.time() > end:
                raise AssertionError(f"{what!r} never came; output ends {self.output[-300:]!r}")
            self.read()

    def type(self, data):
        os.write(self.master, data)

    def wait(self, timeout=10.0):
        """The wait status once the program has ended; the output read until then."""
        end = time.time() + timeout
        while time.time() < end:
            self.read(0.02)
            done, status = os.waitpid(self.pid, os.WNOHANG)
            if done:
                self.status = status
                self.read(0.05)
                return status
        os.kill(self.pid, signal.SIGKILL)
        os.waitpid(self.pid, 0)
        raise AssertionError(f"the program did not end; output ends {self.output[-300:]!r}")

    def modes_now(self):
        return termios.tcgetattr(self.slave)

    def cursor_shown_at_end(self):
        return self.output.rfind(b"\x1b[?25h") > self.output.rfind(b"\x1b[?25l")

    def close(self):
        """Ends the program if it still runs; harmless when repeated."""
        if self.master < 0:
            return
        if self.status is None:
            try:
                os.kill(self.pid, signal.SIGKILL)
                os.waitpid(self.pid, 0)
            except OSError:
                pass
        os.close(self.master)
        os.close(self.slave)
        self.master = self.slave = -1


def screen_rows(output):
    """The 25 rows that the bytes the program drew leave on an 80x25 terminal, trailing blanks
    cut: text, cursor addressing, erase to the end of the row and clearing, all the program sends."""
    rows = [[" "] * 80 for _ in range(25)]
    row, col = 0, 0
    text = output.decode("utf-8", errors="replace")
    i = 0
    while i < len(text):
        ch = text[i]
        if ch == "\x1b" and text[i + 1:i + 2] == "[":
            j = i + 2
            while j < len(text) and not ("@" <= text[j] <= "~"):
                j += 1
            params, final = text[i + 2:j], text[j:j + 1]
            if final == "H":
                parts = params.split(";") if params else ["1", "1"]
                row, col = int(parts[0]) - 1, int(parts[1]) - 1
            elif final == "J" and params == "2":
                rows = [[" "] * 80 for _ in range(25)]
            elif final == "K":
                rows[row][col:] = [" "] * (80 - col)
            i = j + 1
            continue
        if ch == "\r":
            col = 0
        elif ch == "\n":
            row = min(row + 1, 24)
        elif ch >= " ":
            if col < 80:
                rows[row][col] = ch
            col += 1
        i += 1
    return ["".join(r).rstrip() for r in rows]
