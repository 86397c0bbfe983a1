"""An 80x25 window of a tmux server of our own, for tests of the real binary in a terminal."""
import itertools
import os
import subprocess
import time

_windows = itertools.count()


class TmuxWindow:
    """One tmux server with one window running `command` in `workdir`."""

    def __init__(self, workdir, command, name="callview-test"):
        # A name never used before: id() comes back for a later window once this one is gone,
        # and its server may still be on its way out.
        self.socket = f"{name}-{os.getpid()}-{next(_windows)}"
        self.tmux("new-session", "-d", "-x", "80", "-y", "25", "-s", "t", "-c", workdir, command)
        # The window keeps the size it is given, whatever client looks at it.
        self.tmux("set-option", "-g", "window-size", "manual")

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", *args],
                              check=True, capture_output=True, text=True).stdout

    def keys(self, *keys):
        """Keys by tmux name (Enter, Escape, C-c, Left...) or as plain characters."""
        self.tmux("send-keys", "-t", "t", *keys)

    def text(self, text):
        """Characters typed as they are."""
        self.tmux("send-keys", "-t", "t", "-l", text)

    def rows(self):
        return self.tmux("capture-pane", "-p", "-t", "t").split("\n")[:25]

    def cursor_visible(self):
        return self.tmux("display-message", "-p", "-t", "t", "#{cursor_flag}").strip() == "1"

    def tty(self):
        return self.tmux("display-message", "-p", "-t", "t", "#{pane_tty}").strip()

    def resize(self, cols, rows):
        self.tmux("resize-window", "-t", "t", "-x", str(cols), "-y", str(rows))

    def wait_for(self, what, timeout=10.0):
        """The rows once some row holds `what`."""
        end = time.time() + timeout
        while time.time() < end:
            rows = self.rows()
            if any(what in r for r in rows):
                return rows
            time.sleep(0.05)
        raise AssertionError(f"{what!r} never appeared; screen:\n" + "\n".join(self.rows()))

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)
