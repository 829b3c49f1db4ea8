"""What the Python tools' tests share: the repository's paths, the
program under test, temporary directories, a case file and running a
command."""

import os
import subprocess
import sys
import tempfile

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(REPO, "python"))
BATCH = os.path.join(REPO, "tools", "irradsim-batch")
REPORT = os.path.join(REPO, "tools", "irradsim-report")
EXAMPLES = os.path.join(REPO, "examples")
BINARY = os.environ.get("IRRADSIM_BIN")


class TempDir:
    """A temporary directory that the test removes afterwards."""

    def __init__(self, testcase, prefix="irradsim-test-"):
        self._dir = tempfile.TemporaryDirectory(prefix=prefix)
        testcase.addCleanup(self._dir.cleanup)
        self.path = self._dir.name

    def join(self, *parts):
        return os.path.join(self.path, *parts)

    def write(self, name, data):
        """Writes bytes or text to the file `name`; its path."""
        path = self.join(name)
        mode = "wb" if isinstance(data, bytes) else "w"
        with open(path, mode) as f:
            f.write(data)
        return path

    def read(self, name):
        with open(self.join(name), "rb") as f:
            return f.read()

    def listing(self):
        return sorted(os.listdir(self.path))


def run_command(command, *args, cwd=None, env=None):
    """Run one of the commands as a script (its own #! line); a
    CompletedProcess with text output."""
    return subprocess.run([command] + list(args), cwd=cwd, env=env,
                          stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, timeout=300)


# A small case: a tilted plane in the Colorado foothills, a table named
# table.txt beside the case file, five times on the June solstice.
CASE = """\
[site]
latitude = 39.74
longitude = -105.18
elevation = 1829
[surface]
kind = "tilted"
tilt = 40
azimuth = 180
[atmosphere]
tau5 = 0.12
alpha = 1.14
ozone = 0.31
water = 1.4
[reflectance]
points = [[0.3, 0.08], [0.7, 0.10], [0.8, 0.30], [1.3, 0.30], [2.5, 0.10], [4.0, 0.05]]
[spectrum]
table = "table.txt"
[times]
start = "2026-06-21T10:00:00Z"
end = "2026-06-21T22:00:00Z"
step = "3h"
"""


def example(name):
    with open(os.path.join(EXAMPLES, name), "rb") as f:
        return f.read()


PARAMETERS = example("IRRADSIM_TAPE1.txt")
TABLE = example("IRRADSIM_TAPE2.txt")


def crlf(*lines):
    """The bytes of CR LF lines."""
    return b"".join((line.encode() if isinstance(line, str) else line)
                    + b"\r\n" for line in lines)


def replace_line(data, number, text):
    """`data` (CR LF lines) with line `number` (from 1) replaced."""
    lines = data.split(b"\r\n")
    lines[number - 1] = text.encode() if isinstance(text, str) else text
    return b"\r\n".join(lines)


class RunDir(TempDir):
    """A temporary run directory, removed after the test."""

    def __init__(self, testcase, files=None):
        super().__init__(testcase, "irradsim-tools-")
        for name, data in (files or {}).items():
            self.write(name, data)

    def run_program(self):
        """Run the program here (its catalogue found beside it on PATH):
        (exit status, standard output as text)."""
        env = dict(os.environ, PATH=os.path.dirname(BINARY) + os.pathsep
                   + os.environ.get("PATH", ""))
        result = subprocess.run([BINARY], cwd=self.path, env=env,
                                stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=60)
        return result.returncode, result.stdout.decode("ascii", "replace")




def first_records(records, table=None):
    """The first `records` lines of a table (the bundled one by default)."""
    lines = (table or TABLE).split(b"\r\n")[:records]
    return b"".join(line + b"\r\n" for line in lines)


def small_table(tmp, records=20, name="table.txt"):
    """The first `records` lines of the bundled table, in `tmp`."""
    with open(os.path.join(EXAMPLES, "IRRADSIM_TAPE2.txt"), "rb") as f:
        lines = f.read().split(b"\r\n")[:records]
    return tmp.write(name, b"".join(line + b"\r\n" for line in lines))
