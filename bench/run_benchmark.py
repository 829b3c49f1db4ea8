#!/usr/bin/env python3
"""Throughput benchmark of the real binary.

    python3 bench/run_benchmark.py --binary build/irradsim [--reference build-ref/irradsim]
                                   [--positions 500] [--records 2000] [--repeat 3]

Generates a workload of P sun positions x R spectral records (ISURF 2) for
NUNITS 1, 2 and 3, runs the binary on each in a scratch directory with the
report written to disk, and prints spectral lines per second, wall and CPU
time and peak memory (the best of --repeat runs).  With --reference, the
reference build runs too, its reports must be identical, and the speed-up
is printed.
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
    return wall, usage.ru_utime + usage.ru_stime, peak_kb


def best_of(binary, workdir, repeat):
    runs = [run_once(binary, workdir) for _ in range(repeat)]
    return min(r[0] for r in runs), min(r[1] for r in runs), max(r[2] for r in runs)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--binary", required=True)
    ap.add_argument("--reference")
    ap.add_argument("--positions", type=int, default=500)
    ap.add_argument("--records", type=int, default=2000)
    ap.add_argument("--repeat", type=int, default=3)
    args = ap.parse_args()
    binary = os.path.abspath(args.binary)
    reference = os.path.abspath(args.reference) if args.reference else None
    lines = args.positions * args.records
    print(f"{args.positions} positions x {args.records} records = {lines} spectral lines, ISURF 2, best of {args.repeat}")
    print(f"{'NUNITS':>6} {'path':>9} {'lines/s':>12} {'wall s':>8} {'CPU s':>8} {'peak MB':>8}")
    scratch = tempfile.mkdtemp(prefix="irradsim-bench-")
    try:
        for nunits in (1, 2, 3):
            work = os.path.join(scratch, f"units{nunits}")
            make_workload.main([work, "--positions", str(args.positions), "--records", str(args.records),
                                "--isurf", "2", "--nunits", str(nunits)])
            wall, cpu, rss = best_of(binary, work, args.repeat)
            print(f"{nunits:>6} {'fast':>9} {lines / wall:>12,.0f} {wall:>8.3f} {cpu:>8.3f} {rss / 1024:>8.1f}")
            if reference:
                fast_report = os.path.join(work, "IRRADSIM_OUTPUT.txt")
                kept = fast_report + ".fast"
                shutil.move(fast_report, kept)
                rwall, rcpu, rrss = best_of(reference, work, max(1, args.repeat // 2))
                same = open(kept, "rb").read() == open(fast_report, "rb").read()
                print(f"{nunits:>6} {'reference':>9} {lines / rwall:>12,.0f} {rwall:>8.3f} {rcpu:>8.3f} {rrss / 1024:>8.1f}"
                      f"   speed-up {rwall / wall:.1f}x, reports {'identical' if same else 'DIFFER'}")
                if not same:
                    sys.exit("the fast and reference reports differ")
    finally:
        shutil.rmtree(scratch)


if __name__ == "__main__":
    main()
