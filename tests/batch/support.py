"""Helpers shared by the batch tests: paths, the program, temporary dirs."""

import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPO, "python"))
BATCH = os.path.join(REPO, "tools", "irradsim-batch")
REPORT = os.path.join(REPO, "tools", "irradsim-report")
EXAMPLES = os.path.join(REPO, "examples")
BINARY = os.environ.get("IRRADSIM_BIN")
sys.path.insert(0, os.path.dirname(HERE))
from python_common import CASE, run_command  # noqa: E402,F401


class TempDir:
    """A temporary directory that the test removes afterwards."""

    def __init__(self, testcase):
        self._dir = tempfile.TemporaryDirectory(prefix="irradsim-batch-")
        testcase.addCleanup(self._dir.cleanup)
        self.path = self._dir.name

    def join(self, *parts):
        return os.path.join(self.path, *parts)

    def write(self, name, data):
        path = self.join(name)
        mode = "wb" if isinstance(data, bytes) else "w"
        with open(path, mode) as f:
            f.write(data)
        return path

    def listing(self):
        return sorted(os.listdir(self.path))


def small_table(tmp, records=20, name="table.txt"):
    """The first `records` lines of the bundled table, in `tmp`."""
    with open(os.path.join(EXAMPLES, "IRRADSIM_TAPE2.txt"), "rb") as f:
        lines = f.read().split(b"\r\n")[:records]
    return tmp.write(name, b"".join(line + b"\r\n" for line in lines))




def copy_binary_dir(tmp):
    """A directory with the program and its catalogue, for PATH tests."""
    directory = tmp.join("bin")
    os.makedirs(directory)
    shutil.copy(BINARY, directory)
    catalogue = os.path.join(os.path.dirname(BINARY), "vorn.eer")
    if os.path.exists(catalogue):
        shutil.copy(catalogue, directory)
    return directory
