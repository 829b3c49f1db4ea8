"""A case that cannot be used: exit status 2, the key named, nothing written."""

import os
import unittest

from support import BATCH, BINARY, CASE, TempDir, run_command, small_table


def replace(old, new):
    assert old in CASE, old
    return CASE.replace(old, new)


# (what is wrong, the case text, what the message must name)
CASES = [
    ("unknown key", replace("elevation = 1829", "elevation = 1829\nheight = 3"),
     "[site] height: unknown key (the keys of [site] are latitude, "
     "longitude, elevation)"),
    ("misspelt key", replace("elevation = 1829", "elevaton = 1829"),
     "[site] elevaton: unknown key (did you mean elevation?)"),
    ("misspelt required key", replace("latitude = 39.74", "lattitude = 39.74"),
     "[site] latitude: missing (a number); [site] lattitude: unknown key "
     "(did you mean latitude?)"),
    ("misspelt table", replace("[atmosphere]", "[atmosphre]"),
     "[atmosphre]: unknown table or key (did you mean [atmosphere]?)"),
    ("misspelt required table", replace("[reflectance]", "[reflectence]"),
     "missing table [reflectance]; [reflectence]: unknown table or key "
     "(did you mean [reflectance]?)"),
    ("unknown table", CASE + "[extra]\nx = 1\n", "[extra]"),
    ("missing key", replace("latitude = 39.74\n", ""),
     "[site] latitude: missing"),
    ("missing table", CASE.split("[reflectance]")[0] + "[spectrum]"
     + CASE.split("[spectrum]")[1], "missing table [reflectance]"),
    ("latitude beyond its range", replace("latitude = 39.74", "latitude = 95"),
     "[site] latitude = 95: above 90, the largest accepted for the latitude "
     "in degrees (north positive); give a value from -90 to 90"),
    ("tau5 beyond its range", replace("tau5 = 0.12", "tau5 = 12"),
     "[atmosphere] tau5 = 12: above 10, the largest accepted for the aerosol "
     "optical depth at 0.5 um; give a value from 0 to 10 (the program's "
     "TAU5)"),
    ("water below its range", replace("water = 1.4", "water = -1.4"),
     "[atmosphere] water = -1.4: below 0, the smallest accepted for the "
     "precipitable water in cm (not mm); give a value from 0 to 20 (the "
     "program's W)"),
    ("reflectance beyond its range",
     replace("[0.7, 0.10]", "[0.7, 1.10]"),
     "[reflectance] points: point 2: the reflectance 1.1: above 1, the "
     "largest accepted for a ground reflectance; give a value from 0 to 1 "
     "(the program's RFVAL2)"),
    ("wrong type", replace("tau5 = 0.12", 'tau5 = "0.12"'),
     "[atmosphere] tau5: must be a finite number"),
    ("bad kind", replace('kind = "tilted"', 'kind = "tracking"'),
     "[surface] kind: must be one of"),
    ("tilt on a horizontal surface",
     replace('kind = "tilted"', 'kind = "horizontal"'),
     '[surface] tilt: only for kind = "tilted"'),
    ("five reflectance points",
     replace("[0.3, 0.08], ", ""), "[reflectance] points: must be six"),
    ("descending reflectance points",
     replace("[2.5, 0.10], [4.0, 0.05]", "[4.0, 0.10], [2.5, 0.05]"),
     "point 6: the wavelengths must ascend"),
    ("units", replace("[spectrum]", '[spectrum]\nunits = "lux"'),
     "[spectrum] units: must be one of"),
    ("records", replace("[spectrum]", "[spectrum]\nrecords = 0"),
     "[spectrum] records: must be a whole number"),
    ("a time without a zone",
     replace('"2026-06-21T10:00:00Z"', '"2026-06-21T10:00:00"'),
     "[times] start: '2026-06-21T10:00:00' has no zone"),
    ("an unknown time zone",
     replace("[times]", '[times]\ntimezone = "Europe/Berln"'),
     "[times] timezone: 'Europe/Berln' is not a time zone this machine "
     "knows"),
    ("a local time the spring change skips",
     replace("[times]", '[times]\ntimezone = "Europe/Berlin"').replace(
         '"2026-06-21T10:00:00Z"', '"2026-03-29T02:30:00"'),
     "[times] start: 2026-03-29T02:30:00 does not exist in Europe/Berlin"),
    ("a local time the autumn change passes twice",
     replace("[times]", '[times]\ntimezone = "Europe/Berlin"').replace(
         '"2026-06-21T10:00:00Z"', '"2026-10-25T02:30:00"'),
     "[times] start: 2026-10-25T02:30:00 is ambiguous in Europe/Berlin "
     "(its clocks pass it twice); give the time with an offset, such as "
     "+02:00 or +01:00"),
    ("a step without a unit", replace('step = "3h"', 'step = "3"'),
     "[times] step: must be a positive number with s, min or h"),
    ("end before start",
     replace('"2026-06-21T22:00:00Z"', '"2026-06-20T22:00:00Z"'),
     "[times] end: must come after start"),
    ("no such table", replace('table = "table.txt"', 'table = "none.txt"'),
     "none.txt: cannot read the spectral table"),
    ("horizontal not a boolean", CASE + "[output]\nhorizontal = 1\n",
     "[output] horizontal: must be true or false"),
    ("horizontal in photon units",
     replace("[spectrum]", '[spectrum]\nunits = "photons-um"')
     + "[output]\nhorizontal = true\n",
     "[output] horizontal: the horizontal global and diffuse are in energy "
     "units"),
    ("not TOML", CASE.replace("=", ":", 1), "not a valid TOML file"),
]


class CaseErrors(unittest.TestCase):

    def test_each_mistake_names_its_key_and_writes_nothing(self):
        for what, text, named in CASES:
            with self.subTest(what):
                tmp = TempDir(self)
                small_table(tmp)
                case = tmp.write("case.toml", text)
                result = run_command(BATCH, "run", case, "-o",
                                     tmp.join("out.nc"), "--binary",
                                     BINARY or "/bin/true")
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(named, result.stderr)
                self.assertIn("none.txt" if what == "no such table" else
                              "case.toml", result.stderr)
                self.assertEqual(tmp.listing(), ["case.toml", "table.txt"])

    def test_a_times_file_value_beyond_its_range_names_its_line(self):
        tmp = TempDir(self)
        small_table(tmp)
        tmp.write("times.csv", "time,ozone\n2026-06-21T12:00:00Z,0.3\n"
                  "2026-06-21T13:00:00Z,310\n")
        case = tmp.write("case.toml", CASE.split("start =")[0]
                         + 'file = "times.csv"\n')
        result = run_command(BATCH, "run", case, "-o", tmp.join("out.nc"),
                             "--binary", BINARY or "/bin/true")
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertIn("times.csv: line 3: ozone = 310: above 1, the largest "
                      "accepted for the ozone amount in atm-cm (300 Dobson "
                      "units are 0.3); give a value from 0 to 1 (the "
                      "program's O3)", result.stderr)
        self.assertFalse(os.path.exists(tmp.join("out.nc")))

    def test_a_table_with_lf_line_ends_is_refused(self):
        tmp = TempDir(self)
        path = small_table(tmp)
        with open(path, "rb") as f:
            data = f.read().replace(b"\r\n", b"\n")
        tmp.write("table.txt", data)
        result = run_command(BATCH, "run", tmp.write("case.toml", CASE),
                             "-o", tmp.join("out.nc"))
        self.assertEqual(result.returncode, 2)
        self.assertIn("LF only", result.stderr)
        self.assertFalse(os.path.exists(tmp.join("out.nc")))


if __name__ == "__main__":
    unittest.main()
