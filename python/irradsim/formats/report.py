"""Reading irradsim reports: the layout line by line, and the parser.

A report is read column by column, exactly as irradsim writes it; a report
that departs from that layout raises LayoutError with the line number and
what was expected there.  The layout is the program's own: its report's
format programs and their items, from the core (`REPORT_LAYOUT`), made
into line templates once (`layout()`); without the core, CoreError.
"""

import functools
import os
import re
from types import SimpleNamespace

import irradsim.core as core
from irradsim.files import read_bytes
from irradsim.formats.units import BY_SHAPE

# The name this tool gives the surface of each header line, in the CSV.
_SURFACES = {"header_normal": "normal", "header_tilt": "tilt",
             "header_horizontal": "horizontal"}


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
class Blank:
    def __init__(self, width):
        self.width = width


class Text:
    def __init__(self, text):
        self.text = text
        self.width = len(text)


class Number:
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
            if isinstance(piece, Blank):
                if part.strip(" "):
                    raise LayoutError(
                        lineno, "expected %s: %s should be blank, found %s"
                        % (self.description, where, _quote(part)))
            elif isinstance(piece, Text):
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

# What the messages call each statement's lines; the items follow.
_DESCRIPTIONS = {
    "units": "the units line",
    "day": "the day line",
    "atmosphere": "the atmosphere line",
    "reflectance": "reflectance line %d",
    "position": "the position line",
    "air_mass": "the air-mass line",
    "energy_line": "a spectral line in energy units",
    "photon_um_line": "a spectral line of photon fluxes per micrometre",
    "photon_ev_line": "a spectral line of photon fluxes per electronvolt",
}

# The shapes of the spectral line: the plot's labels (the CSV's names of
# its values come from formats.units).
_SHAPES = [
    ("energy", "energy_line", "wavelength (µm)",
     r"spectral irradiance (W m$^{-2}$ µm$^{-1}$)"),
    ("photon_um", "photon_um_line", "wavelength (µm)",
     "photon flux (photons " + _PER_UM + ")"),
    ("photon_ev", "photon_ev_line", "photon energy (eV)",
     "photon flux (photons " + _PER_EV + ")"),
]


def _piece(step):
    kind = step[0]
    if kind == "blank":
        return Blank(step[1])
    if kind == "text":
        return Text(step[1])
    _, width, decimals, name = step
    return Number(name, kind, width, decimals)


def _templates(statement, lines):
    """The LineTemplates of a statement's lines that hold something (its
    record breaks give the empty lines around them)."""
    held = [line for line in lines if line]
    out = []
    for k, line in enumerate(held, 1):
        pieces = [_piece(step) for step in line]
        names = [p.name for p in pieces if isinstance(p, Number)]
        what = _DESCRIPTIONS[statement]
        what = what % k if "%d" in what else what
        out.append(LineTemplate("%s (%s)" % (what, ", ".join(names)),
                                pieces))
    return out


@functools.cache
def layout():
    """The report's line templates, from the core's REPORT_LAYOUT:
    `headers` (each header line's text: the surface's name), `units`,
    `day`, `atmosphere`, `reflectance` (six), `position`, `air_mass`,
    and the spectral line's three Shapes, `energy`, `photon_um`,
    `photon_ev`.  CoreError without the core."""
    statements = core.load().REPORT_LAYOUT
    found = SimpleNamespace(headers={})
    for statement, surface in _SURFACES.items():
        (line,) = statements[statement]
        found.headers["".join(" " * step[1] if step[0] == "blank"
                              else step[1] for step in line)] = surface
    for statement in ("units", "day", "atmosphere", "position", "air_mass"):
        (template,) = _templates(statement, statements[statement])
        setattr(found, statement, template)
    found.reflectance = _templates("reflectance", statements["reflectance"])
    # the empty lines a statement's record breaks give before and after
    # the lines it fills
    found.empty_before, found.empty_after = {}, {}
    for statement, lines in statements.items():
        held = [k for k, line in enumerate(lines) if line]
        found.empty_before[statement] = held[0] if held else 0
        found.empty_after[statement] = len(lines) - 1 - held[-1] \
            if held else 0
    for key, statement, x_label, y_label in _SHAPES:
        (template,) = _templates(statement, statements[statement])
        setattr(found, key, Shape(key, template, BY_SHAPE[key].csv_columns,
                                  x_label, y_label))
    return found


def shape_for(nunits):
    """NUNITS 1: energy units; 2: photons per micrometre; any other value:
    photons per electronvolt (asterisks are refused with the header)."""
    if nunits.value == 1:
        return layout().energy
    if nunits.value == 2:
        return layout().photon_um
    return layout().photon_ev


# ---------------------------------------------------------------------------
# Parsing
# ---------------------------------------------------------------------------

class SunPosition:
    def __init__(self, number, lineno, fields):
        self.number = number        # from 1, in the order of the report
        self.lineno = lineno        # of the position line
        self.fields = fields        # Z, TILT, AI, AM, SPR, AMP, AMO
        self.lines = []             # spectral lines: lists of Fields
        self.partial = False        # its lines may stop short (read with
                                    # partial=True only)


class Report:
    def __init__(self):
        self.header = None          # the header text, or None
        self.surface = None         # "normal", "tilt", "horizontal" or None
        self.fields = {}            # NUNITS, NUMSPT, NDAY, ERV, TAU5, ...
        self.shape = None
        self.positions = []
        self.cut_short = False      # the report of a run that failed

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


def parse_header(data):
    """The Report of a report's header and parameter echo alone (the lines
    before the first sun position), without positions."""
    return _take_header(_Cursor(read_lines(data)))


def _take_header(cursor):
    report = Report()
    lines = layout()
    headers = lines.headers
    first = cursor.peek()
    if first is not None and first in headers:
        report.header = first.strip()
        report.surface = headers[first]
        cursor.advance()
    elif first is None or not first.startswith("  NUNITS="):
        # Not quoted: a file that is not a report is not echoed.
        raise LayoutError(
            cursor.lineno, "expected a surface header line (%s) or the "
            "units line (\"  NUNITS=...\"), found %s: not a report of the "
            "program" % (", ".join(_quote(h) for h in headers),
                         "the end of the file" if first is None
                         else "another line"))

    units_lineno = cursor.lineno
    report.fields.update(cursor.take(lines.units))
    for name, why in (
            ("NUNITS", "the units code is beyond its field, so the kind of "
             "the spectral lines cannot be told from the report"),
            ("NUMSPT", "the number of sun positions is beyond its field, so "
             "a report cut short could not be told from a whole one")):
        if report.fields[name].starred:
            raise LayoutError(
                units_lineno, "%s shows asterisks: %s; the report is refused "
                "(check the run's parameter file)" % (name, why))
    cursor.take_empty("after the units line", lines.empty_after["units"])
    report.fields.update(cursor.take(lines.day))
    report.fields.update(cursor.take(lines.atmosphere))
    for template in lines.reflectance:
        report.fields.update(cursor.take(template))
    cursor.take_empty("after the reflectance block",
                      lines.empty_after["reflectance"])

    report.shape = shape_for(report.fields["NUNITS"])
    return report


_FAILED_RUN = ("is it the report of a run that failed? irradsim-report csv "
               "--partial takes its completed lines")


def parse_report(data, partial=False):
    """The Report held by `data` (bytes); LayoutError where it departs.

    partial: take the report of a run that failed, which ends early (fewer
    sun positions than NUMSPT, the last one perhaps short of spectral
    lines): `cut_short` is then set, and the last position's `partial`
    when its lines may stop short (fewer than the first position's, or it
    is the only one)."""
    cursor = _Cursor(read_lines(data))
    report = _take_header(cursor)
    numspt = report.fields["NUMSPT"].value
    expected_positions = max(int(numspt), 0)

    while not cursor.at_end():
        number = len(report.positions) + 1
        if number > expected_positions:
            raise LayoutError(
                cursor.lineno, "expected the end of the report after %d sun "
                "position%s (NUMSPT=%d), found %s"
                % (expected_positions, "" if expected_positions == 1 else "s",
                   numspt, cursor.describe()))
        _take_position(cursor, report, number, partial)

    if len(report.positions) < expected_positions:
        if partial:
            report.cut_short = True
            last = report.positions[-1] if report.positions else None
            if last is not None and (len(report.positions) == 1 or len(
                    last.lines) < len(report.positions[0].lines)):
                last.partial = True
            return report
        raise LayoutError(
            cursor.lineno, "expected sun position %d of %d (NUMSPT=%d), "
            "found the end of the report (%s)" % (
                len(report.positions) + 1, expected_positions, numspt,
                _FAILED_RUN))
    return report


def _take_position(cursor, report, number, partial=False):
    lines = layout()
    cursor.take_empty("before the position line of sun position %d" % number,
                      lines.empty_before["position"])
    lineno = cursor.lineno
    fields = cursor.take(lines.position)
    fields.update(cursor.take(lines.air_mass))
    cursor.take_empty("after the air-mass line", lines.empty_after["air_mass"])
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
        if partial and len(position.lines) < wanted and cursor.at_end():
            position.partial = True
            report.cut_short = True
        elif len(position.lines) != wanted:
            where = cursor.lineno if len(position.lines) < wanted else \
                position.lines[wanted][0].lineno
            raise LayoutError(
                where, "expected %d spectral line%s for sun position %d, as "
                "for sun position 1; found %d (%s)" % (
                    wanted, "" if wanted == 1 else "s", number,
                    len(position.lines), _FAILED_RUN))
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

    def take_empty(self, where, count=1):
        """`count` empty lines."""
        for _ in range(count):
            line = self.peek()
            if line != "":
                raise LayoutError(self.lineno, "expected an empty line %s, "
                                  "found %s" % (where, self.describe()))
            self.advance()


def load_report(path, partial=False):
    """Read and parse the report at `path`; ReportError on any trouble.
    partial: take the report of a run that failed (see parse_report)."""
    try:
        if not os.path.lexists(path):
            raise ReportError("%s: no such report file" % path)
        if os.path.isdir(path):
            raise ReportError("%s: is a directory, not a report file" % path)
    except ValueError:
        pass        # a NUL in the path: read_bytes says so
    data = read_bytes(path, ReportError, "the report")
    try:
        return parse_report(data, partial)
    except LayoutError as e:
        raise ReportError("%s, %s" % (path, e))


class ReportError(Exception):
    """The report cannot be used."""
