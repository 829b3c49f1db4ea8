#!/usr/bin/python3
"""A fleet written to a Zarr store: the local pool and 1 to 8 Dask workers.

    /usr/bin/python3 bench/fleet_benchmark.py [--sites 1000] [--workers 1 2 4 8]

The bundled example's case with a fleet of sites in place of its site
(spread over latitudes 60 S to 60 N), a week of hourly times, the bundled
300-record table: `irradsim-batch run FLEET.toml -o OUT.zarr`, as a user
runs it, on the local pool (every core) and on a Dask scheduler with N
single-threaded worker processes started on 127.0.0.1, which write their
chunks of the store themselves.  For each: the command's wall time, the
efficiency against one worker (T1 / (N TN)), the peak memory of the
command (the client) and of the largest worker.  Then the client's peak
memory for a tenth of the sites, on the largest cluster: it should be
the same.  The scheduler and workers are stopped at the end.
"""

import argparse
import os
import random
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, HERE)
from cluster_benchmark import start_cluster, stop  # noqa: E402

BATCH = os.path.join(REPO, "tools", "irradsim-batch")
TABLE = os.path.join(REPO, "examples", "IRRADSIM_TAPE2.txt")

EXAMPLE = os.path.join(REPO, "examples", "day-tilted.toml")


def fleet(directory, sites):
    """The case file of a fleet of `sites` sites."""
    rng = random.Random(sites)
    path = os.path.join(directory, "sites-%d.csv" % sites)
    with open(path, "w") as f:
        f.write("name,latitude,longitude,elevation\n")
        for k in range(sites):
            f.write("site%05d,%.3f,%.3f,%d\n" % (
                k, rng.uniform(-60, 60), rng.uniform(-180, 180),
                rng.randint(0, 2500)))
    # the bundled example, its site the fleet's, its day a week
    with open(EXAMPLE) as f:
        text = f.read()
    head, rest = text.split("[site]\n", 1)
    text = head + '[sites]\nfile = "%s"\n' % path + \
        rest[rest.index("[surface]"):]
    text = text.replace('"IRRADSIM_TAPE2.txt"', '"%s"' % TABLE).replace(
        'end = "2026-06-22T00:00:00Z"', 'end = "2026-06-27T23:00:00Z"')
    case = os.path.join(directory, "fleet-%d.toml" % sites)
    with open(case, "w") as f:
        f.write(text)
    return case


def command(case, output, *options):
    """The batch command's (wall seconds, peak resident MB)."""
    begun = time.perf_counter()
    process = subprocess.Popen(
        ["/usr/bin/python3", BATCH, "run", case, "-o", output,
         "--no-progress", *options], stdin=subprocess.DEVNULL,
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - begun
    error = process.stderr.read().decode()
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        raise SystemExit("the batch failed: %s" % error)
    return wall, usage.ru_maxrss / 1024


def peak_mb(process):
    """The peak resident memory of a running process, MB."""
    with open("/proc/%d/status" % process.pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return float("nan")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--sites", type=int, default=1000)
    parser.add_argument("--workers", type=int, nargs="+",
                        default=[1, 2, 4, 8])
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="irradsim-fleet-bench-") as d:
        # compiled modules kept (in d), as in a user's steady state, for
        # the commands and the workers alike
        os.environ.pop("PYTHONDONTWRITEBYTECODE", None)
        os.environ["PYTHONPYCACHEPREFIX"] = os.path.join(d, "pycache")
        case = fleet(d, args.sites)
        small = fleet(d, max(1, args.sites // 10))
        warm = fleet(d, 8)
        out = os.path.join(d, "out.zarr")
        command(warm, out)
        wall, client = command(case, out)
        print("%d sites x 168 hours x 300 records, Zarr" % args.sites)
        print("engine     | wall s | efficiency | client MB | worker MB")
        print("local pool | %6.2f |            | %9.0f |" % (wall, client))
        first = None
        for n in args.workers:
            address, processes = start_cluster(d, n)
            try:
                command(warm, out, "--scheduler", address)
                wall, client = command(case, out, "--scheduler", address)
                worker = max(peak_mb(p) for p in processes[1:])
                first = first or wall * n
                print("%d worker%s  | %6.2f | %10.2f | %9.0f | %9.0f" % (
                    n, " " if n == 1 else "s", wall, first / (n * wall),
                    client, worker))
                if n == args.workers[-1]:
                    _, few = command(small, out, "--scheduler", address)
                    print("client MB with %d sites: %.0f, with %d: %.0f" % (
                        args.sites // 10, few, args.sites, client))
            finally:
                stop(processes)
            sys.stdout.flush()


if __name__ == "__main__":
    main()
