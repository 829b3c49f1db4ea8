"""The core in this process against the program: the same files, the same
report, values, failure and exit status; and runs on threads at once the
same as one at a time."""

import os
import random
import runpy
import subprocess
import sys
import tempfile
import types
import unittest
from concurrent.futures import ThreadPoolExecutor

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from python_common import BINARY, REPO  # noqa: E402

from irradsim import core  # noqa: E402
from irradsim.formats.report_arrays import read_report_arrays  # noqa: E402


def load_workload():
    """bench/make_workload.py's names: the table and its read steps."""
    return types.SimpleNamespace(**runpy.run_path(
        os.path.join(REPO, "bench", "make_workload.py"),
        run_name="make_workload"))


WORKLOAD = load_workload()


def spelt(rng, value):
    """A text the reader takes for about `value`, in one of its spellings."""
    form = rng.choice(["%.3f", "%g", "%.4E", "%.5e", "%.2f", "%.6G"])
    text = form % value
    if "E" in text and rng.random() < 0.3:
        text = text.replace("E", "D")
    return text


def parameter_file(rng, surface, units, positions, records, fault=None):
    """A parameter file of random values, in random spellings and
    separators; `fault`: "value" (a malformed value) or "short" (a
    position line fewer than NUMSPT)."""
    sep = lambda: rng.choice([" ", ",", "  ", ", ", "\t"])  # noqa: E731
    atmosphere = [rng.uniform(0, 1.5), rng.uniform(-0.5, 2.5),
                  rng.uniform(0.15, 0.5), rng.uniform(0, 6),
                  rng.uniform(0, 90), rng.uniform(500, 1050)]
    lines = ["%d%s%d%s%d" % (surface, sep(), units, sep(), positions),
             sep().join(spelt(rng, v) for v in atmosphere)
             + sep() + "%d%s%d" % (rng.randint(1, 366), sep(), records)]
    points = sorted(rng.uniform(0.25, 4.5) for _ in range(6))
    points[-1] = 4.5
    lines.append(sep().join("%s%s%s" % (spelt(rng, w), sep(),
                                        spelt(rng, rng.uniform(0, 0.9)))
                            for w in points))
    for _ in range(positions):
        zenith = rng.uniform(0, 93.8)
        lines.append(spelt(rng, zenith) + sep()
                     + spelt(rng, rng.uniform(0, 90)))
    if fault == "value":
        at = rng.randrange(1, len(lines))
        fields = lines[at].split()
        fields[0] = "1.2.3"
        lines[at] = " ".join(fields)
    elif fault == "short":
        lines.pop()
    return "".join(line + "\r\n" for line in lines).encode("ascii")


def program(directory):
    """The program's exit status, standard output and report in
    `directory` (None when it wrote none)."""
    env = dict(os.environ, PATH=os.path.dirname(BINARY) + os.pathsep
               + os.environ.get("PATH", ""))     # its catalogue
    done = subprocess.run([BINARY], cwd=directory, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=120, env=env)
    path = os.path.join(directory, "IRRADSIM_OUTPUT.txt")
    report = None
    if os.path.exists(path):
        with open(path, "rb") as f:
            report = f.read()
    return done.returncode, done.stdout, report


def core_run(parameters, table, positions, records):
    """The core's raw result on the same bytes, with the report."""
    return core.load().run(parameters, core.Table(table, records),
                           core.catalogue_path(), positions, records, True)


@unittest.skipUnless(BINARY, "IRRADSIM_BIN is not set")
class AgainstTheProgram(unittest.TestCase):

    def cases(self):
        """(name, parameter file, table, positions, records): every surface
        and unit, odd read steps in the table, and failing runs."""
        rng = random.Random(20)
        cases = []
        for surface in (1, 2, 3):
            for units in (1, 2, 3):
                positions, records = rng.randint(1, 4), rng.randint(5, 60)
                table, _ = WORKLOAD.make_spectral_table.build_table(
                    records, WORKLOAD.WL_MIN, WORKLOAD.WL_MAX)
                if rng.random() < 0.5:
                    table = WORKLOAD.reshape_table(
                        table, random.Random(surface * 10 + units), True,
                        None)
                cases.append(("surface %d units %d" % (surface, units),
                              parameter_file(rng, surface, units, positions,
                                             records), table, positions,
                              records))
        for fail in sorted(WORKLOAD.FAILURES):
            table, _ = WORKLOAD.make_spectral_table.build_table(
                30, WORKLOAD.WL_MIN, WORKLOAD.WL_MAX)
            table = WORKLOAD.reshape_table(table, random.Random(7), False,
                                           fail)
            cases.append(("table " + fail, parameter_file(rng, 2, 1, 2, 30),
                          table, 2, 30))
        table, _ = WORKLOAD.make_spectral_table.build_table(
            30, WORKLOAD.WL_MIN, WORKLOAD.WL_MAX)
        for fault in ("value", "short"):
            cases.append(("parameters " + fault,
                          parameter_file(rng, 1, 1, 3, 30, fault), table, 3,
                          30))
        cases.append(("surface code 0, no positions",
                      parameter_file(rng, 0, 1, 0, 30), table, 0, 30))
        return cases

    def test_the_same_report_values_failure_and_status(self):
        for name, parameters, table, positions, records in self.cases():
            with self.subTest(name), tempfile.TemporaryDirectory() as d:
                for file, data in (("IRRADSIM_TAPE1.txt", parameters),
                                   ("IRRADSIM_TAPE2.txt", table)):
                    with open(os.path.join(d, file), "wb") as f:
                        f.write(data)
                status, stdout, report = program(d)
                got = core_run(parameters, table, positions, records)
                self.assertEqual(got["status"], status)
                self.assertEqual(got["failure"],
                                 stdout.split(b"\nProgram completed")[0]
                                 if status else b"")
                self.assertEqual(got["report"], report)
                if status:
                    # the lines a failed run never reached are NaN
                    lines = got["lines"]
                    self.assertTrue(
                        np.isnan(lines[got["positions_done"]:]).all())
                    self.assertLessEqual(
                        np.count_nonzero(~np.isnan(lines[:, :, 0])),
                        got["lines_done"])
                if status or not positions:
                    continue
                want = read_report_arrays(report)
                np.testing.assert_array_equal(got["positions"],
                                              want.positions)
                fields = want.values.shape[2]
                np.testing.assert_array_equal(
                    got["lines"][:, :, :fields], want.values)
                self.assertTrue(np.isnan(got["lines"][:, :, fields:]).all())

    def test_runs_on_threads_equal_runs_one_at_a_time(self):
        cases = [c for c in self.cases() if not c[0].startswith("table")]
        tables = [core.Table(c[2], c[4]) for c in cases]

        def one(i):
            name, parameters, _, positions, records = cases[i]
            return core.run(parameters, tables[i], positions, records)

        alone = [one(i) for i in range(len(cases))]
        with ThreadPoolExecutor(8) as pool:
            together = list(pool.map(one, list(range(len(cases))) * 8))
        for i, got in enumerate(together):
            self.assertSameRun(got, alone[i % len(cases)])

    def test_runs_in_one_call_equal_runs_one_at_a_time(self):
        # the runs on one table: failing, of no position and good, mixed
        shared = [c for c in self.cases() if c[0].startswith("parameters")
                  or c[0].startswith("surface code 0")]
        rng = random.Random(3)
        shared += [("good", parameter_file(rng, 2, units, 2, 30), None, 2,
                    30) for units in (1, 3)]
        table = core.Table(shared[0][2], 30)
        order = [1, 4, 0, 2, 3, 4, 1]
        together = core.run_many([shared[k][1] for k in order], table,
                                 [shared[k][3] for k in order], 30)
        self.assertEqual(len(together), len(order))
        for k, got in zip(order, together):
            self.assertSameRun(got, core.run(shared[k][1], table,
                                             shared[k][3], 30))

    def test_runs_in_one_call_find_their_wavelengths_the_tables(self):
        # as the batch's check asks: the first line whose first value does
        # not lie within the tolerance of its record's (a table's NaN is
        # none's)
        rng = random.Random(4)
        text = parameter_file(rng, 2, 1, 3, 30)
        table_bytes, _ = WORKLOAD.make_spectral_table.build_table(
            30, WORKLOAD.WL_MIN, WORKLOAD.WL_MAX)
        table = core.Table(table_bytes, 30)
        printed = core.run(text, table, 3, 30).lines[0, :, 0]
        off = printed.copy()
        off[7] += 2e-4
        unknown = printed.copy()
        unknown[3] = np.nan
        for wavelengths, want in ((printed, None),
                                  (unknown, (0, 3, printed[3])),
                                  (off, (0, 7, printed[7]))):
            got, = core.run_many([text], table, [3], 30,
                                 wavelengths=wavelengths, tolerance=1e-4)
            self.assertTrue(got.wavelengths_checked)
            self.assertEqual(got.wavelength_off, want)
        got, = core.run_many([text], table, [3], 30)
        self.assertFalse(got.wavelengths_checked)

    def test_runs_with_targets_write_their_lines_there(self):
        # rows of positions in the given order, the fields asked for; a
        # failing run writes nothing but its blank rows' zeros, and a run
        # without a target gives its lines back as before
        shared = [c for c in self.cases() if c[0].startswith("parameters")]
        rng = random.Random(6)
        good = parameter_file(rng, 2, 1, 3, 30)
        table = core.Table(shared[0][2], 30)
        want = core.run(good, table, 3, 30).lines
        direct, diffuse = np.full((5, 30), -1.0), np.full((5, 30), -1.0)
        rows = np.array([4, 0, 2])
        target = (rows, [(direct, 1), (diffuse, 2)])
        failing = (np.zeros(shared[0][3], dtype=np.int64), [(direct, 3)],
                   np.array([3]))
        got = core.run_many([good, shared[0][1], good], table,
                            [3, shared[0][3], 3], 30,
                            targets=[target, failing, None])
        self.assertEqual([(g.written, g.lines is None) for g in got],
                         [(True, True), (False, True), (False, False)])
        np.testing.assert_array_equal(direct[rows], want[:, :, 1])
        np.testing.assert_array_equal(diffuse[rows], want[:, :, 2])
        np.testing.assert_array_equal(direct[1], -1.0)
        np.testing.assert_array_equal(direct[3], 0.0)
        np.testing.assert_array_equal(got[2].lines, want)
        frozen = direct.copy()
        frozen.flags.writeable = False
        for bad in ((np.array([0, 1, 5]), [(direct, 1)]),      # beyond
                    (np.array([0.0, 1.0, 2.0]), [(direct, 1)]),  # not rows
                    (rows, [(frozen, 1)]),
                    (rows, [(direct[:, ::2], 1)]),
                    (rows, [(direct, 1)], np.array([-1]))):
            with self.subTest(bad=bad), self.assertRaises(ValueError):
                core.run_many([good], table, [3], 30, targets=[bad])

    def assertSameRun(self, got, want):
        self.assertEqual((got.status, got.failure),
                         (want.status, want.failure))
        np.testing.assert_array_equal(got.lines, want.lines)
        np.testing.assert_array_equal(got.positions, want.positions)


class Texts(unittest.TestCase):

    def test_a_parameter_text_reads_back_as_its_singles(self):
        rng = np.random.default_rng(5)
        zenith = rng.uniform(0, 90, 50).astype(np.float32)
        incidence = rng.uniform(0, 90, 50).astype(np.float32)
        atmosphere = np.float32([0.123456789, -0.3, 0.3, 1e-7, 1013.25])
        text = core.parameter_text(2, 1, atmosphere, np.float32(37.5), 172,
                                   2002, [(0.3, 0.2)] * 6, zenith, incidence)
        lines = text.split(b"\r\n")
        read = core.load().read_single
        for got, want in zip(lines[3:], zip(zenith, incidence)):
            self.assertEqual([read(v.decode()) for v in got.split()],
                             [float(w) for w in want])
        self.assertEqual([read(v.decode()) for v in lines[1].split()[:6]
                          if v != b"37.5"][:4],
                         [float(v) for v in atmosphere[:4]])
        with self.assertRaises(ValueError):
            core.parameter_text(2, 1, atmosphere, np.float32("nan"), 172, 1,
                                [(0.3, 0.2)] * 6, zenith, incidence)

    def test_a_run_beyond_the_records_read_is_refused(self):
        table, _ = WORKLOAD.make_spectral_table.build_table(
            30, WORKLOAD.WL_MIN, WORKLOAD.WL_MAX)
        parameters = parameter_file(random.Random(1), 1, 1, 1, 30)
        with self.assertRaises(ValueError):
            core.run(parameters, core.Table(table, 20), 1, 20)


if __name__ == "__main__":
    unittest.main()
