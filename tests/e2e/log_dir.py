"""A test whose every case runs in a fresh directory holding a copy of the sample log as CALLERS."""
import os
import shutil
import tempfile
import unittest


class LogDirTest(unittest.TestCase):
    SAMPLE = None  # the path of the sample log, set by the test's main

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="callview-test-")
        shutil.copy(self.SAMPLE, os.path.join(self.dir, "CALLERS"))

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)
