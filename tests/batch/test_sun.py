"""Sun positions against an independent low-precision almanac formula."""

import math
import unittest

import numpy as np

import support  # noqa: F401  (the package's path)
from irradsim.batch.sun import incidence_angle, sun_positions


def almanac(latitude, longitude, stamp):
    """Zenith and azimuth (degrees) of the sun from the almanac's
    low-precision formulas (about 0.01 degrees from 1950 to 2050)."""
    n = (stamp - np.datetime64("2000-01-01T12:00:00")) / np.timedelta64(1, "D")
    L = math.radians((280.460 + 0.9856474 * n) % 360)
    g = math.radians((357.528 + 0.9856003 * n) % 360)
    lam = L + math.radians(1.915) * math.sin(g) \
        + math.radians(0.020) * math.sin(2 * g)
    eps = math.radians(23.439 - 0.0000004 * n)
    ra = math.atan2(math.cos(eps) * math.sin(lam), math.cos(lam))
    dec = math.asin(math.sin(eps) * math.sin(lam))
    gmst = (18.697374558 + 24.06570982441908 * n) % 24
    hour = math.radians(gmst * 15 + longitude) - ra
    phi = math.radians(latitude)
    cos_z = math.sin(phi) * math.sin(dec) \
        + math.cos(phi) * math.cos(dec) * math.cos(hour)
    zenith = math.acos(cos_z)
    azimuth = math.atan2(-math.sin(hour) * math.cos(dec),
                         math.cos(phi) * math.sin(dec)
                         - math.sin(phi) * math.cos(dec) * math.cos(hour))
    return math.degrees(zenith), math.degrees(azimuth) % 360


# (site, latitude, longitude, UTC times): both hemispheres, both solstices
# and an equinox, morning, noon and night.
CASES = [
    ("Front Range", 39.74, -105.18, ["2026-06-21T19:00", "2026-12-21T15:30",
                                     "2026-03-20T23:00", "2026-06-21T08:00"]),
    ("Pretoria", -25.75, 28.19, ["2026-06-21T10:00", "2026-12-21T06:00",
                                 "2026-09-23T14:45", "2026-12-21T22:00"]),
    ("Tromso", 69.65, 18.96, ["2026-06-21T23:00", "2026-12-21T11:00"]),
    ("Quito", -0.18, -78.47, ["2026-03-20T17:15", "2026-09-23T12:00"]),
]


class SunPositions(unittest.TestCase):

    def test_against_the_almanac(self):
        for site, latitude, longitude, stamps in CASES:
            times = np.array(stamps, dtype="datetime64[ns]")
            got = sun_positions(latitude, longitude, times)
            for i, stamp in enumerate(times):
                zenith, azimuth = almanac(latitude, longitude, stamp)
                with self.subTest(site=site, time=str(stamp)):
                    self.assertAlmostEqual(got["zenith"][i], zenith,
                                           delta=0.03)
                    if 0.5 < zenith < 179.5:
                        gap = (got["azimuth"][i] - azimuth + 180) % 360 - 180
                        self.assertLess(abs(gap), 0.03 / math.sin(
                            math.radians(zenith)))

    def test_night_is_a_zenith_beyond_90(self):
        got = sun_positions(39.74, -105.18,
                            np.array(["2026-06-21T08:00"], "datetime64[ns]"))
        self.assertGreater(got["zenith"][0], 90)

    def test_incidence_on_particular_planes(self):
        zenith = np.array([10.0, 45.0, 80.0])
        azimuth = np.array([100.0, 200.0, 300.0])
        # a horizontal plane sees the sun at its zenith angle
        np.testing.assert_allclose(incidence_angle(zenith, azimuth, 0, 123),
                                   zenith)
        # a plane turned towards the sun sees it head on
        for z, a in zip(zenith, azimuth):
            self.assertAlmostEqual(float(incidence_angle(z, a, z, a)), 0,
                                   delta=1e-6)
        # a vertical plane facing away: the sun is behind it
        self.assertGreater(float(incidence_angle(45, 0, 90, 180)), 90)


if __name__ == "__main__":
    unittest.main()
