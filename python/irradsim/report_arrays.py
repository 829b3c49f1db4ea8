"""A report's values as numpy arrays, fast.

The batch reads millions of spectral lines, so the spectral lines of a
position are taken as one block: they all have the same length, so the
block reshapes into a byte matrix whose columns are the fields, and numpy
converts each column at once.  The header and the position lines are few
and go through the exact line-by-line parser of `report`.  Anything that
does not fit the fast reading (a line of another length, a character
numpy will not convert) sends the whole report through the exact parser,
which then either gives the same values or names the line at fault.
"""

from dataclasses import dataclass

import numpy as np

from . import report as layout

# Field boundaries (first, last column from 1) of the spectral line shapes.
_FIELDS = {
    "energy": [(1, 7), (8, 17), (18, 27), (28, 37)],
    "photon_um": [(1, 10), (11, 20), (21, 30)],
    "photon_ev": [(1, 10), (11, 20), (21, 30)],
}
POSITION_NAMES = ["Z", "TILT", "AI", "AM", "SPR", "AMP", "AMO"]


@dataclass
class ReportArrays:
    """`fields`: the run's values by name (floats, NaN for asterisks);
    `shape`: "energy", "photon_um" or "photon_ev"; `positions`: float64
    array (positions, 7) of Z TILT AI AM SPR AMP AMO; `values`: float64
    array (positions, lines, columns) of the spectral lines' values, NaN
    for a field of asterisks."""
    surface: str | None
    fields: dict
    shape: str
    positions: np.ndarray
    values: np.ndarray


def read_report_arrays(data):
    """The ReportArrays of a report's bytes; layout.LayoutError where the
    report departs from its layout."""
    try:
        result = _fast(data)
    except (ValueError, IndexError, KeyError, layout.LayoutError):
        result = None
    if result is None:
        result = _exact(data)
    return result


def _value(field):
    return np.nan if field.value is None else field.value


def _exact(data):
    report = layout.parse_report(data)
    columns = len(report.shape.columns)
    lines = len(report.positions[0].lines) if report.positions else 0
    values = np.array([[[_value(f) for f in line] for line in p.lines]
                       for p in report.positions], dtype=np.float64)
    values = values.reshape(len(report.positions), lines, columns)
    positions = np.array([[_value(p.fields[n]) for n in POSITION_NAMES]
                          for p in report.positions], dtype=np.float64)
    return ReportArrays(report.surface,
                        {k: _value(f) for k, f in report.fields.items()},
                        report.shape.key, positions.reshape(-1, 7), values)


def _fast(data):
    """None when the report is not of the common regular form."""
    header_end = data.find(b"\r\n\r\n\r\n\r\n")
    if header_end < 0:
        return None if data.count(b"\r\n") > 14 else _exact(data)
    header = layout.parse_header(data[:header_end + 4])
    shape = header.shape
    fields = _FIELDS[shape.key]
    width = fields[-1][1]
    numspt = header.fields["NUMSPT"].value
    offset = header_end + 4
    lineno = data.count(b"\r\n", 0, offset) + 4   # of the first position line
    positions = []
    blocks = []
    while offset < len(data):
        if data[offset:offset + 6] != b"\r\n\r\n\r\n":
            return None
        offset += 6
        end_position = data.index(b"\r\n", offset)
        end_air_mass = data.index(b"\r\n", end_position + 2)
        if data[end_air_mass + 2:end_air_mass + 4] != b"\r\n":
            return None
        text = data[offset:end_air_mass].decode("ascii").split("\r\n")
        found = layout.POSITION_LINE.read(lineno, text[0])
        found.update(layout.AIR_MASS_LINE.read(lineno + 1, text[1]))
        positions.append([_value(found[n]) for n in POSITION_NAMES])
        start = end_air_mass + 4
        stop = data.find(b"\r\n\r\n", start)
        stop = len(data) if stop < 0 else stop + 2
        block = data[start:stop]
        if len(block) % (width + 2):
            return None
        matrix = np.frombuffer(block, dtype=np.uint8).reshape(-1, width + 2)
        if matrix.size and ((matrix[:, width] != 13).any()
                            or (matrix[:, width + 1] != 10).any()):
            return None
        blocks.append(matrix)
        offset = stop
        lineno += 3 + len(matrix) + 3
    if numspt is None or len(positions) != max(int(numspt), 0):
        return None
    counts = {len(b) for b in blocks}
    if len(counts) > 1:
        return None
    lines = counts.pop() if counts else 0
    values = np.empty((len(blocks), lines, len(fields)), dtype=np.float64)
    for p, matrix in enumerate(blocks):
        for c, (first, last) in enumerate(fields):
            column = np.ascontiguousarray(matrix[:, first - 1:last])
            text = column.view("S%d" % (last - first + 1)).ravel()
            starred = (column == ord("*")).all(axis=1)
            if starred.any():
                text = np.where(starred, b"nan", text)
            values[p, :, c] = text.astype(np.float64)
    if not np.isfinite(values[~np.isnan(values)]).all():
        return None
    return ReportArrays(header.surface,
                        {k: _value(f) for k, f in header.fields.items()},
                        shape.key, np.array(positions).reshape(-1, 7),
                        values)
