#!/usr/bin/python3
"""Start-up benchmark: a run of one sun position and one spectral record
against /bin/true, every program started the same way.

    python3 bench/startup_benchmark.py --binary build/irradsim [--baseline OLD/irradsim]
                                       [--cpu 7] [--rounds 7] [--runs 200]

Each program is started by posix_spawn with standard input, output and error
on /dev/null and waited for, --runs times per round (the report removed
before each run, outside the timing); the rounds take the programs in turn.
Prints the median time of a start (the median of the rounds' medians), the
range of the round medians, and each program's ratio to /bin/true.
"""
import argparse
import contextlib
import io
import os
import shutil
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True
import make_workload  # noqa: E402


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--binary", required=True)
    ap.add_argument("--baseline")
    ap.add_argument("--cpu", type=int, help="pin to this processor")
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--runs", type=int, default=200)
    args = ap.parse_args()
    if args.cpu is not None:
        os.sched_setaffinity(0, {args.cpu})
    programs = [("/bin/true", "/bin/true"), ("new", os.path.abspath(args.binary))]
    if args.baseline:
        programs.append(("baseline", os.path.abspath(args.baseline)))
    work = tempfile.mkdtemp(prefix="irradsim-startup-")
    try:
        with contextlib.redirect_stderr(io.StringIO()):
            make_workload.main([os.path.join(work, "run"), "--positions", "1", "--records", "1"])
        os.chdir(os.path.join(work, "run"))
        null = os.open(os.devnull, os.O_RDWR)
        actions = [(os.POSIX_SPAWN_DUP2, null, 0), (os.POSIX_SPAWN_DUP2, null, 1), (os.POSIX_SPAWN_DUP2, null, 2)]
        medians = {name: [] for name, _ in programs}
        for _ in range(args.rounds):
            for name, path in programs:
                times = []
                for _ in range(args.runs):
                    if os.path.exists("IRRADSIM_OUTPUT.txt"):
                        os.unlink("IRRADSIM_OUTPUT.txt")
                    start = time.perf_counter()
                    pid = os.posix_spawn(path, [path], os.environ, file_actions=actions)
                    _, status = os.waitpid(pid, 0)
                    times.append(time.perf_counter() - start)
                    if os.waitstatus_to_exitcode(status) != 0:
                        sys.exit(f"{path} failed")
                medians[name].append(statistics.median(times))
        true_time = statistics.median(medians["/bin/true"])
        for name, _ in programs:
            m = statistics.median(medians[name])
            print(f"{name:>10}: {m * 1e6:7.0f} us per start (rounds {min(medians[name]) * 1e6:.0f}-"
                  f"{max(medians[name]) * 1e6:.0f}), {m / true_time:.2f}x /bin/true")
    finally:
        os.chdir("/")
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
