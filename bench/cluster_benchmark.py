#!/usr/bin/python3
"""A batch on a Dask cluster against the local pool, 1 to 8 processes.

    /usr/bin/python3 bench/cluster_benchmark.py [--workers 1 2 4 8]

A year of hourly times with the atmosphere changing every two hours (about
2,200 runs of two positions, 2,000 records): for each number of processes N,
the batch on the local pool with N threads and on a Dask scheduler with N
single-threaded worker processes started on 127.0.0.1 (this package and
its core on their path), side by side; the
aggregate spectral lines per second of each and the cluster's share of the
local pool's throughput. The scheduler and workers are stopped at the end.
"""

import argparse
import os
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(REPO, "python"))

import irradsim  # noqa: E402
from irradsim.batch.compute import BatchStats  # noqa: E402

sys.path.insert(0, HERE)
from batch_benchmark import case as year_case  # noqa: E402

TABLE_TOOL = os.path.join(REPO, "tools", "dev", "make-spectral-table")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_cluster(directory, workers):
    address = "tcp://127.0.0.1:%d" % free_port()
    env = dict(os.environ, PYTHONPATH=os.path.join(REPO, "python"))
    processes = [subprocess.Popen(
        ["/usr/bin/dask-scheduler", "--host", "127.0.0.1", "--port",
         address.rsplit(":", 1)[1], "--no-dashboard", "--idle-timeout",
         "600s"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        stdin=subprocess.DEVNULL, cwd=directory)]
    for i in range(workers):
        processes.append(subprocess.Popen(
            ["/usr/bin/dask-worker", address, "--nthreads", "1",
             "--no-nanny", "--no-dashboard", "--host", "127.0.0.1",
             "--lifetime", "600s", "--local-directory",
             os.path.join(directory, "w%d" % i)], env=env,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            stdin=subprocess.DEVNULL, cwd=directory))
    from distributed import Client
    with Client(address, timeout=30, set_as_default=False) as client:
        client.wait_for_workers(workers, timeout=60)
    return address, processes


def stop(processes):
    for p in reversed(processes):
        p.terminate()
    for p in processes:
        try:
            p.wait(timeout=20)
        except subprocess.TimeoutExpired:
            p.kill()


def lines_per_second(case, **options):
    stats = BatchStats()
    begun = time.perf_counter()
    irradsim.run(case, progress=False, stats=stats, **options)
    wall = time.perf_counter() - begun
    return stats.daylight * stats.records / wall, stats, wall


def busy(stats, processes, wall):
    """The share of the processes' time spent in runs."""
    return stats.run_seconds / (processes * wall)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--workers", type=int, nargs="+", default=[1, 2, 4, 8])
    parser.add_argument("--records", type=int, default=2000)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="irradsim-cluster-bench-") as d:
        subprocess.run([sys.executable, TABLE_TOOL, "--count",
                        str(args.records), "--min", "0.3", "--max", "4.0",
                        "-o", os.path.join(d, "table.txt")], check=True,
                       stderr=subprocess.DEVNULL)
        case = year_case(d, "two-hourly", args.records)
        print("processes | local pool lines/s (wall) | Dask lines/s (wall) "
              "| Dask / local")
        for n in args.workers:
            local, stats, local_wall = lines_per_second(case, jobs=n)
            address, processes = start_cluster(d, n)
            try:
                remote, remote_stats, remote_wall = lines_per_second(
                    case, scheduler=address)
            finally:
                stop(processes)
            print("%9d | %12.0f (%5.1f s) | %12.0f (%5.1f s) | %5.1f %%   "
                  "[%d runs, %d daylight times; busy: local %.0f %%, "
                  "Dask %.0f %%]"
                  % (n, local, local_wall, remote, remote_wall,
                     100 * remote / local, stats.runs, stats.daylight,
                     100 * busy(stats, n, local_wall),
                     100 * busy(remote_stats, n, remote_wall)))
            sys.stdout.flush()


if __name__ == "__main__":
    main()
