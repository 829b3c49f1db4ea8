"""Times as loggers write them: local stamps of a named zone, kept in UTC,
with their local times beside them."""

import unittest

import numpy as np

from support import CASE, TempDir, small_table

import irradsim


class LocalTimes(unittest.TestCase):

    def test_stamps_of_a_zone_across_the_spring_change(self):
        tmp = TempDir(self)
        small_table(tmp)
        # Berlin's clocks skip 02:00-03:00 on 2026-03-29; one stamp has an
        # offset of its own, which holds.
        tmp.write("times.csv", "time\n2026-03-29T01:30:00\n"
                  "2026-03-29T03:30:00\n2026-03-29T12:00:00+00:00\n")
        case = tmp.write("case.toml", CASE.split("[times]")[0]
                         + '[times]\ntimezone = "Europe/Berlin"\n'
                         'file = "times.csv"\n')
        data = irradsim.run(case, progress=False)
        want = np.array(["2026-03-29T00:30", "2026-03-29T01:30",
                         "2026-03-29T12:00"], dtype="datetime64[ns]")
        np.testing.assert_array_equal(data["time"].values, want)
        np.testing.assert_array_equal(
            data["local_time"].values,
            np.array(["2026-03-29T01:30", "2026-03-29T03:30",
                      "2026-03-29T14:00"], dtype="datetime64[ns]"))
        self.assertEqual(data.attrs["timezone"], "Europe/Berlin")


if __name__ == "__main__":
    unittest.main()
