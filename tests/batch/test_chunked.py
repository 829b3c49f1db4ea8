"""A batch written chunk by chunk: the file holds the dataset `run` returns,
whatever the chunks, and the batch's memory does not grow with the case."""

import os
import subprocess
import sys
import unittest

import numpy as np
import xarray as xr

from support import CASE, EXAMPLES, REPO, TempDir, small_table
from test_batch import failing_on

import irradsim
from irradsim.batch import BatchStats, chunks
from irradsim.batch.engine import RunTable, run_local

SITE = "[site]\nlatitude = 39.74\nlongitude = -105.18\nelevation = 1829\n"
SITES = '[sites]\nfile = "sites.csv"\n'
A_WEEK = CASE.replace('end = "2026-06-21T22:00:00Z"\nstep = "3h"',
                      'end = "2026-06-28T00:00:00Z"\nstep = "2h"')


def opened(path):
    if path.endswith(".zarr"):
        return xr.open_zarr(path).load()
    with xr.open_dataset(path) as data:
        return data.load()


class WrittenByChunks(unittest.TestCase):

    def setUp(self):
        self.tmp = TempDir(self)
        small_table(self.tmp)
        self.tmp.write("sites.csv", "name,latitude,longitude,tilt\n"
                       "golden,39.74,-105.18,\nberlin,52.52,13.4,30\n"
                       "cape,-33.9,18.4,20\n")
        real = chunks.CHUNK_BYTES
        self.addCleanup(setattr, chunks, "CHUNK_BYTES", real)

    def test_the_file_is_the_dataset_of_run(self):
        # chunks of 5 times, of a site's 84 times, of two sites' times
        cases = {
            "one site": A_WEEK,
            "sites": A_WEEK.replace(SITE, SITES),
            "sites, horizontal too": A_WEEK.replace(SITE, SITES)
            + "[output]\nhorizontal = true\n",
            "photons": A_WEEK.replace("[times]", 'units = "photons-ev"\n'
                                      "[times]"),
        }
        for label, text in cases.items():
            case = self.tmp.write("case.toml", text)
            chunks.CHUNK_BYTES = 1 << 60
            whole = irradsim.run(case, progress=False)
            for chunk_bytes in (5 * 20 * 8, 84 * 20 * 8, 2 * 84 * 20 * 8):
                chunks.CHUNK_BYTES = chunk_bytes
                for output in ("out.nc", "out.zarr"):
                    with self.subTest(label, chunk=chunk_bytes, out=output):
                        path = self.tmp.join(output)
                        irradsim.run_to(case, path, progress=False)
                        self.assertTrue(opened(path).identical(whole))

    def test_the_same_bytes_whatever_order_the_runs_end_in(self):
        case = self.tmp.write("case.toml", A_WEEK.replace(SITE, SITES))
        chunks.CHUNK_BYTES = 5 * 20 * 8

        def backwards(tasks, table, on_done):
            run_local(tasks[::-1], RunTable(table[0], table[1],
                                            tasks[0].records), 1, on_done)
        backwards.name = "local"
        written = []
        for engine in (None, backwards):
            path = self.tmp.join("out-%d.nc" % len(written))
            irradsim.run_to(case, path, progress=False, engine=engine)
            with open(path, "rb") as f:
                written.append(f.read())
        self.assertEqual(written[0], written[1])

    def test_failed_runs_are_nan_with_their_text(self):
        case = self.tmp.write("case.toml", A_WEEK.replace(SITE, SITES))
        chunks.CHUNK_BYTES = 30 * 20 * 8
        stats = BatchStats()
        whole = irradsim.run(case, progress=False,
                             engine=failing_on(b" 175 "))
        irradsim.run_to(case, self.tmp.join("out.nc"), progress=False,
                        stats=stats, engine=failing_on(b" 175 "))
        data = opened(self.tmp.join("out.nc"))
        self.assertTrue(data.identical(whole))
        self.assertEqual(stats.failed_runs, 3)      # a day, at each site
        self.assertTrue(stats.failures[0][1].startswith("site golden: "))
        failed = data["failure"].values != ""
        self.assertEqual(failed.sum(), stats.failed_times)
        self.assertTrue(np.isnan(data["global"].values[failed]).all())


# A season of minutes at 64 N with the bundled 300-record table: a dataset
# of about 970 MB, about three times the limit the batch runs under.
LARGE = CASE.replace(SITE, "[site]\nlatitude = 64\nlongitude = 10\n"
                     "elevation = 100\n").replace(
    'table = "table.txt"', 'table = "%s"' % os.path.join(
        EXAMPLES, "IRRADSIM_TAPE2.txt")).replace(
    'start = "2026-06-21T10:00:00Z"\nend = "2026-06-21T22:00:00Z"\n'
    'step = "3h"', 'start = "2026-11-01T00:00:00Z"\n'
    'end = "2027-02-01T00:00:00Z"\nstep = "1min"')
LIMIT = 350 << 20       # bytes of data (heap and private mappings)

UNDER_A_LIMIT = """\
import resource, sys
resource.setrlimit(resource.RLIMIT_DATA, (%d, %d))
sys.path.insert(0, %r)
from irradsim.commands.batch import main
sys.exit(main(sys.argv[1:]))
"""


class LargerThanMemory(unittest.TestCase):

    def test_a_dataset_three_times_the_limit(self):
        tmp = TempDir(self)
        case = tmp.write("large.toml", LARGE)
        limited, free = tmp.join("limited.nc"), tmp.join("free.nc")
        code = UNDER_A_LIMIT % (LIMIT, LIMIT, os.path.join(REPO, "python"))
        done = subprocess.run(
            [sys.executable, "-c", code, "run", case, "-o", limited,
             "--jobs", "2", "--no-progress"], capture_output=True, text=True,
            stdin=subprocess.DEVNULL, timeout=300)
        self.assertEqual(done.returncode, 0, done.stderr)
        # (its values could never have been held whole under the limit)
        self.assertGreater(os.path.getsize(limited), 2.5 * LIMIT)
        irradsim.run_to(case, free, jobs=2, progress=False)
        with xr.open_dataset(limited) as a, xr.open_dataset(free) as b:
            self.assertEqual(a.sizes, b.sizes)
            for start in range(0, a.sizes["time"], 20_000):
                span = slice(start, start + 20_000)
                self.assertTrue(a.isel(time=span).load().identical(
                    b.isel(time=span).load()), start)


if __name__ == "__main__":
    unittest.main()
