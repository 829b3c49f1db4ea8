"""The irradsim-batch subcommands around the program's files and results:

    irradsim-batch check [DIR]
    irradsim-batch integrate DATASET_OR_REPORT [--band LO HI]...
                   [--response SR.csv [--reference REF.csv]] [-o OUT.csv]
    irradsim-batch table CSV -o IRRADSIM_TAPE2.txt [--etr-units W/m2/um|W/m2/nm]
    irradsim-batch plot DATASET.nc [-o FILE.png]

`check` exits 0 when clean (warnings allowed), 1 when a finding means wrong
or missing results, 2 when the files cannot be read at all.  `integrate`
and `table` exit 0 on success, 2 when an input cannot be used (nothing
written), 1 when the output cannot be written.
"""

import math
import os
import sys

PROG = "irradsim-batch"


def add_subcommands(sub):
    """Add check, integrate, table and plot to the subparsers `sub`."""
    p = sub.add_parser(
        "check", help="check a run directory's input files",
        description="Read IRRADSIM_TAPE1.txt and IRRADSIM_TAPE2.txt of DIR "
        "exactly as the program does and report what would give wrong or "
        "missing results, with the file, the line and what to do.",
        epilog="Exit status: 0 when clean (warnings allowed), 1 when a "
        "finding means wrong or missing results, 2 when the files cannot "
        "be read at all.")
    p.add_argument("directory", nargs="?", default=".", metavar="DIR",
                   help="the run directory (default: the current one)")
    p.set_defaults(run=command_check)

    p = sub.add_parser(
        "integrate", help="integrate spectra over wavelength: totals, "
        "bands, response-weighted, mismatch factor",
        description="Per time of a dataset (or sun position of a report): "
        "the trapezoid integral over the table's grid of each spectral "
        "variable, over the whole range and each band; with a spectral "
        "response the response-weighted integrals; with a reference "
        "spectrum as well the spectral mismatch factor of the global "
        "spectrum. One CSV row per time or position.")
    p.add_argument("source", metavar="DATASET_OR_REPORT",
                   help="a dataset of irradsim-batch run (.nc) or a report")
    p.add_argument("--band", nargs=2, action="append", default=[],
                   metavar=("LO", "HI"),
                   help="a band in um; the columns are named after the "
                   "texts as given (global_LO_HI); may be repeated")
    p.add_argument("--response", metavar="SR.csv",
                   help="a spectral response: columns wavelength_um, "
                   "response")
    p.add_argument("--reference", metavar="REF.csv",
                   help="a reference spectrum for the mismatch factor: "
                   "columns wavelength_um, irradiance (W m-2 um-1); needs "
                   "--response")
    p.add_argument("-o", "--output", metavar="OUT.csv",
                   help="the CSV file (default: standard output)")
    p.set_defaults(run=command_integrate)

    p = sub.add_parser(
        "table", help="build a spectral table from a CSV",
        description="Build the program's spectral table from a CSV with "
        "the columns wavelength_um (or wavelength_nm), etr, abw, abo, abg: "
        "CR LF lines, one record each, every value written so that the "
        "program reads the single nearest to the CSV's value.")
    p.add_argument("csv", metavar="CSV", help="the spectral data")
    p.add_argument("-o", "--output", metavar="IRRADSIM_TAPE2.txt",
                   required=True, help="the table to write")
    p.add_argument("--etr-units", choices=["W/m2/um", "W/m2/nm"],
                   default="W/m2/um",
                   help="the units of the etr column (default: %(default)s)")
    p.set_defaults(run=command_table)

    p = sub.add_parser(
        "plot", help="a batch dataset at a glance, as an image",
        description="A time-by-wavelength map of the global spectrum (or "
        "the first spectral variable), the broadband totals over time and "
        "the spectra at a few daylight times, with units on every axis.")
    p.add_argument("dataset", metavar="DATASET.nc",
                   help="a NetCDF dataset of irradsim-batch run")
    p.add_argument("-o", "--output", metavar="FILE",
                   help="the image: .png, .svg or .pdf (default: the "
                   "dataset's name with .png)")
    p.set_defaults(run=command_plot)


def command_check(args):
    from irradsim.checks import (ERROR, FATAL, WARNING, check_directory,
                                 exit_status)
    from irradsim.core import CoreError

    if not os.path.isdir(args.directory):
        print("%s: %s: no such directory" % (PROG, args.directory),
              file=sys.stderr)
        return 2
    try:
        findings = check_directory(args.directory)
    except CoreError as e:
        # the files are read through the program's reader in the core
        print("%s check: %s" % (PROG, e), file=sys.stderr)
        return 2
    shown = None if args.directory in (".", "") else args.directory
    order = {FATAL: 0, ERROR: 1, WARNING: 2}
    for finding in sorted(findings, key=lambda f: order[f.level]):
        print(finding.render(shown))
    counts = {level: sum(f.level == level for f in findings)
              for level in order}
    if not findings:
        print("%s check: no findings" % PROG)
    else:
        parts = []
        for level, word in ((FATAL, "unreadable"), (ERROR, "error"),
                            (WARNING, "warning")):
            n = counts[level]
            if n:
                parts.append("%d %s%s" % (n, word, "" if n == 1 or
                                          level == FATAL else "s"))
        print("%s check: %s" % (PROG, ", ".join(parts)))
    return exit_status(findings)


def command_integrate(args):
    import csv

    from irradsim.analysis.integrate import (IntegrateError, integrate,
                                             load_spectra, read_curve)
    from irradsim.files import OutputError, write_whole

    try:
        for low, high in args.band:
            try:
                lo, hi = float(low), float(high)
            except ValueError:
                raise IntegrateError("--band %s %s: the edges must be "
                                     "numbers (um)" % (low, high))
            if not (math.isfinite(lo) and math.isfinite(hi) and lo < hi):
                raise IntegrateError("--band %s %s: needs LO < HI (um)"
                                     % (low, high))
        if args.reference and not args.response:
            raise IntegrateError("--reference needs --response: the "
                                 "mismatch factor weights with the response")
        response = read_curve(args.response, "response") \
            if args.response else None
        reference = read_curve(args.reference, "irradiance") \
            if args.reference else None
        spectra = load_spectra(args.source)
        columns, rows, notes = integrate(spectra, args.band, response,
                                         reference)
    except IntegrateError as e:
        _say(str(e))
        return 2

    def write(f):
        writer = csv.writer(f, lineterminator="\n")
        writer.writerow(columns)
        writer.writerows(rows)

    for note in notes:
        _say("note: " + note)
    if args.output in (None, "-"):
        try:
            write(sys.stdout)
            sys.stdout.flush()
        except BrokenPipeError:
            # into a reader that stopped early, such as head
            os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
            return 1
        return 0
    try:
        write_whole(args.output, write, binary=False)
    except OutputError as e:
        _say(str(e))
        return 1
    _say("%d %ss integrated; wrote %s" % (len(rows), spectra.label,
                                          args.output))
    return 0


def _say(text):
    print("%s: %s" % (PROG, text), file=sys.stderr)


def command_table(args):
    from irradsim.core import CoreError
    from irradsim.files import OutputError, same_file, write_whole
    from irradsim.formats.table import TableError
    from irradsim.formats.table import build_table

    try:
        if same_file(args.output, args.csv):
            raise TableError("%s: the table would replace the CSV itself"
                             % args.output)
        table = build_table(args.csv, args.etr_units)
    except (TableError, CoreError) as e:
        _say(str(e))
        return 2
    try:
        write_whole(args.output, lambda f: f.write(table.data), binary=True)
    except OutputError as e:
        _say(str(e))
        return 1
    wl = table.values[:, 0]
    _say("wrote %s: %d records, %s to %s um; the extraterrestrial spectrum "
         "integrates to %.6g W/m2 over that range (trapezoid)" % (
             args.output, table.records, "%g" % wl[0], "%g" % wl[-1],
             table.etr_integral()))
    return 0


def command_plot(args):
    from irradsim.analysis.plot import (PLOT_FORMATS, build_batch_overview,
                                        save_figure)
    from irradsim.formats.dataset_files import not_one_site, open_dataset
    from irradsim.files import OutputError, default_output, same_file

    output = args.output or default_output(args.dataset, ".png")
    fmt = PLOT_FORMATS.get(os.path.splitext(output)[1].lower())
    if fmt is None:
        _say("%s: the image's name must end in .png, .svg or .pdf" % output)
        return 2
    try:
        import matplotlib
    except ImportError as e:
        _say("plot needs matplotlib (Debian package python3-matplotlib): %s"
             % e)
        return 2
    del matplotlib
    if same_file(output, args.dataset):
        _say("%s: the image would replace the dataset itself" % output)
        return 2
    try:
        ds = open_dataset(args.dataset)
    except (OSError, ValueError) as e:
        _say("%s: cannot read the dataset: %s" % (args.dataset, e))
        return 2
    with ds:
        why = not_one_site(ds, args.dataset)
        if why:
            _say(why)
            return 2
        fig = build_batch_overview(ds.load())
    try:
        save_figure(fig, output, fmt)
    except OutputError as e:
        _say(str(e))
        return 1
    return 0
