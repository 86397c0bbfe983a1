#!/usr/bin/env python3
"""The shell completions as a user meets them: bash and zsh in a tmux window, with the script
loaded as the packages load it, a line typed and Tab pressed; and both scripts against --help,
so that an option, a format or a listing added to the program is never missing from them.

Usage: completion_test.py CALLVIEW COMPLETIONS_DIR
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_window import TmuxWindow  # noqa: E402

CALLVIEW = None
COMPLETIONS = None


def usage():
    return subprocess.run([CALLVIEW, "--help"], capture_output=True, text=True, check=True).stdout


def listings_of_help():
    """The letters of --list and what --help says each lists, from its two columns."""
    text = usage()
    block = text[text.index("  --list LETTER"):text.index("  --search TEXT")].splitlines()[1:]
    columns = [entry for line in block for entry in re.split(r"\s{2,}", line.strip()) if entry]
    return dict(entry.split(" ", 1) for entry in columns)


def formats_of_help():
    return re.search(r"--format ([a-z|]+)\]", usage()).group(1).split("|")


def read(name):
    with open(os.path.join(COMPLETIONS, name), encoding="utf-8") as f:
        return f.read()


class AgainstTheHelp(unittest.TestCase):
    def test_every_option_format_and_listing_is_completed(self):
        help_text = usage()
        options = set(re.findall(r"(?<![\w-])--[a-z][a-z-]+", help_text))
        self.assertIn("--list", options)
        letters = listings_of_help()
        self.assertEqual(sorted(letters), list("ABCDEFGHIJ"))
        for script in ("callview.bash", "_callview"):
            text = read(script)
            with self.subTest(script=script):
                for option in options:
                    self.assertRegex(text, r"(?<![\w-])" + re.escape(option) + r"(?![\w-])",
                                     f"--help names {option}: complete it in completions/{script}")
                for form in formats_of_help():
                    self.assertRegex(text, r"\b" + form + r"\b",
                                     f"--help names the format {form}: complete it in completions/{script}")
        zsh = read("_callview")
        for letter, what in letters.items():
            self.assertRegex(zsh, re.compile(r"^ *['\"]%s:%s['\"]$" % (letter, re.escape(what)), re.M))


class InTheShell(unittest.TestCase):
    """A line typed at a prompt and Tab pressed, and what the window shows then."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="callview-completion-")
        for name in ("CALLERS", "CALLERS.1.gz", "CALLERS.2.gz", "notes.txt"):
            open(os.path.join(self.dir, name), "wb").close()
        self.window = None

    def tearDown(self):
        if self.window:
            self.window.close()
        shutil.rmtree(self.dir)

    def shell(self, command, setup):
        # No history file: a shell that writes one as its window closes races the clean-up.
        env = "env -i HOME=%s HISTFILE=/dev/null TERM=xterm PATH=/usr/bin:/bin " % self.dir
        self.window = TmuxWindow(self.dir, env + command, name="callview-completion")
        self.window.text(setup + "; PS1='READY> '\n")
        self.window.wait_for("READY>", timeout=30)

    def complete(self, line, want, tabs=1):
        """Types `line` at a fresh prompt, presses Tab `tabs` times, and returns the rows once
        `want` shows."""
        self.wait_for_an_empty_line()
        self.window.text("clear\n")
        self.wait_until(lambda rows: rows[0].rstrip() == "READY>" and not any(r.strip() for r in rows[1:]))
        self.window.text(line)
        self.window.wait_for("READY> " + line.rstrip(), timeout=30)
        for _ in range(tabs):
            self.window.keys("Tab")
        rows = self.window.wait_for(want, timeout=30)
        self.window.keys("C-c")
        return rows

    def wait_for_an_empty_line(self):
        """Until the prompt's line is empty. A Ctrl+C that comes while the shell prints a list of
        choices can be lost (the line is then drawn again as it was), so it is sent again."""
        for _ in range(30):
            end = time.time() + 1
            while time.time() < end:
                rows = [r.rstrip() for r in self.window.rows() if r.strip()]
                if rows and rows[-1] == "READY>":
                    return
                time.sleep(0.05)
            self.window.keys("C-c")
        raise AssertionError("the line never emptied; screen:\n" + "\n".join(self.window.rows()))

    def wait_until(self, ready, timeout=30):
        end = time.time() + timeout
        while time.time() < end:
            if ready(self.window.rows()):
                return
            time.sleep(0.05)
        raise AssertionError("the shell never got ready; screen:\n" + "\n".join(self.window.rows()))

    def test_bash(self):
        if not shutil.which("bash"):
            self.skipTest("no bash")
        self.shell("bash --norc --noprofile", "source %s/callview.bash" % COMPLETIONS)
        rows = self.complete("callview --list ", "A  B  C  D  E  F  G  H  I  J", tabs=2)
        self.assertTrue(any(r.startswith("READY> callview --list") for r in rows))
        self.complete("callview --list h", "READY> callview --list H")
        self.complete("callview --format=", "csv", tabs=2)
        self.complete("callview --format=j", "READY> callview --format=json")
        self.complete("callview --ma", "READY> callview --max-count")
        rows = self.complete("callview --list H CALLERS.", "CALLERS.1.gz", tabs=2)
        self.assertTrue(any("CALLERS.2.gz" in r for r in rows))
        self.assertFalse(any("notes.txt" in r for r in rows))
        self.complete("callview no", "READY> callview notes.txt")

    def test_zsh(self):
        if not shutil.which("zsh"):
            self.skipTest("no zsh (test.sh installs it)")
        self.shell("zsh -f", "fpath=(%s $fpath); autoload -U compinit; compinit -u -D; "
                   "zstyle ':completion:*:descriptions' format '%%d'" % COMPLETIONS)
        rows = self.complete("callview --list ", "J  -- all killed messages")
        letters = listings_of_help()
        for letter, what in letters.items():
            self.assertTrue(any(re.match(r"%s +-- %s$" % (letter, re.escape(what)), r.rstrip()) for r in rows),
                            (letter, rows))
        rows = self.complete("callview --format ", "sqlite")
        for form in formats_of_help():
            self.assertTrue(any(r.startswith(form + " ") for r in rows), (form, rows))
        rows = self.complete("callview --", "--version")
        for option in ("--list", "--search", "--format", "--since", "--until", "--max-count", "--output", "--help"):
            self.assertTrue(any(r.startswith(option + " ") for r in rows), (option, rows))
        self.complete("callview --list H CALLERS.1", "READY> callview --list H CALLERS.1.gz")


if __name__ == "__main__":
    CALLVIEW, COMPLETIONS = sys.argv[1], os.path.abspath(sys.argv[2])
    unittest.main(argv=sys.argv[:1], verbosity=2)
