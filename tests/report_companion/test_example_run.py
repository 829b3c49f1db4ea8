"""The bundled example: irradsim on it, then both commands
on its report.

Needs the built program: set IRRADSIM_BIN to its path (the test is skipped
otherwise).  IRRADSIM_EXAMPLE_DIR names the folder with the example's
IRRADSIM_TAPE1.txt and IRRADSIM_TAPE2.txt (default: examples/ of the
repository).
"""

import csv
import os
import shutil
import subprocess
import unittest

from support import REPO, TempDir, run

BINARY = os.environ.get("IRRADSIM_BIN")
EXAMPLE = os.environ.get("IRRADSIM_EXAMPLE_DIR",
                         os.path.join(REPO, "examples"))
INPUTS = ("IRRADSIM_TAPE1.txt", "IRRADSIM_TAPE2.txt")


@unittest.skipUnless(BINARY, "IRRADSIM_BIN is not set")
class ExampleRun(unittest.TestCase):

    def setUp(self):
        for name in INPUTS:
            if not os.path.isfile(os.path.join(EXAMPLE, name)):
                self.skipTest("no %s in %s" % (name, EXAMPLE))
        self.tmp = TempDir(self)
        for name in INPUTS:
            shutil.copy(os.path.join(EXAMPLE, name), self.tmp.path)
        done = subprocess.run([os.path.abspath(BINARY)], cwd=self.tmp.path,
                              input=b"\n", capture_output=True, timeout=300)
        self.assertEqual(done.returncode, 0, done.stdout)
        self.report = self.tmp.join("IRRADSIM_OUTPUT.txt")

    def test_csv_has_a_row_per_spectral_line(self):
        result = run("csv", cwd=self.tmp.path)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(self.tmp.join("IRRADSIM_OUTPUT.csv"), newline="") as f:
            rows = list(csv.DictReader(f))
        # Count the spectral lines of the report independently: the
        # non-empty lines after each air-mass line.
        with open(self.report, "rb") as f:
            lines = f.read().decode("ascii").split("\r\n")
        spectral, inside = 0, False
        for line in lines:
            if line.startswith("  AM    ="):
                inside = True
            elif line.startswith("  Z    ="):
                inside = False
            elif inside and line:
                spectral += 1
        self.assertEqual(len(rows), spectral)
        self.assertGreater(len(rows), 0)

    def test_plot_writes_the_png(self):
        result = run("plot", cwd=self.tmp.path)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(self.tmp.join("IRRADSIM_OUTPUT.png"), "rb") as f:
            self.assertEqual(f.read(4), b"\x89PNG")


if __name__ == "__main__":
    unittest.main()
