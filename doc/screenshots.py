#!/usr/bin/env python3
"""Makes the pictures of the README from a real run of callview in tmux.

    python3 doc/screenshots.py [--binary build/callview] [--log examples/CALLERS] [--check]

Starts the built program in an 80x25 tmux window of a tmux server of its own, on a copy of
the sample log, answers the start-up questions the way a user does, and captures the screen
twice: the menu (doc/menu.svg) and the first page of the uploads listing, letter B
(doc/listing.svg). Each capture is `tmux capture-pane -p -e`, the cells with their colours
and attributes, and is drawn cell by cell into an SVG, with the cursor where tmux shows it.
Headless Chromium takes the picture of the page of `--stats --format html` of the same log at
1280x800 (doc/stats.png), which notes the SHA-256 of the page it shows in a text chunk.
Nothing in the output depends on the time or the machine, so running the script again after
a change of the program shows the change and nothing else.

With --check the pictures are made in a temporary directory and compared with the ones in
doc/; the status is 1 when they differ, so a test can tell that the README is out of date. The
picture of the page is checked through the page it shows: the page the program makes now must
be the one doc/stats.png notes. Needs tmux and Python 3, and Chromium to write the picture of
the page.
"""

import argparse
import hashlib
import html
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
COLS, ROWS = 80, 25

# The picture: a terminal window in a dark theme.
CELL_W, CELL_H = 9, 18  # pixels of one character cell
PAD, TITLE_H = 12, 26
FONT = "'DejaVu Sans Mono', 'Menlo', 'Consolas', 'Liberation Mono', monospace"
FONT_SIZE = 15
BACKGROUND = "#1e1e1e"
FOREGROUND = "#d0d0d0"
CURSOR = "#d0d0d0"
# The 16 colours of SGR 30-37 and 90-97 (and 40-47, 100-107), in the VGA palette.
PALETTE = [
    "#000000", "#aa0000", "#00aa00", "#aa5500", "#0000aa", "#aa00aa", "#00aaaa", "#aaaaaa",
    "#555555", "#ff5555", "#55ff55", "#ffff55", "#5555ff", "#ff55ff", "#55ffff", "#ffffff",
]


def color_256(n):
    if n < 16:
        return PALETTE[n]
    if n < 232:
        n -= 16
        steps = [0, 95, 135, 175, 215, 255]
        return "#%02x%02x%02x" % (steps[n // 36], steps[(n // 6) % 6], steps[n % 6])
    level = 8 + (n - 232) * 10
    return "#%02x%02x%02x" % (level, level, level)


class Style:
    """The attributes of one cell that the picture shows."""

    __slots__ = ("fg", "bg", "bold", "reverse", "underline")

    def __init__(self):
        self.fg = None
        self.bg = None
        self.bold = False
        self.reverse = False
        self.underline = False

    def copy(self):
        s = Style()
        s.fg, s.bg, s.bold, s.reverse, s.underline = (self.fg, self.bg, self.bold, self.reverse,
                                                       self.underline)
        return s

    def key(self):
        return (self.fg, self.bg, self.bold, self.reverse, self.underline)

    def colors(self):
        fg, bg = self.fg or FOREGROUND, self.bg or BACKGROUND
        return (bg, fg) if self.reverse else (fg, bg)

    def apply(self, params):
        codes = [int(p) if p else 0 for p in params.split(";")] if params else [0]
        i = 0
        while i < len(codes):
            c = codes[i]
            if c == 0:
                self.__init__()
            elif c == 1:
                self.bold = True
            elif c == 4:
                self.underline = True
            elif c == 7:
                self.reverse = True
            elif c == 22:
                self.bold = False
            elif c == 24:
                self.underline = False
            elif c == 27:
                self.reverse = False
            elif 30 <= c <= 37:
                self.fg = PALETTE[c - 30]
            elif 40 <= c <= 47:
                self.bg = PALETTE[c - 40]
            elif 90 <= c <= 97:
                self.fg = PALETTE[c - 90 + 8]
            elif 100 <= c <= 107:
                self.bg = PALETTE[c - 100 + 8]
            elif c == 39:
                self.fg = None
            elif c == 49:
                self.bg = None
            elif c in (38, 48) and i + 1 < len(codes):
                if codes[i + 1] == 5 and i + 2 < len(codes):
                    value = color_256(codes[i + 2])
                    i += 2
                elif codes[i + 1] == 2 and i + 4 < len(codes):
                    value = "#%02x%02x%02x" % tuple(codes[i + 2:i + 5])
                    i += 4
                else:
                    value = None
                if c == 38:
                    self.fg = value
                else:
                    self.bg = value
            i += 1


SGR = re.compile(r"\x1b\[([0-9;]*)m")


def parse_capture(text):
    """The rows of `capture-pane -p -e` as ROWS lists of COLS (character, Style) cells."""
    lines = text.split("\n")[:ROWS]
    lines += [""] * (ROWS - len(lines))
    style = Style()
    grid = []
    for line in lines:
        row = []
        pos = 0
        for m in SGR.finditer(line):
            row += [(ch, style.copy()) for ch in line[pos:m.start()]]
            style.apply(m.group(1))
            pos = m.end()
        row += [(ch, style.copy()) for ch in line[pos:]]
        row = [(ch, s) for ch, s in row if ch != "\x1b"][:COLS]
        row += [(" ", style.copy() if style.bg else Style())] * (COLS - len(row))
        grid.append(row)
    return grid


def render_svg(grid, cursor, title):
    width = 2 * PAD + COLS * CELL_W
    height = TITLE_H + 2 * PAD + ROWS * CELL_H
    out = [
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
        f'viewBox="0 0 {width} {height}" role="img" aria-label="{html.escape(title)}">',
        f"<title>{html.escape(title)}</title>",
        f'<rect width="{width}" height="{height}" rx="8" fill="{BACKGROUND}"/>',
        f'<rect width="{width}" height="{TITLE_H}" rx="8" fill="#3a3a3a"/>',
        f'<rect y="{TITLE_H - 8}" width="{width}" height="8" fill="#3a3a3a"/>',
    ]
    for i, dot in enumerate(("#ff5f56", "#ffbd2e", "#27c93f")):
        out.append(f'<circle cx="{PAD + 6 + i * 20}" cy="{TITLE_H // 2}" r="6" fill="{dot}"/>')
    out.append(f'<text x="{width // 2}" y="{TITLE_H // 2 + 5}" fill="#c0c0c0" font-size="13" '
               f'font-family="sans-serif" text-anchor="middle">{html.escape(title)}</text>')
    top = TITLE_H + PAD

    # Backgrounds first, one rectangle per run of cells of the same colour.
    for r, row in enumerate(grid):
        c = 0
        while c < COLS:
            bg = row[c][1].colors()[1]
            end = c
            while end < COLS and row[end][1].colors()[1] == bg:
                end += 1
            if bg != BACKGROUND:
                out.append(f'<rect x="{PAD + c * CELL_W}" y="{top + r * CELL_H}" '
                           f'width="{(end - c) * CELL_W}" height="{CELL_H}" fill="{bg}"/>')
            c = end
    cr, cc = cursor if cursor else (None, None)
    if cursor:
        out.append(f'<rect x="{PAD + cc * CELL_W}" y="{top + cr * CELL_H}" width="{CELL_W}" '
                   f'height="{CELL_H}" fill="{CURSOR}"/>')

    # Text, one element per run of cells of the same style; textLength keeps every run on
    # its columns whatever the width of the font that draws it.
    out.append(f'<g font-family="{FONT}" font-size="{FONT_SIZE}" xml:space="preserve">')
    for r, row in enumerate(grid):
        y = top + r * CELL_H + CELL_H - 5
        c = 0
        while c < COLS:
            key = row[c][1].key()
            end = c
            while end < COLS and row[end][1].key() == key and (r, end) != (cr, cc):
                end += 1
            if end == c:  # the cell under the cursor, drawn alone in the background colour
                end = c + 1
            text = "".join(ch for ch, _ in row[c:end])
            if text.strip():
                style = row[c][1]
                fg = BACKGROUND if (r, c) == (cr, cc) else style.colors()[0]
                attrs = f' fill="{fg}"'
                if style.bold:
                    attrs += ' font-weight="bold"'
                if style.underline:
                    attrs += ' text-decoration="underline"'
                # Blanks at either end of a run are left out: they draw nothing.
                first = c + len(text) - len(text.lstrip(" "))
                text = text.strip(" ")
                out.append(f'<text x="{PAD + first * CELL_W}" y="{y}" textLength="{len(text) * CELL_W}" '
                           f'lengthAdjust="spacingAndGlyphs"{attrs}>{html.escape(text)}</text>')
            c = end
    out.append("</g>")
    out.append("</svg>")
    return "\n".join(out) + "\n"


class Tmux:
    """A tmux server of our own with one 80x25 window running one command."""

    def __init__(self, workdir, command):
        self.socket = f"callview-doc-{os.getpid()}"
        self.env = dict(os.environ, LC_ALL="C.UTF-8", LANG="C.UTF-8")
        self.env.pop("TMUX", None)
        self.run("new-session", "-d", "-x", str(COLS), "-y", str(ROWS), "-s", "doc", "-c", workdir,
                 f"/bin/sh -c '{command}; sleep 30'")

    def run(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", *args], check=True,
                              capture_output=True, text=True, env=self.env).stdout

    def keys(self, *keys):
        self.run("send-keys", "-t", "doc", *keys)

    def text(self, text):
        self.run("send-keys", "-t", "doc", "-l", text)

    def capture(self):
        return self.run("capture-pane", "-p", "-e", "-N", "-t", "doc")

    def cursor(self):
        x, y, shown = self.run("display-message", "-p", "-t", "doc",
                               "#{cursor_x} #{cursor_y} #{cursor_flag}").split()
        return (int(y), int(x)) if shown == "1" else None

    def wait_for(self, what, timeout=10.0):
        """Waits until `what` is on the screen and the screen has stopped changing."""
        end = time.time() + timeout
        last = None
        while time.time() < end:
            screen = (self.capture(), self.cursor())
            if what in screen[0] and screen == last:
                return screen
            last = screen
            time.sleep(0.15)
        raise SystemExit(f"screenshots.py: {what!r} never appeared on the screen:\n{self.capture()}")

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True, env=self.env)


def make_pictures(binary, log, out_dir):
    if not shutil.which("tmux"):
        raise SystemExit("screenshots.py: needs tmux (apt-get install tmux)")
    if not os.access(binary, os.X_OK):
        raise SystemExit(f"screenshots.py: {binary} not found; build first: cmake --build build")
    workdir = tempfile.mkdtemp(prefix="callview-doc-")
    shutil.copy(log, os.path.join(workdir, "CALLERS"))
    term = Tmux(workdir, binary)
    try:
        term.wait_for("CALLERS file is on drive:path [D:]?")
        term.keys("Enter")
        term.wait_for("Name of [CALLERS] file: ?")
        term.keys("Enter")
        screen = term.wait_for("Enter letter to do ==>")
        write(out_dir, "menu.svg", screen, "callview: the menu")
        term.text("b")
        term.keys("Enter")
        screen = term.wait_for("--more--[y]/n?")
        write(out_dir, "listing.svg", screen, "callview: B, all uploads under their calls")
        term.text("n")
        term.keys("Enter")
        term.wait_for("That's all. Enter to continue.")
        term.keys("Enter")
        term.wait_for("Enter letter to do ==>")
        term.text("x")
        term.keys("Enter")
    finally:
        term.close()
        shutil.rmtree(workdir, ignore_errors=True)


PAGE_KEY = b"callview-page-sha256"


def page_noted(picture):
    """The SHA-256 that a picture of the page notes; None for none."""
    with open(picture, "rb") as f:
        data = f.read()
    at = 8
    while at + 8 <= len(data):
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + size]
        if kind == b"tEXt" and body.startswith(PAGE_KEY + b"\0"):
            return body[len(PAGE_KEY) + 1:].decode()
        at += 12 + size
    return None


def write_page(binary, log, out_dir, picture):
    """The SHA-256 of the page of the figures of the log; with `picture`, its screenshot by
    Chromium as stats.png, which notes it."""
    with tempfile.TemporaryDirectory() as profile:
        page = os.path.join(profile, "stats.html")
        subprocess.run([binary, "--stats", "--format", "html", "--output", page, log], check=True,
                       env=dict(os.environ, LC_ALL="C.UTF-8"))
        with open(page, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        if picture:
            shot = os.path.abspath(os.path.join(out_dir, "stats.png"))
            take_picture(page, shot, os.path.join(profile, "profile"))
            with open(shot, "rb") as f:
                data = f.read()
            # A text chunk right after the header chunk (8 bytes of signature, 25 of IHDR).
            body = PAGE_KEY + b"\0" + digest.encode()
            chunk = struct.pack(">I", len(body)) + b"tEXt" + body + struct.pack(">I", zlib.crc32(b"tEXt" + body))
            with open(shot, "wb") as f:
                f.write(data[:33] + chunk + data[33:])
    return digest


def take_picture(page, shot, profile):
    chromium = shutil.which("chromium")
    if not chromium:
        raise SystemExit("screenshots.py: needs chromium for doc/stats.png (apt-get install chromium)")
    args = [chromium, "--headless", "--disable-gpu", "--hide-scrollbars", "--no-first-run",
            "--user-data-dir=" + profile, "--window-size=1280,800", "--screenshot=" + shot, "file://" + page]
    if os.geteuid() == 0:
        args.insert(1, "--no-sandbox")
    subprocess.run(args, check=True, capture_output=True, timeout=120)


def write(out_dir, name, screen, title):
    capture, cursor = screen
    with open(os.path.join(out_dir, name), "w", encoding="utf-8") as f:
        f.write(render_svg(parse_capture(capture), cursor, title))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--binary", default=os.path.join(ROOT, "build", "callview"))
    parser.add_argument("--log", default=os.path.join(ROOT, "examples", "CALLERS"))
    parser.add_argument("--out", default=os.path.join(ROOT, "doc"))
    parser.add_argument("--check", action="store_true",
                        help="compare fresh pictures with the ones in --out instead of writing")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    if not args.check:
        make_pictures(binary, os.path.abspath(args.log), args.out)
        write_page(binary, os.path.abspath(args.log), os.path.abspath(args.out), True)
        print(f"screenshots.py: wrote {args.out}/menu.svg, listing.svg and stats.png")
        return 0
    with tempfile.TemporaryDirectory() as fresh:
        make_pictures(binary, os.path.abspath(args.log), fresh)
        shot = os.path.join(args.out, "stats.png")
        noted = page_noted(shot) if os.path.exists(shot) else None
        stale = [] if write_page(binary, os.path.abspath(args.log), fresh, False) == noted else ["stats.png"]
        for name in ("menu.svg", "listing.svg"):
            old = os.path.join(args.out, name)
            with open(os.path.join(fresh, name), encoding="utf-8") as f:
                new_text = f.read()
            if not os.path.exists(old) or open(old, encoding="utf-8").read() != new_text:
                stale.append(name)
        if stale:
            print("screenshots.py: out of date: " + ", ".join(stale) +
                  " (run python3 doc/screenshots.py)", file=sys.stderr)
            return 1
    print("screenshots.py: the pictures match the program")
    return 0


if __name__ == "__main__":
    sys.exit(main())
