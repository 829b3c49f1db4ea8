#!/usr/bin/python3
"""The program and the in-process core beside a vectorised numpy model.

    /usr/bin/python3 bench/peer_benchmark.py --binary build/irradsim
        [--peer ../shared/peers/numpy_model.py] [--positions 500]
        [--records 2000] [--repeat 5] [--cpu 3]

One run of P sun positions x R records (a tilted plane, the illustrative
table stretched to R wavelengths), on one processor (--cpu; numpy held to
one thread), side by side, each --repeat times in turn (the least of each
is given):

- the program writing its report, in energy (NUNITS 1) and photon units
  (NUNITS 2);
- the in-process core on the same runs (the report's values as arrays);
- the numpy model (float64, not exact: a yardstick for speed only) on the
  same spectral lines, energy and photons.

Prints nanoseconds per spectral line of each and the ratio of the
program's and the core's to the numpy model's.
"""

import os

# one thread for numpy's libraries, before numpy is loaded
for name in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ[name] = "1"

import argparse  # noqa: E402
import resource  # noqa: E402
import runpy  # noqa: E402
import subprocess  # noqa: E402
import sys  # noqa: E402
import tempfile  # noqa: E402
import time  # noqa: E402
import types  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(REPO, "python"))
sys.dont_write_bytecode = True

import numpy as np  # noqa: E402

from irradsim import core  # noqa: E402

TABLE_TOOL = os.path.join(REPO, "tools", "dev", "make-spectral-table")
PEER = os.path.join(REPO, os.pardir, "shared", "peers", "numpy_model.py")

ATMOSPHERE = (0.16, 1.13, 0.32, 1.2, 1010.0)      # tau5 alpha ozone water p
TILT, DAY = 20.0, 30
REFLECTANCE = [(0.3, 0.08), (0.7, 0.10), (0.8, 0.30), (1.3, 0.30),
               (2.5, 0.10), (4.0, 0.05)]


def load_peer(path):
    if not os.path.isfile(path):
        raise SystemExit("%s: the numpy model is not there; give --peer"
                         % path)
    return types.SimpleNamespace(**runpy.run_path(path))


def positions(count):
    """Zenith and incidence angles (singles) of `count` positions, the same
    every time: the sun from 5 to 80 degrees, the plane's incidence near
    it."""
    rng = np.random.default_rng(count)
    zenith = rng.uniform(5.0, 80.0, count).astype(np.float32)
    incidence = np.clip(zenith + rng.uniform(-15.0, 15.0, count), 0.0,
                        89.0).astype(np.float32)
    return zenith, incidence


def program_seconds(binary, directory):
    """Processor seconds of the program run in `directory` (its report
    of the run before removed: the program never overwrites one; its
    catalogue found beside it on PATH)."""
    report = os.path.join(directory, core.load().REPORT_FILE)
    if os.path.exists(report):
        os.unlink(report)
    env = dict(os.environ, PATH=os.path.dirname(binary) + os.pathsep
               + os.environ.get("PATH", ""))
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run([binary], cwd=directory, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, check=True, env=env)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime
                                                 - before.ru_stime)


def timed(work):
    begun = time.process_time()
    work()
    return time.process_time() - begun


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--peer", default=PEER)
    parser.add_argument("--positions", type=int, default=500)
    parser.add_argument("--records", type=int, default=2000)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--cpu", type=int, default=None,
                        help="the processor to pin to (default: the last)")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    peer = load_peer(args.peer)
    cpu = args.cpu if args.cpu is not None else max(os.sched_getaffinity(0))
    os.sched_setaffinity(0, {cpu})      # the program's runs inherit it
    zenith, incidence = positions(args.positions)
    lines = args.positions * args.records
    with tempfile.TemporaryDirectory(prefix="irradsim-peer-bench-") as d:
        table_path = os.path.join(d, "table.txt")
        subprocess.run([sys.executable, TABLE_TOOL, "--count",
                        str(args.records), "--min", "0.3", "--max", "4.0",
                        "-o", table_path], check=True,
                       stderr=subprocess.DEVNULL)
        with open(table_path, "rb") as f:
            table_bytes = f.read()
        table = core.Table(table_bytes, args.records)
        texts, dirs = {}, {}
        for units in (1, 2):
            texts[units] = core.parameter_text(
                2, units, ATMOSPHERE, np.float32(TILT), DAY, args.records,
                REFLECTANCE, zenith, incidence)
            dirs[units] = os.path.join(d, "units-%d" % units)
            os.makedirs(dirs[units])
            with open(os.path.join(dirs[units], core.load().PARAMETER_FILE),
                      "wb") as f:
                f.write(texts[units])
            with open(os.path.join(dirs[units], core.load().TABLE_FILE),
                      "wb") as f:
                f.write(table_bytes)
        tables = peer.read_table(table_path, nspec=args.records)
        params = dict(isurf=2, tilt=TILT, zenith=zenith.astype(np.float64),
                      incidence=incidence.astype(np.float64),
                      tau5=ATMOSPHERE[0], alpha=ATMOSPHERE[1],
                      ozone=ATMOSPHERE[2], water=ATMOSPHERE[3],
                      pressure=ATMOSPHERE[4], day=DAY,
                      rfwav=[w for w, _ in REFLECTANCE],
                      rfval=[v for _, v in REFLECTANCE])

        def peer_energy():
            peer.spectra(tables, params)

        def peer_photons():
            g, dn, _ = peer.spectra(tables, params)
            peer.photons(tables["wl"], g, dn)

        def core_run(units):
            return lambda: core.run(texts[units], table, args.positions,
                                    args.records)

        measured = {}
        for _ in range(args.repeat):
            for name, work in (
                    ("program, energy", lambda: program_seconds(binary,
                                                                dirs[1])),
                    ("program, photons", lambda: program_seconds(binary,
                                                                 dirs[2])),
                    ("core, energy", lambda: timed(core_run(1))),
                    ("core, photons", lambda: timed(core_run(2))),
                    ("numpy model, energy", lambda: timed(peer_energy)),
                    ("numpy model, photons", lambda: timed(peer_photons))):
                seconds = work()
                measured[name] = min(measured.get(name, seconds), seconds)
    print("%d positions x %d records on processor %d, least of %d:"
          % (args.positions, args.records, cpu, args.repeat))
    for name, seconds in measured.items():
        units = name.split(", ")[1]
        ratio = seconds / measured["numpy model, " + units]
        print("  %-21s %7.1f ns a line  (%.2f x the numpy model)"
              % (name, 1e9 * seconds / lines, ratio))


if __name__ == "__main__":
    main()
