"""irradsim-report: CSV export and plots of an irradsim report.

    irradsim-report csv  [REPORT] [-o FILE] [--partial]
    irradsim-report plot [REPORT] [-o FILE.png|.svg|.pdf]

REPORT defaults to IRRADSIM_OUTPUT.txt in the current directory.  The report
is read column by column, exactly as irradsim writes it; a report that does
not follow that layout is refused with the line number and what was expected
there (exit status 2), and no output file is written.

Exit status: 0 on success; 2 when the report is missing or does not follow
the layout, or the command line is wrong; 1 when the output cannot be
written or there is nothing to plot.

Both read the report by the program's own layout, from the irradsim core
(irradsim._core, built and installed with the program); plot needs
matplotlib too (Debian package python3-matplotlib).
"""

import argparse
import csv
import os
import sys

from irradsim.analysis.plot import (MAX_PANELS, PLOT_FORMATS,
                                    build_dataset_figure, build_figure,
                                    dataset_times, save_figure)
from irradsim.core import CoreError, load as load_core
from irradsim.files import OutputError, default_output, same_file, write_whole
from irradsim.formats.dataset_files import not_one_site, open_dataset
from irradsim.formats.report import ReportError, load_report
from irradsim.formats.report_rows import (PROG, csv_columns, csv_rows,
                                          starred_warning)
from irradsim.version import __version__

EXIT_OK = 0
EXIT_FAILED = 1
EXIT_BAD_REPORT = 2


def command_csv(args):
    report = load_report(args.report, partial=args.partial)
    rows, starred = csv_rows(report)
    columns = csv_columns(report)
    if args.partial:
        rows = mark_partial(report, rows)
        columns = columns + ["partial"]

    def write(f):
        writer = csv.writer(f, lineterminator="\n")
        writer.writerow(columns)
        writer.writerows(rows)

    output = args.output or default_output(args.report, ".csv")
    if output == "-":
        write(sys.stdout)
        sys.stdout.flush()
    else:
        if same_file(output, args.report):
            raise OutputError("%s: the output would replace the report "
                              "itself" % output)
        write_whole(output, write, binary=False)
    warning = starred_warning(starred)
    if warning:
        print(warning, file=sys.stderr)
    if report.cut_short:
        print("%s: note: %s" % (PROG, cut_short_note(report)),
              file=sys.stderr)
    if not rows:
        print("%s: note: the report has no spectral lines (%s); the CSV "
              "holds only the column names" % (PROG, _why_empty(report)),
              file=sys.stderr)
    return EXIT_OK


def mark_partial(report, rows):
    """The rows with a last cell "true" for the lines of a sun position
    whose lines may stop short, "false" for the others."""
    marks = []
    for position in report.positions:
        marks += ["true" if position.partial else "false"] * len(
            position.lines)
    return [row + [mark] for row, mark in zip(rows, marks)]


def cut_short_note(report):
    numspt = int(report.fields["NUMSPT"].value)
    n = len(report.positions)
    text = ("the report ends early (its run failed): %d of %d sun "
            "position%s" % (n, numspt, "" if numspt == 1 else "s"))
    last = report.positions[-1] if report.positions else None
    if last is not None and last.partial:
        text += "; position %d has %d spectral line%s and may stop short " \
            "(partial=true)" % (last.number, len(last.lines),
                                "" if len(last.lines) == 1 else "s")
    return text


def _why_empty(report):
    n = len(report.positions)
    if n == 0:
        return "it has no sun positions"
    if n == 1:
        return "its sun position has none"
    return "its %d sun positions have none" % n


def _plot_dataset(path, output, fmt):
    """The plot of a batch's NetCDF dataset."""
    try:
        import matplotlib
    except ImportError as e:
        raise OutputError("plot needs matplotlib (Debian package "
                          "python3-matplotlib): %s" % e)
    del matplotlib
    if same_file(output, path):
        raise OutputError("%s: the output would replace the dataset itself"
                          % output)
    try:
        ds = open_dataset(path)
    except (OSError, ValueError) as e:
        raise ReportError("%s: cannot read the dataset: %s" % (path, e))
    with ds:
        why = not_one_site(ds, path)
        if why:
            raise ReportError(why)
        if not len(dataset_times(ds, 1)):
            raise OutputError("nothing to plot: %s has no daylight time "
                              "that succeeded" % path)
        fig = build_dataset_figure(ds.load())
    save_figure(fig, output, fmt)
    return EXIT_OK


def command_plot(args):
    output = args.output or default_output(args.report, ".png")
    extension = os.path.splitext(output)[1].lower()
    if extension not in PLOT_FORMATS:
        raise UsageError("%s: the plot's file name must end in .png, .svg or "
                         ".pdf" % output)
    fmt = PLOT_FORMATS[extension]
    if os.path.splitext(args.report)[1].lower() in (".nc", ".zarr"):
        return _plot_dataset(args.report, output, fmt)

    report = load_report(args.report)
    if report.spectral_line_count == 0:
        raise OutputError("nothing to plot: the report has no spectral lines "
                          "(%s)" % _why_empty(report))
    if same_file(output, args.report):
        raise OutputError("%s: the output would replace the report itself"
                          % output)
    try:
        import matplotlib
    except ImportError:
        raise OutputError("plot needs matplotlib (Debian package "
                          "python3-matplotlib)")
    del matplotlib
    _, starred = csv_rows(report)
    starred = [(n, f) for n, f in starred if n in report.shape.columns]

    fig = build_figure(report)
    save_figure(fig, output, fmt)
    warning = starred_warning(starred)
    if warning:
        print(warning.replace("left empty", "not plotted"), file=sys.stderr)
    return EXIT_OK


# ---------------------------------------------------------------------------
# Command line
# ---------------------------------------------------------------------------

class UsageError(Exception):
    """A wrong command line (exit status 2)."""


def build_parser():
    parser = argparse.ArgumentParser(
        prog=PROG,
        description="CSV export and plots of an irradsim report.",
        epilog="Exit status: 0 on success, 2 when the report is missing or "
               "does not follow the report's layout (or the command line is "
               "wrong), 1 when the output cannot be written or there is "
               "nothing to plot.")
    parser.add_argument("--version", action="version",
                        version="%(prog)s " + __version__)
    sub = parser.add_subparsers(dest="command", metavar="COMMAND")
    sub.required = True

    p = sub.add_parser(
        "csv", help="write the spectral lines as one tidy CSV",
        description="Write one CSV row per spectral line, with the run's "
        "parameters (surface, NUNITS, NDAY, ERV, TAU5, ALPHA, W, O3), the "
        "sun position (position, Z, TILT, AI, AM, SPR, AMP, AMO) and the "
        "line's values. A field of asterisks becomes an empty cell.")
    _report_argument(p)
    p.add_argument("-o", "--output", metavar="FILE",
                   help="the CSV file, or - for standard output (default: "
                   "the report's name with .csv)")
    p.add_argument("--partial", action="store_true",
                   help="take the report of a run that failed: its "
                   "completed positions and lines, with a last column "
                   "partial (true for the lines of a position that may stop "
                   "short)")
    p.set_defaults(run=command_csv)

    p = sub.add_parser(
        "plot", help="plot the spectra, one panel per sun position",
        description="Plot global, direct-normal and (in energy units) "
        "diffuse values against wavelength or photon energy: one panel per "
        "sun position, or one panel with a line per position when there are "
        "more than %d." % MAX_PANELS)
    _report_argument(p)
    p.add_argument("-o", "--output", metavar="FILE",
                   help="the image: .png, .svg or .pdf (default: the "
                   "report's name with .png)")
    p.set_defaults(run=command_plot)
    return parser


def _report_argument(p):
    p.add_argument("report", nargs="?", metavar="REPORT",
                   help="the report (default: the program's report file, "
                   "IRRADSIM_OUTPUT.txt)")


def main(argv=None):
    parser = build_parser()
    args = parser.parse_args(argv)
    try:
        if args.report is None:
            args.report = load_core().REPORT_FILE
        return args.run(args)
    except UsageError as e:
        parser.error(str(e))
    except ReportError as e:
        print("%s: %s" % (PROG, e), file=sys.stderr)
        return EXIT_BAD_REPORT
    except CoreError as e:
        print("%s: %s" % (PROG, e), file=sys.stderr)
        return EXIT_BAD_REPORT
    except OutputError as e:
        print("%s: %s" % (PROG, e), file=sys.stderr)
        return EXIT_FAILED
    except BrokenPipeError:
        # csv -o - into a reader that stopped early, such as head.
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        return EXIT_FAILED
