#!/usr/bin/env python3
"""The page of --stats --format html, looked at in a real browser: headless Chromium, driven
through its DevTools protocol over a pipe. The page loads without console errors and without a
request for anything but itself; each chart has a bar for each figure of --format json, with
its number, as long as its share of the longest; the tables have the top tens; the text reads
on a light and on a dark scheme; at a phone's width nothing sticks out sideways. A screenshot of
the page at 1280x800 is saved as SCREENSHOT.

Usage: stats_page_test.py CALLVIEW MAKE_CALLERS CHROMIUM SCREENSHOT
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import base64

CALLVIEW = MAKE_CALLERS = CHROMIUM = SCREENSHOT = None


class Browser:
    """A headless Chromium and one page of it, spoken to as the DevTools protocol has it: JSON
    messages, each ended by a NUL, on the browser's descriptors 3 (in) and 4 (out)."""

    def __init__(self, profile):
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()

        # The pipes may stand at 3 and 4 themselves: each is moved out of the way first. The
        # descriptors are kept open since the child closes the others after this runs.
        def descriptors():
            reading, writing = os.dup(to_browser_r), os.dup(from_browser_w)
            os.dup2(reading, 3)
            os.dup2(writing, 4)

        args = [CHROMIUM, "--headless", "--disable-gpu", "--remote-debugging-pipe", "--no-first-run",
                "--user-data-dir=" + profile, "--hide-scrollbars", "about:blank"]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")
        self.process = subprocess.Popen(args, pass_fds=(3, 4), preexec_fn=descriptors,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.pending = b""
        self.next_id = 0
        self.events = []
        target = self.call("Target.createTarget", url="about:blank")["targetId"]
        self.session = self.call("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
        for domain in ("Page", "Runtime", "Log", "Network"):
            self.call(domain + ".enable", session=True)

    def message(self):
        while b"\0" not in self.pending:
            chunk = os.read(self.from_browser, 1 << 16)
            if not chunk:
                raise RuntimeError("the browser ended")
            self.pending += chunk
        text, self.pending = self.pending.split(b"\0", 1)
        return json.loads(text)

    def call(self, method, session=False, **params):
        self.next_id += 1
        request = {"id": self.next_id, "method": method, "params": params}
        if session:
            request["sessionId"] = self.session
        os.write(self.to_browser, json.dumps(request).encode() + b"\0")
        while True:
            answer = self.message()
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise RuntimeError("%s: %s" % (method, answer["error"]))
                return answer.get("result", {})
            self.events.append(answer)

    def wait_for(self, method):
        while True:
            event = self.message()
            self.events.append(event)
            if event.get("method") == method:
                return

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", session=True, expression=expression, returnByValue=True)
        if "exceptionDetails" in result:
            raise RuntimeError(result["exceptionDetails"])
        return result["result"]["value"]

    def size(self, width, height, mobile):
        self.call("Emulation.setDeviceMetricsOverride", session=True, width=width, height=height,
                  deviceScaleFactor=1, mobile=mobile)

    def close(self):
        try:
            self.call("Browser.close")
        except RuntimeError:
            pass
        self.process.wait(timeout=30)
        os.close(self.to_browser)
        os.close(self.from_browser)


# What the page shows, read from it: each chart's bars, each table's rows, the colours.
READ_PAGE = """JSON.stringify({
  charts: [...document.querySelectorAll('svg.chart')].map(svg => ({
    id: svg.id,
    bars: [...svg.querySelectorAll('rect.bar')].map(r => ({
      label: r.dataset.label, value: Number(r.dataset.value), width: r.getBoundingClientRect().width,
      track: r.previousElementSibling.getBoundingClientRect().width,
      number: r.closest('g').querySelectorAll('text')[1].textContent,
      shown: r.closest('g').querySelectorAll('text')[0].textContent }))})),
  tables: Object.fromEntries([...document.querySelectorAll('table')].map(t => [t.id,
    [...t.querySelectorAll('tbody tr')].map(row => [...row.cells].map(c => c.textContent))])),
  scripts: document.scripts.length,
  color: getComputedStyle(document.body).color,
  back: getComputedStyle(document.body).backgroundColor,
  barColor: getComputedStyle(document.querySelector('rect.bar')).fill,
  panel: getComputedStyle(document.querySelector('section')).backgroundColor,
  wide: document.documentElement.scrollWidth,
  window: window.innerWidth})"""


def luminance(css):
    channels = [int(v) / 255 for v in css[css.index("(") + 1:css.index(")")].split(",")[:3]]
    linear = [c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4 for c in channels]
    return 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2]


def contrast(a, b):
    high, low = sorted((luminance(a), luminance(b)), reverse=True)
    return (high + 0.05) / (low + 0.05)


class StatsPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="callview-page-")
        log = os.path.join(cls.dir, "CALLERS")
        subprocess.run([MAKE_CALLERS, "--records", "4000", "--seed", "11", log], check=True, capture_output=True)
        cls.page = os.path.join(cls.dir, "stats.html")
        env = dict(os.environ, LC_ALL="C.UTF-8")
        subprocess.run([CALLVIEW, "--stats", "--format", "html", "--output", cls.page, log], check=True, env=env)
        cls.figures = json.loads(subprocess.run([CALLVIEW, "--stats", "--format", "json", log], check=True,
                                                env=env, capture_output=True).stdout)
        cls.browser = Browser(os.path.join(cls.dir, "profile"))
        cls.browser.size(1280, 800, False)
        cls.url = "file://" + cls.page
        cls.browser.call("Page.navigate", session=True, url=cls.url)
        cls.browser.wait_for("Page.loadEventFired")
        cls.wide = json.loads(cls.browser.evaluate(READ_PAGE))
        shot = cls.browser.call("Page.captureScreenshot", session=True, format="png")
        with open(SCREENSHOT, "wb") as f:
            f.write(base64.b64decode(shot["data"]))
        cls.browser.call("Emulation.setEmulatedMedia", session=True,
                         features=[{"name": "prefers-color-scheme", "value": "dark"}])
        cls.dark = json.loads(cls.browser.evaluate(READ_PAGE))
        cls.browser.call("Emulation.setEmulatedMedia", session=True, features=[])
        cls.browser.size(390, 844, True)
        cls.phone = json.loads(cls.browser.evaluate(READ_PAGE))

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        shutil.rmtree(cls.dir)

    def test_the_page_loads_alone_and_quietly(self):
        methods = [e.get("method") for e in self.browser.events]
        requests = [e["params"]["request"]["url"] for e in self.browser.events
                    if e.get("method") == "Network.requestWillBeSent"]
        self.assertEqual(requests, [self.url])
        self.assertNotIn("Runtime.exceptionThrown", methods)
        self.assertNotIn("Runtime.consoleAPICalled", methods)
        errors = [e["params"]["entry"] for e in self.browser.events if e.get("method") == "Log.entryAdded"]
        self.assertEqual([e for e in errors if e["level"] in ("error", "warning")], [])
        self.assertEqual(self.wide["scripts"], 0)

    def test_each_chart_has_the_bars_of_the_figures(self):
        f = self.figures
        want = {
            "calls-per-month": [(m["month"], m["calls"]) for m in f["months"]],
            "minutes-per-month": [(m["month"], m["seconds_online"] // 60) for m in f["months"]],
            "calls-by-hour": [("%02d" % h, n) for h, n in enumerate(f["hours"])],
            "calls-by-weekday": list(zip(["Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday",
                                          "Sunday"], f["weekdays"])),
            "calls-by-speed": [(str(s["bps"]), s["calls"]) for s in f["speeds"]],
        }
        charts = {c["id"]: c["bars"] for c in self.wide["charts"]}
        self.assertEqual(sorted(charts), sorted(want))
        for chart, bins in want.items():
            with self.subTest(chart=chart):
                bars = charts[chart]
                self.assertEqual([(b["label"], b["value"]) for b in bars], bins)
                self.assertEqual([(b["shown"], int(b["number"])) for b in bars], bins)
                most = max(n for _, n in bins)
                for bar in bars:
                    self.assertAlmostEqual(bar["width"], bar["track"] * bar["value"] / most, delta=1.0)

    def test_the_tables_rank_the_callers_and_the_files(self):
        f = self.figures
        want = {
            "callers-most-calls": [(c["caller"], c["calls"]) for c in f["most_calls"]],
            "callers-most-time": [(c["caller"], c["seconds_online"] // 60) for c in f["most_time"]],
            "files-most-uploaded": [(e["file"], e["count"]) for e in f["most_uploaded"]],
            "files-most-downloaded": [(e["file"], e["count"]) for e in f["most_downloaded"]],
        }
        for table, rows in want.items():
            with self.subTest(table=table):
                self.assertEqual(len(rows), 10)
                shown = self.wide["tables"][table]
                self.assertEqual(shown, [[str(i + 1), name, str(n)] for i, (name, n) in enumerate(rows)])

    def test_text_reads_on_either_scheme(self):
        self.assertNotEqual(self.wide["back"], self.dark["back"])
        for scheme in (self.wide, self.dark):
            with self.subTest(back=scheme["back"]):
                self.assertGreaterEqual(contrast(scheme["color"], scheme["back"]), 7)
                self.assertGreaterEqual(contrast(scheme["color"], scheme["panel"]), 7)
                self.assertGreaterEqual(contrast(scheme["barColor"], scheme["panel"]), 3)

    def test_a_phone_width_needs_no_sideways_scroll(self):
        self.assertEqual(self.phone["window"], 390)
        self.assertLessEqual(self.phone["wide"], 390)
        for chart in self.phone["charts"]:
            for bar in chart["bars"]:
                self.assertGreater(bar["track"], 100)


if __name__ == "__main__":
    CALLVIEW, MAKE_CALLERS, CHROMIUM, SCREENSHOT = (os.path.abspath(a) for a in sys.argv[1:5])
    unittest.main(argv=sys.argv[:1], verbosity=2)
