"""Reading irradsim reports: the layout line by line, and the parser.

A report is read column by column, exactly as irradsim writes it; a report
that departs from that layout raises LayoutError with the line number and
what was expected there.  This module needs the standard library only.
"""

import re

DEFAULT_REPORT = "IRRADSIM_OUTPUT.txt"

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
    """NUNITS 1: energy units; 2: photons per micrometre; any other value:
    photons per electronvolt (asterisks are refused with the header)."""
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

    units_lineno = cursor.lineno
    report.fields.update(cursor.take(UNITS_LINE))
    for name, why in (
            ("NUNITS", "the units code is beyond its field, so the kind of "
             "the spectral lines cannot be told from the report"),
            ("NUMSPT", "the number of sun positions is beyond its field, so "
             "a report cut short could not be told from a whole one")):
        if report.fields[name].starred:
            raise LayoutError(
                units_lineno, "%s shows asterisks: %s; the report is refused "
                "(check the run's parameter file)" % (name, why))
    cursor.take_empty("after the units line")
    report.fields.update(cursor.take(DAY_LINE))
    report.fields.update(cursor.take(ATMOSPHERE_LINE))
    for template in REFLECTANCE_LINES:
        report.fields.update(cursor.take(template))
    cursor.take_empty("after the reflectance block")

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

    def take_empty(self, where):
        line = self.peek()
        if line != "":
            raise LayoutError(self.lineno, "expected an empty line %s, found "
                              "%s" % (where, self.describe()))
        self.advance()



def load_report(path, partial=False):
    """Read and parse the report at `path`; ReportError on any trouble.
    partial: take the report of a run that failed (see parse_report)."""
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
        return parse_report(data, partial)
    except LayoutError as e:
        raise ReportError("%s, %s" % (path, e))


class ReportError(Exception):
    """The report cannot be used."""
