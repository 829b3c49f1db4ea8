"""irradsim-batch: from sites, surfaces, atmospheres and times to spectra.

    irradsim-batch run CASE.toml -o OUT.nc [--jobs N]
                       [--keep DIR | --resume DIR] [--progress|--no-progress]
                       [--force]
    irradsim-batch check | integrate | table ...   (see tool_commands)

Exit status: 0 when every run succeeded; 3 when some failed (the dataset
holds the rest; the failed times are NaN with their failure text); 2 when
the case file, its table or the core cannot be used, or the command line
is wrong (nothing is written); 1 when the output cannot be written.
"""

import argparse
import importlib
import os
import signal
import sys
import time

from irradsim import files
from irradsim.commands.tools import add_subcommands
from irradsim.files import OutputError
from irradsim.version import __version__

PROG = "irradsim-batch"
EXIT_OK = 0
EXIT_OUTPUT = 1
EXIT_UNUSABLE = 2
EXIT_SOME_FAILED = 3


def build_parser():
    parser = argparse.ArgumentParser(
        prog=PROG,
        description="Compute clear-sky spectra for a site, a surface, "
        "atmospheric conditions and times with irradsim, into one dataset.",
        epilog="Exit status: 0 when every run succeeded, 3 when some failed "
        "(their times are NaN, with the failure text), 2 when the case "
        "cannot be used (nothing written), 1 when the output cannot be "
        "written.")
    parser.add_argument("--version", action="version",
                        version="%(prog)s " + __version__)
    sub = parser.add_subparsers(dest="command", metavar="COMMAND")
    sub.required = True
    p = sub.add_parser(
        "run", help="compute a case file into a NetCDF, Zarr or CSV dataset",
        description="Compute the case: the sun positions of its times, one "
        "run per day of the year and atmosphere, and one dataset "
        "with dimensions time and wavelength.")
    p.add_argument("case", metavar="CASE.toml", help="the case file")
    p.add_argument("-o", "--output", metavar="OUT",
                   help="the dataset: OUT.nc (NetCDF), OUT.zarr (a Zarr "
                   "store) or OUT.csv (tidy CSV)")
    p.add_argument("--plan", action="store_true",
                   help="print what the batch would do and need (times, "
                   "runs, spectral lines, the output's size, the memory) "
                   "and whether the output fits, without computing")
    p.add_argument("--jobs", "-j", type=_positive, metavar="N",
                   help="runs at once (default: the machine's cores)")
    # Accepted for the command lines of earlier versions, whose batches
    # ran the program: the runs are computed in this process now.
    p.add_argument("--binary", metavar="PATH", help=argparse.SUPPRESS)
    group = p.add_mutually_exclusive_group()
    group.add_argument("--keep", metavar="DIR",
                       help="keep in DIR a directory per run with its "
                       "parameter file, table and report, to run the "
                       "program there by hand")
    group.add_argument("--resume", metavar="DIR",
                       help="reuse the completed runs kept in DIR (and keep "
                       "the new ones there)")
    p.add_argument("--scheduler", metavar="ADDRESS",
                   default=os.environ.get("DASK_SCHEDULER_ADDRESS"),
                   help="run on the Dask cluster of the scheduler at ADDRESS "
                   "(default: $DASK_SCHEDULER_ADDRESS; without either, on "
                   "this machine)")
    bar = p.add_mutually_exclusive_group()
    bar.add_argument("--progress", action="store_true", default=None,
                     help="show a progress bar (default: when stderr is a "
                     "terminal)")
    bar.add_argument("--no-progress", dest="progress", action="store_false")
    p.add_argument("--force", action="store_true",
                   help="run even when the checks of the table and the "
                   "parameter files find what would give wrong results")
    p.add_argument("--compress", action="store_true",
                   help="compress the NetCDF file's variables (lossless: "
                   "zlib with shuffle); smaller, slower to write")
    p.add_argument("--input-limit", type=_positive, metavar="MIB",
                   help="the largest case, times or table file read, in "
                   "MiB (default %d)" % (files.INPUT_LIMIT >> 20))
    p.set_defaults(run=command_run)
    add_subcommands(sub)
    return parser


def _positive(text):
    try:
        value = int(text)
    except ValueError:
        value = 0
    if value < 1:
        raise argparse.ArgumentTypeError("must be a whole number of at "
                                         "least 1, found %r" % text)
    return value


def _say(text):
    print("%s: %s" % (PROG, text), file=sys.stderr)


def command_run(args):
    from irradsim.batch.chunked import run, run_to
    from irradsim.batch.compute import (BatchError, BatchStats,
                                        estimate_all, prepare_all)
    from irradsim.batch.dataset import write_dataset

    if args.output is None and not args.plan:
        _say("run: -o OUT.nc (or OUT.zarr, OUT.csv) is needed, unless "
             "--plan")
        return EXIT_UNUSABLE
    if args.output is None:
        args.output = os.path.join(os.getcwd(), "out.nc")   # where it fits
    if os.path.splitext(args.output)[1].lower() not in (".nc", ".zarr",
                                                          ".csv"):
        _say("%s: the output's name must end in .nc (NetCDF), .zarr (a Zarr "
             "store) or .csv" % args.output)
        return EXIT_UNUSABLE
    if args.output.lower().endswith(".zarr"):
        # before any work: a missing package is named then
        importlib.import_module("zarr")
    if args.input_limit:
        files.INPUT_LIMIT = args.input_limit << 20
    problem = _output_problem(args.output, args.case,
                              (args.keep, args.resume))
    if problem:
        _say(problem[1])
        return problem[0]
    begun = time.perf_counter()
    stats = BatchStats()
    if args.binary:
        _say("--binary is not needed: the runs are computed in this "
             "process; ignored")
    try:
        prepared = prepare_all(args.case, force=args.force)
    except BatchError as e:
        _say(str(e))
        return EXIT_UNUSABLE
    planned = estimate_all(prepared, jobs=args.jobs,
                           whole=args.output.lower().endswith(".csv"),
                           writers=1 if args.output.lower().endswith(".nc")
                           else 4)
    free = _free_bytes(args.output)
    fits = free is None or args.compress or \
        not args.output.lower().endswith(".nc") or \
        planned.output_bytes <= free
    if args.plan:
        print(plan_text(planned, free, fits))
        return EXIT_OK if fits else EXIT_OUTPUT
    if not fits:
        _say("%s: cannot write: the dataset needs about %s, its file system "
             "has %s free; nothing was computed" % (
                 args.output, _size(planned.output_bytes), _size(free)))
        return EXIT_OUTPUT
    options = dict(jobs=args.jobs, keep=args.keep, resume=args.resume,
                   progress=args.progress, stats=stats,
                   scheduler=args.scheduler or None, force=args.force,
                   prepared=prepared)
    args.output_before = _identity(args.output)
    try:
        if args.output.lower().endswith(".csv"):
            write_dataset(run(args.case, **options), args.output)
        else:
            # written chunk by chunk as the runs end, never held whole
            run_to(args.case, args.output, compress=args.compress,
                   **options)
    except BatchError as e:
        _say(str(e))
        return EXIT_UNUSABLE
    # the dataset is whole: the summary is not interrupted
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    stats.wall_seconds = time.perf_counter() - begun
    _say(summary(stats, args.output))
    for index, failure in stats.failures[:10]:
        _say("run %d failed: %s" % (index + 1, failure))
    if len(stats.failures) > 10:
        _say("... and %d more failed runs" % (len(stats.failures) - 10))
    return EXIT_SOME_FAILED if stats.failed_runs else EXIT_OK


def _inside(path, directory):
    """Whether `path` lies in `directory` (or is it)."""
    try:
        path, directory = os.path.realpath(path), os.path.realpath(directory)
    except (OSError, ValueError):
        return False
    return path == directory or path.startswith(directory + os.sep)


def _output_problem(output, case_path, keep_dirs=()):
    """(exit status, why) when the output cannot be written, before any
    work: one of the batch's own inputs (the case, its times file, its
    table), or in a directory that is missing or not writable; None when
    it can be."""
    from irradsim.batch.case import CaseError, load_case
    inputs = [case_path]
    try:
        case = load_case(case_path)
        inputs += [case.table, case.times.get("file"), case.sites_file]
    except CaseError:
        pass        # the batch reports it
    for given in inputs:
        if given and files.same_file(output, given):
            return EXIT_UNUSABLE, ("%s: the output would replace %s, one of "
                                   "the batch's inputs; name another output"
                                   % (output, given))
        # a store is a directory: it may not hold an input either
        if given and os.path.isdir(output) and _inside(given, output):
            return EXIT_UNUSABLE, ("%s: the output would replace the "
                                   "directory of %s, one of the batch's "
                                   "inputs; name another output"
                                   % (output, given))
    for kept in (keep_dirs or ()):
        if kept and (files.same_file(output, kept) or
                     os.path.isdir(output) and _inside(kept, output)):
            return EXIT_UNUSABLE, ("%s: the output would replace the "
                                   "directory of the kept runs %s; name "
                                   "another output" % (output, kept))
    from irradsim.batch.output import is_store
    if output.lower().endswith(".zarr") and os.path.lexists(output) and \
            (os.path.islink(output) or not is_store(output)):
        return EXIT_OUTPUT, ("%s: cannot write: it exists and is not a Zarr "
                             "store; name another output" % output)
    directory = os.path.dirname(os.path.abspath(output))
    if not os.path.isdir(directory):
        return EXIT_OUTPUT, ("%s: cannot write: the directory %s does not "
                             "exist" % (output, directory))
    if not os.access(directory, os.W_OK | os.X_OK):
        return EXIT_OUTPUT, ("%s: cannot write: the directory %s is not "
                             "writable" % (output, directory))
    return None


def _identity(path):
    """What tells a file or store at `path` from one put there later
    (device, inode, modification time), or None when there is none."""
    try:
        st = os.stat(path)
    except (OSError, ValueError):
        return None
    return st.st_dev, st.st_ino, st.st_mtime_ns


def _free_bytes(output):
    """The free bytes of the output's file system, or None."""
    try:
        fs = os.statvfs(os.path.dirname(os.path.abspath(output)))
    except OSError:
        return None
    return fs.f_bavail * fs.f_frsize


def _size(n):
    return "%.1f MB" % (n / 1e6) if n < 10**10 else "%.1f GB" % (n / 1e9)


def plan_text(planned, free, fits):
    """What --plan prints."""
    text = ("%d time%s (%d in daylight), %d run%s, %d spectral lines; the "
            "dataset about %s (%d spectral values), the batch's memory about "
            "%s" % (planned.times, "" if planned.times == 1 else "s",
                    planned.daylight, planned.runs,
                    "" if planned.runs == 1 else "s", planned.lines,
                    _size(planned.output_bytes), planned.values,
                    _size(planned.memory_bytes)))
    if free is not None:
        text += "; the output's file system has %s free%s" % (
            _size(free), "" if fits else ": the dataset does not fit")
    return text


def summary(stats, output):
    """The closing line of a batch."""
    text = ("%d time%s (%d in daylight), %d run%s" % (
        stats.times, "" if stats.times == 1 else "s", stats.daylight,
        stats.runs, "" if stats.runs == 1 else "s"))
    if stats.reused_runs:
        text += " (%d reused)" % stats.reused_runs
    if stats.failed_runs:
        text += ", %d failed (%d times are NaN)" % (stats.failed_runs,
                                                   stats.failed_times)
    else:
        text += ", all succeeded"
    return "%s in %.1f s; wrote %s" % (text, stats.wall_seconds, output)


def _terminated(signum, frame):
    # SIGTERM ends the batch as Ctrl-C does: what it was writing removed
    raise KeyboardInterrupt


def main(argv=None):
    parser = build_parser()
    args = parser.parse_args(argv)
    signal.signal(signal.SIGTERM, _terminated)
    try:
        return args.run(args)
    except OutputError as e:
        _say(str(e))
        if getattr(e, "library_failed", False):
            sys.stdout.flush()
            sys.stderr.flush()
            os._exit(EXIT_OUTPUT)
        return EXIT_OUTPUT
    except KeyboardInterrupt:
        output = getattr(args, "output", None)
        if output and hasattr(args, "output_before") and \
                _identity(output) not in (None, args.output_before):
            # (in the moment between its rename and the summary)
            _say("interrupted once the dataset was whole; wrote %s" % output)
        else:
            _say("interrupted; nothing written")
        return 130
    finally:
        # The batch is over: a SIGTERM from here on ends the process as
        # the signal does, not as an exception in the interpreter's exit.
        signal.signal(signal.SIGTERM, signal.SIG_DFL)
