"""The batch under bad input and faults: one table of bad inputs (each
with its exit status and the words its message must hold), one of
faults; every one ends with one line on stderr, no traceback, and
nothing written or left behind."""

import fcntl
import os
import resource
import shutil
import signal
import subprocess
import sys
import time
import unittest

import numpy as np

from support import BATCH, CASE, TempDir, run_command, small_table

import irradsim
from irradsim.batch.engine import RunTable, run_local

TIMES_HEAD = "time,tau5\n"


def replace(old, new):
    assert old in CASE, old
    return CASE.replace(old, new)


def with_times_file(text):
    """The case with its times from times.csv, which holds `text`."""
    return (CASE.split("start =")[0] + 'file = "times.csv"\n',
            {"times.csv": text})


def other_directory(tmp):
    """A directory in the output's place that is no Zarr store."""
    os.makedirs(tmp.join("mine.zarr"))
    tmp.write(os.path.join("mine.zarr", "notes.txt"), "mine")
    return CASE


def fifo(tmp):
    os.mkfifo(tmp.join("table.fifo"))
    return replace('table = "table.txt"', 'table = "table.fifo"')


# (what is wrong, a function of the temporary directory giving the case's
# text (and extra files), the exit status, the words the message holds)
BAD_INPUTS = [
    ("a time past the dataset's years",
     lambda tmp: with_times_file(TIMES_HEAD + "2026-06-21T12:00:00Z,0.1\n"
                                 "2300-06-21T12:00:00Z,0.1\n"), 2,
     "times.csv: line 3: time: 2300-06-21T12:00:00Z is outside the years "
     "1678 to 2261"),
    ("year 1 with an offset",
     lambda tmp: replace('"2026-06-21T10:00:00Z"',
                         '"0001-01-01T00:00:00+01:00"'), 2,
     "[times] start: 0001-01-01T00:00:00+01:00 is outside the years"),
    ("year 9999 with an offset",
     lambda tmp: replace('"2026-06-21T22:00:00Z"',
                         '"9999-12-31T23:30:00-01:00"'), 2,
     "[times] end: 9999-12-31T23:30:00-01:00 is outside the years"),
    ("a 400-digit reflectance wavelength",
     lambda tmp: replace("[0.3, 0.08]", "[%s, 0.08]" % ("1" * 400)), 2,
     "[reflectance] points: point 1 must be a pair of finite numbers"),
    ("a reflectance wavelength beyond the single range",
     lambda tmp: replace("[4.0, 0.05]", "[1e39, 0.05]"), 2,
     "point 6: the wavelength 1e+39 is beyond the program's "
     "single-precision range"),
    ("a NUL in the table's path",
     lambda tmp: replace('table = "table.txt"', 'table = "tab\\u0000le"'),
     2, "the path holds a NUL byte"),
    ("a device as the times file",
     lambda tmp: CASE.split("start =")[0] + 'file = "/dev/zero"\n', 2,
     "/dev/zero: cannot read the times file: not a regular file"),
    ("a FIFO as the table", fifo, 2,
     "table.fifo: cannot read the spectral table: not a regular file"),
    ("a CSV cell over 128 KiB",
     lambda tmp: with_times_file(TIMES_HEAD + "2026-06-21T12:00:00Z,"
                                 + "1" * 200_000 + "\n"), 2,
     "times.csv: line 2: not CSV as expected"),
    ("a times file that is no CSV of times, not echoed",
     lambda tmp: with_times_file("root:*:20228:0:99999:7:::\n"), 2,
     "line 1: no column time: expected a CSV file"),
    ("the output the times file",
     lambda tmp: with_times_file(TIMES_HEAD + "2026-06-21T12:00:00Z,0.1\n"),
     2, "the output would replace"),
    ("the output in a missing directory",
     lambda tmp: CASE, 1, "does not exist"),
    ("the output a directory that is no store", other_directory, 1,
     "mine.zarr: cannot write: it exists and is not a Zarr store"),
]


class BadInputs(unittest.TestCase):

    def run_case(self, tmp, text, output):
        if isinstance(text, tuple):
            text, extra = text
            for name, data in extra.items():
                tmp.write(name, data)
        case = tmp.write("case.toml", text)
        return run_command(BATCH, "run", case, "-o", output)

    def test_each_is_one_line_and_writes_nothing(self):
        for what, make, status, words in BAD_INPUTS:
            with self.subTest(what):
                tmp = TempDir(self)
                small_table(tmp)
                text = make(tmp)
                output = {"the output the times file": tmp.join("times.csv"),
                          "the output in a missing directory":
                          tmp.join("none", "out.nc"),
                          "the output a directory that is no store":
                          tmp.join("mine.zarr")}.get(
                              what, tmp.join("out.nc"))
                before = sorted(os.listdir(tmp.path))
                result = self.run_case(tmp, text, output)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(words, result.stderr)
                self.assertNotIn("Traceback", result.stderr)
                self.assertNotIn("root:*", result.stderr)
                self.assertLessEqual(len(result.stderr.splitlines()), 2,
                                     result.stderr)
                after = sorted(os.listdir(tmp.path))
                self.assertFalse(set(after) - set(before) - {"case.toml",
                                                             "times.csv"},
                                 after)
                if what == "the output a directory that is no store":
                    self.assertEqual(os.listdir(output), ["notes.txt"])
                if what == "the output the times file":
                    with open(output) as f:
                        self.assertTrue(f.read().startswith(TIMES_HEAD))

    def test_a_case_file_above_the_input_limit(self):
        tmp = TempDir(self)
        small_table(tmp)
        case = tmp.write("case.toml", CASE + "#" * (2 << 20) + "\n")
        result = run_command(BATCH, "run", case, "-o", tmp.join("out.nc"),
                             "--input-limit", "1")
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertIn("larger than 1 MiB", result.stderr)
        self.assertFalse(os.path.exists(tmp.join("out.nc")))


def tampering(change):
    """An engine that computes the runs in this process and hands each
    outcome on changed by `change(outcome)`."""
    def engine(tasks, table, on_done):
        run_local(tasks, RunTable(table[0], table[1], tasks[0].records), 2,
                  lambda outcome: on_done(change(outcome)))
    return engine


def shifted(outcome):
    """The lines of the record after each (another table's, in effect)."""
    outcome.lines = np.roll(outcome.lines, -1, axis=1)
    return outcome


def cut(outcome):
    outcome.lines = outcome.lines[:, :-1]
    return outcome


class Results(unittest.TestCase):

    def test_values_not_of_the_run_are_a_failed_run_not_data(self):
        tmp = TempDir(self)
        small_table(tmp)
        case = tmp.write("case.toml", CASE)
        for change, words in ((cut, "not of the shape it was asked for"),
                              (shifted, "not the table's (record 1")):
            with self.subTest(change.__name__):
                data = irradsim.run(case, progress=False,
                                    engine=tampering(change))
                daylight = data["daylight"].values
                self.assertTrue(np.isnan(data["global"].values[daylight])
                                .all())
                self.assertIn(words, str(data["failure"].values[daylight][0]))


def _limit_file_size(limit):
    def apply():
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    return apply


class Faults(unittest.TestCase):

    def test_a_full_disk_while_writing_the_dataset(self):
        # a file size limit stands for the full disk: writes beyond it fail
        tmp = TempDir(self)
        small_table(tmp)
        case = tmp.write("case.toml", CASE)
        for output in ("out.nc", "out.zarr", "out.csv"):
            with self.subTest(output):
                # no bytecode written under the limit (it would be cut)
                result = subprocess.run(
                    [BATCH, "run", case, "-o", tmp.join(output)],
                    env=dict(os.environ, PYTHONDONTWRITEBYTECODE="1"),
                    preexec_fn=_limit_file_size(2048),
                    stdin=subprocess.DEVNULL, capture_output=True, text=True,
                    timeout=300)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn("%s: cannot write" % tmp.join(output),
                              result.stderr)
                self.assertNotIn("Traceback", result.stderr)
                self.assertEqual(sorted(os.listdir(tmp.path)),
                                 ["case.toml", "table.txt"])

    def test_sigterm_leaves_the_dataset_whole_or_absent(self):
        tmp = TempDir(self)
        small_table(tmp, records=300)
        rows = ["time,tau5"] + ["2026-06-%02dT%02d:%02d:00Z,%.3f" % (
            1 + k // 240, 10 + (k // 30) % 8, 2 * (k % 30), 0.05 + k * 1e-4)
            for k in range(2400)]
        tmp.write("times.csv", "\n".join(rows) + "\n")
        case = tmp.write("case.toml", CASE.split("start =")[0]
                         + 'file = "times.csv"\n')
        for delay, kind in ((0.3, "nc"), (0.8, "nc"), (1.5, "nc"),
                            (0.8, "zarr")):
            with self.subTest(delay=delay, kind=kind):
                output = tmp.join("out-%g.%s" % (delay, kind))
                batch = subprocess.Popen(
                    [BATCH, "run", case, "-o", output, "--no-progress"],
                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                    stderr=subprocess.PIPE, text=True)
                time.sleep(delay)
                batch.send_signal(signal.SIGTERM)
                _, stderr = batch.communicate(timeout=120)
                # ended by the signal (130), done before it (0), or ended
                # by it once done, as the interpreter finishes (-15)
                self.assertIn(batch.returncode, (0, 130, -signal.SIGTERM),
                              stderr)
                self.assertNotIn("Traceback", stderr)
                self.assertEqual(os.path.exists(output),
                                 "; wrote " in stderr, stderr)
                self.assertFalse([n for n in os.listdir(tmp.path)
                                  if n.endswith(".part")])

    def test_a_keep_directory_in_use_by_another_batch(self):
        tmp = TempDir(self)
        small_table(tmp)
        case = tmp.write("case.toml", CASE)
        keep = tmp.join("runs")
        os.makedirs(keep)
        with open(os.path.join(keep, ".irradsim-batch.lock"), "a") as lock:
            fcntl.flock(lock.fileno(), fcntl.LOCK_EX)
            busy = run_command(BATCH, "run", case, "-o", tmp.join("out.nc"),
                               "--keep", keep)
        self.assertEqual(busy.returncode, 2, busy.stderr)
        self.assertIn("another batch is using this directory", busy.stderr)
        self.assertFalse(os.path.exists(tmp.join("out.nc")))
        # once it is free, the batch keeps its runs there
        done = run_command(BATCH, "run", case, "-o", tmp.join("out.nc"),
                           "--keep", keep)
        self.assertEqual(done.returncode, 0, done.stderr)
        # a kept run that cannot be written: one line, not a traceback
        (run,) = [n for n in os.listdir(keep) if n.startswith("run-")]
        shutil.rmtree(os.path.join(keep, run))
        tmp.write(os.path.join("runs", run), "in the way")
        blocked = run_command(BATCH, "run", case, "-o", tmp.join("b.nc"),
                              "--keep", keep)
        self.assertEqual(blocked.returncode, 2, blocked.stderr)
        self.assertIn("cannot keep a run", blocked.stderr)
        self.assertNotIn("Traceback", blocked.stderr)
        self.assertFalse(os.path.exists(tmp.join("b.nc")))


if __name__ == "__main__":
    sys.exit(unittest.main())
