"""irradsim-batch run, end to end: runs computed in the process, checked
against the program run by hand on the parameter files the batch keeps."""

import csv
import glob
import json
import os
import shutil
import subprocess
import unittest

import numpy as np
import xarray as xr

from support import BATCH, BINARY, CASE, TempDir, run_command, small_table

import irradsim.batch
from irradsim.batch.dataset import write_dataset
from irradsim.formats.report import parse_report
from irradsim.batch.engine import RunTable, run_local


def failing_on(marker):
    """An engine that computes the runs in this process, the runs whose
    parameter file holds `marker` given one sun position fewer than their
    NUMSPT (so they fail as the program would, at the end of the file)."""
    def engine(tasks, table, on_done):
        for task in tasks:
            if marker in task.parameter_file:
                task.parameter_file = task.parameter_file.rsplit(
                    b"\r\n", 2)[0] + b"\r\n"
        run_local(tasks, RunTable(table[0], table[1], tasks[0].records), 2,
                  on_done)
    return engine


def program_by_hand(tmp, parameter_file, table):
    """Run the program on a parameter file in a fresh directory; the
    report parsed line by line, and its bytes."""
    directory = tmp.join("by-hand-%d" % len(os.listdir(tmp.path)))
    os.makedirs(directory)
    shutil.copy(parameter_file, os.path.join(directory, "IRRADSIM_TAPE1.txt"))
    shutil.copy(table, os.path.join(directory, "IRRADSIM_TAPE2.txt"))
    done = subprocess.run([BINARY], cwd=directory, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=60)
    assert done.returncode == 0, done.stdout
    with open(os.path.join(directory, "IRRADSIM_OUTPUT.txt"), "rb") as f:
        text = f.read()
    return parse_report(text), text


def value(field):
    return np.nan if field.value is None else field.value


@unittest.skipUnless(BINARY, "IRRADSIM_BIN is not set")
class Batch(unittest.TestCase):

    def setUp(self):
        self.tmp = TempDir(self)
        self.table = small_table(self.tmp)

    def batch(self, case_text, *options):
        case = self.tmp.write("case.toml", case_text)
        out = self.tmp.join("out.nc")
        # no program on PATH: the batch needs none
        result = run_command(BATCH, "run", case, "-o", out, *options,
                             env=dict(os.environ, PATH="/usr/bin:/bin"))
        return result, out

    def test_dataset_equals_the_program_run_by_hand(self):
        # Two days and two atmospheres: three runs, one of several times.
        times = self.tmp.write("times.csv", "time,tau5,water\n"
                               "2026-06-21T16:00:00Z,,\n"
                               "2026-06-21T18:00:00Z,,\n"
                               "2026-06-21T20:00:00+02:00,,\n"
                               "2026-06-21T20:00:00Z,0.3,2.5\n"
                               "2026-12-21T18:00:00Z,,\n"
                               "2026-06-21T06:00:00Z,,\n")
        case = CASE.replace('start = "2026-06-21T10:00:00Z"\n', "") \
            .replace('end = "2026-06-21T22:00:00Z"\n', "") \
            .replace('step = "3h"\n', 'file = "%s"\n' % os.path.basename(times))
        keep = self.tmp.join("runs")
        result, out = self.batch(case, "--keep", keep, "--jobs", "2")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("6 times (5 in daylight), 3 runs", result.stderr)
        data = xr.open_dataset(out)
        self.addCleanup(data.close)

        self.assertEqual(list(data["daylight"].values),
                         [True, True, True, True, True, False])
        night = data.isel(time=5)
        self.assertTrue((night["global"].values == 0).all())
        self.assertTrue(np.isnan(night["air_mass"].values))

        runs = sorted(glob.glob(os.path.join(keep, "run-*")))
        self.assertEqual(len(runs), 3)
        positions = 0
        for run in runs:
            parameters = os.path.join(run, "IRRADSIM_TAPE1.txt")
            report, text = program_by_hand(self.tmp, parameters,
                                           os.path.join(run,
                                                        "IRRADSIM_TAPE2.txt"))
            with open(os.path.join(run, "IRRADSIM_OUTPUT.txt"), "rb") as f:
                self.assertEqual(f.read(), text)
            with open(parameters, "rb") as f:
                lines = f.read().split(b"\r\n")
            numspt = int(lines[0].split()[2])
            self.assertEqual(numspt, len(report.positions))
            day = int(lines[1].split()[6])
            for p, position in enumerate(report.positions):
                z = float(lines[3 + p].split()[0])
                match = np.flatnonzero(
                    (data["zenith"].values == np.float32(z))
                    & (data["day_of_year"].values == day))
                # 18:00Z is given twice, once as 20:00+02:00
                self.assertEqual(len(match), 2 if p in (1, 2) and numspt == 3
                                 else 1)
                row = data.isel(time=int(match[0]))
                got = np.stack([row["global"].values,
                                row["direct_normal"].values,
                                row["diffuse"].values], axis=1)
                want = np.array([[value(f) for f in line[1:]]
                                 for line in position.lines])
                np.testing.assert_array_equal(got, want)
                self.assertEqual(float(row["air_mass"]),
                                 value(position.fields["AM"]))
                self.assertAlmostEqual(
                    float(row["tau5"]), value(report.fields["TAU5"]),
                    places=2)
                positions += 1
        self.assertEqual(positions, 5)
        # The first three times share a day and an atmosphere: one run.
        self.assertEqual(sorted(len(glob.glob(os.path.join(r, "*")))
                                for r in runs), [4, 4, 4])
        # their exit status and failure, written last, with what made them
        for run in runs:
            with open(os.path.join(run, "run-status")) as f:
                status = json.load(f)
            self.assertEqual((status["status"], status["failure"]), (0, ""))
            self.assertTrue(status["core"].startswith(irradsim.__version__
                                                      + "+"))
            self.assertEqual(len(status["table_sha256"]), 64)
        np.testing.assert_array_equal(
            data["wavelength"].values[:3],
            np.array([0.3, 0.3026, 0.3052], dtype=np.float32))

    def test_a_failing_run_is_recorded_and_the_others_kept(self):
        # The runs of day 355 fail; the run of June is kept.
        self.tmp.write("times.csv", "time\n2026-06-21T18:00:00Z\n"
                       "2026-12-21T18:00:00Z\n2026-12-21T19:00:00Z\n")
        case = self.tmp.write("case.toml", CASE.split("[times]")[0]
                              + '[times]\nfile = "times.csv"\n')
        stats = irradsim.batch.BatchStats()
        data = irradsim.run(case, progress=False, stats=stats,
                            engine=failing_on(b" 355 "))
        self.assertEqual((stats.failed_runs, stats.failed_times), (1, 2))
        self.assertIn("The file ends too early", stats.failures[0][1])
        self.assertEqual(data["failure"].values[0], "")
        self.assertTrue(np.isfinite(data["global"].values[0]).all())
        for i in (1, 2):
            self.assertIn("FILE=IRRADSIM_TAPE1.txt", data["failure"].values[i])
            self.assertTrue(np.isnan(data["global"].values[i]).all())

        # The same as a tidy CSV: a row per time and wavelength.
        csv_out = self.tmp.join("out.csv")
        write_dataset(data, csv_out)
        with open(csv_out, newline="") as f:
            rows = list(csv.DictReader(f))
        self.assertEqual(len(rows), 3 * 20)
        self.assertEqual(float(rows[0]["global"]),
                         float(data["global"].values[0, 0]))
        self.assertEqual(rows[20]["global"], "")
        self.assertIn("FILE=IRRADSIM_TAPE1.txt", rows[20]["failure"])

    def test_night_and_sun_behind_the_surface(self):
        # A north-facing steep plane in June: the morning sun is behind it.
        case = CASE.replace("azimuth = 180", "azimuth = 0") \
            .replace("tilt = 40", "tilt = 90")
        result, out = self.batch(case)
        self.assertEqual(result.returncode, 0, result.stderr)
        data = xr.open_dataset(out)
        self.addCleanup(data.close)
        behind = data["sun_behind_surface"].values
        self.assertTrue(behind.any())
        self.assertTrue((data["incidence"].values[behind] > 90).all())
        self.assertFalse(data["daylight"].values[0])      # 03:00 local

    def test_the_dataset_follows_the_conventions(self):
        packed, packed_out = self.batch(CASE, "--compress")
        self.assertEqual(packed.returncode, 0, packed.stderr)
        packed_out = shutil.copy(packed_out, self.tmp.join("packed.nc"))
        result, out = self.batch(CASE)
        self.assertEqual(result.returncode, 0, result.stderr)
        data = xr.open_dataset(out)
        self.addCleanup(data.close)
        self.assertEqual(float(data["latitude"]), 39.74)
        self.assertEqual(data["sun_azimuth"].attrs["standard_name"],
                         "solar_azimuth_angle")
        self.assertEqual(data["daylight"].dtype, bool)
        self.assertEqual(data["daylight"].attrs["flag_meanings"],
                         "night daylight")
        for name in data.coords:
            self.assertNotIn("_FillValue", data[name].encoding, name)
        # times as seconds since 1970 in float64, as the file always had
        self.assertEqual(data["time"].encoding["units"],
                         "seconds since 1970-01-01")
        self.assertEqual(data["time"].encoding["dtype"], np.float64)
        with xr.open_dataset(packed_out) as packed_data:
            self.assertTrue(packed_data.identical(data))
            self.assertTrue(packed_data["global"].encoding["zlib"])

    def test_the_horizontal_beside_the_tilted_plane(self):
        tilted = irradsim.run(self.tmp.write(
            "tilted.toml", CASE + "[output]\nhorizontal = true\n"),
            progress=False)
        flat = irradsim.run(self.tmp.write("flat.toml", CASE.replace(
            'kind = "tilted"\ntilt = 40\nazimuth = 180',
            'kind = "horizontal"')), progress=False)
        np.testing.assert_array_equal(tilted["global_horizontal"].values,
                                      flat["global"].values)
        np.testing.assert_array_equal(tilted["diffuse_horizontal"].values,
                                      flat["diffuse"].values)
        self.assertFalse((tilted["global"].values
                          == flat["global"].values).all())

    def test_records_above_the_table_are_refused_before_any_work(self):
        case = CASE.replace("[spectrum]", "[spectrum]\nrecords = 25")
        result, out = self.batch(case)
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertIn("[spectrum] records = 25: above the 20 records the "
                      "program reads from the table", result.stderr)
        self.assertFalse(os.path.exists(out))

    def test_resume_reuses_the_kept_runs(self):
        keep = self.tmp.join("runs")
        first, out = self.batch(CASE, "--keep", keep)
        self.assertEqual(first.returncode, 0, first.stderr)
        with open(out, "rb") as f:
            before = f.read()
        again, out = self.batch(CASE, "--resume", keep)
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertIn("(1 reused)", again.stderr)
        with open(out, "rb") as f:
            self.assertEqual(f.read(), before)
        # A run kept by another core, of another table, or that failed is
        # computed again, to the same dataset.
        (status_path,) = glob.glob(os.path.join(keep, "run-*", "run-status"))
        with open(status_path) as f:
            kept = json.load(f)
        for change in ({"core": kept["core"] + "0"},
                       {"table_sha256": "0" * 64},
                       {"status": 4, "failure": "FILE=IRRADSIM_TAPE2.txt"}):
            with self.subTest(change):
                with open(status_path, "w") as f:
                    json.dump(dict(kept, **change), f)
                again, out = self.batch(CASE, "--resume", keep)
                self.assertEqual(again.returncode, 0, again.stderr)
                self.assertNotIn("reused", again.stderr)
                with open(out, "rb") as f:
                    self.assertEqual(f.read(), before)


if __name__ == "__main__":
    unittest.main()
