"""A case of several sites: each site's spectra those of a single-site case
of the same inputs, the sites along the dimension `site`, and the sites
file checked as the case file is."""

import os
import unittest

import numpy as np

from support import BATCH, CASE, TempDir, run_command, small_table

import irradsim

SITE = "[site]\nlatitude = 39.74\nlongitude = -105.18\nelevation = 1829\n"
SITES = '[sites]\nfile = "sites.csv"\n'


class Sites(unittest.TestCase):

    def setUp(self):
        self.tmp = TempDir(self)
        small_table(self.tmp)

    def test_each_site_is_its_single_site_case(self):
        self.tmp.write("sites.csv", "name,latitude,longitude,elevation,tilt\n"
                       "golden,39.74,-105.18,1829,\n"
                       "berlin,52.52,13.40,34,30\n")
        data = irradsim.run(self.tmp.write(
            "sites.toml", CASE.replace(SITE, SITES)), progress=False)
        self.assertEqual(list(data["site"].values), ["golden", "berlin"])
        self.assertEqual(data["global"].dims, ("site", "time", "wavelength"))
        np.testing.assert_array_equal(data["surface_tilt"].values, [40, 30])
        singles = [CASE, CASE.replace(SITE, "[site]\nlatitude = 52.52\n"
                                      "longitude = 13.40\nelevation = 34\n")
                   .replace("tilt = 40", "tilt = 30")]
        for k, text in enumerate(singles):
            with self.subTest(site=k):
                one = irradsim.run(self.tmp.write("one%d.toml" % k, text),
                                   progress=False)
                for name in ("global", "direct_normal", "diffuse", "zenith",
                             "incidence", "air_mass"):
                    np.testing.assert_array_equal(
                        data[name].values[k], one[name].values, name)
                self.assertEqual(float(data["latitude"][k]),
                                 float(one["latitude"]))

    def test_netcdf_and_zarr_hold_the_same_dataset(self):
        import xarray as xr
        self.tmp.write("sites.csv", "name,latitude,longitude\n"
                       "a,39.74,-105.18\nb,-33.9,18.4\n")
        case = self.tmp.write("sites.toml", CASE.replace(SITE, SITES))
        for output in ("out.nc", "out.zarr", "out.zarr"):   # a store replaced
            result = run_command(BATCH, "run", case, "-o",
                                 self.tmp.join(output))
            self.assertEqual(result.returncode, 0, result.stderr)
        with xr.open_dataset(self.tmp.join("out.nc")) as nc:
            with xr.open_zarr(self.tmp.join("out.zarr")) as store:
                self.assertTrue(nc.identical(store.load()))
        self.assertFalse([n for n in os.listdir(self.tmp.path)
                          if n.endswith((".part", ".old"))])
        # the store is read where a dataset is: one site's integrals
        with xr.open_zarr(self.tmp.join("out.zarr")) as store:
            totals = irradsim.integrate(store.sel(site="b").load())
        self.assertEqual(totals.sizes["time"], 4)

    def test_the_sites_file_is_checked_with_its_line_and_column(self):
        cases = [
            ("name,latitude,longitude\na,95,0\n",
             "sites.csv: line 2: column latitude = 95: above 90"),
            ("name,latitude,longitude\na,10,x\n",
             "sites.csv: line 2: column longitude: not a finite number"),
            ("name,latitude,longitude\na,10,0\na,11,0\n",
             "line 3: column name: 'a' is the name of the site on line 2"),
            ("name,latitude,longitud\na,10,0\n",
             "line 1: no column longitude"),
            ("name,latitude,longitude,height\na,10,0,5\n",
             "line 1: unknown column 'height'"),
        ]
        case = self.tmp.write("sites.toml", CASE.replace(SITE, SITES))
        for text, words in cases:
            with self.subTest(words):
                self.tmp.write("sites.csv", text)
                result = run_command(BATCH, "run", case, "-o",
                                     self.tmp.join("out.nc"))
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(words, result.stderr)
                self.assertFalse(os.path.exists(self.tmp.join("out.nc")))


if __name__ == "__main__":
    unittest.main()
