#!/usr/bin/python3
"""The batch's cost against the program's, on a year of times.

    /usr/bin/python3 bench/batch_benchmark.py --binary build/irradsim [--jobs N] [--repeat N]

The bundled example stretched to a year of hourly times (8,760 times, about
half in daylight) with the illustrative table of 2,000 records, twice: the
atmosphere changing daily (one run a day of about 12 positions) and hourly
(one run per daylight hour).  For each, side by side in one process:

- the batch, its runs on the core in this process on N threads, into its
  NetCDF file chunk by chunk (as the command does): wall and processor
  time;
- the program alone computing the same spectral lines in one run (every
  daylight position in one parameter file, the table read once), writing
  its report: its wall and processor time, the yardstick;
- the core alone on that same single run, on one thread: what the core
  costs beside the program (the report's values rendered and read back as
  numbers, not written).

Each is measured --repeat times (default 3), in turn, and the least of
each is given: the machine's noise only ever adds.
"""

import argparse
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(REPO, "python"))

import numpy as np  # noqa: E402

from irradsim import core  # noqa: E402
from irradsim.batch.chunked import run_to  # noqa: E402
from irradsim.batch.compute import BatchStats, prepare  # noqa: E402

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


def program_alone(directory, batch_case, binary):
    """(wall, processor) seconds of the program computing every daylight
    position of the case in one run, and the parameter file and table."""
    _, table, plan = prepare(batch_case)
    day = plan.daylight
    text = core.parameter_text(
        2, 1, tuple(float(plan.atmosphere[k][day][0]) for k in
                    ("tau5", "alpha", "ozone", "water", "pressure")),
        np.float32(40), 172, plan.records, batch_case["reflectance"]["points"],
        plan.zenith[day], plan.incidence_used[day])
    run_dir = os.path.join(directory, "alone")
    shutil.rmtree(run_dir, ignore_errors=True)
    os.makedirs(run_dir)
    with open(os.path.join(run_dir, "IRRADSIM_TAPE1.txt"), "wb") as f:
        f.write(text)
    with open(os.path.join(run_dir, "IRRADSIM_TAPE2.txt"), "wb") as f:
        f.write(table.data)
    env = dict(os.environ, PATH=os.path.dirname(binary) + os.pathsep
               + os.environ.get("PATH", ""))
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    begun = time.perf_counter()
    subprocess.run([binary], cwd=run_dir, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, env=env, check=True)
    wall = time.perf_counter() - begun
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime
                                                 - before.ru_stime)
    return wall, cpu, text, table, int(day.sum()), plan.records


def core_alone(text, table, positions, records):
    """Wall seconds of the core on the same single run, one thread."""
    core_table = core.Table(table.data, records)
    begun = time.perf_counter()
    values = core.run(text, core_table, positions, records)
    assert values.status == 0, values.failure
    return time.perf_counter() - begun


def batch_once(directory, mode, batch_case, jobs):
    """(wall, processor seconds, BatchStats, NetCDF seconds) of one batch."""
    stats = BatchStats()
    # a new file, as the program's report is at each of its runs: the one
    # before removed first (the system then gives both of them memory of
    # the file just removed, not memory it has yet to take in)
    output = os.path.join(directory, "out-%s.nc" % mode)
    if os.path.exists(output):
        os.remove(output)
    children = resource.getrusage(resource.RUSAGE_CHILDREN)
    begun = time.perf_counter()
    cpu_begun = time.process_time()
    # as the command does: the file written chunk by chunk as runs end
    run_to(batch_case, output, jobs=jobs, stats=stats, progress=False)
    write_seconds = stats.assembly_seconds
    wall = time.perf_counter() - begun
    # its own threads and the processes it forked (the sun's positions)
    ended = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (time.process_time() - cpu_begun
           + (ended.ru_utime - children.ru_utime)
           + (ended.ru_stime - children.ru_stime))
    return wall, cpu, stats, write_seconds


def measure(directory, mode, records, binary, jobs, repeat):
    """Each of the three `repeat` times in turn; the least of each."""
    batch_case = case(directory, mode, records)
    batches, alone, cores = [], [], []
    for _ in range(repeat):
        batches.append(batch_once(directory, mode, batch_case, jobs))
        measured = program_alone(directory, batch_case, binary)
        alone.append(measured[:2])
        text, table, positions, records = measured[2:]
        cores.append(core_alone(text, table, positions, records))
    wall, _, stats, write_seconds = min(batches, key=lambda b: b[0])
    cpu = min(b[1] for b in batches)
    alone_wall = min(a[0] for a in alone)
    alone_cpu = min(a[1] for a in alone)
    core_wall = min(cores)
    lines = stats.daylight * records
    print("%-7s %5d runs, %5d daylight times, %9d lines (least of %d)\n"
          "        program alone, one run: %6.2f s wall, %6.2f s processor "
          "(%.0f ns a line)\n"
          "        core alone, one run:    %6.2f s wall = %.2f of the "
          "program's\n"
          "        batch: %6.2f s wall = %.2f of the program's processor "
          "time; %6.2f s processor = %.2f of it\n"
          "               (planning and checks %.2f, runs %.2f, chunks "
          "filled and handed to the writer %.2f)"
          % (mode, stats.runs, stats.daylight, lines, repeat, alone_wall,
             alone_cpu, 1e9 * alone_cpu / lines, core_wall,
             core_wall / alone_cpu, wall, wall / alone_cpu, cpu,
             cpu / alone_cpu, stats.planning_seconds, stats.running_seconds,
             write_seconds))
    sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--binary", required=True, help="the irradsim binary")
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    parser.add_argument("--records", type=int, default=2000)
    parser.add_argument("--mode", choices=["daily", "hourly", "both"],
                        default="both")
    parser.add_argument("--repeat", type=int, default=3,
                        help="measure each this many times, in turn, and "
                        "give the least (default 3)")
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
                    args.jobs, args.repeat)


if __name__ == "__main__":
    main()
