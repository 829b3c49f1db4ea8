"""Helpers shared by the batch tests: paths, the program, temporary dirs."""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from python_common import (BATCH, BINARY, CASE, EXAMPLES, REPO,  # noqa: E402,F401
                           REPORT, TempDir as _TempDir, run_command)


class TempDir(_TempDir):
    def __init__(self, testcase):
        super().__init__(testcase, "irradsim-batch-")


def small_table(tmp, records=20, name="table.txt"):
    """The first `records` lines of the bundled table, in `tmp`."""
    with open(os.path.join(EXAMPLES, "IRRADSIM_TAPE2.txt"), "rb") as f:
        lines = f.read().split(b"\r\n")[:records]
    return tmp.write(name, b"".join(line + b"\r\n" for line in lines))
