#!/usr/bin/env python3
"""irradsim-report: CSV export and plots of an irradsim report.

    irradsim-report csv  [REPORT] [-o FILE]
    irradsim-report plot [REPORT] [-o FILE.png|.svg|.pdf]

REPORT defaults to IRRADSIM_OUTPUT.txt in the current directory.  The report
is read column by column, exactly as irradsim writes it; a report that does
not follow that layout is refused with the line number and what was expected
there (exit status 2), and no output file is written.

Exit status: 0 on success; 2 when the report is missing or does not follow
the layout, or the command line is wrong; 1 when the output cannot be
written or there is nothing to plot.

The csv subcommand uses the standard library only; plot needs matplotlib
(Debian package python3-matplotlib).
"""

import argparse
import csv
import math
import os
import re
import sys
import tempfile

PROG = "irradsim-report"
DEFAULT_REPORT = "IRRADSIM_OUTPUT.txt"

EXIT_OK = 0
EXIT_FAILED = 1
EXIT_BAD_REPORT = 2


# ---------------------------------------------------------------------------
# The report's layout
# ---------------------------------------------------------------------------

# The surface header line, when the run has one, and the name this tool gives
# the surface in the CSV.
HEADERS = {
    " GLOBAL NORMAL AND DIRECT NORMAL": "normal",
    " GLOBAL TILT": "tilt",
    " GLOBAL HORIZONTAL": "horizontal",
}


class LayoutError(Exception):
    """The report departs from its layout at a given line (counted from 1)."""

    def __init__(self, lineno, message):
        super().__init__(lineno, message)
        self.lineno = lineno
        self.message = message

    def __str__(self):
        return "line %d: %s" % (self.lineno, self.message)


class Field:
    """One numeric field of the report: its text, value and place.

    `value` is a float, or None for a field of asterisks (a value too wide
    for its field, an infinity or a not-a-number).
    """

    __slots__ = ("text", "value", "lineno", "first", "last")

    def __init__(self, text, value, lineno, first, last):
        self.text = text
        self.value = value
        self.lineno = lineno
        self.first = first
        self.last = last

    @property
    def starred(self):
        return self.value is None

    def cell(self):
        """The value as a CSV cell: the report's digits, with a 0 before a
        bare point (".5000" gives "0.5000"); empty for asterisks."""
        if self.value is None:
            return ""
        text = self.text.strip()
        if text.startswith("-."):
            return "-0" + text[1:]
        if text.startswith("."):
            return "0" + text
        return text

    def label(self):
        """The value as shown in titles."""
        return self.text.strip()


# Pieces of a line template.  Columns run from 1, as in the report.
class _Blank:
    def __init__(self, width):
        self.width = width


class _Text:
    def __init__(self, text):
        self.text = text
        self.width = len(text)


class _Number:
    def __init__(self, name, kind, width, decimals=0):
        self.name = name
        self.kind = kind          # "integer", "fixed" or "exponent"
        self.width = width
        self.decimals = decimals
        if kind == "integer":
            pattern = r" *-?[0-9]+"
            self.description = "an integer"
        elif kind == "fixed":
            pattern = r" *-?[0-9]*\.[0-9]{%d}" % decimals
            self.description = "a number with %d decimals" % decimals
        else:
            pattern = r" *-?0?\.[0-9]{%d}E[+-][0-9]{2}" % decimals
            self.description = ("a number in exponent form with %d decimals"
                                % decimals)
        self.pattern = re.compile(pattern)

    def read(self, text, lineno, first):
        last = first + self.width - 1
        if text == "*" * self.width:
            return Field(text, None, lineno, first, last)
        if self.pattern.fullmatch(text) and text.strip() not in ("-.", "."):
            return Field(text, float(text), lineno, first, last)
        return None


def _blank(n):
    return _Blank(n)


def _text(s):
    return _Text(s)


def _int(name, width):
    return _Number(name, "integer", width)


def _fix(name, width, decimals):
    return _Number(name, "fixed", width, decimals)


def _exp(name, width, decimals):
    return _Number(name, "exponent", width, decimals)


class LineTemplate:
    def __init__(self, description, pieces):
        self.description = description
        self.pieces = pieces
        self.length = sum(p.width for p in pieces)

    def read(self, lineno, line):
        """The fields of `line`, by name; LayoutError if it does not fit."""
        if line == "":
            raise LayoutError(lineno, "expected %s, found an empty line"
                              % self.description)
        if len(line) != self.length:
            raise LayoutError(
                lineno, "expected %s, %d characters long; found %d characters"
                ": %s" % (self.description, self.length, len(line),
                          _quote(line)))
        fields = {}
        column = 1
        for piece in self.pieces:
            part = line[column - 1:column - 1 + piece.width]
            where = _columns(column, piece.width)
            if isinstance(piece, _Blank):
                if part.strip(" "):
                    raise LayoutError(
                        lineno, "expected %s: %s should be blank, found %s"
                        % (self.description, where, _quote(part)))
            elif isinstance(piece, _Text):
                if part != piece.text:
                    raise LayoutError(
                        lineno, "expected %s: %s should read %s, found %s"
                        % (self.description, where, _quote(piece.text),
                           _quote(part)))
            else:
                field = piece.read(part, lineno, column)
                if field is None:
                    raise LayoutError(
                        lineno, "expected %s: %s should hold %s as %s (or "
                        "asterisks), found %s"
                        % (self.description, where, piece.name,
                           piece.description, _quote(part)))
                fields[piece.name] = field
            column += piece.width
        return fields


def _columns(first, width):
    if width == 1:
        return "column %d" % first
    return "columns %d-%d" % (first, first + width - 1)


def _quote(text, limit=70):
    if len(text) > limit:
        text = text[:limit] + "..."
    return '"%s"' % text


UNITS_LINE = LineTemplate("the units line (NUNITS, NUMSPT)", [
    _blank(2), _text("NUNITS="), _int("NUNITS", 6),
    _blank(3), _text("NUMSPT="), _int("NUMSPT", 6)])

DAY_LINE = LineTemplate("the day line (NDAY, ERV)", [
    _blank(2), _text("NDAY ="), _int("NDAY", 7),
    _blank(3), _text("ERV   ="), _fix("ERV", 7, 4)])

ATMOSPHERE_LINE = LineTemplate("the atmosphere line (TAU5, ALPHA, W, O3)", [
    _blank(2), _text("TAU5 ="), _fix("TAU5", 7, 2),
    _blank(3), _text("ALPHA="), _fix("ALPHA", 7, 2),
    _blank(3), _text("W    ="), _fix("W", 7, 2),
    _blank(3), _text("O3   ="), _fix("O3", 7, 3)])

REFLECTANCE_LINES = [
    LineTemplate("reflectance line %d (W%d, R%d)" % (i, i, i), [
        _blank(2), _text("W%d=" % i), _fix("W%d" % i, 6, 2),
        _blank(2), _text("R%d=" % i), _fix("R%d" % i, 6, 2)])
    for i in range(1, 7)]

POSITION_LINE = LineTemplate("the position line (Z, TILT, AI)", [
    _blank(2), _text("Z    ="), _fix("Z", 7, 2),
    _blank(3), _text("TILT ="), _fix("TILT", 7, 2),
    _blank(3), _text("AI   ="), _fix("AI", 7, 2)])

AIR_MASS_LINE = LineTemplate("the air-mass line (AM, SPR, AMP, AMO)", [
    _blank(2), _text("AM    ="), _fix("AM", 7, 2),
    _blank(3), _text("SPR  ="), _fix("SPR", 7, 2),
    _blank(3), _text("AMP  ="), _fix("AMP", 7, 2),
    _blank(3), _text("AMO  ="), _fix("AMO", 7, 2)])


class Shape:
    """One of the three shapes of the spectral line, chosen by NUNITS."""

    def __init__(self, key, template, columns, x_label, y_label):
        self.key = key
        self.template = template
        self.columns = columns      # CSV names of the line's values
        self.x_label = x_label
        self.y_label = y_label

    @property
    def has_diffuse(self):
        return len(self.columns) == 4


_PER_UM = r"cm$^{-2}$ s$^{-1}$ µm$^{-1}$"
_PER_EV = r"cm$^{-2}$ s$^{-1}$ eV$^{-1}$"

ENERGY = Shape(
    "energy",
    LineTemplate("a spectral line in energy units (WL, GLOB, DNORM, DIFF)", [
        _fix("WL", 7, 4), _fix("GLOB", 10, 4), _fix("DNORM", 10, 4),
        _fix("DIFF", 10, 4)]),
    ["wavelength_um", "global_W_m2_um", "direct_normal_W_m2_um",
     "diffuse_W_m2_um"],
    "wavelength (µm)",
    r"spectral irradiance (W m$^{-2}$ µm$^{-1}$)")

PHOTON_PER_UM = Shape(
    "photon_um",
    LineTemplate("a spectral line of photon fluxes per micrometre "
                 "(WL, PGLOB, PDIR)", [
                     _fix("WL", 10, 5), _exp("PGLOB", 10, 4),
                     _exp("PDIR", 10, 4)]),
    ["wavelength_um", "global_photons_cm2_s_um",
     "direct_normal_photons_cm2_s_um"],
    "wavelength (µm)",
    "photon flux (photons " + _PER_UM + ")")

PHOTON_PER_EV = Shape(
    "photon_ev",
    LineTemplate("a spectral line of photon fluxes per electronvolt "
                 "(EPEV, PGEV, PDEV)", [
                     _fix("EPEV", 10, 5), _exp("PGEV", 10, 4),
                     _exp("PDEV", 10, 4)]),
    ["photon_energy_eV", "global_photons_cm2_s_eV",
     "direct_normal_photons_cm2_s_eV"],
    "photon energy (eV)",
    "photon flux (photons " + _PER_EV + ")")


def shape_for(nunits):
    """NUNITS 1: energy units; 2: photons per micrometre; any other value
    (asterisks included): photons per electronvolt."""
    if nunits.value == 1:
        return ENERGY
    if nunits.value == 2:
        return PHOTON_PER_UM
    return PHOTON_PER_EV


# ---------------------------------------------------------------------------
# Parsing
# ---------------------------------------------------------------------------

class SunPosition:
    def __init__(self, number, lineno, fields):
        self.number = number        # from 1, in the order of the report
        self.lineno = lineno        # of the position line
        self.fields = fields        # Z, TILT, AI, AM, SPR, AMP, AMO
        self.lines = []             # spectral lines: lists of Fields


class Report:
    def __init__(self):
        self.header = None          # the header text, or None
        self.surface = None         # "normal", "tilt", "horizontal" or None
        self.fields = {}            # NUNITS, NUMSPT, NDAY, ERV, TAU5, ...
        self.shape = None
        self.positions = []

    @property
    def spectral_line_count(self):
        return sum(len(p.lines) for p in self.positions)


def read_lines(data):
    """Split the report's bytes into lines of text.

    Lines end with CR LF; a bare LF is taken too, as is a last line without
    an ending.  Blanks at the end of a line are ignored (the report has none).
    """
    pieces = data.split(b"\n")
    if pieces and pieces[-1] == b"":
        pieces.pop()
    lines = []
    for lineno, raw in enumerate(pieces, 1):
        if raw.endswith(b"\r"):
            raw = raw[:-1]
        for column, byte in enumerate(raw, 1):
            if not 0x20 <= byte <= 0x7E:
                raise LayoutError(
                    lineno, "unexpected byte 0x%02X in column %d (a report "
                    "holds printable ASCII characters only)" % (byte, column))
        lines.append(raw.decode("ascii").rstrip(" "))
    return lines


def parse_report(data):
    """The Report held by `data` (bytes); LayoutError where it departs."""
    lines = read_lines(data)
    report = Report()
    cursor = _Cursor(lines)

    first = cursor.peek()
    if first is not None and first in HEADERS:
        report.header = first.strip()
        report.surface = HEADERS[first]
        cursor.advance()
    elif first is None or not first.startswith("  NUNITS="):
        raise LayoutError(
            cursor.lineno, "expected a surface header line (%s) or the "
            "units line (\"  NUNITS=...\"), found %s"
            % (", ".join(_quote(h) for h in HEADERS), cursor.describe()))

    report.fields.update(cursor.take(UNITS_LINE))
    cursor.take_empty("after the units line")
    report.fields.update(cursor.take(DAY_LINE))
    report.fields.update(cursor.take(ATMOSPHERE_LINE))
    for template in REFLECTANCE_LINES:
        report.fields.update(cursor.take(template))
    cursor.take_empty("after the reflectance block")

    report.shape = shape_for(report.fields["NUNITS"])
    numspt = report.fields["NUMSPT"].value
    expected_positions = None if numspt is None else max(int(numspt), 0)

    while not cursor.at_end():
        number = len(report.positions) + 1
        if expected_positions is not None and number > expected_positions:
            raise LayoutError(
                cursor.lineno, "expected the end of the report after %d sun "
                "position%s (NUMSPT=%d), found %s"
                % (expected_positions, "" if expected_positions == 1 else "s",
                   numspt, cursor.describe()))
        _take_position(cursor, report, number)

    if expected_positions is not None and \
            len(report.positions) < expected_positions:
        raise LayoutError(
            cursor.lineno, "expected sun position %d of %d (NUMSPT=%d), "
            "found the end of the report (is it the report of a run that "
            "failed?)" % (len(report.positions) + 1, expected_positions,
                          numspt))
    return report


def _take_position(cursor, report, number):
    for _ in range(3):
        cursor.take_empty("before the position line of sun position %d"
                          % number)
    lineno = cursor.lineno
    fields = cursor.take(POSITION_LINE)
    fields.update(cursor.take(AIR_MASS_LINE))
    cursor.take_empty("after the air-mass line")
    position = SunPosition(number, lineno, fields)

    template = report.shape.template
    names = [p.name for p in template.pieces]
    while True:
        line = cursor.peek()
        if line is None or line == "":
            break
        try:
            values = cursor.take(template)
        except LayoutError as e:
            nunits = report.fields["NUNITS"]
            raise LayoutError(e.lineno, "%s (the line's shape follows from "
                              "NUNITS=%s on line %d)"
                              % (e.message, nunits.label(), nunits.lineno))
        position.lines.append([values[name] for name in names])

    if report.positions:
        wanted = len(report.positions[0].lines)
        if len(position.lines) != wanted:
            where = cursor.lineno if len(position.lines) < wanted else \
                position.lines[wanted][0].lineno
            raise LayoutError(
                where, "expected %d spectral line%s for sun position %d, as "
                "for sun position 1; found %d (is it the report of a run "
                "that failed?)" % (wanted, "" if wanted == 1 else "s",
                                   number, len(position.lines)))
    report.positions.append(position)


class _Cursor:
    def __init__(self, lines):
        self.lines = lines
        self.index = 0

    @property
    def lineno(self):
        return self.index + 1

    def at_end(self):
        return self.index >= len(self.lines)

    def peek(self):
        return None if self.at_end() else self.lines[self.index]

    def advance(self):
        self.index += 1

    def describe(self):
        line = self.peek()
        if line is None:
            return "the end of the report"
        if line == "":
            return "an empty line"
        return _quote(line)

    def take(self, template):
        line = self.peek()
        if line is None:
            raise LayoutError(self.lineno, "expected %s, found the end of "
                              "the report" % template.description)
        fields = template.read(self.lineno, line)
        self.advance()
        return fields

    def take_empty(self, where):
        line = self.peek()
        if line != "":
            raise LayoutError(self.lineno, "expected an empty line %s, found "
                              "%s" % (where, self.describe()))
        self.advance()


def load_report(path):
    """Read and parse the report at `path`; ReportError on any trouble."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except FileNotFoundError:
        raise ReportError("%s: no such report file" % path)
    except IsADirectoryError:
        raise ReportError("%s: is a directory, not a report file" % path)
    except OSError as e:
        raise ReportError("%s: cannot read the report: %s"
                          % (path, e.strerror or e))
    try:
        return parse_report(data)
    except LayoutError as e:
        raise ReportError("%s, %s" % (path, e))


class ReportError(Exception):
    """The report cannot be used (exit status 2)."""


class OutputError(Exception):
    """The output cannot be produced (exit status 1)."""


# ---------------------------------------------------------------------------
# Tidy rows
# ---------------------------------------------------------------------------

RUN_COLUMNS = ["NUNITS", "NDAY", "ERV", "TAU5", "ALPHA", "W", "O3"]
POSITION_COLUMNS = ["Z", "TILT", "AI", "AM", "SPR", "AMP", "AMO"]


def csv_columns(report):
    return (["surface"] + RUN_COLUMNS + ["position"] + POSITION_COLUMNS
            + report.shape.columns)


def csv_rows(report):
    """One row per spectral line, and the fields of asterisks behind empty
    cells as (column name, Field) pairs, each field once."""
    rows = []
    starred = []
    run = [report.fields[name] for name in RUN_COLUMNS]
    starred += [(n, f) for n, f in zip(RUN_COLUMNS, run) if f.starred]
    for position in report.positions:
        pos = [position.fields[name] for name in POSITION_COLUMNS]
        if position.lines:
            starred += [(n, f) for n, f in zip(POSITION_COLUMNS, pos)
                        if f.starred]
        for line in position.lines:
            starred += [(n, f) for n, f in zip(report.shape.columns, line)
                        if f.starred]
            rows.append([report.surface or ""]
                        + [f.cell() for f in run]
                        + [str(position.number)]
                        + [f.cell() for f in pos]
                        + [f.cell() for f in line])
    return rows, starred


def starred_warning(starred):
    """The stderr warning for fields of asterisks, or None."""
    if not starred:
        return None
    by_column = {}
    for name, field in starred:
        by_column.setdefault(name, []).append(field.lineno)
    parts = []
    for name, linenos in by_column.items():
        shown = ", ".join(str(n) for n in linenos[:5])
        if len(linenos) > 5:
            shown += ", ... (%d in all)" % len(linenos)
        parts.append("%s (line%s %s)"
                     % (name, "" if len(linenos) == 1 else "s", shown))
    count = len(starred)
    return ("%s: warning: %d field%s of asterisks (a value too wide for its "
            "field, or not a number) left empty: %s"
            % (PROG, count, "" if count == 1 else "s", "; ".join(parts)))


# ---------------------------------------------------------------------------
# Writing files whole or not at all
# ---------------------------------------------------------------------------

def write_whole(path, write, binary):
    """Write `path` through `write(file)` into a temporary file beside it,
    renamed to `path` only once all of it is written."""
    directory = os.path.dirname(os.path.abspath(path))
    name = os.path.basename(path)
    try:
        fd, temp = tempfile.mkstemp(prefix="." + name + ".", suffix=".part",
                                    dir=directory)
    except OSError as e:
        raise OutputError("%s: cannot write: %s" % (path, e.strerror or e))
    try:
        if binary:
            f = os.fdopen(fd, "wb")
        else:
            f = os.fdopen(fd, "w", newline="", encoding="ascii")
        with f:
            write(f)
        umask = os.umask(0)
        os.umask(umask)
        os.chmod(temp, 0o666 & ~umask)
        os.replace(temp, path)
    except BaseException as e:
        try:
            os.unlink(temp)
        except OSError:
            pass
        if isinstance(e, OSError):
            raise OutputError("%s: cannot write: %s" % (path, e.strerror or e))
        raise


def same_file(a, b):
    try:
        return os.path.samefile(a, b)
    except OSError:
        return False


def default_output(report_path, suffix):
    base, _ = os.path.splitext(report_path)
    return base + suffix


# ---------------------------------------------------------------------------
# csv
# ---------------------------------------------------------------------------

def command_csv(args):
    report = load_report(args.report)
    rows, starred = csv_rows(report)
    columns = csv_columns(report)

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
    if not rows:
        print("%s: note: the report has no spectral lines (%s); the CSV "
              "holds only the column names" % (PROG, _why_empty(report)),
              file=sys.stderr)
    return EXIT_OK


def _why_empty(report):
    n = len(report.positions)
    if n == 0:
        return "it has no sun positions"
    if n == 1:
        return "its sun position has none"
    return "its %d sun positions have none" % n


# ---------------------------------------------------------------------------
# plot
# ---------------------------------------------------------------------------

PLOT_FORMATS = {".png": "png", ".svg": "svg", ".pdf": "pdf"}
PLOT_DPI = 100
MAX_PANELS = 6          # beyond this, one panel with a line per position


def plot_layout(positions):
    """(rows, columns, width, height in inches) of the figure: a panel per
    sun position up to MAX_PANELS, else a single panel."""
    if positions <= 1:
        return 1, 1, 8.0, 5.0
    if positions > MAX_PANELS:
        return 1, 1, 10.0, 6.0
    columns = 2 if positions in (2, 4) else 3
    rows = -(-positions // columns)
    return rows, columns, 4.5 * columns, 3.6 * rows + 0.9


def _values(fields):
    return [math.nan if f.value is None else f.value for f in fields]


def _position_title(position):
    f = position.fields
    return "Z = %s°   TILT = %s°   AI = %s°   AM = %s" % (
        f["Z"].label(), f["TILT"].label(), f["AI"].label(), f["AM"].label())


def _run_title(report):
    f = report.fields
    header = report.header or "no surface header"
    return "%s\nNDAY %s   TAU5 %s   ALPHA %s   W %s   O3 %s" % (
        header, f["NDAY"].label(), f["TAU5"].label(), f["ALPHA"].label(),
        f["W"].label(), f["O3"].label())


QUANTITIES = ["global", "direct normal", "diffuse"]
STYLES = ["-", "--", ":"]


def build_figure(report):
    from matplotlib.figure import Figure

    shape = report.shape
    n = len(report.positions)
    rows, columns, width, height = plot_layout(n)
    fig = Figure(figsize=(width, height), dpi=PLOT_DPI, layout="constrained")
    fig.suptitle(_run_title(report), fontsize="medium")
    points = max(len(p.lines) for p in report.positions)
    marker = "." if points < 30 else None

    if n > MAX_PANELS:
        from matplotlib import cm, colormaps, colors
        ax = fig.subplots()
        norm = colors.Normalize(vmin=1, vmax=n)
        cmap = colormaps["viridis"]
        for position in report.positions:
            colour = cmap(norm(position.number))
            x = _values(line[0] for line in position.lines)
            for k in range(1, len(shape.columns)):
                ax.plot(x, _values(line[k] for line in position.lines),
                        color=colour, linestyle=STYLES[k - 1], marker=marker,
                        linewidth=1.0)
        for k in range(1, len(shape.columns)):
            ax.plot([], [], color="black", linestyle=STYLES[k - 1],
                    label=QUANTITIES[k - 1])
        ax.legend(loc="best", fontsize="small")
        z = [p.fields["Z"].label() for p in report.positions]
        ax.set_title("%d sun positions, Z = %s° (1) to %s° (%d)"
                     % (n, z[0], z[-1], n), fontsize="medium")
        bar = fig.colorbar(cm.ScalarMappable(norm=norm, cmap=cmap), ax=ax)
        bar.set_label("sun position")
        _label(ax, shape)
        return fig

    axes = fig.subplots(rows, columns, squeeze=False)
    for index, ax in enumerate(axes.flat):
        if index >= n:
            ax.set_visible(False)
            continue
        position = report.positions[index]
        x = _values(line[0] for line in position.lines)
        for k in range(1, len(shape.columns)):
            ax.plot(x, _values(line[k] for line in position.lines),
                    linestyle=STYLES[k - 1], marker=marker,
                    label=QUANTITIES[k - 1], linewidth=1.2)
        title = _position_title(position)
        if n > 1:
            title = "sun position %d\n%s" % (position.number, title)
        ax.set_title(title, fontsize="small" if n > 1 else "medium")
        ax.legend(loc="best", fontsize="small")
        _label(ax, shape)
    return fig


def _label(ax, shape):
    ax.set_xlabel(shape.x_label)
    ax.set_ylabel(shape.y_label)
    ax.grid(True, linewidth=0.4, alpha=0.5)


def command_plot(args):
    output = args.output or default_output(args.report, ".png")
    extension = os.path.splitext(output)[1].lower()
    if extension not in PLOT_FORMATS:
        raise UsageError("%s: the plot's file name must end in .png, .svg or "
                         ".pdf" % output)
    fmt = PLOT_FORMATS[extension]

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
    metadata = {"Software": None} if fmt == "png" else None
    write_whole(output, lambda f: fig.savefig(f, format=fmt, dpi=PLOT_DPI,
                                              metadata=metadata),
                binary=True)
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
    sub = parser.add_subparsers(dest="command", metavar="COMMAND")
    sub.required = True

    p = sub.add_parser(
        "csv", help="write the spectral lines as one tidy CSV",
        description="Write one CSV row per spectral line, with the run's "
        "parameters (surface, NUNITS, NDAY, ERV, TAU5, ALPHA, W, O3), the "
        "sun position (position, Z, TILT, AI, AM, SPR, AMP, AMO) and the "
        "line's values. A field of asterisks becomes an empty cell.")
    p.add_argument("report", nargs="?", default=DEFAULT_REPORT,
                   metavar="REPORT",
                   help="the report (default: %(default)s)")
    p.add_argument("-o", "--output", metavar="FILE",
                   help="the CSV file, or - for standard output (default: "
                   "the report's name with .csv)")
    p.set_defaults(run=command_csv)

    p = sub.add_parser(
        "plot", help="plot the spectra, one panel per sun position",
        description="Plot global, direct-normal and (in energy units) "
        "diffuse values against wavelength or photon energy: one panel per "
        "sun position, or one panel with a line per position when there are "
        "more than %d." % MAX_PANELS)
    p.add_argument("report", nargs="?", default=DEFAULT_REPORT,
                   metavar="REPORT",
                   help="the report (default: %(default)s)")
    p.add_argument("-o", "--output", metavar="FILE",
                   help="the image: .png, .svg or .pdf (default: the "
                   "report's name with .png)")
    p.set_defaults(run=command_plot)
    return parser


def main(argv=None):
    parser = build_parser()
    args = parser.parse_args(argv)
    try:
        return args.run(args)
    except UsageError as e:
        parser.error(str(e))
    except ReportError as e:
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


if __name__ == "__main__":
    sys.exit(main())
