"""Planning spread over forked processes gives what planning here gives:
the sites' plans and a long series of sun positions, in order."""

import unittest

import numpy as np

from support import CASE, TempDir, small_table

from irradsim.batch import forked
from irradsim.batch.compute import prepare_all
from irradsim.batch.sun import sun_positions

SITE = "[site]\nlatitude = 39.74\nlongitude = -105.18\nelevation = 1829\n"


class Forked(unittest.TestCase):

    def setUp(self):
        real = forked.TIMES_A_PROCESS
        self.addCleanup(setattr, forked, "TIMES_A_PROCESS", real)

    def both(self, work):
        """work() planned here, then over forked processes."""
        forked.TIMES_A_PROCESS = 1 << 60
        here = work()
        forked.TIMES_A_PROCESS = 10
        return here, work()

    def test_the_sites_plans(self):
        tmp = TempDir(self)
        small_table(tmp)
        tmp.write("sites.csv", "name,latitude,longitude,tilt\n" + "".join(
            "s%d,%d,%d,%d\n" % (k, -60 + 9 * k, -170 + 25 * k, 3 * k)
            for k in range(14)))
        case = tmp.write("case.toml", CASE.replace(
            SITE, '[sites]\nfile = "sites.csv"\n'))
        here, there = self.both(lambda: prepare_all(case))
        self.assertEqual([c.site_name for c, _, _ in there],
                         ["s%d" % k for k in range(14)])
        for (_, _, a), (_, _, b) in zip(here, there):
            np.testing.assert_array_equal(a.zenith, b.zenith)
            np.testing.assert_array_equal(a.incidence, b.incidence)
            self.assertEqual([r.parameter_file for r in a.runs],
                             [r.parameter_file for r in b.runs])

    def test_a_long_series_of_sun_positions(self):
        times = np.arange("2026-01-01", "2026-01-03", np.timedelta64(7, "m"),
                          dtype="datetime64[ns]")
        here, there = self.both(lambda: sun_positions(
            64.1, -21.9, times, elevation=50, tilt=30, azimuth=170, jobs=4))
        for name in ("zenith", "azimuth", "incidence"):
            np.testing.assert_array_equal(here[name], there[name])


if __name__ == "__main__":
    unittest.main()
