"""irradsim-batch integrate: hand-computed sums on a three-wavelength
dataset, bands inside and across the grid's range, the mismatch factor of
a spectrum against itself and against a scaled and tilted one."""

import csv
import io
import os
import unittest

import numpy as np
import xarray as xr

from support import (BATCH, BINARY, PARAMETERS, REPO, RunDir, first_records,
                     replace_line, run_command)

import irradsim
from irradsim.batch.dataset import write_dataset

# The grid 0.5, 0.75, 1.0 um (exact in binary).  Time 1 in daylight, time
# 2 at night, time 3 of a failed run.
GLOBAL = [2.0, 4.0, 8.0]
DIRECT = [1.0, 1.0, 1.0]
DIFFUSE = [1.0, 3.0, 7.0]


def three_wavelength_dataset(path):
    times = np.array(["2026-06-21T12:00", "2026-06-21T23:00",
                      "2026-06-22T12:00"], dtype="datetime64[ns]")
    nan = [np.nan] * 3
    data = {name: (("time", "wavelength"), np.array([day, [0, 0, 0], nan]),
                   {"units": "W m-2 um-1"})
            for name, day in (("global", GLOBAL), ("direct_normal", DIRECT),
                              ("diffuse", DIFFUSE))}
    data["failure"] = (("time",), np.array(["", "", "it failed"]))
    ds = xr.Dataset(data, coords={
        "time": times,
        "wavelength": ("wavelength", np.array([0.5, 0.75, 1.0], np.float32),
                       {"units": "um"})})
    write_dataset(ds, path)
    return path


def curve(run, name, column, rows):
    return run.write(name, "wavelength_um,%s\n" % column + "".join(
        "%r,%r\n" % row for row in rows))


def integrate(*args):
    result = run_command(BATCH, "integrate", *args)
    if result.returncode != 0:
        return result.returncode, result.stderr, None
    return 0, result.stderr, list(csv.DictReader(io.StringIO(result.stdout)))


class Integrals(unittest.TestCase):

    def setUp(self):
        self.run = RunDir(self)
        self.data = three_wavelength_dataset(self.run.join("three.nc"))
        # The response rises from 0 at 0.5 um to 1 at 1.0 um.
        self.response = curve(self.run, "sr.csv", "response",
                              [(0.5, 0.0), (1.0, 1.0)])

    def test_totals_and_bands(self):
        status, err, rows = integrate(self.data, "--band", "0.6", "0.9",
                                      "--band", "0.25", "0.625",
                                      "--band", "1.5", "2")
        self.assertEqual(status, 0, err)
        day, night, failed = rows
        expected = {
            # (2+4)/2 * 0.25 + (4+8)/2 * 0.25
            "global_total": 2.25, "direct_normal_total": 0.5,
            "diffuse_total": 1.75,
            # edges interpolated: 2.8 at 0.6, 6.4 at 0.9
            "global_0.6_0.9": (2.8 + 4) / 2 * 0.15 + (4 + 6.4) / 2 * 0.15,
            # the part within the grid, 0.5..0.625 (3 at 0.625)
            "global_0.25_0.625": (2 + 3) / 2 * 0.125,
            "global_1.5_2": 0.0,
        }
        for column, value in expected.items():
            self.assertAlmostEqual(float(day[column]), value, places=12,
                                   msg=column)
        self.assertIn("beyond the table's range", err)
        self.assertEqual(day["time"], "2026-06-21T12:00:00Z")
        self.assertEqual(float(night["global_0.6_0.9"]), 0.0)
        self.assertEqual({v for k, v in failed.items() if k != "time"}, {""})

    def test_weighted_and_mismatch(self):
        itself = curve(self.run, "self.csv", "irradiance",
                       list(zip([0.5, 0.75, 1.0], GLOBAL)))
        # 2 E(l) l: scaled by 2 and tilted by the wavelength, so that
        # M = (1.5 / 2.75) * (3.75 / 2.25) = 10/11
        tilted = curve(self.run, "tilted.csv", "irradiance",
                       [(0.5, 2.0), (0.75, 6.0), (1.0, 16.0)])
        # covering 0.5..0.75 only: M over those two grid points,
        # (0.25 / 0.0625) * (0.25 / 0.75) = 4/3
        short = curve(self.run, "short.csv", "irradiance",
                      [(0.5, 1.0), (0.75, 1.0)])
        for reference, factor in ((itself, 1.0), (tilted, 10 / 11),
                                  (short, 4 / 3)):
            with self.subTest(reference=os.path.basename(reference)):
                status, err, rows = integrate(self.data, "--response",
                                              self.response, "--reference",
                                              reference)
                self.assertEqual(status, 0, err)
                day, night, failed = rows
                # 0*... : (0+2)/2 * 0.25 + (2+8)/2 * 0.25
                self.assertAlmostEqual(float(day["global_weighted"]), 1.5,
                                       places=12)
                if factor == 1.0:
                    self.assertEqual(float(day["mismatch_factor"]), 1.0)
                else:
                    self.assertAlmostEqual(float(day["mismatch_factor"]),
                                           factor, places=12)
                self.assertEqual(night["mismatch_factor"], "")
                self.assertEqual(failed["mismatch_factor"], "")

    def test_from_python_the_same_integrals(self):
        # a dataset in memory (as irradsim.run returns it) and curves as
        # arrays give what the command gives for the files
        with xr.open_dataset(self.data) as ds:
            got = irradsim.integrate(ds.load(), bands=[(0.6, 0.9)],
                                     response=([0.5, 1.0], [0.0, 1.0]),
                                     reference=([0.5, 0.75, 1.0], GLOBAL))
        status, err, rows = integrate(self.data, "--band", "0.6", "0.9",
                                      "--response", self.response,
                                      "--reference", curve(
                                          self.run, "ref.csv", "irradiance",
                                          list(zip([0.5, 0.75, 1.0],
                                                   GLOBAL))))
        self.assertEqual(status, 0, err)
        for name in got.data_vars:
            with self.subTest(name):
                want = [float(row[name]) if row[name] else np.nan
                        for row in rows]
                np.testing.assert_array_equal(got[name].values, want)
        self.assertEqual(str(got["time"].values[0]),
                         "2026-06-21T12:00:00.000000000")

    def test_report_positions(self):
        report = os.path.join(REPO, "tests", "report_companion", "fixtures",
                              "energy_normal.txt")
        status, err, rows = integrate(report, "--band", "0.3", "0.31")
        self.assertEqual(status, 0, err)
        from irradsim.formats.report_dataset import read_report
        ds = read_report(report)
        wl = ds["wavelength"].values
        for row, position in zip(rows, ds["position"].values):
            self.assertEqual(row["position"], str(position))
            g = ds["global"].sel(position=position).values
            total = np.sum((g[1:] + g[:-1]) * np.diff(wl)) / 2
            self.assertAlmostEqual(float(row["global_total"]), total,
                                   places=9)

    @unittest.skipUnless(BINARY, "IRRADSIM_BIN is not set")
    def test_photons_per_ev_over_photon_energy(self):
        # The same run in photons per um and per eV: the totals and a band
        # agree (integrated over wavelength and over photon energy).
        totals = {}
        for nunits in (2, 3):
            run = RunDir(self, {
                "IRRADSIM_TAPE1.txt": replace_line(replace_line(
                    PARAMETERS, 1, "2 %d 4" % nunits), 2,
                    "0.15 1.14 0.34 1.42 37 1013 172 60"),
                "IRRADSIM_TAPE2.txt": first_records(60)})
            self.assertEqual(run.run_program()[0], 0)
            status, err, rows = integrate(run.join("IRRADSIM_OUTPUT.txt"),
                                          "--band", "0.35", "0.4")
            self.assertEqual(status, 0, err)
            totals[nunits] = [[float(r[c]) for c in (
                "global_photon_flux_total", "global_photon_flux_0.35_0.4")]
                for r in rows]
        np.testing.assert_allclose(totals[3], totals[2], rtol=2e-3)

    def test_refusals(self):
        backwards = curve(self.run, "back.csv", "response",
                          [(1.0, 1.0), (0.5, 0.0)])
        negative = curve(self.run, "neg.csv", "response",
                         [(0.5, -1.0), (1.0, 0.0)])
        wrong = self.run.write("wrong.csv", "wl,sr\n0.5,1\n1.0,1\n")
        cases = [
            (["--reference", self.response], "needs --response"),
            (["--response", backwards], "back.csv, line 3"),
            (["--response", negative], "neg.csv, line 2"),
            (["--response", wrong], "no column wavelength_um"),
            (["--band", "0.7", "0.4"], "LO < HI"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                status, err, _ = integrate(self.data, *args)
                self.assertEqual(status, 2)
                self.assertIn(message, err)
        for name in ("none.nc", "tidy.csv"):
            status, err, _ = integrate(self.run.join(name))
            self.assertEqual(status, 2)
            self.assertIn(name, err)


if __name__ == "__main__":
    unittest.main()
