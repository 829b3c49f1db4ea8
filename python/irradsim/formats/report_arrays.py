"""A report's values as numpy arrays, fast.

The batch reads millions of spectral lines.  The lines of every position
have the same length, so their bytes, taken from the report without a
copy, form byte matrices; their columns are gathered once into one matrix
with a row per column of the line, and every field is checked and
converted over contiguous rows, all lines at once (`_LineReader`).  Lines
with a field of asterisks are read field by field (`_fixed_field`,
`_exponent_field`).  The header and the position lines are few and go
through the exact line-by-line parser of `irradsim.formats.report`
where they are not of the common form.  Anything else that does not fit
(a line of another length, a character out of place) sends the whole
report through the exact parser, which then either gives the same values
or names the line at fault.
"""

import functools
import re
from dataclasses import dataclass
from types import SimpleNamespace

import numpy as np

from irradsim.formats import report as layout
from irradsim.formats.units import BY_SHAPE

SHAPES = tuple(BY_SHAPE)


def _fields_of(template):
    """(first, last column from 1, decimals, exponent form) of each field
    of a line template."""
    fields, column = [], 1
    for piece in template.pieces:
        if isinstance(piece, layout.Number):
            fields.append((column, column + piece.width - 1, piece.decimals,
                           piece.kind == "exponent"))
        column += piece.width
    return fields


@functools.cache
def _line_layout():
    """The spectral line shapes' fields and readers, the names of the
    position and air-mass lines' values, and a pattern of those two lines
    in their common form (every field a value or asterisks)."""
    lines = layout.layout()
    fields = {key: _fields_of(getattr(lines, key).template)
              for key in SHAPES}
    pattern, names, decimals = b"", [], set()
    for template in (lines.position, lines.air_mass):
        for piece in template.pieces:
            if isinstance(piece, layout.Number):
                pattern += b"(.{%d})" % piece.width
                names.append(piece.name)
                decimals.add((piece.width, piece.decimals))
            elif isinstance(piece, layout.Text):
                pattern += re.escape(piece.text.encode("ascii"))
            else:
                pattern += b" " * piece.width
        pattern += b"\r\n"
    ((width, places),) = decimals      # one width and decimals for all
    return SimpleNamespace(
        fields=fields,
        readers={key: _LineReader(f) for key, f in fields.items()},
        position_names=names, position_lines=re.compile(pattern),
        position_starred=b"*" * width,
        position_value=re.compile(rb" *-?[0-9]*\.[0-9]{%d}" % places))


def position_names():
    """The names of the position and air-mass lines' values, in order:
    Z TILT AI AM SPR AMP AMO."""
    return list(_line_layout().position_names)


@dataclass
class ReportArrays:
    """`fields`: the run's values by name (floats, NaN for asterisks);
    `shape`: "energy", "photon_um" or "photon_ev"; `positions`: float64
    array (positions, 7) of Z TILT AI AM SPR AMP AMO; `by_column`: float64
    array (columns, positions, lines) of the spectral lines' values, NaN
    for a field of asterisks, each column contiguous (it travels between
    processes as it is); `values` shows it as (positions, lines, columns)."""
    surface: str | None
    fields: dict
    shape: str
    positions: np.ndarray
    by_column: np.ndarray

    @property
    def values(self):
        return np.moveaxis(self.by_column, 0, -1)


def _arrays(surface, fields, shape, positions, values):
    """ReportArrays of values laid out (positions, lines, columns)."""
    return ReportArrays(surface, fields, shape, positions,
                        np.ascontiguousarray(np.moveaxis(values, -1, 0)))


def read_report_arrays(data):
    """The ReportArrays of a report's bytes (bytes, or a read-only mmap of
    the file); layout.LayoutError where the report departs from its
    layout."""
    try:
        result = _fast(data)
    except (ValueError, IndexError, KeyError, layout.LayoutError):
        result = None
    if result is None:
        result = _exact(bytes(data))
    return result


def _value(field):
    return np.nan if field.value is None else field.value


_TEN = 10.0 ** np.arange(23)           # the powers of ten a double holds exactly
_DIGIT_VALUE = np.zeros(256)           # a byte's digit value, 0 for others
_DIGIT_VALUE[48:58] = np.arange(10)
_NUMBER_BYTE = np.zeros(256, dtype=bool)   # blank, minus, point, digits
_NUMBER_BYTE[[32, 45, 46]] = True
_NUMBER_BYTE[48:58] = True


def _mantissa(column, point):
    """(M, negative) of the rows of a field's byte matrix: blanks, then an
    optional minus, then digits with a point in column `point`; None for
    any other shape.  M, the digits read as an integer, is formed as
    M = 10 M + d: every partial value is an integer below 2^53, so M is
    exact."""
    if not _NUMBER_BYTE[column].all() or (column[:, point] != 46).any():
        return None
    blank = column == 32
    leading = (~blank).argmax(axis=1)
    if (blank.sum(axis=1) != leading).any():
        return None                         # a blank after the first character
    minus = column == 45
    rows = np.arange(len(column))
    negative = minus[rows, leading]
    if minus.sum() != negative.sum() or (column == 46).sum() != len(column):
        return None
    width = column.shape[1]
    order = [j for j in range(width) if j != point]
    digits = _DIGIT_VALUE[column]
    if not (digits.any(axis=1) | (column[:, order] == 48).any(axis=1)).all():
        return None                         # no digit at all
    mantissa = np.zeros(len(column))
    for j in order:
        mantissa = mantissa * 10 + digits[:, j]
    return mantissa, negative


def _fixed_field(column, decimals):
    """The values of a fixed-point field with `decimals` decimals: the
    exact integer M of its digits divided by 10^decimals in one division,
    which rounds the exact quotient once, as float() rounds the decimal
    text: the same double."""
    starred = (column == 42).all(axis=1)
    point = column.shape[1] - decimals - 1
    if starred.any():
        # a field of asterisks read as 0, its value then set to NaN
        column = np.where(starred[:, None], np.uint8(48), column)
        column[starred, point] = 46
    parsed = _mantissa(column, point)
    if parsed is None:
        return None
    mantissa, negative = parsed
    values = mantissa / _TEN[decimals]
    values = np.where(negative, -values, values)
    return np.where(starred, np.nan, values)


def _exponent_field(column, decimals):
    """The values of an exponent field (blanks, -, 0, ., digits, E, sign,
    two digits): M x 10^(e - decimals) in one multiplication or division
    by an exact power of ten, which rounds once, as float() does; a row
    whose power is beyond 10^22 is converted by numpy from its text."""
    starred = (column == 42).all(axis=1)
    width = column.shape[1]
    if starred.any():
        # a field of asterisks read as 0, its value then set to NaN
        column = np.where(starred[:, None], np.uint8(48), column)
        column[starred, width - decimals - 5] = 46
        column[np.ix_(starred, [width - 4, width - 3])] = (69, 43)
    head = column[:, :width - 4]
    tail = column[:, width - 4:]
    if (tail[:, 0] != 69).any() or not ((tail[:, 1] == 43) |
                                        (tail[:, 1] == 45)).all() or \
            not ((tail[:, 2:] >= 48) & (tail[:, 2:] <= 57)).all():
        return None
    parsed = _mantissa(head, head.shape[1] - decimals - 1)
    if parsed is None:
        return None
    mantissa, negative = parsed
    exponent = (tail[:, 2].astype(np.int64) - 48) * 10 + tail[:, 3] - 48
    exponent = np.where(tail[:, 1] == 45, -exponent, exponent) - decimals
    scale = _TEN[np.minimum(np.abs(exponent), 22)]
    values = np.where(exponent >= 0, mantissa * scale, mantissa / scale)
    wide = np.abs(exponent) > 22
    if wide.any():
        text = np.ascontiguousarray(column[wide]).view("S%d" % width).ravel()
        values[wide] = np.abs(text.astype(np.float64))
    values = np.where(negative, -values, values)
    return np.where(starred, np.nan, values)


class _LineReader:
    """Reads every field of many spectral lines (no asterisks) at once,
    from their columns: a matrix with a row per column of the line and a
    column per line, so that each column of the lines lies contiguous.
    Each column has a role: the leading part of a field (blanks, a minus,
    digits), its point, its decimals, or the E, sign and two digits of an
    exponent; every byte is checked by its role.  A field's mantissa M is
    formed column by column, M = 10 M + d, in 32-bit integers: at most nine
    digits, so every step is exact, and M is exact again as a double."""

    def __init__(self, fields):
        self.fields = fields
        self.width = fields[-1][1]
        self.parts = []     # per field: (lead, point, decimals end, exponent)
        for first, last, decimals, exponent in fields:
            end = last - (4 if exponent else 0)       # after the mantissa
            point = end - decimals - 1                # from 0
            self.parts.append((first - 1, point, end, exponent))

    def read(self, columns):
        """The values (fields, lines), or None when a line is not of the
        shape (the caller then reads field by field)."""
        values = np.empty((len(self.fields), columns.shape[1]))
        for f, (lead, point, end, exponent) in enumerate(self.parts):
            decimals = columns[point + 1:end]
            leading = columns[lead:point]
            if not (columns[point] == 46).all() or \
                    not (decimals - np.uint8(48) < 10).all():
                return None
            digit = leading - np.uint8(48) < 10
            blank = leading == 32
            minus = leading == 45
            if not (digit | blank | minus).all():
                return None
            # blanks, then an optional minus, then digits: no blank and no
            # minus after a character that is not a blank
            if (~blank[:-1] & (blank[1:] | minus[1:])).any():
                return None
            # the digits' values, blanks and a minus as 0
            leading_values = leading - np.uint8(48)
            leading_values *= digit
            decimal_values = decimals - np.uint8(48)
            mantissa = np.zeros(columns.shape[1], dtype=np.int32)
            for row in leading_values:
                mantissa *= 10
                mantissa += row
            for row in decimal_values:
                mantissa *= 10
                mantissa += row
            value = values[f]
            value[:] = mantissa
            decimal_count = end - point - 1
            if exponent:
                e, sign, d1, d2 = columns[end:end + 4]
                if not ((e == 69).all() and ((sign == 43) | (sign == 45)).all()
                        and (d1 - np.uint8(48) < 10).all()
                        and (d2 - np.uint8(48) < 10).all()):
                    return None
                power = (d1.astype(np.int32) - 48) * 10 + (d2 - np.uint8(48))
                power = np.where(sign == 45, -power, power) - decimal_count
                if (np.abs(power) > 22).any():
                    return None
                scale = _TEN[np.abs(power)]
                np.multiply(value, scale, out=value, where=power >= 0)
                np.divide(value, scale, out=value, where=power < 0)
            else:
                value /= _TEN[decimal_count]
            np.negative(value, out=value, where=minus.any(axis=0))
        return values


def _exact(data):
    report = layout.parse_report(data)
    columns = len(report.shape.columns)
    lines = len(report.positions[0].lines) if report.positions else 0
    values = np.array([[[_value(f) for f in line] for line in p.lines]
                       for p in report.positions], dtype=np.float64)
    values = values.reshape(len(report.positions), lines, columns)
    positions = np.array([[_value(p.fields[n]) for n in position_names()]
                          for p in report.positions], dtype=np.float64)
    return _arrays(report.surface,
                   {k: _value(f) for k, f in report.fields.items()},
                   report.shape.key, positions.reshape(-1, 7), values)


def _position_values(lines, lineno):
    """Z TILT AI AM SPR AMP AMO of a position's two lines (their bytes);
    the exact templates read any line that is not of the common form, and
    name what is wrong with it."""
    line_layout = _line_layout()
    match = line_layout.position_lines.fullmatch(lines)
    if match:
        values = []
        for text in match.groups():
            if text == line_layout.position_starred:
                values.append(np.nan)
            elif line_layout.position_value.fullmatch(text) and \
                    text.strip() != b".":
                values.append(float(text))
            else:
                break
        else:
            return values
    text = lines.decode("ascii", "replace").split("\r\n")
    found = layout.layout().position.read(lineno, text[0])
    found.update(layout.layout().air_mass.read(lineno + 1, text[1]))
    return [_value(found[n]) for n in line_layout.position_names]


def _index(data, text, start):
    """data.index(text, start), for bytes and for a map of a file."""
    found = data.find(text, start)
    if found < 0:
        raise ValueError("not found")
    return found


@dataclass
class _Scanned:
    """A report of the common regular form, its lines not yet read: the
    header, the positions' values, and the offset and line count of each
    position's spectral lines."""
    data: object
    header: object
    positions: list
    blocks: list
    lines: int
    starred: bool


def _scan(data):
    """The _Scanned of a report, or None when it is not of the common
    regular form."""
    header_end = data.find(b"\r\n\r\n\r\n\r\n")
    if header_end < 0:
        return None
    head = data[:header_end + 4]
    header = layout.parse_header(head)
    width = _line_layout().fields[header.shape.key][-1][1]
    numspt = header.fields["NUMSPT"].value
    offset = header_end + 4
    lineno = head.count(b"\r\n") + 4   # of the first position line
    positions = []
    blocks = []                        # (offset, lines) of each position's
    while offset < len(data):
        if data[offset:offset + 6] != b"\r\n\r\n\r\n":
            return None
        offset += 6
        end_position = _index(data, b"\r\n", offset)
        end_air_mass = _index(data, b"\r\n", end_position + 2)
        if data[end_air_mass + 2:end_air_mass + 4] != b"\r\n":
            return None
        positions.append(_position_values(data[offset:end_air_mass + 2],
                                          lineno))
        start = end_air_mass + 4
        stop = data.find(b"\r\n\r\n", start)
        stop = len(data) if stop < 0 else stop + 2
        if (stop - start) % (width + 2):
            return None
        blocks.append((start, (stop - start) // (width + 2)))
        offset = stop
        lineno += 3 + blocks[-1][1] + 3
    if numspt is None or len(positions) != max(int(numspt), 0):
        return None
    counts = {n for _, n in blocks}
    if len(counts) > 1:
        return None
    lines = counts.pop() if counts else 0
    starred = any(data.find(b"*", start, start + n * (width + 2)) >= 0
                  for start, n in blocks)
    return _Scanned(data, header, positions, blocks, lines, starred)


def _gather(scanned, columns, first):
    """Puts the columns of a scanned report's lines into `columns` from
    its column `first` on; False when a line does not end in CR LF."""
    width = columns.shape[0]
    whole = np.frombuffer(scanned.data, dtype=np.uint8)
    for start, n in scanned.blocks:
        matrix = whole[start:start + n * (width + 2)].reshape(n, width + 2)
        if (matrix[:, width] != 13).any() or \
                (matrix[:, width + 1] != 10).any():
            return False
        columns[:, first:first + n] = matrix[:, :width].T
        first += n
    return True


def _arrays_of(scanned, by_column):
    """The ReportArrays of a scanned report and its values (fields,
    positions, lines)."""
    header = scanned.header
    return ReportArrays(header.surface,
                        {k: _value(f) for k, f in header.fields.items()},
                        header.shape.key,
                        np.array(scanned.positions).reshape(-1, 7), by_column)


def _fast(data):
    """None when the report is not of the common regular form."""
    scanned = _scan(data)
    if scanned is None:
        return None
    shape = scanned.header.shape
    fields = _line_layout().fields[shape.key]
    n_positions, lines = len(scanned.blocks), scanned.lines
    if not (n_positions and lines):
        return _arrays_of(scanned, np.empty((len(fields), n_positions, lines)))
    # The lines' bytes, taken from the report without a copy, and their
    # columns gathered once into one matrix.
    columns = np.empty((fields[-1][1], n_positions * lines), dtype=np.uint8)
    if not _gather(scanned, columns, 0):
        return None
    parsed = None if scanned.starred \
        else _line_layout().readers[shape.key].read(columns)
    if parsed is None:
        parsed = np.empty((len(fields), n_positions * lines))
        for c, (first, last, decimals, exponent) in enumerate(fields):
            column = np.ascontiguousarray(columns[first - 1:last].T)
            read = _exponent_field if exponent else _fixed_field
            values = read(column, decimals)
            if values is None:
                return None
            parsed[c] = values
    return _arrays_of(scanned, parsed.reshape(len(fields), n_positions, lines))


def read_reports_arrays(reports):
    """The ReportArrays of each of several reports (bytes), as
    read_report_arrays gives them, or the LayoutError where one departs
    from its layout (in the list, in its place).  Reports of one shape
    and of the common form, without asterisks, are read together, all
    their lines at once: for many short reports that costs a fraction of
    reading them one by one."""
    results = [None] * len(reports)
    together = {}                      # shape key -> [(index, scanned)]
    for i, data in enumerate(reports):
        try:
            scanned = _scan(data)
        except (ValueError, IndexError, KeyError, layout.LayoutError):
            scanned = None
        if scanned is not None and not scanned.starred and scanned.lines \
                and scanned.blocks:
            together.setdefault(scanned.header.shape.key, []).append(
                (i, scanned))
        else:
            results[i] = _read_one(data)
    for key, group in together.items():
        fields = _line_layout().fields[key]
        total = sum(len(sc.blocks) * sc.lines for _, sc in group)
        columns = np.empty((fields[-1][1], total), dtype=np.uint8)
        first, parsed = 0, None
        for _, sc in group:
            if not _gather(sc, columns, first):
                break
            first += len(sc.blocks) * sc.lines
        else:
            parsed = _line_layout().readers[key].read(columns)
        if parsed is None:              # each on its own, as it comes
            for i, sc in group:
                results[i] = _read_one(sc.data)
            continue
        first = 0
        for i, sc in group:
            n = len(sc.blocks) * sc.lines
            results[i] = _arrays_of(sc, np.ascontiguousarray(
                parsed[:, first:first + n]).reshape(
                    len(fields), len(sc.blocks), sc.lines))
            first += n
    return results


def _read_one(data):
    try:
        return read_report_arrays(data)
    except layout.LayoutError as e:
        return e
