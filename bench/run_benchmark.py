#!/usr/bin/python3
"""Throughput benchmark of the real binary, A/B in one run.

    python3 bench/run_benchmark.py --binary build/irradsim [--baseline OLD/irradsim]
                                   [--reference build-ref/irradsim] [--cpu 7]
                                   [--positions 500] [--records 2000] [--repeat 5]

Generates a workload of P sun positions x R spectral records (ISURF 2) for
NUNITS 1, 2 and 3 and runs each binary on it in a scratch directory, the
report written to disk: --repeat rounds, and in every round each binary once,
one after the other, so that a change in the machine's load touches all of
them alike.  --baseline is a build to compare with (a previous binary, or
the build with -DIRRADSIM_TABLE_MEMORY=OFF, which reads the table at every
position), --reference the build with the C library's math.  Every report
must be identical to the first binary's.  Prints spectral lines per second
(best and median of the rounds), the spread of the rounds ((slowest -
fastest) / fastest), CPU time and peak memory, and the speed-up over each
other binary from the medians.  --cpu pins the benchmark and the runs to one
processor.
"""
import argparse
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True
import make_workload  # noqa: E402


TIME = "/usr/bin/time"  # GNU time: the peak memory of the program alone


def run_once(binary, workdir):
    report = os.path.join(workdir, "IRRADSIM_OUTPUT.txt")
    if os.path.exists(report):
        os.remove(report)
    # The peak resident size that wait4 reports for a child of this Python
    # process starts from the parent's size at fork; GNU time's own child is
    # forked from a small process, so its figure is the program's.
    command = [TIME, "-f", "%M", binary] if os.access(TIME, os.X_OK) else [binary]
    start = time.perf_counter()
    with open(os.devnull, "rb") as devnull_in, open(os.devnull, "wb") as devnull_out:
        proc = subprocess.Popen(command, cwd=workdir, stdin=devnull_in, stdout=devnull_out, stderr=subprocess.PIPE)
        err = proc.stderr.read()
        _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit(f"{binary} exited with {code} in {workdir}")
    peak_kb = int(err.split()[-1]) if command[0] == TIME else usage.ru_maxrss
    with open(report, "rb") as f:
        content = f.read()
    return wall, usage.ru_utime + usage.ru_stime, peak_kb, content


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--binary", required=True)
    ap.add_argument("--baseline")
    ap.add_argument("--reference")
    ap.add_argument("--positions", type=int, default=500)
    ap.add_argument("--records", type=int, default=2000)
    ap.add_argument("--repeat", type=int, default=5)
    ap.add_argument("--cpu", type=int, help="pin to this processor")
    args = ap.parse_args()
    if args.cpu is not None:
        os.sched_setaffinity(0, {args.cpu})
    builds = [("new", args.binary), ("baseline", args.baseline), ("reference", args.reference)]
    builds = [(name, os.path.abspath(path)) for name, path in builds if path]
    lines = args.positions * args.records
    pinned = f", pinned to processor {args.cpu}" if args.cpu is not None else ""
    print(f"{args.positions} positions x {args.records} records = {lines} spectral lines, ISURF 2, "
          f"{args.repeat} rounds{pinned}")
    print(f"{'NUNITS':>6} {'build':>9} {'best lines/s':>13} {'median':>11} {'spread':>7} {'CPU s':>7} {'peak MB':>8}")
    scratch = tempfile.mkdtemp(prefix="irradsim-bench-")
    try:
        for nunits in (1, 2, 3):
            work = os.path.join(scratch, f"units{nunits}")
            make_workload.main([work, "--positions", str(args.positions), "--records", str(args.records),
                                "--isurf", "2", "--nunits", str(nunits)])
            runs = {name: [] for name, _ in builds}
            first_report = None
            for _ in range(args.repeat):
                for name, path in builds:
                    wall, cpu, rss, report = run_once(path, work)
                    if first_report is None:
                        first_report = report
                    elif report != first_report:
                        sys.exit(f"the {name} build's report differs from the {builds[0][0]} build's")
                    runs[name].append((wall, cpu, rss))
            medians = {}
            for name, _ in builds:
                walls = sorted(r[0] for r in runs[name])
                medians[name] = statistics.median(walls)
                cpu = min(r[1] for r in runs[name])
                rss = max(r[2] for r in runs[name])
                print(f"{nunits:>6} {name:>9} {lines / walls[0]:>13,.0f} {lines / medians[name]:>11,.0f} "
                      f"{(walls[-1] - walls[0]) / walls[0]:>6.0%} {cpu:>7.3f} {rss / 1024:>8.1f}")
            for name, _ in builds[1:]:
                print(f"{'':>6} new over {name}: {medians[name] / medians['new']:.2f}x (medians), reports identical")
    finally:
        shutil.rmtree(scratch)


if __name__ == "__main__":
    main()
