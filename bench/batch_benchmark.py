#!/usr/bin/python3
"""The batch front end's own cost against the program's, on a year of times.

    /usr/bin/python3 bench/batch_benchmark.py --binary build/irradsim [--jobs N]

The bundled example stretched to a year of hourly times (8,760 times, about
half in daylight) with the illustrative table of 2,000 records, twice: the
atmosphere changing daily (one run a day of about 12 positions) and hourly
(one run per daylight hour). For each it prints the program's run time
summed over the runs, the batch's own cost (planning: case, table, sun
positions and parameter files; per run: directory, copies, report reading;
the dataset; the NetCDF file), and the wall time of the whole batch.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(REPO, "python"))

import numpy as np  # noqa: E402

from irradsim.batch import BatchStats, run  # noqa: E402
from irradsim.dataset import write_dataset  # noqa: E402

TABLE_TOOL = os.path.join(REPO, "tools", "dev", "make-spectral-table")


def times_file(path, mode):
    """A year of hourly times; the atmosphere changes daily, every two
    hours or hourly."""
    start = np.datetime64("2026-01-01T00:00:00")
    hours = np.arange(8760)
    step = {"daily": hours // 24, "two-hourly": hours // 2,
            "hourly": hours}[mode]
    tau5 = 0.05 + 0.002 * (step % 97)
    water = 0.5 + 0.01 * (step % 211)
    with open(path, "w") as f:
        f.write("time,tau5,water\n")
        for h, t, w in zip(hours.tolist(), tau5.tolist(), water.tolist()):
            stamp = str(start + np.timedelta64(h, "h"))
            f.write("%sZ,%.3f,%.2f\n" % (stamp, t, w))


def case(directory, mode, records):
    times_file(os.path.join(directory, "times-%s.csv" % mode), mode)
    return {
        "site": {"latitude": 39.74, "longitude": -105.18, "elevation": 1829},
        "surface": {"kind": "tilted", "tilt": 40, "azimuth": 180},
        "atmosphere": {"tau5": 0.12, "alpha": 1.14, "ozone": 0.31,
                       "water": 1.4},
        "reflectance": {"points": [[0.3, 0.08], [0.7, 0.10], [0.8, 0.30],
                                   [1.3, 0.30], [2.5, 0.10], [4.0, 0.05]]},
        "spectrum": {"table": os.path.join(directory, "table.txt"),
                     "records": records, "units": "energy"},
        "times": {"file": os.path.join(directory, "times-%s.csv" % mode)},
    }


def measure(directory, mode, records, binary, jobs):
    stats = BatchStats()
    begun = time.perf_counter()
    dataset = run(case(directory, mode, records), jobs=jobs, binary=binary,
                  stats=stats, progress=False)
    writing = time.perf_counter()
    writing_cpu = time.process_time()
    write_dataset(dataset, os.path.join(directory, "out-%s.nc" % mode))
    write_seconds = time.perf_counter() - writing
    write_cpu = time.process_time() - writing_cpu
    wall = time.perf_counter() - begun
    lines = stats.daylight * records
    own = (stats.planning_seconds + stats.run_overhead_seconds
           + stats.assembly_seconds + write_seconds)
    # processor time: the batch's processes (this one and the workers,
    # the pickling of results included) against the program's runs
    batch_cpu = stats.batch_cpu_seconds + write_cpu
    print("%-7s %5d runs, %5d daylight times, %9d lines\n"
          "        program: %6.2f s summed wall, %6.2f s processor\n"
          "        batch's own: %6.2f s processor = %.2f of the program's "
          "(%.2f of its wall); in wall time %.2f s (planning %.2f, per-run "
          "%.2f summed, dataset %.2f, NetCDF %.2f)\n"
          "        wall %5.2f s = 1/%.1f of the program's summed time "
          "(runs %.2f s)"
          % (mode, stats.runs, stats.daylight, lines, stats.program_seconds,
             stats.program_cpu_seconds, batch_cpu,
             batch_cpu / stats.program_cpu_seconds,
             batch_cpu / stats.program_seconds, own,
             stats.planning_seconds, stats.run_overhead_seconds,
             stats.assembly_seconds, write_seconds, wall,
             stats.program_seconds / wall, stats.running_seconds))
    sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--binary", required=True, help="the irradsim binary")
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    parser.add_argument("--records", type=int, default=2000)
    parser.add_argument("--mode", choices=["daily", "hourly", "both"],
                        default="both")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="irradsim-batch-bench-") as d:
        subprocess.run([sys.executable, TABLE_TOOL, "--count",
                        str(args.records), "--min", "0.3", "--max", "4.0",
                        "-o", os.path.join(d, "table.txt")], check=True,
                       stderr=subprocess.DEVNULL)
        print("%d jobs, %d records" % (args.jobs, args.records))
        for mode in (["daily", "hourly"] if args.mode == "both"
                     else [args.mode]):
            measure(d, mode, args.records, os.path.abspath(args.binary),
                    args.jobs)


if __name__ == "__main__":
    main()
