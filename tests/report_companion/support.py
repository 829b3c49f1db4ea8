"""Helpers shared by the irradsim-report tests."""

import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
SCRIPT = os.path.join(REPO, "tools", "irradsim-report")
FIXTURES = os.path.join(HERE, "fixtures")
sys.path.insert(0, os.path.dirname(HERE))
from python_common import TempDir as _TempDir  # noqa: E402


def fixture(name):
    """The bytes of a fixture report."""
    with open(os.path.join(FIXTURES, name), "rb") as f:
        return f.read()


def fixture_lines(name):
    """The lines of a fixture report, without their CR LF."""
    text = fixture(name).decode("ascii")
    assert text.endswith("\r\n")
    return text[:-2].split("\r\n")


def crlf(lines):
    return "".join(line + "\r\n" for line in lines).encode("ascii")


def run(*args, cwd=None):
    """Run irradsim-report with this interpreter; a CompletedProcess."""
    return subprocess.run([sys.executable, SCRIPT] + list(args), cwd=cwd,
                          stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, timeout=120)


class TempDir(_TempDir):
    def __init__(self, testcase):
        super().__init__(testcase, "irradsim-report-")
