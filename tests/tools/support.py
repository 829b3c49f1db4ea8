"""Helpers shared by the tests of check, integrate and table: paths, the
program, temporary run directories."""

import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from python_common import (BATCH, BINARY, CASE, EXAMPLES, REPO,  # noqa: E402,F401
                           REPORT, TempDir, run_command)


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
